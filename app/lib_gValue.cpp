/*
 * Defines the bodies of the shared text accessors and the filler for their placeholders. One macro
 * writes each accessor as a function returning a reference to its own static string, so a
 * reference stays valid until the program's statics are destroyed. Texts made of several parts go
 * through join, which runs once, when the static is built. Placeholders such as "%@" and "%ld"
 * stay in the stored text; a caller passes the text to fill with its arguments to get a finished
 * copy, and the stored text is left untouched.
 */
#include "app/lib_gValue.h"

#include "app/inventory/lib_TargetInstalledAppInfoEx.h"
#include "cv/build_settings.h"
#include "shared/plan/plan_files.h"

namespace cv {
namespace {

// Function-local statics: built once, under the language's one-time initialisation.
#define CV_GVALUE(NAME, EXPR)                                                                      \
    const std::string& lib_gValue::NAME() {                                                        \
        static const std::string value(EXPR);                                                      \
        return value;                                                                              \
    }

// Concatenates the pieces in order with nothing between them, so any space or slash must be part
// of a piece. The views are read only during the call, and the result owns its characters.
std::string join(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (std::string_view p : pieces) {
        out.append(p);
    }
    return out;
}

} // namespace

// The braces list stands inside join's parentheses because the preprocessor splits macro arguments
// at commas that only braces enclose. The "%@" here is a plain piece to join and stays in the text
// for fill.
CV_GVALUE(MAIN_APP_VERSION, join({"Version: ", settings::AppReleaseYear, " %@"}))
CV_GVALUE(MAIN_APP_COPYRIGHT, "%@")
CV_GVALUE(MAIN_APP_SITE, settings::ServiceBaseURL)
CV_GVALUE(MAIN_APP_EMAIL, settings::SupportEmail)
CV_GVALUE(MAIN_APP_PRIVACYPOLICY_URL, join({settings::ServiceBaseURL, "/privacy-policy.html"}))
CV_GVALUE(MAIN_APP_DOWNLOAD_URL, join({settings::ServiceBaseURL, "/download.html"}))
CV_GVALUE(MAIN_APP_CANUPDATE_TIP, "Newer version available. Click here to download!")
CV_GVALUE(MAIN_APP_UD_TIP,
          join({"Whenever you install or run a macOS app, it may create some files in directories "
                "on your macOS device (e.g. Application Support, LaunchAgents, Preferences, etc.). "
                "These files can be drivers, background services, taskbar applications or other "
                "file types. For this case, we have defined 4 levels of uninstallation: Easy, "
                "Normal, Hard and Difficult. The higher the level, the more difficult it is to "
                "uninstall manually. ",
                "Clearvane",
                // Each sentence is one literal, split for the line's width.
                // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
                " provides one-click automated removal function, based on different uninstall "
                "levels, to completely remove the remaining files and free up disk space of your "
                "macOS device.",
                "\n\n",
                "P.S: In case you encounter an app that can't be removed or completely removed, "
                "you can always contact our support team via ",
                settings::SupportEmail, ". We usually get back to you within 2 business days."}))

CV_GVALUE(SELED_APP_PUBLISHER, "Publisher: %@")
CV_GVALUE(SELED_APP_VERSION, "Version: %@")
CV_GVALUE(SELED_APP_INSTALLEDTIME, "Installation date: %@")
CV_GVALUE(SELED_APP_ANALYSIS_TIP_TEXT, "Please select the app to proceed!")
CV_GVALUE(SELED_APP_ANALYSIS_TIP_INFOTEXT,
          "You've not yet selected the app to be removed. Please select one and then click Run "
          "Analysis to proceed.")
CV_GVALUE(SELED_APP_ANALYSE_DIRSFILES, "Folders: %ld   Files: %ld   Size: %@")
CV_GVALUE(SELED_APP_ANALYSE_UD, "Uninstall Difficulty: %@")
CV_GVALUE(ANALYSIS_APP_DIRSFILES, "Folders: %ld  Files: %ld")
CV_GVALUE(SELED_APP_REMOVE_TIP_TEXT, "%@")
CV_GVALUE(SELED_APP_REMOVE_TIP_INFOTEXT, "Are you sure you want to remove %@?")
CV_GVALUE(SELED_APP_REMOVE_TIP_RUNNING,
          "%@ is running. Clearvane will force it to quit before removing it, and any unsaved "
          "work in it will be lost.")
CV_GVALUE(SELED_APP_REMOVESUCCESS_TIP_NAME, "%@ has been successfully removed.")
CV_GVALUE(SELED_APP_REMOVESUCCESS_TIP_INFO,
          "%@ folders and %@ files in total have been deleted, and freed up %@ drive space.")
CV_GVALUE(SELED_APP_REMOVESUCCESS_NOTE,
          "Note: if you still find the related processes of %@ running, please restart your macOS "
          "device. And the related processes will be completely removed after reboot.")

CV_GVALUE(SEARCH_APP_TIP_TEXT, "App name not entered.")
CV_GVALUE(SEARCH_APP_TIP_INFOTEXT, "You've not yet entered a keyword. Please enter the app name.")

CV_GVALUE(SELED_APP_FOLDERSANDFILES_SAVETOFILE, plan::kFoldersFilesFile)
CV_GVALUE(SELED_APP_REMOVALCML_SAVETOFILE, plan::kRemovalCmlFile)
CV_GVALUE(SELED_APP_REMOVALCML_ALL_SAVETOFILE, plan::kRemovalCmlAllFile)
CV_GVALUE(SELED_APP_REMOVALCML_ALLYES_SAVETOFILE, plan::kRemovalCmlAllYesFile)
CV_GVALUE(SELED_APP_REMOVALCML_SHELL_SAVETOFILE, plan::kRemovalCmlShellFile)
CV_GVALUE(SELED_APP_REMOVALML_SAVETOFILE, "ml_list.txt")

CV_GVALUE(CF_APP_NAME_ABODE, kFamilyAdobe)
CV_GVALUE(CF_APP_NAME_AUTODESK, kFamilyAutodesk)
CV_GVALUE(CF_APP_NAME_APPLE, kFamilyApple)

#undef CV_GVALUE

std::string lib_gValue::fill(std::string_view format,
                             std::initializer_list<std::string_view> args) {
    std::string out;
    // Only a first guess to spare reallocations; longer arguments let the string grow as usual.
    out.reserve(format.size() + 16);
    // Placeholders take arguments strictly by position, whichever kind they are: "Folders: %ld
    // Files: %ld" with "3" and "12" gives "Folders: 3  Files: 12".
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A '%' that ends the format is copied as it is. This test also guarantees that rest below
        // holds at least one character, which front() requires.
        if (format[i] != '%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        const std::string_view rest = format.substr(i + 1);
        std::size_t taken = 0;
        if (rest.front() == '@') {
            taken = 1;
        } else if (rest.substr(0, 2) == "ld") {
            taken = 2;
        } else if (rest.front() == '%') {
            // The extra step skips the second '%', so "%%@" gives "%@" and uses up no argument.
            out += '%';
            ++i;
            continue;
        }
        // An unknown placeholder is no error: only the '%' is copied here and the loop then copies
        // what follows, so "%d" comes out as "%d".
        if (taken == 0) {
            out += format[i];
            continue;
        }
        // Inserted text goes straight to the output and is not scanned again, so an argument that
        // itself contains "%@" appears literally. Arguments beyond the last placeholder are
        // ignored.
        if (next != args.end()) {
            out.append(*next++);
        }
        // Moves to the placeholder's last character, and the loop's own step passes it: for "%ld"
        // at index 9, i becomes 11 and then 12.
        i += taken;
    }
    return out;
}

} // namespace cv
