// The removal plan and instruction files that the application leaves for the helper, in its
// bundle's Contents folder or in the user's own plan folder: their names, keys, places and
// property-list forms, written atomically.
#pragma once

#include "platform/base/result.h"
#include "platform/plist/plist.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::plan {

inline constexpr const char* kFoldersFilesFile = "Delete_FoldersFiles.txt";
inline constexpr const char* kRemovalCmlFile = "Delete_Cml.txt";
inline constexpr const char* kRemovalCmlAllFile = "Delete_Cml_All.txt";
inline constexpr const char* kRemovalCmlAllYesFile = "Delete_Cml_AllYes.txt";
inline constexpr const char* kRemovalCmlShellFile = "Delete_Cml_Shell.txt";
// What the user keeps of this removal: the leftovers unticked and those excluded in Settings.
inline constexpr const char* kKeepFile = "Delete_Keep.txt";

// Every file of the channel, for discarding what an earlier analysis left.
inline constexpr std::array<const char*, 6> kAllFiles = {
    kFoldersFilesFile,     kRemovalCmlFile,      kRemovalCmlAllFile,
    kRemovalCmlAllYesFile, kRemovalCmlShellFile, kKeepFile};

inline constexpr const char* kKeyAppName = "AppName";
inline constexpr const char* kKeyPublisher = "Publisher";
inline constexpr const char* kKeyIsDirPath = "IsDirPath";
inline constexpr const char* kKeyFilePath = "FilePath";
inline constexpr const char* kKeyHomeDirPath = "CurrentUserHomeDirPath";
inline constexpr const char* kKeyRemovalCml = "RemovalCml";
inline constexpr const char* kIsDirPathYes = "YES";
inline constexpr const char* kKeyWhy = "Why";

// The helper's fixed view of the application's Contents folder.
inline constexpr const char* kHelperContentsPath = "/Applications/Clearvane.app/Contents";

// Where the installed application leaves the same files when its user cannot write its Contents
// folder (a package or a management system installed it as root): a folder of that user's own,
// home + "/Library/Application Support/" + the application's identifier.
std::string user_plan_folder(const std::string& home);

// The folders the helper takes a plan from, in the order it looks: the user's own plan folder,
// then the installed application's Contents folder. The first that holds a plan is the one.
std::vector<std::string> plan_folders(const std::string& home);

struct Plan {
    std::string AppName;
    std::string Publisher;
    std::string IsDirPath = kIsDirPathYes;
    std::string FilePath;
    std::string CurrentUserHomeDirPath;
};

// The plan's "AppName" and "Publisher" as the inventory takes them from a bundle's information
// list: "CFBundleName", else "CFBundleExecutable", else "N/A"; "CFBundleIdentifier", else "N/A".
struct BundleNames {
    std::string AppName = "N/A";
    std::string Publisher = "N/A";
};
BundleNames bundle_names(const std::optional<std::string>& bundle_name,
                         const std::optional<std::string>& executable,
                         const std::optional<std::string>& identifier);

// The three dictionaries of the plan, in their order.
plist::Value plan_value(const Plan& plan);
// An array of one dictionary holding the command line.
plist::Value removal_cml_value(const std::string& removal_cml);

// A plan as the helper takes it: an array of exactly three dictionaries whose element 1 has
// "IsDirPath" equal to "YES" ignoring case, and whose texts are all present. Anything else:
// none (the helper then skips the removal).
std::optional<Plan> plan_from_value(const plist::Value& value);
// "RemovalCml" of element 0, when the value is an array whose first element has that text.
std::optional<std::string> removal_cml_from_value(const plist::Value& value);

// The same, from a file's bytes (the helper reads the file itself, through a safe descriptor)
// or from a path.
std::optional<Plan> parse_plan(std::string_view bytes);
std::optional<std::string> parse_removal_cml(std::string_view bytes);
std::optional<Plan> read_plan(const std::string& path);
std::optional<std::string> read_removal_cml(const std::string& path);

// Atomic XML property-list writes (temporary file, fsync, rename).
Status write_plan(const std::string& path, const Plan& plan);
Status write_removal_cml(const std::string& path, const std::string& removal_cml);

// One item the removal leaves, and why, as the user's side judged it. Root takes only the
// path, and only to keep an item its own sweeps would take.
struct KeptItem {
    std::string FilePath;
    std::string Why;
    bool operator==(const KeptItem&) const = default;
};
// An array of one dictionary per item, FilePath and Why.
plist::Value keep_value(const std::vector<KeptItem>& items);
// The items of such an array; an element without a FilePath text is skipped. None for anything
// that is not such an array within the caps of a plan file.
std::optional<std::vector<KeptItem>> parse_keep(std::string_view bytes);
Status write_keep(const std::string& path, const std::vector<KeptItem>& items);

// contents_path joined with a file name.
std::string file_path(const std::string& contents_path, std::string_view file_name);

} // namespace cv::plan
