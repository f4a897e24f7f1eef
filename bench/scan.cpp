// A full scan of 2,000 bundles (half XML, half binary Info.plist, icons present) against the floor
// of reading and parsing the same 2,000 information lists with libplist, in the same run and on
// the same number of threads (the product's own count: 1 when tools/bench pins the run to one
// core); and the peak resident memory the first scan adds per record.
#include "app/inventory/main_controller.h"
#include "app/work_threads.h"
#include "bench/bench_io.h"
#include "bench/bench_util.h"
#include "tests/support/fixture.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <plist/plist.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// 2,000 at the main size.
const int kBundles = cv::bench::scaled(2000);

cv::test::BundleSpec realistic(int i) {
    const std::string n = std::to_string(i);
    cv::test::BundleSpec bundle_spec;
    bundle_spec.strings = {
        {"CFBundleName", "Bench App " + n},
        {"CFBundleDisplayName", "Bench App " + n},
        {"CFBundleIdentifier", "com.example.bench" + n},
        {"CFBundleExecutable", "Bench" + n},
        {"CFBundleShortVersionString", "1." + n},
        {"CFBundleVersion", n},
        {"CFBundleIconFile", "AppIcon.icns"},
        {"CFBundlePackageType", "APPL"},
        {"CFBundleDevelopmentRegion", "en"},
        {"CFBundleInfoDictionaryVersion", "6.0"},
        {"LSMinimumSystemVersion", "11.0"},
        {"LSApplicationCategoryType", "public.app-category.utilities"},
        {"NSHumanReadableCopyright", "Copyright 2026 Example Inc. All rights reserved."},
        {"NSPrincipalClass", "NSApplication"},
        {"NSMainNibFile", "MainMenu"},
        {"DTSDKName", "macosx14.0"},
        {"DTXcode", "1500"},
        {"BuildMachineOSBuild", "23A344"},
    };
    bundle_spec.nodes.emplace_back("CFBundleSupportedPlatforms",
                                   cv::test::PlistNode::strings({"MacOSX"}));
    bundle_spec.nodes.emplace_back("LSRequiresNativeExecution", cv::test::PlistNode::boolean(true));
    bundle_spec.nodes.emplace_back("NSSupportsAutomaticTermination",
                                   cv::test::PlistNode::boolean(true));
    bundle_spec.form = i % 2 == 0 ? cv::test::InfoForm::Xml : cv::test::InfoForm::Binary;
    bundle_spec.icon = cv::test::IconSpec{};
    return bundle_spec;
}

// Peak resident memory added since it was made. Linux resets a process's high-water mark on
// request (clear_refs 5); where it cannot, the peak since the start stands in, which can only
// hide part of the scan's own peak behind an earlier one, never add to it.
class PeakMeter {
public:
    PeakMeter() {
        if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            reset_ = std::fputs("5", f) >= 0;
            reset_ = std::fclose(f) == 0 && reset_;
        }
        start_ = reset_ ? status_kib("VmRSS:") : status_kib("VmHWM:");
        heap_start_ = mallinfo2().uordblks;
    }
    // Bytes above the resident size at the start, at the highest point since.
    double added() const { return static_cast<double>(status_kib("VmHWM:") - start_) * 1024.0; }
    // Bytes allocated now and not at the start.
    std::size_t heap_added() const { return mallinfo2().uordblks - heap_start_; }

private:
    static long status_kib(const char* field) {
        long kib = 0;
        if (FILE* f = std::fopen("/proc/self/status", "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, f) != nullptr) {
                if (std::strncmp(line, field, std::strlen(field)) == 0) {
                    kib = std::strtol(line + std::strlen(field), nullptr, 10);
                }
            }
            std::fclose(f);
        }
        return kib;
    }
    bool reset_ = false;
    long start_ = 0;
    std::size_t heap_start_ = 0;
};

} // namespace

int main() {
    cv::test::require_world();
    std::vector<std::string> infos;
    for (int i = 0; i < kBundles; ++i) {
        const std::string path = "/Applications/Bench" + std::to_string(i) + ".app";
        if (!cv::test::make_bundle(path, realistic(i)).ok()) {
            std::fprintf(stderr, "cannot make %s\n", path.c_str());
            return 1;
        }
        infos.push_back(path + "/Contents/Info.plist");
    }

    // The floor: each list read and parsed, spread over the scan's threads.
    const unsigned threads = cv::work_threads();
    std::atomic<std::size_t> parsed{0};
    const auto parse_all = [&] {
        parsed = 0;
        std::atomic<std::size_t> next{0};
        const auto drain = [&] {
            for (std::size_t i = next++; i < infos.size(); i = next++) {
                const std::string bytes = cv::bench::read_all(infos[i]);
                plist_t root = nullptr;
                plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
                if (root != nullptr) {
                    ++parsed;
                }
                plist_free(root);
            }
        };
        std::vector<std::jthread> pool;
        for (unsigned t = 1; t < threads; ++t) {
            pool.emplace_back(drain);
        }
        drain();
    };
    // One controller for the run, as in the application: the malware list is loaded once from
    // the world's vendor web service and every later scan only compares names against it.
    cv::Form_Pelm_Controller controller;
    std::size_t listed = 0;
    const auto scan = [&] {
        controller.fun_GetInstalledApps(false, "");
        listed = controller.mpu_array_TargetInstalledAppInfo.size();
    };
    parse_all();
    // The malware list (and the HTTPS client's own set-up) once, as every later scan finds it.
    controller.fun_GetMLApps();
    // The peak is counted from here: what is resident now, with the high-water mark set back to
    // it, so that no earlier peak can hide the scan's.
    const PeakMeter meter;
    scan(); // warms the caches for both; the peak it adds is the records' and the scan's own
    const double per_record = meter.added() / static_cast<double>(kBundles);
    const std::size_t kept_per_record = meter.heap_added() / static_cast<std::size_t>(kBundles);
    // A record makes its icons and its date text when someone asks: a window for the rows it
    // shows, the command line for all. What that adds when every record is asked, counted after
    // the first, whose date sets the formatter up once for the whole run.
    const auto ask = [](const cv::AppRecord& record) {
        (void)record->mpu_image_Icons();
        (void)record->mpu_image_LargeIcons();
        (void)record->mpu_str_InstalledTime();
    };
    const auto& records = controller.mpu_array_TargetInstalledAppInfo;
    if (!records.empty()) {
        ask(records.front());
    }
    const PeakMeter asked;
    for (const cv::AppRecord& record : records) {
        ask(record);
    }
    const double asked_per_record = asked.added() / static_cast<double>(kBundles);
    const auto [scan_s, parse_s] =
        cv::bench::paired_median_seconds(cv::bench::rounds(15), scan, parse_all);
    if (listed != static_cast<std::size_t>(kBundles) ||
        parsed != static_cast<std::size_t>(kBundles)) {
        std::fprintf(stderr, "scan listed %zu of %d bundles, libplist parsed %zu\n", listed,
                     kBundles, parsed.load());
        return 1;
    }
    // One name for both runs, so that tools/bench puts them side by side.
    std::printf("full scan and reference on %u thread%s\n", threads, threads == 1 ? "" : "s");
    const std::string what = "full scan of " + cv::bench::count(kBundles) + " bundles";
    bool ok = cv::bench::report(what.c_str(), scan_s, "libplist read and parse, same threads",
                                parse_s, 1.3);
    cv::bench::unit_cost("full scan", kBundles, "bundle", scan_s, "libplist read and parse",
                         parse_s);
    ok &= cv::bench::report_value("full scan peak memory per record", per_record, "bytes", 1024);
    std::printf("heap each record keeps after the scan: %zu bytes; asking every record for its "
                "icons and date adds %.1f bytes each\n",
                kept_per_record, asked_per_record);
    return ok ? 0 : 1;
}
