// What a package install left, taken with the application it installed: its receipt in
// /private/var/db/receipts and the files its BOM lists, through the root helper under the
// service manager, with manifests of the disk before and after. The attacks are the user's: a
// receipt of the user's own, a BOM that names what is not the package's, links on the way.
#include "tests/app/cli/installed.h"
#include "tests/support/as_user.h"
#include "tests/support/bom_writer.h"
#include "tests/support/cli_json.h"
#include "tests/support/disk_paths.h"
#include "tests/support/package_fixture.h"
#include "tests/support/world_agent.h"
#include "tests/support/world_helpers.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace bom = cv::test::bom;
using cv::test::present;
using cv::test::touch;
using namespace cv::test::installed;

const std::string kJo = "/Users/jo";
const std::string kApp = "/Applications/Harbor.app";
const std::string kId = "com.harborsoft.Harbor.pkg";
const std::string kTools = "com.harborsoft.Tools.pkg";
const std::string kReceipts = cv::test::kReceiptsFolder;
const std::string kEngine = "/Library/Application Support/Harbor Engine";
const std::string kKit = "/Library/Frameworks/HarborKit.framework/Versions/A/HarborKit";
const std::string kAsJo = cv::test::as_user_command(cv::test::AsUser().registered_with_agent());

cv::test::CommandOutcome cli_as_root(const std::string& args) {
    return cv::test::run_command(kCli + " " + args + " </dev/null");
}

cv::test::CommandOutcome cli_as_jo(const std::string& args) {
    return cv::test::run_command(kAsJo + kCli + " " + args + " </dev/null");
}

bool has_line(const std::string& out, const std::string& line) {
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

bool has_text(const std::string& out, const std::string& text) {
    return out.find(text) != std::string::npos;
}

// Every path of the folders a removal may touch and of the receipts, root's Trash and the
// installed Clearvane aside.
std::set<std::string> snapshot() {
    return cv::test::paths_below(
        {"/Applications", "/Library", "/Users", "/private/var/root", "/private/var/db"},
        {kJo + "/.Trash", kRootTrash, "/Applications/Clearvane.app",
         kJo + "/Library/Application Support", "/private/var/root/Library"});
}

// The path and everything below it, as a snapshot holds them.
std::set<std::string> tree(const std::set<std::string>& snap, const std::string& top) {
    std::set<std::string> out;
    for (const std::string& p : snap) {
        if (p == top || p.starts_with(top + "/")) {
            out.insert(p);
        }
    }
    return out;
}

std::set<std::string> texts(const nlohmann::json& array) {
    std::set<std::string> out;
    for (const auto& item : array) {
        out.insert(item.get<std::string>());
    }
    return out;
}

class Packages : public cv::test::WorldTest {
protected:
    void SetUp() override { cv::test::agent::set_answer("grant"); }

    // Harbor as its package installed it, root's all the way: the bundle, the engine's folder,
    // two files in /Library/Harbor (where Harbor made a cache of its own later) and a framework
    // the vendor's tools package installed as well.
    static void lay_out_harbor() {
        ASSERT_TRUE(cv::test::make_app(kApp, "Harbor", "com.harborsoft.Harbor").ok());
        for (const std::string& file :
             {kEngine + "/engine.dat", kEngine + "/models/base.bin",
              std::string("/Library/Harbor/harbor-sync"), std::string("/Library/Harbor/README"),
              kKit, std::string("/Library/Harbor Tools/harbor-tool")}) {
            touch(file);
        }
        ASSERT_TRUE(cv::test::write_receipt_of_disk(
                        kId, "/",
                        {"Applications/Harbor.app", "Library/Application Support/Harbor Engine",
                         "Library/Harbor/harbor-sync", "Library/Harbor/README",
                         "Library/Frameworks/HarborKit.framework"})
                        .ok());
        ASSERT_TRUE(
            cv::test::write_receipt_of_disk(
                kTools, "/", {"Library/Harbor Tools", "Library/Frameworks/HarborKit.framework"})
                .ok());
        touch("/Library/Harbor/cache.db");
    }

    // What a removal of Harbor takes of the snapshot before it.
    static std::set<std::string> harbors(const std::set<std::string>& before) {
        std::set<std::string> out = tree(before, kApp);
        for (const std::string& p : tree(before, kEngine)) {
            out.insert(p);
        }
        for (const std::string& p :
             {std::string("/Library/Harbor/harbor-sync"), std::string("/Library/Harbor/README"),
              kReceipts + "/" + kId + ".plist", kReceipts + "/" + kId + ".bom"}) {
            out.insert(p);
        }
        return out;
    }
};

TEST_F(Packages, RootsRemovalForItsUserTakesThePackagesFilesAndReceiptAndNothingElse) {
    lay_out_harbor();
    const std::set<std::string> before = snapshot();

    // The listing, the dry run in both forms: what goes, what stays and why, changing nothing.
    const auto listed = cli_as_root("leftovers " + kApp + " --json");
    ASSERT_EQ(listed.status, 0) << listed.out;
    EXPECT_EQ(cv::test::schema_errors("leftovers", listed.out), "") << listed.out;
    std::set<std::string> package_files;
    for (const auto& item : nlohmann::json::parse(listed.out)) {
        if (item["rule"] == "package file" && item["kept"].is_null()) {
            package_files.insert(item["path"].get<std::string>());
        } else if (item["path"] == kKit) {
            EXPECT_EQ(item["kept"], "the package " + kTools + " installed it too") << item;
        }
    }
    EXPECT_EQ(package_files,
              (std::set<std::string>{kEngine + "/engine.dat", kEngine + "/models/base.bin",
                                     kEngine + "/models", kEngine, "/Library/Harbor/harbor-sync",
                                     "/Library/Harbor/README"}));
    const auto dry = cli_as_root("remove " + kApp + " --dry-run --user jo");
    ASSERT_EQ(dry.status, 0) << dry.out;
    EXPECT_TRUE(has_line(dry.out, "trash\t" + kEngine + "/engine.dat")) << dry.out;
    EXPECT_TRUE(has_line(dry.out, "trash\t" + kReceipts + "/" + kId + ".bom")) << dry.out;
    EXPECT_TRUE(
        has_line(dry.out, "keep\t" + kKit + ": the package " + kTools + " installed it too"))
        << dry.out;
    EXPECT_TRUE(has_line(dry.out, "keep\t/Library/Harbor: it holds /Library/Harbor/cache.db, "
                                  "which stays"))
        << dry.out;
    EXPECT_TRUE(has_text(dry.out, "forget\t" + kId + " (")) << dry.out;
    const auto dry_json = cli_as_root("remove " + kApp + " --dry-run --user jo --json");
    ASSERT_EQ(dry_json.status, 0) << dry_json.out;
    EXPECT_EQ(cv::test::schema_errors("remove_dry_run", dry_json.out), "") << dry_json.out;
    EXPECT_EQ(nlohmann::json::parse(dry_json.out)["forget"], nlohmann::json::array({kId}));
    EXPECT_EQ(snapshot(), before);

    const auto r = cli_as_root("remove " + kApp + " --yes --user jo --json");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(cv::test::schema_errors("remove", r.out), "") << r.out;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["result"], "removed");
    EXPECT_EQ(doc["forgot"], nlohmann::json::array({kId}));
    EXPECT_TRUE(texts(doc["removed"]).count(kReceipts + "/" + kId + ".plist")) << r.out;
    bool receipt_in_root_trash = false;
    for (const auto& w : doc["went"]) {
        receipt_in_root_trash =
            receipt_in_root_trash ||
            (w["path"] == kReceipts + "/" + kId + ".bom" && w["to"] == "root-trash");
    }
    EXPECT_TRUE(receipt_in_root_trash) << r.out;

    const std::set<std::string> after = snapshot();
    EXPECT_EQ(cv::test::minus(before, after), harbors(before));
    EXPECT_EQ(cv::test::minus(after, before), std::set<std::string>{});
    EXPECT_TRUE(present(kRootTrash + "/" + kId + ".plist"));
}

// What the user keeps of a package stays like any leftover kept, in root's part too.
TEST_F(Packages, AFileTheUserKeepsStaysWithItsFolder) {
    lay_out_harbor();
    const std::set<std::string> before = snapshot();
    const std::string kept = kEngine + "/models/base.bin";
    const auto r = cli_as_root("remove " + kApp + " --yes --user jo --keep '" + kept + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "kept\t" + kept + ": kept by you")) << r.out;
    EXPECT_TRUE(has_line(r.out, "kept\t" + kEngine + "/models: it holds " + kept + ", which stays"))
        << r.out;
    std::set<std::string> expected = harbors(before);
    for (const std::string& stays : {kEngine, kEngine + "/models", kept}) {
        expected.erase(stays);
    }
    EXPECT_EQ(cv::test::minus(before, snapshot()), expected);
}

// Run by the user, the administrator is asked with every path named; a refusal keeps all of the
// packages' files and receipts, says so, and the bundle still goes.
TEST_F(Packages, AnAdministratorIsShownEveryPathAndARefusalKeepsThemAll) {
    for (const char* answer : {"refuse", "grant"}) {
        SCOPED_TRACE(answer);
        lay_out_harbor();
        cv::test::agent::set_answer(answer);
        const std::size_t prompts_before = cv::test::agent::prompts().size();
        const std::set<std::string> before = snapshot();

        const auto r = cli_as_jo("remove " + kApp + " --yes");
        const std::set<std::string> after = snapshot();
        const auto prompts = cv::test::agent::prompts();
        ASSERT_EQ(prompts.size(), prompts_before + 1) << r.out;
        const std::string& asked = prompts.back();
        for (const std::string& named : {"receipt: " + kId, "file: " + kEngine + "/engine.dat",
                                         std::string("file: /Library/Harbor/harbor-sync"),
                                         "folder, once empty: " + kEngine + "/models"}) {
            EXPECT_TRUE(has_text(asked, named)) << named << "\n" << asked;
        }
        EXPECT_FALSE(has_text(asked, kKit)) << asked;
        EXPECT_FALSE(has_text(asked, "cache.db")) << asked;
        if (std::string(answer) == "refuse") {
            EXPECT_EQ(r.status, 9) << r.out;
            EXPECT_TRUE(has_text(r.out, "not-run\tNot run as administrator: the removal of what "
                                        "the packages " +
                                            kId +
                                            " installed, because an administrator did not "
                                            "allow it."))
                << r.out;
            EXPECT_EQ(cv::test::minus(before, after), tree(before, kApp));
        } else {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_TRUE(has_line(r.out, "forgot\t" + kId)) << r.out;
            EXPECT_EQ(cv::test::minus(before, after), harbors(before));
        }
        EXPECT_EQ(cv::test::minus(after, before), std::set<std::string>{});
        // Again from the start for the next answer.
        std::error_code ec;
        for (const std::string& p :
             {kApp, kEngine, std::string("/Library/Harbor"), std::string("/Library/Harbor Tools"),
              std::string("/Library/Frameworks/HarborKit.framework")}) {
            fs::remove_all(p, ec);
        }
        fs::remove_all(kReceipts, ec);
    }
}

// The package's own receipt names what is no part of it: a path that climbs, the system's tree,
// a folder that is a link into the user's home, a file that is a link to another's; the user
// keeps receipts of his own where he may write; the administrator allows what is shown. What
// goes is Harbor's alone, a link as itself.
TEST_F(Packages, WhatAReceiptNamesBeyondThePackageStays) {
    lay_out_harbor();
    touch("/Library/Keep/important");
    touch(kJo + "/Documents/notes.txt");
    ASSERT_EQ(std::system(("chown -R jo:staff " + kJo).c_str()), 0);
    ASSERT_EQ(::symlink((kJo + "/Documents").c_str(), "/Library/Harbor Data"), 0);
    ASSERT_EQ(::symlink("/Library/Keep/important", "/Library/Harbor/latest"), 0);
    std::vector<std::pair<std::string, std::uint8_t>> listed = {
        {"Applications/Harbor.app", bom::kFolder},
        {"Library/Harbor/harbor-sync", bom::kFile},
        {"Library/Harbor/README", bom::kFile},
        {"Library/Harbor/latest", bom::kLink},
        {"Library/Harbor/../Keep/important", bom::kFile},
        {"etc/hosts", bom::kFile},
        {"Library/Harbor Data/notes.txt", bom::kFile},
        {"Library/Keep", bom::kFolder},
    };
    ASSERT_TRUE(cv::test::write_receipt(kId, "/", bom::records_of(listed)).ok());
    // The user's own receipts, in places he may write, claiming what is not his.
    const std::vector<std::pair<std::string, std::uint8_t>> claimed = {
        {"Library/Keep/important", bom::kFile}, {"Library/Harbor Tools/harbor-tool", bom::kFile}};
    for (const std::string& folder : {kJo + "/Library/Receipts", std::string("/Users/Shared")}) {
        ASSERT_TRUE(
            cv::test::write_file(folder + "/" + kId + ".bom", bom::write_paths(claimed)).ok());
        ASSERT_TRUE(cv::test::write_file(folder + "/" + kId + ".plist",
                                         "<plist version=\"1.0\"><dict><key>PackageIdentifier"
                                         "</key><string>" +
                                             kId + "</string></dict></plist>")
                        .ok());
        ASSERT_EQ(std::system(("chown -R jo:staff '" + folder + "'").c_str()), 0);
    }
    const std::set<std::string> before = snapshot();

    const auto dry = cli_as_jo("remove " + kApp + " --dry-run");
    ASSERT_EQ(dry.status, 0) << dry.out;
    EXPECT_TRUE(has_line(dry.out, "keep\t/Library/Harbor Data/notes.txt: it is reached through "
                                  "a link"))
        << dry.out;
    EXPECT_TRUE(has_text(dry.out, "keep\t/etc/hosts: ")) << dry.out;
    EXPECT_TRUE(has_line(dry.out, "keep\t/Library/Keep: it holds /Library/Keep/important, "
                                  "which stays"))
        << dry.out;
    EXPECT_FALSE(has_text(dry.out, "trash\t/Library/Keep")) << dry.out;
    EXPECT_FALSE(has_text(dry.out, "/../")) << dry.out;

    const auto r = cli_as_jo("remove " + kApp + " --yes");
    EXPECT_EQ(r.status, 0) << r.out;
    const std::set<std::string> after = snapshot();
    std::set<std::string> expected = tree(before, kApp);
    for (const std::string& p :
         {std::string("/Library/Harbor/harbor-sync"), std::string("/Library/Harbor/README"),
          std::string("/Library/Harbor/latest"), kReceipts + "/" + kId + ".plist",
          kReceipts + "/" + kId + ".bom"}) {
        expected.insert(p);
    }
    EXPECT_EQ(cv::test::minus(before, after), expected);
    EXPECT_EQ(cv::test::minus(after, before), std::set<std::string>{});
    EXPECT_TRUE(present("/Library/Keep/important"));
    EXPECT_TRUE(present("/etc/hosts"));
    EXPECT_TRUE(present(kJo + "/Documents/notes.txt"));
}

// A receipt in the receipts folder that is not root's alone could say anything: nothing any
// receipt lists is taken while it is there, and each is listed as kept, with that receipt named.
TEST_F(Packages, AReceiptTheUserCouldHaveWrittenKeepsEveryPackageFile) {
    lay_out_harbor();
    ASSERT_TRUE(cv::test::write_receipt("com.example.other.pkg", "/",
                                        bom::records_of({{"Library/Other/file", bom::kFile}}))
                    .ok());
    ASSERT_EQ(::chown((kReceipts + "/com.example.other.pkg.bom").c_str(), 501, 20), 0);
    const std::set<std::string> before = snapshot();

    const auto dry = cli_as_jo("remove " + kApp + " --dry-run --json");
    ASSERT_EQ(dry.status, 0) << dry.out;
    const auto plan = nlohmann::json::parse(dry.out);
    EXPECT_EQ(plan["forget"], nlohmann::json::array());
    for (const auto& item : plan["trash"]) {
        EXPECT_FALSE(item.get<std::string>().starts_with("/Library/")) << item;
        EXPECT_FALSE(item.get<std::string>().starts_with(kReceipts)) << item;
    }
    bool named = false;
    for (const auto& kept : plan["kept"]) {
        named = named || has_text(kept.get<std::string>(), "com.example.other.pkg.bom");
    }
    EXPECT_TRUE(named) << dry.out;

    const auto r = cli_as_jo("remove " + kApp + " --yes");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(cv::test::minus(before, snapshot()), tree(before, kApp));
}

// A bundle of the user's own that carries another package's identifier: its removal asks the
// administrator with that package's files named, and without a yes they all stay.
TEST_F(Packages, AUsersBundleNamedLikeAnotherPackageTakesNothingWithoutAYes) {
    lay_out_harbor();
    const std::string fake = kJo + "/Applications/Tools.app";
    ASSERT_TRUE(cv::test::make_app(fake, "Tools", "com.harborsoft.Tools").ok());
    ASSERT_EQ(std::system(("chown -R jo:staff " + kJo).c_str()), 0);
    cv::test::agent::set_answer("refuse");
    const std::set<std::string> before = snapshot();

    const auto r = cli_as_jo("remove '" + fake + "' --yes");
    EXPECT_EQ(r.status, 9) << r.out;
    const auto prompts = cv::test::agent::prompts();
    ASSERT_FALSE(prompts.empty());
    EXPECT_TRUE(has_text(prompts.back(), "file: /Library/Harbor Tools/harbor-tool"))
        << prompts.back();
    EXPECT_TRUE(has_text(prompts.back(), "receipt: " + kTools)) << prompts.back();
    EXPECT_EQ(cv::test::minus(before, snapshot()), tree(before, fake));
}

} // namespace
