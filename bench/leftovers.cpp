// The complete leftovers finding for one application, as a removal's listing runs it (the
// installed applications read for the claims, their entitlements included, every place of a
// removal, the folders other software shares among them, the deep walk of
// /private/var/folders/vd), in a world of
// 2,000 applications' leftovers (200 of them still installed) and 100,000 folders below
// /private/var/folders/vd, against find listing the same folders in the same run, on one thread
// each, and against the plain walk of bench/plain_walk.h over the same folders (find costs two to
// three times a walk; target 1.5 against the walk, which matches nothing). Runs inside the sandbox
// world as root:
//   BUILD/sandbox --as root -- BUILD/bench/bench_leftovers     (or: tools/bench BUILD)
#include "bench/bench_util.h"
#include "bench/plain_walk.h"
#include "shared/lib_funs_AppExtendDelete.h"
#include "tests/support/fixture.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kHome = "/private/var/root"; // the sweeps' home: the process's own
// 2,000 at the main size, and 40 x 50 x 50 folders below kVd; other sizes scale both.
const int kApps = cv::bench::scaled(2000);
constexpr int kInstalledEvery = 10;
// Installed, with a launch agent, a ByHost list and temporary folders.
const int kTarget = kApps > 770 ? 770 : 70;
constexpr const char* kVd = "/private/var/folders/vd";
// Against the floor of the same listing, which does none of the matching.
constexpr double kPlainTarget = 1.5;

std::vector<std::string> flat = {
    "/Users/Shared",
    "/private/var/root/Library/Application Support",
    "/Library/Application Support",
    "/private/var/root/Library/Preferences",
    "/Library/Preferences",
    "/Library/LaunchAgents",
    "/private/var/root/Library/LaunchAgents",
    "/Library/LaunchDaemons",
    "/private/var/root/Library/LaunchDaemons",
    "/private/var/root/Library/Caches",
    "/Library/Caches",
    "/private/var/root/Library/Cookies",
    "/private/var/root/Library/Saved Application State",
    "/private/var/root/Library/Containers",
    "/private/var/root/Library/Group Containers",
    "/private/var/root/Library/HTTPStorages",
    "/private/var/root/Library/Application Scripts",
    "/private/var/root/Library/WebKit",
    "/private/var/root/Library/Logs",
    "/Library/Logs",
    "/private/var/root/Library/Preferences/ByHost",
    "/private/var/root/Library/Application Support/com.apple.sharedfilelist/"
    "com.apple.LSSharedFileList.ApplicationRecentDocuments",
    "/Applications",
    "/System/Applications",
    "/private/var/root/Applications",
    "/private/var/root/Desktop",
    "/Library/PreferencePanes",
    "/private/var/root/Library/PreferencePanes",
    // The folders other software shares: a browser's hosts, the kits', the updaters', the
    // vendors' (the target's vendor's are added as they are made), and /Library itself.
    "/private/var/root/Library/Application Support/Google/Chrome/NativeMessagingHosts",
    "/private/var/root/Library/Application Support/Mozilla/NativeMessagingHosts",
    "/private/var/root/Library/Caches/KSCrashReports",
    "/private/var/root/Library/Caches/com.plausiblelabs.crashreporter.data",
    "/private/var/root/Library/Application Support/com.bugsnag.Bugsnag",
    "/private/var/root/Library/Caches/CloudKit",
    "/private/var/root/Library/Caches/CloudKit/com.apple.bird",
    "/private/var/root/Library/Application Support/CrashReporter",
    "/private/var/root/Library/Application Support/Caches",
    "/Library",
};

bool ok = true;
long entries = 0; // every name item() made directly in a flat folder

void dir(const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        ok = false;
    }
}
void file(const std::string& path, const std::string& content = "x") {
    ok = ok && cv::test::write_file(path, content).ok();
}
// One leftover directly in a flat folder: a folder holding a file, or a file.
void item(const std::string& folder, const std::string& name, bool folder_item) {
    if (std::find(flat.begin(), flat.end(), folder) != flat.end()) {
        ++entries;
    }
    if (folder_item) {
        dir(folder + "/" + name);
        file(folder + "/" + name + "/data");
    } else {
        file(folder + "/" + name);
    }
}

std::string identifier(int i) {
    return "com.vendor" + cv::bench::padded(i / 4, 3) + ".studio" + cv::bench::padded(i, 4);
}
std::string name(int i) {
    return "Studio " + cv::bench::padded(i, 4);
}
// The vendor's word of identifier(i), which names its folders.
std::string vendor(int i) {
    return "vendor" + cv::bench::padded(i / 4, 3);
}

// The items each application leaves; what the target's finding must list.
int lay_out_app(int i) {
    const std::string id = identifier(i);
    const std::string lib = std::string(kHome) + "/Library";
    int n = 0;
    const auto add = [&](const std::string& folder, const std::string& item_name, bool f) {
        item(folder, item_name, f);
        ++n;
    };
    add(lib + "/Application Support", name(i), true);
    add(lib + "/Caches", id, true);
    add(lib + "/Caches", id + ".ShipIt", true);
    add(lib + "/HTTPStorages", id, true);
    add(lib + "/HTTPStorages", id + ".binarycookies", false);
    add(lib + "/Preferences", id + ".plist", false);
    add(lib + "/Saved Application State", id + ".savedState", true);
    add(lib + "/WebKit", id, true);
    add(lib + "/Logs", name(i), true);
    if (i % 3 == 0) {
        add(lib + "/Containers", id, true);
        add(lib + "/Containers", id + ".share", true);
        add(lib + "/Application Scripts", id + ".share", true);
        add(lib + "/Group Containers", "ABCDE12345." + id, true);
    }
    if (i % 7 == 0) {
        add(lib + "/Preferences/ByHost", id + ".5F3C1C52-9A3E-4B7A-8B0C-2D1E6F7A8B9C.plist", false);
    }
    if (i % 10 == 0) {
        const std::string job = lib + "/LaunchAgents/" + id + ".agent.plist";
        ++entries;
        ++n;
        ok = ok && cv::test::write_file(
                       job, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                            "<dict><key>Label</key><string>" +
                                id + ".agent</string><key>Program</key><string>/Applications/" +
                                name(i) + ".app/Contents/MacOS/agent</string></dict></plist>\n")
                       .ok();
    }
    // In the folders other software shares: every installed application has an item in each,
    // the others in some.
    const bool installed = i % kInstalledEvery == 0;
    const std::string support = lib + "/Application Support";
    if (installed || i % 5 == 0) {
        add(support + "/Google/Chrome/NativeMessagingHosts", id + ".json", false);
        add(support + "/Mozilla/NativeMessagingHosts", id + ".json", false);
    }
    if (installed || i % 4 == 0) {
        add(lib + "/Caches/KSCrashReports", name(i), true);
    }
    if (installed || i % 4 == 1) {
        add(lib + "/Caches/com.plausiblelabs.crashreporter.data", id, true);
    }
    if (installed || i % 4 == 2) {
        add(support + "/com.bugsnag.Bugsnag", id, true);
    }
    if (installed || i % 4 == 3) {
        add(lib + "/Caches/CloudKit/com.apple.bird", "iCloud." + id, true);
    }
    if (installed || i % 3 == 0) {
        add(support + "/CrashReporter", name(i) + "_5F3C1C52-9A3E-4B7A-8B0C-2D1E6F7A8B9C.plist",
            false);
        add(support + "/Caches", name(i) + "-updater", true);
    }
    // Two of each vendor's four applications in its support folder, two in its caches.
    dir((i % 2 == 0 ? support : lib + "/Caches") + "/" + vendor(i));
    add((i % 2 == 0 ? support : lib + "/Caches") + "/" + vendor(i), name(i), true);
    if (installed) {
        // Alone in the vendor's system folder, which goes with it.
        dir("/Library/" + vendor(i));
        add("/Library/" + vendor(i), name(i), true);
        ++n;
        add(lib + "/Group Containers", "ABCDE12345.com." + vendor(i) + ".shared", true);
    }
    if (installed) {
        cv::test::BundleSpec bundle_spec;
        bundle_spec.strings = {{"CFBundleName", name(i)},
                               {"CFBundleIdentifier", id},
                               {"CFBundleExecutable", "Studio"}};
        bundle_spec.executable = cv::test::ExecutableSpec{
            "Studio", std::nullopt,
            cv::test::elf_image_with_sections(
                {{"__entitlements",
                  cv::test::entitlements_xml({"ABCDE12345.com." + vendor(i) + ".shared"})}})};
        ok = ok && cv::test::make_bundle("/Applications/" + name(i) + ".app", bundle_spec).ok();
        cv::test::BundleSpec share;
        share.strings = {{"CFBundleIdentifier", id + ".share"}};
        ok = ok && cv::test::make_bundle(
                       "/Applications/" + name(i) + ".app/Contents/PlugIns/Share.appex", share)
                       .ok();
        ++entries;
    }
    return n;
}

// 40 x 50 x 50 folders as the per-user temporary areas have them, the target's among them; at
// other sizes the 2,000 middle ones scaled, 25 to a top one where 50 do not divide them.
long lay_out_vd(int& target_items) {
    dir("/private/var/folders");
    dir(kVd);
    long folders = 0;
    const int pairs = cv::bench::scaled(40 * 50);
    const int mids = pairs % 50 == 0 ? 50 : 25;
    for (int a = 0; a < pairs / mids; ++a) {
        const std::string top =
            std::string(kVd) + "/" + char('a' + a % 26) + char('a' + a / 26) + "_5zx1qhk9w3v0000gn";
        dir(top);
        ++folders;
        for (int b = 0; b < mids; ++b) {
            const std::string mid = top + "/T" + std::to_string(b);
            dir(mid);
            ++folders;
            for (int c = 0; c < 50; ++c) {
                // Some leaves are applications' own, the target's in a few places.
                const int app = (a * 2500 + b * 50 + c) % kApps;
                const bool mine = c == 7 && b % 10 == 0 && a % 8 == 0;
                dir(mid + "/" +
                    (mine         ? identifier(kTarget) + ".cache"
                     : c % 5 == 0 ? identifier(app) + ".tmp"
                                  : "org.example.cache." + std::to_string(c)));
                ++folders;
                if (mine) {
                    ++target_items;
                } else if (c % 5 == 0 && app == kTarget) {
                    ++target_items;
                }
            }
        }
    }
    return folders;
}

// Runs argv with its standard output counted in lines.
long run_counted(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    long lines = 0;
    char buf[1 << 16];
    ssize_t got = 0;
    while ((got = read(fds[0], buf, sizeof buf)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            lines += buf[i] == '\n';
        }
    }
    close(fds[0]);
    if (started) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    return started ? lines : -1;
}

} // namespace

// What find lists of the flat folders: every name directly in each.
long flat_entries() {
    long n = 0;
    for (const std::string& f : flat) {
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator(f, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            ++n;
        }
    }
    return n;
}

int main() {
    cv::test::require_world();
    for (const std::string& f : flat) {
        ok = ok && cv::test::write_file(f + "/.keep", "").ok();
    }
    // The target's vendor's folders, which the finder lists as find does.
    flat.push_back("/private/var/root/Library/Application Support/" + vendor(kTarget));
    flat.push_back("/Library/" + vendor(kTarget));
    int target_items = 0;
    for (int i = 0; i < kApps; ++i) {
        const int n = lay_out_app(i);
        if (i == kTarget) {
            target_items += n;
        }
    }
    const long vd_folders = lay_out_vd(target_items);
    if (!ok) {
        std::perror("leftovers: laying out the world");
        return 2;
    }

    long found = 0;
    // The listing of a removal, as clearvane-cli leftovers runs it.
    const auto finding = [&] {
        found = static_cast<long>(
            cv::lib_funs_AppExtendDelete::fun_AppExtendDelete_Leftovers(
                "/Applications/" + name(kTarget) + ".app", name(kTarget), identifier(kTarget))
                .size());
    };
    long listed = 0;
    const auto reference = [&] {
        std::vector<std::string> args = {"/usr/bin/find"};
        args.insert(args.end(), flat.begin(), flat.end());
        args.insert(args.end(), {"-mindepth", "1", "-maxdepth", "1"});
        listed = run_counted(args);
        listed += run_counted({"/usr/bin/find", kVd, "-mindepth", "1", "-type", "d"});
    };
    // The floor of the same listing: each flat folder listed and the temporary folders walked,
    // written here (find costs two to three times a walk).
    long walked = 0;
    const auto plain = [&] {
        walked = 0;
        for (const std::string& f : flat) {
            walked += static_cast<long>(cv::bench::plain_list_count(f.c_str()));
        }
        walked += static_cast<long>(cv::bench::plain_walk_path(kVd));
    };
    const auto [ours, find] =
        cv::bench::paired_median_seconds(cv::bench::rounds(7), finding, reference);
    const auto [ours_p, plain_s] =
        cv::bench::paired_median_seconds(cv::bench::rounds(7), finding, plain);
    // Besides what item() made, the folders that are entries of others (ByHost in the
    // preferences, the kits' and vendors' folders, the world's /Applications/Utilities, ...).
    const long expected_listed = flat_entries() + vd_folders;
    if (flat_entries() < entries) {
        std::printf("the flat folders hold %ld entries, fewer than the %ld made\n", flat_entries(),
                    entries);
        return 1;
    }
    if (found != target_items || listed != expected_listed || walked != expected_listed) {
        std::printf("counts differ: found %ld of %d leftovers; find listed %ld, the plain walk "
                    "%ld of %ld entries\n",
                    found, target_items, listed, walked, expected_listed);
        return 1;
    }
    std::printf("found all %d leftovers of one application; find listed %ld entries\n",
                target_items, listed);
    cv::bench::unit_cost("leftovers of one application", static_cast<double>(listed), "entry", ours,
                         "find over the same folders", find);
    const std::string what = "leftovers of one application among " + cv::bench::count(kApps);
    const bool met = cv::bench::report(what.c_str(), ours, "find over the same folders", find, 1.2);
    const bool met_plain = cv::bench::report(what.c_str(), ours_p, "plain walk of the same folders",
                                             plain_s, kPlainTarget);
    return met && met_plain ? 0 : 1;
}
