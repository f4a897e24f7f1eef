// The uninstall driver's rules that need no world: the path guard and its reasons, how the
// helper's reply is read, and what the result page may claim.
#include "app/removal/helper_client.h"
#include "app/removal/uninstall_driver.h"

#include <gtest/gtest.h>

namespace {

using cv::RemovalOutcome;
using cv::RemovalReport;
using cv::UninstallDriver;
using Kind = cv::helper::DeleteReply::Kind;

// The guard is called statically on a path string, and the test creates none of these bundles, so
// the verdict must follow from the text alone.
TEST(PathGuard, AllowsTheApplicationFoldersAndSaysWhyItRefusesTheRest) {
    struct Case {
        const char* path;
        bool allowed;
        // Searched for inside the reason, so a fragment is enough. Allowed rows leave it empty,
        // because there the whole reason must be empty and this field is not read.
        const char* reason_names; // a word the reason must hold
    };
    // Letter case must not matter in either direction: /aPPlications passes like /Applications,
    // and /system is refused like /System. An Adobe Creative Cloud folder is accepted deep under
    // /x/y/z but not under /System/Library, so the rule for macOS has to win over the folder
    // rules. Parent steps, a missing leading slash and a trailing slash share one reason about the
    // form of the path.
    const Case cases[] = {
        {"/Applications/Foo.app", true, ""},
        {"/Applications/Utilities/Foo.app", true, ""},
        {"/Users/jo/Desktop/Foo.app", true, ""},
        {"/Library/PreferencePanes/Foo.prefPane", true, ""},
        {"/opt/Autodesk/Maya/Maya.app", true, ""},
        {"/x/y/z/Adobe Creative Cloud/a/b/Foo.app", true, ""},
        {"/aPPlications/Foo.app", true, ""},
        {"/Users/jo/Downloads/Foo.app", false, "\u201cDownloads\u201d"},
        {"/Foo.app", false, "\u201c/\u201d"},
        {"/Applications/../etc/Foo.app", false, "not a plain absolute path"},
        {"Applications/Foo.app", false, "not a plain absolute path"},
        {"/Applications/Foo.app/", false, "not a plain absolute path"},
        // Apple's own, which the folder rules alone would let pass.
        {"/System/Applications/Chess.app", false, "part of macOS"},
        {"/System/Applications/Utilities/Terminal.app", false, "\u201c/System\u201d"},
        {"/system/Applications/Chess.app", false, "part of macOS"},
        {"/System/Library/Adobe Creative Cloud/Foo.app", false, "part of macOS"},
        {"/usr/Applications/Foo.app", false, "\u201c/usr\u201d"},
    };
    for (const Case& c : cases) {
        // Expectations do not stop the loop, so the trace is what ties a failure to its row.
        SCOPED_TRACE(c.path);
        const cv::PathVerdict v =
            UninstallDriver::mpr_fun_IsCanSafeDeletePath_InstalledAppSeledRemove(c.path);
        EXPECT_EQ(v.allowed, c.allowed);
        if (c.allowed) {
            EXPECT_EQ(v.reason, "");
        } else {
            // The reason is printed on failure, since the search result alone would show only a
            // position.
            EXPECT_NE(v.reason.find(c.reason_names), std::string::npos) << v.reason;
        }
    }
}

TEST(HelperReply, IsReadInOnePlaceWithItsFurtherLinesKept) {
    struct Case {
        const char* text;
        Kind kind;
        // Lines after the first that the parser must keep.
        std::size_t notes;
    };
    // In the fourth row the first line gives the verdict and the "not run" line is the one note;
    // the newline that ends the text adds no second. An empty reply, another message and the right
    // words in lower case all read as Unknown, so here, unlike in the path guard, case matters.
    const Case cases[] = {
        {"MSG DeleteFoldersFiles: Success", Kind::Success, 0},
        {"MSG DeleteFoldersFiles: Success\n", Kind::Success, 0},
        {"MSG DeleteFoldersFiles: Failed", Kind::Failed, 0},
        {"MSG DeleteFoldersFiles: Success\nnot run: Delete_Cml.txt (older than the plan)\n",
         Kind::Success, 1},
        {"", Kind::Unknown, 0},
        {"MSG KillSelf success.", Kind::Unknown, 0},
        {"msg deletefoldersfiles: success", Kind::Unknown, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = cv::helper::read_reply(c.text);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.notes.size(), c.notes);
    }
}

// What root says it finds in its Trash is not a note of what did not run.
TEST(HelperReply, ReadsWhatRootFoundInItsTrashApartFromTheNotes) {
    const auto r = cv::helper::read_reply(
        "MSG DeleteFoldersFiles: Success\n"
        "Not run as administrator: the removal instructions of Delete_Cml.txt, because x.\n"
        "In root's Trash:\t/Library/Caches/com.example.foo\t/private/var/root/.Trash/com.example."
        "foo\n"
        "In root's Trash:\t/Library/A\\x09B\t/private/var/root/.Trash/A\\x09B 2\n");
    EXPECT_EQ(r.kind, Kind::Success);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_TRUE(r.in_root_trash_whole);
    ASSERT_EQ(r.in_root_trash.size(), 2u);
    EXPECT_EQ(r.in_root_trash[0].path, "/Library/Caches/com.example.foo");
    EXPECT_EQ(r.in_root_trash[0].entry, "/private/var/root/.Trash/com.example.foo");
    EXPECT_EQ(r.in_root_trash[1].path, "/Library/A\\x09B");
    EXPECT_EQ(r.in_root_trash[1].entry, "/private/var/root/.Trash/A\\x09B 2");

    const auto cut =
        cv::helper::read_reply("MSG DeleteFoldersFiles: Success\n"
                               "In root's Trash:\t/Library/A\t/private/var/root/.Trash/A\n"
                               "In root's Trash: more items than listed\n");
    EXPECT_TRUE(cut.notes.empty());
    EXPECT_EQ(cut.in_root_trash.size(), 1u);
    EXPECT_FALSE(cut.in_root_trash_whole);
}

// Sets only what every page needs. The other fields keep the defaults of RemovalReport, and each
// case below fills in those it is about.
RemovalReport report(RemovalOutcome outcome) {
    RemovalReport r;
    r.outcome = outcome;
    r.name = "Foo";
    r.install_path = "/Applications/Foo.app";
    return r;
}

TEST(ResultPage, ClaimsSuccessAndFiguresOnlyForARemovalThatHappened) {
    RemovalReport done = report(RemovalOutcome::Removed);
    done.bundle_gone = true;
    // The page counts in units of 1024: 1572864 / 1048576 = 1.5, shown as "1.50 MB". The 3 and the
    // 12 become the folder and file counts, and the path is the same as the report's install path.
    done.figures = cv::AnalysedFigures{nullptr, "/Applications/Foo.app", 3, 12, 1572864};
    auto page = UninstallDriver::page_for(done);
    EXPECT_TRUE(page.success);
    EXPECT_EQ(page.title, "Foo has been successfully removed.");
    EXPECT_EQ(page.info, "3 folders and 12 files in total have been deleted, and freed up "
                         "1.50 MB drive space.");
    EXPECT_NE(page.note.find("related processes of Foo running"), std::string::npos);

    // Removed, but the figures were of something else: said so, none shown.
    done.figures.reset();
    done.figures_note = "The application changed after its analysis, so the figures of that "
                        "analysis are not shown.";
    // Losing the figures must not turn the page into a failure; only the info line changes.
    page = UninstallDriver::page_for(done);
    EXPECT_TRUE(page.success);
    EXPECT_EQ(page.info, done.figures_note);

    for (RemovalOutcome outcome : {RemovalOutcome::Refused, RemovalOutcome::NotAnalysed,
                                   RemovalOutcome::HelperMissing, RemovalOutcome::HelperOutdated,
                                   RemovalOutcome::HelperFailed, RemovalOutcome::ItemsRemain}) {
        // bundle_gone is left at its default for all six outcomes, which is why the title says
        // "was not removed" even for ItemsRemain.
        RemovalReport failed = report(outcome);
        failed.reason = "what went wrong";
        // Two items, so the note must put each on its own line under "Still present:", with no
        // newline after the last.
        failed.remaining = {"/Applications/Foo.app", "/Library/Caches/com.example.foo"};
        page = UninstallDriver::page_for(failed);
        EXPECT_FALSE(page.success);
        EXPECT_EQ(page.title, "Foo was not removed.");
        EXPECT_EQ(page.info, "what went wrong");
        EXPECT_EQ(page.note,
                  "Still present:\n/Applications/Foo.app\n/Library/Caches/com.example.foo");
        EXPECT_EQ(page.info.find("freed"), std::string::npos);
    }
    RemovalReport partly = report(RemovalOutcome::ItemsRemain);
    // The outcome is one the loop has already covered; this flag alone changes the title to "not
    // removed completely".
    partly.bundle_gone = true;
    EXPECT_EQ(UninstallDriver::page_for(partly).title, "Foo was not removed completely.");
}

// Gone, but the helper did not run all it was asked to: never the success page, and exactly what
// did not run, in the helper's words.
TEST(ResultPage, NamesWhatDidNotRunAndNeverCallsItASuccess) {
    const std::vector<std::string> notes = {
        "Not run as administrator: the removal instructions of Delete_Cml.txt, because an "
        "administrator did not allow them.",
        "Not run as administrator: the sweeps of the system folders for /Users/jo/Desktop/Foo.app, "
        "which lies in your home folder, because the administrator prompt was cancelled."};
    RemovalReport r = report(RemovalOutcome::RemovedPartly);
    r.bundle_gone = true;
    r.helper_asked = true;
    r.helper.kind = Kind::Success;
    r.helper.notes = notes;
    r.reason = "Part of the removal did not run.";
    r.figures = cv::AnalysedFigures{nullptr, "/Applications/Foo.app", 3, 12, 1572864};
    auto page = UninstallDriver::page_for(r);
    EXPECT_FALSE(page.success);
    EXPECT_EQ(page.title, "Foo was removed, but not all of it.");
    EXPECT_EQ(page.info, "Part of the removal did not run.");
    EXPECT_EQ(page.note, "Did not run:\n" + notes[0] + "\n" + notes[1] +
                             "\n3 folders and 12 files in total have been deleted, and freed up "
                             "1.50 MB drive space.");
    EXPECT_EQ(page.note.find("successfully"), std::string::npos);

    // Items still there, and a note besides: both named.
    RemovalReport remains = report(RemovalOutcome::ItemsRemain);
    remains.helper_asked = true;
    remains.helper.notes = {notes[1]};
    remains.remaining = {"/Library/Caches/com.example.foo"};
    EXPECT_EQ(UninstallDriver::page_for(remains).note,
              "Still present:\n/Library/Caches/com.example.foo\nDid not run:\n" + notes[1]);
}

// Each item's line says where the disk shows it went.
TEST(ResultPage, SaysForEachItemWhereItWent) {
    using To = cv::ItemWent::To;
    RemovalReport r = report(RemovalOutcome::Removed);
    r.bundle_gone = true;
    r.went = {{"/Applications/Foo.app", To::Deleted, ""},
              {"/Users/jo/Library/Caches/com.example.foo", To::UserTrash,
               "/Users/jo/.Trash/com.example.foo 2"},
              {"/Library/Caches/com.example.foo", To::RootTrash,
               "/private/var/root/.Trash/com.example.foo"},
              {"/Library/Logs/Foo", To::Unknown, ""}};
    const auto page = UninstallDriver::page_for(r);
    EXPECT_TRUE(page.success);
    EXPECT_EQ(page.went,
              "Deleted: /Applications/Foo.app\n"
              "In your Trash: /Users/jo/Library/Caches/com.example.foo (now /Users/jo/.Trash/"
              "com.example.foo 2)\n"
              "In root's Trash: /Library/Caches/com.example.foo (now /private/var/root/.Trash/"
              "com.example.foo)\n"
              "Gone, not into your Trash: /Library/Logs/Foo (the Removal Engine did not list all "
              "it put in root's Trash)");
    EXPECT_EQ(UninstallDriver::page_for(report(RemovalOutcome::HelperMissing)).went, "");
}

// The confirmation names the family's last member and what its shared instructions remove, and
// says nothing for any other removal.
TEST(Confirmation, SaysWhenTheFamilysSharedInstructionsGoAlong) {
    const cv::FamilyVerdict last{"Adobe", 0};
    const cv::FamilyVerdict another{"Adobe", 1};
    const cv::FamilyVerdict none{"", 0};
    const std::string cml = "rm -rf /Library/Application\\ Support/Adobe";
    EXPECT_EQ(UninstallDriver::family_confirmation("Adobe XD", last, cml),
              "Adobe XD is the last Adobe application installed, so the Adobe family's shared "
              "removal instructions run as well, as root, once an administrator allows them. They "
              "remove:\n" +
                  cml);
    EXPECT_NE(UninstallDriver::family_confirmation("Adobe XD", last, std::nullopt)
                  .find("is the last Adobe application installed: if the removal database"),
              std::string::npos);
    EXPECT_EQ(UninstallDriver::family_confirmation("Adobe XD", another, cml), "");
    EXPECT_EQ(UninstallDriver::family_confirmation("Foo", none, cml), "");
}

} // namespace
