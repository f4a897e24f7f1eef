// The catalogue of shared texts, format strings, file names and addresses. Each value is built
// once on first use and never changes, so any thread may ask.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace cv {

class lib_gValue {
public:
    lib_gValue() = delete;

    // Product, vendor and update.
    static const std::string& MAIN_APP_VERSION();
    static const std::string& MAIN_APP_COPYRIGHT();
    static const std::string& MAIN_APP_SITE();
    static const std::string& MAIN_APP_EMAIL();
    static const std::string& MAIN_APP_PRIVACYPOLICY_URL();
    static const std::string& MAIN_APP_DOWNLOAD_URL();
    static const std::string& MAIN_APP_CANUPDATE_TIP();
    static const std::string& MAIN_APP_UD_TIP();

    // Selected application, analysis and removal.
    static const std::string& SELED_APP_PUBLISHER();
    static const std::string& SELED_APP_VERSION();
    static const std::string& SELED_APP_INSTALLEDTIME();
    static const std::string& SELED_APP_ANALYSIS_TIP_TEXT();
    static const std::string& SELED_APP_ANALYSIS_TIP_INFOTEXT();
    static const std::string& SELED_APP_ANALYSE_DIRSFILES();
    static const std::string& SELED_APP_ANALYSE_UD();
    static const std::string& ANALYSIS_APP_DIRSFILES();
    static const std::string& SELED_APP_REMOVE_TIP_TEXT();
    static const std::string& SELED_APP_REMOVE_TIP_INFOTEXT();
    static const std::string& SELED_APP_REMOVE_TIP_RUNNING();
    static const std::string& SELED_APP_REMOVESUCCESS_TIP_NAME();
    static const std::string& SELED_APP_REMOVESUCCESS_TIP_INFO();
    static const std::string& SELED_APP_REMOVESUCCESS_NOTE();

    // Search.
    static const std::string& SEARCH_APP_TIP_TEXT();
    static const std::string& SEARCH_APP_TIP_INFOTEXT();

    // File names (in the bundle's Contents folder, except the web service's list).
    static const std::string& SELED_APP_FOLDERSANDFILES_SAVETOFILE();
    static const std::string& SELED_APP_REMOVALCML_SAVETOFILE();
    static const std::string& SELED_APP_REMOVALCML_ALL_SAVETOFILE();
    static const std::string& SELED_APP_REMOVALCML_ALLYES_SAVETOFILE();
    static const std::string& SELED_APP_REMOVALCML_SHELL_SAVETOFILE();
    static const std::string& SELED_APP_REMOVALML_SAVETOFILE();

    // Family names.
    static const std::string& CF_APP_NAME_ABODE();
    static const std::string& CF_APP_NAME_AUTODESK();
    static const std::string& CF_APP_NAME_APPLE();

    // Fills "%@" and "%ld" in the order written with the given texts (numbers already as
    // decimal text); "%%" gives "%". Missing arguments leave their placeholder empty.
    static std::string fill(std::string_view format, std::initializer_list<std::string_view> args);
};

} // namespace cv
