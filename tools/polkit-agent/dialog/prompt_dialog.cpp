/*
 * Shows each polkit prompt in a dialog and carries the person's answer back to the thread that
 * asked. The asking thread queues the dialog's creation on the application's thread and blocks on
 * a future, which the dialog's signal fulfils when it closes. A withdrawal is queued to the same
 * thread, finds the open dialog by its cookie and rejects it, so the waiting thread gets a cancel.
 * The requesting program and its user are looked up once, while the dialog is built.
 */
#include "tools/polkit-agent/dialog/prompt_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMetaObject>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <future>
#include <pwd.h>
#include <sstream>

namespace cv::world_agent {

namespace {

// getpwuid_r returns 0 with a null result for an unknown uid, so both are checked. Without an
// entry the text is, for example, "uid 1000".
QString user_name(std::uint32_t uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    // The entry's strings lie in this buffer, so the name is copied into the QString before
    // returning.
    char buffer[1024];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        return QString::fromLocal8Bit(found->pw_name);
    }
    return QStringLiteral("uid %1").arg(uid);
}

std::optional<std::uint32_t> uid_of(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Uid:", 0) == 0) {
            // The line lists the real, effective, saved and file system uid. The first is taken,
            // so "Uid: 1000 0 0 0" gives 1000.
            std::istringstream fields(line.substr(4));
            std::uint32_t real = 0;
            if (fields >> real) {
                return real;
            }
        }
    }
    return std::nullopt;
}

QLabel* wrapped(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    // Message and details come from the request. As plain text, any markup in them is shown as it
    // stands; QLabel would otherwise guess the format.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

QString describe_process(const std::string& pid) {
    // The pid arrives as text and becomes part of a path, so anything but digits is turned away
    // first.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) {
        return QStringLiteral("an unknown process");
    }
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/" + pid + "/exe", ec);
    QString text = ec ? QStringLiteral("a program that has ended")
                      : QStringLiteral("%1 (%2)").arg(QString::fromStdString(exe.filename()),
                                                      QString::fromStdString(exe.string()));
    text += QStringLiteral(", process %1").arg(QString::fromStdString(pid));
    // The user is left out when the status cannot be read, and the rest of the text still stands.
    if (const auto uid = uid_of(pid)) {
        text += QStringLiteral(" of %1").arg(user_name(*uid));
    }
    return text;
}

PromptDialog::PromptDialog(const Prompt& prompt, QWidget* parent)
    : QDialog(parent), cookie_(prompt.cookie) {
    setWindowTitle(QStringLiteral("Authentication is needed"));
    setObjectName(QStringLiteral("PromptDialog"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = wrapped(QString::fromStdString(prompt.message));
    heading->setObjectName(QStringLiteral("message"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);

    auto* form = new QFormLayout;
    const auto subject = prompt.details.find("polkit.subject-pid");
    // Without a subject pid the empty string leads to "an unknown process".
    auto* program =
        wrapped(describe_process(subject != prompt.details.end() ? subject->second : ""));
    program->setObjectName(QStringLiteral("program"));
    form->addRow(QStringLiteral("Requested by:"), program);
    auto* action = wrapped(QString::fromStdString(prompt.action_id));
    action->setObjectName(QStringLiteral("action"));
    form->addRow(QStringLiteral("Action:"), action);
    for (const auto& [key, value] : prompt.details) {
        // Details under polkit's own prefix are not listed as rows; the subject's pid has already
        // been used above.
        if (key.rfind("polkit.", 0) != 0) {
            form->addRow(QString::fromStdString(key) + QLatin1Char(':'),
                         wrapped(QString::fromStdString(value)));
        }
    }
    const QString admin = prompt.admin_uids.empty() ? QStringLiteral("no administrator")
                                                    : user_name(prompt.admin_uids.front());
    auto* who = wrapped(admin);
    who->setObjectName(QStringLiteral("administrator"));
    form->addRow(QStringLiteral("Allowed as:"), who);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox;
    allow_ = buttons->addButton(QStringLiteral("Allow"), QDialogButtonBox::AcceptRole);
    deny_ = buttons->addButton(QStringLiteral("Deny"), QDialogButtonBox::DestructiveRole);
    cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    // Nothing is allowed by a stray Return: the person clicks Allow.
    allow_->setAutoDefault(false);
    deny_->setAutoDefault(false);
    cancel_->setDefault(true);
    // With no user to authenticate as, Allow cannot be chosen, while Deny and Cancel still work.
    allow_->setEnabled(!prompt.admin_uids.empty());
    // In each of these handlers answer_ is set before the dialog is closed, because accept() and
    // reject() run done() at once and that sends the value.
    connect(allow_, &QPushButton::clicked, this, [this] {
        answer_ = Answer::Grant;
        accept();
    });
    connect(deny_, &QPushButton::clicked, this, [this] {
        answer_ = Answer::Refuse;
        reject();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        answer_ = Answer::Cancel;
        reject();
    });
    layout->addWidget(buttons);
    setMinimumWidth(440);
}

// Escape and closing the window come through here too. No button has then set answer_, so it is
// still Cancel.
void PromptDialog::done(int result) {
    QDialog::done(result);
    // Sends the answer at most once even if done() is called again: a second set_value on the
    // promise would throw.
    if (!told_) {
        told_ = true;
        emit answered(answer_);
    }
}

// Must not be called on the GUI thread, which would then wait for a dialog that only it can show.
Answer DialogDecider::ask(const Prompt& prompt) {
    // A promise cannot be copied, and both the queued function and the signal's handler need it,
    // so they share it.
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> answer = promise->get_future();
    QMetaObject::invokeMethod(
        qApp,
        [prompt, promise] {
            auto* dialog = new PromptDialog(prompt);
            // The dialog has no parent to delete it, so it does so itself once closed.
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            // done() runs once however the dialog ends: a button, Escape, the window closed.
            QObject::connect(dialog, &PromptDialog::answered, dialog,
                             [promise](Answer a) { promise->set_value(a); });
            dialog->show();
            dialog->raise();
            dialog->activateWindow();
        },
        Qt::QueuedConnection);
    return answer.get();
}

void DialogDecider::withdraw(const std::string& cookie) {
    QMetaObject::invokeMethod(
        qApp,
        [cookie] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<PromptDialog*>(widget);
                // A closed dialog may still exist until its deletion runs, so hidden ones are
                // passed over. A cookie that matches nothing has no effect.
                if (dialog != nullptr && dialog->cookie() == cookie && dialog->isVisible()) {
                    // Ends in done() with the answer still Cancel, which releases the thread
                    // waiting in ask().
                    dialog->reject();
                }
            }
        },
        Qt::QueuedConnection);
}

} // namespace cv::world_agent
