// The application object with the editing shortcuts (Command is Ctrl here), and the start.
#pragma once

#include <QApplication>
#include <optional>

class QKeyEvent;

namespace cv::ui {

// The action a key press maps to (cut, copy, paste, undo, selectAll, redo), or none.
std::optional<const char*> shortcut_action(const QKeyEvent& event);

class CustomNSApplication : public QApplication {
    Q_OBJECT
public:
    CustomNSApplication(int& argc, char** argv);
    ~CustomNSApplication() override;
    bool notify(QObject* receiver, QEvent* event) override;
};

// Installs the Qt event loop as the dispatch layer's main queue, and the image resources.
void install_main_queue();
void init_resources();

// The program: set-up, agreement, window, event loop.
int run_application(int argc, char** argv);

} // namespace cv::ui
