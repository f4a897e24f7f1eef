// The main window controller's state and logic, without a window: the list containers and the
// operations on them. The window (app/ui) presents this object and forwards its actions to it, so
// the command line, tests and benchmarks drive exactly what the window drives.
#pragma once

#include "app/inventory/array_controller.h"
#include "app/inventory/lib_TargetInstalledAppInfo.h"
#include "platform/fs/fs.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace cv {

class Form_Pelm_Controller {
public:
    Form_Pelm_Controller() = default;
    Form_Pelm_Controller(const Form_Pelm_Controller&) = delete;
    Form_Pelm_Controller& operator=(const Form_Pelm_Controller&) = delete;
    virtual ~Form_Pelm_Controller() = default;

    // --- Inventory scanner -------------------------------------------------------------------
    // One full scan of every root; replaces the list.
    void fun_GetInstalledApps(bool isAppleOnly, const std::string& Str_SearchAppName);
    void fun_GetInstalledApps_ByRootPath(const std::string& rootPath, bool Bool_IsShowMacApp);
    void fun_GetInstalledApps_ByRootPath_GetSubDirApp(const std::string& rootPath,
                                                      bool Bool_IsShowMacApp);
    void fun_GetInstalledApps_ByRootPath_EnumSubDirApp(const std::string& rootPath,
                                                       unsigned Uint_TargetDirLevel,
                                                       bool Bool_IsShowMacApp);
    void fun_GetInstalledPrefPane_ByRootPath(const std::string& rootPath, bool Bool_IsShowMacApp);
    // The roots alone, into this controller's list and tested names, touching nothing else, so
    // a scratch controller may run it on any thread.
    void fun_ScanRoots();
    // A full scan in two halves for a window whose main thread must not wait on the disk or on
    // thousands of records. fun_ReadFullScan: everything that touches no controller (the roots,
    // the malware test against a list loaded earlier, the first record under each name, the
    // filters and the sort), on any thread. fun_TakeOverScan: the rest, on the main thread, in
    // moves and swaps; what it replaced is left in the result, to be freed on any thread.
    struct ScanResult {
        // The records to list: filtered and sorted by name.
        std::vector<AppRecord> shown;
        // The first record under each name, in scan order, also those the filters hide.
        std::unordered_map<std::string, AppRecord> named;
        // The application names tested, hidden ones too, in scan order.
        std::vector<std::string> names;
        // The names that are on the malware list given to the read, in order; none without one.
        std::optional<std::vector<std::string>> untrusted;
    };
    static ScanResult fun_ReadFullScan(bool isAppleOnly, const std::string& Str_SearchAppName,
                                       const std::vector<std::string>* malware);
    // The rest of a full scan over a result read off the main thread (the name map learns the
    // names, the list takes the records, the family counters are counted), with the malware
    // list's marks. YES when the malware list is loaded but the read had none, so the
    // marks are still to be judged (fun_UntrustedAmong, then fun_SetUntrustedApps).
    bool fun_TakeOverScan(ScanResult& result);
    // The name map alone learns a result that is not listed (a later request replaced it).
    void fun_LearnScannedNames(ScanResult& result);
    // The untrusted-apps list of the last full scan, judged elsewhere.
    void fun_SetUntrustedApps(const std::vector<std::string>& untrusted);
    // The record a full scan would list for the bundle at path, read alone: none when no root
    // of the scan would find it there or the visibility rules hide it. Costs one bundle, however
    // many are installed; touches neither the list nor the name map.
    AppRecord fun_GetInstalledApp_ByPath(const std::string& path) const;

    // --- Malware name list -------------------------------------------------------------------
    // Loads the service's list of malicious application names while it is empty.
    void fun_GetMLApps();
    // The download and reading of the list alone, blocking: none when the transfer failed or
    // the body is not UTF-8. Touches nothing of a controller, so any thread may run it.
    static std::optional<std::vector<std::string>> fetch_malware_list();
    // Takes a list fetched elsewhere (while none is loaded) and marks the applications of the
    // last full scan against it, as the scan would have.
    void fun_SetMLApps(std::vector<std::string> list);
    // The same with the marks already found off the main thread: untrusted holds the names of
    // the last full scan that are on the list, in scan order (fun_UntrustedAmong).
    void fun_SetMLApps(std::vector<std::string> list, const std::vector<std::string>& untrusted);
    // The names that are on the list, in order, as the untrusted test judges them; any thread.
    static std::vector<std::string> fun_UntrustedAmong(const std::vector<std::string>& list,
                                                       const std::vector<std::string>& names);
    const std::vector<std::string>& mpu_array_ScannedAppNames() const {
        return mpr_array_ScannedAppNames;
    }
    bool mpu_bool_MalwareListLoaded() const { return !mpr_array_MalwaresList.empty(); }
    // YES, and an entry in the untrusted-apps list, when the name is on the malware list.
    bool fun_GetinstalledApps_IsUntrustedApp(const std::string& name);

    // One entry of the untrusted-apps list ("app_image", "app_name").
    struct UntrustedApp {
        Image app_image;
        std::string app_name;
    };
    // Filled by every full scan for the untrusted-apps tip window.
    std::vector<UntrustedApp> mpu_marray_UntrustedApps;

    // --- List views ------------------------------------------------------------------------
    // The list refresh: name mode, Apple only when isOn, no search text; clears the selection.
    void BnClick_IsShowMacAppleApp(bool isOn);
    void BnClick_All();
    void BnClick_BuiltIn();
    void BnClick_RefreshShowInstalledApp();
    // Search in the current mode; an empty text only asks the window for its alert.
    void BnClick_Search();
    void fun_ShowInstalledApps_ByLargeSzie(const std::string& filter);
    // The size task's walk: every record of the name map in turn, spread over up to `threads`
    // threads of the global queue; entry(R) runs once per record before R is sized. Runs off the
    // main thread while the window keeps the user out of the list. stopped(), when given, is
    // asked before each record and each file: once it answers true the walk ends there, no
    // record's size is changed and the answer is false. The sizes are set only once every
    // record has been measured.
    bool fun_ComputeMissingSizes(const std::function<void(const AppRecord&)>& entry,
                                 unsigned threads, const std::function<bool()>& stopped = {});
    void fun_Notification_InstalledAppSeled();
    // The selection follows the list by install path, as a new listing holds fresh records: the
    // listed record at the selected one's path becomes the selection and its row the index,
    // when the window shows the list's rows as they stand (rowsShown). While the list does not
    // hold that path (a search that does not list it) the selected application stays, card
    // and all; only its highlight goes, and its index names no row, so that an analysis
    // writes its figures on no other record.
    struct SelectionInList {
        bool selected = false; // there is a selection
        bool listed = false;   // the list holds it, at row
        std::size_t row = 0;
    };
    SelectionInList fun_SelectionFollowsList(bool rowsShown);
    bool mpu_bool_AppleSwitchOn() const { return mpr_bool_AppleSwitchOn; }

    // --- List containers ---------------------------------------------------------------------
    std::vector<AppRecord> mpu_array_TargetInstalledAppInfo;
    // Keyed by exact name; first record seen under a name stays for the life of the program.
    std::unordered_map<std::string, AppRecord> mpu_dic_AllTargetInstalledAppInfo;
    ArrayController mpu_arraycontroller_InstalledApps{mpu_array_TargetInstalledAppInfo};

protected:
    // How a full scan gets the malware list while none is loaded: by default fun_GetMLApps,
    // blocking. The window fetches it on a background queue instead, and the command line only
    // when it is asked to show the marks.
    virtual void malware_list_wanted() { fun_GetMLApps(); }
    // The application names the last full scan tested, hidden ones too, in scan order.
    std::vector<std::string> mpr_array_ScannedAppNames;
    // Lower-cased names, one per line of the service's list; loaded once per run.
    std::vector<std::string> mpr_array_MalwaresList;
    AppRecord mpr_class_InstalledAppInfo_Seled;
    std::size_t mpr_uint_InstalledAppInfo_Index = 0;
    bool mpr_bool_IsTipUntrustedApps = false;
    bool mpr_bool_AppleSwitchOn = false;

    // How a list action runs its full scan: here, at once, and then the list refresh's scroll to
    // the top when asked. The window reads the bundles off its main thread and takes the result
    // over when it is ready.
    virtual void list_full_scan(bool isAppleOnly, const std::string& Str_SearchAppName,
                                bool scrollToTop);
    // What the window does around the list; without a window they do nothing.
    virtual std::string list_search_text() const { return {}; }
    virtual void list_show_search_alert() {}
    virtual void list_set_apple_switch(bool /*isOn*/) {}
    virtual void list_show_detail(const AppRecord& /*record*/) {}
    virtual void list_hide_detail() {}
    virtual void list_scroll_to_top() {}

private:
    // listed: the folder's names when the caller has just listed it.
    void scan_folder(const std::string& rootPath, const std::string& extension, bool isPrefPane,
                     const std::vector<fs::ListedEntry>* listed = nullptr);
    void scan_sub_folders(const std::string& rootPath, const std::vector<fs::ListedEntry>& listed,
                          bool Bool_IsShowMacApp);
    // The two halves of the untrusted test: the first any thread may run while no list loads.
    static bool on_malware_list(const std::vector<std::string>& list, const std::string& name);
    void add_untrusted(const std::string& name);
    // The rest of a full scan over the records now in the list: the name map, the filters, the
    // sort, the list and the family counters.
    void finish_scan(bool isAppleOnly, const std::string& Str_SearchAppName);
    // The name map and the filters: named learns every record's name it lacks; the result is
    // what the filters keep of records, sorted by name.
    static std::vector<AppRecord> listed_by_name(std::vector<AppRecord> records, bool isAppleOnly,
                                                 const std::string& Str_SearchAppName,
                                                 std::unordered_map<std::string, AppRecord>& named);
    // Lets the previous scan's records go on a thread of their own, so that freeing thousands
    // of them is off the next scan's path; the one before is waited for first.
    void release_off_path(std::vector<AppRecord> records);
    // Last, so that it is waited for before any other member goes.
    std::jthread mpr_thread_Release;
};

} // namespace cv
