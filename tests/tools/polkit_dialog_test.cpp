// The demo's authentication agent with a person answering, against the world's real polkitd:
// the dialog on the offscreen platform shows what is asked and by whom, and what its buttons,
// keys and window do reaches the client of polkit as a grant, a refusal or a dismissal. When the
// client gives up, polkit takes the prompt back and the dialog goes.
#include "platform/elevation/elevation.h"
#include "tests/support/as_user.h"
#include "tests/support/world.h"
#include "tools/polkit-agent/agent.h"
#include "tools/polkit-agent/dialog/prompt_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern "C" char** environ;

namespace {

using namespace std::chrono_literals;
using cv::elevation::Outcome;
using cv::world_agent::PromptDialog;

constexpr const char* kAction = "org.example.elevation-test";
constexpr const char* kFolder = "/private/var/polkit-dialog-test";

QApplication& application() {
    static int argc = 1;
    static char name[] = "polkit_dialog_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The world's user running sleep: the process polkit is asked about.
class UserProcess : public cv::test::UserProcess {
public:
    UserProcess() : cv::test::UserProcess(cv::test::AsUser(), {"/usr/bin/sleep", "600"}) {}
    cv::xpc::Peer peer() const {
        return cv::xpc::Peer{pid(), 501, 20,
                             cv::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid(), 0)))};
    }
};

PromptDialog* shown_dialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<PromptDialog*>(widget);
        if (dialog != nullptr && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Serves the GUI thread until condition holds (or 20 s pass).
bool serve_until(const std::function<bool()>& condition) {
    return cv::test::eventually(
        [&] {
            QApplication::processEvents();
            return condition();
        },
        20s);
}

QString label(PromptDialog& dialog, const char* name) {
    auto* found = dialog.findChild<QLabel*>(QString::fromLatin1(name));
    return found != nullptr ? found->text() : QStringLiteral("(no %1 label)").arg(name);
}

class PolkitDialog : public cv::test::WorldTest {
protected:
    PolkitDialog() {
        application();
        std::filesystem::create_directories(kFolder);
        agent_ = std::make_unique<cv::world_agent::Agent>(
            kFolder, [this](const cv::world_agent::Prompt& p) { return decider_.ask(p); },
            [this](const std::string& cookie) { decider_.withdraw(cookie); });
    }

    // Starts polkit's check for the client with interaction allowed; the answer comes later.
    std::future<cv::elevation::Decision> ask(const UserProcess& client,
                                             std::chrono::milliseconds timeout = 60s) {
        EXPECT_EQ(agent_->register_for(static_cast<std::uint32_t>(client.pid())), "ok");
        auto subject = cv::elevation::subject_of(client.peer());
        EXPECT_TRUE(subject.ok());
        cv::elevation::Request request;
        request.action_id = kAction;
        request.details = {{"command", "launchctl load -w /x.plist"}};
        request.timeout = timeout;
        return std::async(std::launch::async, [request, s = *subject] {
            return cv::elevation::check_authorization(s, request);
        });
    }

    cv::world_agent::DialogDecider decider_;
    std::unique_ptr<cv::world_agent::Agent> agent_;
};

struct AnswerCase {
    const char* name;
    std::function<void(PromptDialog&)> act;
    Outcome outcome;
    int os_status;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

// The key goes where a person's would: to the widget with the focus, then up to the dialog.
void press_key(PromptDialog& dialog, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QWidget* target = dialog.focusWidget() != nullptr ? dialog.focusWidget() : &dialog;
    QApplication::sendEvent(target, &press);
}

class DialogAnswer : public PolkitDialog, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(DialogAnswer, ShowsTheRequestAndItsAnswerReachesTheClient) {
    const AnswerCase& c = GetParam();
    UserProcess client;
    auto decision = ask(client);
    ASSERT_TRUE(serve_until([] { return shown_dialog() != nullptr; }));
    PromptDialog& dialog = *shown_dialog();
    // polkit fills the request's details into the action's message; the program is the client's.
    EXPECT_EQ(label(dialog, "message"), "A test asks to run launchctl load -w /x.plist");
    EXPECT_EQ(label(dialog, "action"), kAction);
    EXPECT_EQ(label(dialog, "program"),
              QStringLiteral("sleep (/usr/bin/sleep), process %1 of jo").arg(client.pid()));
    EXPECT_EQ(label(dialog, "administrator"), "jo");
    // Nothing is answered before the person acts.
    EXPECT_EQ(decision.wait_for(0s), std::future_status::timeout);

    c.act(dialog);
    ASSERT_TRUE(serve_until([&] { return decision.wait_for(0s) == std::future_status::ready; }));
    const auto result = decision.get();
    EXPECT_EQ(result.outcome, c.outcome) << result.message;
    EXPECT_EQ(result.os_status(), c.os_status);
    EXPECT_TRUE(serve_until([] { return shown_dialog() == nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(
    People, DialogAnswer,
    ::testing::Values(
        AnswerCase{"Allow", [](PromptDialog& d) { d.allowButton()->click(); }, Outcome::Granted, 0},
        AnswerCase{"Deny", [](PromptDialog& d) { d.denyButton()->click(); }, Outcome::NotAuthorized,
                   -60005},
        AnswerCase{"Cancel", [](PromptDialog& d) { d.cancelButton()->click(); }, Outcome::Dismissed,
                   -60006},
        AnswerCase{"WindowClosed", [](PromptDialog& d) { d.close(); }, Outcome::Dismissed, -60006},
        AnswerCase{"Escape", [](PromptDialog& d) { press_key(d, Qt::Key_Escape); },
                   Outcome::Dismissed, -60006},
        // A stray Return presses the default button, which is Cancel: it never allows.
        AnswerCase{"Return", [](PromptDialog& d) { press_key(d, Qt::Key_Return); },
                   Outcome::Dismissed, -60006}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PolkitDialog, GoesWhenTheClientGivesUpAndPolkitTakesThePromptBack) {
    UserProcess client;
    auto decision = ask(client, 1500ms);
    ASSERT_TRUE(serve_until([] { return shown_dialog() != nullptr; }));
    // The check times out and its bus connection closes: polkit withdraws the prompt.
    ASSERT_TRUE(serve_until([&] { return decision.wait_for(0s) == std::future_status::ready; }));
    EXPECT_NE(decision.get().outcome, Outcome::Granted);
    EXPECT_TRUE(serve_until([] { return shown_dialog() == nullptr; }));
    // The prompt is recorded as cancelled, never granted.
    std::string line;
    ASSERT_TRUE(serve_until([&] {
        std::ifstream asked(std::string(kFolder) + "/asked");
        return static_cast<bool>(std::getline(asked, line));
    }));
    EXPECT_NE(line.find("\"answer\":\"cancel\""), std::string::npos) << line;
}

} // namespace
