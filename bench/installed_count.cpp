// What `leftovers` and `remove` cost as the number of installed applications grows: at 500,
// 2,000, 8,000 and 32,000 installed bundles (scaled by CLEARVANE_BENCH_SIZE), `clearvane-cli
// leftovers` of one application against the product's own `clearvane-cli list` at the same size,
// each started afresh as a script starts it, in alternating rounds; target 1.3 (one parallel
// reading of what is installed, not several). Then `remove`'s own work at the same sizes, against
// `list`, target 1.5: `remove --dry-run`, which runs the removal's own steps (the checks, the
// inventory, the analysis, the finding of the leftovers, the family, the plan) and leaves out
// by construction what is not its own work: the fixed pauses (two of 1 s), the helper (root's
// own process and reading) and the moves to the Trash. Every run's output is counted: a wrong
// count fails.
//
// The bundles are world-like: an Info.plist (XML or binary), an executable, resources, and for
// one in eight an app extension in Contents/PlugIns, one in sixteen a login item.
#include "app/work_threads.h"
#include "bench/bench_io.h"
#include "bench/bench_util.h"
#include "bench/list_size_seed.h"
#include "tests/support/fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const std::string kCli = "/Applications/Clearvane.app/Contents/MacOS/clearvane-cli";
const std::string kTarget = "/Applications/Target.app";
const std::string kHome = "/Users/jo";
// The target's leftovers: each a line of the text form.
const std::vector<std::string> kLeftovers = {
    kHome + "/Library/Preferences/com.bench.target.plist",
    kHome + "/Library/Caches/com.bench.target",
    kHome + "/Library/Application Support/Target",
    kHome + "/Library/Saved Application State/com.bench.target.savedState",
};

bool seed_bundle(int i) {
    const std::string n = std::to_string(i);
    const std::string app = "/Applications/Bench " + cv::bench::padded(i, 5) + ".app";
    cv::test::BundleSpec bundle_spec;
    bundle_spec.strings = {{"CFBundleName", "Bench " + n},
                           {"CFBundleIdentifier", "com.bench.app" + n},
                           {"CFBundleExecutable", "Bench" + n},
                           {"CFBundleShortVersionString", "1." + n},
                           {"CFBundlePackageType", "APPL"}};
    bundle_spec.form = i % 2 == 0 ? cv::test::InfoForm::Xml : cv::test::InfoForm::Binary;
    if (!cv::test::make_bundle(app, bundle_spec).ok()) {
        return false;
    }
    const std::string contents = app + "/Contents";
    bool ok = ::mkdir((contents + "/MacOS").c_str(), 0755) == 0 &&
              ::mkdir((contents + "/Resources").c_str(), 0755) == 0 &&
              cv::bench::sized_file(contents + "/MacOS/Bench" + n, 20000) &&
              cv::bench::sized_file(contents + "/Resources/Base.strings", 400);
    if (ok && i % 8 == 0) {
        cv::test::BundleSpec ext;
        ext.strings = {{"CFBundleIdentifier", "com.bench.app" + n + ".share"},
                       {"CFBundleExecutable", "Share"}};
        ok = cv::test::make_bundle(contents + "/PlugIns/Share.appex", ext).ok();
    }
    if (ok && i % 16 == 0) {
        cv::test::BundleSpec login;
        login.strings = {{"CFBundleIdentifier", "com.bench.app" + n + ".launcher"}};
        ok = cv::test::make_bundle(contents + "/Library/LoginItems/Launcher.app", login).ok();
    }
    return ok;
}

bool seed_target() {
    cv::test::BundleSpec bundle_spec;
    bundle_spec.strings = {{"CFBundleName", "Target"},
                           {"CFBundleIdentifier", "com.bench.target"},
                           {"CFBundleExecutable", "Target"}};
    if (!cv::test::make_bundle(kTarget, bundle_spec).ok()) {
        return false;
    }
    for (const std::string& item : kLeftovers) {
        if (!cv::test::write_file(item.ends_with(".plist") ? item : item + "/data", "x").ok()) {
            return false;
        }
    }
    // The user's own, as an application leaves them.
    return std::system(("chown -R jo '" + kHome + "/Library'").c_str()) == 0;
}

} // namespace

int main() {
    cv::test::require_world();
    if (std::system(("mkdir -p '" + kCli.substr(0, kCli.rfind('/')) +
                     "' && cp '" CLEARVANE_CLI "' '" + kCli + "'")
                        .c_str()) != 0 ||
        !seed_target()) {
        std::fprintf(stderr, "installed_count: cannot install the command or the target\n");
        return 1;
    }
    // Every command runs as the user jo, as a person at the machine runs it.
    const auto as_user = [](std::vector<std::string> args) {
        std::vector<std::string> full = {"/usr/bin/setpriv", "--reuid=501",  "--regid=20",
                                         "--clear-groups",   "/usr/bin/env", "HOME=/Users/jo"};
        full.insert(full.end(), args.begin(), args.end());
        return full;
    };
    const std::vector<std::string> list = as_user({kCli, "list"});
    const std::vector<std::string> leftovers = as_user({kCli, "leftovers", kTarget});
    const std::vector<std::string> dry_run =
        as_user({kCli, "remove", kTarget, "--dry-run", "--yes"});
    const std::string kLine = "\n";
    // What a removal costs whatever is installed (the removal database's requests to the vendor
    // service, the analysis of the target, the process itself) beyond a list of nothing,
    // measured before anything else is installed and taken off each size's dry run: what is left
    // grows with the installed count.
    bool fixed_ok = true;
    const auto [dry0_s, list0_s] = cv::bench::paired_median_seconds(
        9, [&] { fixed_ok &= cv::bench::run_counting(dry_run, kTarget).hits > 0; },
        [&] { fixed_ok &= cv::bench::run_counting(list, kLine).hits == 2; });
    const double fixed_s = std::max(0.0, dry0_s - list0_s);
    std::printf("remove's fixed cost: dry run %.1f ms, list %.1f ms with nothing else installed: "
                "%.1f ms taken off each size's dry run\n",
                dry0_s * 1e3, list0_s * 1e3, fixed_s * 1e3);
    bool ok = fixed_ok;
    if (!fixed_ok) {
        cv::bench::check_failed("the fixed cost's runs failed or miscounted");
    }
    int seeded = 0;
    for (const int main_size : {500, 2000, 8000, 32000}) {
        const int size = cv::bench::scaled(main_size);
        for (; seeded < size; ++seeded) {
            if (!seed_bundle(seeded)) {
                std::fprintf(stderr, "installed_count: cannot seed bundle %d\n", seeded);
                return 1;
            }
        }
        // Clearvane and the target are installed too; a leftovers listing is its heading, one
        // line per item and its total.
        const auto listed = static_cast<std::size_t>(size) + 2;
        const std::size_t found = kLeftovers.size() + 2;
        const cv::bench::Ran l = cv::bench::run_counting(list, kLine);
        const cv::bench::Ran f = cv::bench::run_counting(leftovers, kLine);
        const cv::bench::Ran d = cv::bench::run_counting(dry_run, kTarget);
        std::printf("%d installed, %u threads: list %zu lines (of %zu), leftovers %zu lines (of "
                    "%zu), dry run %s naming the target %zu times\n",
                    size, cv::work_threads(), l.hits, listed, f.hits, found,
                    d.ok ? "ran" : "failed", d.hits);
        if (!l.ok || !f.ok || !d.ok || l.hits != listed || f.hits != found || d.hits == 0) {
            cv::bench::check_failed("a command failed or miscounted");
            ok = false;
            continue;
        }
        const int rounds = size >= 8000 ? 5 : 9;
        bool ran_ok = true;
        const auto [left_s, list_s] = cv::bench::paired_median_seconds(
            rounds, [&] { ran_ok &= cv::bench::run_counting(leftovers, kLine).hits == found; },
            [&] { ran_ok &= cv::bench::run_counting(list, kLine).hits == listed; });
        const auto [dry_s, list2_s] = cv::bench::paired_median_seconds(
            rounds, [&] { ran_ok &= cv::bench::run_counting(dry_run, kTarget).ok; },
            [&] { ran_ok &= cv::bench::run_counting(list, kLine).hits == listed; });
        if (!ran_ok) {
            cv::bench::check_failed("a timed run failed or miscounted");
            ok = false;
        }
        const std::string at = cv::bench::count(size) + " installed";
        ok &= cv::bench::report(("leftovers of one application, " + at).c_str(), left_s,
                                "list, same size", list_s, 1.3);
        ok &= cv::bench::report(("remove's own work (dry run less its fixed cost), " + at).c_str(),
                                dry_s - fixed_s, "list, same size", list2_s, 1.5);
        // The list's peak memory per installed bundle, from the kernel's count for the process.
        cv::bench::report_value(("list peak memory, " + at).c_str(),
                                static_cast<double>(l.peak_kib) / 1024, "MiB", 512);
        if (main_size == 32000) {
            cv::bench::unit_cost("leftovers of one application", size, "installed bundle", left_s,
                                 "list", list_s);
        }
    }
    return ok ? 0 : 1;
}
