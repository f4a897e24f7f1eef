// The elevation layer against the world's real polkitd, whose prompts the world's agent answers
// as each case tells it.
#include "platform/elevation/elevation.h"
#include "tests/support/as_user.h"
#include "tests/support/fixture.h"
#include "tests/support/world.h"
#include "tests/support/world_agent.h"
#include "tests/support/world_helpers.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

extern "C" char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using cv::elevation::Outcome;

// polkitd knows this action by its declaration, whose message has a place for the command detail
// that ask sends.
constexpr const char* kAction = "org.example.elevation-test";

// A process of the world's user, waiting; registered with the agent unless told otherwise. It is
// ready once it runs sleep as the user: registration, if any, came before the exec.
class UserProcess : public cv::test::UserProcess {
public:
    // A registered process has an agent that polkitd can send prompts to; for an unregistered one
    // there is nobody to ask.
    explicit UserProcess(bool registered)
        : cv::test::UserProcess(registered ? cv::test::AsUser().registered_with_agent()
                                           : cv::test::AsUser(),
                                {"/usr/bin/sleep", "600"}) {}

    // Each call opens a new pidfd, owned by the peer it returns. Call it while the process lives,
    // since pidfd_open fails for a pid that has been reaped.
    cv::xpc::Peer peer() const {
        return cv::xpc::Peer{pid(), 501, 20,
                             cv::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid(), 0)))};
    }
};

// Turns the peer into a subject and asks for kAction, with prompting left at its default. If there
// is no subject, the test is marked as failed and a default Decision comes back, so the caller's
// own checks still run.
cv::elevation::Decision ask(const cv::xpc::Peer& peer) {
    auto subject = cv::elevation::subject_of(peer);
    EXPECT_TRUE(subject.ok()) << (subject ? "" : subject.error().message);
    if (!subject) {
        return {};
    }
    EXPECT_EQ(subject->pid, peer.pid);
    EXPECT_EQ(subject->uid, peer.uid);
    cv::elevation::Request request;
    request.action_id = kAction;
    request.details = {{"command", "launchctl load -w /x.plist"}};
    request.timeout = 30s;
    return cv::elevation::check_authorization(*subject, request);
}

// The answer word serves three times: it is what the agent is told to do, what the agent reports
// in its prompt record, and the name of the test row.
struct AnswerCase {
    const char* answer;
    Outcome outcome;
    int os_status;
};

class AnswerTest : public cv::test::WorldTestWithParam<AnswerCase> {};

TEST_P(AnswerTest, TheAgentsAnswerDecidesAndItSeesTheActionAndTheRequestsDetails) {
    const AnswerCase c = GetParam();
    // The answer must be set first, because ask returns only when the decision has been made.
    cv::test::agent::set_answer(c.answer);
    UserProcess client(true);
    const auto decision = ask(client.peer());
    EXPECT_EQ(decision.outcome, c.outcome) << decision.message;
    EXPECT_EQ(decision.os_status(), c.os_status);

    const auto prompts = cv::test::agent::prompts();
    // One check must raise exactly one prompt. This is an assertion because the first entry is
    // read next.
    ASSERT_EQ(prompts.size(), 1U);
    const auto prompt = nlohmann::json::parse(prompts[0]);
    EXPECT_EQ(prompt["action"], kAction);
    // polkit hands the agent no caller details, only the action's message with them filled in.
    EXPECT_EQ(prompt["message"], "A test asks to run launchctl load -w /x.plist");
    // polkitd adds this detail itself. It shows that the prompt concerns the client, not the test
    // process that made the request.
    EXPECT_EQ(prompt["details"]["polkit.subject-pid"], std::to_string(client.peer().pid));
    EXPECT_EQ(prompt["answer"], c.answer);
    // The world's administrators are its admin group: jo.
    ASSERT_FALSE(prompt["identities"].empty());
    // The identities are those who may authenticate. Here that is uid 501, the same user the
    // client runs as.
    EXPECT_EQ(prompt["identities"][0]["kind"], "unix-user");
    EXPECT_EQ(prompt["identities"][0]["details"]["uid"], 501);
}

class Elevation : public cv::test::WorldTest {};

// gtest allows only letters, digits and underscores in these names, so a new answer word has to
// keep to them.
INSTANTIATE_TEST_SUITE_P(Answers, AnswerTest,
                         ::testing::Values(AnswerCase{"grant", Outcome::Granted, 0},
                                           AnswerCase{"refuse", Outcome::NotAuthorized, -60005},
                                           AnswerCase{"cancel", Outcome::Dismissed, -60006}),
                         [](const auto& row) { return std::string(row.param.answer); });

TEST_F(Elevation, WithoutAnAgentForTheProcessNothingIsGrantedAndItIsAnError) {
    // The agent would grant if asked, so the outcome can come only from the missing registration.
    // Error, not NotAuthorized, tells "could not ask" from "was refused".
    cv::test::agent::set_answer("grant");
    UserProcess client(false);
    const auto decision = ask(client.peer());
    EXPECT_EQ(decision.outcome, Outcome::Error) << decision.message;
    EXPECT_TRUE(cv::test::agent::prompts().empty());
}

TEST_F(Elevation, WithoutInteractionTheUserIsNotAuthorizedAndNobodyIsAsked) {
    cv::test::agent::set_answer("grant");
    UserProcess client(true);
    auto subject = cv::elevation::subject_of(client.peer());
    ASSERT_TRUE(subject.ok());
    cv::elevation::Request request;
    request.action_id = kAction;
    // polkit can then only say that authentication would be needed, which counts as a refusal and
    // not as an error.
    request.allow_interaction = false;
    const auto decision = cv::elevation::check_authorization(*subject, request);
    EXPECT_EQ(decision.outcome, Outcome::NotAuthorized) << decision.message;
    EXPECT_TRUE(cv::test::agent::prompts().empty());
}

TEST_F(Elevation, RootIsAuthorizedWithoutAPrompt) {
    // The subject is this test process, running as root. No answer is set, since none should be
    // needed.
    cv::xpc::Peer self{::getpid(), 0, 0,
                       cv::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0)))};
    EXPECT_EQ(ask(self).outcome, Outcome::Granted);
    EXPECT_TRUE(cv::test::agent::prompts().empty());
}

TEST_F(Elevation, AnUnknownActionIsNeverGranted) {
    cv::test::agent::set_answer("grant");
    UserProcess client(true);
    auto subject = cv::elevation::subject_of(client.peer());
    ASSERT_TRUE(subject.ok());
    cv::elevation::Request request;
    request.action_id = "org.example.not-declared";
    const auto decision = cv::elevation::check_authorization(*subject, request);
    // Only a grant is ruled out; whether the outcome is an error or a refusal is left open.
    EXPECT_NE(decision.outcome, Outcome::Granted);
}

TEST_F(Elevation, AProcessThatHasExitedHasNoSubject) {
    UserProcess client(false);
    // Taken while the process runs, so the handle refers to that very process even if its pid is
    // reused after the stop.
    auto peer = client.peer();
    client.stop();
    EXPECT_FALSE(cv::elevation::subject_of(peer).ok());
    cv::xpc::Peer without{peer.pid, 501, 20, {}};
    EXPECT_FALSE(cv::elevation::subject_of(without).ok()) << "never a bare pid";
}

TEST_F(Elevation, AnUnreachableServiceIsAnError) {
    cv::test::agent::set_answer("grant");
    UserProcess client(true);
    // The world's polkitd, by its pid: the world's own process table holds only the world.
    const pid_t polkitd = cv::test::pid_running("/usr/lib/polkit-1/polkitd");
    ASSERT_GT(polkitd, 0);
    ASSERT_EQ(::kill(polkitd, SIGKILL), 0);
    // Signal 0 only tests whether the pid still exists. 200 rounds of 10 ms give the daemon two
    // seconds to disappear.
    for (int i = 0; i < 200 && ::kill(polkitd, 0) == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    // ask also expects a subject here, so subject_of has to work without the service.
    const auto decision = ask(client.peer());
    EXPECT_EQ(decision.outcome, Outcome::Error);
    EXPECT_FALSE(decision.message.empty());
    // This differs from the -60005 of a refusal and the -60006 of a dismissal, so a caller can
    // tell a broken service from a user's no.
    EXPECT_EQ(decision.os_status(), -60008);
}

} // namespace
