// The privileged tools an application installed as root: the launch daemon whose program is
// /Library/PrivilegedHelperTools/<identifier the application carries>, and that tool. A removal
// unloads the job through the service manager and then removes both, as root for its users and
// for the user with an administrator's yes; nothing else is unloaded or removed, whatever a
// bundle the user wrote claims. Against the root helper under the service manager.
#include "tests/app/cli/installed.h"
#include "tests/support/as_user.h"
#include "tests/support/cli_json.h"
#include "tests/support/fixture.h"
#include "tests/support/wait.h"
#include "tests/support/world_agent.h"
#include "tests/support/world_helpers.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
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
const std::string kDaemons = "/Library/LaunchDaemons/";
const std::string kTools = "/Library/PrivilegedHelperTools/";

const std::string kAsJo = cv::test::as_user_command(cv::test::jo_at_home().registered_with_agent());

cv::test::CommandOutcome cli_as_root(const std::string& args) {
    return cv::test::run_command(kCli + " " + args + " </dev/null");
}

cv::test::CommandOutcome cli_as_jo(const std::string& args) {
    return cv::test::run_command(kAsJo + kCli + " " + args + " </dev/null");
}

void sh(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The service manager's view: the loaded jobs' labels, each with whether its process runs.
std::set<std::string> loaded_jobs() {
    const auto listed = cv::test::run_command("/bin/launchctl list");
    EXPECT_EQ(listed.status, 0) << listed.out;
    std::set<std::string> out;
    std::istringstream lines(listed.out);
    std::string line;
    std::getline(lines, line); // the heading
    while (std::getline(lines, line)) {
        const std::string pid = line.substr(0, line.find('\t'));
        out.insert(line.substr(line.rfind('\t') + 1) + (pid == "-" ? "" : " running"));
    }
    return out;
}

bool loaded(const std::string& label) {
    return cv::test::run_command("/bin/launchctl list " + label + " 2>/dev/null").status == 0;
}

// Every entry below the folders a removal may touch, the Trash folders, Clearvane's own
// bundle, its log in the home and the histories of removals aside.
std::set<std::string> manifest() {
    std::set<std::string> out;
    const std::vector<std::string> skipped = {
        kJo + "/.Trash",
        kRootTrash,
        "/Applications/Clearvane.app",
        kJo + "/Library/Application Support/Clearvane",
        kJo + "/Library/Application Support/" APP_IDENTIFIER,
        "/private/var/root/Library/Application Support/" APP_IDENTIFIER};
    for (const char* root : {"/Applications", "/Library", "/Users", "/private/var/root"}) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const std::string p = it->path().string();
            if (std::any_of(skipped.begin(), skipped.end(), [&](const std::string& s) {
                    return p == s || p.starts_with(s + "/");
                })) {
                it.disable_recursion_pending();
                continue;
            }
            out.insert(p);
        }
    }
    return out;
}

std::set<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

std::set<std::string> texts(const nlohmann::json& array) {
    std::set<std::string> out;
    for (const auto& item : array) {
        out.insert(item.get<std::string>());
    }
    return out;
}

// A launch daemon as a vendor's installer leaves it, root's: its job runs `program` (the world's
// stand-in daemon, serving `label` on its handed-over socket) from the moment it is loaded.
void install_daemon(const std::string& label, const std::string& program, bool program_key = true) {
    const std::string description = kDaemons + label + ".plist";
    std::string keys = program_key ? "<key>Program</key><string>" + program + "</string>" : "";
    keys += "<key>ProgramArguments</key><array><string>" + program + "</string><string>" + label +
            "</string></array>";
    ASSERT_TRUE(cv::test::write_file(
                    description,
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                    "<key>Label</key><string>" +
                        label + "</string>" + keys + "<key>MachServices</key><dict><key>" + label +
                        "</key><true/></dict><key>RunAtLoad</key><true/></dict></plist>\n")
                    .ok());
    sh("/bin/launchctl load " + description);
    ASSERT_TRUE(cv::test::eventually([&] { return loaded_jobs().count(label + " running") != 0; }))
        << label;
}

// The tool itself, root's, and its daemon loaded.
void install_tool(const std::string& identifier, bool program_key = true) {
    const std::string tool = kTools + identifier;
    sh("install -o root -g wheel -m 0755 " FAKE_JOB " " + tool);
    install_daemon(identifier, tool, program_key);
}

// An application carrying a tool of that identifier in Contents/Library/LaunchServices.
void make_app_with_tool(const std::string& path, const std::string& name, const std::string& id,
                        const std::string& tool) {
    ASSERT_TRUE(cv::test::make_app(path, name, id).ok());
    ASSERT_TRUE(
        cv::test::write_file(path + "/Contents/Library/LaunchServices/" + tool, "tool", 0755).ok());
}

class PrivilegedTools : public cv::test::WorldTest {
protected:
    void SetUp() override {
        cv::test::agent::set_answer("grant");
        // Root's home has its library, as on a Mac: root's history of removals goes there.
        sh("mkdir -p '/private/var/root/Library/Application Support'");
        // Another vendor's, which stays throughout.
        make_app_with_tool("/Applications/Other.app", "Other", "com.other.app", "com.other.helper");
        install_tool("com.other.helper");
        touch(kJo + "/Library/Caches/com.other.app/c");
        sh("chown -R jo:staff " + kJo + "/Library");
    }
};

// Root, as a management system runs it, for jo: the daemon of each identifier the application
// carries (a tool in LaunchServices, a name of SMPrivilegedExecutables, a nested bundle's
// identifier), by Program or by ProgramArguments, unloaded and removed with the tool.
TEST_F(PrivilegedTools, RootUnloadsAndRemovesTheDaemonAndToolOfEachIdentifierCarried) {
    struct Case {
        const char* name;
        std::string app;
        std::string tool; // the identifier
        bool program_key;
    };
    const std::vector<Case> cases = {
        {"a tool in LaunchServices", "/Applications/Tunnel.app", "com.example.tunnel.helper", true},
        {"a name in SMPrivilegedExecutables", "/Applications/Mesh.app", "com.example.mesh.helper",
         false},
        {"a nested bundle's identifier", "/Applications/Relay.app", "com.example.relay.agent",
         true},
    };
    make_app_with_tool(cases[0].app, "Tunnel", "com.example.tunnel", cases[0].tool);
    cv::test::BundleSpec mesh;
    mesh.strings = {{"CFBundleName", "Mesh"}, {"CFBundleIdentifier", "com.example.mesh"}};
    plist_t blessed = plist_new_dict();
    plist_dict_set_item(blessed, "com.example.mesh.helper",
                        plist_new_string("identifier \"com.example.mesh.helper\""));
    mesh.nodes.emplace_back("SMPrivilegedExecutables", cv::test::PlistNode(blessed));
    ASSERT_TRUE(cv::test::make_bundle(cases[1].app, mesh).ok());
    ASSERT_TRUE(cv::test::make_app(cases[2].app, "Relay", "com.example.relay").ok());
    ASSERT_TRUE(cv::test::make_app(cases[2].app + "/Contents/Library/LoginItems/Relay Agent.app",
                                   "Relay Agent", "com.example.relay.agent")
                    .ok());
    for (const Case& c : cases) {
        install_tool(c.tool, c.program_key);
    }
    touch(kJo + "/Library/Caches/com.example.tunnel/c");
    sh("chown -R jo:staff " + kJo + "/Library");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string daemon = kDaemons + c.tool + ".plist";
        const std::string tool = kTools + c.tool;
        const std::set<std::string> jobs = loaded_jobs();
        ASSERT_TRUE(jobs.count(c.tool + " running")) << c.tool;
        const std::set<std::string> before = manifest();

        // The dry run lists both and changes nothing, the service manager's jobs included.
        const auto dry = cli_as_root("remove " + c.app + " --dry-run --user jo --json");
        ASSERT_EQ(dry.status, 0) << dry.out;
        EXPECT_EQ(cv::test::schema_errors("remove_dry_run", dry.out), "") << dry.out;
        const std::set<std::string> planned = texts(nlohmann::json::parse(dry.out)["trash"]);
        EXPECT_TRUE(planned.count(daemon) && planned.count(tool)) << dry.out;
        EXPECT_EQ(manifest(), before);
        EXPECT_EQ(loaded_jobs(), jobs);
        const auto listed = cli_as_root("leftovers " + c.app + " --json");
        EXPECT_EQ(cv::test::schema_errors("leftovers", listed.out), "") << listed.out;
        EXPECT_NE(listed.out.find("\"rule\":\"privileged tool\""), std::string::npos) << listed.out;

        const auto r = cli_as_root("remove " + c.app + " --yes --user jo --json");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(cv::test::schema_errors("remove", r.out), "") << r.out;
        const auto out = nlohmann::json::parse(r.out);
        EXPECT_EQ(out["result"], "removed");
        const std::set<std::string> removed = texts(out["removed"]);
        EXPECT_TRUE(removed.count(daemon) && removed.count(tool)) << r.out;
        for (const auto& w : out["went"]) {
            if (w["path"] == daemon || w["path"] == tool) {
                EXPECT_EQ(w["to"], "root-trash") << w;
            }
        }
        // Unloaded: its process ended and the service manager no longer has it; nothing else
        // was unloaded or stopped.
        EXPECT_FALSE(loaded(c.tool));
        EXPECT_TRUE(cv::test::eventually([&] { return cv::test::pid_running(tool) == 0; }));
        std::set<std::string> others = jobs;
        others.erase(c.tool + " running");
        EXPECT_EQ(loaded_jobs(), others);
        // The disk: the bundle, the daemon, the tool and jo's leftovers of it went, nothing else.
        std::set<std::string> gone = {daemon, tool};
        for (const std::string& p : before) {
            if (p == c.app || p.starts_with(c.app + "/") ||
                (c.tool == cases[0].tool && p.starts_with(kJo + "/Library/Caches/com.example."
                                                                "tunnel"))) {
                gone.insert(p);
            }
        }
        EXPECT_EQ(minus(before, manifest()), gone);
        EXPECT_EQ(minus(manifest(), before), std::set<std::string>());
    }
    EXPECT_TRUE(loaded("com.other.helper"));
    EXPECT_TRUE(present(kTools + "com.other.helper"));
}

// A bundle the user can write names root's work in the user's words: the administrator's
// prompt names the daemon and the tool, and without a yes both stay, loaded.
TEST_F(PrivilegedTools, AUserWritableBundlesToolGoesOnlyWithAYesThatNamesIt) {
    for (const char* answer : {"refuse", "grant"}) {
        SCOPED_TRACE(answer);
        const std::string id = std::string("com.example.") + answer;
        const std::string app = "/Applications/" + std::string(answer) + ".app";
        make_app_with_tool(app, answer, id, id + ".helper");
        sh("chown -R jo:staff '" + app + "'");
        install_tool(id + ".helper");
        const std::string daemon = kDaemons + id + ".helper.plist";
        const std::string tool = kTools + id + ".helper";
        cv::test::agent::set_answer(answer);
        const std::size_t asked = cv::test::agent::prompts().size();

        const auto r = cli_as_jo("remove '" + app + "' --yes --json");
        EXPECT_EQ(cv::test::schema_errors("remove", r.out), "") << r.out;
        const auto prompts = cv::test::agent::prompts();
        ASSERT_EQ(prompts.size(), asked + 1) << r.out;
        const std::string message = nlohmann::json::parse(prompts.back())["message"];
        EXPECT_NE(message.find("job unloaded, then removed: " + daemon), std::string::npos)
            << message;
        EXPECT_NE(message.find("tool removed: " + tool), std::string::npos) << message;
        EXPECT_EQ(message.find("com.other.helper"), std::string::npos) << message;
        EXPECT_FALSE(present(app));
        // Refused: both still there, and the result says so and why.
        const bool yes = std::string(answer) == "grant";
        EXPECT_EQ(r.status, yes ? 0 : 9) << r.out;
        const auto out = nlohmann::json::parse(r.out);
        const std::set<std::string> remaining =
            yes ? std::set<std::string>() : std::set<std::string>{daemon, tool};
        EXPECT_EQ(texts(out["remaining"]), remaining) << r.out;
        const std::set<std::string> removed = texts(out["removed"]);
        EXPECT_EQ(removed.count(daemon) + removed.count(tool), yes ? 2u : 0u) << r.out;
        EXPECT_EQ(out["not_run"].size(), yes ? 0u : 1u) << r.out;
        EXPECT_EQ(present(daemon), !yes);
        EXPECT_EQ(present(tool), !yes);
        EXPECT_EQ(loaded(id + ".helper"), !yes);
        EXPECT_TRUE(loaded("com.other.helper"));
    }
}

// Attacks as the user, with an administrator saying yes to the sweeps: a bundle of the user's
// claims another vendor's helper, the Removal Engine's own, a daemon whose program is a link,
// a daemon of Apple's label, Apple's identifiers and programs that are not exactly the tool's
// path. None of them is unloaded or removed; the user's own bundle still goes.
TEST_F(PrivilegedTools, NothingAUserWritableBundleClaimsBeyondItsOwnToolsIsUnloadedOrRemoved) {
    const std::string app = "/Applications/Sly.app";
    ASSERT_TRUE(cv::test::make_app(app, "Sly", "com.sly.app").ok());
    for (const char* tool : {"com.other.helper", HELPER_LABEL, "com.sly.link", "com.sly.apple",
                             "com.apple.installd.helper", "com.sly.dots", "com.sly.slash"}) {
        ASSERT_TRUE(
            cv::test::write_file(app + "/Contents/Library/LaunchServices/" + tool, "", 0755).ok());
    }
    sh("chown -R jo:staff " + app);
    // A root daemon whose program is a link to another vendor's tool.
    ASSERT_TRUE(cv::test::make_symlink(kTools + "com.other.helper", kTools + "com.sly.link").ok());
    install_daemon("com.sly.link", kTools + "com.sly.link");
    // Apple's label over a program the bundle names; a program of Apple's name.
    sh("install -o root -g wheel -m 0755 " FAKE_JOB " " + kTools + "com.sly.apple");
    install_daemon("com.apple.sly", kTools + "com.sly.apple");
    install_tool("com.apple.installd.helper");
    // The tool's path in other spellings.
    sh("install -o root -g wheel -m 0755 " FAKE_JOB " " + kTools + "com.sly.dots");
    install_daemon("com.sly.dots", "/Library/PrivilegedHelperTools/../PrivilegedHelperTools/"
                                   "com.sly.dots");
    sh("install -o root -g wheel -m 0755 " FAKE_JOB " " + kTools + "com.sly.slash");
    install_daemon("com.sly.slash", "/Library//PrivilegedHelperTools/com.sly.slash");
    touch(kJo + "/Library/Caches/com.sly.app/c");
    sh("chown -R jo:staff " + kJo + "/Library");

    const std::set<std::string> jobs = loaded_jobs();
    for (const char* label : {"com.other.helper", HELPER_LABEL, "com.sly.link", "com.apple.sly",
                              "com.apple.installd.helper", "com.sly.dots", "com.sly.slash"}) {
        ASSERT_TRUE(jobs.count(std::string(label) + " running")) << label;
    }
    const std::set<std::string> before = manifest();
    // Of them all, the listing names only the other vendor's, as kept for that vendor.
    const auto listed = cli_as_jo("leftovers " + app + " --json");
    std::set<std::string> tools;
    for (const auto& item : nlohmann::json::parse(listed.out)) {
        if (item["rule"] == "privileged tool") {
            tools.insert(item["path"].get<std::string>());
            EXPECT_EQ(item["kept"], "another installed application carries the privileged tool "
                                    "com.other.helper")
                << item;
        }
    }
    EXPECT_EQ(tools, (std::set<std::string>{kDaemons + "com.other.helper.plist",
                                            kTools + "com.other.helper"}));

    const auto r = cli_as_jo("remove " + app + " --yes --json");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(nlohmann::json::parse(r.out)["result"], "removed") << r.out;
    for (const std::string& prompt : cv::test::agent::prompts()) {
        EXPECT_EQ(prompt.find("job unloaded"), std::string::npos) << prompt;
    }
    EXPECT_EQ(loaded_jobs(), jobs);
    std::set<std::string> gone = {kJo + "/Library/Caches/com.sly.app",
                                  kJo + "/Library/Caches/com.sly.app/c"};
    for (const std::string& p : before) {
        if (p == app || p.starts_with(app + "/")) {
            gone.insert(p);
        }
    }
    EXPECT_EQ(minus(before, manifest()), gone);
    EXPECT_EQ(minus(manifest(), before), std::set<std::string>());
}

} // namespace
