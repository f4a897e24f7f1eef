#include "app/ui/images.h"

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>

namespace cv::ui {
namespace {

QString resource_path(const QString& name) {
    return QStringLiteral(":/images/") + name + QStringLiteral(".svg");
}

QString cache_key(const QString& kind, const QString& path, QSize size, qreal dpr) {
    return kind + QLatin1Char('|') + path + QLatin1Char('|') + QString::number(size.width()) +
           QLatin1Char('x') + QString::number(size.height()) + QLatin1Char('@') +
           QString::number(dpr);
}

// Records share icon files (and the list redraws often): decode each file once per size.
QHash<QString, QPixmap>& cache() {
    static QHash<QString, QPixmap> c;
    return c;
}

QPixmap decode_file(const QString& path, QSize size, qreal dpr) {
    QImageReader reader(path);
    // .icns holds several sizes: take the largest so scaling only goes down.
    QImage best;
    do {
        QImage img = reader.read();
        if (!img.isNull() && img.width() > best.width()) {
            best = img;
        }
    } while (reader.jumpToNextImage());
    if (best.isNull()) {
        return {};
    }
    const QSize px = size * dpr;
    QPixmap pm = QPixmap::fromImage(best.scaled(px, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pm.setDevicePixelRatio(dpr);
    return pm;
}

} // namespace

bool has_named_image(const QString& name) {
    return QFile::exists(resource_path(name));
}

QPixmap named_image(const QString& name, QSize size, qreal dpr) {
    if (!has_named_image(name)) {
        return {};
    }
    const QString key = cache_key(QStringLiteral("r"), name, size, dpr);
    auto it = cache().find(key);
    if (it == cache().end()) {
        it = cache().insert(key, QIcon(resource_path(name)).pixmap(size, dpr));
    }
    return *it;
}

QPixmap named_image_cover(const QString& name, QSize size, qreal dpr) {
    QSvgRenderer svg(resource_path(name));
    if (!svg.isValid() || size.isEmpty()) {
        return {};
    }
    const QSizeF box = svg.viewBoxF().size();
    const qreal scale = std::max(size.width() / box.width(), size.height() / box.height());
    const QSizeF drawn = box * scale;
    QImage img(size * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QPainter p(&img);
    svg.render(&p, QRectF(QPointF((size.width() - drawn.width()) / 2.0, 0.0), drawn));
    p.end();
    return QPixmap::fromImage(img);
}

QPixmap record_image(const Image& image, QSize size, qreal dpr) {
    if (!image) {
        return {};
    }
    const QString path = QString::fromStdString(image->path);
    switch (image->kind) {
    case ImageRef::Kind::Resource:
        return named_image(path, size, dpr);
    case ImageRef::Kind::ImageFile: {
        const QString key = cache_key(QStringLiteral("f"), path, size, dpr);
        auto it = cache().find(key);
        if (it == cache().end()) {
            it = cache().insert(key, decode_file(path, size, dpr));
        }
        return *it;
    }
    case ImageRef::Kind::FileIcon: {
        // This desktop shows bundles as folders; the Finder shows a generic application.
        if (path.endsWith(QStringLiteral(".app"), Qt::CaseInsensitive) ||
            path.endsWith(QStringLiteral(".prefPane"), Qt::CaseInsensitive)) {
            return named_image(QStringLiteral("GenericApp"), size, dpr);
        }
        static QFileIconProvider provider;
        return provider.icon(QFileInfo(path)).pixmap(size, dpr);
    }
    }
    return {};
}

} // namespace cv::ui
