// The system's leftovers of removed applications, removed by the user: clearvane-cli orphans
// --remove as jo sends them to the root helper, which finds them again itself, asks an
// administrator naming exactly them and moves only those to root's Trash. Attacked as the user:
// a signed client that names other software's and Apple's items, and an item swapped for a link
// while the administrator's prompt is open; nothing else goes.
#include "tests/app/cli/installed.h"
#include "tests/support/as_user.h"
#include "tests/support/cli_json.h"
#include "tests/support/orphan_fixture.h"
#include "tests/support/world_agent.h"
#include "tests/support/world_helpers.h"

#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

using namespace cv::test::installed;
using cv::test::present;
using cv::test::touch;

const std::string kHome = "/Users/jo";
const std::string kAsJo = cv::test::as_user_command(cv::test::jo_at_home().registered_with_agent());
// G HUB's items outside the home: its two launch jobs and its support folder.
const std::vector<std::string> kGhubSystem = {
    "/Library/Application Support/lghub",
    "/Library/LaunchAgents/com.logi.ghub.plist",
    "/Library/LaunchDaemons/com.logi.ghub.updater.plist",
};

cv::test::CommandOutcome as_jo(const std::string& command) {
    return cv::test::run_command(kAsJo + command + " </dev/null");
}

nlohmann::json remove_json(const std::string& id) {
    const auto r = as_jo(kCli + " orphans --remove " + id + " --yes --json");
    EXPECT_EQ(cv::test::schema_errors("orphans_removal", r.out), "") << r.out;
    auto doc = nlohmann::json::parse(r.out, nullptr, false);
    doc["status"] = r.status;
    return doc;
}

std::string last_prompt() {
    const auto prompts = cv::test::agent::prompts();
    return prompts.empty() ? std::string() : prompts.back();
}

class OrphansAdminCli : public cv::test::WorldTest {
protected:
    void SetUp() override {
        // Software that is installed, and Apple's own, in the same places.
        ASSERT_TRUE(cv::test::make_app("/Applications/Other.app", "Other", "com.other.app").ok());
        touch("/Library/Application Support/Other/keep");
        touch("/Library/Preferences/com.other.app.plist");
        touch("/Library/Preferences/com.apple.loginwindow.plist");
        touch("/Library/Application Support/CrashReporter/keep");
    }
};

// No on the prompt, or a cancelled prompt, moves none of the system's items and says so; a yes
// moves exactly them to root's Trash, and the prompt named each of them.
TEST_F(OrphansAdminCli, TheSystemsItemsGoOnlyWithAnAdministratorsYesThatNamesThem) {
    const struct {
        const char* answer;
        const char* why;
    } refusals[] = {{"refuse", "an administrator did not allow it"},
                    {"cancel", "the administrator prompt was cancelled"}};
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.answer);
        cv::test::agent::set_answer(c.answer);
        const auto doc = remove_json("com.logi.ghub");
        EXPECT_EQ(doc.at("status"), 9) << doc;
        EXPECT_EQ(doc.at("result"), "items-remain");
        ASSERT_EQ(doc.at("remaining").size(), kGhubSystem.size()) << doc;
        for (const auto& r : doc.at("remaining")) {
            EXPECT_NE(r.at("reason").get<std::string>().find(c.why), std::string::npos) << r;
        }
        for (const auto& path : kGhubSystem) {
            EXPECT_TRUE(present(path)) << path;
            EXPECT_NE(last_prompt().find(path), std::string::npos) << last_prompt();
        }
    }
    cv::test::agent::set_answer("grant");
    const std::size_t asked = cv::test::agent::prompts().size();
    const auto doc = remove_json("com.logi.ghub");
    EXPECT_EQ(doc.at("status"), 0) << doc;
    EXPECT_EQ(doc.at("result"), "removed");
    EXPECT_EQ(cv::test::agent::prompts().size(), asked + 1);
    ASSERT_EQ(doc.at("trashed").size(), kGhubSystem.size()) << doc;
    for (const auto& t : doc.at("trashed")) {
        const std::string to = t.at("to");
        EXPECT_TRUE(to.starts_with(kRootTrash + "/")) << to;
        EXPECT_TRUE(present(to)) << to;
    }
    for (const auto& path : kGhubSystem) {
        EXPECT_FALSE(present(path)) << path;
    }
    EXPECT_TRUE(present("/Library/Application Support/Other/keep"));
    EXPECT_TRUE(present("/Library/Preferences/com.apple.loginwindow.plist"));
}

// A signed client of the user's names an installed application's items, Apple's, the user's own,
// what is not there and what is no path, beside one true leftover: root keeps all but that one,
// whose removal is all the administrator is asked about; named alone, nothing is asked at all.
TEST_F(OrphansAdminCli, AForgedRequestMovesOnlyWhatRootFindsItself) {
    cv::test::agent::set_answer("grant");
    touch(kHome + "/Documents/letter.txt");
    ASSERT_EQ(::chown((kHome + "/Documents/letter.txt").c_str(), 501, 20), 0);
    const std::vector<std::string> forged = {
        "/Library/Application Support/Other",
        "/Library/Preferences/com.other.app.plist",
        "/Library/Preferences/com.apple.loginwindow.plist",
        "/Library/Application Support/CrashReporter",
        kHome + "/Documents/letter.txt",
        "/Library/Application Support/Nothing Here",
        "relative/lghub",
        "/Library/Application Support/Other/../lghub",
    };
    std::string args;
    for (const auto& p : forged) {
        args += " '" + p + "'";
    }
    const std::size_t before = cv::test::agent::prompts().size();
    const auto alone = as_jo(ORPHANS_FORGER + args);
    ASSERT_EQ(alone.status, 0) << alone.out;
    EXPECT_TRUE(alone.out.starts_with("MSG DeleteOrphans: Done\n")) << alone.out;
    EXPECT_EQ(alone.out.find("Trashed:"), std::string::npos) << alone.out;
    EXPECT_EQ(cv::test::agent::prompts().size(), before);

    const auto mixed = as_jo(ORPHANS_FORGER + args + " '/Library/Application Support/lghub'");
    ASSERT_EQ(mixed.status, 0) << mixed.out;
    EXPECT_NE(mixed.out.find("\nTrashed:\t/Library/Application Support/lghub\t" + kRootTrash),
              std::string::npos)
        << mixed.out;
    for (const auto& p : forged) {
        EXPECT_NE(mixed.out.find("\nKept:\t" + p + "\t"), std::string::npos) << p << mixed.out;
    }
    EXPECT_EQ(cv::test::agent::prompts().size(), before + 1);
    const std::string prompt = last_prompt();
    EXPECT_NE(prompt.find("/Library/Application Support/lghub"), std::string::npos) << prompt;
    for (const auto& p : forged) {
        EXPECT_EQ(prompt.find(p), std::string::npos) << p << prompt;
    }
    for (const std::string p :
         {"/Library/Application Support/Other/keep", "/Library/Preferences/com.other.app.plist",
          "/Library/Preferences/com.apple.loginwindow.plist",
          "/Library/Application Support/CrashReporter/keep", "/Users/jo/Documents/letter.txt"}) {
        EXPECT_TRUE(present(p)) << p;
    }
    EXPECT_FALSE(present("/Library/Application Support/lghub"));
}

// The user's own leftover in a folder every user may write in (/Library/Caches, as on a Mac) is
// swapped for a link to an installed application's folder while the administrator's prompt is
// open: root keeps it, follows nothing, and the application's folder stays.
TEST_F(OrphansAdminCli, AnItemSwappedForALinkWhileThePromptIsOpenIsKept) {
    ASSERT_EQ(::chmod("/Library/Caches", 01777), 0);
    const std::string item = "/Library/Caches/com.gone.tool";
    touch(item + "/cache.db");
    ASSERT_EQ(std::system(("chown -R jo:staff '" + item + "'").c_str()), 0);
    cv::test::agent::set_answer("hold-grant");
    auto removal = std::async(std::launch::async, [] { return remove_json("com.gone.tool"); });
    const std::string holding = std::string(cv::test::agent::kFolder) + "/holding";
    ASSERT_TRUE(cv::test::eventually([&] { return present(holding); }, std::chrono::seconds(60)));
    const pid_t swapper = cv::test::fork_as_user(501, 20, [&item] {
        return ::rename(item.c_str(), "/Library/Caches/moved-away") == 0 &&
                       ::symlink("/Library/Application Support/Other", item.c_str()) == 0
                   ? 0
                   : 1;
    });
    int status = -1;
    ASSERT_EQ(::waitpid(swapper, &status, 0), swapper);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    touch(std::string(cv::test::agent::kFolder) + "/release");
    const auto doc = removal.get();
    EXPECT_EQ(doc.at("status"), 9) << doc;
    ASSERT_EQ(doc.at("remaining").size(), 1u) << doc;
    EXPECT_NE(doc.at("remaining")[0].at("reason").get<std::string>().find(
                  "it changed after root judged it"),
              std::string::npos)
        << doc;
    EXPECT_NE(last_prompt().find(item), std::string::npos) << last_prompt();
    EXPECT_TRUE(std::filesystem::is_symlink(item));
    EXPECT_TRUE(present("/Library/Application Support/Other/keep"));
    EXPECT_TRUE(present("/Library/Caches/moved-away/cache.db"));
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(kRootTrash, ec)) {
        EXPECT_EQ(e.path().filename().string().find("com.gone.tool"), std::string::npos)
            << e.path();
        EXPECT_EQ(e.path().filename().string().find("Other"), std::string::npos) << e.path();
    }
}

} // namespace
