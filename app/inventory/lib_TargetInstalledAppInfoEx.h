// Vendor family and visibility rules for a scanned application, and the family counters of the
// records listed. Whether a removal takes a family's last member is not read from them (a list
// may be narrowed): the uninstall driver counts every installed application itself.
#pragma once

#include "app/inventory/lib_TargetInstalledAppInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cv {

// These strings are stored in the records as their classification and compared again when a family
// is counted, so both sides must use the same constants.
inline constexpr const char* kFamilyAdobe = "Adobe";
inline constexpr const char* kFamilyAutodesk = "Autodesk";
// The Apple-only filter of a scan looks for this text inside the classification, so no other
// family name may contain it.
inline constexpr const char* kFamilyApple = "Apple";

class lib_TargetInstalledAppInfoEx {
public:
    // Everything here is static, so there is one pair of counters for the whole program.
    lib_TargetInstalledAppInfoEx() = delete;

    // Returns one of the family names above or kNotAvailable. The scanner asks only for
    // applications; preference panes keep "N/A".
    static std::string fun_TIAIE_GetApp_Classification(const std::string& path,
                                                       const std::string& Str_AppName,
                                                       const std::string& Str_Publisher);
    static bool fun_TIAIE_IsApp_For_Adobe(const std::string& path, const std::string& Str_AppName,
                                          const std::string& Str_Publisher);
    static bool fun_TIAIE_IsApp_For_Autodesk(const std::string& path,
                                             const std::string& Str_AppName,
                                             const std::string& Str_Publisher);
    static bool fun_TIAIE_IsApp_For_Apple(const std::string& path, const std::string& Str_AppName,
                                          const std::string& Str_Publisher);
    // YES means hide.
    static bool fun_TIAIE_App_IsNoShow(const std::string& path, const std::string& Str_AppName,
                                       const std::string& Str_Publisher);

    // Call this again whenever the list is replaced, as the scans do after filling it; otherwise
    // the total still describes the old list.
    static void fun_TIAIE_AllCount_For_Adobe(const std::vector<AppRecord>& records);
    static void fun_TIAIE_AllCount_For_Autodesk(const std::vector<AppRecord>& records);
    static void fun_TIAIE_InitCount_For_Adobe();
    static void fun_TIAIE_InitCount_For_Autodesk();
    // Pass true when an application of the family is added and false when one goes.
    static void fun_TIAIE_SetCount_For_Adobe(bool add);
    static void fun_TIAIE_SetCount_For_Autodesk(bool add);
    static std::int32_t fun_TIAIE_GetCount_For_Adobe();
    static std::int32_t fun_TIAIE_GetCount_For_Autodesk();
};

} // namespace cv
