#include "shared/installed_apps.h"

#include "platform/bundle/bundle.h"
#include "platform/bundle/embedded.h"
#include "platform/fs/fs.h"
#include "platform/plist/plist.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "shared/safety.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace cv::leftovers {
namespace {

// A value for which label_count gives 0 is dropped, so a publisher such as "Acme Software" (a
// space, no dot) does not become a key to match files by.
void add_identifier(std::vector<std::string>& ids, const std::string& id) {
    if (label_count(id) == 0) {
        return;
    }
    const bool seen = std::any_of(ids.begin(), ids.end(),
                                  [&](const std::string& other) { return same_name(other, id); });
    if (!seen) {
        ids.push_back(id);
    }
}

void add_name(std::vector<std::string>& names, const std::string& name) {
    if (name.empty() || name == "N/A") {
        return;
    }
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::string& n) { return same_name(n, name); })) {
        names.push_back(name);
    }
}

bool is_real_folder(const std::string& path) {
    const auto attributes = fs::attributes(path);
    return attributes && attributes->type == fs::FileType::Directory;
}

bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() &&
           text::equals_ascii_ignoring_case(s.substr(0, prefix.size()), prefix);
}

// ".TEAMID12AB" as issued (ten capitals or digits), or "group.", before a group's identifier.
std::size_t group_prefix_length(std::string_view group) {
    if (starts_with_ignoring_case(group, "group.")) {
        return 6;
    }
    if (group.size() > 11 && group[10] == '.' &&
        std::all_of(group.begin(), group.begin() + 10,
                    [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); })) {
        return 11;
    }
    return 0;
}

// The application groups in the entitlements the bundle's executable carries, when it carries
// any. The executable's name is the bundle's word: one name inside Contents/MacOS, reached
// without a link.
// contents: the real folders in the bundle's Contents when they were just listed, so that
// Contents/MacOS is not looked at again.
// opened: the bundle's Contents held open, so that the executable is reached from it.
std::vector<std::string> application_groups(const std::string& bundle_path,
                                            const std::string& executable,
                                            const std::vector<std::string>* contents = nullptr,
                                            const bundle::OpenContents* opened = nullptr) {
    std::vector<std::string> groups;
    const std::string macos = bundle_path + "/Contents/MacOS";
    const bool reached =
        contents != nullptr
            ? std::find(contents->begin(), contents->end(), "MacOS") != contents->end()
            : is_real_folder(bundle_path + "/Contents") && is_real_folder(macos);
    if (!is_single_name(executable) || !reached) {
        return groups;
    }
    const std::size_t most = plist::Limits{}.max_bytes;
    const auto bytes = opened != nullptr
                           ? bundle::embedded_section_of_file(opened->folder, "MacOS/" + executable,
                                                              bundle::kEntitlementsSection, most)
                           : bundle::embedded_section_of_file(macos + "/" + executable,
                                                              bundle::kEntitlementsSection, most);
    if (!bytes) {
        return groups;
    }
    const auto entitlements = plist::parse(*bytes);
    const plist::Value* listed =
        entitlements ? entitlements->find("com.apple.security.application-groups") : nullptr;
    const plist::Array* array = listed != nullptr ? listed->as_array() : nullptr;
    if (array == nullptr) {
        return groups;
    }
    for (const plist::Value& v : *array) {
        if (const std::string* group = v.as_string()) {
            groups.push_back(*group);
        }
    }
    return groups;
}

// An identifier the application declares for itself: never one of Apple's, whose extension
// points and groups are the system's, not the application's.
void add_declared(std::vector<std::string>& ids, const std::string& id) {
    if (!starts_with_ignoring_case(id, "com.apple.")) {
        add_identifier(ids, id);
    }
}

// The bundles inside, and what the application declares for its extensions and app groups: the
// points its extensions serve and the groups in its entitlements and theirs, each with its team
// or "group." prefix and without.
// opened: the bundle's Contents as the information list was read from it, when it could be.
void add_nested(Application& app, const std::string& executable,
                const bundle::OpenContents* opened) {
    // Contents is listed once, for the bundles inside and for Contents/MacOS.
    const auto contents = opened != nullptr ? std::optional(opened->folders)
                                            : bundle::contents_folders(app.install_path);
    const std::vector<bundle::NestedBundle> nested =
        contents ? bundle::nested_bundles(app.install_path, *contents)
                 : std::vector<bundle::NestedBundle>{};
    for (const bundle::NestedBundle& b : nested) {
        add_identifier(app.identifiers, b.identifier);
    }
    app.tool_identifiers = app.identifiers;
    std::vector<std::string> groups =
        contents ? application_groups(app.install_path, executable, &*contents, opened)
                 : std::vector<std::string>{};
    for (const bundle::NestedBundle& b : nested) {
        const bool extension = b.path.starts_with(app.install_path + "/Contents/PlugIns/") ||
                               b.path.starts_with(app.install_path + "/Contents/Extensions/");
        if (!extension) {
            continue;
        }
        if (!b.extension_point.empty()) {
            add_declared(app.identifiers, b.extension_point);
        }
        for (std::string& group : application_groups(b.path, b.executable)) {
            groups.push_back(std::move(group));
        }
    }
    for (const std::string& group : groups) {
        const std::size_t prefix = group_prefix_length(group);
        if (starts_with_ignoring_case(std::string_view(group).substr(prefix), "com.apple.")) {
            continue;
        }
        add_declared(app.identifiers, group);
        if (prefix > 0) {
            add_declared(app.identifiers, group.substr(prefix));
        }
    }
}

// Where a scan notes what it could not read; nowhere for the scans that need not know.
using UnreadList = std::vector<Unread>*;

void note(UnreadList unread, std::string path, std::string why) {
    if (unread != nullptr) {
        unread->push_back(Unread{std::move(path), std::move(why)});
    }
}

void note_walk(UnreadList unread, const std::string& root, const fs::WalkReport& walked) {
    if (walked.unreadable > 0) {
        const std::string first =
            walked.first_unreadable.empty() ? root : root + "/" + walked.first_unreadable;
        note(unread, first, std::strerror(walked.first_unreadable_error));
    }
    if (walked.unreached > 0) {
        note(unread, root + "/" + walked.first_unreached, "could not be reached");
    }
}

Application read_installed(const std::string& path, UnreadList unread = nullptr) {
    Application app;
    app.install_path = path;
    std::string executable;
    // Contents opened once serves the information list, the listing and the executable; where it
    // cannot be (a link, a folder that cannot be listed) each is read by its path.
    const auto opened = bundle::open_contents(path);
    if (const auto info = opened ? bundle::info_document(*opened) : bundle::info_document(path)) {
        const auto values =
            info->find_strings({"CFBundleIdentifier", "CFBundleName", "CFBundleExecutable"});
        if (values[0]) {
            add_identifier(app.identifiers, *values[0]);
        }
        if (values[1]) {
            add_name(app.names, *values[1]);
        }
        if (values[2]) {
            add_name(app.names, *values[2]);
            executable = *values[2];
        }
    }
    add_nested(app, executable, opened ? &*opened : nullptr);
    if (app.identifiers.empty() && unread != nullptr) {
        // A list that is there and cannot be read names an identifier nobody knows.
        const std::string info = path + "/Contents/Info.plist";
        const Status read = fs::read_whole_file(info);
        if (!read && read.error().code != ENOENT && read.error().code != ENOTDIR) {
            note(unread, info, std::strerror(read.error().code));
        }
    }
    return app;
}

bool has_extension(const std::string& name, std::string_view extension) {
    const std::string ext = text::path_extension(name);
    // The length test has to come first: std::equal walks the whole of ext and would read past a
    // shorter extension. The unsigned char casts keep std::tolower defined for bytes above 0x7F.
    return ext.size() == extension.size() &&
           std::equal(ext.begin(), ext.end(), extension.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// The bundles a scan reads, in the order it finds them; reading them comes after, in parallel.
using Found = std::vector<std::string>;

void scan_folder(const std::string& root, std::string_view extension, Found& out,
                 UnreadList unread) {
    auto names = fs::list_directory(root);
    if (!names) {
        if (names.error().code != ENOENT && names.error().code != ENOTDIR) {
            note(unread, root, std::strerror(names.error().code));
        }
        return;
    }
    for (const std::string& name : *names) {
        const std::string path = text::append_path_component(root, name);
        if (!has_extension(name, extension) || fs::is_symbolic_link_or_alias(path)) {
            continue;
        }
        out.push_back(path);
    }
}

// Every application bundle at any depth below root, the bundles themselves not entered (the
// bundles inside one are its own, read with it). The walk follows no link.
void scan_tree(const std::string& root, Found& out, UnreadList unread) {
    const fs::WalkReport walked = fs::walk(root, [&](const fs::WalkItem& item) {
        if (item.type != fs::FileType::Directory) {
            return fs::WalkAction::SkipDescendants;
        }
        const std::string relative(item.relative_path);
        if (has_extension(relative, "app")) {
            out.push_back(root + "/" + relative);
            return fs::WalkAction::SkipDescendants;
        }
        return fs::WalkAction::Descend;
    });
    note_walk(unread, root, walked);
}

void scan_at_depth(const std::string& root, unsigned depth, Found& out, UnreadList unread) {
    std::vector<std::string> folders;
    const fs::WalkReport walked = fs::walk(root, [&](const fs::WalkItem& item) {
        if (item.depth > depth) {
            return fs::WalkAction::SkipDescendants;
        }
        if (item.depth == depth && item.type == fs::FileType::Directory &&
            !has_extension(std::string(item.relative_path), "app")) {
            folders.push_back(root + "/" + std::string(item.relative_path));
        }
        return item.depth < depth ? fs::WalkAction::Descend : fs::WalkAction::SkipDescendants;
    });
    note_walk(unread, root, walked);
    for (const std::string& folder : folders) {
        scan_folder(folder, "app", out, unread);
    }
}

Found find_installed(const std::vector<std::string>& homes, UnreadList unread) {
    Found out;
    // The applications folders at any depth: what the inventory lists and what it does not
    // (~/Applications/JetBrains Toolbox/PyCharm CE.app) claims alike.
    scan_tree("/Applications", out, unread);
    scan_at_depth("/opt/Autodesk", 2, out, unread);
    scan_tree("/System/Applications", out, unread);
    for (const std::string& home : homes) {
        scan_tree(text::append_path_component(home, "Applications"), out, unread);
        scan_folder(text::append_path_component(home, "Desktop"), "app", out, unread);
    }
    scan_folder("/Library/PreferencePanes", "prefPane", out, unread);
    for (const std::string& home : homes) {
        scan_folder(text::append_path_component(home, "Library/PreferencePanes"), "prefPane", out,
                    unread);
    }
    return out;
}

// One bundle as a scan read it, with what of it could not be read.
struct ReadBundle {
    Application app;
    std::vector<Unread> unread;
};

// Runs work(0) .. work(count - 1) on up to eight threads (as many as the process may use), each
// taking the next index: the bundles' reads wait on the file system, not on each other.
void for_each_bundle(std::size_t count, const std::function<void(std::size_t)>& work) {
    constexpr std::size_t kMostThreads = 8;
    constexpr std::size_t kPerThread = 32;
    const std::size_t threads = std::min({sys::usable_cores(), kMostThreads, count / kPerThread});
    if (threads < 2) {
        for (std::size_t i = 0; i < count; ++i) {
            work(i);
        }
        return;
    }
    std::atomic<std::size_t> next{0};
    const auto drain = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            work(i);
        }
    };
    {
        // Each bundle costs a few opens and closes; on the process's one descriptor table the
        // threads would mostly wait for each other. The reads reach everything by path.
        std::vector<std::jthread> pool;
        for (std::size_t t = 1; t < threads; ++t) {
            pool.emplace_back([&] {
                (void)sys::own_descriptor_table();
                drain();
            });
        }
        drain();
    }
}

// The reading a SharedReading keeps for its command: each bundle read once, by its path.
struct Kept {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<const ReadBundle>> bundles;
    // A reading started ahead (SharedReading::read_ahead): later scans wait for it rather than
    // read the same bundles beside it.
    std::shared_future<void> ahead;
};

std::mutex g_kept_lock;
std::shared_ptr<Kept> g_kept; // while a SharedReading lives

std::vector<Application> scan_installed(const std::vector<std::string>& homes, UnreadList unread,
                                        bool ahead = false) {
    std::shared_ptr<Kept> kept;
    std::shared_future<void> started;
    {
        const std::lock_guard<std::mutex> hold(g_kept_lock);
        kept = g_kept;
        if (kept && !ahead) {
            started = kept->ahead;
        }
    }
    if (started.valid()) {
        started.wait();
    }
    // The folders are listed afresh every time, so that what was installed or removed since is
    // seen; a bundle already read in this command (a SharedReading) is not read again.
    const Found paths = find_installed(homes, unread);
    std::vector<std::shared_ptr<const ReadBundle>> read(paths.size());
    if (kept) {
        const std::lock_guard<std::mutex> hold(kept->lock);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (const auto it = kept->bundles.find(paths[i]); it != kept->bundles.end()) {
                read[i] = it->second;
            }
        }
    }
    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!read[i]) {
            missing.push_back(i);
        }
    }
    for_each_bundle(missing.size(), [&](std::size_t m) {
        auto bundle = std::make_shared<ReadBundle>();
        bundle->app = read_installed(paths[missing[m]], &bundle->unread);
        read[missing[m]] = std::move(bundle);
    });
    if (kept) {
        const std::lock_guard<std::mutex> hold(kept->lock);
        for (const std::size_t i : missing) {
            kept->bundles.emplace(paths[i], read[i]);
        }
    }
    std::vector<Application> out;
    out.reserve(read.size());
    for (const auto& bundle : read) {
        out.push_back(bundle->app);
        for (const Unread& u : bundle->unread) {
            note(unread, u.path, u.why);
        }
    }
    return out;
}

} // namespace

Application read_application(const std::string& install_path, const std::string& name,
                             const std::string& publisher) {
    Application app;
    app.install_path = install_path;
    add_identifier(app.identifiers, publisher);
    add_name(app.names, name);
    std::string executable;
    std::vector<std::string> blessed;
    if (const auto info = bundle::info_document(install_path)) {
        if (auto listed = info->find_string("CFBundleExecutable")) {
            add_name(app.names, *listed);
            executable = std::move(*listed);
        }
        // The tools the application may install as root name themselves here.
        const auto value = info->to_value();
        const plist::Value* tools = value ? value->find("SMPrivilegedExecutables") : nullptr;
        if (const plist::Dict* named = tools != nullptr ? tools->as_dict() : nullptr) {
            for (const auto& [tool, requirement] : *named) {
                blessed.push_back(tool);
            }
        }
    }
    add_nested(app, executable, nullptr);
    for (const std::string& tool : blessed) {
        add_identifier(app.tool_identifiers, tool);
    }
    return app;
}

std::vector<Application> installed_applications(const std::vector<std::string>& homes) {
    return scan_installed(homes, nullptr);
}

std::vector<Application> installed_applications(const std::vector<std::string>& homes,
                                                std::vector<Unread>& unread) {
    return scan_installed(homes, &unread);
}

Application read_bundle(const std::string& path) {
    return read_installed(path);
}

SharedReading::SharedReading() {
    const std::lock_guard<std::mutex> hold(g_kept_lock);
    if (!g_kept) {
        g_kept = std::make_shared<Kept>();
        owner_ = true;
    }
}

SharedReading::~SharedReading() {
    if (owner_) {
        std::shared_future<void> started;
        {
            const std::lock_guard<std::mutex> hold(g_kept_lock);
            started = g_kept->ahead;
        }
        if (started.valid()) {
            started.wait();
        }
        const std::lock_guard<std::mutex> hold(g_kept_lock);
        g_kept.reset();
    }
}

void SharedReading::read_ahead(const std::vector<std::string>& homes) {
    if (!owner_) {
        return;
    }
    const std::lock_guard<std::mutex> hold(g_kept_lock);
    if (g_kept->ahead.valid()) {
        return;
    }
    g_kept->ahead = std::async(std::launch::async, [homes] {
                        (void)scan_installed(homes, nullptr, true);
                    }).share();
}

std::vector<std::string> claim_homes(const std::vector<std::string>& homes) {
    std::vector<std::string> out;
    const auto add = [&](const std::string& home) {
        if (!home.empty() && std::find(out.begin(), out.end(), home) == out.end()) {
            out.push_back(home);
        }
    };
    for (const std::string& home : homes) {
        add(home);
    }
    if (auto users = fs::list_directory("/Users")) {
        for (const std::string& name : *users) {
            const std::string home = "/Users/" + name;
            const auto attributes = fs::attributes(home);
            // Any directory counts, /Users/Shared included; one without application folders simply
            // adds nothing to a scan.
            if (attributes && attributes->type == fs::FileType::Directory) {
                add(home);
            }
        }
    }
    return out;
}

} // namespace cv::leftovers
