// Root's sweeps, as the helper runs them, against applications named or identified like the
// system's own folders in the system's places: the folders stay, the applications' own go.
#include "shared/lib_funs.h"
#include "shared/lib_funs_AppExtendDelete.h"
#include "tests/support/leftover_fixture.h"
#include "tests/support/world_helpers.h"

#include <gtest/gtest.h>

namespace {

using cv::lib_funs_AppExtendDelete;
using cv::test::present;
using cv::test::touch;

const std::string kRootHome = "/private/var/root";

class RootSweeps : public cv::test::WorldTest {};

TEST_F(RootSweeps, TheSystemsFoldersStayAndTheApplicationsOwnGo) {
    // Made once, before any application, and checked after the last sweep, so each must survive
    // every case and not just the one whose name or identifier resembles it.
    const std::vector<std::string> system = {
        "/Library/Preferences/SystemConfiguration",
        "/Library/Preferences/OpenDirectory",
        "/Library/Application Support/Apple",
        "/Library/Application Support/com.apple.TCC",
        kRootHome + "/Library/Application Support/com.apple.TCC",
        "/Library/Caches/com.apple.iconservices",
        "/Library/Caches/com.apple.iconservices.store",
        kRootHome + "/Library/Caches/com.apple.TCC",
        kRootHome + "/Library/Logs/DiagnosticReports",
        "/Users/Shared/SC Info",
    };
    for (const std::string& path : system) {
        touch(path + "/data");
    }
    // The second member lists the leftovers expected for the application, in the order the finder
    // returns them.
    struct Case {
        cv::test::LeftoverApp app;
        std::vector<std::string> own;
    };
    // For applications that resemble a system folder by name only, such as "SC Info" and
    // /Users/Shared/SC Info. The identifier is an ordinary one, and its folder in /Library/Caches
    // is the single leftover expected.
    const auto named = [](const std::string& name, const std::string& id) {
        return Case{{name, id, "", "/Applications/" + name + ".app", {}, {}},
                    {"/Library/Caches/" + id}};
    };
    const std::vector<Case> cases = {
        named("SystemConfiguration", "com.example.sysconf"),
        named("OpenDirectory", "com.example.opendirectory"),
        named("Apple", "com.example.apple"),
        named("SC Info", "com.example.scinfo"),
        {{"Reports",
          "com.example.reports",
          "DiagnosticReports",
          "/Applications/Reports.app",
          {},
          {}},
         {"/Library/Caches/com.example.reports"}},
        // Apple's identifiers, the application's own and a bundle's inside it
        {{"Tcc Tool",
          "com.apple.TCC",
          "",
          "/Applications/Tcc Tool.app",
          {{"Contents/PlugIns/Icons.appex", "com.apple.iconservices"},
           {"Contents/PlugIns/Helper.appex", "com.example.tcctool.helper"}},
          {}},
         {"/Library/Caches/com.example.tcctool.helper"}},
    };
    // Each application is installed, listed and removed before the next one is made, so no case
    // sees another's bundle.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app.name);
        ASSERT_TRUE(cv::test::make_leftover_app_bundle(c.app).ok());
        for (const std::string& own : c.own) {
            touch(own + "/data");
        }
        const auto listed = lib_funs_AppExtendDelete::fun_AppExtendDelete_Leftovers(
            c.app.path, c.app.name, c.app.identifier);
        std::vector<std::string> paths;
        for (const auto& f : listed) {
            paths.push_back(f.path);
        }
        // The comparison is exact, so a system folder in the listing fails before anything is
        // removed. For "Tcc Tool", com.apple.TCC and com.apple.iconservices must yield nothing,
        // which leaves the helper's folder alone.
        EXPECT_EQ(paths, c.own);
        lib_funs_AppExtendDelete::fun_AppExtendDelete(c.app.path, c.app.name, c.app.identifier,
                                                      std::nullopt, false);
        EXPECT_FALSE(present(c.app.path));
        for (const std::string& own : c.own) {
            EXPECT_FALSE(present(own)) << own;
        }
    }
    // The sweeps by a key alone, Apple's exclusions aside.
    for (const char* key : {"com.apple.TCC", "com.apple.iconservices", "com.apple.icon"}) {
        cv::lib_funs::fun_File_GetAllFile_LibraryCaches(key, true);
        cv::lib_funs::fun_File_GetAllPlist_LibraryPreferences(nullptr, key, true);
    }
    for (const std::string& path : system) {
        // Looks for the file inside, not just the folder, so a folder that was emptied, or removed
        // and made again, would fail as well.
        EXPECT_TRUE(present(path + "/data")) << path;
    }
}

} // namespace
