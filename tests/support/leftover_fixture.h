// The leftover fixture: installed applications with the files they leave behind, kept as data
// (tests/data/leftovers/applications.json) and laid out in a world by these builders.
#pragma once

#include "platform/base/result.h"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cv::test {

// One file or folder of the fixture, with '~' already replaced by the home folder.
struct LeftoverItem {
    std::string path; // without a trailing "/"
    bool folder = false;
    std::optional<std::string> program; // a launch job's "Program"
    std::vector<std::string> arguments; // or its "ProgramArguments"
    std::string why;                    // for items no removal may take
};

struct NestedSpec {
    std::string at;                // inside the bundle, such as Contents/PlugIns/Share.appex
    std::string identifier;        // empty: a privileged tool, a plain file named by its identifier
    std::string extension_point{}; // an app extension's NSExtensionPointIdentifier
};

struct LeftoverApp {
    std::string name;
    std::string identifier;
    std::string executable; // may be empty
    std::string path;
    std::vector<NestedSpec> bundles;
    std::vector<LeftoverItem> leftovers;
    // The application groups of the entitlements its executable (named "executable") carries.
    std::vector<std::string> app_groups{};
};

struct LeftoverFixture {
    std::string host; // the machine's host identifier of per-host preferences
    std::vector<LeftoverApp> apps;
    std::vector<LeftoverItem> left_alone;
};

// The fixture in the repository (CV_LEFTOVER_DATA at build time), for the given home folder.
LeftoverFixture load_leftover_fixture(const std::string& home);
LeftoverFixture load_leftover_fixture(const std::string& json_path, const std::string& home);

// One item as the data gives it: a path ("~/" for the home folder, a trailing "/" for a folder)
// or an object with the path and a launch job's program or arguments, and why it stays.
LeftoverItem leftover_item(const nlohmann::json& j, const std::string& home);

// Makes every application bundle (with its nested bundles) and every item. Whatever is made
// inside the home folder or /private/var/folders is given to owner:group, as the user's own.
cv::Status lay_out_leftover_fixture(const LeftoverFixture& fixture, const std::string& home,
                                    uid_t owner, gid_t group);

// Makes one application's bundle with the bundles inside it (parents owned by root).
cv::Status make_leftover_app_bundle(const LeftoverApp& app);

// The bytes a fixture file holds: its own path, so sizes differ from item to item.
std::string leftover_content(const std::string& path);

} // namespace cv::test
