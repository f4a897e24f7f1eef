// Pointer-sensitive controls: an image button that swaps images under the pointer and acts on the
// press, a text link that underlines and recolours under the pointer, the progress windows'
// animated image, and the untrusted-apps table cell.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <functional>
#include <optional>

class ElidedLabel;
class QKeyEvent;
class QMouseEvent;
class QPaintEvent;

// The tracking area of both hover controls: the bounds as they were when it was made, made once
// when the view is first shown, never replaced.
class HoverTracking {
public:
    bool installed() const { return installed_; }
    QRect area() const { return area_; }
    void install(const QRect& bounds) {
        area_ = bounds;
        installed_ = true;
    }
    // Returns the new inside state when it changed.
    std::optional<bool> move(const QPoint& pos) {
        const bool now = installed_ && area_.contains(pos);
        if (now == inside_) {
            return std::nullopt;
        }
        inside_ = now;
        return now;
    }
    std::optional<bool> leave() {
        if (!inside_) {
            return std::nullopt;
        }
        inside_ = false;
        return false;
    }

private:
    bool installed_ = false;
    bool inside_ = false;
    QRect area_;
};

// The pointer plumbing of both hover controls: the tracking area made when the control is first
// shown, entered and exited as the pointer crosses it, and the action on the left press.
class HoverLabel : public QLabel {
    Q_OBJECT
public:
    // First call only: installs tracking over the bounds as they are now.
    void updateTrackingAreas();
    const HoverTracking& tracking() const { return class_TArea_BnInOut_Sel; }

protected:
    explicit HoverLabel(QWidget* parent);
    // Once, as the tracking area is installed.
    virtual void trackingInstalled() {}
    virtual void mouseEntered() = 0;
    virtual void mouseExited() = 0;
    // After the press's action has run.
    virtual void pressed() {}

    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

    std::function<void()> mpr_sel_bnclick_Down;

private:
    HoverTracking class_TArea_BnInOut_Sel;
};

class ImageView_BnInOut_Sel : public HoverLabel {
    Q_OBJECT
public:
    explicit ImageView_BnInOut_Sel(QWidget* parent = nullptr);

    // The action stands for the selector and its target.
    void init_sel(std::function<void()> action);
    // Both images load from these names when tracking is installed.
    void init_SelImage_Entered(const QString& entered, const QString& exited);
    QString mpu_str_ShownImageName() const { return shown_; }
    // The words drawn in the image, for the tooltip and for assistive tools.
    void setCaption(const QString& words);
    // A mode button whose mode is in force keeps a pressed look.
    void setActive(bool active);
    bool isActive() const { return active_; }

protected:
    void trackingInstalled() override;
    void mouseEntered() override;
    void mouseExited() override;
    void pressed() override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void show_image(const QPixmap& image, const QString& name);

    QString mpr_str_Entered_ImageName;
    QString mpr_str_Exited_ImageName;
    QPixmap mpr_image_Entered;
    QPixmap mpr_image_Exited;
    QString shown_;
    bool active_ = false;
};

class TextField_BnInOut_Sel : public HoverLabel {
    Q_OBJECT
public:
    // A link's ink on the light pages at rest, and the deep blue it turns under the pointer: 2.2:1
    // against it, so the change reads on thin strokes too.
    static QColor restInk() { return {0x3B, 0x6F, 0xE0}; }
    static QColor hoverInk() { return {0x17, 0x3A, 0x91}; }

    explicit TextField_BnInOut_Sel(QWidget* parent = nullptr);

    // text none: the styled field's own text; color none: only the underline changes; field
    // none: this link styles itself.
    void mpu_pro_init_Text(const std::optional<QString>& text,
                           const std::optional<QColor>& withEnteredColor,
                           QLabel* withTextField = nullptr);
    void mpu_pro_init_Sel(std::function<void()> action);
    QLabel* styledField() const { return mpr_TF_Object ? mpr_TF_Object.data() : nullptr; }

protected:
    void mouseEntered() override;
    void mouseExited() override;

private:
    void style(const QColor& color, bool underline);

    std::optional<QColor> mpr_color_Entered;
    QColor mpr_color_Exited;
    QPointer<QLabel> mpr_TF_Object;
};

// The progress windows' turning image.
class AnimatedImageView : public QLabel {
    Q_OBJECT
public:
    explicit AnimatedImageView(QWidget* parent = nullptr);
    void setAnimates(bool on);
    bool animates() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int angle_ = 0;
};

// One row of the untrusted-apps table.
class view_UntrustedApps : public QWidget {
    Q_OBJECT
public:
    explicit view_UntrustedApps(QWidget* parent = nullptr);
    QLabel* mpu_image_App() const { return image_; }
    ElidedLabel* mpu_tf_App() const { return text_; }

private:
    QLabel* image_;
    ElidedLabel* text_;
};
