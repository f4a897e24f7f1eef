// File names under a Turkish current locale: the locale's lower-casing decides.
#include "app/online/RUC_gValue.h"
#include "app/removal/removal_database.h"
#include "shared/plan/plan_files.h"
#include "tests/support/vendor_web.h"
#include "tests/support/world.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

namespace {

// ICU reads the locale from the environment once, on first use.
const bool environment_fixed = cv::test::use_locale_environment("tr_TR.UTF-8");

using RemovalDatabaseTurkish = cv::test::WorldTest;

TEST_F(RemovalDatabaseTurkish, CapitalIBecomesDotless) {
    namespace web = cv::test::web;
    const std::string contents = "/Applications/Clearvane.app/Contents";
    std::filesystem::create_directories(contents);
    EXPECT_EQ(cv::RemovalDatabaseClient::database_file_name("INFO Tool.app", ".txt"),
              "\xc4\xb1nfo-tool.app.txt");
    web::put_db("\xc4\xb1nfo-tool.app.txt", "rm -rf ~/x\n");
    // Cleared just before the download, so that the list compared below holds this client's
    // requests alone.
    web::forget_requests();
    cv::RemovalDatabaseClient client(contents, "/Users/jo");
    EXPECT_TRUE(client.mpr_pro_GCD_DownloadAppRemovalCml("/Applications/INFO Tool.app",
                                                         cv::plan::kRemovalCmlFile,
                                                         cv::RUC_gValue::RUC_REMOVALCML_URL()));
    // Both bytes of the dotless i are percent-encoded. One further request, or one for
    // "info-tool", would fail the comparison.
    EXPECT_EQ(web::db_requests(), std::vector<std::string>{"%C4%B1nfo-tool.app.txt"});
}

} // namespace
