#include "app/ui/hover_controls.h"

#include "app/ui/elided_label.h"
#include "app/ui/images.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

HoverLabel::HoverLabel(QWidget* parent) : QLabel(parent) {
    setMouseTracking(true);
}

void HoverLabel::updateTrackingAreas() {
    if (class_TArea_BnInOut_Sel.installed()) {
        return;
    }
    class_TArea_BnInOut_Sel.install(rect());
    trackingInstalled();
}

void HoverLabel::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    updateTrackingAreas();
}

void HoverLabel::enterEvent(QEnterEvent* event) {
    if (auto in = class_TArea_BnInOut_Sel.move(event->position().toPoint()); in && *in) {
        mouseEntered();
    }
}

void HoverLabel::mouseMoveEvent(QMouseEvent* event) {
    if (auto in = class_TArea_BnInOut_Sel.move(event->position().toPoint())) {
        *in ? mouseEntered() : mouseExited();
    }
}

void HoverLabel::leaveEvent(QEvent* /*event*/) {
    if (class_TArea_BnInOut_Sel.leave()) {
        mouseExited();
    }
}

void HoverLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // A copy: the action may replace the one stored.
    if (mpr_sel_bnclick_Down) {
        auto action = mpr_sel_bnclick_Down;
        action();
    }
    pressed();
}

ImageView_BnInOut_Sel::ImageView_BnInOut_Sel(QWidget* parent) : HoverLabel(parent) {
    setAlignment(Qt::AlignCenter);
    // A button for the keyboard too: Tab reaches it, Space or Return presses it.
    setFocusPolicy(Qt::StrongFocus);
}

void ImageView_BnInOut_Sel::setCaption(const QString& words) {
    setToolTip(words);
    setAccessibleName(words);
}

void ImageView_BnInOut_Sel::setActive(bool active) {
    if (active_ == active) {
        return;
    }
    active_ = active;
    setAccessibleDescription(active ? QStringLiteral("Selected") : QString());
    update();
}

void ImageView_BnInOut_Sel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            if (mpr_sel_bnclick_Down) {
                auto action = mpr_sel_bnclick_Down;
                action();
            }
            return;
        }
        break;
    default:
        break;
    }
    HoverLabel::keyPressEvent(event);
}

void ImageView_BnInOut_Sel::paintEvent(QPaintEvent* event) {
    HoverLabel::paintEvent(event);
    if (!active_ && !hasFocus()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const qreal radius = std::min(pill.height(), pill.width()) / 2.0;
    if (active_) {
        // The mode in force reads as pressed in: the accent pill with its words in white, deeper
        // under the pointer like every other button.
        const bool hovered = !shown_.isEmpty() && shown_ == mpr_str_Entered_ImageName;
        p.setPen(Qt::NoPen);
        p.setBrush(hovered ? QColor(0x17, 0x3A, 0x91) : QColor(0x3B, 0x6F, 0xE0));
        p.drawRoundedRect(pill, radius, radius);
        QFont f = font();
        f.setBold(true);
        f.setPixelSize(13);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, accessibleName());
    }
    if (hasFocus()) {
        // Two rings side by side, a dark one along the edge and a white one within, each wide
        // enough to be seen alone: whatever the button's fill and the page behind it, one of them
        // stands out (the dark one on light pages, the white one on the top bar and on filled
        // buttons).
        constexpr qreal kRing = 2.5;
        const QRectF outer = QRectF(rect()).adjusted(kRing / 2, kRing / 2, -kRing / 2, -kRing / 2);
        const qreal outerRadius = std::min(outer.height(), outer.width()) / 2.0;
        const QRectF inner = outer.adjusted(kRing, kRing, -kRing, -kRing);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0x14, 0x21, 0x3D), kRing));
        p.drawRoundedRect(outer, outerRadius, outerRadius);
        p.setPen(QPen(Qt::white, kRing));
        p.drawRoundedRect(inner, outerRadius - kRing, outerRadius - kRing);
    }
}

void ImageView_BnInOut_Sel::init_sel(std::function<void()> action) {
    mpr_sel_bnclick_Down = std::move(action);
}

void ImageView_BnInOut_Sel::init_SelImage_Entered(const QString& entered, const QString& exited) {
    mpr_str_Entered_ImageName = entered;
    mpr_str_Exited_ImageName = exited;
}

void ImageView_BnInOut_Sel::trackingInstalled() {
    const qreal dpr = devicePixelRatioF();
    mpr_image_Entered = cv::ui::named_image(mpr_str_Entered_ImageName, size(), dpr);
    mpr_image_Exited = cv::ui::named_image(mpr_str_Exited_ImageName, size(), dpr);
    // Until the pointer first enters, the normal image stands in for the designed one.
    if (pixmap().isNull()) {
        show_image(mpr_image_Exited, mpr_str_Exited_ImageName);
    }
}

void ImageView_BnInOut_Sel::mouseEntered() {
    // A disabled button promises nothing under the pointer.
    if (!isEnabled()) {
        return;
    }
    show_image(mpr_image_Entered, mpr_str_Entered_ImageName);
    setCursor(Qt::PointingHandCursor);
}

void ImageView_BnInOut_Sel::mouseExited() {
    show_image(mpr_image_Exited, mpr_str_Exited_ImageName);
    setCursor(Qt::ArrowCursor);
}

void ImageView_BnInOut_Sel::changeEvent(QEvent* event) {
    HoverLabel::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        mouseExited();
    }
}

void ImageView_BnInOut_Sel::pressed() {
    // The action runs on the press, and the button looks released even while still under the
    // pointer.
    show_image(mpr_image_Exited, mpr_str_Exited_ImageName);
}

void ImageView_BnInOut_Sel::show_image(const QPixmap& image, const QString& name) {
    setPixmap(image);
    shown_ = image.isNull() ? QString() : name;
}

TextField_BnInOut_Sel::TextField_BnInOut_Sel(QWidget* parent) : HoverLabel(parent) {
    // A link reads as one at rest: the accent ink, which becomes the colour it returns to.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, restInk());
    setPalette(pal);
}

void TextField_BnInOut_Sel::mpu_pro_init_Text(const std::optional<QString>& text,
                                              const std::optional<QColor>& withEnteredColor,
                                              QLabel* withTextField) {
    mpr_TF_Object = withTextField ? withTextField : this;
    mpr_TF_Object->setText(text ? *text : mpr_TF_Object->text());
    mpr_color_Exited = mpr_TF_Object->palette().color(QPalette::WindowText);
    mpr_color_Entered = withEnteredColor;
}

void TextField_BnInOut_Sel::mpu_pro_init_Sel(std::function<void()> action) {
    mpr_sel_bnclick_Down = std::move(action);
}

void TextField_BnInOut_Sel::mouseEntered() {
    setCursor(Qt::PointingHandCursor);
    if (!mpr_TF_Object) {
        return;
    }
    style(mpr_color_Entered ? *mpr_color_Entered
                            : mpr_TF_Object->palette().color(QPalette::WindowText),
          true);
}

void TextField_BnInOut_Sel::mouseExited() {
    setCursor(Qt::ArrowCursor);
    if (mpr_TF_Object) {
        style(mpr_color_Exited, false);
    }
}

void TextField_BnInOut_Sel::style(const QColor& color, bool underline) {
    QPalette pal = mpr_TF_Object->palette();
    pal.setColor(QPalette::WindowText, color);
    mpr_TF_Object->setPalette(pal);
    QFont font = mpr_TF_Object->font();
    font.setUnderline(underline);
    mpr_TF_Object->setFont(font);
}

AnimatedImageView::AnimatedImageView(QWidget* parent) : QLabel(parent) {
    timer_.setInterval(40);
    connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 12) % 360;
        update();
    });
}

void AnimatedImageView::setAnimates(bool on) {
    if (on) {
        timer_.start();
    } else {
        timer_.stop();
    }
}

void AnimatedImageView::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap logo = cv::ui::named_image(QStringLiteral("Logo"), size(), devicePixelRatioF());
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(angle_);
    p.translate(-width() / 2.0, -height() / 2.0);
    p.drawPixmap(rect(), logo);
}

view_UntrustedApps::view_UntrustedApps(QWidget* parent)
    : QWidget(parent), image_(new QLabel(this)), text_(new ElidedLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(10);
    image_->setFixedSize(24, 24);
    image_->setScaledContents(true);
    row->addWidget(image_);
    row->addWidget(text_, 1);
}
