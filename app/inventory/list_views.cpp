// The list views without a window: list refresh, search, the large-size listing and its size
// task, and the selection. The window supplies the switch, the search text and the panels through
// the controller's list_ hooks.
#include "app/inventory/lib_TargetInstalledAppInfoEx.h"
#include "app/inventory/main_controller.h"
#include "app/lib_funs_util.h"
#include "platform/diskio/diskio.h"
#include "platform/dispatch/dispatch.h"
#include "platform/text/text.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace cv {
void Form_Pelm_Controller::BnClick_IsShowMacAppleApp(bool isOn) {
    mpr_bool_AppleSwitchOn = isOn;
    list_hide_detail();
    list_full_scan(isOn, "", true);
    mpr_class_InstalledAppInfo_Seled.reset();
}

void Form_Pelm_Controller::BnClick_All() {
    list_set_apple_switch(false);
    BnClick_IsShowMacAppleApp(false);
}

void Form_Pelm_Controller::BnClick_BuiltIn() {
    list_set_apple_switch(true);
    BnClick_IsShowMacAppleApp(true);
}

void Form_Pelm_Controller::BnClick_RefreshShowInstalledApp() {
    mpr_bool_IsTipUntrustedApps = false;
    BnClick_IsShowMacAppleApp(mpr_bool_AppleSwitchOn);
}

void Form_Pelm_Controller::BnClick_Search() {
    const std::string text = text::trim_white_space(list_search_text());
    if (text.empty()) {
        list_show_search_alert();
        return;
    }
    const std::string needle = text::lower_current_locale(text);
    // An empty list has no mode to keep: a full scan fits every other path back to the list.
    const bool bySize = !mpu_array_TargetInstalledAppInfo.empty() &&
                        mpu_array_TargetInstalledAppInfo.front()->mpu_ull_Size() != 0;
    if (bySize) {
        fun_ShowInstalledApps_ByLargeSzie(needle);
    } else {
        list_full_scan(mpr_bool_AppleSwitchOn, needle, false);
    }
}

void Form_Pelm_Controller::fun_ShowInstalledApps_ByLargeSzie(const std::string& filter) {
    mpu_arraycontroller_InstalledApps.clearSelection();
    mpu_arraycontroller_InstalledApps.removeAllContent();
    mpu_array_TargetInstalledAppInfo.clear();

    std::vector<AppRecord> listed;
    listed.reserve(mpu_dic_AllTargetInstalledAppInfo.size());
    for (const auto& [name, record] : mpu_dic_AllTargetInstalledAppInfo) {
        if (filter.empty() || text::contains(record->mpu_str_Name(), filter)) {
            listed.push_back(record);
        }
    }
    // Read each count once: the size task may not be the only writer a record has seen.
    std::vector<std::pair<std::uint64_t, AppRecord>> keyed;
    keyed.reserve(listed.size());
    for (AppRecord& r : listed) {
        keyed.emplace_back(r->mpu_ull_Size(), std::move(r));
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });

    mpu_arraycontroller_InstalledApps.removeAllContent();
    mpu_array_TargetInstalledAppInfo.clear();
    for (auto& [size, record] : keyed) {
        mpu_arraycontroller_InstalledApps.addObject(std::move(record));
    }
    lib_TargetInstalledAppInfoEx::fun_TIAIE_AllCount_For_Adobe(mpu_array_TargetInstalledAppInfo);
    lib_TargetInstalledAppInfoEx::fun_TIAIE_AllCount_For_Autodesk(mpu_array_TargetInstalledAppInfo);
}

bool Form_Pelm_Controller::fun_ComputeMissingSizes(
    const std::function<void(const AppRecord&)>& entry, unsigned threads,
    const std::function<bool()>& stopped) {
    // The map does not change while this runs (the window is modal), but a copy keeps the workers
    // off the map's nodes.
    std::vector<AppRecord> records;
    records.reserve(mpu_dic_AllTargetInstalledAppInfo.size());
    for (const auto& [name, record] : mpu_dic_AllTargetInstalledAppInfo) {
        records.push_back(record);
    }
    if (records.empty()) {
        return !(stopped && stopped());
    }
    // Helpers come from the shared global queue, which may be busy for a long time (an update
    // check on a slow network): the caller works through the list itself and waits only for the
    // helpers that actually started; one that starts later finds the work done and touches
    // nothing of this call.
    struct Shared {
        std::vector<AppRecord> records;
        // What each record measured, set on the records only once all are done: a walk that is
        // stopped leaves every size as it was.
        std::vector<std::optional<std::uint64_t>> sizes;
        std::atomic<std::size_t> next{0};
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::condition_variable idle;
        unsigned running = 0;
        bool finished = false;
        const std::function<void(const AppRecord&)>* entry = nullptr;
        const std::function<bool()>* stopped = nullptr;
    };
    auto shared = std::make_shared<Shared>();
    shared->records = std::move(records);
    shared->sizes.resize(shared->records.size());
    shared->entry = &entry;
    shared->stopped = &stopped;
    const auto work = [](Shared& s) {
        const std::function<bool()> asked = [&s] {
            if (s.stop.load(std::memory_order_relaxed)) {
                return true;
            }
            if (*s.stopped && (*s.stopped)()) {
                s.stop.store(true, std::memory_order_relaxed);
                return true;
            }
            return false;
        };
        for (std::size_t i = s.next++; i < s.records.size(); i = s.next++) {
            if (asked()) {
                return;
            }
            const AppRecord& r = s.records[i];
            if (*s.entry) {
                (*s.entry)(r);
            }
            if (r->mpu_ull_Size() != 0) {
                continue;
            }
            const auto size = diskio::regular_files_size(r->mpu_str_InstallPath(), asked);
            if (!size) {
                return;
            }
            s.sizes[i] = *size;
        }
    };
    const unsigned helpers = static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u),
                                                                         shared->records.size())) -
                             1u;
    for (unsigned i = 0; i < helpers; ++i) {
        dispatch::async_global([shared, work] {
            {
                std::lock_guard lock(shared->mutex);
                if (shared->finished) {
                    return;
                }
                ++shared->running;
            }
            work(*shared);
            std::lock_guard lock(shared->mutex);
            --shared->running;
            shared->idle.notify_all();
        });
    }
    work(*shared);
    std::unique_lock lock(shared->mutex);
    shared->finished = true;
    shared->idle.wait(lock, [&] { return shared->running == 0; });
    if (shared->stop.load()) {
        return false;
    }
    for (std::size_t i = 0; i < shared->records.size(); ++i) {
        if (const auto size = shared->sizes[i]) {
            const AppRecord& r = shared->records[i];
            r->setMpu_str_ExactSize(lib_funs_util::fun_File_SizeToStr(*size));
            r->setMpu_ull_Size(*size);
        }
    }
    return true;
}

void Form_Pelm_Controller::fun_Notification_InstalledAppSeled() {
    const auto index = mpu_arraycontroller_InstalledApps.selectionIndex();
    if (!index || *index >= mpu_array_TargetInstalledAppInfo.size()) {
        return;
    }
    mpr_uint_InstalledAppInfo_Index = *index;
    mpr_class_InstalledAppInfo_Seled = mpu_array_TargetInstalledAppInfo[*index];
    list_show_detail(mpr_class_InstalledAppInfo_Seled);
}

Form_Pelm_Controller::SelectionInList
Form_Pelm_Controller::fun_SelectionFollowsList(bool rowsShown) {
    SelectionInList place;
    if (!mpr_class_InstalledAppInfo_Seled) {
        return place;
    }
    place.selected = true;
    const auto& listed = mpu_array_TargetInstalledAppInfo;
    const std::string path = mpr_class_InstalledAppInfo_Seled->mpu_str_InstallPath();
    const auto it = std::find_if(listed.begin(), listed.end(), [&](const AppRecord& r) {
        return r->mpu_str_InstallPath() == path;
    });
    if (it == listed.end()) {
        mpu_arraycontroller_InstalledApps.clearSelection();
        mpr_uint_InstalledAppInfo_Index = std::numeric_limits<std::size_t>::max();
        return place;
    }
    place.listed = true;
    place.row = static_cast<std::size_t>(it - listed.begin());
    if (rowsShown) {
        mpr_class_InstalledAppInfo_Seled = *it;
        mpr_uint_InstalledAppInfo_Index = place.row;
    }
    return place;
}

} // namespace cv
