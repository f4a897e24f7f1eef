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

// The picture's visible part, its transparent margin cut off, fitted into size and centred on a
// transparent canvas of exactly that size: every icon then fills the same box, whatever margin
// its file leaves around it.
QPixmap fit_visible(const QImage& picture, QSize size, qreal dpr) {
    const QSize px = size * dpr;
    if (picture.isNull() || px.isEmpty()) {
        return {};
    }
    // The margin is found on a sample of the pixels, no more than 256 a side: exact to a fraction
    // of a pixel at the sizes drawn, and cheap for a large picture.
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    const int step = std::max(1, std::min(argb.width(), argb.height()) / 256);
    int left = argb.width();
    int top = argb.height();
    int right = -1;
    int bottom = -1;
    for (int y = 0; picture.hasAlphaChannel() && y < argb.height(); y += step) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); x += step) {
            if (qAlpha(row[x]) >= 32) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    QImage visible = picture;
    if (right >= left && bottom >= top) {
        // A sampled edge may lie up to a step short of the real one.
        const QRect cut = QRect(QPoint(left - step + 1, top - step + 1),
                                QPoint(right + step - 1, bottom + step - 1)) &
                          picture.rect();
        visible = picture.copy(cut);
    }
    const QImage scaled = visible.scaled(px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage canvas(px, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.drawImage((px.width() - scaled.width()) / 2, (px.height() - scaled.height()) / 2, scaled);
    p.end();
    QPixmap pm = QPixmap::fromImage(canvas);
    pm.setDevicePixelRatio(dpr);
    return pm;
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
    return fit_visible(best, size, dpr);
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
        return fit_visible(provider.icon(QFileInfo(path)).pixmap(size, dpr).toImage(), size, dpr);
    }
    }
    return {};
}

} // namespace cv::ui
