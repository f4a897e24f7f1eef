// The removal database client against the world's vendor web service.
#include "app/inventory/lib_TargetInstalledAppInfoEx.h"
#include "app/online/RUC_gValue.h"
#include "app/removal/removal_database.h"
#include "platform/plist/plist.h"
#include "shared/plan/plan_files.h"
#include "tests/support/vendor_web.h"
#include "tests/support/world.h"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace web = cv::test::web;
using Strings = std::vector<std::string>;

// Drives the removal database client against served files and checks three things: which names it
// requests, in which order, and what it leaves in the Contents folder. A whole database stage is
// run for records of several families, while single downloads test how answers are converted,
// refused and timed out. The request log and the Contents folder are state shared by all steps, so
// the fixture empties both before each test. Command files are read back through the plan reader,
// shell files as raw text.
const std::string kContents = "/Applications/Clearvane.app/Contents";
const std::string kHome = "/Users/jo";

std::string contents_file(const char* name) {
    return kContents + "/" + name;
}

// The classification is worked out from path and name as for a real record, since it decides which
// lookups the stage makes. A test that needs another family sets it afterwards.
cv::AppRecord record(const std::string& path, const std::string& name) {
    auto r = std::make_shared<cv::lib_TargetInstalledAppInfo>();
    r->setMpu_str_InstallPath(path);
    r->setMpu_str_Name(name);
    r->setMpu_str_Classification(
        cv::lib_TargetInstalledAppInfoEx::fun_TIAIE_GetApp_Classification(path, name, "N/A"));
    return r;
}

// Uses the shared plan reader, so a check covers both the plist wrapping and the command inside
// it.
std::optional<std::string> stored_cml(const char* file) {
    return cv::plan::read_removal_cml(contents_file(file));
}

class RemovalDatabase : public cv::test::WorldTest {
protected:
    // Also called by hand between table rows, so it must be repeatable: creating an existing
    // folder and removing an absent file are both harmless here.
    void SetUp() override {
        fs::create_directories(kContents);
        for (const char* f : cv::plan::kAllFiles) {
            fs::remove(contents_file(f));
        }
        web::forget_requests();
    }
    void TearDown() override { web::control("{}\n"); }

    cv::RemovalDatabaseClient client{kContents, kHome};
};

TEST_F(RemovalDatabase, FileNamesFollowTheSourceText) {
    using C = cv::RemovalDatabaseClient;
    // Letters become lower case and spaces become hyphens, while ".app" stays, so a path lookup
    // and a name lookup ask for different files.
    EXPECT_EQ(C::database_file_name("Foo Bar.app", ".txt"), "foo-bar.app.txt");
    EXPECT_EQ(C::database_file_name("Foo Bar.app", ".sh.txt"), "foo-bar.app.sh.txt");
    EXPECT_EQ(C::database_file_name("Foo Bar", ".txt"), "foo-bar.txt");
    // Ordinary names stand as they are; anything that could change the path asked is encoded.
    const std::string base = cv::RUC_gValue::RUC_REMOVALCML_URL();
    EXPECT_EQ(C::request_url(base, "zoom.us.app.txt"), base + "zoom.us.app.txt");
    // The slash, question mark and hash become %2F, %3F and %23, so the name remains one path
    // segment with no query or fragment; the dots alone stay as they are.
    EXPECT_EQ(C::request_url(base, "../x?y#z.txt"), base + "..%2Fx%3Fy%23z.txt");
    EXPECT_EQ(C::request_url(base, "a@evil.example/b.txt"), base + "a%40evil.example%2Fb.txt");
}

// Which files each family asks for, in order, and what ends up in the Contents folder.
TEST_F(RemovalDatabase, LookupOrderByFamily) {
    // The command file is served under the name form and the shell file under the path form, so
    // the first row needs the fallback for one and not for the other.
    web::put_db("foo-bar.txt", "rm -rf ~/Library/Foo\n");
    web::put_db("shell/foo-bar.app.sh.txt", "BEGIN { }\n#END\n");
    struct Case {
        std::string path, name;
        Strings requests;
        Strings present;
    };
    // A hit ends the search for that kind of file: zoom.us.app.txt is found, so zoom.us.txt is
    // never asked for, but both shell names are tried. The Adobe and Autodesk rows ask for the
    // family's "all" file whether or not the application's own file was found, and make no name or
    // shell lookups.
    const Case cases[] = {
        // Install-path lookups miss, so the name follows for the command file only.
        {"/Applications/Foo Bar.app",
         "Foo Bar",
         {"foo-bar.app.txt", "foo-bar.txt", "shell/foo-bar.app.sh.txt"},
         {cv::plan::kRemovalCmlFile, cv::plan::kRemovalCmlShellFile}},
        {"/Applications/Nothing Here.app",
         "Nothing Here",
         {"nothing-here.app.txt", "nothing-here.txt", "shell/nothing-here.app.sh.txt",
          "shell/nothing-here.sh.txt"},
         {}},
        {"/Applications/Zoom.us.app",
         "zoom.us",
         {"zoom.us.app.txt", "shell/zoom.us.app.sh.txt", "shell/zoom.us.sh.txt"},
         {cv::plan::kRemovalCmlFile}},
        {"/Applications/Adobe Photoshop 2024/Adobe Photoshop 2024.app",
         "Photoshop",
         {"adobe/adobe-photoshop-2024.app.txt", "adobe/adobe-all.app.txt"},
         {cv::plan::kRemovalCmlFile, cv::plan::kRemovalCmlAllFile}},
        {"/Applications/Autodesk/maya2024/Maya.app",
         "Maya",
         {"autodesk/maya.app.txt", "autodesk/autodesk-all.app.txt"},
         {cv::plan::kRemovalCmlAllFile}},
    };
    for (const Case& c : cases) {
        // Without this, files and requests from the previous row would count towards this one.
        SetUp();
        client.fun_RunDatabaseStage(*record(c.path, c.name));
        EXPECT_EQ(web::db_requests(), c.requests) << c.path;
        Strings present;
        // Files are gathered in kAllFiles order, so the expected lists in the table must follow it
        // too.
        for (const char* f : cv::plan::kAllFiles) {
            if (fs::exists(contents_file(f))) {
                present.emplace_back(f);
            }
        }
        EXPECT_EQ(present, c.present) << c.path;
    }
}

TEST_F(RemovalDatabase, AppleAsksNothing) {
    auto r = record("/System/Applications/Notes.app", "Notes");
    // Overrides the computed family, so the empty request log depends on the classification alone.
    r->setMpu_str_Classification("Apple");
    client.fun_RunDatabaseStage(*r);
    EXPECT_TRUE(web::db_requests().empty());
    for (const char* f : cv::plan::kAllFiles) {
        EXPECT_FALSE(fs::exists(contents_file(f))) << f;
    }
}

// Stored forms: line feeds to ";" in the command line, "\"~/" to the home in shell files.
TEST_F(RemovalDatabase, StoredForms) {
    web::put_db("two-lines.app.txt", "rm -rf ~/a\nrm -rf ~/b\n");
    ASSERT_TRUE(client.mpr_pro_GCD_DownloadAppRemovalCml("/Applications/Two Lines.app",
                                                         cv::plan::kRemovalCmlFile,
                                                         cv::RUC_gValue::RUC_REMOVALCML_URL()));
    EXPECT_EQ(stored_cml(cv::plan::kRemovalCmlFile), "rm -rf ~/a;rm -rf ~/b;");
    const auto xml = cv::test::read_file(contents_file(cv::plan::kRemovalCmlFile));
    EXPECT_NE(xml.find("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\""),
              std::string::npos);

    web::put_db("shell/quoted.app.sh.txt",
                "BEGIN { system(\"rm -rf \\\"~/Library/X\\\"\"); print \"~/kept\" ~/y }\n#END\n");
    ASSERT_TRUE(client.mpr_pro_GCD_DownloadAppRemovalCmlShell(
        "/Applications/Quoted.app", cv::plan::kRemovalCmlShellFile,
        cv::RUC_gValue::RUC_REMOVALCML_SHELL_URL()));
    EXPECT_EQ(cv::test::read_file(contents_file(cv::plan::kRemovalCmlShellFile)),
              "BEGIN { system(\"rm -rf \\\"/Users/jo/Library/X\\\"\"); print \"/Users/jo/kept\" "
              "~/y }\n#END\n");
}

// Every answer that is not usable leaves no file, also where an older one stood.
TEST_F(RemovalDatabase, UnusableAnswersLeaveNoFile) {
    // Neither answer has the marker its kind needs: "rm -rf" for a command file, "#END" for a
    // shell file.
    web::put_db("no-marker.app.txt", "echo hello\n");
    web::put_db("shell/no-marker.app.sh.txt", "BEGIN { }\n");
    // A NUL would shorten the command the helper reads; a huge answer is not an instruction
    // file, even where its first part would pass.
    const char nul[] = "echo \0; rm -rf ~/Library/Nul\n";
    // The explicit length keeps the inner NUL and drops only the array's terminator; built from
    // the pointer alone, the body would end after "echo ".
    web::put_db("nul.app.txt", std::string(nul, sizeof nul - 1));
    // The marker is in the first 11 bytes, so a client that cut the answer short and checked only
    // the start would accept it.
    web::put_db("huge.app.txt", "rm -rf ~/x\n" + std::string(2 * 1024 * 1024, '#'));
    // Rules are keyed by the full request path, so the command and shell forms of "bad" each need
    // their own entry.
    web::control(R"({")" + web::kDb + R"(err.app.txt": {"status": 500},
                   ")" +
                 web::kDb + R"(bad.app.txt": {"invalid_utf8": true},
                   ")" +
                 web::kDb + R"(shell/bad.app.sh.txt": {"invalid_utf8": true},
                   ")" +
                 web::kDb + R"(gone.app.txt": {"close": true}})");
    struct Case {
        std::string path;
        bool shell;
    };
    for (const Case& c :
         {Case{"/Applications/no-marker.app", false}, Case{"/Applications/no-marker.app", true},
          Case{"/Applications/err.app", false}, Case{"/Applications/bad.app", false},
          Case{"/Applications/bad.app", true}, Case{"/Applications/gone.app", false},
          Case{"/Applications/nul.app", false}, Case{"/Applications/huge.app", false},
          Case{"/x.app", false}, Case{"/", false}}) {
        const char* file = c.shell ? cv::plan::kRemovalCmlShellFile : cv::plan::kRemovalCmlFile;
        // An old file is planted first, so its absence afterwards proves it was deleted and not
        // merely left unwritten.
        web::put(contents_file(file), "old answer of another application");
        if (c.path == "/x.app") {
            // A folder in the target's place goes too.
            fs::remove(contents_file(file));
            web::put(contents_file(file) + "/inside", "x");
        }
        const bool got = c.shell ? client.mpr_pro_GCD_DownloadAppRemovalCmlShell(
                                       c.path, file, cv::RUC_gValue::RUC_REMOVALCML_SHELL_URL())
                                 : client.mpr_pro_GCD_DownloadAppRemovalCml(
                                       c.path, file, cv::RUC_gValue::RUC_REMOVALCML_URL());
        EXPECT_FALSE(got) << c.path << (c.shell ? " shell" : "");
        EXPECT_FALSE(fs::exists(contents_file(file))) << c.path;
    }
    // No source text: no request at all (too short a path, an empty name).
    web::forget_requests();
    EXPECT_FALSE(client.mpr_pro_GCD_DownloadAppRemovalCml_ByAppName(
        "", cv::plan::kRemovalCmlFile, cv::RUC_gValue::RUC_REMOVALCML_URL()));
    // A path with a single component gives no source text, though the same bundle name under
    // /Applications would.
    EXPECT_FALSE(client.mpr_pro_GCD_DownloadAppRemovalCml("/Foo.app", cv::plan::kRemovalCmlFile,
                                                          cv::RUC_gValue::RUC_REMOVALCML_URL()));
    EXPECT_TRUE(web::db_requests().empty());
}

// The markers are found whatever their case, and a command file that is stored is one the
// helper reads back whole, also when every byte of it needs an XML escape.
TEST_F(RemovalDatabase, MarkersIgnoreCaseAndStoredCommandsReadBackWhole) {
    web::put_db("upper.app.txt", "RM -RF ~/Library/Upper\n");
    web::put_db("shell/upper.app.sh.txt", "BEGIN { }\n#end\n");
    const std::string url = cv::RUC_gValue::RUC_REMOVALCML_URL();
    EXPECT_TRUE(client.mpr_pro_GCD_DownloadAppRemovalCml("/Applications/Upper.app",
                                                         cv::plan::kRemovalCmlFile, url));
    // Only the search for the marker ignores case; the stored command keeps its capitals.
    EXPECT_EQ(stored_cml(cv::plan::kRemovalCmlFile), "RM -RF ~/Library/Upper;");
    EXPECT_TRUE(client.mpr_pro_GCD_DownloadAppRemovalCmlShell(
        "/Applications/Upper.app", cv::plan::kRemovalCmlShellFile,
        cv::RUC_gValue::RUC_REMOVALCML_SHELL_URL()));

    // Each "&" takes five bytes as "&amp;", so 100 KiB grows to about 500 KiB in the file and 300
    // KiB to about 1500 KiB. The first must be stored and the second refused. The marker comes
    // last, so it is found only if the whole body is searched.
    for (const std::size_t kib : {100u, 300u}) {
        const std::string body = std::string(kib * 1024, '&') + "rm -rf ~/x";
        web::put_db("escapes.app.txt", body);
        const bool stored = client.mpr_pro_GCD_DownloadAppRemovalCml(
            "/Applications/Escapes.app", cv::plan::kRemovalCmlFile, url);
        EXPECT_EQ(stored, kib == 100) << kib;
        if (stored) {
            // The body has no line feed, so nothing is turned into ";" and the text must return
            // byte for byte.
            EXPECT_EQ(stored_cml(cv::plan::kRemovalCmlFile), body) << kib;
        }
    }
}

// A server that never answers costs each request its 10-second limit, no more.
TEST_F(RemovalDatabase, HangingServerIsBounded) {
    web::control(R"({")" + web::kDb + R"(hang.app.txt": {"hang": true}})");
    // A steady clock is not moved by changes to the system time, so the difference is real
    // waiting.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.mpr_pro_GCD_DownloadAppRemovalCml(
        "/Applications/Hang.app", cv::plan::kRemovalCmlFile, cv::RUC_gValue::RUC_REMOVALCML_URL()));
    const auto took = std::chrono::steady_clock::now() - start;
    // At least 9 seconds shows that the time limit ended the request and not an early error; under
    // 20 rules out a second full wait of 10 seconds.
    EXPECT_GE(took, std::chrono::seconds(9));
    EXPECT_LT(took, std::chrono::seconds(20));
}

} // namespace
