// `clearvane-cli analyse PATH --json` over a bundle of 1,000,000 files in 10,000 folders, as a
// script runs it (the command started afresh, its output thrown away), against `du -sb` over the
// same bundle in the same run; and the command's peak memory per row, from the kernel's peak
// resident size of the process (not a count taken after the walk), less that of the same command
// on a bundle of two files. One core when tools/bench pins it, then all cores.
#include "app/work_threads.h"
#include "bench/bench_io.h"
#include "bench/bench_util.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// 10,000 folders at the main size.
const int kFolders = cv::bench::scaled(10000);
constexpr int kFilesPerFolder = 100;
const std::size_t kFiles = static_cast<std::size_t>(kFolders) * kFilesPerFolder;
const std::string kCli = "/Applications/Clearvane.app/Contents/MacOS/clearvane-cli";
const std::string kBig = "/Applications/Stream Bench.app";
const std::string kSmall = "/Applications/Small Bench.app";
// A row begins with its first key; the key's text appears nowhere else.
const std::string kRowKey = "{\"name\":";

bool make_file(const std::string& path, off_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool ok = ftruncate(fd, size) == 0;
    close(fd);
    return ok;
}

bool make_bundle(const std::string& app, int folders, int files_per_folder) {
    const std::string contents = app + "/Contents";
    if (mkdir(app.c_str(), 0755) != 0 || mkdir(contents.c_str(), 0755) != 0) {
        return false;
    }
    const std::string name = app.substr(app.rfind('/') + 1);
    const std::string info = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                             "<dict><key>CFBundleName</key><string>" +
                             name.substr(0, name.size() - 4) +
                             "</string><key>CFBundleIdentifier</key>"
                             "<string>com.example.streambench</string></dict></plist>\n";
    const int fd = open((contents + "/Info.plist").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, info.data(), info.size()) != static_cast<ssize_t>(info.size())) {
        return false;
    }
    close(fd);
    unsigned seed = 7;
    for (int d = 0; d < folders; ++d) {
        const std::string dir = contents + "/Resources " + std::to_string(d);
        if (mkdir(dir.c_str(), 0755) != 0) {
            return false;
        }
        for (int f = 0; f < files_per_folder; ++f) {
            seed = seed * 1103515245u + 12345u;
            char file[48];
            std::snprintf(file, sizeof file, "/asset-%03d.bin", f);
            if (!make_file(dir + file, static_cast<off_t>(seed % 100000))) {
                return false;
            }
        }
    }
    return true;
}

bool copy_cli() {
    if (std::system(("mkdir -p '" + kCli.substr(0, kCli.rfind('/')) +
                     "' && cp '" CLEARVANE_CLI "' '" + kCli + "'")
                        .c_str()) != 0) {
        return false;
    }
    return true;
}

} // namespace

int main() {
    if (access("/.clearvane-world", F_OK) != 0) {
        std::fprintf(stderr, "analyse_json: run inside the sandbox world (tools/bench)\n");
        return 2;
    }
    if (!copy_cli() || !make_bundle(kBig, kFolders, kFilesPerFolder) ||
        !make_bundle(kSmall, 1, 1)) {
        std::fprintf(stderr, "analyse_json: cannot seed the bundles\n");
        return 1;
    }
    const std::vector<std::string> big{kCli, "analyse", kBig, "--json"};
    const std::vector<std::string> small{kCli, "analyse", kSmall, "--json"};
    const std::vector<std::string> du{"/usr/bin/du", "-sb", kBig};

    // What the command prints: every file a row (the Info.plist is one too).
    (void)cv::bench::run_counting(du, "");
    const cv::bench::Ran check = cv::bench::run_counting(big, kRowKey);
    const cv::bench::Ran small_check = cv::bench::run_counting(small, kRowKey);
    std::printf("analyse --json on %u threads: %zu rows of %zu files, peak %ld KiB (%ld KiB for "
                "%zu rows)\n",
                cv::work_threads(), check.hits, kFiles + 1, check.peak_kib, small_check.peak_kib,
                small_check.hits);
    bool ok = check.ok && small_check.ok && check.hits == kFiles + 1 && small_check.hits == 2;
    if (!ok) {
        cv::bench::check_failed("the command failed or left rows out");
    }

    bool ran_ok = true;
    long peak = 0;
    const auto [json_s, du_s] = cv::bench::paired_median_seconds(
        cv::bench::rounds(5),
        [&] {
            const cv::bench::Ran r = cv::bench::run_counting(big, "");
            ran_ok &= r.ok;
            peak = std::max(peak, r.peak_kib);
        },
        [&] { ran_ok &= cv::bench::run_counting(du, "").ok; });
    if (!ran_ok) {
        cv::bench::check_failed("a timed run of the command or of du failed");
    }
    ok &= ran_ok;
    // One name for both runs, so that tools/bench puts them side by side; the thread count is
    // printed above.
    const std::string what =
        "analyse --json, " + cv::bench::count(static_cast<long long>(kFiles)) + " files";
    ok &= cv::bench::report(what.c_str(), json_s, "du -sb", du_s, 1.1,
                            cv::bench::threads_vs_one(cv::work_threads(), "du"));
    cv::bench::unit_cost("analyse --json", static_cast<double>(kFiles), "file", json_s, "du -sb",
                         du_s);
    const double per_row =
        static_cast<double>(std::max(peak, check.peak_kib) - small_check.peak_kib) * 1024.0 /
        static_cast<double>(kFiles);
    ok &= cv::bench::report_value("analyse --json peak memory per row", per_row, "bytes", 100);
    return ok ? 0 : 1;
}
