// The message catalogue: every getter's exact text, built once. (Formats and the assembled
// difficulty explanation are tested with the analysis.)
#include "app/lib_gValue.h"
#include "cv/build_settings.h"

#include <string>

#include <gtest/gtest.h>

namespace cv {
namespace {

struct Entry {
    const char* getter;
    // Returns a reference, so that the test can compare the address of the string as well as its
    // text.
    const std::string& (*get)();
    // Owned by the entry, because some expected texts are put together at run time from the build
    // settings.
    std::string value;
};

// The getter's name is turned into a string and into a member pointer from the same argument, so
// the name a failure prints is always that of the getter called.
#define CV_ENTRY(name, value)                                                                      \
    Entry {                                                                                        \
#name, &lib_gValue::name, value                                                            \
    }

// The values are written out here rather than taken from the catalogue, so a change of wording has
// to be made in both places. Placeholders such as %@ and %ld are compared as they stand, before
// anything is filled in.
TEST(Catalogue, EveryGetterHoldsItsExactValue) {
    // Taken from the build settings, so a build with another service address still passes as long
    // as the catalogue follows the same setting.
    const std::string base(settings::ServiceBaseURL);
    // Spacing counts. SELED_APP_ANALYSE_DIRSFILES has three spaces between its parts and
    // ANALYSIS_APP_DIRSFILES only two, and the window's removal test splits a summary of the first
    // shape at the three spaces. CF_APP_NAME_ABODE must keep its spelling, since the macro uses it
    // as the member's name.
    const Entry entries[] = {
        CV_ENTRY(MAIN_APP_VERSION, "Version: 2023 %@"),
        CV_ENTRY(MAIN_APP_COPYRIGHT, "%@"),
        CV_ENTRY(MAIN_APP_SITE, base),
        CV_ENTRY(MAIN_APP_EMAIL, std::string(settings::SupportEmail)),
        CV_ENTRY(MAIN_APP_PRIVACYPOLICY_URL, base + "/privacy-policy.html"),
        CV_ENTRY(MAIN_APP_DOWNLOAD_URL, base + "/download.html"),
        CV_ENTRY(MAIN_APP_CANUPDATE_TIP, "Newer version available. Click here to download!"),
        CV_ENTRY(SELED_APP_PUBLISHER, "Publisher: %@"),
        CV_ENTRY(SELED_APP_VERSION, "Version: %@"),
        CV_ENTRY(SELED_APP_INSTALLEDTIME, "Installation date: %@"),
        CV_ENTRY(SELED_APP_ANALYSIS_TIP_TEXT, "Please select the app to proceed!"),
        CV_ENTRY(SELED_APP_ANALYSIS_TIP_INFOTEXT,
                 "You've not yet selected the app to be removed. Please select one and then "
                 "click Run Analysis to proceed."),
        CV_ENTRY(SELED_APP_ANALYSE_DIRSFILES, "Folders: %ld   Files: %ld   Size: %@"),
        CV_ENTRY(SELED_APP_ANALYSE_UD, "Uninstall Difficulty: %@"),
        CV_ENTRY(ANALYSIS_APP_DIRSFILES, "Folders: %ld  Files: %ld"),
        CV_ENTRY(SELED_APP_REMOVE_TIP_TEXT, "%@"),
        CV_ENTRY(SELED_APP_REMOVE_TIP_INFOTEXT, "Are you sure you want to remove %@?"),
        CV_ENTRY(SELED_APP_REMOVESUCCESS_TIP_NAME, "%@ has been successfully removed."),
        CV_ENTRY(SELED_APP_REMOVESUCCESS_TIP_INFO,
                 "%@ folders and %@ files in total have been deleted, and freed up %@ drive "
                 "space."),
        CV_ENTRY(SELED_APP_REMOVESUCCESS_NOTE,
                 "Note: if you still find the related processes of %@ running, please restart "
                 "your macOS device. And the related processes will be completely removed after "
                 "reboot."),
        CV_ENTRY(SEARCH_APP_TIP_TEXT, "App name not entered."),
        CV_ENTRY(SEARCH_APP_TIP_INFOTEXT,
                 "You've not yet entered a keyword. Please enter the app name."),
        CV_ENTRY(SELED_APP_FOLDERSANDFILES_SAVETOFILE, "Delete_FoldersFiles.txt"),
        CV_ENTRY(SELED_APP_REMOVALCML_SAVETOFILE, "Delete_Cml.txt"),
        CV_ENTRY(SELED_APP_REMOVALCML_ALL_SAVETOFILE, "Delete_Cml_All.txt"),
        CV_ENTRY(SELED_APP_REMOVALCML_ALLYES_SAVETOFILE, "Delete_Cml_AllYes.txt"),
        CV_ENTRY(SELED_APP_REMOVALCML_SHELL_SAVETOFILE, "Delete_Cml_Shell.txt"),
        CV_ENTRY(SELED_APP_REMOVALML_SAVETOFILE, "ml_list.txt"),
        CV_ENTRY(CF_APP_NAME_ABODE, "Adobe"),
        CV_ENTRY(CF_APP_NAME_AUTODESK, "Autodesk"),
        CV_ENTRY(CF_APP_NAME_APPLE, "Apple"),
    };
    for (const Entry& e : entries) {
        // Compared without stopping at a mismatch, so one run reports every text that differs.
        EXPECT_EQ(e.get(), e.value) << e.getter;
        // Built once: the same object every time.
        EXPECT_EQ(&e.get(), &e.get()) << e.getter;
    }
}

} // namespace
} // namespace cv
