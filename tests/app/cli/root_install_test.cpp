// A Clearvane that a package or a management system installed, so that /Applications/Clearvane.app
// is root's: its user analyses and removes with it, and root's scripts run its command line, all
// against the root helper under the service manager and the vendor web service.
#include "tests/app/cli/installed.h"
#include "tests/support/as_user.h"
#include "tests/support/cli_json.h"
#include "tests/support/disk_paths.h"
#include "tests/support/world_agent.h"
#include "tests/support/world_helpers.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using cv::test::present;
using cv::test::touch;

using namespace cv::test::installed;
const std::string kJo = "/Users/jo";
const std::string kSam = "/Users/sam";
const std::string kPlans = kJo + "/Library/Application Support/" + APP_IDENTIFIER;

// Registered with the world's authentication agent, so that polkit asks it for this process.
const std::string kAsJo = cv::test::as_user_command(cv::test::AsUser().registered_with_agent());

cv::test::CommandOutcome cli_as_jo(const std::string& args) {
    return cv::test::run_command(kAsJo + kCli + " " + args + " </dev/null");
}

cv::test::CommandOutcome cli_as_root(const std::string& args) {
    return cv::test::run_command(kCli + " " + args + " </dev/null");
}

std::string errors_as_root(const std::string& args) {
    return cv::test::run_for_errors(kCli + " " + args + " </dev/null").out;
}

bool has_line(const std::string& out, const std::string& line) {
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

void chown_tree(const std::string& path, const char* owner) {
    ASSERT_EQ(std::system(("chown -R " + std::string(owner) + " '" + path + "'").c_str()), 0);
}

// Every path below the folders a removal may touch, the Trash folders and Clearvane's own
// folders aside.
std::set<std::string> snapshot() {
    return cv::test::paths_below(
        {"/Applications", "/Library", "/Users", "/private/var/root"},
        {kJo + "/.Trash", kSam + "/.Trash", kRootTrash, "/Applications/Clearvane.app", kPlans});
}

uid_t owner_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

std::set<std::string> texts(const nlohmann::json& array) {
    std::set<std::string> out;
    for (const auto& item : array) {
        out.insert(item.get<std::string>());
    }
    return out;
}

// The leftovers of Foo that a user's own sweep takes from a home.
std::vector<std::string> foo_leftovers(const std::string& home) {
    return {home + "/Library/Caches/com.example.foo",
            home + "/Library/Preferences/com.example.foo.plist",
            home + "/Library/Saved Application State/com.example.foo.savedState"};
}

class RootInstall : public cv::test::WorldTest {
protected:
    void SetUp() override {
        cv::test::agent::set_answer("grant");
        // As a package leaves it: root's, and not the user's to write.
        struct stat st {};
        ASSERT_EQ(::stat(kContents.c_str(), &st), 0);
        ASSERT_EQ(st.st_uid, 0u);
        ASSERT_EQ(st.st_mode & 0022, 0u);
    }

    // Foo, root's as a package installs it, and what it left in each home given.
    static void lay_out_foo(const std::vector<std::pair<std::string, const char*>>& homes) {
        ASSERT_TRUE(cv::test::make_app("/Applications/Foo.app", "Foo", "com.example.foo").ok());
        for (const auto& [home, owner] : homes) {
            for (const std::string& item : foo_leftovers(home)) {
                touch(item.ends_with(".plist") ? item : item + "/data");
            }
            if (home != kJo) {
                cv::test::make_dir(home + "/.Trash");
                ASSERT_EQ(::chmod((home + "/.Trash").c_str(), 0700), 0);
            }
            chown_tree(home, owner);
        }
    }
};

TEST_F(RootInstall, TheUsersAnalysisAndRemovalWorkWithTheApplicationsPlanInTheUsersFolder) {
    ASSERT_TRUE(cv::test::make_app("/Applications/Skylark Notes.app", "Skylark Notes",
                                   "com.skylarksoft.notes")
                    .ok());
    const std::string lib = kJo + "/Library";
    const std::vector<std::string> items = {
        lib + "/Caches/com.skylarksoft.notes",                      // the user's sweep
        lib + "/Preferences/com.skylarksoft.notes.plist",           // the user's sweep
        lib + "/Group Containers/8QX3S4G2ZK.com.skylarksoft.notes", // the instructions
        lib + "/LaunchAgents/com.skylarksoft.notes.sync.plist",     // the awk instructions only
        "/Library/Application Support/Skylark Notes",               // root's sweep
    };
    for (const std::string& item : items) {
        touch(item.ends_with(".plist") ? item : item + "/data");
    }
    chown_tree(lib, "jo:staff");

    const auto analysed = cli_as_jo("analyse '/Applications/Skylark Notes.app'");
    ASSERT_EQ(analysed.status, 0) << analysed.out;
    const std::string plan = kPlans + "/Delete_FoldersFiles.txt";
    EXPECT_TRUE(has_line(analysed.out, "Plan: " + plan)) << analysed.out;
    EXPECT_TRUE(has_line(analysed.out, "Instruction files: Delete_Cml.txt Delete_Cml_Shell.txt"))
        << analysed.out;
    // The user's own file, in a folder nobody else may write in; nothing in root's Contents.
    EXPECT_EQ(owner_of(plan), 501u);
    EXPECT_EQ(owner_of(kPlans), 501u);
    EXPECT_EQ(cv::test::mode_of(kPlans) & 0777, 0700u);
    for (const char* name : {"Delete_FoldersFiles.txt", "Delete_Cml.txt", "Delete_Cml_Shell.txt"}) {
        EXPECT_FALSE(present(kContents + "/" + name)) << name;
        EXPECT_TRUE(present(kPlans + "/" + name)) << name;
    }
    const auto json = cli_as_jo("analyse '/Applications/Skylark Notes.app' --json");
    ASSERT_EQ(json.status, 0) << json.out;
    EXPECT_EQ(cv::test::schema_errors("analyse", json.out), "") << json.out;
    EXPECT_EQ(nlohmann::json::parse(json.out)["plan"], plan);

    const auto r = cli_as_jo("remove '/Applications/Skylark Notes.app' --yes");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "result\tremoved")) << r.out;
    EXPECT_TRUE(has_line(r.out, "helper\tMSG DeleteFoldersFiles: Success")) << r.out;
    EXPECT_FALSE(present("/Applications/Skylark Notes.app"));
    for (const std::string& item : items) {
        EXPECT_FALSE(present(item)) << item;
    }
    // The helper took the instructions from the user's folder and consumed the awk program.
    EXPECT_FALSE(present(kPlans + "/Delete_Cml_Shell.txt"));
    EXPECT_TRUE(cv::test::log_has(kPlans + "/Delete_Cml_Shell.txt"));
}

// Where no folder can take the plan, the analysis says so with its status, and a removal stops
// before anything is stopped or removed, in every form.
TEST_F(RootInstall, APlanThatCannotBeWrittenIsSaidWithItsStatusAndNothingIsRemoved) {
    lay_out_foo({{kJo, "jo:staff"}});
    // Taken by someone else: the user cannot make it his own.
    cv::test::make_dir(kPlans);
    ASSERT_EQ(::chmod(kPlans.c_str(), 0755), 0);
    const std::set<std::string> before = snapshot();

    const auto analysed = cli_as_jo("analyse /Applications/Foo.app");
    EXPECT_EQ(analysed.status, 16) << analysed.out;
    EXPECT_TRUE(has_line(analysed.out, "Plan: none")) << analysed.out;
    const std::string errors =
        cv::test::run_for_errors(kAsJo + kCli + " analyse /Applications/Foo.app").out;
    EXPECT_NE(errors.find("cannot write its removal plan"), std::string::npos) << errors;
    EXPECT_NE(errors.find(kPlans), std::string::npos) << errors;
    const auto json = cli_as_jo("analyse /Applications/Foo.app --json");
    EXPECT_EQ(json.status, 16) << json.out;
    EXPECT_EQ(cv::test::schema_errors("analyse", json.out), "") << json.out;
    EXPECT_TRUE(nlohmann::json::parse(json.out)["plan"].is_null());

    for (const char* options : {"--yes", "--yes --json"}) {
        SCOPED_TRACE(options);
        const auto r = cli_as_jo(std::string("remove /Applications/Foo.app ") + options);
        EXPECT_EQ(r.status, 16) << r.out;
        if (std::string(options).find("--json") != std::string::npos) {
            EXPECT_EQ(cv::test::schema_errors("remove", r.out), "") << r.out;
            const auto out = nlohmann::json::parse(r.out);
            EXPECT_EQ(out["result"], "not-analysed");
            EXPECT_NE(out["reason"].get<std::string>().find(kPlans), std::string::npos);
        } else {
            EXPECT_TRUE(has_line(r.out, "result\tnot-analysed")) << r.out;
        }
    }
    // The dry run plans without writing: it names what the removal would need first.
    const auto dry = cli_as_jo("remove /Applications/Foo.app --dry-run");
    EXPECT_EQ(dry.status, 0) << dry.out;
    EXPECT_NE(dry.out.find("needs\tClearvane cannot write its removal plan"), std::string::npos)
        << dry.out;
    EXPECT_EQ(snapshot(), before);
}

// Every entry under the folders a removal or an analysis may write, Clearvane's own and the
// user's plan folder included, with its owner and mode.
std::map<std::string, std::string> manifest() {
    std::map<std::string, std::string> out;
    for (const char* root : {"/Applications", "/Library", "/Users", "/private/var/root"}) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            struct stat st {};
            const std::string p = it->path().string();
            out[p] = ::lstat(p.c_str(), &st) != 0
                         ? "gone"
                         : std::to_string(st.st_uid) + " " + std::to_string(st.st_mode) + " " +
                               std::to_string(st.st_size);
        }
    }
    return out;
}

// A policy's audit step: the dry run plans without the helper and without a place its plan
// could be written to, as root for its users and as the user, and prints what a normal dry run
// prints, changing nothing; the removal itself still stops for what it needs.
TEST_F(RootInstall, ADryRunNeedsNeitherTheHelperNorAWritablePlanPlace) {
    lay_out_foo({{kJo, "jo:staff"}, {kSam, "sam:staff"}});
    // The console's user is jo.
    const int console = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(console, 0);
    ASSERT_EQ(::grantpt(console), 0);
    ASSERT_EQ(::unlockpt(console), 0);
    ASSERT_EQ(std::system(("chown jo " + std::string(::ptsname(console))).c_str()), 0);
    ASSERT_EQ(::symlink(::ptsname(console), "/dev/console"), 0);

    struct Run {
        const char* name;
        bool as_root;
        const char* options;
    };
    const std::vector<Run> runs = {
        {"jo", false, ""},
        {"root for jo", true, "--user jo"},
        {"root for the console's user", true, "--console-user"},
        {"root for every user", true, "--all-users"},
    };
    const auto dry_run = [&](const Run& run, const char* form) {
        const std::string args =
            std::string("remove /Applications/Foo.app --dry-run ") + run.options + " " + form;
        return run.as_root ? cli_as_root(args) : cli_as_jo(args);
    };
    // What a dry run says with the helper installed and Clearvane as the package left it.
    std::map<std::string, nlohmann::json> normal;
    for (const Run& run : runs) {
        const auto r = dry_run(run, "--json");
        ASSERT_EQ(r.status, 0) << run.name << ": " << r.out;
        normal[run.name] = nlohmann::json::parse(r.out);
        EXPECT_EQ(normal[run.name]["needs"], nlohmann::json::array()) << run.name;
    }

    // Clearvane.app unwritable to anyone but root, the user's plan folder taken by root, and
    // the helper gone.
    for (const std::string& folder : {std::string("/Applications/Clearvane.app"), kContents}) {
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    }
    fs::remove_all(kPlans);
    cv::test::make_dir(kPlans);
    ASSERT_EQ(::chmod(kPlans.c_str(), 0755), 0);
    const std::string label = HELPER_LABEL;
    ASSERT_EQ(std::system(("/bin/launchctl unload /Library/LaunchDaemons/" + label +
                           ".plist; rm -f /Library/LaunchDaemons/" + label +
                           ".plist /Library/PrivilegedHelperTools/" + label)
                              .c_str()),
              0);
    const std::map<std::string, std::string> before = manifest();

    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        const auto r = dry_run(run, "--json");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(cv::test::schema_errors("remove_dry_run", r.out), "") << r.out;
        nlohmann::json out = nlohmann::json::parse(r.out);
        std::vector<std::string> needs = out["needs"];
        out["needs"] = nlohmann::json::array();
        EXPECT_EQ(out, normal[run.name]);
        // What the removal would need first: the helper, and for jo a place for the plan.
        ASSERT_EQ(needs.size(), run.as_root ? 1u : 2u) << r.out;
        EXPECT_NE(needs.back().find("The Removal Engine is not installed"), std::string::npos);
        if (!run.as_root) {
            EXPECT_NE(needs.front().find("cannot write its removal plan"), std::string::npos);
            EXPECT_NE(needs.front().find(kPlans), std::string::npos);
        }
        const auto text = dry_run(run, "");
        EXPECT_EQ(text.status, 0) << text.out;
        EXPECT_TRUE(has_line(text.out, "delete\t/Applications/Foo.app")) << text.out;
        EXPECT_NE(text.out.find("needs\tThe Removal Engine is not installed"), std::string::npos)
            << text.out;
        EXPECT_EQ(manifest(), before);
    }
    ::unlink("/dev/console");
    ::close(console);

    // The removal itself still needs what it needs, and says so, removing nothing.
    EXPECT_EQ(cli_as_jo("remove /Applications/Foo.app --yes").status, 16);
    EXPECT_EQ(cli_as_root("remove /Applications/Foo.app --yes --user jo").status, 6);
    EXPECT_TRUE(present("/Applications/Foo.app"));
    for (const std::string& item : foo_leftovers(kJo)) {
        EXPECT_TRUE(present(item)) << item;
    }
}

// Run as root, as a management system runs it, remove does not take root's own home for the
// user's: without a user named it refuses, in every form, and changes nothing.
TEST_F(RootInstall, RootWithoutAUserNamedIsRefusedWithItsStatusAndNothingChanges) {
    lay_out_foo({{kJo, "jo:staff"}});
    touch("/private/var/root/Library/Preferences/com.example.foo.plist");
    const std::set<std::string> before = snapshot();
    for (const char* options : {"--yes", "--dry-run", "--yes --json"}) {
        SCOPED_TRACE(options);
        const auto r = cli_as_root(std::string("remove /Applications/Foo.app ") + options);
        EXPECT_EQ(r.status, 17) << r.out;
        if (std::string(options).find("--json") != std::string::npos) {
            EXPECT_EQ(cv::test::schema_errors("remove", r.out), "") << r.out;
            const auto out = nlohmann::json::parse(r.out);
            EXPECT_EQ(out["result"], "refused");
            EXPECT_EQ(out["events"], nlohmann::json::array());
        } else {
            EXPECT_TRUE(r.out.starts_with("result\trefused\n")) << r.out;
        }
    }
    const std::string errors = errors_as_root("remove /Applications/Foo.app --yes");
    EXPECT_NE(errors.find("--user NAME, --console-user or --all-users"), std::string::npos)
        << errors;
    EXPECT_EQ(snapshot(), before);
    // Nothing of the analysis either.
    EXPECT_FALSE(present(kContents + "/Delete_FoldersFiles.txt"));
}

// With a user named, root cleans that user's home in the user's own rights (into the user's
// Trash), reports it per home, and leaves every other home alone; root's own home is not one
// of the homes it sweeps for users.
TEST_F(RootInstall, RootWithAUserNamedSweepsThatHomeInTheUsersRightsAndNoOther) {
    lay_out_foo({{kJo, "jo:staff"}, {kSam, "sam:staff"}});
    const std::vector<std::string> jos = foo_leftovers(kJo);
    // The dry run names what the user's sweep will take, found in the user's rights.
    const std::set<std::string> before = snapshot();
    const auto dry = cli_as_root("remove /Applications/Foo.app --dry-run --user jo --json");
    ASSERT_EQ(dry.status, 0) << dry.out;
    EXPECT_EQ(cv::test::schema_errors("remove_dry_run", dry.out), "") << dry.out;
    const std::set<std::string> trash = texts(nlohmann::json::parse(dry.out)["trash"]);
    for (const std::string& item : jos) {
        EXPECT_TRUE(trash.count(item)) << item;
    }
    for (const std::string& item : foo_leftovers(kSam)) {
        EXPECT_FALSE(trash.count(item)) << item;
    }
    EXPECT_EQ(snapshot(), before);

    const auto r = cli_as_root("remove /Applications/Foo.app --yes --user jo --json");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(cv::test::schema_errors("remove", r.out), "") << r.out;
    const auto out = nlohmann::json::parse(r.out);
    EXPECT_EQ(out["result"], "removed");
    ASSERT_EQ(out["homes"].size(), 1u) << r.out;
    const auto& home = out["homes"][0];
    EXPECT_EQ(home["user"], "jo");
    EXPECT_EQ(home["home"], kJo);
    EXPECT_EQ(texts(home["removed"]), std::set<std::string>(jos.begin(), jos.end()));
    EXPECT_EQ(home["remaining"], nlohmann::json::array());
    EXPECT_TRUE(home["reason"].is_null());
    EXPECT_NE(std::find(out["events"].begin(), out["events"].end(),
                        nlohmann::json{{"event", "home"},
                                       {"text", "jo (" + kJo + "): 3 removed, 0 still present"}}),
              out["events"].end())
        << r.out;

    EXPECT_FALSE(present("/Applications/Foo.app"));
    // Where each item went, as the report says it: taken from the disk, jo's Trash included.
    std::map<std::string, nlohmann::json> went;
    for (const auto& w : out["went"]) {
        went[w["path"].get<std::string>()] = w;
    }
    EXPECT_EQ(went["/Applications/Foo.app"]["to"], "deleted") << r.out;
    for (const std::string& item : jos) {
        EXPECT_FALSE(present(item)) << item;
        // Swept in jo's rights: into jo's own Trash, as jo's.
        const std::string trashed = kJo + "/.Trash/" + fs::path(item).filename().string();
        EXPECT_TRUE(present(trashed)) << trashed;
        EXPECT_EQ(owner_of(trashed), 501u) << trashed;
        EXPECT_FALSE(present(kRootTrash + "/" + fs::path(item).filename().string())) << item;
        EXPECT_EQ(went[item]["to"], "user-trash") << item << " in " << r.out;
        EXPECT_EQ(went[item]["entry"], trashed) << item << " in " << r.out;
    }
    for (const std::string& item : foo_leftovers(kSam)) {
        EXPECT_TRUE(present(item)) << item;
    }
}

// The console's user, every user, and the refusals of a choice that names nobody there.
TEST_F(RootInstall, TheConsoleUserAndAllUsersAreSweptEachInTheirOwnRights) {
    // The console as the Mac has it: a terminal owned by the user logged in there.
    const int console = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(console, 0);
    ASSERT_EQ(::grantpt(console), 0);
    ASSERT_EQ(::unlockpt(console), 0);
    const std::string terminal = ::ptsname(console);

    struct Case {
        const char* name;
        const char* options;
        const char* console_owner; // "" for no console
        int status;
        std::vector<std::string> swept; // homes
    };
    const std::vector<Case> cases = {
        {"all users", "--all-users", "", 0, {kJo, kSam}},
        {"the console's user", "--console-user", "sam", 0, {kSam}},
        {"nobody at the console", "--console-user", "", 17, {}},
        {"the console's user is root", "--console-user", "root", 17, {}},
        {"an unknown user", "--user amy", "", 17, {}},
        {"a user without a home", "--user nobody", "", 17, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("/Applications/Foo.app");
        fs::remove_all(kJo + "/.Trash");
        fs::remove_all(kSam);
        ::unlink("/dev/console");
        cv::test::make_dir(kJo + "/.Trash");
        ASSERT_EQ(::chmod((kJo + "/.Trash").c_str(), 0700), 0);
        lay_out_foo({{kJo, "jo:staff"}, {kSam, "sam:staff"}});
        if (*c.console_owner != '\0') {
            ASSERT_EQ(
                std::system(("chown " + std::string(c.console_owner) + " " + terminal).c_str()), 0);
            ASSERT_EQ(::symlink(terminal.c_str(), "/dev/console"), 0);
        }
        const std::set<std::string> before = snapshot();
        const auto r =
            cli_as_root(std::string("remove /Applications/Foo.app --yes --json ") + c.options);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_EQ(cv::test::schema_errors("remove", r.out), "") << r.out;
        if (c.status != 0) {
            EXPECT_EQ(nlohmann::json::parse(r.out)["result"], "refused") << r.out;
            EXPECT_EQ(snapshot(), before);
            continue;
        }
        std::vector<std::string> reported;
        const auto out = nlohmann::json::parse(r.out);
        for (const auto& home : out["homes"]) {
            reported.push_back(home["home"].get<std::string>());
            EXPECT_EQ(home["remaining"], nlohmann::json::array()) << home;
        }
        EXPECT_EQ(reported, c.swept);
        for (const std::string& home : {kJo, kSam}) {
            const bool swept = std::count(c.swept.begin(), c.swept.end(), home) != 0;
            const uid_t uid = home == kJo ? 501u : 502u;
            for (const std::string& item : foo_leftovers(home)) {
                EXPECT_EQ(present(item), !swept) << item;
                if (swept) {
                    const std::string trashed =
                        home + "/.Trash/" + fs::path(item).filename().string();
                    EXPECT_EQ(owner_of(trashed), uid) << trashed;
                }
            }
        }
    }
    ::close(console);

    // The choice is root's to make: as the user it is a wrong argument.
    lay_out_foo({{kJo, "jo:staff"}});
    EXPECT_EQ(cli_as_jo("remove /Applications/Foo.app --yes --user jo").status, 2);
    EXPECT_TRUE(present("/Applications/Foo.app"));
}

} // namespace
