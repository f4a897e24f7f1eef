/*
 * Builds the state of a library after applications were removed, on top of the leftover fixture's
 * loader and layout. Loading reads one JSON file and a second one that it names for the installed
 * applications, and notes the group under which each leftover of a removed application is
 * expected. Laying out runs the leftover layout twice, first for the installed applications and
 * then for the rest, and finally gives some items to other users. That step has to come last,
 * because the layout gives items in the home folder to the main owner.
 */
#include "tests/support/orphan_fixture.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace cv::test {
namespace {

namespace stdfs = std::filesystem;

nlohmann::json read_json(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return nlohmann::json::parse(in);
}

// Gives the item and what it holds to the user, and in the per-user temporary folders the
// folders above it too, as that user's own area.
cv::Status give_to(const std::string& path, const std::string& user) {
    // getpwnam returns static storage that a later lookup may overwrite, so the ids are used
    // before another lookup is made.
    const passwd* pw = ::getpwnam(user.c_str());
    if (pw == nullptr) {
        return cv::Error{ENOENT, "no user " + user};
    }
    const auto give = [&](const stdfs::path& p) {
        return ::lchown(p.c_str(), pw->pw_uid, pw->pw_gid) == 0;
    };
    if (!give(path)) {
        return cv::Error{errno, "cannot give " + path + " to " + user};
    }
    std::error_code ec;
    // symlink_status looks at the item itself, so a link to a folder is not walked. Failures
    // inside the folder are ignored, unlike one on the item.
    if (stdfs::is_directory(stdfs::symlink_status(path, ec))) {
        for (const auto& e : stdfs::recursive_directory_iterator(path, ec)) {
            (void)give(e.path());
        }
    }
    const std::string area = "/private/var/folders/vd/";
    // For /private/var/folders/vd/ab/T/x this gives T and then ab, and stops at vd, whose path
    // lacks the trailing "/" of area.
    for (stdfs::path p = stdfs::path(path).parent_path(); p.string().starts_with(area);
         p = p.parent_path()) {
        if (!give(p)) {
            return cv::Error{errno, "cannot give " + p.string() + " to " + user};
        }
    }
    return cv::Ok{};
}

} // namespace

OrphanFixture load_orphan_fixture(const std::string& home) {
    const std::string data = CV_ORPHAN_DATA;
    const nlohmann::json j = read_json(data);
    OrphanFixture fixture;
    // A relative installed_from is resolved against the data file's folder, not the working
    // directory.
    const std::string installed =
        (stdfs::path(data).parent_path() / j.at("installed_from").get<std::string>()).string();
    fixture.installed = load_leftover_fixture(installed, home);
    for (const auto& b : j.at("bundles")) {
        LeftoverApp app;
        app.name = b.at("name").get<std::string>();
        app.identifier = b.at("identifier").get<std::string>();
        app.path = leftover_item(b.at("path"), home).path;
        fixture.bundles.push_back(std::move(app));
    }
    for (const auto& f : j.at("files")) {
        fixture.files.push_back(leftover_item(f, home));
    }
    for (const auto& r : j.at("removed")) {
        RemovedApp app;
        app.name = r.at("name").get<std::string>();
        app.identifier = r.at("identifier").get<std::string>();
        app.path = r.at("path").get<std::string>();
        for (const auto& l : r.at("leftovers")) {
            LeftoverItem item = leftover_item(l, home);
            std::string group = app.identifier;
            if (l.is_object() && l.contains("group")) {
                group = l.at("group").get<std::string>();
            }
            // Must precede the move below, which may empty item.path. If a path occurs twice,
            // emplace keeps the first group.
            fixture.expected.emplace(item.path, group);
            app.leftovers.push_back(std::move(item));
        }
        fixture.removed.push_back(std::move(app));
    }
    for (const auto& l : j.at("left_alone")) {
        LeftoverItem item = leftover_item(l, home);
        // contains() is false for a plain string, so only an object can name an owner.
        if (l.contains("owner")) {
            fixture.owners.emplace(item.path, l.at("owner").get<std::string>());
        }
        fixture.left_alone.push_back(std::move(item));
    }
    return fixture;
}

cv::Status lay_out_orphan_fixture(const OrphanFixture& fixture, const std::string& home,
                                  uid_t owner, gid_t group) {
    if (auto made = lay_out_leftover_fixture(fixture.installed, home, owner, group); !made) {
        return made;
    }
    // The rest as one more fixture: the bundles as its applications, every item left alone.
    LeftoverFixture rest;
    rest.host = fixture.installed.host;
    rest.apps = fixture.bundles;
    rest.left_alone = fixture.files;
    for (const RemovedApp& app : fixture.removed) {
        rest.left_alone.insert(rest.left_alone.end(), app.leftovers.begin(), app.leftovers.end());
    }
    rest.left_alone.insert(rest.left_alone.end(), fixture.left_alone.begin(),
                           fixture.left_alone.end());
    if (auto made = lay_out_leftover_fixture(rest, home, owner, group); !made) {
        return made;
    }
    // The map goes in path order, so where two items share a folder of the per-user area, the
    // later path's user ends up owning it.
    for (const auto& [path, user] : fixture.owners) {
        if (auto given = give_to(path, user); !given) {
            return given;
        }
    }
    return cv::Ok{};
}

} // namespace cv::test
