// Which of what a package installed goes with its application, and why the rest stays, read
// from receipts in the world's receipts folder as root: each row one item of one package.
#include "shared/installed_apps.h"
#include "shared/package_receipts.h"
#include "tests/support/bom_writer.h"
#include "tests/support/package_fixture.h"
#include "tests/support/world_helpers.h"

#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace bom = cv::test::bom;
using cv::test::touch;

const std::string kApp = "/Applications/Quay.app";
const std::string kId = "com.quaysoft.Quay.pkg";

class PackageReceipts : public cv::test::WorldTest {
protected:
    // What find() says of each path: "goes", or why it stays.
    static std::map<std::string, std::string> decisions(const std::string& identifier) {
        const auto installed = cv::leftovers::installed_applications({"/Users/jo"});
        const cv::leftovers::Claims claims(
            cv::leftovers::read_application(kApp, "Quay", identifier), installed);
        std::map<std::string, std::string> out;
        for (const auto& f : cv::receipts::find(claims, installed, cv::receipts::read_receipts())) {
            out[f.path] = f.kept.value_or("goes");
        }
        return out;
    }
};

TEST_F(PackageReceipts, EachItemGoesOrStaysForItsReason) {
    ASSERT_TRUE(cv::test::make_app(kApp, "Quay", "com.quaysoft.Quay").ok());
    ASSERT_TRUE(cv::test::make_app("/Applications/Other.app", "Other", "com.other.Other").ok());
    for (const char* file :
         {"/Library/Quay/engine", "/Applications/Other.app/Contents/Resources/quay-plugin",
          "/Library/LaunchDaemons/com.other.Other.plist", "/Library/Quay/.localized",
          "/Library/Quay/Shared/shared.dat", "/Library/Quay Data/later.txt",
          "/Users/jo/Library/Quay/settings", "/Users/Shared/Quay/samples"}) {
        touch(file);
    }
    cv::test::make_dir("/Library/Quay/moved");
    const std::vector<std::pair<std::string, std::uint8_t>> listed = {
        {"Library/Quay/engine", bom::kFile},
        {"Applications/Other.app/Contents/Resources/quay-plugin", bom::kFile},
        {"Library/LaunchDaemons/com.other.Other.plist", bom::kFile},
        {"Library/Quay/.localized", bom::kFile},
        {"Library/Quay/moved", bom::kFile}, // a folder now where the package put a file
        {"Library/Quay/Shared/shared.dat", bom::kFile},
        {"Library/Quay Data", bom::kFolder},
        {"Library/Quay/gone", bom::kFile}, // not on the disk: not listed
        {"Users/jo/Library/Quay/settings", bom::kFile},
        {"Users/Shared/Quay/samples", bom::kFile},
    };
    ASSERT_TRUE(cv::test::write_receipt(kId, "/", bom::records_of(listed)).ok());
    ASSERT_TRUE(cv::test::write_receipt("com.quaysoft.shared.pkg", "/Library/Quay",
                                        bom::records_of({{"Shared/shared.dat", bom::kFile}}))
                    .ok());

    const auto found = decisions("com.quaysoft.Quay");
    const std::map<std::string, std::string> expected = {
        {"/Library/Quay/engine", "goes"},
        {"/Applications/Other.app/Contents/Resources/quay-plugin",
         "the installed application /Applications/Other.app holds it"},
        {"/Library/LaunchDaemons/com.other.Other.plist",
         "another installed application's identifier names it"},
        {"/Library/Quay/.localized", "it is the system's"},
        {"/Library/Quay/moved", "it is a folder where the package installed a file"},
        {"/Library/Quay/Shared/shared.dat", "the package com.quaysoft.shared.pkg installed it too"},
        {"/Library/Quay/Shared", "the package com.quaysoft.shared.pkg installed it too"},
        {"/Library/Quay Data", "it holds /Library/Quay Data/later.txt, which stays"},
        {"/Library/Quay", "it holds /Library/Quay/moved, which stays"},
        {"/Users/jo/Library/Quay/settings", "it lies in a home folder"},
        {"/Users/jo/Library/Quay", "it lies in a home folder"},
        {"/Users/Shared/Quay/samples", "goes"},
        {"/Users/Shared/Quay", "goes"},
        {"/private/var/db/receipts/" + kId + ".plist", "goes"},
        {"/private/var/db/receipts/" + kId + ".bom", "goes"},
    };
    EXPECT_EQ(found, expected);
}

// A receipt is the application's when its BOM lists the bundle, or when its identifier is the
// application's by the identifier rules; no other is.
TEST_F(PackageReceipts, AReceiptIsTheApplicationsByItsBundleOrItsIdentifier) {
    ASSERT_TRUE(cv::test::make_app(kApp, "Quay", "com.quaysoft.Quay").ok());
    struct Row {
        const char* id;
        bool lists_bundle;
        bool ours;
    };
    const Row rows[] = {
        {"com.quaysoft.Quay.pkg", false, true},       // the identifier, then ".pkg"
        {"com.quaysoft.QuayHelper.pkg", false, true}, // extended by letters
        {"com.quaysoft.Quaint.pkg", false, false},    // another name of the vendor's
        {"com.vendor.installer.pkg", true, true},     // any identifier, listing the bundle
        {"com.apple.pkg.Quay", false, false},         // Apple's identifiers are never keys
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const std::string file = std::string("/Library/Quay/") + row.id;
        touch(file);
        std::vector<std::pair<std::string, std::uint8_t>> listed = {{file.substr(1), bom::kFile}};
        if (row.lists_bundle) {
            listed.emplace_back("Applications/Quay.app", bom::kFolder);
        }
        ASSERT_TRUE(cv::test::write_receipt(row.id, "/", bom::records_of(listed)).ok());
        const auto found = decisions("com.quaysoft.Quay");
        EXPECT_EQ(found.count(file) == 1, row.ours);
        if (row.ours) {
            EXPECT_EQ(found.at(file), "goes");
        }
        ASSERT_EQ(
            ::unlink((std::string(cv::test::kReceiptsFolder) + "/" + row.id + ".plist").c_str()),
            0);
        ASSERT_EQ(
            ::unlink((std::string(cv::test::kReceiptsFolder) + "/" + row.id + ".bom").c_str()), 0);
    }
}

// A receipt root does not vouch for, or one not what it says, is unread, and while one is,
// everything stays, the receipt named.
TEST_F(PackageReceipts, AReceiptRootCannotVouchForKeepsEverything) {
    ASSERT_TRUE(cv::test::make_app(kApp, "Quay", "com.quaysoft.Quay").ok());
    touch("/Library/Quay/engine");
    ASSERT_TRUE(
        cv::test::write_receipt(kId, "/", bom::records_of({{"Library/Quay/engine", bom::kFile}}))
            .ok());
    const std::string other = std::string(cv::test::kReceiptsFolder) + "/com.example.x.pkg";
    struct Row {
        const char* name;
        std::function<void()> spoil;
        const char* why;
    };
    const Row rows[] = {
        {"owned by the user", [&] { ASSERT_EQ(::chown((other + ".bom").c_str(), 501, 20), 0); },
         "com.example.x.pkg.bom"},
        {"writable by others", [&] { ASSERT_EQ(::chmod((other + ".plist").c_str(), 0666), 0); },
         "com.example.x.pkg.plist"},
        {"a link",
         [&] {
             ASSERT_EQ(::unlink((other + ".bom").c_str()), 0);
             ASSERT_EQ(
                 ::symlink((std::string(cv::test::kReceiptsFolder) + "/" + kId + ".bom").c_str(),
                           (other + ".bom").c_str()),
                 0);
         },
         "com.example.x.pkg.bom"},
        {"no BOM",
         [&] {
             ASSERT_EQ(::unlink((other + ".bom").c_str()), 0);
             ASSERT_TRUE(cv::test::write_file(other + ".bom", "BOMStore").ok());
         },
         "com.example.x.pkg.bom"},
        {"named after another package",
         [&] {
             ASSERT_TRUE(cv::test::write_receipt("com.example.y.pkg", "/", {}).ok());
             ASSERT_EQ(
                 ::rename(
                     (std::string(cv::test::kReceiptsFolder) + "/com.example.y.pkg.plist").c_str(),
                     (other + ".plist").c_str()),
                 0);
         },
         "com.example.x.pkg.plist"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(cv::test::write_receipt("com.example.x.pkg", "/",
                                            bom::records_of({{"Library/X/x", bom::kFile}}))
                        .ok());
        row.spoil();
        const auto found = decisions("com.quaysoft.Quay");
        ASSERT_TRUE(found.count("/Library/Quay/engine"));
        EXPECT_NE(found.at("/Library/Quay/engine").find(row.why), std::string::npos)
            << found.at("/Library/Quay/engine");
        EXPECT_NE(found.at("/private/var/db/receipts/" + kId + ".plist"), "goes");
    }
    // Made right again, the package's files go.
    ASSERT_TRUE(cv::test::write_receipt("com.example.x.pkg", "/",
                                        bom::records_of({{"Library/X/x", bom::kFile}}))
                    .ok());
    ::unlink((std::string(cv::test::kReceiptsFolder) + "/com.example.y.pkg.bom").c_str());
    EXPECT_EQ(decisions("com.quaysoft.Quay").at("/Library/Quay/engine"), "goes");
}

} // namespace
