// The dialog in which a person answers one of polkit's prompts: what is asked (the action's
// message and id), by which program, with which details, and for which administrator. Allow
// grants, Deny refuses; Cancel, Escape or closing the window cancels.
#pragma once

#include "tools/polkit-agent/agent.h"

#include <QDialog>
#include <QPushButton>

namespace cv::world_agent {

// The program behind a process, read from /proc: "NAME (PATH), process PID of USER".
QString describe_process(const std::string& pid);

class PromptDialog : public QDialog {
    Q_OBJECT
public:
    explicit PromptDialog(const Prompt& prompt, QWidget* parent = nullptr);

    const std::string& cookie() const { return cookie_; }
    // The person's answer once the dialog is closed; Cancel until then.
    Answer answer() const { return answer_; }

    QPushButton* allowButton() const { return allow_; }
    QPushButton* denyButton() const { return deny_; }
    QPushButton* cancelButton() const { return cancel_; }

signals:
    void answered(cv::world_agent::Answer answer);

protected:
    void done(int result) override;

private:
    std::string cookie_;
    Answer answer_ = Answer::Cancel;
    bool told_ = false;
    QPushButton* allow_ = nullptr;
    QPushButton* deny_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Puts each prompt in a PromptDialog on the GUI thread and waits there for the person's answer:
// ask() is called from the agent's prompt threads, withdraw() when polkit takes a prompt back.
class DialogDecider {
public:
    Answer ask(const Prompt& prompt);
    void withdraw(const std::string& cookie);
};

} // namespace cv::world_agent
