// The inventory scanner: the fixed roots, the folder, sub-folder, depth and preference-pane scans,
// the name map and the filters of one full scan.
#include "app/inventory/lib_TargetInstalledAppInfoEx.h"
#include "app/inventory/main_controller.h"
#include "app/lib_funs_util.h"
#include "app/work_threads.h"
#include "platform/bundle/bundle.h"
#include "platform/fs/fs.h"
#include "platform/text/text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <thread>

namespace cv {
namespace {

bool has_extension(const std::string& name, std::string_view extension) {
    return text::equals(text::path_extension(name), extension);
}

// Never an entry of a listing.
bool is_dot_entry(std::string_view name) {
    return name.empty() || name == "." || name == "..";
}

// A Mac's file systems hold only names that are UTF-8 text, and so do the record's texts, the
// window, the command line's JSON and the removal plan: a bundle named otherwise would be listed
// under a path that does not exist. It is not listed; the commands that take its path say why.
bool is_text(std::string_view name) {
    return text::is_valid_utf8(name);
}

// The record of the bundle named name in folder, whose path is path, with the family and
// visibility verdicts of an application (none for a preference pane); `hidden` says whether the
// visibility rules hide it. Everything is looked up from the folder already open. The date is
// attrs' or, with date_from_path, the bundle's own when first asked for.
AppRecord read_bundle(const fs::Folder& folder, const std::string& name, const std::string& path,
                      const std::optional<fs::Attributes>& attrs, bool date_from_path,
                      bool isPrefPane, bool& hidden) {
    lib_TargetInstalledAppInfo::Scanned scanned;
    scanned.install_path = path;

    // The keys the record takes, read in one pass over the information list.
    enum Key { IconFile, Name, Executable, Identifier, ShortVersion, kKeyCount };
    static constexpr std::array<const char*, kKeyCount> kKeys{
        "CFBundleIconFile", "CFBundleName", "CFBundleExecutable", "CFBundleIdentifier",
        "CFBundleShortVersionString"};
    std::array<std::optional<std::string>, kKeyCount> values;
    // A list beyond the caps of an outside list (plist::Limits) reads as none: the bundle is
    // listed as one without a list, as every other reader of it takes it.
    if (const auto info = bundle::info_document(folder, name)) {
        info->find_strings(kKeys, values);
    }

    if (attrs) {
        scanned.modified = attrs->modified;
    }
    scanned.modified_from_path = date_from_path;
    scanned.file_icon = true;
    if (const auto& icon = values[IconFile]) {
        // Whether it is there is asked when the icon is: a window shows a few at a time.
        if (auto file = bundle::resource_file_name(text::deleting_path_extension(*icon),
                                                   text::path_extension(*icon))) {
            scanned.large_icon_resource = std::move(*file);
        }
    }
    if (values[Name]) {
        scanned.name = std::move(*values[Name]);
    } else if (values[Executable]) {
        scanned.name = std::move(*values[Executable]);
    }
    if (values[Identifier]) {
        scanned.publisher = std::move(*values[Identifier]);
    }
    if (values[ShortVersion]) {
        scanned.version = std::move(*values[ShortVersion]);
    }
    hidden = false;
    if (!isPrefPane) {
        scanned.classification = lib_TargetInstalledAppInfoEx::fun_TIAIE_GetApp_Classification(
            path, scanned.name, scanned.publisher);
        hidden = lib_TargetInstalledAppInfoEx::fun_TIAIE_App_IsNoShow(path, scanned.name,
                                                                      scanned.publisher);
    }
    return std::make_shared<lib_TargetInstalledAppInfo>(std::move(scanned));
}

} // namespace

void Form_Pelm_Controller::fun_GetInstalledApps(bool isAppleOnly,
                                                const std::string& Str_SearchAppName) {
    mpu_marray_UntrustedApps.clear();
    mpr_array_ScannedAppNames.clear();
    if (mpr_array_MalwaresList.empty()) {
        malware_list_wanted();
    }
    mpu_arraycontroller_InstalledApps.clearSelection();
    std::vector<AppRecord> previous;
    mpu_arraycontroller_InstalledApps.replaceContent(previous);
    release_off_path(std::move(previous));
    fun_ScanRoots();
    finish_scan(isAppleOnly, Str_SearchAppName);
}

void Form_Pelm_Controller::release_off_path(std::vector<AppRecord> records) {
    if (mpr_thread_Release.joinable()) {
        mpr_thread_Release.join();
    }
    if (records.empty()) {
        return;
    }
    mpr_thread_Release = std::jthread([gone = std::move(records)]() mutable { gone.clear(); });
}

void Form_Pelm_Controller::fun_ScanRoots() {
    const std::string home = fs::home_directory();
    // The bundles and the sub-folders of /Applications/ from one listing of it.
    if (const auto applications = fs::list_directory_entries("/Applications/")) {
        scan_folder("/Applications/", "app", false, &*applications);
        scan_sub_folders("/Applications/", *applications, false);
    }
    fun_GetInstalledApps_ByRootPath_GetSubDirApp("/Applications/Utilities/Adobe Creative Cloud/",
                                                 false);
    fun_GetInstalledApps_ByRootPath_EnumSubDirApp("/Applications/Autodesk/", 1, false);
    fun_GetInstalledApps_ByRootPath_EnumSubDirApp("/opt/Autodesk/", 2, false);
    fun_GetInstalledApps_ByRootPath("/System/Applications/", false);
    fun_GetInstalledApps_ByRootPath(text::append_path_component(home, "/Applications/"), false);
    fun_GetInstalledApps_ByRootPath(text::append_path_component(home, "Desktop"), false);
    fun_GetInstalledPrefPane_ByRootPath("/Library/PreferencePanes/", false);
    fun_GetInstalledPrefPane_ByRootPath(
        text::append_path_component(home, "/Library/PreferencePanes/"), false);
}

void Form_Pelm_Controller::finish_scan(bool isAppleOnly, const std::string& Str_SearchAppName) {
    // The map learns every scanned name, also those the filters hide.
    std::vector<AppRecord> shown =
        listed_by_name(std::move(mpu_array_TargetInstalledAppInfo), isAppleOnly, Str_SearchAppName,
                       mpu_dic_AllTargetInstalledAppInfo);

    mpu_arraycontroller_InstalledApps.removeAllContent();
    mpu_array_TargetInstalledAppInfo.clear();
    mpu_array_TargetInstalledAppInfo.reserve(shown.size());
    for (AppRecord& record : shown) {
        mpu_arraycontroller_InstalledApps.addObject(std::move(record));
    }

    lib_TargetInstalledAppInfoEx::fun_TIAIE_AllCount_For_Adobe(mpu_array_TargetInstalledAppInfo);
    lib_TargetInstalledAppInfoEx::fun_TIAIE_AllCount_For_Autodesk(mpu_array_TargetInstalledAppInfo);
}

void Form_Pelm_Controller::scan_folder(const std::string& rootPath, const std::string& extension,
                                       bool isPrefPane,
                                       const std::vector<fs::ListedEntry>* listed) {
    std::vector<fs::ListedEntry> own;
    if (listed == nullptr) {
        auto names = fs::list_directory_entries(rootPath);
        if (!names) {
            return;
        }
        own = std::move(*names);
        listed = &own;
    }
    std::vector<const fs::ListedEntry*> entries;
    for (const fs::ListedEntry& entry : *listed) {
        if (has_extension(entry.name, extension) && is_text(entry.name)) {
            entries.push_back(&entry);
        }
    }
    const auto folder = fs::Folder::open(rootPath);
    if (!folder) {
        return;
    }

    // Reading a bundle and asking the rules about it touch nothing shared, so a large folder is
    // read on several threads; what the list sees is then added here, in the folder's order.
    struct Found {
        AppRecord record; // none for a link or alias
        bool hidden = false;
        std::string name;       // of an application, for the untrusted test
        bool untrusted = false; // on the malware list, which nothing changes meanwhile
    };
    std::vector<Found> found(entries.size());
    const auto read_one = [&](std::size_t i) {
        const std::string& name = entries[i]->name;
        const std::string path = text::append_path_component(rootPath, name);
        const std::optional<fs::FileType> type = entries[i]->type;
        if (type == fs::FileType::SymbolicLink) {
            return;
        }
        // What the listing calls a folder (or a device, a pipe) is neither a link nor an alias:
        // its date is read when someone asks for it. A regular file, or an entry the listing
        // cannot type, takes one lstat for the link and alias test and the date.
        if (type && type != fs::FileType::Regular) {
            found[i].record =
                read_bundle(*folder, name, path, std::nullopt, true, isPrefPane, found[i].hidden);
            return;
        }
        const auto read = folder->attributes(name);
        const auto attrs = read ? std::optional(*read) : std::nullopt;
        if (attrs && fs::is_symbolic_link_or_alias(path, *attrs)) {
            return;
        }
        found[i].record =
            read_bundle(*folder, name, path, attrs, false, isPrefPane, found[i].hidden);
    };
    const auto read_and_test = [&](std::size_t i) {
        read_one(i);
        Found& f = found[i];
        if (f.record && !isPrefPane) {
            f.name = f.record->mpu_str_Name();
            f.untrusted = on_malware_list(mpr_array_MalwaresList, f.name);
        }
    };
    for_each_index(entries.size(), read_and_test);

    for (Found& f : found) {
        if (!f.record) {
            continue;
        }
        if (!isPrefPane) {
            // Hidden applications are tested too.
            mpr_array_ScannedAppNames.push_back(std::move(f.name));
            if (f.untrusted) {
                add_untrusted(mpr_array_ScannedAppNames.back());
            }
        }
        if (!f.hidden) {
            mpu_array_TargetInstalledAppInfo.push_back(std::move(f.record));
        }
    }
}

AppRecord Form_Pelm_Controller::fun_GetInstalledApp_ByPath(const std::string& path) const {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0 || !is_text(path)) {
        return nullptr;
    }
    const std::string name = path.substr(slash + 1);
    const std::string folder = path.substr(0, slash);
    const auto folder_scanned = [&](const std::string& root) {
        return text::append_path_component(root, name) == path;
    };
    // The folder as the sub-folder scan of root forms it: an entry directly in root that is
    // neither an application nor a link or alias.
    const auto sub_folder_scanned = [&](const std::string& root) {
        const std::size_t at = folder.rfind('/');
        if (at == std::string::npos || folder.substr(0, at + 1) != root) {
            return false;
        }
        const std::string entry = folder.substr(at + 1);
        return !is_dot_entry(entry) && !has_extension(entry, "app") &&
               !lib_funs_util::fun_Path_IsSymbolicLinkorAlias(
                   text::append_path_component(root, entry)) &&
               folder_scanned(root + entry);
    };
    // The folder as the depth scan of root forms it: real folders all the way down, the last at
    // exactly the target depth and not an application.
    const auto depth_scanned = [&](const std::string& root, unsigned depth) {
        if (!folder.starts_with(root)) {
            return false;
        }
        const std::string relative = folder.substr(root.size());
        const std::vector<std::string> parts = text::path_components(relative);
        if (parts.size() != depth || relative.starts_with("/") || relative.ends_with("/") ||
            has_extension(parts.back(), "app")) {
            return false;
        }
        std::string at = root;
        for (const std::string& part : parts) {
            if (is_dot_entry(part)) {
                return false;
            }
            at = text::append_path_component(at, part);
            const auto attrs = fs::attributes(at);
            if (!attrs || attrs->type != fs::FileType::Directory) {
                return false;
            }
        }
        return folder_scanned(root + relative);
    };
    const std::string home = fs::home_directory();
    bool isPrefPane = false;
    if (has_extension(name, "app")) {
        if (!folder_scanned("/Applications/") && !sub_folder_scanned("/Applications/") &&
            !sub_folder_scanned("/Applications/Utilities/Adobe Creative Cloud/") &&
            !depth_scanned("/Applications/Autodesk/", 1) && !depth_scanned("/opt/Autodesk/", 2) &&
            !folder_scanned("/System/Applications/") &&
            !folder_scanned(text::append_path_component(home, "/Applications/")) &&
            !folder_scanned(text::append_path_component(home, "Desktop"))) {
            return nullptr;
        }
    } else if (has_extension(name, "PrefPane")) {
        isPrefPane = true;
        if (!folder_scanned("/Library/PreferencePanes/") &&
            !folder_scanned(text::append_path_component(home, "/Library/PreferencePanes/"))) {
            return nullptr;
        }
    } else {
        return nullptr;
    }
    // The folder scan lists only what is there, and passes links and aliases over.
    const auto parent = fs::Folder::open(folder);
    if (!parent) {
        return nullptr;
    }
    const auto read = parent->attributes(name);
    if (!read || fs::is_symbolic_link_or_alias(path, *read)) {
        return nullptr;
    }
    bool hidden = false;
    AppRecord record = read_bundle(*parent, name, path, *read, false, isPrefPane, hidden);
    return hidden ? nullptr : record;
}

void Form_Pelm_Controller::fun_GetInstalledApps_ByRootPath(const std::string& rootPath,
                                                           bool /*Bool_IsShowMacApp*/) {
    scan_folder(rootPath, "app", false);
}

void Form_Pelm_Controller::fun_GetInstalledPrefPane_ByRootPath(const std::string& rootPath,
                                                               bool /*Bool_IsShowMacApp*/) {
    scan_folder(rootPath, "PrefPane", true);
}

void Form_Pelm_Controller::fun_GetInstalledApps_ByRootPath_GetSubDirApp(const std::string& rootPath,
                                                                        bool Bool_IsShowMacApp) {
    if (auto names = fs::list_directory_entries(rootPath)) {
        scan_sub_folders(rootPath, *names, Bool_IsShowMacApp);
    }
}

void Form_Pelm_Controller::scan_sub_folders(const std::string& rootPath,
                                            const std::vector<fs::ListedEntry>& listed,
                                            bool Bool_IsShowMacApp) {
    for (const fs::ListedEntry& entry : listed) {
        const std::string& name = entry.name;
        // The name tests first: they cost no system call.
        if (has_extension(name, "app") || !is_text(name) ||
            lib_funs_util::fun_Path_IsSymbolicLinkorAlias(
                text::append_path_component(rootPath, name))) {
            continue;
        }
        fun_GetInstalledApps_ByRootPath(rootPath + name, Bool_IsShowMacApp);
    }
}

void Form_Pelm_Controller::fun_GetInstalledApps_ByRootPath_EnumSubDirApp(
    const std::string& rootPath, unsigned Uint_TargetDirLevel, bool Bool_IsShowMacApp) {
    std::vector<std::string> targets;
    fs::walk(rootPath, [&](const fs::WalkItem& item) {
        if (item.depth < Uint_TargetDirLevel) {
            return fs::WalkAction::Descend;
        }
        // Nothing below the target depth can be a target: never walk there.
        if (item.depth == Uint_TargetDirLevel && item.type == fs::FileType::Directory &&
            !has_extension(std::string(item.relative_path), "app") && is_text(item.relative_path)) {
            targets.emplace_back(item.relative_path);
        }
        return fs::WalkAction::SkipDescendants;
    });
    for (const std::string& relative : targets) {
        fun_GetInstalledApps_ByRootPath(rootPath + relative, Bool_IsShowMacApp);
    }
}

} // namespace cv
