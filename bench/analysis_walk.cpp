// The analysis walk of a seeded bundle of 300,000 files in 20,000 folders (rows built, progress
// reported, plan file written) against `du -sb` over the same tree in the same run, warm cache:
// on one thread and spread over the cores; and the memory each row costs.
#include "app/analysis/analysis.h"
#include "app/work_threads.h"
#include "bench/bench_util.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// At the main size: 100 + 100 x 199 = 20,000 folders, 300,000 files.
const int kTop = cv::bench::scaled(100);
constexpr int kSub = 199;
constexpr int kFilesPerFolder = 15;
// Each top folder counts itself and its 199 subfolders; kApp itself is left out. The total follows
// the rounded kTop: at size 1/16, 6.25 rounds to 6, so 1,200 folders and 18,000 files.
const std::uint64_t kFolders = static_cast<std::uint64_t>(kTop) * (1 + kSub);
const std::uint64_t kFiles = kFolders * kFilesPerFolder;
const std::string kApp = "/Applications/Seeded Bench.app";
const std::string kContents = "/Applications/Clearvane.app/Contents";

// Sizes set by truncation: the tree costs inodes, not pages.
bool seed_folder(const std::string& dir, unsigned& seed) {
    // Fails on a folder that already exists, as O_EXCL below does for files, so a tree left by an
    // earlier run stops the seeding instead of blurring the expected counts.
    if (mkdir(dir.c_str(), 0755) != 0) {
        return false;
    }
    for (int f = 0; f < kFilesPerFolder; ++f) {
        char name[64];
        std::snprintf(name, sizeof name, "/resource-%02d.dat", f);
        const std::string path = dir + name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            return false;
        }
        // The caller's seed runs on from folder to folder, so sizes vary across the tree yet
        // repeat from run to run. They lie in 0 to 65535; from 42 the first file gets 3,611 bytes.
        seed = seed * 1103515245u + 12345u;
        const bool ok = ftruncate(fd, static_cast<off_t>(seed % 65536)) == 0;
        close(fd);
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Two levels below kApp, with files on both: a top folder must exist before its subfolders can be
// made in it. kApp holds no files of its own.
bool seed_tree() {
    unsigned seed = 42;
    if (mkdir(kApp.c_str(), 0755) != 0) {
        return false;
    }
    for (int t = 0; t < kTop; ++t) {
        const std::string top = kApp + "/Folder " + std::to_string(t);
        if (!seed_folder(top, seed)) {
            return false;
        }
        for (int s = 0; s < kSub; ++s) {
            if (!seed_folder(top + "/Sub" + std::to_string(s), seed)) {
                return false;
            }
        }
    }
    return true;
}

// Takes the place of a window: it draws nothing, so the timings hold no display work, and keeps
// only what main checks of the progress reports.
class CountingView : public cv::AnalysisView {
public:
    void setStageTip(const std::string&) override {}
    void setAppDirsFiles(const std::string& text) override {
        ++updates;
        last = text;
    }
    void reloadTable() override {}
    void showResults(const cv::AnalysisResults&) override {}
    unsigned long updates = 0;
    std::string last;
};

struct Walked {
    std::uint64_t folders = 0, files = 0, bytes = 0;
    std::size_t rows = 0, row_bytes = 0, heap_bytes = 0;
    unsigned long updates = 0;
    std::string last;
};

// Builds a new view, queue and pipeline for each call, so no round starts with the rows or counts
// of the one before.
Walked walk(unsigned threads) {
    CountingView view;
    cv::InlineMainQueue queue;
    cv::AnalysisPipeline pipeline(view, queue, kContents, "/private/var/root", threads);
    Walked w;
    const auto heap = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd; // small blocks and mapped ones
    };
    // Read once the pipeline stands but before the rows exist, so that constructing the pipeline
    // is not charged to them.
    const std::size_t heap_before = heap();
    {
        cv::AnalysisRows rows;
        pipeline.mpr_pro_GCD_RunAnalysis_ScanInstalledAppDirs(kApp, "Seeded Bench", "N/A", rows,
                                                              w.folders, w.files, w.bytes);
        // Must be read inside this block, while rows is alive; after it the rows' memory would
        // already be given back.
        w.heap_bytes = heap() - heap_before;
        w.rows = rows.size();
        w.row_bytes = rows.memory_bytes();
    }
    w.updates = view.updates;
    w.last = view.last;
    return w;
}

// Ends the whole benchmark on failure, since a du that stopped early would leave a meaningless
// time to compare with. The quotes keep the space in kApp's name from splitting the path.
void du() {
    if (std::system(("du -sb '" + kApp + "' >/dev/null").c_str()) != 0) {
        std::fprintf(stderr, "du failed\n");
        std::exit(1);
    }
}

} // namespace

int main() {
    if (access("/.clearvane-world", F_OK) != 0) {
        std::fprintf(stderr, "analysis_walk: run inside the sandbox world (tools/bench)\n");
        return 2;
    }
    if (!seed_tree() || std::system(("mkdir -p '" + kContents + "'").c_str()) != 0) {
        std::fprintf(stderr, "analysis_walk: cannot seed the tree\n");
        return 1;
    }
    // The product's own thread count; 1 under taskset to one core.
    const unsigned spread = cv::work_threads();

    // Warm the cache and check what one walk sees.
    du();
    const Walked check = walk(1);
    const Walked check_spread = walk(spread);
    std::printf("tree: %llu folders, %llu files, %llu bytes; %lu count updates, last \"%s\"\n",
                static_cast<unsigned long long>(check.folders),
                static_cast<unsigned long long>(check.files),
                static_cast<unsigned long long>(check.bytes), check.updates, check.last.c_str());
    // The final progress text must carry the full totals, "Folders: 20000  Files: 300000" at the
    // main size, so a walk that ends without reporting its last count fails.
    const std::string last =
        "Folders: " + std::to_string(kFolders) + "  Files: " + std::to_string(kFiles);
    // Bytes are compared only between the two walks, not with a sum from the seeding. The spread
    // walk's folder count is checked through its last text.
    bool ok = check.folders == kFolders && check.files == kFiles && check.rows == kFiles &&
              check_spread.files == check.files && check_spread.bytes == check.bytes &&
              check.last == last && check_spread.last == check.last;
    if (!ok) {
        cv::bench::check_failed("walk results differ from the seeded tree");
    }

    const int kRounds = cv::bench::rounds(7);
    const auto [one, du_one] = cv::bench::paired_median_seconds(
        kRounds, [] { (void)walk(1); }, du);
    // With &= the report still runs after an earlier failure, so one missed target does not hide
    // the later figures but does decide the exit status.
    ok &= cv::bench::report("analysis walk, 1 thread", one, "du -sb", du_one, 1.0);
    cv::bench::unit_cost("analysis walk, 1 thread", static_cast<double>(kFiles), "file", one,
                         "du -sb", du_one);
    if (spread > 1) {
        // du is timed anew here, so that each walk is compared with runs of du that alternated
        // with its own.
        const auto [many, du_many] = cv::bench::paired_median_seconds(
            kRounds, [&] { (void)walk(spread); }, du);
        char what[64];
        std::snprintf(what, sizeof what, "analysis walk, %u threads", spread);
        ok &= cv::bench::report(what, many, "du -sb", du_many, 0.5,
                                cv::bench::threads_vs_one(spread, "du"));
    } else {
        std::printf("analysis walk spread: one core, not measured\n");
    }
    // Both figures come from the single-threaded check walk. With no rows the division yields no
    // finite number, which fails the <= 100 test rather than passing it.
    const double per_row = static_cast<double>(check.row_bytes) / static_cast<double>(check.rows);
    const double heap_per_row =
        static_cast<double>(check.heap_bytes) / static_cast<double>(check.rows);
    std::printf("memory per row: %.1f bytes held, %.1f bytes of heap (target <= 100) %s\n", per_row,
                heap_per_row, heap_per_row <= 100 && per_row <= 100 ? "met" : "MISSED");
    ok &= heap_per_row <= 100 && per_row <= 100;
    return ok ? 0 : 1;
}
