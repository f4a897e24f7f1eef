// Texts of the catalogue, the special-removal entries and the difficulty words: no files needed.
#include "app/analysis/lib_funs_UD.h"
#include "app/lib_gValue.h"
#include "app/online/RUC_gValue.h"
#include "cv/build_settings.h"
#include "shared/plan/plan_files.h"

#include <cctype>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using cv::lib_gValue;

// Compares catalogue texts, the special-removal lookup and the words and colours of ranks with
// literal values. Texts with placeholders are checked after filling, and assembled ones against
// the settings they contain. The lookup is tested twice: a short table shows how names match, then
// a loop over the lists the class itself exposes shows that each entry can be reached. Both lookup
// tests build their object on folders under /nonexistent, since the expected answers follow from
// the path text passed in.
TEST(MessageCatalogue, FormatsAndAssembledTexts) {
    EXPECT_EQ(lib_gValue::fill(lib_gValue::SELED_APP_ANALYSE_DIRSFILES(), {"3", "12", "1.50 MB"}),
              "Folders: 3   Files: 12   Size: 1.50 MB");
    EXPECT_EQ(lib_gValue::fill(lib_gValue::ANALYSIS_APP_DIRSFILES(), {"3", "12"}),
              "Folders: 3  Files: 12");
    EXPECT_EQ(lib_gValue::fill(lib_gValue::SELED_APP_ANALYSE_UD(), {"Hard"}),
              "Uninstall Difficulty: Hard");
    EXPECT_EQ(lib_gValue::fill("100%% of %@", {"x"}), "100% of x");

    const std::string& tip = lib_gValue::MAIN_APP_UD_TIP();
    // Moves one character past each hit, so a second mention anywhere later in the tip is found
    // and the "exactly once" checks below fail.
    const auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = tip.find(what); at != std::string::npos; at = tip.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("Clearvane"), 1u);
    EXPECT_EQ(count(cv::settings::SupportEmail), 1u);
    // These phrases cover the text on both sides of a paragraph break, a product name and the
    // inserted address, so a lost space or line break at such a place shows up.
    EXPECT_NE(tip.find("macOS device.\n\nP.S: In case"), std::string::npos);
    EXPECT_NE(tip.find("uninstall manually. Clearvane provides"), std::string::npos);
    EXPECT_NE(tip.find(std::string("via ") + cv::settings::SupportEmail + ". We usually"),
              std::string::npos);

    // The expected addresses start from the same setting as the real ones, so another base URL
    // keeps this test valid while a changed page path fails it.
    const std::string base = cv::settings::ServiceBaseURL;
    EXPECT_EQ(lib_gValue::MAIN_APP_DOWNLOAD_URL(), base + "/download.html");
    EXPECT_EQ(lib_gValue::MAIN_APP_PRIVACYPOLICY_URL(), base + "/privacy-policy.html");
    EXPECT_EQ(cv::RUC_gValue::RUC_REMOVALCML_URL_ADOBE(),
              base + "/tern_default_update_rw/removal_database/adobe/");
    EXPECT_EQ(cv::RUC_gValue::RUC_NEWINFO_URL(), base + "/tern_default_update_rw/new_info.txt");
    // Built once: the same object every time.
    EXPECT_EQ(&lib_gValue::MAIN_APP_UD_TIP(), &lib_gValue::MAIN_APP_UD_TIP());
}

// The instruction files the helper alone reads: the application must write them under the
// names it looks for.
TEST(MessageCatalogue, InstructionFileNamesAreTheHelpers) {
    EXPECT_EQ(lib_gValue::SELED_APP_REMOVALCML_ALL_SAVETOFILE(), "Delete_Cml_All.txt");
    EXPECT_EQ(lib_gValue::SELED_APP_REMOVALCML_ALLYES_SAVETOFILE(), "Delete_Cml_AllYes.txt");
    // The literals fix the names themselves, and the plan constants tie them to the shared header;
    // renaming a file on one side alone fails here.
    EXPECT_EQ(lib_gValue::SELED_APP_REMOVALCML_ALL_SAVETOFILE(), cv::plan::kRemovalCmlAllFile);
    EXPECT_EQ(lib_gValue::SELED_APP_REMOVALCML_ALLYES_SAVETOFILE(),
              cv::plan::kRemovalCmlAllYesFile);
}

TEST(SpecialRemoval, MatchKinds) {
    const cv::lib_funs_UD ud("/nonexistent/Contents", "/nonexistent");
    struct Case {
        const char* path;
        bool special;
    };
    // Several rows sit on either side of a rule. "Google Chrome.app" matches but "Google Chrome
    // Beta.app" does not, so extra words are not accepted there, while "My Camtasia 2023.app"
    // matches with text before and after the known part.
    const Case cases[] = {
        {"/Applications/TEAMVIEWER.APP", true},
        {"/Applications/Xcode.app", true},
        {"/Applications/Dev/Tools/Xcode.app", true},
        {"/Xcode.app", false}, // two components
        {"/Applications/CleanMyMac X.app", true},
        {"/Applications/My Camtasia 2023.app", true},
        {"/Applications/Fantastical - Calendar.app", true},
        {"/Applications/Google Chrome.app", true},
        {"/Applications/Google Chrome Beta.app", false},
        {"/Applications/OsiriX.app", true},
        {"/Applications/OsiriX Lite.app", true},
        {"/Applications/OsiriX MD.app", true},
        {"/Applications/OsiriX HD.app", false},
        {"/Library/PreferencePanes/WacomTablet.PREFPANE", true},
        {"/Library/PreferencePanes/Tuxera NTFS.prefpane", true},
        {"/Applications/hide.me VPN.app", true},
        {"/Applications/1Password 06.app", true}, // digit runs by value
        {"/Applications/Notes.app", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ud.fun_UD_IsSpecialRemove(c.path, "ignored", "ignored"), c.special) << c.path;
    }
}

// Works on a copy, so the catalogue text behind the view stays as it is.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        // toupper is undefined for negative values other than EOF, and a plain char above 0x7f may
        // be negative, hence the cast to unsigned char first.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// Every entry rates special where an installed item stands, whatever its case; a part of a name
// also inside a longer name. Two path components are too few for any of them.
TEST(SpecialRemoval, EveryEntryMatchesWhereItStands) {
    const cv::lib_funs_UD ud("/nonexistent/Contents", "/nonexistent");
    const auto special = [&](const std::string& path) {
        return ud.fun_UD_IsSpecialRemove(path, "ignored", "ignored");
    };
    const auto whole = cv::lib_funs_UD::catalogue_whole_names();
    const auto parts = cv::lib_funs_UD::catalogue_name_parts();
    // With an empty list the loops below would run no checks and the test would pass without
    // proving anything.
    ASSERT_FALSE(whole.empty());
    ASSERT_FALSE(parts.empty());
    for (std::string_view name : whole) {
        const std::string n(name);
        EXPECT_TRUE(special("/Applications/" + n)) << n;
        EXPECT_TRUE(special("/Library/PreferencePanes/" + upper(n))) << n;
        EXPECT_TRUE(special("/Applications/Vendor/Suite/" + n)) << n;
        EXPECT_FALSE(special("/" + n)) << n;
    }
    for (std::string_view part : parts) {
        const std::string p(part);
        // A part "foo" is tried as "/Applications/My FOO 2.app", which tests surrounding text and
        // changed case in one path.
        EXPECT_TRUE(special("/Applications/My " + upper(p) + " 2.app")) << p;
        EXPECT_FALSE(special("/My " + p + ".app")) << p;
    }
}

TEST(Difficulty, WordsAndColours) {
    struct Case {
        unsigned rank;
        const char* word;
        cv::UDColor color;
    };
    const cv::UDColor red{0, 0, 0, 1, true};
    // 120/256, 80/256 and 40/256 are the second numbers of the first three words, exact in binary,
    // so comparing with == is reliable. Rank 8 and rank 9 mark the step to "Difficult"; 37 is the
    // starting 1 plus 2 for each of 18 places.
    const Case cases[] = {
        {0, "Easy", {1, 0.46875, 0, 1, false}},
        {1, "Easy", {1, 0.46875, 0, 1, false}},
        {3, "Normal", {1, 0.3125, 0, 1, false}},
        {5, "Normal", {1, 0.3125, 0, 1, false}},
        {7, "Hard", {1, 0.15625, 0, 1, false}},
        {8, "Hard", {1, 0.15625, 0, 1, false}},
        {9, "Difficult", red},
        {37, "Difficult", red},
        {255, "Difficult", red},
    };
    for (const Case& c : cases) {
        // STREQ compares the characters; a plain EXPECT_EQ on two const char* would compare
        // addresses.
        EXPECT_STREQ(cv::lib_funs_UD::word_for_rank(c.rank), c.word) << c.rank;
        EXPECT_EQ(cv::lib_funs_UD::color_for_rank(c.rank), c.color) << c.rank;
    }
}

} // namespace
