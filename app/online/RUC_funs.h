// The update check: refresh the local copy of the service's version file, then decide whether
// it names a version other than the application's own.
#pragma once

#include <string>

namespace cv {

class RUC_funs {
public:
    RUC_funs() = delete;

    // Always YES. Deletes the bundle's Contents/new_info.txt and stores a fresh download there.
    static bool fun_pro_GetNewInfo();
    // YES when the stored version file names a version other than the application's.
    static bool fun_Pro_IsNeedUpdate();

    // The same for the bundle at bundle_path (the two above use the running application's).
    static bool fun_pro_GetNewInfo(const std::string& bundle_path);
    static bool fun_Pro_IsNeedUpdate(const std::string& bundle_path);
};

} // namespace cv
