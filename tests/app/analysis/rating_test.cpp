// The difficulty rating's location tests, each with a trace where it looks, run as root so the
// system-wide places can be seeded; the home folder is the world user's.
#include "app/analysis/lib_funs_UD.h"
#include "tests/support/world.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Seeds traces of a made-up application and checks both the single location tests and the rank
// built from them. locations() pairs each member function with a path it must find, and the
// fixture supplies a bare bundle and one rating object. A rank starts at 1, grows by 2 for each
// place with a trace, and is 255 when instructions or a catalogue entry apply. put writes one
// file; a failed write there ends only put, not the test that called it.
void put(const std::string& path, const std::string& content) {
    ASSERT_TRUE(cv::test::write_file(path, content).ok()) << path;
}

const std::string kHome = "/Users/jo";
const std::string kContents = "/Applications/Clearvane.app/Contents";
const std::string kApp = "/Applications/Foo App.app";
// The name has a space where the identifier has "fooapp", so neither text occurs in the other and
// a trace made for one cannot be found through the other.
const std::string kName = "Foo App";
const std::string kId = "com.example.fooapp";

using Test = bool (cv::lib_funs_UD::*)(const std::string&, const std::string&,
                                       const std::string&) const;

// The member pointer is both the function to call and the key that tells which rows belong to the
// same place.
struct Location {
    const char* what;
    Test test;
    std::string trace; // made as a folder
};

// Two functions appear twice, once for each way they can succeed: by name or identifier, and in
// the system or home folder. Some traces change the case or add text around the identifier, such
// as "X-COM.EXAMPLE.FOOAPP", to show that such names still count. The DirEx rows lie inside the
// bundle, the others outside it.
std::vector<Location> locations() {
    const std::string lib = kHome + "/Library/";
    return {
        {"UsersShared", &cv::lib_funs_UD::fun_UD_IsHaveLF_in_UsersShared, "/Users/Shared/" + kName},
        {"ApplicationSupport by name", &cv::lib_funs_UD::fun_UD_IsHaveLF_in_ApplicationSupport,
         "/Library/Application Support/" + kName},
        {"ApplicationSupport by id", &cv::lib_funs_UD::fun_UD_IsHaveLF_in_ApplicationSupport,
         "/Library/Application Support/" + kId + ".helper"},
        {"HomeDir_ApplicationSupport",
         &cv::lib_funs_UD::fun_UD_IsHaveLF_in_HomeDir_ApplicationSupport,
         lib + "Application Support/X-COM.EXAMPLE.FOOAPP"},
        {"Preferences", &cv::lib_funs_UD::fun_UD_IsHaveLF_in_Preferences,
         "/Library/Preferences/" + kName},
        {"HomeDir_Preferences", &cv::lib_funs_UD::fun_UD_IsHaveLF_in_HomeDir_Preferences,
         lib + "Preferences/" + kName},
        {"Receipts", &cv::lib_funs_UD::fun_UD_IsHaveLF_in_Receipts,
         "/private/var/db/receipts/" + kId + ".pkg.bom"},
        {"Caches", &cv::lib_funs_UD::fun_UD_IsHaveLF_in_Caches, lib + "Caches/COM.Example.FooApp"},
        {"Cookies", &cv::lib_funs_UD::fun_UD_IsHaveLF_in_Cookies,
         lib + "Cookies/" + kId + ".binarycookies"},
        {"ApplictionState", &cv::lib_funs_UD::fun_UD_IsHaveLF_in_ApplictionState,
         lib + "Saved Application State/" + kId + ".savedState"},
        {"Containers", &cv::lib_funs_UD::fun_UD_IsHaveLF_in_Containers, lib + "Containers/" + kId},
        {"GroupContainers", &cv::lib_funs_UD::fun_UD_IsHaveLF_in_GroupContainers,
         lib + "Group Containers/TEAM." + kId},
        {"forPlist system", &cv::lib_funs_UD::fun_UD_IsHaveLF_forPlist_in_Preferences,
         "/Library/Preferences/" + kId + ".plist"},
        {"forPlist home", &cv::lib_funs_UD::fun_UD_IsHaveLF_forPlist_in_Preferences,
         lib + "Preferences/" + kId + ".plist"},
        {"SFL", &cv::lib_funs_UD::fun_UD_IsHaveLF_in_SFL,
         lib +
             "Application Support/com.apple.sharedfilelist/"
             "com.apple.LSSharedFileList.ApplicationRecentDocuments/" +
             kId + ".sfl2"},
        {"DirEx_Library", &cv::lib_funs_UD::fun_UD_ISHavelf_in_DirEx_Library,
         kApp + "/Contents/Library/LoginItems"},
        {"DirEx_Frameworks", &cv::lib_funs_UD::fun_UD_ISHavelf_in_DirEx_Frameworks,
         kApp + "/Contents/Frameworks/Sparkle.framework"},
        {"DirEx_Plugins", &cv::lib_funs_UD::fun_UD_ISHavelf_in_DirEx_Plugins,
         kApp + "/Contents/PlugIns/Share.appex"},
        {"DirEx_XPCServices", &cv::lib_funs_UD::fun_UD_ISHavelf_in_DirEx_XPCServices,
         kApp + "/Contents/XPCServices/Fetch.xpc"},
        {"DirEx_Helpers", &cv::lib_funs_UD::fun_UD_ISHavelf_in_DirEx_Helpers,
         kApp + "/Contents/Helpers/fooctl"},
    };
}

class Rating : public cv::test::WorldTest {
protected:
    void SetUp() override {
        // Only MacOS is made, so the bundle exists without any of the inner folders that would
        // raise its rank.
        fs::create_directories(kApp + "/Contents/MacOS");
        fs::create_directories(kContents);
    }
    // Constructed with the fixture, before SetUp has made the Contents folder, so the object must
    // look at the disk when asked and not when built.
    const cv::lib_funs_UD ud{kContents, kHome};
};

// Each trace is found by its own test and by no other, and adds 2 to the rank.
TEST_F(Rating, EachLocationAlone) {
    const auto all = locations();
    for (const Location& seeded : all) {
        fs::create_directories(seeded.trace);
        for (const Location& other : all) {
            // Compares functions, not rows: with the trace "ApplicationSupport by id" in place,
            // the row "ApplicationSupport by name" must succeed too, as it calls the same
            // function.
            const bool expected = other.test == seeded.test;
            EXPECT_EQ((ud.*other.test)(kApp, kName, kId), expected)
                << "trace for " << seeded.what << ", test " << other.what;
        }
        EXPECT_EQ(ud.fun_UD_GetRank(kApp, kName, kId), 3u) << seeded.what;
        // Removes the last folder of the path but leaves its parents. After the LoginItems row an
        // empty Contents/Library remains, and the rank must still fall back to 1. The next row
        // also relies on this cleanup.
        fs::remove_all(seeded.trace);
        EXPECT_EQ(ud.fun_UD_GetRank(kApp, kName, kId), 1u) << seeded.what;
    }
}

TEST_F(Rating, RanksAndShortcuts) {
    // Nothing anywhere (and listing folders that do not exist): Easy.
    fs::remove_all(kHome + "/Library/Group Containers");
    EXPECT_EQ(ud.fun_UD_GetRank(kApp, kName, kId), 1u);
    // "N/A" never matches a listing.
    fs::create_directories(kHome + "/Library/Caches/N");
    EXPECT_EQ(ud.fun_UD_GetRank(kApp, kName, "N/A"), 1u);

    fs::create_directories("/Users/Shared/" + kName);
    fs::create_directories(kHome + "/Library/Caches/" + kId);
    // Two traces: 1 + 2 + 2 = 5.
    EXPECT_EQ(ud.fun_UD_GetRank(kApp, kName, kId), 5u);
    fs::create_directories(kApp + "/Contents/Helpers/x");
    fs::create_directories(kHome + "/Library/Containers/" + kId);
    // Four traces, three outside the bundle and one in it: 1 + 4 × 2 = 9, the lowest rank called
    // "Difficult".
    EXPECT_EQ(ud.fun_UD_GetRank(kApp, kName, kId), 9u);
    EXPECT_STREQ(cv::lib_funs_UD::word_for_rank(9), "Difficult");

    // An empty bundle part or a link in its place is no trace.
    fs::remove_all(kApp + "/Contents/Helpers");
    fs::create_directories(kApp + "/Contents/Helpers");
    fs::create_directory_symlink("/usr", kApp + "/Contents/PlugIns");
    // The three outer traces are left, so 1 + 3 × 2 = 7. The link points to a folder with
    // contents, so following it would give 9.
    EXPECT_EQ(ud.fun_UD_GetRank(kApp, kName, kId), 7u);

    // Instructions from the database, or a catalogue entry: 255 at once.
    put(kContents + "/Delete_Cml.txt", "x");
    EXPECT_EQ(ud.fun_UD_GetRank(kApp, kName, kId), 255u);
    // Must go before the next check, or the 255 there could come from this file and not from the
    // catalogue entry.
    fs::remove(kContents + "/Delete_Cml.txt");
    EXPECT_EQ(ud.fun_UD_GetRank("/Applications/VLC.app", kName, kId), 255u);
}

// An exists test follows a link, but only to something that is there.
TEST_F(Rating, LinksCountOnlyWhenTheirTargetExists) {
    fs::create_symlink("/nonexistent", "/Users/Shared/" + kName);
    EXPECT_FALSE(ud.fun_UD_IsHaveLF_in_UsersShared(kApp, kName, kId));
    // Deletes the link itself, not its target; create_symlink would fail while the name is taken.
    fs::remove("/Users/Shared/" + kName);
    fs::create_symlink("/usr", "/Users/Shared/" + kName);
    EXPECT_TRUE(ud.fun_UD_IsHaveLF_in_UsersShared(kApp, kName, kId));
}

} // namespace
