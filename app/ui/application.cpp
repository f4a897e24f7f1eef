#include "app/ui/application.h"

#include "app/ui/main_window.h"
#include "platform/dispatch/dispatch.h"

#include <QFile>
#include <QKeyEvent>
#include <QPalette>
#include <QTimer>
#include <QWidget>

static void cv_init_resources() {
    Q_INIT_RESOURCE(clearvane);
}

namespace cv::ui {
namespace {

class QtMainQueue final : public dispatch::MainQueue {
public:
    void post(dispatch::Task task) override {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    }
    void post_after(std::chrono::nanoseconds delay, dispatch::Task task) override {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
        // Timers belong to the main thread: start one there.
        QMetaObject::invokeMethod(
            qApp,
            [ms, t = std::move(task)]() mutable { QTimer::singleShot(ms, qApp, std::move(t)); },
            Qt::QueuedConnection);
    }
};

} // namespace

void install_main_queue() {
    dispatch::set_main_queue(std::make_unique<QtMainQueue>());
}

void init_resources() {
    cv_init_resources();
}

std::optional<const char*> shortcut_action(const QKeyEvent& event) {
    if (event.type() != QEvent::KeyPress) {
        return std::nullopt;
    }
    // The device-independent flags only; keypad and group bits do not count.
    const Qt::KeyboardModifiers flags =
        event.modifiers() &
        (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event.key();
    if (flags == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_X:
            return "cut";
        case Qt::Key_C:
            return "copy";
        case Qt::Key_V:
            return "paste";
        case Qt::Key_Z:
            return "undo";
        case Qt::Key_A:
            return "selectAll";
        default:
            return std::nullopt;
        }
    }
    if (flags == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_Z) {
        return "redo";
    }
    return std::nullopt;
}

CustomNSApplication::CustomNSApplication(int& argc, char** argv) : QApplication(argc, argv) {
    init_resources();
    install_main_queue();
    // The ink of every window; the style sheet leaves text colours to the palette.
    QPalette ink = palette();
    const QColor text(0x22, 0x30, 0x4D);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText}) {
        ink.setColor(role, text);
    }
    setPalette(ink);
    QFile style(QStringLiteral(":/style/clearvane.qss"));
    if (style.open(QIODevice::ReadOnly)) {
        setStyleSheet(QString::fromUtf8(style.readAll()));
    }
}

CustomNSApplication::~CustomNSApplication() {
    dispatch::set_main_queue(nullptr);
}

bool CustomNSApplication::notify(QObject* receiver, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        if (auto action = shortcut_action(*static_cast<QKeyEvent*>(event))) {
            // The responder chain: the focus widget, then its parents.
            for (QWidget* w = focusWidget(); w; w = w->parentWidget()) {
                if (QMetaObject::invokeMethod(w, *action)) {
                    return true;
                }
            }
        }
    }
    return QApplication::notify(receiver, event);
}

int run_application(int argc, char** argv) {
    CustomNSApplication app(argc, argv);
    Form_Pelm_Controller window;
    if (!window.awakeFromNib()) {
        return 0;
    }
    // Closing the window ends the program here, unlike on the Mac: this desktop has no Dock icon
    // to bring a closed window back, so a windowless process would only linger.
    window.show();
    window.start();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window,
                     [&window] { window.PelmWillTerminate(); });
    return app.exec();
}

} // namespace cv::ui
