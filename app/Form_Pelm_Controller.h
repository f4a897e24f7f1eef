// The main window controller's state and logic, without a window: the list containers and the
// operations on them. The window (app/ui) presents this object and forwards its actions to it, so
// the command line, tests and benchmarks drive exactly what the window drives.
#pragma once

#include "app/array_controller.h"
#include "app/inventory/lib_TargetInstalledAppInfo.h"

#include <cstddef>
#include <string>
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

    // --- List containers ---------------------------------------------------------------------
    std::vector<AppRecord> mpu_array_TargetInstalledAppInfo;
    // Keyed by exact name; first record seen under a name stays for the life of the program.
    std::unordered_map<std::string, AppRecord> mpu_dic_AllTargetInstalledAppInfo;
    ArrayController mpu_arraycontroller_InstalledApps{mpu_array_TargetInstalledAppInfo};

protected:
    AppRecord mpr_class_InstalledAppInfo_Seled;
    std::size_t mpr_uint_InstalledAppInfo_Index = 0;

private:
    AppRecord read_bundle(const std::string& path) const;
    void scan_folder(const std::string& rootPath, const std::string& extension, bool isPrefPane);
};

} // namespace cv
