// Addresses of the update file and the removal-database folders on the vendor web service.
// Each value is built once on first use; any thread may ask.
#pragma once

#include <string>

namespace cv {

class RUC_gValue {
public:
    RUC_gValue() = delete;

    static const std::string& RUC_NEWINFO_URL();
    static const std::string& RUC_NEWINFO_NAME();
    static const std::string& RUC_REMOVALCML_URL();
    static const std::string& RUC_REMOVALCML_SHELL_URL();
    static const std::string& RUC_REMOVALCML_URL_ADOBE();
    static const std::string& RUC_REMOVALCML_URL_AUTODESK();
};

} // namespace cv
