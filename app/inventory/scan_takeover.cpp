// A full scan split for a window: the part that reads the disk and shapes the list, which touches
// no controller and runs on any thread, and the takeover of its result by the main thread, made
// of moves and swaps so that its cost does not grow with the number of bundles.
#include "app/inventory/lib_TargetInstalledAppInfoEx.h"
#include "app/inventory/main_controller.h"
#include "platform/text/text.h"

#include <algorithm>
#include <utility>

namespace cv {

std::vector<AppRecord>
Form_Pelm_Controller::listed_by_name(std::vector<AppRecord> records, bool isAppleOnly,
                                     const std::string& Str_SearchAppName,
                                     std::unordered_map<std::string, AppRecord>& named) {
    // Each name is read once (a record's fields are read under its lock): the map learns every
    // scanned name, also those the filters hide, and the list is sorted by it.
    std::vector<std::pair<std::string, AppRecord>> keyed;
    keyed.reserve(records.size());
    for (AppRecord& record : records) {
        std::string name = record->mpu_str_Name();
        named.try_emplace(name, record);
        if (isAppleOnly && !text::contains(record->mpu_str_Classification(), kFamilyApple)) {
            continue;
        }
        if (!Str_SearchAppName.empty() && !text::contains(name, Str_SearchAppName)) {
            continue;
        }
        keyed.emplace_back(std::move(name), std::move(record));
    }
    // Plain code-point order: upper-case Z sorts before lower-case i.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<AppRecord> listed;
    listed.reserve(keyed.size());
    for (auto& entry : keyed) {
        listed.push_back(std::move(entry.second));
    }
    return listed;
}

Form_Pelm_Controller::ScanResult
Form_Pelm_Controller::fun_ReadFullScan(bool isAppleOnly, const std::string& Str_SearchAppName,
                                       const std::vector<std::string>* malware) {
    // A scratch controller has no malware list and no window: its folder scans only collect.
    Form_Pelm_Controller scratch;
    scratch.fun_ScanRoots();
    ScanResult result;
    result.names = std::move(scratch.mpr_array_ScannedAppNames);
    if (malware != nullptr && !malware->empty()) {
        result.untrusted = fun_UntrustedAmong(*malware, result.names);
    }
    result.named.reserve(scratch.mpu_array_TargetInstalledAppInfo.size());
    result.shown = listed_by_name(std::move(scratch.mpu_array_TargetInstalledAppInfo), isAppleOnly,
                                  Str_SearchAppName, result.named);
    return result;
}

void Form_Pelm_Controller::fun_LearnScannedNames(ScanResult& result) {
    // The map keeps the record it has under a name; merge moves over only the names it lacks
    // and leaves the others in result.named, as the scan's try_emplace would.
    if (mpu_dic_AllTargetInstalledAppInfo.empty()) {
        mpu_dic_AllTargetInstalledAppInfo.swap(result.named);
    } else {
        mpu_dic_AllTargetInstalledAppInfo.merge(result.named);
    }
}

bool Form_Pelm_Controller::fun_TakeOverScan(ScanResult& result) {
    mpu_marray_UntrustedApps.clear();
    if (mpr_array_MalwaresList.empty()) {
        malware_list_wanted();
    }
    fun_LearnScannedNames(result);
    mpr_array_ScannedAppNames.swap(result.names);
    bool judge_later = false;
    if (result.untrusted) {
        fun_SetUntrustedApps(*result.untrusted);
    } else {
        judge_later = !mpr_array_MalwaresList.empty();
    }
    mpu_arraycontroller_InstalledApps.clearSelection();
    mpu_arraycontroller_InstalledApps.replaceContent(result.shown);
    lib_TargetInstalledAppInfoEx::fun_TIAIE_AllCount_For_Adobe(mpu_array_TargetInstalledAppInfo);
    lib_TargetInstalledAppInfoEx::fun_TIAIE_AllCount_For_Autodesk(mpu_array_TargetInstalledAppInfo);
    return judge_later;
}

void Form_Pelm_Controller::fun_SetUntrustedApps(const std::vector<std::string>& untrusted) {
    mpu_marray_UntrustedApps.clear();
    for (const std::string& name : untrusted) {
        mpu_marray_UntrustedApps.push_back(
            UntrustedApp{make_image(ImageRef::Kind::Resource, "UAPPSWARN"), name});
    }
}

void Form_Pelm_Controller::list_full_scan(bool isAppleOnly, const std::string& Str_SearchAppName,
                                          bool scrollToTop) {
    fun_GetInstalledApps(isAppleOnly, Str_SearchAppName);
    if (scrollToTop) {
        list_scroll_to_top();
    }
}

} // namespace cv
