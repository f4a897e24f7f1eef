/*
 * Joins fixed paths to the base URL from the build settings and hands the results out as
 * references to function-local statics, so callers can keep a reference without copying the text.
 */
#include "app/online/RUC_gValue.h"

#include "cv/build_settings.h"

namespace cv {
namespace {

// No separator is added, so path brings its own leading slash.
std::string on_service(const char* path) {
    return std::string(settings::ServiceBaseURL) + path;
}

} // namespace

const std::string& RUC_gValue::RUC_NEWINFO_URL() {
    static const std::string value = on_service("/tern_default_update_rw/new_info.txt");
    return value;
}

const std::string& RUC_gValue::RUC_NEWINFO_NAME() {
    // A bare file name, not an address: the update check joins it to a Contents folder.
    static const std::string value = "new_info.txt";
    return value;
}

const std::string& RUC_gValue::RUC_REMOVALCML_URL() {
    // The closing slash is needed because the database client appends the file name directly.
    static const std::string value = on_service("/tern_default_update_rw/removal_database/");
    return value;
}

const std::string& RUC_gValue::RUC_REMOVALCML_SHELL_URL() {
    static const std::string value = on_service("/tern_default_update_rw/removal_database/shell/");
    return value;
}

const std::string& RUC_gValue::RUC_REMOVALCML_URL_ADOBE() {
    static const std::string value = on_service("/tern_default_update_rw/removal_database/adobe/");
    return value;
}

const std::string& RUC_gValue::RUC_REMOVALCML_URL_AUTODESK() {
    static const std::string value =
        on_service("/tern_default_update_rw/removal_database/autodesk/");
    return value;
}

} // namespace cv
