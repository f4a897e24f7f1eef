// The finder of removed applications' leftovers, as clearvane-cli orphans runs it, over a library
// of 2,000 installed applications' items and 500 removed applications' items with 100,000
// folders below /private/var/folders/vd, against a plain walk of the same folders (the
// applications folders, the system's and the home's library, the temporary folders) in the same
// run, on one thread each. Runs inside the sandbox world as root:
//   BUILD/sandbox --as root -- BUILD/bench/bench_orphans     (or: tools/bench BUILD)
#include "bench/bench_util.h"
#include "bench/plain_walk.h"
#include "shared/orphan_finder.h"
#include "tests/support/fixture.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr const char* kHome = "/private/var/root"; // the process's own
const std::string kLib = std::string(kHome) + "/Library";
constexpr const char* kVd = "/private/var/folders/vd";
// 2,000 and 500 at the main size, with 40 x 50 x 50 folders below kVd; other sizes scale all.
const int kInstalled = cv::bench::scaled(2000);
const int kRemoved = cv::bench::scaled(500);
const int kProducts = cv::bench::scaled(100);

const char* const kWalked[] = {"/Applications", "/System/Applications", "/Library",
                               "/private/var/root/Library", kVd};

bool ok = true;
long expected = 0; // items the finder must offer

void dir(const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        ok = false;
    }
}
void file(const std::string& path, const std::string& content = "x") {
    ok = ok && cv::test::write_file(path, content).ok();
}
// A folder holding a file, or a file.
void item(const std::string& path, bool folder) {
    if (folder) {
        file(path + "/data");
    } else {
        file(path);
    }
}
void offered(const std::string& path, bool folder) {
    item(path, folder);
    ++expected;
}

std::string installed_id(int i) {
    return "com.vendor" + cv::bench::padded(i / 4, 3) + ".studio" + cv::bench::padded(i, 4);
}
std::string installed_name(int i) {
    return "Studio " + cv::bench::padded(i, 4);
}
std::string removed_id(int j) {
    return "org.maker" + cv::bench::padded(j, 3) + ".tool";
}
std::string removed_name(int j) {
    return "Tool " + cv::bench::padded(j, 3);
}

void job(const std::string& path, const std::string& label, const std::string& program) {
    file(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>Label</key><string>" +
                   label + "</string><key>Program</key><string>" + program +
                   "</string></dict></plist>\n");
}

void lay_out_installed(int i) {
    const std::string id = installed_id(i);
    const std::string name = installed_name(i);
    cv::test::BundleSpec bundle_spec;
    bundle_spec.strings = {{"CFBundleName", name}, {"CFBundleIdentifier", id}};
    const std::string bundle = "/Applications/" + name + ".app";
    ok = ok && cv::test::make_bundle(bundle, bundle_spec).ok();
    item(kLib + "/Application Support/" + name, true);
    item(kLib + "/Caches/" + id, true);
    item(kLib + "/Caches/" + id + ".ShipIt", true);
    item(kLib + "/HTTPStorages/" + id, true);
    item(kLib + "/Preferences/" + id + ".plist", false);
    item(kLib + "/Saved Application State/" + id + ".savedState", true);
    item(kLib + "/WebKit/" + id, true);
    item(kLib + "/Logs/" + name, true);
    if (i % 3 == 0) {
        cv::test::BundleSpec share;
        share.strings = {{"CFBundleIdentifier", id + ".share"}};
        ok = ok && cv::test::make_bundle(bundle + "/Contents/PlugIns/Share.appex", share).ok();
        item(kLib + "/Containers/" + id + ".share", true);
        item(kLib + "/Group Containers/ABCDE12345." + id, true);
    }
    if (i % 10 == 0) {
        job(kLib + "/LaunchAgents/" + id + ".agent.plist", id + ".agent",
            bundle + "/Contents/MacOS/agent");
    }
}

void lay_out_removed(int j) {
    const std::string id = removed_id(j);
    const std::string name = removed_name(j);
    offered(kLib + "/Preferences/" + id + ".plist", false);
    offered(kLib + "/Caches/" + id, true);
    offered(kLib + "/Caches/" + id + ".ShipIt", true);
    offered(kLib + "/HTTPStorages/" + id, true);
    offered(kLib + "/Saved Application State/" + id + ".savedState", true);
    offered(kLib + "/Application Support/" + id, true);
    offered(kLib + "/Logs/" + id, true);
    if (j % 4 == 0) {
        offered(kLib + "/Containers/" + id, true);
        offered(kLib + "/Application Scripts/" + id, true);
    }
    if (j % 2 == 0) {
        offered(kLib + "/Cookies/" + id + ".binarycookies", false);
    }
    if (j % 5 == 0) {
        // Its job ties its name to it: the named folders go with it.
        job(kLib + "/LaunchAgents/" + id + ".agent.plist", id + ".agent",
            "/Applications/" + name + ".app/Contents/MacOS/agent");
        ++expected;
        offered(kLib + "/Application Support/" + name, true);
        offered(kLib + "/Caches/" + name, true);
    } else {
        item(kLib + "/Application Support/" + name, true); // a bare name: stays
    }
}

// Products keeping their helpers in their folders, which claim what they own.
void lay_out_products() {
    for (int k = 0; k < kProducts; ++k) {
        const std::string id = "com.product" + cv::bench::padded(k, 3) + ".helper";
        cv::test::BundleSpec bundle_spec;
        bundle_spec.strings = {{"CFBundleName", "Helper"}, {"CFBundleIdentifier", id}};
        ok = ok && cv::test::make_bundle("/Library/Application Support/Product " +
                                             cv::bench::padded(k, 3) + "/Support/Helper.app",
                                         bundle_spec)
                       .ok();
        item(kLib + "/Preferences/" + id + ".plist", false);
    }
}

// 40 x 50 x 50 folders as the per-user temporary areas have them; at other sizes the 2,000
// middle ones scaled, 25 to a top one where 50 do not divide them. One leaf in fifty is a
// removed application's, one in five an installed one's.
void lay_out_vd() {
    dir("/private/var/folders");
    dir(kVd);
    const int pairs = cv::bench::scaled(40 * 50);
    const int mids = pairs % 50 == 0 ? 50 : 25;
    for (int a = 0; a < pairs / mids; ++a) {
        const std::string top =
            std::string(kVd) + "/" + char('a' + a % 26) + char('a' + a / 26) + "_5zx1qhk9w3v0000gn";
        dir(top);
        for (int b = 0; b < mids; ++b) {
            const std::string mid = top + "/T" + std::to_string(b);
            dir(mid);
            for (int c = 0; c < 50; ++c) {
                const int n = a * 2500 + b * 50 + c;
                if (c == 1) {
                    dir(mid + "/" + removed_id(n % kRemoved) + ".tmp");
                    ++expected;
                } else if (c % 5 == 0) {
                    dir(mid + "/" + installed_id(n % kInstalled) + ".tmp");
                } else {
                    dir(mid + "/org.example.cache." + std::to_string(c));
                }
            }
        }
    }
}

std::size_t walk_all() {
    std::size_t folders = 0;
    for (const char* root : kWalked) {
        folders += cv::bench::plain_walk_path(root);
    }
    return folders;
}

} // namespace

int main() {
    cv::test::require_world();
    for (int i = 0; i < kInstalled; ++i) {
        lay_out_installed(i);
    }
    for (int j = 0; j < kRemoved; ++j) {
        lay_out_removed(j);
    }
    lay_out_products();
    lay_out_vd();
    if (!ok) {
        std::perror("orphans: laying out the world");
        return 2;
    }
    const std::size_t folders = walk_all();

    long found = 0;
    bool whole = true;
    const auto finding = [&] {
        const auto report = cv::orphans::find_orphans({kHome, 0, std::nullopt});
        found = 0;
        for (const auto& group : report.groups) {
            found += static_cast<long>(group.items.size());
        }
        whole = report.unread.empty() && report.withheld == 0 &&
                report.groups.size() == static_cast<std::size_t>(kRemoved);
    };
    std::size_t walked = 0;
    const auto reference = [&] { walked = walk_all(); };
    const auto [ours, plain] =
        cv::bench::paired_median_seconds(cv::bench::rounds(7), finding, reference);
    if (found != expected || !whole || walked != folders) {
        std::printf("counts differ: found %ld of %ld leftovers (whole: %d); the walk saw %zu of "
                    "%zu folders\n",
                    found, expected, whole, walked, folders);
        cv::bench::check_failed("the counts differ");
        return 1;
    }
    std::printf("found all %ld leftovers of %d removed applications; the walk saw %zu folders\n",
                found, kRemoved, folders);
    cv::bench::unit_cost("orphans", static_cast<double>(folders), "folder", ours,
                         "plain getdents64 walk", plain);
    const std::string what = "orphans among " + cv::bench::count(kInstalled) + " installed and " +
                             cv::bench::count(kRemoved) + " removed applications";
    return cv::bench::report(what.c_str(), ours, "plain getdents64 walk of the same folders", plain,
                             1.5)
               ? 0
               : 1;
}
