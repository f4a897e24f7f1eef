// Vanedaemon in the world: installed from the build's bundle and run as root by our service
// manager (tools/world/helper-start); the client is the bundle's signed clearvane-cli as uid 501.
#include "cv/build_settings.h"
#include "platform/xpc/xpc.h"
#include "shared/plan/plan_files.h"
#include "tests/support/as_user.h"
#include "tests/support/read_file.h"
#include "tests/support/world_agent.h"
#include "tests/support/world_helpers.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using cv::test::log_texts;
using cv::test::present;

const std::string kContents = "/Applications/Clearvane.app/Contents";
const std::string kHome = "/Users/jo";
const std::string kBundle = "/Applications/Foo.app";
const std::string kRemovalLog = kHome + "/Library/Application Support/Clearvane/remove.log";
const std::string kMarkers = "/private/var/root/markers";
const std::string kLabel = cv::settings::HelperLabel;

// The user's own plan folder, where the application writes when its Contents folder is root's.
const std::string kUserPlans =
    kHome + "/Library/Application Support/" + std::string(cv::settings::AppIdentifier);

std::string file(const char* name, const std::string& folder = kContents) {
    return folder + "/" + name;
}

std::string read(const std::string& path) {
    return cv::test::read_file(path);
}

// A file the user wrote: owned by jo, 0644.
void user_file(const std::string& path, const std::string& bytes, uid_t owner = 501,
               mode_t mode = 0644) {
    ASSERT_TRUE(cv::test::write_file(path, bytes, mode).ok()) << path;
    ASSERT_EQ(::lchown(path.c_str(), owner, 20), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

std::string dict(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out = "<dict>";
    for (const auto& [k, v] : entries) {
        out += "<key>" + k + "</key><string>" + v + "</string>";
    }
    return out + "</dict>";
}

std::string array(const std::vector<std::string>& dicts) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>";
    for (const auto& d : dicts) {
        out += d;
    }
    return out + "</array></plist>";
}

std::string plan_xml(const std::string& file_path = kBundle, const std::string& home = kHome) {
    return array({dict({{"AppName", "Foo"}, {"Publisher", "com.example.foo"}}),
                  dict({{"IsDirPath", "YES"}, {"FilePath", file_path}}),
                  dict({{"CurrentUserHomeDirPath", home}})});
}

std::string cml_xml(const std::string& command_line) {
    return array({dict({{"RemovalCml", command_line}})});
}

void lay_out_instructions(const std::string& folder = kContents);

// The world as an analysis of Foo leaves it: bundle, plan, the three instruction files. Each
// instruction leaves a marker, so a test sees what ran.
void lay_out_removal(const std::string& plan = plan_xml()) {
    for (const auto& dir :
         {std::string("/Applications/Clearvane.app"), kContents, kBundle, kBundle + "/Contents",
          kHome + "/Library/Application Support/Clearvane"}) {
        cv::test::make_dir(dir);
        ASSERT_EQ(::chown(dir.c_str(), 501, 20), 0);
    }
    cv::test::make_dir(kMarkers);
    user_file(kBundle + "/Contents/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">" +
                  dict({{"CFBundleName", "Foo"}, {"CFBundleIdentifier", "com.example.foo"}}) +
                  "</plist>");
    user_file(file(cv::plan::kFoldersFilesFile), plan);
    lay_out_instructions();
}

// The same for an installation that is root's, as a package leaves it: the application could not
// write its Contents folder, so its plan and instructions lie in the user's own plan folder.
void lay_out_root_installation(const std::string& plan = plan_xml()) {
    lay_out_removal(plan);
    for (const auto& dir : {std::string("/Applications/Clearvane.app"), kContents}) {
        ASSERT_EQ(::chown(dir.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    }
    for (const char* name : cv::plan::kAllFiles) {
        ::unlink(file(name).c_str());
    }
    cv::test::make_dir(kUserPlans);
    ASSERT_EQ(::chown(kUserPlans.c_str(), 501, 20), 0);
    ASSERT_EQ(::chmod(kUserPlans.c_str(), 0700), 0);
    user_file(file(cv::plan::kFoldersFilesFile, kUserPlans), plan);
    lay_out_instructions(kUserPlans);
}

// Written after the plan, as the database client does after the analysis.
void lay_out_instructions(const std::string& folder) {
    const auto file = [&](const char* name) { return ::file(name, folder); };
    user_file(file(cv::plan::kRemovalCmlFile),
              cml_xml("printf %s '~/Library/Foo' > " + kMarkers + "/removal;"));
    user_file(file(cv::plan::kRemovalCmlAllYesFile),
              cml_xml("printf %s '~/Library/Foo' > " + kMarkers + "/family;"));
    user_file(file(cv::plan::kRemovalCmlShellFile),
              "BEGIN { printf \"begin\" > \"" + kMarkers + "/awk\" }\n{ printf \"line\" > \"" +
                  kMarkers + "/awk\" }\nEND { printf \"end\" > \"" + kMarkers + "/awk\" }\n#END\n");
}

struct Outcome {
    int status = -1;
    std::string output;
};

Outcome run(const std::string& command) {
    Outcome r;
    FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) {
        return r;
    }
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) {
        r.output.append(buf, n);
    }
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The bundle as an installer running as root leaves it, root's alone: its sweeps need nobody's
// yes, so nobody is asked about them.
void give_to_root(const std::string& bundle) {
    ASSERT_EQ(run("chown -R 0:0 '" + bundle + "' && chmod -R go-w '" + bundle + "'").status, 0);
}

// The world's user without supplementary groups, as the clients here run.
const std::string kAsUser = cv::test::as_user_command(cv::test::AsUser().without_groups());

// A client program as the world's user, as the application runs.
// Registered with the world's authentication agent, so that polkit asks it for this process.
Outcome as_user(const std::string& program, const std::string& request) {
    return run(
        cv::test::as_user_command(cv::test::AsUser().without_groups().registered_with_agent()) +
        program + " helper " + request);
}

// The same as another local account.
Outcome as_account(uid_t uid, gid_t gid, const std::string& request) {
    return run(cv::test::as_user_command(
                   cv::test::AsUser(uid, gid).without_groups().registered_with_agent()) +
               CLEARVANE_CLI + " helper " + request);
}

Outcome request_removal() {
    return as_user(CLEARVANE_CLI, "delete");
}

std::size_t count_lines(const std::string& needle) {
    std::size_t n = 0;
    for (const auto& t : log_texts()) {
        n += t.find(needle) != std::string::npos ? 1u : 0u;
    }
    return n;
}

// Position of the first log text equal to `text` at or after `from`; npos when none.
std::size_t find_text(const std::vector<std::string>& texts, const std::string& text,
                      std::size_t from = 0) {
    for (std::size_t i = from; i < texts.size(); ++i) {
        if (texts[i] == text) {
            return i;
        }
    }
    return std::string::npos;
}

// The running helper, found by its executable (the service socket belongs to the manager).
pid_t helper_pid() {
    return cv::test::pid_running("/Library/PrivilegedHelperTools/" + kLabel);
}

// The manager starts the job as it loads it, and the helper logs that it runs a moment later:
// each case begins once it has.
class Helper : public cv::test::WorldTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(
            cv::test::eventually([] { return count_lines(" NSXPC is running...") == 1u; }, 15s));
        // An administrator allows the removal instructions unless a case says otherwise.
        cv::test::agent::set_answer("grant");
    }
};

TEST_F(Helper, StartsWithItsVersionFromTheInstalledJob) {
    EXPECT_TRUE(present("/Library/PrivilegedHelperTools/" + kLabel));
    EXPECT_NE(find_text(log_texts(), kLabel + " Version " + cv::settings::DaemonServerVersion +
                                         " NSXPC is running..."),
              std::string::npos);
}

TEST_F(Helper, WithoutAPlanFailsAndRunsNothing) {
    lay_out_removal();
    ASSERT_EQ(::unlink(file(cv::plan::kFoldersFilesFile).c_str()), 0);
    const Outcome r = request_removal();
    EXPECT_EQ(r.status, 3); // a reply, and not a success
    EXPECT_EQ(r.output, "MSG DeleteFoldersFiles: Failed\n");
    const auto texts = log_texts();
    const auto at = find_text(texts, "NSXPC Listener: MSG DeleteFoldersFiles...");
    EXPECT_NE(find_text(texts, "MSG DeleteFoldersFiles: Can not find Delete_FoldersFiles.txt", at),
              std::string::npos);
    EXPECT_TRUE(present(file(cv::plan::kRemovalCmlShellFile)));
    EXPECT_TRUE(present(file(cv::plan::kRemovalCmlAllYesFile)));
    EXPECT_FALSE(present(kMarkers + "/awk"));
}

TEST_F(Helper, TwoElementPlanConsumesTheShellAndFamilyFilesOnly) {
    lay_out_removal(array({dict({{"AppName", "Foo"}, {"Publisher", "com.example.foo"}}),
                           dict({{"IsDirPath", "YES"}, {"FilePath", kBundle}})}));
    const Outcome r = request_removal();
    EXPECT_EQ(r.output, "MSG DeleteFoldersFiles: Success\n");
    EXPECT_EQ(read(kMarkers + "/awk"), "beginend"); // awk read /dev/null, nothing else
    EXPECT_FALSE(present(file(cv::plan::kRemovalCmlShellFile)));
    EXPECT_FALSE(present(file(cv::plan::kRemovalCmlAllYesFile)));
    EXPECT_TRUE(present(file(cv::plan::kRemovalCmlFile)));
    EXPECT_TRUE(present(kBundle + "/Contents/Info.plist"));
    EXPECT_FALSE(present(kMarkers + "/removal"));
    EXPECT_FALSE(present(kMarkers + "/family"));
    EXPECT_FALSE(present(kRemovalLog));
    EXPECT_TRUE(cv::test::log_has(file(cv::plan::kRemovalCmlShellFile)));
}

// A binary plan whose first key is UTF-16 holding U+0000: libplist 2.2 aborts the process that
// reads it, unless the reader refuses it first. Objects have one-byte references.
std::string nul_keyed_plan() {
    const auto text = cv::test::binary_plist_text;
    const std::string key = cv::test::binary_plist_utf16_key(std::string("App\0Name", 8));
    const std::vector<std::string> objects = {std::string("\xa3\x01\x02\x03", 4),
                                              std::string("\xd1\x04\x05", 3),
                                              std::string("\xd2\x06\x07\x08\x09", 5),
                                              std::string("\xd1\x0a\x0b", 3),
                                              key,
                                              text("Foo"),
                                              text("IsDirPath"),
                                              text("FilePath"),
                                              text("YES"),
                                              text(kBundle),
                                              text("CurrentUserHomeDirPath"),
                                              text(kHome)};
    return cv::test::binary_plist(objects);
}

TEST_F(Helper, APlanCraftedAgainstTheReaderIsSkippedWithALogLineAndTheHelperStaysUp) {
    lay_out_removal();
    user_file(file(cv::plan::kFoldersFilesFile), nul_keyed_plan());
    const pid_t before = helper_pid();
    ASSERT_NE(before, 0);
    const Outcome r = request_removal();
    EXPECT_EQ(r.output, "MSG DeleteFoldersFiles: Success\n"); // a plan it cannot read: no removal
    EXPECT_TRUE(present(kBundle + "/Contents/Info.plist"));
    EXPECT_TRUE(cv::test::log_has("NSXPC Listener: skipped " + file(cv::plan::kFoldersFilesFile) +
                                  ": not a removal plan the helper reads"));
    EXPECT_EQ(helper_pid(), before); // the same process, not one restarted after a crash

    // The same helper then serves a plan it can read.
    user_file(file(cv::plan::kFoldersFilesFile), plan_xml());
    lay_out_instructions();
    EXPECT_EQ(request_removal().output, "MSG DeleteFoldersFiles: Success\n");
    EXPECT_FALSE(present(kBundle));
    EXPECT_EQ(helper_pid(), before);
}

// An awk program of the user's beside a plan that names nothing to remove: still only with an
// administrator's yes.
TEST_F(Helper, TheAwkProgramBesideAGarbagePlanRunsOnlyWithAnAdministratorsYes) {
    lay_out_removal(array({dict({{"AppName", "Foo"}})}));
    user_file(file(cv::plan::kRemovalCmlShellFile),
              "BEGIN { system(\"touch " + kMarkers + "/awk\") }\n#END\n");
    cv::test::agent::set_answer("refuse");
    const Outcome r = request_removal();
    EXPECT_EQ(r.output, "MSG DeleteFoldersFiles: Success\nNot run as administrator: the removal "
                        "instructions of Delete_Cml_Shell.txt, because an administrator did not "
                        "allow them.\n");
    EXPECT_FALSE(present(kMarkers + "/awk"));
    EXPECT_FALSE(present(file(cv::plan::kRemovalCmlShellFile)));
    EXPECT_TRUE(present(kBundle));
}

TEST_F(Helper, RemovesWhatThePlanOfTheApplicationWriterNames) {
    lay_out_removal();
    // The application's own writer: the round trip through the file the helper reads.
    cv::plan::Plan plan{"Foo", "com.example.foo", "yes", kBundle, kHome};
    ASSERT_TRUE(cv::plan::write_plan(file(cv::plan::kFoldersFilesFile), plan).ok());
    ASSERT_EQ(::chown(file(cv::plan::kFoldersFilesFile).c_str(), 501, 20), 0);
    lay_out_instructions();
    user_file(kRemovalLog, "an older request\n");
    cv::test::touch("/private/var/root/.Trash/put there by another root process");

    const Outcome r = request_removal();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "MSG DeleteFoldersFiles: Success\n");

    const std::string message = "MSG DeleteFoldersFiles: Foo -> " + kBundle + " -> " + kHome;
    EXPECT_FALSE(present(kBundle));
    EXPECT_FALSE(present("/private/var/root/.Trash/Foo.app")); // what this removal put there
    EXPECT_TRUE(present("/private/var/root/.Trash/put there by another root process"));
    EXPECT_EQ(read(kMarkers + "/removal"), kHome + "/Library/Foo"); // "~" replaced
    EXPECT_EQ(read(kMarkers + "/family"), "~/Library/Foo");         // and here not
    EXPECT_EQ(read(kMarkers + "/awk"), "beginend");
    EXPECT_EQ(read(kRemovalLog), message);
    struct stat st {};
    ASSERT_EQ(::lstat(kRemovalLog.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 501u); // written in the user's rights
    EXPECT_FALSE(present(file(cv::plan::kRemovalCmlShellFile)));
    EXPECT_FALSE(present(file(cv::plan::kRemovalCmlAllYesFile)));
    EXPECT_TRUE(present(file(cv::plan::kFoldersFilesFile)));
    EXPECT_TRUE(present(file(cv::plan::kRemovalCmlFile)));

    const auto texts = log_texts();
    const auto start = find_text(texts, "NSXPC Listener: MSG DeleteFoldersFiles...");
    const auto shell = find_text(texts, file(cv::plan::kRemovalCmlShellFile), start);
    const auto logged = find_text(texts, message, shell);
    EXPECT_NE(start, std::string::npos);
    EXPECT_NE(shell, std::string::npos);
    EXPECT_NE(logged, std::string::npos);
    EXPECT_NE(find_text(texts, message + " All Yes", logged), std::string::npos);
}

std::vector<std::string> agent_prompts() {
    return cv::test::agent::prompts();
}

// The instruction files come from the user's folder: root runs them only with an
// administrator's yes, asked once through polkit for the connecting process, and says in its
// reply which did not run and why. The removal itself goes on either way.
TEST_F(Helper, RunsTheInstructionsOnlyWithAnAdministratorsYes) {
    struct Case {
        const char* answer; // "" runs the client without an agent
        const char* why;    // "" for a yes
    };
    const Case cases[] = {
        {"grant", ""},
        {"refuse", "an administrator did not allow them"},
        {"cancel", "the administrator prompt was cancelled"},
        {"", "no administrator could be asked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        std::filesystem::remove_all(kMarkers);
        lay_out_removal();
        give_to_root(kBundle); // what is asked is the instructions alone
        // Appending, so that a second run would show.
        user_file(file(cv::plan::kRemovalCmlFile), cml_xml("printf x >> " + kMarkers + "/once;"));
        const std::size_t asked = agent_prompts().size();
        Outcome r;
        if (std::string(c.answer).empty()) {
            r = run(kAsUser + CLEARVANE_CLI " helper delete");
        } else {
            cv::test::agent::set_answer(c.answer);
            r = request_removal();
        }
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(present(kBundle)); // the removal itself needs no administrator
        if (std::string(c.why).empty()) {
            EXPECT_EQ(r.output, "MSG DeleteFoldersFiles: Success\n");
            EXPECT_EQ(read(kMarkers + "/once"), "x");
            EXPECT_EQ(read(kMarkers + "/family"), "~/Library/Foo");
            EXPECT_EQ(read(kMarkers + "/awk"), "beginend");
        } else {
            std::string expected = "MSG DeleteFoldersFiles: Success\n";
            for (const char* name : {cv::plan::kRemovalCmlShellFile, cv::plan::kRemovalCmlFile,
                                     cv::plan::kRemovalCmlAllYesFile}) {
                expected += std::string("Not run as administrator: the removal instructions of ") +
                            name + ", because " + c.why;
                expected += std::string(c.answer).empty() ? "" : ".";
                if (std::string(c.answer).empty()) {
                    // The service's own reason follows in brackets.
                    const auto at = r.output.find(expected);
                    ASSERT_NE(at, std::string::npos) << r.output;
                    expected = r.output.substr(0, r.output.find('\n', at + expected.size()) + 1);
                } else {
                    expected += "\n";
                }
            }
            EXPECT_EQ(r.output, expected);
            for (const char* marker : {"once", "family", "awk"}) {
                EXPECT_FALSE(present(kMarkers + "/" + marker)) << marker;
            }
            EXPECT_TRUE(cv::test::log_has("NSXPC Listener: removal instructions not run: "));
        }
        // One prompt for all three, naming the application and showing what would run.
        const auto prompts = agent_prompts();
        if (!std::string(c.answer).empty()) {
            ASSERT_EQ(prompts.size(), asked + 1);
            const std::string& prompt = prompts.back();
            EXPECT_NE(prompt.find(cv::settings::RootInstructionsAction), std::string::npos);
            EXPECT_NE(prompt.find("Foo"), std::string::npos) << prompt;
            EXPECT_NE(prompt.find("printf x >> " + kMarkers + "/once;"), std::string::npos)
                << prompt;
            EXPECT_NE(prompt.find("BEGIN { printf"), std::string::npos) << prompt;
        }
        EXPECT_FALSE(present(file(cv::plan::kRemovalCmlShellFile)));
        EXPECT_FALSE(present(file(cv::plan::kRemovalCmlAllYesFile)));
    }
    // Nothing to run: nobody is asked.
    std::filesystem::remove_all(kMarkers);
    lay_out_removal();
    give_to_root(kBundle);
    for (const char* name : {cv::plan::kRemovalCmlFile, cv::plan::kRemovalCmlAllYesFile,
                             cv::plan::kRemovalCmlShellFile}) {
        ASSERT_EQ(::unlink(file(name).c_str()), 0);
    }
    const std::size_t asked = agent_prompts().size();
    EXPECT_EQ(request_removal().output, "MSG DeleteFoldersFiles: Success\n");
    EXPECT_EQ(agent_prompts().size(), asked);
}

// A bundle in the user's home needs no administrator to exist, so root sweeps the system folders
// for it only with an administrator's yes; root still moves the bundle away without one.
TEST_F(Helper, ABundleInTheHomeGetsRootsSystemSweepsOnlyWithAnAdministratorsYes) {
    const std::string desktop = kHome + "/Desktop";
    const std::string bundle = desktop + "/Foo.app";
    const std::string system_item = "/Library/Application Support/Foo/keep";
    for (const char* answer : {"refuse", "grant"}) {
        SCOPED_TRACE(answer);
        std::filesystem::remove_all(kMarkers);
        lay_out_removal(plan_xml(bundle));
        for (const char* name : {cv::plan::kRemovalCmlFile, cv::plan::kRemovalCmlAllYesFile,
                                 cv::plan::kRemovalCmlShellFile}) {
            ASSERT_EQ(::unlink(file(name).c_str()), 0);
        }
        cv::test::make_dir(desktop);
        ASSERT_EQ(::chown(desktop.c_str(), 501, 20), 0);
        ASSERT_EQ(::rename(kBundle.c_str(), bundle.c_str()), 0);
        cv::test::touch(system_item);
        cv::test::agent::set_answer(answer);
        const Outcome r = request_removal();
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(present(bundle));
        if (std::string(answer) == "grant") {
            // Root says what it put in its Trash, which the user cannot look into.
            EXPECT_EQ(r.output, "MSG DeleteFoldersFiles: Success\nIn root's Trash:\t/Library/"
                                "Application Support/Foo\t/private/var/root/.Trash/Foo\n");
            EXPECT_FALSE(present(system_item));
            EXPECT_TRUE(present("/private/var/root/.Trash/Foo/keep"));
        } else {
            EXPECT_EQ(r.output, "MSG DeleteFoldersFiles: Success\nNot run as administrator: the "
                                "sweeps of the system folders for " +
                                    bundle +
                                    ", which lies in your home folder, because an administrator "
                                    "did not allow them.\n");
            EXPECT_TRUE(present(system_item));
        }
    }
}

// The world's user as a Mac's first user is: jo, in the admin group, without any capability.
const std::string kAsJo = cv::test::as_user_command(cv::test::AsUser());

// What jo does in a shell of its own: files it writes are jo's, where jo may write them.
void as_jo(const std::string& script) {
    const std::string path = "/tmp/as-jo.sh";
    ASSERT_TRUE(cv::test::write_file(path, "set -e\n" + script, 0755).ok());
    const Outcome r = run(kAsJo + "/bin/sh " + path);
    ASSERT_EQ(r.status, 0) << script;
}

// The shell lines that write bytes (no single quote among them) to path, folders first.
std::string writes(const std::string& path, const std::string& bytes) {
    EXPECT_EQ(bytes.find('\''), std::string::npos);
    const std::string folder = path.substr(0, path.rfind('/'));
    return "mkdir -p '" + folder + "'\nprintf '%s' '" + bytes + "' > '" + path + "'\n";
}

std::string info_plist(const std::string& name, const std::string& identifier) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">" +
           dict({{"CFBundleName", name}, {"CFBundleIdentifier", identifier}}) + "</plist>";
}

// A bundle as an installer running as root leaves it: root's files, writable by root alone.
void roots_bundle(const std::string& path, const std::string& name, const std::string& identifier) {
    ASSERT_TRUE(
        cv::test::write_file(path + "/Contents/Info.plist", info_plist(name, identifier)).ok());
    ASSERT_TRUE(cv::test::write_file(path + "/Contents/MacOS/" + name, "#!/bin/sh\n", 0755).ok());
}

// A plan for the bundle at path, as the analysis of jo's application writes it, and no
// instruction file: what root asks and does is about its sweeps alone.
void lay_out_plan_only(const std::string& path, const std::string& name,
                       const std::string& identifier) {
    lay_out_removal(array({dict({{"AppName", name}, {"Publisher", identifier}}),
                           dict({{"IsDirPath", "YES"}, {"FilePath", path}}),
                           dict({{"CurrentUserHomeDirPath", kHome}})}));
    std::filesystem::remove_all(kBundle);
    for (const char* f : {cv::plan::kRemovalCmlFile, cv::plan::kRemovalCmlAllYesFile,
                          cv::plan::kRemovalCmlShellFile}) {
        ASSERT_EQ(::unlink(file(f).c_str()), 0);
    }
}

// The removal asked for by the signed command line as jo, registered with the world's agent.
Outcome request_removal_as_jo() {
    return run(cv::test::as_user_command(cv::test::AsUser().registered_with_agent()) + CLEARVANE_CLI
               " helper delete");
}

// The message of each prompt an administrator was shown, oldest first.
std::vector<std::string> prompt_messages() {
    std::vector<std::string> out;
    for (const std::string& line : agent_prompts()) {
        out.push_back(nlohmann::json::parse(line).at("message").get<std::string>());
    }
    return out;
}

// Names from a bundle are the words of whoever could write it. A bundle the user could have
// written, wherever it lies and however deep inside, gets root's sweeps of the system folders
// only with an administrator's yes to exactly the names and identifiers they sweep by; moving
// it away needs none. A bundle that is root's all the way down needs nobody's yes.
TEST_F(Helper, ABundleTheUserCouldWriteGetsRootsSweepsOnlyWithAYesToItsNames) {
    struct Case {
        const char* name;
        std::string bundle;
        std::string app_name;
        std::string identifier;
        std::function<void()> arrange;    // the bundle, as it comes to be
        std::vector<std::string> targets; // what root's sweeps by its names would take
        std::vector<std::string> shown;   // lines of the prompt naming what they sweep by
    };
    const std::string vendor = "/Library/Application Support/VendorEDR";
    const std::string plugins = kBundle + "/Contents/PlugIns";
    const std::string tools = kBundle + "/Contents/Library/LaunchServices";
    const std::string desktop = kHome + "/Desktop/Foo.app";
    const std::string chrome_hosts =
        "/Library/Application Support/Google/Chrome/NativeMessagingHosts";
    const std::string system_chrome_hosts = "/Library/Google/Chrome/NativeMessagingHosts";
    const std::vector<Case> cases = {
        {"an application the user put in /Applications",
         "/Applications/VendorEDR.app",
         "VendorEDR",
         "com.vendoredr.agent",
         [] {
             as_jo(writes("/Applications/VendorEDR.app/Contents/Info.plist",
                          info_plist("VendorEDR", "com.vendoredr.agent")));
         },
         {vendor, "/Library/LaunchDaemons/com.vendoredr.agent.plist",
          "/Library/Caches/com.vendoredr.agent"},
         {"by name: VendorEDR", "by identifier: com.vendoredr.agent"}},
        {"a bundle inside Clearvane's own",
         "/Applications/Clearvane.app/Lumina.app",
         "Lumina",
         "com.lumina.app",
         [] {
             as_jo(writes("/Applications/Clearvane.app/Lumina.app/Contents/Info.plist",
                          info_plist("Lumina", "com.lumina.app")));
         },
         {"/Library/Preferences/Lumina", "/Library/Application Support/Lumina"},
         {"by name: Lumina", "by identifier: com.lumina.app"}},
        {"a plug-in the user could write in root's bundle",
         kBundle,
         "Foo",
         "com.example.foo",
         [&] {
             roots_bundle(kBundle, "Foo", "com.example.foo");
             cv::test::make_dir(plugins);
             ASSERT_EQ(::chown(plugins.c_str(), 501, 20), 0);
             as_jo(writes(plugins + "/Agent.appex/Contents/Info.plist",
                          info_plist("Agent", "com.vendoredr.agent")));
         },
         {"/Library/Caches/com.vendoredr.agent"},
         {"by identifier: com.example.foo", "by identifier: com.vendoredr.agent"}},
        {"a privileged tool's name the user could write in root's bundle",
         kBundle,
         "Foo",
         "com.example.foo",
         [&] {
             roots_bundle(kBundle, "Foo", "com.example.foo");
             cv::test::make_dir(tools);
             ASSERT_EQ(::chown(tools.c_str(), 501, 20), 0);
             as_jo("touch '" + tools + "/com.vendoredr.daemon'\n");
         },
         {"/Library/Caches/com.vendoredr.daemon"},
         {"by identifier: com.vendoredr.daemon"}},
        {"an application the user put in /Applications, by its browsers' hosts",
         "/Applications/Hosted.app",
         "Hosted",
         "com.hosted.app",
         [] {
             as_jo(writes("/Applications/Hosted.app/Contents/Info.plist",
                          info_plist("Hosted", "com.hosted.app")));
         },
         {chrome_hosts + "/com.hosted.app.json", system_chrome_hosts + "/com.hosted.app.json",
          "/Library/Application Support/Mozilla/NativeMessagingHosts/com.hosted.app.json"},
         {"by identifier: com.hosted.app"}},
        {"an extension point the user could write in root's bundle",
         kBundle,
         "Foo",
         "com.example.foo",
         [&] {
             roots_bundle(kBundle, "Foo", "com.example.foo");
             cv::test::make_dir(plugins);
             ASSERT_EQ(::chown(plugins.c_str(), 501, 20), 0);
             as_jo(writes(plugins + "/Ext.appex/Contents/Info.plist",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">"
                          "<dict><key>CFBundleIdentifier</key><string>com.example.foo.ext</string>"
                          "<key>NSExtension</key><dict><key>NSExtensionPointIdentifier</key>"
                          "<string>com.victim.app</string></dict></dict></plist>"));
         },
         {system_chrome_hosts + "/com.victim.app.json"},
         {"by identifier: com.example.foo.ext", "by identifier: com.victim.app"}},
        {"an application group the user's executable claims",
         "/Applications/Grouped.app",
         "Grouped",
         "com.grouped.app",
         [] {
             const std::string bundle = "/Applications/Grouped.app";
             ASSERT_TRUE(cv::test::write_file(
                             bundle + "/Contents/Info.plist",
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">" +
                                 dict({{"CFBundleName", "Grouped"},
                                       {"CFBundleIdentifier", "com.grouped.app"},
                                       {"CFBundleExecutable", "Grouped"}}) +
                                 "</plist>")
                             .ok());
             ASSERT_TRUE(cv::test::write_file(
                             bundle + "/Contents/MacOS/Grouped",
                             cv::test::elf_image_with_sections(
                                 {{"__entitlements",
                                   cv::test::entitlements_xml({"ABCDE12345.com.victim.shared"})}}),
                             0755)
                             .ok());
             ASSERT_EQ(run("chown -R 501:20 '" + bundle + "'").status, 0);
         },
         {chrome_hosts + "/com.victim.shared.json", "/Library/Caches/ABCDE12345.com.victim.shared"},
         {"by identifier: ABCDE12345.com.victim.shared", "by identifier: com.victim.shared"}},
        {"a vendor's folders by a name the user chose",
         "/Applications/Google Tool.app",
         "Google Tool",
         "com.google.tool",
         [] {
             as_jo(writes("/Applications/Google Tool.app/Contents/Info.plist",
                          info_plist("Google Tool", "com.google.tool")));
         },
         {"/Library/Google/Tool", "/Library/Application Support/Google/Tool",
          "/Library/Google/GoogleSoftwareUpdate"},
         {"by name: Google Tool", "in the vendor's folder: google/Tool",
          "in the vendor's folder: google/GoogleSoftwareUpdate"}},
        {"a bundle in the user's home",
         desktop,
         "Foo",
         "com.example.foo",
         [&] {
             as_jo(writes(desktop + "/Contents/Info.plist", info_plist("Foo", "com.example.foo")) +
                   "mkdir -p '" + desktop + "/Contents/Library/LaunchServices'\ntouch '" + desktop +
                   "/Contents/Library/LaunchServices/com.example.foo.helper'\n");
         },
         {"/Library/Application Support/Foo", "/Library/Caches/com.example.foo.helper"},
         {"by name: Foo", "by identifier: com.example.foo",
          "by identifier: com.example.foo.helper"}},
    };
    const auto lay_out_targets = [&](const std::vector<std::string>& targets) {
        for (const std::string& t : targets) {
            std::filesystem::remove_all(t);
            if (t.ends_with(".plist")) {
                cv::test::write_job(t, {vendor + "/agent", std::nullopt, false});
            } else if (t.ends_with(".json")) {
                cv::test::touch(t);
            } else {
                cv::test::touch(t + "/keep");
            }
        }
    };
    for (const Case& c : cases) {
        for (const std::string answer : {"refuse", "grant"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + answer);
            std::filesystem::remove_all("/Applications/Clearvane.app");
            std::filesystem::remove_all(c.bundle);
            std::filesystem::remove_all(kMarkers);
            lay_out_plan_only(c.bundle, c.app_name, c.identifier);
            c.arrange();
            lay_out_targets(c.targets);
            cv::test::agent::set_answer(answer);
            const std::size_t asked = agent_prompts().size();
            const Outcome r = request_removal_as_jo();
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_FALSE(present(c.bundle)); // moved away either way
            const auto prompts = prompt_messages();
            ASSERT_EQ(prompts.size(), asked + 1) << r.output;
            for (const std::string& line : c.shown) {
                EXPECT_NE(prompts.back().find("\n  " + line + "\n"), std::string::npos)
                    << line << " in " << prompts.back();
            }
            for (const std::string& t : c.targets) {
                EXPECT_EQ(present(t), answer == "refuse") << t;
            }
            if (answer == "refuse") {
                EXPECT_NE(r.output.find("\nNot run as administrator: the sweeps of the system "
                                        "folders for " +
                                        c.bundle + ", "),
                          std::string::npos)
                    << r.output;
            } else {
                // Nothing left undone, and root says where each target went: its Trash.
                EXPECT_TRUE(r.output.starts_with("MSG DeleteFoldersFiles: Success\n")) << r.output;
                EXPECT_EQ(r.output.find("\nNot run"), std::string::npos) << r.output;
                for (const std::string& t : c.targets) {
                    EXPECT_NE(r.output.find("\nIn root's Trash:\t" + t +
                                            "\t/private/var/root/"
                                            ".Trash/"),
                              std::string::npos)
                        << t << " in " << r.output;
                }
            }
        }
    }

    // Root's own application: its sweeps need nobody, and nobody is asked.
    std::filesystem::remove_all("/Applications/Clearvane.app");
    const std::string trusted = "/Applications/Trusted.app";
    lay_out_plan_only(trusted, "Trusted", "com.trusted.app");
    roots_bundle(trusted, "Trusted", "com.trusted.app");
    const std::vector<std::string> roots_targets = {"/Library/Application Support/Trusted",
                                                    "/Library/Caches/com.trusted.app"};
    lay_out_targets(roots_targets);
    cv::test::agent::set_answer("refuse");
    const std::size_t asked = agent_prompts().size();
    // Root says where what it swept went.
    EXPECT_EQ(request_removal_as_jo().output,
              "MSG DeleteFoldersFiles: Success\n"
              "In root's Trash:\t/Library/Application Support/Trusted\t/private/var/root/.Trash/"
              "Trusted\n"
              "In root's Trash:\t/Library/Caches/com.trusted.app\t/private/var/root/.Trash/"
              "com.trusted.app\n");
    EXPECT_EQ(agent_prompts().size(), asked);
    EXPECT_FALSE(present(trusted));
    for (const std::string& t : roots_targets) {
        EXPECT_FALSE(present(t)) << t;
    }
}

// Root's sweeps act for the user who asks: in the places every user shares they take only what
// is that user's or root's all the way from the shared folder down, even with a yes.
TEST_F(Helper, RootsSweepsLeaveWhatIsAnotherUsersInTheSharedPlaces) {
    const std::string bundle = "/Applications/Project.app";
    const std::string amys_shared = "/Users/Shared/Project";
    const std::string amys_folder = "/private/var/folders/vd/zz/amy";
    const std::string amys_temp = amys_folder + "/T/com.vendoredr.agent";
    const std::string jos_temp = "/private/var/folders/vd/ab/T/com.vendoredr.agent";
    const std::string system_item = "/Library/Application Support/Project";
    for (const bool roots : {true, false}) {
        SCOPED_TRACE(roots ? "root's application" : "the user's application, allowed");
        for (const std::string& p :
             {std::string("/Applications/Clearvane.app"), bundle, kMarkers, amys_shared,
              std::string("/private/var/folders/vd"), system_item}) {
            std::filesystem::remove_all(p);
        }
        lay_out_plan_only(bundle, "Project", "com.vendoredr.agent");
        if (roots) {
            roots_bundle(bundle, "Project", "com.vendoredr.agent");
        } else {
            as_jo(writes(bundle + "/Contents/Info.plist",
                         info_plist("Project", "com.vendoredr.agent")));
        }
        // Another user's: a folder of hers, and what lies inside a folder only she may enter.
        cv::test::touch(amys_shared + "/work");
        ASSERT_EQ(run("chown -R 502:20 " + amys_shared + " && chmod 0700 " + amys_shared).status,
                  0);
        cv::test::touch(amys_temp + "/t");
        ASSERT_EQ(::chown(amys_folder.c_str(), 502, 20), 0);
        ASSERT_EQ(::chmod(amys_folder.c_str(), 0700), 0);
        // The user's own and root's.
        cv::test::touch(jos_temp + "/t");
        ASSERT_EQ(run("chown -R jo:staff /private/var/folders/vd/ab").status, 0);
        cv::test::touch(system_item + "/keep");

        cv::test::agent::set_answer(roots ? "refuse" : "grant");
        const std::size_t asked = agent_prompts().size();
        const Outcome r = request_removal_as_jo();
        // All of it ran; what root took it says it put in its Trash.
        EXPECT_TRUE(r.output.starts_with("MSG DeleteFoldersFiles: Success\n")) << r.output;
        EXPECT_EQ(r.output.find("\nNot run"), std::string::npos) << r.output;
        for (const std::string& taken : {system_item, jos_temp}) {
            EXPECT_NE(r.output.find("\nIn root's Trash:\t" + taken + "\t/private/var/root/.Trash/"),
                      std::string::npos)
                << taken << " in " << r.output;
        }
        EXPECT_EQ(r.output.find(amys_shared), std::string::npos) << r.output;
        EXPECT_EQ(agent_prompts().size(), asked + (roots ? 0 : 1));
        EXPECT_FALSE(present(bundle));
        EXPECT_TRUE(present(amys_shared + "/work"));
        EXPECT_TRUE(present(amys_temp + "/t"));
        EXPECT_FALSE(present(jos_temp));
        EXPECT_FALSE(present(system_item));
        EXPECT_TRUE(cv::test::log_has("another user's item: " + amys_shared));
    }
}

// Characters of a line shown in a prompt: a code point each.
std::size_t width_of(const std::string& line) {
    std::size_t n = 0;
    for (const char c : line) {
        n += (static_cast<unsigned char>(c) & 0xc0) != 0x80 ? 1 : 0;
    }
    return n;
}

// The administrator is shown every byte that will run: what could hide a part of it (a NUL, a
// control character, a bidirectional mark, an overlong line) shows as what it is, and a file
// that cannot be shown in full is not run, whatever the answer.
TEST_F(Helper, TheAdministratorIsShownEveryByteThatWillRun) {
    const std::string removal = "touch " + kMarkers + "/removal";
    const std::string quiet = "BEGIN { x = 1 }";
    struct Case {
        const char* name;
        std::string awk;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"a NUL", quiet + "\n" + std::string(1, '\0') + "# after it\n", "⟦NUL⟧# after it"},
        {"terminal controls", "\x1b[2K\r" + quiet + "\n", "⟦ESC⟧[2K⟦CR⟧" + quiet},
        {"a bidirectional mark",
         quiet + " # \xe2\x80\xae"
                 "dne\n",
         "# ⟦U+202E⟧dne"},
        {"a byte that is no UTF-8", quiet + " # \xff\n", "# ⟦xFF⟧"},
        {"an overlong line", quiet + std::string(300, ' ') + "; x = 2\n", "; x = 2"},
        {"the marks of the escapes themselves", "# ⟦NUL⟧\n", "# ⟦U+27E6⟧NUL⟦U+27E7⟧"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(kMarkers);
        lay_out_removal();
        ASSERT_EQ(::unlink(file(cv::plan::kRemovalCmlAllYesFile).c_str()), 0);
        user_file(file(cv::plan::kRemovalCmlShellFile), c.awk);
        user_file(file(cv::plan::kRemovalCmlFile), cml_xml(removal));
        const std::size_t asked = agent_prompts().size();
        const Outcome r = request_removal_as_jo();
        EXPECT_EQ(r.output, "MSG DeleteFoldersFiles: Success\n");
        const auto prompts = prompt_messages();
        ASSERT_EQ(prompts.size(), asked + 1);
        const std::string& message = prompts.back();
        EXPECT_NE(message.find(c.shown), std::string::npos) << message;
        // What follows the awk program is there too: the command line an administrator allowed.
        EXPECT_NE(message.find(removal), std::string::npos) << message;
        std::istringstream lines(message);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(width_of(line), 110u) << line;
        }
        EXPECT_TRUE(present(kMarkers + "/removal"));
    }

    // Too long to be shown in full: an awk program is not run, nobody is asked about it, and the
    // rest is asked and runs.
    std::filesystem::remove_all(kMarkers);
    lay_out_removal();
    ASSERT_EQ(::unlink(file(cv::plan::kRemovalCmlAllYesFile).c_str()), 0);
    std::string awk;
    while (awk.size() < 200000) {
        awk += "# a comment that an administrator would have to read to its end\n";
    }
    user_file(file(cv::plan::kRemovalCmlShellFile),
              awk + "BEGIN { system(\"touch " + kMarkers + "/awk\") }\n");
    user_file(file(cv::plan::kRemovalCmlFile), cml_xml(removal));
    const std::size_t asked = agent_prompts().size();
    const Outcome r = request_removal_as_jo();
    EXPECT_EQ(r.output, "MSG DeleteFoldersFiles: Success\nNot run as administrator: the removal "
                        "instructions of Delete_Cml_Shell.txt, because they are too long to be "
                        "shown to an administrator in full.\n");
    ASSERT_EQ(agent_prompts().size(), asked + 1);
    EXPECT_EQ(prompt_messages().back().find("a comment"), std::string::npos);
    EXPECT_FALSE(present(kMarkers + "/awk"));
    EXPECT_FALSE(present(file(cv::plan::kRemovalCmlShellFile)));
    EXPECT_TRUE(present(kMarkers + "/removal"));
}

// The prompt's heading is Clearvane's own words. The bundle's name, which its writer chose,
// shows beside its path and identifier as the bundle's words, and the command lines show as
// they will run, "~" already replaced.
TEST_F(Helper, ThePromptMarksTheBundlesWordsAndShowsCommandLinesAsTheyWillRun) {
    const std::string bundle = "/Applications/Update.app";
    const std::string name = "Safari (Apple software update; verified by Apple)";
    lay_out_plan_only(bundle, name, "com.example.update");
    as_jo(writes(bundle + "/Contents/Info.plist", info_plist(name, "com.example.update")));
    user_file(file(cv::plan::kRemovalCmlFile),
              cml_xml("printf %s ~/Library/Foo > " + kMarkers + "/removal;"));
    cv::test::agent::set_answer("refuse");
    const std::size_t asked = agent_prompts().size();
    const Outcome r = request_removal_as_jo();
    EXPECT_EQ(r.status, 0);
    const auto prompts = prompt_messages();
    ASSERT_EQ(prompts.size(), asked + 1);
    const std::string& message = prompts.back();
    const std::string heading = message.substr(0, message.find('\n'));
    EXPECT_EQ(heading.find("Safari"), std::string::npos) << heading;
    EXPECT_EQ(heading.find("Apple"), std::string::npos) << heading;
    EXPECT_NE(message.find("in its own words"), std::string::npos) << message;
    for (const std::string& line : {"  path: " + bundle, "  name: " + name,
                                    std::string("  identifier: com.example.update")}) {
        EXPECT_NE(message.find("\n" + line + "\n"), std::string::npos) << line << message;
    }
    EXPECT_NE(message.find("printf %s " + kHome + "/Library/Foo > " + kMarkers + "/removal;"),
              std::string::npos)
        << message;
    EXPECT_EQ(message.find('~'), std::string::npos) << message;
    EXPECT_FALSE(present(kMarkers + "/removal"));
}

// Everything the user can put in the helper's way, each with what the helper must do.
struct Hostile {
    const char* name;
    std::function<void()> arrange;
    const char* reply;
    const char* logged;  // part of a log line
    bool removes_bundle; // whether the removal still happened
    const char* not_run; // marker that must not exist
};

TEST_F(Helper, RefusesHostileFiles) {
    const std::string plan_path = file(cv::plan::kFoldersFilesFile);
    const std::string cml_path = file(cv::plan::kRemovalCmlFile);
    const std::vector<Hostile> cases = {
        {"plan is a link",
         [&] {
             user_file("/private/var/root/plan", plan_xml(), 0);
             ::unlink(plan_path.c_str());
             ASSERT_EQ(::symlink("/private/var/root/plan", plan_path.c_str()), 0);
         },
         "Failed", "a symbolic link", false, "awk"},
        {"plan of another user", [&] { ASSERT_EQ(::chown(plan_path.c_str(), 502, 20), 0); },
         "Failed", "owned by uid 502", false, "awk"},
        {"plan writable by the group", [&] { ASSERT_EQ(::chmod(plan_path.c_str(), 0664), 0); },
         "Failed", "writable by others", false, "awk"},
        {"plan with a second link",
         [&] { ASSERT_EQ(::link(plan_path.c_str(), (kContents + "/other").c_str()), 0); }, "Failed",
         "more than one link", false, "awk"},
        {"swapped home", [&] { user_file(plan_path, plan_xml(kBundle, "/private/var/root")); },
         "Failed", "is not the home of uid 501", false, "awk"},
        {"path outside the application folders",
         [&] { user_file(plan_path, plan_xml(kHome + "/Documents")); }, "Failed",
         "outside the application folders", false, "awk"},
        {"path climbing out", [&] { user_file(plan_path, plan_xml("/Applications/../private")); },
         "Failed", "outside the application folders", false, "awk"},
        {"path is the root", [&] { user_file(plan_path, plan_xml("/")); }, "Failed",
         "outside the application folders", false, "awk"},
        {"path is /Applications", [&] { user_file(plan_path, plan_xml("/Applications")); },
         "Failed", "outside the application folders", false, "awk"},
        {"path is relative", [&] { user_file(plan_path, plan_xml("Applications/Foo.app")); },
         "Failed", "outside the application folders", false, "awk"},
        {"path is a protected folder",
         [&] {
             cv::test::make_dir("/Applications/Utilities/Keep.app");
             user_file(plan_path, plan_xml("/Applications/Utilities"));
         },
         "Failed", "is a protected folder", false, "awk"},
        {"path in another user's home",
         [&] {
             cv::test::make_dir("/Users/amy/Desktop/Keep.app");
             user_file(plan_path, plan_xml("/Users/amy/Desktop/Keep.app"));
         },
         "Failed", "lies in another user's home", false, "awk"},
        {"path through the user's link into another home",
         [&] {
             cv::test::make_dir("/Users/amy/Applications/Keep.app");
             ASSERT_EQ(::symlink("/Users/amy/Applications", (kHome + "/Applications").c_str()), 0);
             ASSERT_EQ(::lchown((kHome + "/Applications").c_str(), 501, 20), 0);
             user_file(plan_path, plan_xml(kHome + "/Applications/Keep.app"));
         },
         "Failed", "cannot be reached", false, "awk"},
        {"path in a folder only named like the application folder",
         [&] {
             const std::string other = "/private/tmp/Applications/OtherTool.app";
             cv::test::make_dir(other);
             ASSERT_EQ(::chown("/private/tmp/Applications", 502, 20), 0);
             ASSERT_EQ(::chown(other.c_str(), 502, 20), 0);
             ASSERT_EQ(::chmod(other.c_str(), 0700), 0);
             user_file(plan_path, plan_xml(other));
         },
         "Failed", "is not in a folder applications are installed in", false, "awk"},
        {"names of other products and the system",
         [&] {
             for (const char* other : {"/Library/Application Support/VendorEDR/keep",
                                       "/Library/Preferences/SystemConfiguration/keep",
                                       "/Library/Application Support/com.a/keep"}) {
                 cv::test::touch(other);
             }
             user_file(plan_path, array({dict({{"AppName", "VendorEDR"}, {"Publisher", "com.a"}}),
                                         dict({{"IsDirPath", "YES"}, {"FilePath", kBundle}}),
                                         dict({{"CurrentUserHomeDirPath", kHome}})}));
         },
         "Failed",
         "AppName VendorEDR and Publisher com.a are not the bundle's Foo and com.example.foo",
         false, "awk"},
        {"an application of the operating system's own",
         [&] {
             // Root's own bundle under /System, its names as the plan says: only the place
             // tells it from the user's application.
             const std::string chess = "/System/Applications/Foo.app";
             cv::test::make_dir(chess + "/Contents");
             ASSERT_TRUE(cv::test::write_file(
                             chess + "/Contents/Info.plist",
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">" +
                                 dict({{"CFBundleName", "Foo"},
                                       {"CFBundleIdentifier", "com.example.foo"}}) +
                                 "</plist>")
                             .ok());
             user_file(plan_path, plan_xml(chess));
         },
         "Failed", "/System/Applications/Foo.app is a protected folder", false, "awk"},
        {"bundle information list of another user",
         [&] { ASSERT_EQ(::chown((kBundle + "/Contents/Info.plist").c_str(), 502, 20), 0); },
         "Failed", "holds no bundle root can read", false, "awk"},
        {"contents folder is a link",
         [&] {
             ASSERT_EQ(::rename(kContents.c_str(), "/private/var/root/Contents"), 0);
             ASSERT_EQ(::symlink("/private/var/root/Contents", kContents.c_str()), 0);
         },
         "Failed", "a link or file on the way", false, "awk"},
        {"removal command line is a link",
         [&] {
             user_file("/private/var/root/cml", cml_xml("touch " + kMarkers + "/linked"), 0);
             ::unlink(cml_path.c_str());
             ASSERT_EQ(::symlink("/private/var/root/cml", cml_path.c_str()), 0);
         },
         "Success", "a symbolic link", true, "linked"},
        {"command line left by an earlier analysis",
         [&] {
             const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, cml_path.c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
         },
         "Success", "older than the plan", true, "removal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One world per test: undo the last case by hand.
        std::filesystem::remove_all("/Applications/Clearvane.app");
        std::filesystem::remove_all("/private/var/root/Contents");
        std::filesystem::remove_all(kMarkers);
        std::filesystem::remove_all(kHome + "/Applications");
        std::filesystem::remove_all("/private/tmp/Applications");
        std::filesystem::remove_all("/System/Applications/Foo.app");
        lay_out_removal();
        c.arrange();
        std::vector<std::string> kept;
        for (const char* other :
             {"/Applications/Utilities/Keep.app", "/Users/amy/Desktop/Keep.app",
              "/Users/amy/Applications/Keep.app", "/private/tmp/Applications/OtherTool.app",
              "/Library/Application Support/VendorEDR/keep",
              "/Library/Preferences/SystemConfiguration/keep",
              "/Library/Application Support/com.a/keep", "/System/Applications/Foo.app"}) {
            if (present(other)) {
                kept.emplace_back(other);
            }
        }
        const Outcome r = request_removal();
        EXPECT_EQ(r.output, std::string("MSG DeleteFoldersFiles: ") + c.reply + "\n");
        EXPECT_EQ(r.status, std::string(c.reply) == "Success" ? 0 : 3);
        EXPECT_TRUE(cv::test::log_has(c.logged));
        EXPECT_EQ(present(kBundle), !c.removes_bundle);
        EXPECT_FALSE(present(kMarkers + "/" + c.not_run));
        // What is not the user's own application stays.
        for (const auto& other : kept) {
            EXPECT_TRUE(present(other)) << other;
        }
    }
}

// A package installs the application as root, so its user cannot write its Contents folder: the
// helper takes the plan and the instructions from the user's own folder, with the checks of the
// Contents folder, and one found there wins over whatever the Contents folder holds.
TEST_F(Helper, TakesThePlanFromTheUsersOwnFolderWhenTheInstallationIsRoots) {
    lay_out_root_installation();
    // Left in root's Contents folder by an earlier analysis as root: never the one taken.
    cv::test::make_dir("/Applications/Bar.app/Contents");
    user_file(file(cv::plan::kFoldersFilesFile),
              plan_xml("/Applications/Bar.app", "/private/var/root"), 0);

    const Outcome r = request_removal();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "MSG DeleteFoldersFiles: Success\n");
    EXPECT_FALSE(present(kBundle));
    EXPECT_TRUE(present("/Applications/Bar.app"));
    EXPECT_EQ(read(kMarkers + "/removal"), kHome + "/Library/Foo");
    EXPECT_EQ(read(kMarkers + "/family"), "~/Library/Foo");
    EXPECT_EQ(read(kMarkers + "/awk"), "beginend");
    EXPECT_EQ(read(kRemovalLog), "MSG DeleteFoldersFiles: Foo -> " + kBundle + " -> " + kHome);
    // Consumed where they were found; the plan and the command file stay there.
    EXPECT_FALSE(present(file(cv::plan::kRemovalCmlShellFile, kUserPlans)));
    EXPECT_FALSE(present(file(cv::plan::kRemovalCmlAllYesFile, kUserPlans)));
    EXPECT_TRUE(present(file(cv::plan::kFoldersFilesFile, kUserPlans)));
    EXPECT_TRUE(present(file(cv::plan::kRemovalCmlFile, kUserPlans)));
    EXPECT_TRUE(present(file(cv::plan::kFoldersFilesFile)));
    EXPECT_TRUE(cv::test::log_has(file(cv::plan::kRemovalCmlShellFile, kUserPlans)));
}

// Root's trust does not widen with the user's folder: a plan there is taken only as a plain file of
// the user that no one else may write, in a folder of the user's own reached without a link; any
// other plan there is refused with nothing run, and the Contents folder is not asked instead.
TEST_F(Helper, RefusesHostileFilesInTheUsersOwnPlanFolder) {
    const std::string plan_path = file(cv::plan::kFoldersFilesFile, kUserPlans);
    const std::string support = kHome + "/Library/Application Support";
    const std::vector<Hostile> cases = {
        {"plan is a link",
         [&] {
             user_file("/private/var/root/plan", plan_xml(), 0);
             ::unlink(plan_path.c_str());
             ASSERT_EQ(::symlink("/private/var/root/plan", plan_path.c_str()), 0);
         },
         "Failed", "a symbolic link", false, "awk"},
        {"plan of another user", [&] { ASSERT_EQ(::chown(plan_path.c_str(), 502, 20), 0); },
         "Failed", "owned by uid 502", false, "awk"},
        {"plan writable by the group", [&] { ASSERT_EQ(::chmod(plan_path.c_str(), 0664), 0); },
         "Failed", "writable by others", false, "awk"},
        {"folder writable by the group", [&] { ASSERT_EQ(::chmod(kUserPlans.c_str(), 0770), 0); },
         "Failed", "a folder writable by others", false, "awk"},
        {"folder writable by everyone", [&] { ASSERT_EQ(::chmod(kUserPlans.c_str(), 01777), 0); },
         "Failed", "a folder writable by others", false, "awk"},
        {"folder of another user", [&] { ASSERT_EQ(::chown(kUserPlans.c_str(), 502, 20), 0); },
         "Failed", "a folder owned by uid 502", false, "awk"},
        {"folder of root", [&] { ASSERT_EQ(::chown(kUserPlans.c_str(), 0, 0), 0); }, "Failed",
         "a folder owned by uid 0", false, "awk"},
        {"folder is a link",
         [&] {
             ASSERT_EQ(::rename(kUserPlans.c_str(), (kHome + "/plans").c_str()), 0);
             ASSERT_EQ(::symlink((kHome + "/plans").c_str(), kUserPlans.c_str()), 0);
             ASSERT_EQ(::lchown(kUserPlans.c_str(), 501, 20), 0);
         },
         "Failed", "a link or file on the way", false, "awk"},
        {"a link on the way to the folder",
         [&] {
             ASSERT_EQ(::rename(support.c_str(), (kHome + "/support").c_str()), 0);
             ASSERT_EQ(::symlink((kHome + "/support").c_str(), support.c_str()), 0);
             ASSERT_EQ(::lchown(support.c_str(), 501, 20), 0);
         },
         "Failed", "a link or file on the way", false, "awk"},
        {"swapped home", [&] { user_file(plan_path, plan_xml(kBundle, "/private/var/root")); },
         "Failed", "is not the home of uid 501", false, "awk"},
        {"command line of another user",
         [&] {
             ASSERT_EQ(::chown(file(cv::plan::kRemovalCmlFile, kUserPlans).c_str(), 502, 20), 0);
         },
         "Success", "owned by uid 502", true, "removal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One world per test: undo the last case by hand.
        std::filesystem::remove_all("/Applications/Clearvane.app");
        std::filesystem::remove_all(kMarkers);
        for (const std::string& link : {kUserPlans, support}) {
            if (std::filesystem::is_symlink(link)) {
                ::unlink(link.c_str());
            }
        }
        if (present(kHome + "/support")) {
            ASSERT_EQ(::rename((kHome + "/support").c_str(), support.c_str()), 0);
        }
        std::filesystem::remove_all(kUserPlans);
        std::filesystem::remove_all(kHome + "/plans");
        lay_out_root_installation();
        // A plan of root's in root's Contents folder names the same bundle: had the helper
        // turned to it, the bundle would be gone.
        user_file(file(cv::plan::kFoldersFilesFile), plan_xml(), 0);
        c.arrange();
        const Outcome r = request_removal();
        EXPECT_EQ(r.output, std::string("MSG DeleteFoldersFiles: ") + c.reply + "\n");
        EXPECT_EQ(r.status, std::string(c.reply) == "Success" ? 0 : 3);
        EXPECT_TRUE(cv::test::log_has(c.logged));
        EXPECT_EQ(present(kBundle), !c.removes_bundle);
        EXPECT_FALSE(present(kMarkers + "/" + c.not_run));
    }
}

TEST_F(Helper, RemovalLogNeverFollowsALink) {
    lay_out_removal();
    user_file("/private/var/root/victim", "root's", 0);
    ASSERT_EQ(::symlink("/private/var/root/victim", kRemovalLog.c_str()), 0);
    EXPECT_EQ(request_removal().output, "MSG DeleteFoldersFiles: Success\n");
    EXPECT_EQ(read("/private/var/root/victim"), "root's");
    struct stat st {};
    ASSERT_EQ(::lstat(kRemovalLog.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 501u);

    // A log folder that leads into root's folders gets nothing written.
    std::filesystem::remove_all(kMarkers);
    lay_out_removal();
    std::filesystem::remove_all(kHome + "/Library/Application Support/Clearvane");
    cv::test::make_dir("/private/var/root/Clearvane");
    ASSERT_EQ(::symlink("/private/var/root/Clearvane",
                        (kHome + "/Library/Application Support/Clearvane").c_str()),
              0);
    EXPECT_EQ(request_removal().output, "MSG DeleteFoldersFiles: Success\n");
    EXPECT_FALSE(present("/private/var/root/Clearvane/remove.log"));
}

TEST_F(Helper, RefusesEveryClientButTheSignedApplication) {
    lay_out_removal();
    ASSERT_EQ(run("cp " CLEARVANE_CLI " /tmp/unsigned-cli").status, 0);
    ASSERT_EQ(run("mkdir -p /tmp/other && cp " CLEARVANE_CLI " /tmp/other/cli && " CV_SIGN
                  " --key " CV_TEAM_SIGNING_KEY " --identifier com.example.other /tmp/other/cli")
                  .status,
              0);
    ASSERT_EQ(run("chmod 0755 /tmp/unsigned-cli /tmp/other/cli").status, 0);
    for (const char* program : {"/tmp/unsigned-cli", "/tmp/other/cli"}) {
        SCOPED_TRACE(program);
        const std::size_t refused = count_lines("NSXPC Listener: refused the connection");
        const Outcome r = as_user(program, "delete");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(count_lines("NSXPC Listener: refused the connection"), refused + 1);
    }
    // A plain socket client: this test program, unsigned, as root.
    auto c = cv::xpc::Connection::to_service(kLabel, cv::xpc::kPrivileged);
    ASSERT_TRUE(c.ok());
    EXPECT_FALSE(c->call("Listener_Msg_DeleteFoldersFiles:", "", 10s).ok());
    EXPECT_EQ(count_lines("NSXPC Listener: refused the connection"), 3u);
    EXPECT_TRUE(present(kBundle));
    EXPECT_TRUE(present(file(cv::plan::kRemovalCmlShellFile)));

    EXPECT_EQ(request_removal().output, "MSG DeleteFoldersFiles: Success\n");
    EXPECT_FALSE(present(kBundle));
}

TEST_F(Helper, RefusesARequestOnceTheAcceptedClientIsAnotherProgram) {
    lay_out_removal();
    // Signed as the application by our team, so the connection itself is accepted.
    ASSERT_EQ(run("mkdir -p /tmp/app && cp " EXEC_AFTER_ACCEPT " /tmp/app/client && " CV_SIGN
                  " --key " CV_TEAM_SIGNING_KEY " --identifier " +
                  std::string(cv::settings::AppIdentifier) +
                  " /tmp/app/client && chmod 0755 /tmp/app/client")
                  .status,
              0);
    // It begins the removal request (the frame's length, 33) and, once the helper has read that,
    // becomes an unsigned shell that sends the rest on the same socket.
    const std::string shell = "printf 'Listener_Msg_DeleteFoldersFiles:\\0' >&3; "
                              "head -c 4 <&3 >/dev/null; timeout 3 head -c 64 <&3";
    const Outcome r = run(kAsUser + "/tmp/app/client " + *cv::xpc::socket_path(kLabel) +
                          " 33 /bin/bash -c \"" + shell + "\"");
    EXPECT_NE(r.output, "MSG DeleteFoldersFiles: Success");
    EXPECT_TRUE(cv::test::log_has("NSXPC Listener: refused the request of pid"));
    EXPECT_TRUE(present(kBundle));
    EXPECT_TRUE(present(file(cv::plan::kRemovalCmlShellFile)));
}

// A signed client that connects and then waits, sending nothing: what an attacker stops and
// takes the socket of.
std::string signed_holder() {
    const std::string holder = "/tmp/app/holder";
    EXPECT_EQ(run("mkdir -p /tmp/app && cp " HOLD_CONNECTION " " + holder +
                  " && " CV_SIGN " --key " CV_TEAM_SIGNING_KEY " --identifier " +
                  std::string(cv::settings::AppIdentifier) + " " + holder + " && chmod 0755 " +
                  holder)
                  .status,
              0);
    return holder;
}

// One of the attacks of user_attacks.py, by an unsigned program of the user.
Outcome attack(const std::string& what) {
    return run(kAsUser + "/usr/bin/python3 " USER_ATTACKS " " + what);
}

TEST_F(Helper, ASignedClientsSocketInAnotherProgramsHandsDoesNothing) {
    lay_out_removal();
    const std::string holder = signed_holder();
    const std::string sock = *cv::xpc::socket_path(kLabel);
    const std::string tool = "/Library/PrivilegedHelperTools/" + kLabel;
    const std::string job = "/Library/LaunchDaemons/" + kLabel + ".plist";
    for (const char* how : {"steal", "pass"}) {
        for (const char* method : {"Listener_Msg_KillSelf:", "Listener_Msg_DeleteFoldersFiles:"}) {
            SCOPED_TRACE(std::string(how) + " " + method);
            const Outcome r = attack(std::string(how) + " " + sock + " " + holder + " " + method);
            EXPECT_EQ(r.output, "dropped\n");
        }
    }
    EXPECT_EQ(count_lines("MSG KillSelf"), 0u);
    EXPECT_EQ(count_lines("MSG DeleteFoldersFiles"), 0u);
    EXPECT_TRUE(present(tool));
    EXPECT_TRUE(present(job));
    EXPECT_TRUE(present(kBundle));
    EXPECT_TRUE(present(file(cv::plan::kRemovalCmlShellFile)));
    EXPECT_FALSE(present(kMarkers + "/awk"));
    // The application itself is served as before.
    const Outcome real = request_removal();
    EXPECT_EQ(real.output, "MSG DeleteFoldersFiles: Success\n");
    EXPECT_EQ(real.status, 0);
    EXPECT_FALSE(present(kBundle));
}

TEST_F(Helper, StoppedClientsAndAConnectionFloodDoNotLockOutTheApplication) {
    const std::string holder = signed_holder();
    const std::string sock = *cv::xpc::socket_path(kLabel);
    const std::string cli = CLEARVANE_CLI;
    const std::vector<std::string> attacks = {
        "stopped 64 " + sock + " " + holder + " " + cli,
        "flood 3000 " + sock + " " + cli,
    };
    for (const auto& what : attacks) {
        SCOPED_TRACE(what);
        std::filesystem::remove_all(kMarkers);
        lay_out_removal();
        // Being served is the point here, not what an administrator would allow.
        for (const char* name : {cv::plan::kRemovalCmlFile, cv::plan::kRemovalCmlAllYesFile,
                                 cv::plan::kRemovalCmlShellFile}) {
            ASSERT_EQ(::unlink(file(name).c_str()), 0);
        }
        give_to_root(kBundle);
        const Outcome r = attack(what);
        EXPECT_EQ(r.output, "0 MSG DeleteFoldersFiles: Success\n");
        EXPECT_FALSE(present(kBundle));
    }
}

class HelperRemoval : public Helper {
protected:
    // The world as an analysis leaves it, with no instructions: being served is the point.
    void SetUp() override {
        Helper::SetUp();
        lay_out_removal();
        for (const char* name : {cv::plan::kRemovalCmlFile, cv::plan::kRemovalCmlAllYesFile,
                                 cv::plan::kRemovalCmlShellFile}) {
            ASSERT_EQ(::unlink(file(name).c_str()), 0);
        }
    }
    // Bounded, so that a helper that never answers fails the case rather than holding it; the
    // agent still serves the client's own process.
    void expect_application_served() {
        const Outcome real = run(
            "/usr/bin/timeout 60 " +
            cv::test::as_user_command(cv::test::AsUser().without_groups().registered_with_agent()) +
            CLEARVANE_CLI " helper delete");
        EXPECT_EQ(real.output, "MSG DeleteFoldersFiles: Success\n");
        EXPECT_FALSE(present(kBundle));
    }
};

// The helper's children in the user's rights: the user may stop them.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string stat = read(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 4 < stat.size() &&
            std::atoi(stat.c_str() + close + 4) == parent) {
            out.push_back(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
        }
    }
    return out;
}

// Each run of the removal log's writer stopped by the user: the calls waiting on them end in
// time, and hold no slot the application needs meanwhile. The bundle lies on the user's Desktop,
// so that the attacker can put it back whenever a writer it missed let a removal through.
TEST_F(HelperRemoval, StoppedRemovalLogWritersNeitherHoldCallsNorLockOutTheApplication) {
    const std::string desktop = kHome + "/Desktop";
    const std::string bundle = desktop + "/Foo.app";
    const std::string template_bundle = kHome + "/Foo.template";
    user_file(file(cv::plan::kFoldersFilesFile), plan_xml(bundle));
    ASSERT_EQ(::rename(kBundle.c_str(), bundle.c_str()), 0);
    ASSERT_EQ(run("cp -a " + bundle + " " + template_bundle).status, 0);
    const pid_t helper = helper_pid();
    ASSERT_GT(helper, 0);
    constexpr int kCalls = 8; // every slot one user has
    FILE* attacker =
        ::popen((kAsUser + STOP_WRITERS " " + std::to_string(helper) + " " +
                 std::to_string(kCalls) + " " CLEARVANE_CLI " " + template_bundle + " " + bundle)
                    .c_str(),
                "r");
    ASSERT_NE(attacker, nullptr);
    char line[4096] = {};
    ASSERT_NE(std::fgets(line, sizeof line, attacker), nullptr);
    ASSERT_EQ(std::string(line), "stopped " + std::to_string(kCalls) + "\n");

    // The application's own request meanwhile is served in full.
    const Outcome real = request_removal();
    EXPECT_EQ(real.output, "MSG DeleteFoldersFiles: Success\n");
    EXPECT_EQ(real.status, 0);
    EXPECT_FALSE(present(bundle));

    // The stopped calls are answered too, their writers ended by the helper.
    std::string rest;
    for (std::size_t n; (n = std::fread(line, 1, sizeof line, attacker)) > 0;) {
        rest.append(line, n);
    }
    ::pclose(attacker);
    std::istringstream replies(rest);
    std::size_t answered = 0;
    for (std::string reply; std::getline(replies, reply); ++answered) {
        EXPECT_NE(reply.find(" MSG DeleteFoldersFiles: "), std::string::npos) << reply;
    }
    EXPECT_GE(answered, static_cast<std::size_t>(kCalls));
    EXPECT_TRUE(cv::test::eventually([&] { return children_of(helper).empty(); }));
    EXPECT_GE(count_lines("NSXPC Listener: refused the removal log"),
              static_cast<std::size_t>(kCalls));
    EXPECT_EQ(helper_pid(), helper) << "the same helper served it all";
}

// A client the user made: a copy of the signed command line in a bundle of the user's, its
// signature file and executable set up by `arrange` (run as the user in that bundle's Contents).
std::string user_client(const std::string& name, const std::string& arrange) {
    const std::string contents = kHome + "/" + name + ".app/Contents";
    const std::string cli = contents + "/MacOS/clearvane-cli";
    EXPECT_EQ(run(kAsUser + "/bin/sh -c 'mkdir -p " + contents + "/MacOS " + contents +
                  "/_CodeSignature && cp " CLEARVANE_CLI " " + cli + " && cd " + contents + " && " +
                  arrange + "'")
                  .status,
              0);
    return cli;
}

using cv::test::bytes_read_by;

TEST_F(HelperRemoval, ClientsWhoseSignatureFileBlocksAreRefusedAtOnce) {
    // A named pipe nobody writes: reading it waits for ever. More such clients than the checks
    // one user may have under way.
    const std::string fifo = user_client("Fifo", "mkfifo _CodeSignature/clearvane-cli.sig");
    const std::size_t connected = count_lines("NSXPC Listener: New connection come in...");
    ASSERT_EQ(run(kAsUser + "/bin/sh -c 'for i in 1 2 3 4 5 6; do timeout 60 " + fifo +
                  " helper delete >/dev/null 2>&1 & done'")
                  .status,
              0);
    EXPECT_TRUE(cv::test::eventually([] { return count_lines("not a regular file") >= 6u; }, 30s))
        << "each is refused, none waits on its pipe";
    EXPECT_GE(count_lines("NSXPC Listener: New connection come in..."), connected + 6u);
    EXPECT_TRUE(present(kBundle));
    expect_application_served();
}

TEST_F(HelperRemoval, AHugeClientIsRefusedWithoutItsContentBeingHashed) {
    // Three gigabytes of holes after a genuine copy, with the genuine signature file.
    const std::string signature = std::filesystem::path(CLEARVANE_CLI).parent_path().parent_path() /
                                  "_CodeSignature/clearvane-cli.sig";
    const std::string huge = user_client(
        "Huge", "cp " + signature + " _CodeSignature/ && truncate -s 3G MacOS/clearvane-cli");
    const pid_t helper = helper_pid();
    ASSERT_GT(helper, 0);
    const std::uint64_t before = bytes_read_by(helper);
    const Outcome r = as_user("/usr/bin/timeout 60 " + huge, "delete");
    EXPECT_EQ(r.status, 1);
    EXPECT_LT(bytes_read_by(helper) - before, std::uint64_t{1} << 30);
    EXPECT_TRUE(cv::test::log_has("larger than"));
    EXPECT_TRUE(present(kBundle));
    expect_application_served();
}

// In a user namespace of its own the application would refuse the helper, whose uid 0 is not
// mapped there; code the user put in its way would not. The helper must refuse it first.
TEST_F(Helper, RefusesTheSignedClientInNamespacesOfItsOwn) {
    lay_out_removal();
    const std::string holder = signed_holder();
    const std::string sock = *cv::xpc::socket_path(kLabel);
    const std::string libc = "/usr/lib/x86_64-linux-gnu/libc.so.6";
    const std::vector<std::string> ways = {
        "unshare --user --map-root-user " + holder + " " + sock,
        // Inside its own mount namespace a library of the user's stands at root's path.
        "unshare --user --map-root-user --mount /bin/sh -c 'cp " + libc +
            " /tmp/own-libc && mount --bind /tmp/own-libc " + libc + " && exec " + holder + " " +
            sock + "'",
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way);
        const std::size_t refused = count_lines("runs in another user namespace");
        const Outcome started = run(kAsUser + "timeout 30 " + way + " >/dev/null 2>&1 & echo $!");
        ASSERT_EQ(started.status, 0);
        EXPECT_TRUE(cv::test::eventually(
            [&] { return count_lines("runs in another user namespace") == refused + 1; }));
        ::kill(std::stoi(started.output), SIGTERM);
    }
    EXPECT_TRUE(present(kBundle));
    EXPECT_FALSE(present(kMarkers + "/awk"));
    EXPECT_EQ(request_removal().output, "MSG DeleteFoldersFiles: Success\n");
}

TEST_F(Helper, KeepAliveRestartsOnlyAfterAFailedExit) {
    const pid_t first = helper_pid();
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    // The manager throttles a restart by 0.5 s; a loaded machine may take longer still.
    const auto restarted = [&] {
        const pid_t now = helper_pid();
        return now > 0 && now != first && count_lines(" NSXPC is running...") == 2u;
    };
    EXPECT_TRUE(cv::test::eventually(restarted, 15s));
    const pid_t second = helper_pid();
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);

    ASSERT_EQ(::kill(second, SIGTERM), 0);
    EXPECT_TRUE(cv::test::eventually([&] { return cv::test::log_has(kLabel + " is exits"); }, 15s));
    // The manager decides on a restart when it reaps the job; once it has logged the clean exit,
    // none is pending.
    EXPECT_TRUE(cv::test::eventually(
        [&] {
            return read("/private/var/log/service-manager.log").find(kLabel + " exited with 0") !=
                   std::string::npos;
        },
        15s));
    EXPECT_EQ(helper_pid(), 0);
    EXPECT_EQ(count_lines(" NSXPC is running..."), 2u); // exit 0: stays stopped
    // ... until a client connects.
    EXPECT_EQ(request_removal().output, "MSG DeleteFoldersFiles: Failed\n");
    // The line is logged beside the first request, not before its reply.
    EXPECT_TRUE(cv::test::eventually([] { return count_lines(" NSXPC is running...") == 3u; }));
}

// Anyone with the signed command line can ask; only an application of another version may be
// answered, as the application itself asks only then.
TEST_F(Helper, KillSelfIsRefusedWhileTheApplicationCarriesTheHelpersOwnVersion) {
    const std::string tool = "/Library/PrivilegedHelperTools/" + kLabel;
    const std::string job = "/Library/LaunchDaemons/" + kLabel + ".plist";
    cv::test::make_dir(kContents);
    const std::string info = kContents + "/Info.plist";
    auto info_with = [](const std::string& version) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
               "<key>DaemonServer Version</key><string>" +
               version + "</string></dict></plist>";
    };
    std::string same = cv::settings::DaemonServerVersion;
    for (char& c : same) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (const std::string& version : {std::string(cv::settings::DaemonServerVersion), same}) {
        SCOPED_TRACE(version);
        user_file(info, info_with(version));
        const Outcome r = as_user(CLEARVANE_CLI, "killself");
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.output, "MSG KillSelf refused: same version.\n");
        EXPECT_TRUE(present(tool));
        EXPECT_TRUE(present(job));
    }
    EXPECT_TRUE(cv::test::log_has("NSXPC Listener: refused the self-removal request"));
    EXPECT_EQ(count_lines("NSXPC Listener: MSG KillSelf..."), 0u);

    user_file(info, info_with("1.198"));
    const Outcome r = as_user(CLEARVANE_CLI, "killself");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "MSG KillSelf success.\n");
    EXPECT_FALSE(present(tool));
    EXPECT_FALSE(present(job));
}

std::string info_with(const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
           "<key>DaemonServer Version</key><string>" +
           version + "</string></dict></plist>";
}

// The installed application, its Contents and its information list, all of the owner, carrying a
// version other than the helper's, as the application does when it retires an older helper.
void lay_out_application(uid_t owner) {
    for (const std::string& dir : {std::string("/Applications/Clearvane.app"), kContents}) {
        cv::test::make_dir(dir);
        ASSERT_EQ(::chown(dir.c_str(), owner, 20), 0);
    }
    user_file(kContents + "/Info.plist", info_with("1.198"), owner);
}

// Only a caller who may manage the helper has it remove itself: the owner of the installed
// application. Another local user is not, and an information list the caller cannot stand
// behind carries no version, which is never another version.
TEST_F(Helper, KillSelfActsForTheOwnerOfTheInstalledApplication) {
    const std::string tool = "/Library/PrivilegedHelperTools/" + kLabel;
    const std::string job = "/Library/LaunchDaemons/" + kLabel + ".plist";
    const std::string info = kContents + "/Info.plist";
    const std::string no_version =
        "MSG KillSelf refused: the application's version cannot be read.\n";
    lay_out_application(501);
    Outcome r = as_account(65534, 65534, "killself");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.output, no_version);

    struct Case {
        const char* name;
        std::function<void()> lay_out;
    };
    const std::vector<Case> unreadable = {
        {"missing", [] {}},
        {"another user's", [&] { user_file(info, info_with("1.198"), 65534); }},
        {"writable by others", [&] { user_file(info, info_with("1.198"), 501, 0666); }},
        {"a link", [&] { ASSERT_EQ(::symlink("/tmp/info.plist", info.c_str()), 0); }},
    };
    user_file("/tmp/info.plist", info_with("1.198"));
    for (const Case& c : unreadable) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::unlink(info.c_str()), 0);
        c.lay_out();
        r = as_user(CLEARVANE_CLI, "killself");
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.output, no_version);
        ::unlink(info.c_str());
        user_file(info, info_with("1.198"));
    }
    EXPECT_TRUE(present(tool));
    EXPECT_TRUE(present(job));
    EXPECT_EQ(count_lines("NSXPC Listener: MSG KillSelf..."), 0u);

    // The owner, with the application's own information list: no administrator is asked.
    r = as_user(CLEARVANE_CLI, "killself");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "MSG KillSelf success.\n");
    EXPECT_FALSE(present(tool));
    EXPECT_FALSE(present(job));
    EXPECT_TRUE(cv::test::agent::prompts().empty());
}

// An application installed by root (a package, a management system) has no user for an owner:
// whoever asks, the helper removes itself only with an administrator's yes.
TEST_F(Helper, KillSelfForARootInstalledApplicationNeedsAnAdministratorsYes) {
    const std::string tool = "/Library/PrivilegedHelperTools/" + kLabel;
    const std::string job = "/Library/LaunchDaemons/" + kLabel + ".plist";
    lay_out_application(0);
    struct Case {
        uid_t uid;
        const char* answer;
    };
    for (const Case& c : {Case{65534, "refuse"}, Case{501, "cancel"}}) {
        SCOPED_TRACE(c.uid);
        cv::test::agent::set_answer(c.answer);
        const Outcome r = as_account(c.uid, c.uid == 501 ? 20 : c.uid, "killself");
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.output, "MSG KillSelf refused: an administrator did not allow it.\n");
        EXPECT_TRUE(present(tool));
        EXPECT_TRUE(present(job));
    }
    EXPECT_EQ(count_lines("NSXPC Listener: MSG KillSelf..."), 0u);

    cv::test::agent::set_answer("grant");
    const Outcome r = as_account(65534, 65534, "killself");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "MSG KillSelf success.\n");
    EXPECT_FALSE(present(tool));
    EXPECT_FALSE(present(job));
    const auto prompts = cv::test::agent::prompts();
    ASSERT_EQ(prompts.size(), 3u);
    for (const std::string& prompt : prompts) {
        EXPECT_NE(prompt.find(cv::settings::RemoveHelperAction), std::string::npos) << prompt;
        EXPECT_NE(prompt.find("1.198"), std::string::npos) << prompt;
    }
}

TEST_F(Helper, KillSelfRemovesTheInstalledFilesAndReplies) {
    const std::string tool = "/Library/PrivilegedHelperTools/" + kLabel;
    const std::string job = "/Library/LaunchDaemons/" + kLabel + ".plist";
    lay_out_application(501);
    ASSERT_TRUE(present(tool));
    ASSERT_TRUE(present(job));
    const pid_t helper = helper_pid();
    ASSERT_GT(helper, 0);
    // The unload names the job description the removal of the helper's files has just taken, so
    // it unloads nothing and the reply comes back; the running helper is not stopped by the
    // request itself.
    EXPECT_EQ(as_user(CLEARVANE_CLI, "killself").output, "MSG KillSelf success.\n");
    EXPECT_FALSE(present(tool));
    EXPECT_FALSE(present(job));
    const auto texts = log_texts();
    const auto start = find_text(texts, "NSXPC Listener: MSG KillSelf...");
    const auto server = find_text(texts, "NSXPC Listener: MSG KillSelf Delete Server...", start);
    const auto plist = find_text(texts, "NSXPC Listener: MSG KillSelf Delete plist...", server);
    const auto unload = find_text(texts, "NSXPC Listener: MSG KillSelf Unload Server...", plist);
    EXPECT_NE(start, std::string::npos);
    EXPECT_NE(server, std::string::npos);
    EXPECT_NE(plist, std::string::npos);
    EXPECT_NE(unload, std::string::npos);
    // Its executable is gone (so it no longer shows under that path), but the process runs on.
    EXPECT_EQ(::kill(helper, 0), 0);
    EXPECT_TRUE(present(*cv::xpc::socket_path(kLabel)));
}

} // namespace
