// The list views without a window, in the sandbox world: refresh, All and Built-in, search with
// its empty-text case, the large-size listing and its size task, and the selection.
#include "app/inventory/main_controller.h"
#include "app/lib_funs_util.h"
#include "platform/dispatch/dispatch.h"
#include "tests/support/world.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

namespace cv {
namespace {

// Records what the controller asks of the window.
class Window : public Form_Pelm_Controller {
public:
    std::string search;
    int alerts = 0;
    std::optional<bool> switchShown;
    AppRecord detail;
    bool detailVisible = false;
    int scrolls = 0;

    AppRecord selected() const { return mpr_class_InstalledAppInfo_Seled; }
    std::size_t selectedIndex() const { return mpr_uint_InstalledAppInfo_Index; }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const AppRecord& r : mpu_array_TargetInstalledAppInfo) {
            out.push_back(r->mpu_str_Name());
        }
        return out;
    }
    void select(const std::string& name) {
        const auto& list = mpu_array_TargetInstalledAppInfo;
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const AppRecord& r) { return r->mpu_str_Name() == name; });
        ASSERT_NE(it, list.end()) << name;
        mpu_arraycontroller_InstalledApps.setSelectionIndex(
            static_cast<std::size_t>(it - list.begin()));
        fun_Notification_InstalledAppSeled();
    }

protected:
    std::string list_search_text() const override { return search; }
    void list_show_search_alert() override { ++alerts; }
    void list_set_apple_switch(bool on) override { switchShown = on; }
    void list_show_detail(const AppRecord& r) override {
        detail = r;
        detailVisible = true;
    }
    void list_hide_detail() override { detailVisible = false; }
    void list_scroll_to_top() override { ++scrolls; }
};

test::BundleSpec app(const std::string& name, const std::string& id) {
    test::BundleSpec bundle_spec;
    bundle_spec.strings = {{"CFBundleName", name}, {"CFBundleIdentifier", id}};
    return bundle_spec;
}

class ListViews : public cv::test::WorldTest {
protected:
    void SetUp() override {
        // Sizes: Big 300000 + 5000 bytes of regular files, Mid 20000, Tiny 10; Apple's Chess.
        ASSERT_TRUE(test::make_bundle("/Applications/Big.app", app("Big", "com.big")).ok());
        ASSERT_TRUE(test::write_file("/Applications/Big.app/Contents/Resources/a.bin",
                                     std::string(300000, 'a'))
                        .ok());
        ASSERT_TRUE(test::write_file("/Applications/Big.app/Contents/MacOS/deep/er/b",
                                     std::string(5000, 'b'))
                        .ok());
        ASSERT_TRUE(test::make_bundle("/Applications/Mid.app", app("Mid", "com.mid")).ok());
        ASSERT_TRUE(
            test::write_file("/Applications/Mid.app/Contents/c", std::string(20000, 'c')).ok());
        // Links to a large file and to a folder outside the bundle add nothing.
        ASSERT_TRUE(test::make_symlink("/Applications/Big.app/Contents/Resources/a.bin",
                                       "/Applications/Mid.app/Contents/link")
                        .ok());
        ASSERT_TRUE(test::make_symlink("/Applications/Big.app/Contents/Resources",
                                       "/Applications/Mid.app/Contents/Resources")
                        .ok());
        ASSERT_TRUE(test::make_bundle("/Applications/Tiny.app", app("tiny", "com.tiny")).ok());
        ASSERT_TRUE(
            test::make_bundle("/System/Applications/Chess.app", app("Chess", "com.apple.Chess"))
                .ok());
        ASSERT_TRUE(
            test::make_prefpane("/Library/PreferencePanes/Pane.prefPane", app("Pane", "com.pane"))
                .ok());
        base_ = {{"Big", info_size("/Applications/Big.app")},
                 {"Mid", info_size("/Applications/Mid.app")},
                 {"tiny", info_size("/Applications/Tiny.app")},
                 {"Chess", info_size("/System/Applications/Chess.app")},
                 {"Pane", info_size("/Library/PreferencePanes/Pane.prefPane")}};
    }

    // The bundle's own Info.plist, which the fixture writes: part of every size.
    static std::uint64_t info_size(const std::string& bundle) {
        struct stat st {};
        return ::stat((bundle + "/Contents/Info.plist").c_str(), &st) == 0
                   ? static_cast<std::uint64_t>(st.st_size)
                   : 0;
    }

    std::map<std::string, std::uint64_t> base_;
};

TEST_F(ListViews, AllAndBuiltInSwitchTheListAndClearTheSelection) {
    Window w;
    w.BnClick_All();
    EXPECT_EQ(w.names(), (std::vector<std::string>{"Big", "Chess", "Mid", "Pane", "tiny"}));
    EXPECT_EQ(w.switchShown, false);
    w.select("Mid");
    ASSERT_TRUE(w.detailVisible);

    w.BnClick_BuiltIn();
    EXPECT_EQ(w.names(), (std::vector<std::string>{"Chess"}));
    EXPECT_EQ(w.switchShown, true);
    EXPECT_TRUE(w.mpu_bool_AppleSwitchOn());
    EXPECT_FALSE(w.detailVisible);
    EXPECT_EQ(w.selected(), nullptr);
    // The index is left as it was.
    EXPECT_EQ(w.selectedIndex(), 2u);
    EXPECT_EQ(w.scrolls, 2);

    // Refresh keeps the switch.
    w.BnClick_RefreshShowInstalledApp();
    EXPECT_EQ(w.names(), (std::vector<std::string>{"Chess"}));
}

TEST_F(ListViews, SearchTrimsLowersAndAlertsOnEmptyText) {
    Window w;
    w.BnClick_All();
    for (const char* blank : {"", "   ", " \t\n ", "\xc2\xa0\xe2\x80\xa8"}) {
        w.search = blank;
        w.BnClick_Search();
    }
    EXPECT_EQ(w.alerts, 4);
    EXPECT_EQ(w.names().size(), 5u);

    w.select("Big");
    // A pasted name: no-break space and a line break around it.
    w.search = "\xc2\xa0\tTI\n\xe2\x80\xa8";
    w.BnClick_Search();
    EXPECT_EQ(w.names(), (std::vector<std::string>{"tiny"}));
    EXPECT_EQ(w.alerts, 4);
    // A search changes neither the selection nor the panel.
    ASSERT_NE(w.selected(), nullptr);
    EXPECT_EQ(w.selected()->mpu_str_Name(), "Big");
    EXPECT_TRUE(w.detailVisible);

    w.search = "nothing-like-it";
    w.BnClick_Search();
    EXPECT_TRUE(w.names().empty());
}

TEST_F(ListViews, LargeSizeCountsRegularFilesOnceAndSortsLargestFirst) {
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        Window w;
        w.BnClick_All();
        std::mutex m;
        std::vector<std::string> entries;
        const auto entry = [&](const AppRecord& r) {
            std::lock_guard lock(m);
            entries.push_back(r->mpu_str_Name());
        };
        w.fun_ComputeMissingSizes(entry, threads);
        w.fun_ShowInstalledApps_ByLargeSzie("");
        EXPECT_EQ(entries.size(), 5u);
        ASSERT_EQ(w.names().size(), 5u);
        EXPECT_EQ(w.names()[0], "Big");
        EXPECT_EQ(w.names()[1], "Mid");
        const auto& list = w.mpu_array_TargetInstalledAppInfo;
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return a->mpu_ull_Size() > b->mpu_ull_Size();
        }));
        EXPECT_EQ(list[0]->mpu_ull_Size(), 305000u + base_["Big"]);
        EXPECT_EQ(list[1]->mpu_ull_Size(), 20000u + base_["Mid"]);
        EXPECT_EQ(list[0]->mpu_str_ExactSize(),
                  lib_funs_util::fun_File_SizeToStr(list[0]->mpu_ull_Size()));

        // Known sizes are not walked again: a file added since does not count.
        ASSERT_TRUE(
            test::write_file("/Applications/Tiny.app/Contents/new", std::string(1 << 20, 'n'))
                .ok());
        entries.clear();
        w.fun_ComputeMissingSizes(entry, threads);
        EXPECT_EQ(entries.size(), 5u);
        w.fun_ShowInstalledApps_ByLargeSzie("");
        EXPECT_EQ(w.names()[0], "Big");
        ASSERT_EQ(std::remove("/Applications/Tiny.app/Contents/new"), 0);
    }
}

// A stop, before any record or in the middle of a bundle, leaves every size as it was, also the
// sizes of records measured before it; each thread ends at its next file.
TEST_F(ListViews, StoppedSizeTaskLeavesEverySizeAsItWas) {
    // Enough files that a stop after some of them lands inside a walk.
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(
            test::write_file("/Applications/Mid.app/Contents/many/f" + std::to_string(i), "m")
                .ok());
    }
    // What a whole walk asks.
    int whole = 0;
    {
        Window w;
        w.BnClick_All();
        std::atomic<int> asked{0};
        EXPECT_TRUE(w.fun_ComputeMissingSizes(nullptr, 1, [&] {
            ++asked;
            return false;
        }));
        whole = asked.load();
        for (const auto& [name, record] : w.mpu_dic_AllTargetInstalledAppInfo) {
            EXPECT_NE(record->mpu_ull_Size(), 0u) << name;
        }
    }
    ASSERT_GT(whole, 60);
    for (unsigned threads : {1u, 4u}) {
        for (int stop_at : {1, 2, 30}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", stop at " +
                         std::to_string(stop_at));
            Window w;
            w.BnClick_All();
            std::atomic<int> asked{0};
            const bool finished =
                w.fun_ComputeMissingSizes(nullptr, threads, [&] { return ++asked >= stop_at; });
            EXPECT_FALSE(finished);
            for (const auto& [name, record] : w.mpu_dic_AllTargetInstalledAppInfo) {
                EXPECT_EQ(record->mpu_ull_Size(), 0u) << name;
                EXPECT_EQ(record->mpu_str_ExactSize(), "") << name;
            }
            EXPECT_LE(asked.load(), stop_at + static_cast<int>(threads) - 1);
            w.fun_ShowInstalledApps_ByLargeSzie("");
            EXPECT_EQ(w.mpu_array_TargetInstalledAppInfo.front()->mpu_ull_Size(), 0u);
        }
    }
}

TEST_F(ListViews, SearchInLargeSizeModeFiltersTheNameMapAndKeepsSizeOrder) {
    Window w;
    w.BnClick_All();
    // Listed once, then gone from disk: the name map still lists it by size.
    ASSERT_TRUE(test::make_bundle("/Applications/Mini.app", app("Mini", "com.mini")).ok());
    w.BnClick_RefreshShowInstalledApp();
    ASSERT_EQ(::system("rm -rf /Applications/Mini.app"), 0);
    w.BnClick_RefreshShowInstalledApp();
    w.fun_ComputeMissingSizes(nullptr, 2);
    w.fun_ShowInstalledApps_ByLargeSzie("");
    EXPECT_EQ(w.names().size(), 6u);

    w.search = " mI ";
    w.BnClick_Search();
    // Big and Mid match, Mini's walk gave 0 so it sorts last.
    EXPECT_EQ(w.names(), (std::vector<std::string>{"Mid", "Mini"}));
    EXPECT_EQ(w.mpu_array_TargetInstalledAppInfo.back()->mpu_ull_Size(), 0u);

    // Refresh leaves the mode: names again.
    w.BnClick_RefreshShowInstalledApp();
    EXPECT_EQ(w.names(), (std::vector<std::string>{"Big", "Chess", "Mid", "Pane", "tiny"}));
}

TEST_F(ListViews, SizeTaskFinishesWhileEveryGlobalWorkerIsBusy) {
    // An update check on a dead network can hold global workers for a minute: the size task
    // must not wait for helpers that never got a worker.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        unsigned finished = 0;
    };
    auto gate = std::make_shared<Gate>();
    const unsigned width = dispatch::global_width();
    for (unsigned i = 0; i < width; ++i) {
        dispatch::async_global([gate] {
            std::unique_lock lock(gate->mutex);
            gate->changed.wait(lock, [&] { return gate->open; });
            ++gate->finished;
            gate->changed.notify_all();
        });
    }
    Window w;
    w.fun_GetInstalledApps(false, "");
    w.fun_ComputeMissingSizes(nullptr, 4);
    for (const auto& [name, record] : w.mpu_dic_AllTargetInstalledAppInfo) {
        EXPECT_NE(record->mpu_ull_Size(), 0u) << name;
    }
    // Let the workers go, and wait for them before the test's objects go away.
    std::unique_lock lock(gate->mutex);
    gate->open = true;
    gate->changed.notify_all();
    gate->changed.wait(lock, [&] { return gate->finished == width; });
}

TEST_F(ListViews, SelectionTakesTheControllersSelection) {
    Window w;
    w.BnClick_All();
    // No selection: nothing happens.
    w.fun_Notification_InstalledAppSeled();
    EXPECT_FALSE(w.detailVisible);
    w.select("Pane");
    ASSERT_NE(w.detail, nullptr);
    EXPECT_EQ(w.detail->mpu_str_Name(), "Pane");
    EXPECT_EQ(w.selectedIndex(), 3u);
    EXPECT_EQ(w.selected(), w.detail);
}

} // namespace
} // namespace cv
