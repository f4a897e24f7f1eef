// The helper's installation, version check, reload, self-removal and uninstall as the Removal
// Engine dialog drives them: the user's signed command line from the installed bundle, our
// service manager as the system's launchd, the real polkitd, and the world's agent answering the
// administrator prompts as each case says.
#include "cv/build_settings.h"
#include "platform/servicemanagement/servicemanagement.h"
#include "tests/support/as_user.h"
#include "tests/support/read_file.h"
#include "tests/support/wait.h"
#include "tests/support/world.h"
#include "tests/support/world_agent.h"
#include "tests/support/world_helpers.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using cv::test::eventually;
using cv::test::present;

const std::string kLabel = cv::settings::HelperLabel;
const std::string kBundle = "/Applications/Clearvane.app";
const std::string kCli = kBundle + "/Contents/MacOS/clearvane-cli";
const std::string kTool = "/Library/PrivilegedHelperTools/" + kLabel;
const std::string kJob = "/Library/LaunchDaemons/" + kLabel + ".plist";
const std::string kBundleHelper = kBundle + "/Contents/Library/LaunchServices/" + kLabel;

// As the world's user, registered with the agent, so polkit asks it for this process.
cv::test::CommandOutcome as_user(const std::string& command) {
    return cv::test::run_command(
        cv::test::as_user_command(cv::test::jo_at_home().registered_with_agent()) + command);
}

// The arguments are joined to the command line unquoted, so they must be plain words such as
// "need-install".
cv::test::CommandOutcome cli(const std::string& args) {
    return as_user(kCli + " helper " + args);
}

// As the world's user, without the agent: a shell line of the user's own.
cv::test::CommandOutcome user_shell(const std::string& line) {
    return cv::test::run_command(cv::test::as_user_command(cv::test::jo_at_home()) +
                                 "/bin/sh -c '" + line + "'");
}

using cv::test::read_file;

using cv::test::bytes_read_by;
using cv::test::pid_running;

pid_t helper_pid() {
    return pid_running(kTool);
}

// One JSON object per recorded prompt, in the order they were asked. A line that is not JSON
// throws and so fails the case.
std::vector<nlohmann::json> prompts() {
    std::vector<nlohmann::json> out;
    for (const auto& line : cv::test::agent::prompts()) {
        out.push_back(nlohmann::json::parse(line));
    }
    return out;
}

std::string plist_string(const std::string& path, const char* key) {
    plist_t root = nullptr;
    const std::string bytes = read_file(path);
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    std::string value = "<absent>";
    if (plist_t node = root ? plist_dict_get_item(root, key) : nullptr) {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        value = text ? text : "<not text>";
        std::free(text);
    }
    if (root) {
        plist_free(root);
    }
    return value;
}

// Rewrites one text of a property list in place (XML), as root.
void set_plist_string(const std::string& path, const char* key, const char* value) {
    plist_t root = nullptr;
    const std::string bytes = read_file(path);
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    ASSERT_NE(root, nullptr) << path;
    if (value == nullptr) {
        plist_dict_remove_item(root, key);
    } else {
        plist_dict_set_item(root, key, plist_new_string(value));
    }
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    const std::string out(xml, length);
    std::free(xml);
    plist_free(root);
    struct stat st {};
    ::stat(path.c_str(), &st);
    ASSERT_TRUE(cv::test::write_file(path, out, st.st_mode & 07777).ok());
    ASSERT_EQ(::chown(path.c_str(), st.st_uid, st.st_gid), 0);
}

class HelperInstall : public cv::test::WorldTest {
protected:
    // Installs through the product path with an administrator who grants, then forgets the
    // prompts so each case counts its own.
    void install() {
        cv::test::agent::set_answer("grant");
        const auto installed = cli("install");
        ASSERT_EQ(installed.status, 0) << installed.out;
        ASSERT_TRUE(eventually([] { return helper_pid() > 0; }));
        // Emptied only once the helper is up, so the bless prompt of this installation is not
        // counted by the case.
        ASSERT_TRUE(
            cv::test::write_file(std::string(cv::test::agent::kFolder) + "/asked", "").ok());
    }
};

TEST_F(HelperInstall, GrantedInstallsRootsCopiesAndTheJobRunsTheHelper) {
    EXPECT_EQ(cli("need-install").out, "YES\n");
    cv::test::agent::set_answer("grant");
    const auto installed = cli("install");
    ASSERT_EQ(installed.status, 0) << installed.out;

    struct stat st {};
    ASSERT_EQ(::lstat(kTool.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 0U);
    // 0544 is read and execute for root and read for everybody else; nobody has a write bit, not
    // even the owner.
    EXPECT_EQ(st.st_mode & 07777, 0544U);
    ASSERT_EQ(::lstat(kJob.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0U);
    // 022 are the write bits of group and others. Either one would let somebody other than root
    // change what launchd starts.
    EXPECT_EQ(st.st_mode & 022, 0U);
    EXPECT_EQ(plist_string(kJob, "Program"), kTool);
    EXPECT_EQ(plist_string(kJob, "Label"), kLabel);
    EXPECT_EQ(plist_string(kJob, "DaemonServer Version"), cv::settings::DaemonServerVersion);
    // The installed copy is the bundle's helper, byte for byte.
    EXPECT_EQ(cv::test::run_command("cmp " + kTool + " '" + kBundle +
                                    "/Contents/Library/LaunchServices/" + kLabel + "' && echo same")
                  .out,
              "same\n");
    EXPECT_TRUE(eventually([] { return helper_pid() > 0; }));
    EXPECT_TRUE(eventually([] { return cv::test::log_has("NSXPC is running..."); }));

    const auto asked = prompts();
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0]["action"], cv::settings::BlessHelperAction);
    EXPECT_NE(asked[0]["message"].get<std::string>().find(kLabel), std::string::npos);
    EXPECT_EQ(cli("need-install").out, "NO\n");
    EXPECT_EQ(cli("need-reload").out, "NO\n");
}

struct RefusalCase {
    const char* answer;
    int cli_status;
    const char* code;
    const char* words;
};

class BlessRefused : public HelperInstall, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(BlessRefused, NothingIsInstalledAndNothingFurtherRuns) {
    const RefusalCase c = GetParam();
    cv::test::agent::set_answer(c.answer);
    const auto installed = cli("install");
    EXPECT_EQ(installed.status, c.cli_status) << installed.out;
    EXPECT_NE(installed.out.find(std::string("NSOSStatusErrorDomain ") + c.code), std::string::npos)
        << installed.out;
    EXPECT_NE(installed.out.find(std::string("(") + c.words + ")\n"), std::string::npos)
        << installed.out;
    EXPECT_EQ(installed.out.find("Administrator script"), std::string::npos) << installed.out;
    // The failure is an error as well, where a script's log of errors looks.
    cv::test::agent::set_answer(c.answer);
    const auto errors = cv::test::run_command(
        "{ " + cv::test::as_user_command(cv::test::jo_at_home().registered_with_agent()) + kCli +
        " helper install 2>&1 >/dev/null; }");
    EXPECT_NE(errors.out.find(std::string("clearvane-cli: the Removal Engine was not installed: ") +
                              c.words + " (" + c.code + ")"),
              std::string::npos)
        << errors.out;
    EXPECT_FALSE(present(kTool));
    EXPECT_FALSE(present(kJob));
    EXPECT_EQ(helper_pid(), 0);
    EXPECT_EQ(prompts().size(), 2U) << "one prompt each run, no script after it";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, BlessRefused,
    ::testing::Values(RefusalCase{"cancel", 4, "-60006", "the administrator prompt was cancelled"},
                      RefusalCase{"refuse", 4, "-60005",
                                  "the administrator refused (not authorized)"}),
    [](const auto& row) { return std::string(row.param.answer); });

// The bless reports error 9 for a disabled job, but the command still ends with 0 because the
// script that follows it enables and loads the job. That makes two prompts, the bless first and
// the script second.
TEST_F(HelperInstall, AJobThatMustBeEnabledIsLoadedByExactlyOneAdministratorScript) {
    // Disabled by an earlier "launchctl unload -w", as launchd remembers it.
    ASSERT_TRUE(cv::test::write_file("/private/var/db/com.apple.xpc.launchd/disabled.plist",
                                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
                                     "version=\"1.0\"><dict><key>" +
                                         kLabel + "</key><true/></dict></plist>\n")
                    .ok());
    cv::test::agent::set_answer("grant");
    const auto installed = cli("install");
    EXPECT_EQ(installed.status, 0) << installed.out;
    EXPECT_NE(installed.out.find("CFErrorDomainLaunchd 9"), std::string::npos) << installed.out;
    EXPECT_NE(installed.out.find("Administrator script: [launchctl load -w " + kJob + "] -> 0"),
              std::string::npos)
        << installed.out;
    const auto asked = prompts();
    ASSERT_EQ(asked.size(), 2U);
    EXPECT_EQ(asked[0]["action"], cv::settings::BlessHelperAction);
    EXPECT_EQ(asked[1]["action"], cv::settings::AdministratorScriptAction);
    EXPECT_NE(asked[1]["message"].get<std::string>().find("launchctl load -w " + kJob),
              std::string::npos);
    EXPECT_TRUE(eventually([] { return helper_pid() > 0; }));
    // The entry was <true/>, which would read as "<not text>", so "<absent>" shows that "load -w"
    // removed it.
    EXPECT_EQ(plist_string("/private/var/db/com.apple.xpc.launchd/disabled.plist", kLabel.c_str()),
              "<absent>");
}

TEST_F(HelperInstall, HelperRunningWithoutItsJobDescriptionIsReloadedAfterTheBless) {
    install();
    EXPECT_EQ(cli("need-reload").out, "NO\n");
    // Only the description goes; the process keeps running, which is the state need-reload answers
    // YES to.
    ASSERT_EQ(::unlink(kJob.c_str()), 0);
    EXPECT_EQ(cli("need-reload").out, "YES\n");
    EXPECT_EQ(cli("need-install").out, "YES\n") << "no job description";

    const auto installed = cli("install");
    EXPECT_EQ(installed.status, 0) << installed.out;
    // Both commands travel in one script, so unloading the old job and loading the new one cost a
    // single prompt.
    EXPECT_NE(installed.out.find("Administrator script: [launchctl unload " + kJob +
                                 "] [launchctl load -w " + kJob + "] -> 0"),
              std::string::npos)
        << installed.out;
    EXPECT_TRUE(present(kJob));
    EXPECT_TRUE(eventually([] { return helper_pid() > 0; }));
    EXPECT_EQ(cli("need-reload").out, "NO\n");
}

// Two comparisons are in play: the check compares the application's value with the one in the job
// description, while the running helper compares the application's with its own. The last two
// fields can therefore differ, as in InstalledWithoutKey.
struct VersionCase {
    const char* name;
    const char* app;       // the application's value; null keeps the build's, "" removes it
    const char* installed; // null removes the key
    bool need_install;
    // Whether the running helper then removes itself: it does only for an application of
    // another version than its own.
    bool removes_itself;
};

class NeedInstall : public HelperInstall, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(NeedInstall, ComparesVersionsAndSendsKillSelfOnlyOnADifference) {
    const VersionCase c = GetParam();
    install();
    // The values are changed after the installation, so the helper that is running is still the
    // build's, whatever the two files say from here on.
    if (c.app != nullptr) {
        set_plist_string(kBundle + "/Contents/Info.plist", "DaemonServer Version",
                         *c.app == '\0' ? nullptr : c.app);
    }
    set_plist_string(kJob, "DaemonServer Version", c.installed);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(cli("need-install").out, c.need_install ? "YES\n" : "NO\n");
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.need_install) {
        // This bound also separates the two paths: a check that answers YES without contacting the
        // helper would return sooner.
        EXPECT_GE(took, 1s) << "the check waits 1 s after KillSelf";
        EXPECT_TRUE(eventually([] { return cv::test::log_has("NSXPC Listener: New connection"); }));
    }
    if (c.removes_itself) {
        EXPECT_TRUE(eventually([] { return !present(kTool) && !present(kJob); }));
        EXPECT_TRUE(cv::test::log_has("NSXPC Listener: MSG KillSelf..."));
    } else if (c.need_install) {
        // The job description lost its version, so the check asks for an installation and sends
        // the request, but the application still has the helper's own version and the helper
        // stays.
        EXPECT_TRUE(
            eventually([] { return cv::test::log_has("refused the self-removal request"); }));
        EXPECT_TRUE(present(kTool));
    } else {
        EXPECT_TRUE(present(kTool));
        EXPECT_FALSE(cv::test::log_has("NSXPC Listener: MSG KillSelf..."));
    }
}

// CaseOnly shows that letters compare without case. NumericRuns shows that digit runs compare as
// numbers: 0199 equals 199, so "1.0199" and "1.199" are the same version and nothing is sent.
INSTANTIATE_TEST_SUITE_P(
    Versions, NeedInstall,
    ::testing::Values(
        VersionCase{"Equal", nullptr, cv::settings::DaemonServerVersion, false, false},
        // A newer application meets the helper it installed before.
        VersionCase{"Older", "1.200", cv::settings::DaemonServerVersion, true, true},
        VersionCase{"CaseOnly", "1.199b", "1.199B", false, false},
        VersionCase{"NumericRuns", "1.0199", "1.199", false, false},
        VersionCase{"InstalledWithoutKey", nullptr, nullptr, true, false},
        VersionCase{"ApplicationWithoutValue", "", cv::settings::DaemonServerVersion, true, true}),
    [](const auto& row) { return std::string(row.param.name); });

// An application root installed (a package, a management system) is not the user's: the
// helper would remove itself for the user only with an administrator's yes, asked in every cycle
// of the dialog's polling. The check asks it nothing; the bless replaces the helper all the same.
TEST_F(HelperInstall, ARootInstalledApplicationDoesNotAskTheHelperToRemoveItself) {
    install();
    set_plist_string(kBundle + "/Contents/Info.plist", "DaemonServer Version", "1.200");
    ASSERT_EQ(std::system(("chown -R root:wheel " + kBundle).c_str()), 0);
    EXPECT_EQ(cli("need-install").out, "YES\n");
    EXPECT_TRUE(prompts().empty());
    EXPECT_FALSE(cv::test::log_has("NSXPC Listener: New connection"));
    EXPECT_TRUE(present(kTool));
    EXPECT_TRUE(present(kJob));
    // The owner's check still retires it.
    ASSERT_EQ(std::system(("chown -R jo:admin " + kBundle).c_str()), 0);
    EXPECT_EQ(cli("need-install").out, "YES\n");
    EXPECT_TRUE(eventually([] { return !present(kTool) && !present(kJob); }));
    EXPECT_TRUE(prompts().empty());
}

TEST_F(HelperInstall, NoJobDescriptionAnswersYesWithoutContactingAnyHelper) {
    EXPECT_EQ(cli("need-install").out, "YES\n");
    EXPECT_FALSE(cv::test::log_has("NSXPC Listener:")) << "nothing connected to the service";
    // A helper still running without its job description is not contacted either.
    install();
    ASSERT_EQ(::unlink(kJob.c_str()), 0);
    EXPECT_EQ(cli("need-install").out, "YES\n");
    EXPECT_FALSE(cv::test::log_has("NSXPC Listener: New connection"));
    // The tool and its process surviving confirms that no self-removal request was made.
    EXPECT_TRUE(present(kTool));
    EXPECT_GT(helper_pid(), 0);
}

TEST_F(HelperInstall, UninstallRunsTheThreeCommandsAsAdministrator) {
    install();
    const pid_t helper = helper_pid();
    // Runs on the "grant" that install() left set.
    const auto removed = cli("uninstall");
    EXPECT_EQ(removed.status, 0) << removed.out;
    EXPECT_FALSE(present(kTool));
    EXPECT_FALSE(present(kJob));
    EXPECT_TRUE(eventually([&] { return helper_pid() == 0; })) << helper;
    const auto asked = prompts();
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0]["action"], cv::settings::AdministratorScriptAction);
    // The order matters: launchctl unload is given the job description's path, so that file may be
    // removed only afterwards.
    EXPECT_NE(asked[0]["message"].get<std::string>().find("launchctl unload " + kJob + ";rm " +
                                                          kJob + ";rm " + kTool),
              std::string::npos)
        << asked[0]["message"];
}

TEST_F(HelperInstall, UninstallRefusedByTheAdministratorLeavesTheHelper) {
    install();
    // Set after install(), which would otherwise overwrite it with "grant".
    cv::test::agent::set_answer("refuse");
    EXPECT_NE(cli("uninstall").status, 0);
    EXPECT_TRUE(present(kTool));
    EXPECT_TRUE(present(kJob));
    EXPECT_GT(helper_pid(), 0);
}

// --- Installation cannot go backwards ---------------------------------------------------------

// The build number a helper image carries: the CFBundleVersion of its embedded information list.
std::string build_of(const std::string& image, std::size_t* at = nullptr) {
    const auto key = image.find("<key>CFBundleVersion</key>");
    const auto open = key == std::string::npos ? key : image.find("<string>", key);
    const auto close = open == std::string::npos ? open : image.find("</string>", open);
    if (close == std::string::npos) {
        return "";
    }
    if (at != nullptr) {
        *at = open + 8;
    }
    return image.substr(open + 8, close - open - 8);
}

// The bundle's helper as another release of it would be: the same program with the build number
// `build` (as many digits as the build's own), signed with the same team key. Laid out as the
// user's files in `folder`, with the signature beside it as in a bundle.
void release_helper(const std::string& folder, const std::string& build) {
    std::string image = read_file(kBundleHelper);
    std::size_t at = 0;
    const std::string own = build_of(image, &at);
    ASSERT_EQ(own.size(), build.size()) << own;
    image.replace(at, build.size(), build);
    const std::string path = folder + "/" + kLabel;
    ASSERT_TRUE(cv::test::write_file(path, image, 0755).ok());
    ASSERT_EQ(cv::test::run_command(std::string(CV_SIGN) + " --key " + CV_TEAM_SIGNING_KEY +
                                    " --identifier " + kLabel + " " + path)
                  .status,
              0);
    ASSERT_EQ(cv::test::run_command("chown -R 501:20 " + folder).status, 0);
}

// Puts a release of the helper laid out by release_helper into a bundle of the user's.
void put_helper(const std::string& bundle, const std::string& folder) {
    const std::string tools = bundle + "/Contents/Library/LaunchServices";
    ASSERT_EQ(user_shell("cp " + folder + "/" + kLabel + " " + tools + "/ && cp " + folder +
                         "/_CodeSignature/" + kLabel + ".sig " + tools + "/_CodeSignature/")
                  .status,
              0);
}

std::string numbered(unsigned long n, std::size_t digits) {
    std::string text = std::to_string(n);
    return std::string(digits > text.size() ? digits - text.size() : 0, '0') + text;
}

TEST_F(HelperInstall, AnEarlierBuildIsNeverInstalledOverALaterOne) {
    const std::string build = build_of(read_file(kBundleHelper));
    ASSERT_FALSE(build.empty());
    ASSERT_GT(std::stoul(build), 0UL);
    release_helper("/Users/jo/earlier", numbered(std::stoul(build) - 1, build.size()));
    install();
    const std::string current = read_file(kTool);
    ASSERT_EQ(build_of(current), build);
    cv::test::agent::set_answer("grant");

    // The earlier release's bundle of the user's own: its Info.plist says another version, so its
    // command line asks to install; the helper, which the installed application's version
    // matches, does not remove itself for it.
    const std::string old_app = "/Users/jo/Old.app";
    ASSERT_EQ(user_shell("cp -R " + kBundle + " " + old_app).status, 0);
    put_helper(old_app, "/Users/jo/earlier");
    set_plist_string(old_app + "/Contents/Info.plist", "DaemonServer Version", "1.198");
    const auto over = as_user(old_app + "/Contents/MacOS/clearvane-cli helper install");
    EXPECT_NE(over.status, 0) << over.out;
    EXPECT_NE(over.out.find("CFErrorDomainLaunchd 5"), std::string::npos) << over.out;
    EXPECT_NE(over.out.find("older"), std::string::npos) << over.out;
    EXPECT_TRUE(read_file(kTool) == current) << "the installed helper is the later one";

    // The same earlier helper in the installed application, whose version the user changed so
    // that the helper removes itself first: what was installed before still counts.
    put_helper(kBundle, "/Users/jo/earlier");
    set_plist_string(kBundle + "/Contents/Info.plist", "DaemonServer Version", "1.198");
    const auto after = cli("install");
    EXPECT_NE(after.status, 0) << after.out;
    EXPECT_NE(after.out.find("CFErrorDomainLaunchd 5"), std::string::npos) << after.out;
    EXPECT_TRUE(!present(kTool) || read_file(kTool) == current);
    EXPECT_TRUE(prompts().empty()) << "a refused helper is never put to the administrator";
}

TEST_F(HelperInstall, ALaterOrTheSameBuildIsInstalledAndThePromptNamesBothVersions) {
    const std::string build = build_of(read_file(kBundleHelper));
    ASSERT_GT(std::stoul(build), 0UL);
    const std::string earlier = numbered(std::stoul(build) - 1, build.size());
    release_helper("/Users/jo/earlier", earlier);
    release_helper("/Users/jo/current", build);
    const std::string version = cv::settings::DaemonServerVersion;
    struct Step {
        const char* folder;
        std::string installing, installed;
    };
    const std::vector<Step> steps = {
        {"/Users/jo/earlier", version + " (build " + earlier + ")", "none"},
        {"/Users/jo/current", version + " (build " + build + ")",
         "version " + version + " (build " + earlier + ")"},
        {"/Users/jo/current", version + " (build " + build + ")",
         "version " + version + " (build " + build + ")"},
    };
    cv::test::agent::set_answer("grant");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.installing + " over " + step.installed);
        put_helper(kBundle, step.folder);
        if (present(kJob)) {
            // As an earlier release's job description would read, so that the application asks.
            set_plist_string(kJob, "DaemonServer Version", "1.198");
        }
        const std::size_t asked = prompts().size();
        const auto installed = cli("install");
        ASSERT_EQ(installed.status, 0) << installed.out;
        EXPECT_TRUE(read_file(kTool) == read_file(kBundleHelper))
            << "the bundle's helper is installed";
        EXPECT_TRUE(eventually([] { return helper_pid() > 0; }));
        const auto shown = prompts();
        ASSERT_EQ(shown.size(), asked + 1);
        const std::string message = shown.back()["message"];
        EXPECT_NE(message.find("install version " + step.installing + " of its Removal Engine (" +
                               kLabel + ")"),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find("Installed now: " + step.installed + "."), std::string::npos)
            << message;
    }
}

// --- Nobody locks anybody out ------------------------------------------------------------------

TEST_F(HelperInstall, AnotherUsersIdleConnectionsStopNoInstall) {
    const cv::test::AsUser nobody = cv::test::AsUser(65534, 65534).without_groups();
    FILE* attacker =
        ::popen((cv::test::as_user_command(nobody) + "/usr/bin/python3 " IDLE_CONNECTIONS " 64 " +
                 std::string(cv::servicemanagement::kPublicSocket))
                    .c_str(),
                "r");
    ASSERT_NE(attacker, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, attacker), nullptr);
    ASSERT_EQ(std::string(line).rfind("ready ", 0), 0U) << line;
    const pid_t holder = std::stoi(line + 6);

    cv::test::agent::set_answer("grant");
    const auto installed = cli("install");
    EXPECT_EQ(installed.status, 0) << installed.out;
    EXPECT_TRUE(eventually([] { return helper_pid() > 0; }));
    // And the administrator script beside them.
    EXPECT_EQ(cli("uninstall").status, 0);
    EXPECT_FALSE(present(kTool));
    ::kill(holder, SIGKILL);
    ::pclose(attacker);
}

// A caller the user made: the genuine helper and information list of the bundle beside a
// program of the user's (sm_client), its signature file set up by `arrange` in its Contents.
std::string user_caller(const std::string& name, const std::string& arrange) {
    const std::string contents = "/Users/jo/" + name + ".app/Contents";
    EXPECT_EQ(user_shell("mkdir -p " + contents + "/MacOS " + contents +
                         "/_CodeSignature && cp -R " + kBundle + "/Contents/Library " + kBundle +
                         "/Contents/Info.plist " + contents + "/ && cp " + SM_CLIENT + " " +
                         contents + "/MacOS/sm_client && cd " + contents + " && " + arrange)
                  .status,
              0);
    return contents + "/MacOS/sm_client";
}

TEST_F(HelperInstall, RequestsWhoseSignatureFileBlocksAreRefusedAtOnce) {
    // A named pipe nobody writes: reading it waits for ever. As many such requests as the
    // service manager used to serve at once.
    const std::string caller = user_caller("Fifo", "mkfifo _CodeSignature/sm_client.sig");
    constexpr int kRequests = 16;
    ASSERT_EQ(user_shell("for i in $(seq " + std::to_string(kRequests) + "); do (timeout 60 " +
                         caller + " bless " + kLabel + " >/tmp/fifo-reply.$i 2>&1 &); done")
                  .status,
              0);
    EXPECT_TRUE(eventually(
        [] {
            for (int i = 1; i <= kRequests; ++i) {
                if (read_file("/tmp/fifo-reply." + std::to_string(i)).empty()) {
                    return false;
                }
            }
            return true;
        },
        30s))
        << "each is answered, none waits on its pipe";
    // Refused, or closed unserved while that user's own slots were all in a call.
    int refused = 0;
    for (int i = 1; i <= kRequests; ++i) {
        const std::string reply = read_file("/tmp/fifo-reply." + std::to_string(i));
        const bool unsigned_caller =
            reply.rfind("3 ", 0) == 0 && reply.find("not a regular file") != std::string::npos;
        EXPECT_TRUE(unsigned_caller || reply.rfind("7 ", 0) == 0) << reply;
        refused += unsigned_caller ? 1 : 0;
    }
    EXPECT_GT(refused, 0);
    install();
    EXPECT_TRUE(read_file(kTool) == read_file(kBundleHelper)) << "the bundle's helper is installed";
}

TEST_F(HelperInstall, AHugeCallerIsRefusedWithoutItsContentBeingHashed) {
    // Three gigabytes of holes after the program, with a genuine signature file beside it.
    const std::string caller =
        user_caller("Huge", "cp " + kBundle +
                                "/Contents/_CodeSignature/clearvane-cli.sig "
                                "_CodeSignature/sm_client.sig && truncate -s 3G MacOS/sm_client");
    const pid_t manager = pid_running(SERVICE_MANAGER);
    ASSERT_GT(manager, 0);
    const std::uint64_t before = bytes_read_by(manager);
    cv::test::agent::set_answer("grant");
    const auto reply = as_user(caller + " bless " + kLabel);
    EXPECT_EQ(reply.out.rfind("3 ", 0), 0U) << reply.out;
    EXPECT_NE(reply.out.find("larger than"), std::string::npos) << reply.out;
    EXPECT_LT(bytes_read_by(manager) - before, std::uint64_t{1} << 30);
    EXPECT_FALSE(present(kTool));
    EXPECT_TRUE(prompts().empty());
}

// --- Attacks by the user --------------------------------------------------------------------

TEST_F(HelperInstall, ATamperedHelperInTheBundleIsNeverInstalledNorPromptedFor) {
    const std::string helper = kBundle + "/Contents/Library/LaunchServices/" + kLabel;
    // One byte appended by the user is enough to make the bundle's helper differ from the one that
    // was signed.
    ASSERT_EQ(as_user("/bin/sh -c 'printf x >> \"" + helper + "\"'").status, 0);
    // With an administrator who would agree, only the check of the helper itself can stop the
    // installation. The empty prompt list then shows that the check comes before the question.
    cv::test::agent::set_answer("grant");
    const auto installed = cli("install");
    EXPECT_NE(installed.status, 0);
    EXPECT_NE(installed.out.find("CFErrorDomainLaunchd 3"), std::string::npos) << installed.out;
    EXPECT_FALSE(present(kTool));
    EXPECT_FALSE(present(kJob));
    EXPECT_TRUE(prompts().empty());
}

TEST_F(HelperInstall, AHelperThatIsALinkInTheBundleIsRefused) {
    const std::string helper = kBundle + "/Contents/Library/LaunchServices/" + kLabel;
    // The link leads to the genuine, unchanged file, so its content is not the reason for refusal;
    // error 5 here differs from the 3 a changed helper gives.
    ASSERT_EQ(as_user("/bin/sh -c 'mv \"" + helper +
                      "\" /Users/jo/real && ln -s /Users/jo/real \"" + helper + "\"'")
                  .status,
              0);
    cv::test::agent::set_answer("grant");
    const auto installed = cli("install");
    EXPECT_NE(installed.out.find("CFErrorDomainLaunchd 5"), std::string::npos) << installed.out;
    EXPECT_FALSE(present(kTool));
    EXPECT_TRUE(prompts().empty());
}

TEST_F(HelperInstall, AForeignProgramGetsNoBlessEvenWithTheGenuineBundleAround) {
    // A bundle of the user's own with Clearvane's helper and information list, and a program of
    // its own in Contents/MacOS.
    const std::string evil = "/Users/jo/Evil.app";
    // Everything copied is genuine except the calling program, so the reply depends on who asks
    // and not on the helper being offered.
    ASSERT_EQ(as_user("/bin/sh -c 'mkdir -p " + evil + "/Contents/MacOS && cp -R " + kBundle +
                      "/Contents/Library " + kBundle + "/Contents/Info.plist " + evil +
                      "/Contents/ && cp " + SM_CLIENT + " " + evil + "/Contents/MacOS/sm_client'")
                  .status,
              0);
    cv::test::agent::set_answer("grant");
    const auto reply = as_user(evil + "/Contents/MacOS/sm_client bless " + kLabel);
    // rfind with position 0 can match only at the start, so this tests that the reply begins with
    // "3 ".
    EXPECT_EQ(reply.out.rfind("3 ", 0), 0U) << reply.out;
    // Not in a bundle at all.
    EXPECT_EQ(as_user(std::string(SM_CLIENT) + " bless " + kLabel).out.rfind("5 ", 0), 0U);
    EXPECT_FALSE(present(kTool));
    EXPECT_TRUE(prompts().empty());
}

TEST_F(HelperInstall, TheScriptRunnerRunsOnlyTheHelpersFixedCommandsAndOnlyWhenAllowed) {
    install();
    cv::test::touch("/Users/Shared/keep");
    struct Case {
        std::string script;
        const char* answer;
        std::string reply_prefix;
    };
    // The first six scripts must be turned down with -60031 although the administrator would grant
    // them: a foreign path, an extra command, an extra argument, a path climbing out with "..",
    // another job's description and a command substitution. The last two are one of the helper's
    // own commands, so their result comes from the administrator's answer.
    const std::vector<Case> cases{
        {"rm /Users/Shared/keep", "grant", "-60031 "},
        {"rm " + kJob + ";rm -rf /Users/Shared", "grant", "-60031 "},
        {"rm " + kJob + " /Users/Shared/keep", "grant", "-60031 "},
        {"rm /Library/LaunchDaemons/../../Users/Shared/keep.plist", "grant", "-60031 "},
        {"rm /Library/LaunchDaemons/other.plist;rm " + kTool, "grant", "-60031 "},
        {"rm " + kJob + "`touch /Users/Shared/x`", "grant", "-60031 "},
        {"rm " + kJob, "refuse", "-60005 "},
        {"rm " + kJob, "cancel", "-60006 "},
    };
    for (const auto& c : cases) {
        cv::test::agent::set_answer(c.answer);
        // The single quotes hand the script over as one argument with its semicolons and
        // backquotes intact, so that it is the runner that has to deal with them.
        const auto reply = as_user(std::string(SM_CLIENT) + " script '" + c.script + "'");
        EXPECT_EQ(reply.out.rfind(c.reply_prefix, 0), 0U) << c.script << ": " << reply.out;
    }
    EXPECT_TRUE(present("/Users/Shared/keep"));
    EXPECT_FALSE(present("/Users/Shared/x"));
    // The one acceptable script was refused and then cancelled, so the job description must still
    // be there.
    EXPECT_TRUE(present(kJob));
    EXPECT_TRUE(present(kTool));
    // Eight scripts were sent, but only the refused and the cancelled one reached the agent; the
    // other six were rejected before any question.
    EXPECT_EQ(prompts().size(), 2U) << "only the well-formed script was put to the administrator";
}

} // namespace
