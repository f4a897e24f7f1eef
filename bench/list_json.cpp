// `clearvane-cli list --json` against `clearvane-cli list` (the text form) over the same 32,000
// installed bundles, as a script runs them (each command started afresh, its output read and
// counted): the JSON form may cost at most 1.2 times the text. Both must list every bundle. One
// core when tools/bench pins it, then all cores.
#include "app/work_threads.h"
#include "bench/bench_io.h"
#include "bench/bench_util.h"
#include "tests/support/fixture.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// 32,000 at the main size, in /Applications as a large managed machine holds them.
const int kBundles = cv::bench::scaled(32000);
const std::string kCli = "/Applications/Clearvane.app/Contents/MacOS/clearvane-cli";
// A row is a line of the text form, an object of the JSON form (each holds one "bundle_id").
const std::string kLine = "\n";
const std::string kObject = "\"bundle_id\":";

cv::test::BundleSpec bundle(int i) {
    const std::string n = std::to_string(i);
    cv::test::BundleSpec bundle_spec;
    bundle_spec.strings = {
        {"CFBundleName", "Bench App " + n},   {"CFBundleIdentifier", "com.example.bench" + n},
        {"CFBundleExecutable", "Bench" + n},  {"CFBundleShortVersionString", "1." + n},
        {"CFBundleIconFile", "AppIcon.icns"}, {"CFBundlePackageType", "APPL"},
    };
    bundle_spec.form = i % 2 == 0 ? cv::test::InfoForm::Xml : cv::test::InfoForm::Binary;
    bundle_spec.icon = cv::test::IconSpec{};
    return bundle_spec;
}

} // namespace

int main() {
    cv::test::require_world();
    if (std::system(("mkdir -p '" + kCli.substr(0, kCli.rfind('/')) +
                     "' && cp '" CLEARVANE_CLI "' '" + kCli + "'")
                        .c_str()) != 0) {
        std::fprintf(stderr, "list_json: cannot install the command\n");
        return 1;
    }
    for (int i = 0; i < kBundles; ++i) {
        if (!cv::test::make_bundle("/Applications/Bench App " + std::to_string(i) + ".app",
                                   bundle(i))) {
            std::fprintf(stderr, "list_json: cannot seed bundle %d\n", i);
            return 1;
        }
    }
    const std::vector<std::string> text{kCli, "list"};
    const std::vector<std::string> json{kCli, "list", "--json"};
    const cv::bench::Ran text_check = cv::bench::run_counting(text, kLine);
    const cv::bench::Ran json_check = cv::bench::run_counting(json, kObject);
    // Clearvane itself is installed in the world and is listed too.
    const auto expected = static_cast<std::size_t>(kBundles) + 1;
    std::printf("list on %u threads: text %zu rows, --json %zu rows of %zu bundles\n",
                cv::work_threads(), text_check.hits, json_check.hits, expected);
    bool ok = text_check.ok && json_check.ok && text_check.hits == expected &&
              json_check.hits == expected;
    if (!ok) {
        cv::bench::check_failed("a form failed or left bundles out");
    }
    bool ran_ok = true;
    const auto [json_s, text_s] = cv::bench::paired_median_seconds(
        cv::bench::rounds(7),
        [&] { ran_ok &= cv::bench::run_counting(json, kObject).hits == expected; },
        [&] { ran_ok &= cv::bench::run_counting(text, kLine).hits == expected; });
    if (!ran_ok) {
        cv::bench::check_failed("a timed run failed or left bundles out");
    }
    ok &= ran_ok;
    const std::string what =
        "list --json, " + cv::bench::count(static_cast<long long>(kBundles)) + " bundles";
    ok &= cv::bench::report(what.c_str(), json_s, "list (text form)", text_s, 1.2);
    cv::bench::unit_cost("list --json", static_cast<double>(kBundles), "bundle", json_s,
                         "list (text form)", text_s);
    return ok ? 0 : 1;
}
