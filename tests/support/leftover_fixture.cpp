/*
 * Turns a JSON description of installed applications and the files they leave into real bundles,
 * files and folders. Loading builds structs in memory, expanding "~/" on the way, and throws when
 * the data cannot be read. Laying out writes to the disk and returns the first failed step as a
 * cv::Status. For an application it makes the missing parents, the bundle and then its leftovers;
 * the items to be left alone come after the applications. Ownership is decided by comparing paths
 * with a list of owned roots.
 */
#include "tests/support/leftover_fixture.h"

#include "tests/support/fixture.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unistd.h>

namespace cv::test {
namespace {

namespace stdfs = std::filesystem;

// With home "/Users/a", "~/Library" becomes "/Users/a" + "/Library". A bare "~", or one further
// inside the path, stays as it is.
std::string expand(const std::string& path, const std::string& home) {
    return path.starts_with("~/") ? home + path.substr(1) : path;
}

// Makes the parents of path; those at or below one of the owned roots go to owner:group.
cv::Status make_parents(const stdfs::path& path, const std::vector<std::string>& owned_roots,
                        uid_t owner, gid_t group) {
    // Filled deepest first: for /a/b/c/file with only /a there, it holds /a/b/c and then /a/b. The
    // walk ends at a folder that exists, at the root, or at the empty parent of a relative path.
    std::vector<stdfs::path> missing;
    for (stdfs::path p = path.parent_path(); !p.empty() && p != p.root_path();
         p = p.parent_path()) {
        if (stdfs::exists(p)) {
            break;
        }
        missing.push_back(p);
    }
    // Backwards, since create_directory makes one level and fails when the parent is missing.
    // Folders that were already there are not in the list and keep their owner.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        std::error_code ec;
        stdfs::create_directory(*it, ec);
        if (ec) {
            return cv::Error{ec.value(), "cannot make " + it->string() + ": " + ec.message()};
        }
        for (const std::string& root : owned_roots) {
            // The "/" added to the root keeps /Users/ab from matching /Users/a; the root itself
            // does not match either. In the braced Error, errno is read before the message is
            // built, which could change it.
            if (it->string().starts_with(root + "/") && ::chown(it->c_str(), owner, group) != 0) {
                return cv::Error{errno, "cannot give " + it->string()};
            }
        }
    }
    return cv::Ok{};
}

// A path outside the owned roots keeps its owner and counts as success. lchown changes a link
// itself, not its target.
cv::Status give(const std::string& path, const std::vector<std::string>& owned_roots, uid_t owner,
                gid_t group) {
    for (const std::string& root : owned_roots) {
        if (path.starts_with(root + "/") && ::lchown(path.c_str(), owner, group) != 0) {
            return cv::Error{errno, "cannot give " + path};
        }
    }
    return cv::Ok{};
}

// libplist's dictionary and array take over the nodes put into them, so freeing dict at the end
// frees the whole tree.
std::string job_plist(const LeftoverItem& item) {
    plist_t dict = plist_new_dict();
    // stem() drops only the last extension: com.example.agent.plist gives the label
    // com.example.agent.
    const std::string label = stdfs::path(item.path).stem().string();
    plist_dict_set_item(dict, "Label", plist_new_string(label.c_str()));
    if (item.program) {
        plist_dict_set_item(dict, "Program", plist_new_string(item.program->c_str()));
    }
    if (!item.arguments.empty()) {
        plist_t args = plist_new_array();
        for (const std::string& a : item.arguments) {
            plist_array_append_item(args, plist_new_string(a.c_str()));
        }
        plist_dict_set_item(dict, "ProgramArguments", args);
    }
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(dict, &xml, &length);
    std::string out(xml, length);
    plist_to_xml_free(xml);
    plist_free(dict);
    return out;
}

// A folder wins over the launch job fields: program and arguments are ignored for it. For a file,
// either of them makes the content a job's plist instead of the plain leftover text.
cv::Status make_item(const LeftoverItem& item, const std::vector<std::string>& owned_roots,
                     uid_t owner, gid_t group) {
    if (auto made = make_parents(item.path, owned_roots, owner, group); !made) {
        return made;
    }
    if (item.folder) {
        std::error_code ec;
        // A folder that is already there sets no error, so an item may name one made earlier.
        stdfs::create_directory(item.path, ec);
        if (ec) {
            return cv::Error{ec.value(), "cannot make " + item.path};
        }
        if (auto given = give(item.path, owned_roots, owner, group); !given) {
            return given;
        }
        const std::string inside = item.path + "/data";
        if (auto written = write_file(inside, leftover_content(inside)); !written) {
            return written;
        }
        return give(inside, owned_roots, owner, group);
    }
    const bool job = item.program || !item.arguments.empty();
    if (auto written = write_file(item.path, job ? job_plist(item) : leftover_content(item.path));
        !written) {
        return written;
    }
    return give(item.path, owned_roots, owner, group);
}

} // namespace

// The trailing "/" is noted and cut before expansion: "~/Library/Caches/x/" with home "/Users/a"
// gives folder = true and the path "/Users/a/Library/Caches/x". An object without "path" throws.
LeftoverItem leftover_item(const nlohmann::json& j, const std::string& home) {
    LeftoverItem item;
    std::string path = j.is_string() ? j.get<std::string>() : j.at("path").get<std::string>();
    if (path.ends_with("/")) {
        item.folder = true;
        path.pop_back();
    }
    item.path = expand(path, home);
    if (j.is_object()) {
        if (j.contains("program")) {
            item.program = expand(j.at("program").get<std::string>(), home);
        }
        if (j.contains("arguments")) {
            for (const auto& a : j.at("arguments")) {
                item.arguments.push_back(expand(a.get<std::string>(), home));
            }
        }
        item.why = j.value("why", "");
    }
    return item;
}

cv::Status make_leftover_app_bundle(const LeftoverApp& app) {
    BundleSpec bundle;
    bundle.strings = {{"CFBundleName", app.name}, {"CFBundleIdentifier", app.identifier}};
    if (!app.executable.empty()) {
        bundle.strings.emplace_back("CFBundleExecutable", app.executable);
    }
    if (!app.app_groups.empty()) {
        // The groups travel in an entitlements section of the executable's image, so without an
        // executable there is nothing to carry them.
        if (app.executable.empty()) {
            return cv::Error{EINVAL, app.name + ": application groups need an executable"};
        }
        bundle.executable = ExecutableSpec{
            app.executable, std::nullopt,
            elf_image_with_sections({{"__entitlements", entitlements_xml(app.app_groups)}})};
    }
    if (auto made = make_bundle(app.path, bundle); !made) {
        return made;
    }
    for (const NestedSpec& nested : app.bundles) {
        const std::string at = app.path + "/" + nested.at;
        BundleSpec inner;
        inner.strings = {{"CFBundleIdentifier", nested.identifier}};
        if (!nested.extension_point.empty()) {
            plist_t extension = plist_new_dict();
            plist_dict_set_item(extension, "NSExtensionPointIdentifier",
                                plist_new_string(nested.extension_point.c_str()));
            inner.nodes.emplace_back("NSExtension", PlistNode(extension));
        }
        auto made = nested.identifier.empty() ? write_file(at, "#!/bin/sh\n", 0755)
                                              : make_bundle(at, inner);
        if (!made) {
            return made;
        }
    }
    return cv::Ok{};
}

std::string leftover_content(const std::string& path) {
    return "leftover of " + path + "\n";
}

LeftoverFixture load_leftover_fixture(const std::string& home) {
    return load_leftover_fixture(CV_LEFTOVER_DATA, home);
}

LeftoverFixture load_leftover_fixture(const std::string& json_path, const std::string& home) {
    std::ifstream in(json_path);
    if (!in) {
        throw std::runtime_error("cannot read " + json_path);
    }
    const nlohmann::json j = nlohmann::json::parse(in);
    LeftoverFixture fixture;
    fixture.host = j.at("host").get<std::string>();
    for (const auto& a : j.at("applications")) {
        LeftoverApp app;
        app.name = a.at("name").get<std::string>();
        app.identifier = a.at("identifier").get<std::string>();
        app.executable = a.value("executable", "");
        app.path = expand(a.at("path").get<std::string>(), home);
        // value() with an empty array makes the key optional, while at() throws when a key is
        // missing.
        for (const auto& b : a.value("bundles", nlohmann::json::array())) {
            app.bundles.push_back(NestedSpec{b.at("at").get<std::string>(),
                                             b.value("identifier", ""),
                                             b.value("extension_point", "")});
        }
        for (const auto& g : a.value("app_groups", nlohmann::json::array())) {
            app.app_groups.push_back(g.get<std::string>());
        }
        for (const auto& l : a.at("leftovers")) {
            app.leftovers.push_back(leftover_item(l, home));
        }
        fixture.apps.push_back(std::move(app));
    }
    for (const auto& l : j.at("left_alone")) {
        fixture.left_alone.push_back(leftover_item(l, home));
    }
    return fixture;
}

cv::Status lay_out_leftover_fixture(const LeftoverFixture& fixture, const std::string& home,
                                    uid_t owner, gid_t group) {
    const std::vector<std::string> owned = {home, "/private/var/folders"};
    for (const LeftoverApp& app : fixture.apps) {
        // Done before the bundle, because the bundle builder is given no owner and could not hand
        // new parents over.
        if (auto made = make_parents(app.path, owned, owner, group); !made) {
            return made;
        }
        if (auto made = make_leftover_app_bundle(app); !made) {
            return made;
        }
        // For the same reason a bundle in the home folder is handed over after it is made. The
        // walk yields what lies inside, so the bundle folder needs its own call. A failed lchown
        // is ignored here.
        if (app.path.starts_with(home + "/")) {
            std::error_code ec;
            for (const auto& e : stdfs::recursive_directory_iterator(app.path, ec)) {
                (void)::lchown(e.path().c_str(), owner, group);
            }
            (void)::lchown(app.path.c_str(), owner, group);
        }
        for (const LeftoverItem& item : app.leftovers) {
            if (auto made = make_item(item, owned, owner, group); !made) {
                return made;
            }
        }
    }
    for (const LeftoverItem& item : fixture.left_alone) {
        if (auto made = make_item(item, owned, owner, group); !made) {
            return made;
        }
    }
    return cv::Ok{};
}

} // namespace cv::test
