// The service manager's requests attacked by the world's user with a program of its own: no
// bundle, commands of its choosing, no administrator, the root-only control socket.
#include "cv/build_settings.h"
#include "platform/servicemanagement/servicemanagement.h"
#include "platform/xpc/xpc.h"
#include "tests/support/fixture.h"
#include "tests/support/world.h"
#include "tests/support/world_agent.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace sm = cv::servicemanagement;
using namespace std::chrono_literals;

const std::string kLabel = cv::settings::HelperLabel;
const std::string kJob = "/Library/LaunchDaemons/" + kLabel + ".plist";

class UserRequests : public cv::test::WorldTest {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no request below is made under
    // another identity.
    void SetUp() override { ASSERT_EQ(::getuid(), 501U) << "runs as the world's user"; }
};

TEST_F(UserRequests, AProgramOutsideABundleGetsNoBlessAndNobodyIsAsked) {
    ASSERT_TRUE(cv::test::agent::register_this_process());
    const auto reply = sm::job_bless(kLabel, 30s);
    EXPECT_EQ(reply.code, sm::kToolNotValid) << reply.message;
    EXPECT_EQ(sm::job_bless("../../etc", 30s).code, sm::kInvalidPlist);
    EXPECT_TRUE(cv::test::agent::prompts().empty());
}

TEST_F(UserRequests, CommandsOfItsOwnAreRefusedBeforeAnyPrompt) {
    ASSERT_TRUE(cv::test::agent::register_this_process());
    for (const std::string& script : std::vector<std::string>{
             "rm -rf /Users/jo", "launchctl load -w /Users/jo/evil.plist", "rm " + kJob + ";id",
             "rm " + kJob + "\nid", "", ";", "rm  " + kJob}) {
        EXPECT_EQ(sm::run_administrator_script(script, 30s).code, sm::kScriptRefused) << script;
    }
    EXPECT_TRUE(fs::exists("/Users/jo/Desktop"));
    EXPECT_TRUE(cv::test::agent::prompts().empty());
}

TEST_F(UserRequests, TheFixedCommandsRunOnlyWithAnAdministratorsYes) {
    // Nobody who could be asked: nothing runs.
    EXPECT_EQ(sm::run_administrator_script("rm " + kJob, 30s).code, -60008);
    EXPECT_TRUE(fs::exists(kJob));
    // The administrator refuses, then cancels, then allows (the world's start command).
    ASSERT_TRUE(cv::test::agent::register_this_process());
    EXPECT_EQ(sm::run_administrator_script("rm " + kJob, 30s).code, -60005);
    EXPECT_TRUE(fs::exists(kJob));
    EXPECT_EQ(sm::run_administrator_script("rm " + kJob, 30s).code, -60006);
    EXPECT_TRUE(fs::exists(kJob));
    // An administrator's yes is what the script needs, whoever asks, as on the Mac.
    EXPECT_EQ(sm::run_administrator_script("rm " + kJob, 30s).code, 0);
    EXPECT_FALSE(fs::exists(kJob));
}

// The answers to the administrator's prompts are the administrator's: the user can neither
// write them nor put another file in their place.
TEST_F(UserRequests, TheUserCannotAnswerForTheAdministrator) {
    const std::string folder = cv::test::agent::kFolder;
    EXPECT_THROW(cv::test::agent::set_answer("grant"), std::runtime_error);
    EXPECT_NE(::access((folder + "/answer").c_str(), W_OK), 0);
    EXPECT_NE(::access(folder.c_str(), W_OK), 0);
    // So the administrator's first answer still stands: a refusal.
    ASSERT_TRUE(cv::test::agent::register_this_process());
    EXPECT_EQ(sm::run_administrator_script("rm " + kJob, 30s).code, -60005);
    EXPECT_TRUE(fs::exists(kJob));
}

TEST_F(UserRequests, TheControlSocketIsRootsAlone) {
    // The refusal is expected on connecting, before any request is sent.
    auto c = cv::xpc::Connection::to_path("/private/var/run/cv-launchd.sock");
    EXPECT_FALSE(c.ok()) << "launchctl's socket refuses the user";
}

} // namespace
