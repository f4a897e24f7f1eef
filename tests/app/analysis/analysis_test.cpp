// The analysis from start to end without a window: the walk's rows and counts, the plan file,
// the database stage against the world's vendor web service, the rating and what the window is
// told, in order.
#include "app/analysis/analysis.h"
#include "shared/plan/plan_files.h"
#include "tests/support/vendor_web.h"
#include "tests/support/world.h"

#include <atomic>
#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

void put(const std::string& path, const std::string& content) {
    ASSERT_TRUE(cv::test::write_file(path, content).ok()) << path;
}
namespace web = cv::test::web;

const std::string kContents = "/Applications/Clearvane.app/Contents";
const std::string kHome = "/Users/jo";

struct RowText {
    std::string name, size, path;
    bool operator==(const RowText&) const = default;
};
std::ostream& operator<<(std::ostream& o, const RowText& r) {
    return o << "{" << r.name << ", " << r.size << ", " << r.path << "}";
}

std::vector<RowText> texts(const cv::AnalysisRows& rows) {
    std::vector<RowText> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out.push_back({std::string(rows.FileName(i)), rows.valueForKey(i, "FileSize"),
                       rows.valueForKey(i, "FilePath")});
    }
    return out;
}

// Records what the window would be told, in order.
class Recorder : public cv::AnalysisView {
public:
    void setStageTip(const std::string& t) override {
        events.push_back("stage: " + t);
        stage = t.find("second") != std::string::npos  ? 2
                : t.find("third") != std::string::npos ? 3
                                                       : 1;
    }
    void setAppDirsFiles(const std::string& t) override { events.push_back("count: " + t); }
    void reloadTable() override { events.push_back("reload"); }
    void showResults(const cv::AnalysisResults& r) override {
        events.push_back("results");
        results = r;
    }
    std::vector<std::string> events;
    cv::AnalysisResults results;
    std::atomic<int> stage{1}; // the stage the analysis says it is in
};

cv::AppRecord record(const std::string& path, const std::string& name, const std::string& id,
                     const std::string& classification) {
    auto r = std::make_shared<cv::lib_TargetInstalledAppInfo>();
    r->setMpu_str_InstallPath(path);
    r->setMpu_str_Name(name);
    r->setMpu_str_Publisher(id);
    r->setMpu_str_Classification(classification);
    return r;
}

class Analysis : public cv::test::WorldTest {
protected:
    void SetUp() override { fs::create_directories(kContents); }
    void TearDown() override { web::control("{}\n"); }

    cv::AnalysisPipeline pipeline(unsigned threads = 1) {
        return cv::AnalysisPipeline(view, queue, kContents, kHome, threads);
    }
    Recorder view;
    cv::InlineMainQueue queue;
};

TEST_F(Analysis, WalkRowsAndCounts) {
    const std::string app = "/Applications/Walk.app";
    put(app + "/top.txt", std::string(1536, 'x'));
    put(app + "/.hidden", "abc");
    put(app + "/Contents/Resources/empty", "");
    put(app + "/Contents/Resources/deep/leaf", std::string(2048, 'y'));
    fs::create_directories(app + "/Contents/Empty Folder");
    put("/Users/jo/big", std::string(100000, 'z'));
    fs::create_symlink("/Users/jo/big", app + "/Contents/link-to-big");
    fs::create_directory_symlink("/Users/jo", app + "/Contents/link-to-home");
    put(app + "/Contents/Locked/secret", "s");
    ::chmod((app + "/Contents/Locked").c_str(), 0);

    auto p = pipeline();
    cv::AnalysisRows rows;
    std::uint64_t folders = 0, files = 0, bytes = 0;
    p.mpr_pro_GCD_RunAnalysis_ScanInstalledAppDirs(app, "Walk", "com.example.walk", rows, folders,
                                                   files, bytes);
    ::chmod((app + "/Contents/Locked").c_str(), 0755);

    // Contents, Resources, deep, Empty Folder, Locked; links are rows of their own size.
    EXPECT_EQ(folders, 5u);
    auto got = texts(rows);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(files, 6u);
    const auto link_size = [](const std::string& target) {
        return std::to_string(target.size()) + " Bytes";
    };
    std::vector<RowText> expected = {
        {"top.txt", "1.50 KB", ".."},
        {".hidden", "3 Bytes", ".."},
        {"empty", "", "../Contents/Resources"},
        {"leaf", "2.00 KB", "../Contents/Resources/deep"},
        {"link-to-big", link_size("/Users/jo/big"), "../Contents"},
        {"link-to-home", link_size("/Users/jo"), "../Contents"},
    };
    EXPECT_EQ(bytes, 1536u + 3 + 2048 + 13 + 9);
    std::sort(got.begin(), got.end(), [](auto& a, auto& b) { return a.name < b.name; });
    std::sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.name < b.name; });
    EXPECT_EQ(got, expected);
    // The plan names this application.
    const auto plan = cv::plan::read_plan(kContents + "/Delete_FoldersFiles.txt");
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->AppName, "Walk");
    EXPECT_EQ(plan->Publisher, "com.example.walk");
    EXPECT_EQ(plan->FilePath, app);
    EXPECT_EQ(plan->CurrentUserHomeDirPath, kHome);
}

// Spread over threads, the walk gives the very rows of one thread, in depth-first order.
TEST_F(Analysis, ThreadsKeepTheOrderOfOneWalk) {
    const std::string app = "/Applications/Many.app";
    for (int d = 0; d < 30; ++d) {
        for (int f = 0; f < 7; ++f) {
            put(app + "/Contents/d" + std::to_string(d) + "/s" + std::to_string(d % 3) + "/f" +
                    std::to_string(f),
                std::string(static_cast<std::size_t>(f * 100), 'x'));
        }
        put(app + "/Contents/d" + std::to_string(d) + "/top", "t");
    }
    std::vector<std::vector<RowText>> results;
    for (unsigned threads : {1u, 4u, 8u}) {
        auto p = pipeline(threads);
        cv::AnalysisRows rows;
        std::uint64_t folders = 0, files = 0, bytes = 0;
        p.mpr_pro_GCD_RunAnalysis_ScanInstalledAppDirs(app, "Many", "N/A", rows, folders, files,
                                                       bytes);
        EXPECT_EQ(folders, 61u) << threads;
        EXPECT_EQ(files, 240u) << threads;
        results.push_back(texts(rows));
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
    // Depth first: every row of a folder's subtree comes together.
    std::vector<std::string> seen;
    for (const RowText& r : results[0]) {
        const std::string top = r.path.substr(0, r.path.find('/', 12));
        if (seen.empty() || seen.back() != top) {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), top), 0) << top;
            seen.push_back(top);
        }
    }
}

// From start to end: the order of what the window is told, the record's texts, and the files
// of an earlier analysis discarded.
TEST_F(Analysis, RunsFromStartToEnd) {
    web::put_db("skylark-notes.txt", "rm -rf ~/Library/Skylark\n");
    const std::string app = "/Applications/Skylark Notes.app";
    put(app + "/Contents/MacOS/Skylark", std::string(3000, 'x'));
    put(app + "/Contents/Info.plist", "<plist/>");
    auto selected = record(app, "Skylark Notes", "com.skylarksoft.notes", "N/A");
    std::vector<cv::AppRecord> list = {record("/Applications/A.app", "A", "a", "N/A"), selected};

    auto p = pipeline(2);
    p.mpr_pro_GCD_RunAnalysis(selected, list, 1);

    // Count updates may be coalesced, but only count lines come between the two table reloads
    // and the last of them is exact.
    const auto& ev = view.events;
    ASSERT_GE(ev.size(), 7u);
    EXPECT_EQ(ev.front(), "reload");
    const auto second = std::find(ev.begin(), ev.end(), "stage: Analyzing at the second stage...");
    ASSERT_NE(second, ev.end());
    EXPECT_EQ(*(second - 1), "reload");
    EXPECT_EQ(*(second - 2), "count: Folders: 2  Files: 2");
    for (auto it = ev.begin() + 1; it != second - 1; ++it) {
        EXPECT_EQ(it->rfind("count: Folders: ", 0), 0u) << *it;
    }
    EXPECT_EQ(std::vector<std::string>(second, ev.end()),
              (std::vector<std::string>{"stage: Analyzing at the second stage...",
                                        "count: The removal database is being loaded...",
                                        "stage: Analyzing at the third stage...", "results"}));

    const cv::AnalysisResults& r = view.results;
    EXPECT_EQ(r.summary, "Folders: 2   Files: 2   Size: 2.94 KB");
    EXPECT_EQ(r.rank, 255u); // the database knows it
    EXPECT_EQ(r.difficulty, "Uninstall Difficulty: Difficult");
    EXPECT_EQ(p.numberOfRowsInTableView(), 2u);
    EXPECT_EQ(p.tableView_objectValueForTableColumn("FilePath", 0), "../Contents");
    EXPECT_EQ(p.tableView_objectValueForTableColumn("Other", 0), "");
    EXPECT_EQ(list[1]->mpu_str_Size(), "2.94 KB");
    EXPECT_EQ(list[1]->mpu_str_DirCount(), "2");
    EXPECT_EQ(list[1]->mpu_str_FileCount(), "2");
    EXPECT_EQ(list[0]->mpu_str_Size(), "N/A");
    EXPECT_EQ(cv::plan::read_removal_cml(kContents + "/Delete_Cml.txt"),
              "rm -rf ~/Library/Skylark;");
    EXPECT_TRUE(fs::exists(kContents + "/Delete_Cml_Shell.txt"));

    // An application with nothing readable writes no plan, and nothing of the one before stays
    // for a removal or a rating to act on.
    const std::string empty = "/Applications/Empty.app";
    fs::create_directories(empty + "/Contents");
    put(empty + "/Contents/zero", "");
    web::forget_requests();
    auto apple = record(empty, "Empty", "com.apple.empty", "Apple");
    view.events.clear();
    p.mpr_pro_GCD_RunAnalysis(apple, list, 0);
    for (const char* f : cv::plan::kAllFiles) {
        EXPECT_FALSE(fs::exists(kContents + "/" + f)) << f;
    }
    EXPECT_TRUE(web::db_requests().empty());
    EXPECT_EQ(view.results.summary, "Folders: 1   Files: 1   Size: 0 Bytes");
    EXPECT_EQ(view.results.rank, 1u);
    EXPECT_STREQ(view.results.word, "Easy");
    EXPECT_EQ(p.tableView_objectValueForTableColumn("FileSize", 0), "");
}

// A folder left under an instruction file's name is no instruction for the next application.
TEST_F(Analysis, LeftoverFolderUnderAnInstructionNameIsDiscarded) {
    put(kContents + "/Delete_Cml.txt/inside", "x");
    const std::string app = "/Applications/Plain.app";
    put(app + "/Contents/MacOS/Plain", "p");
    auto p = pipeline();
    std::vector<cv::AppRecord> list;
    p.mpr_pro_GCD_RunAnalysis(record(app, "Plain", "com.example.plain", "Apple"), list, 0);
    EXPECT_FALSE(fs::exists(kContents + "/Delete_Cml.txt"));
    EXPECT_EQ(view.results.rank, 1u);
}

// A stop, wherever it comes, leaves nothing half done: the record keeps its texts, the table is
// empty, no plan or instruction file is left (an earlier analysis's neither) and no results are
// shown. Within the walk, every thread ends at its next item.
TEST_F(Analysis, StoppedAnywhereLeavesNothingHalfDone) {
    web::put_db("skylark-notes.txt", "rm -rf ~/Library/Skylark\n");
    web::put_db("skylark-notes.app.txt", "rm -rf ~/Library/Skylark\n");
    const std::string app = "/Applications/Skylark Notes.app";
    constexpr int kFolders = 12;
    constexpr int kFiles = 10;
    for (int d = 0; d < kFolders; ++d) {
        for (int f = 0; f < kFiles; ++f) {
            put(app + "/Contents/d" + std::to_string(d) + "/f" + std::to_string(f), "x");
        }
    }
    constexpr int kItems = kFolders * (kFiles + 1) + 1; // files, folders and Contents
    struct Case {
        const char* when;
        std::function<bool(int asked, const Recorder& view)> stop;
        const char* hang; // a database file the service never answers
        std::size_t requests;
    };
    const Case cases[] = {
        {"at the first item", [](int, const Recorder&) { return true; }, nullptr, 0},
        {"in the middle of the walk", [](int asked, const Recorder&) { return asked >= 40; },
         nullptr, 0},
        {"before the downloads", [](int, const Recorder& v) { return v.stage >= 2; }, nullptr, 0},
        {"during a download that never ends",
         [](int, const Recorder& v) { return v.stage >= 2 && !web::db_requests().empty(); },
         "skylark-notes.app.txt", 1},
        {"after the rating", [](int, const Recorder& v) { return v.stage >= 3; }, nullptr, 2},
    };
    for (unsigned threads : {1u, 4u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.when) + ", threads " + std::to_string(threads));
            web::control(c.hang ? R"({")" + web::kDb + c.hang + R"(": {"hang": true}})" : "{}");
            web::forget_requests();
            // What an earlier analysis left.
            put(kContents + "/Delete_FoldersFiles.txt", "<plist/>");
            put(kContents + "/Delete_Cml.txt", "<plist/>");
            auto selected = record(app, "Skylark Notes", "com.skylarksoft.notes", "N/A");
            std::vector<cv::AppRecord> list = {selected};
            view.events.clear();
            view.stage = 1;
            auto p = pipeline(threads);
            std::atomic<int> asked{0};
            const bool finished =
                p.mpr_pro_GCD_RunAnalysis(selected, list, 0, [&] { return c.stop(++asked, view); });
            EXPECT_FALSE(finished);
            EXPECT_EQ(std::count(view.events.begin(), view.events.end(), "results"), 0);
            EXPECT_EQ(p.numberOfRowsInTableView(), 0u);
            EXPECT_EQ(selected->mpu_str_Size(), "N/A");
            EXPECT_EQ(selected->mpu_str_DirCount(), "N/A");
            EXPECT_EQ(selected->mpu_str_FileCount(), "N/A");
            for (const char* f : cv::plan::kAllFiles) {
                EXPECT_FALSE(fs::exists(kContents + "/" + f)) << f;
            }
            EXPECT_EQ(web::db_requests().size(), c.requests);
            // Each walking thread asks once more at most, then ends.
            if (std::string(c.when) == "at the first item") {
                EXPECT_LE(asked.load(), static_cast<int>(threads));
            } else if (std::string(c.when) == "in the middle of the walk") {
                EXPECT_LE(asked.load(), 40 + static_cast<int>(threads) - 1);
            } else {
                EXPECT_GT(asked.load(), kItems); // the walk was whole
            }
        }
    }
    // Asked and never stopped: the whole analysis, as without a stop.
    web::control("{}");
    auto selected = record(app, "Skylark Notes", "com.skylarksoft.notes", "N/A");
    std::vector<cv::AppRecord> list = {selected};
    auto p = pipeline(4);
    EXPECT_TRUE(p.mpr_pro_GCD_RunAnalysis(selected, list, 0, [] { return false; }));
    EXPECT_EQ(view.results.files, static_cast<std::uint64_t>(kFolders * kFiles));
    EXPECT_EQ(selected->mpu_str_FileCount(), std::to_string(kFolders * kFiles));
    EXPECT_TRUE(fs::exists(kContents + "/Delete_FoldersFiles.txt"));
}

TEST_F(Analysis, NothingReadable) {
    auto p = pipeline();
    std::vector<cv::AppRecord> list;
    p.mpr_pro_GCD_RunAnalysis(record("/Applications/Missing.app", "Missing", "m", "Apple"), list,
                              0);
    EXPECT_EQ(view.results.summary, "Folders: 0   Files: 0   Size: 0 Bytes");
    EXPECT_EQ(p.numberOfRowsInTableView(), 0u);
    EXPECT_FALSE(fs::exists(kContents + "/Delete_FoldersFiles.txt"));
}

} // namespace
