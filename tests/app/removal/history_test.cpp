// The history of removals and put back, on a scratch home: the file's format and what a later
// version may add, damaged and hostile files, and what put back moves, refuses and makes.
#include "app/removal/history.h"
#include "app/removal/put_back.h"
#include "platform/plist/plist.h"
#include "tests/support/scratch.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using cv::history::Destination;
using cv::history::Item;
using cv::history::PutBackItem;
using cv::history::PutBackReport;
using cv::history::Removal;
using Outcome = PutBackItem::Outcome;

// The bytes as they are on the disk; a file that cannot be opened reads as an empty string.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes the folders on the way. A file already there is emptied and written again in place, so it
// keeps its inode and only its bytes and size change.
void write(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every item below root: its type and, for a file, a hash of its bytes.
std::map<std::string, std::string> manifest(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // Only root is cut off, so the slash stays: a file a in the folder b below root has the
        // key "/b/a".
        const std::string rel = e.path().string().substr(root.size());
        // Asked before is_directory(), which follows links and would list a link to a folder as a
        // folder.
        if (e.is_symlink()) {
            out[rel] = "link " + fs::read_symlink(e.path()).string();
        } else if (e.is_directory()) {
            out[rel] = "folder";
        } else {
            out[rel] = "file " + std::to_string(std::hash<std::string>{}(read(e.path())));
        }
    }
    return out;
}

// Each test has a scratch home of its own with a Trash in it. The usual path is trash() to move an
// item, record() to write it into the history, then put_back() with the ID that record() gave.
class History : public ::testing::Test {
protected:
    // The order of these members matters: they are initialised from top to bottom, and each is
    // made from one above it.
    const cv::test::ScratchDir scratch_{"history"};
    const std::string home_ = scratch_.path();
    const std::string trash_ = home_ + "/.Trash";
    const std::string file_ = cv::history::file_of(home_);

    // The Trash must be there first, since the rename in trash() makes no folders.
    void SetUp() override { fs::create_directories(trash_); }

    // The item at path moved into the Trash under name, as the user's sweep moves it, and
    // recorded as the removal records it.
    Item trash(const std::string& path, const std::string& name) {
        const std::string entry = trash_ + "/" + name;
        // Moved before it is recorded, so that the entry exists when in_user_trash() is told of
        // it. A rename inside one file system keeps the inode, which is part of what the record
        // holds.
        fs::rename(path, entry);
        return cv::history::in_user_trash(path, entry, trash_);
    }

    // A removal made now of one fixed application; only the items differ between tests. The ID is
    // not set here, because append() hands it out.
    Removal removal(std::vector<Item> items) {
        Removal r;
        r.when = std::chrono::system_clock::now();
        r.command = cv::history::kByRemove;
        r.app_name = "Skylark Notes";
        r.app_identifier = "com.skylarksoft.notes";
        r.app_path = "/Applications/Skylark Notes.app";
        r.items = std::move(items);
        return r;
    }

    std::int64_t record(std::vector<Item> items) {
        auto appended = cv::history::append(home_, removal(std::move(items)));
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value. After a
        // failure the test goes on with 0, while the IDs given out start at 1.
        EXPECT_TRUE(appended.ok()) << appended.error().message;
        return appended ? appended->id : 0;
    }

    PutBackReport put_back(std::int64_t id, bool dry_run = false) {
        auto report = cv::history::put_back(home_, id, dry_run);
        EXPECT_TRUE(report.ok()) << report.error().message;
        // On an error the test has already failed; the empty report only lets it go on, so check
        // its size or outcome before trusting an index into its items.
        return report ? *report : PutBackReport{};
    }
};

// Writes one item for each of the three destinations, then reads the file twice: as a bare
// property list, for its mode and format version, and through load(), for what comes back.
TEST_F(History, KeepsEachRemovalWithItsDestinationsAcrossReads) {
    write(home_ + "/Library/Caches/com.skylarksoft.notes/cache.db", "cached");
    const Item cache =
        trash(home_ + "/Library/Caches/com.skylarksoft.notes", "com.skylarksoft.notes");
    EXPECT_EQ(cache.trash_name, "com.skylarksoft.notes");
    // The moved item is a folder, and its size is that of what it holds: the 6 bytes of "cached".
    EXPECT_EQ(cache.size, 6u);
    ASSERT_TRUE(cache.inode.has_value());
    // A deleted item has a path and a destination only; there is no entry in a Trash to name.
    const Item bundle{
        "/Applications/Skylark Notes.app", Destination::Deleted, {}, {}, {}, {}, {}, {}};
    const Item daemon{"/Library/LaunchDaemons/com.skylarksoft.notes.plist",
                      Destination::RootTrash,
                      "/private/var/root/.Trash/com.skylarksoft.notes.plist",
                      "com.skylarksoft.notes.plist",
                      {},
                      {},
                      {},
                      {}};
    // IDs count up from 1 in the order of recording.
    EXPECT_EQ(record({bundle, cache, daemon}), 1);
    EXPECT_EQ(record({bundle}), 2);

    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the owner reads and writes,
    // nobody else does either.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Read without load(), so that what stands in the file itself is checked and not what load()
    // makes of it.
    const auto tree = cv::plist::read_file(file_, {});
    ASSERT_TRUE(tree.has_value());
    const cv::plist::Value* version = tree->find("FormatVersion");
    EXPECT_TRUE(version != nullptr && *version == cv::plist::Value(cv::history::kFormatVersion));

    const auto history = cv::history::load(home_);
    ASSERT_TRUE(history.ok()) << history.error().message;
    ASSERT_EQ(history->removals.size(), 2u);
    const Removal& first = history->removals[0];
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(first.command, "remove");
    EXPECT_EQ(first.app_identifier, "com.skylarksoft.notes");
    ASSERT_EQ(first.items.size(), 3u);
    EXPECT_EQ(first.items[0].to, Destination::Deleted);
    EXPECT_EQ(first.items[1].to, Destination::UserTrash);
    EXPECT_EQ(first.items[1].entry, trash_ + "/com.skylarksoft.notes");
    // Inode and device must survive the file, or a later put back could not tell the item that was
    // moved from another one under the same name.
    EXPECT_EQ(first.items[1].inode, cache.inode);
    EXPECT_EQ(first.items[1].device, cache.device);
    EXPECT_EQ(first.items[2].to, Destination::RootTrash);
    EXPECT_EQ(first.count(Destination::UserTrash), 1u);
    EXPECT_EQ(first.count(Destination::RootTrash), 1u);
    EXPECT_EQ(first.count(Destination::Deleted), 1u);
}

// Several threads append to one history at once. Each append must read, number and write as one
// step, or removals get lost or share an ID.
TEST_F(History, RemovalsEndingAtOnceAreEachRecorded) {
    // Each thread opens the lock file itself, so the threads exclude each other as two
    // processes (the window and a script's clearvane-cli) would.
    constexpr int kThreads = 4;
    constexpr int kEach = 15;
    const Item bundle{
        "/Applications/Skylark Notes.app", Destination::Deleted, {}, {}, {}, {}, {}, {}};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                // The threads share bundle but only read it; each call builds its own Removal.
                auto appended = cv::history::append(home_, removal({bundle}));
                EXPECT_TRUE(appended.ok()) << appended.error().message;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    const auto history = cv::history::load(home_);
    ASSERT_TRUE(history.ok()) << history.error().message;
    std::set<std::int64_t> ids;
    for (const Removal& r : history->removals) {
        ids.insert(r.id);
    }
    // 4 threads with 15 removals each make 60. A writer that overwrote another's file would leave
    // fewer removals; two that took the same next ID would leave 60 removals but fewer IDs in the
    // set, which drops duplicates.
    EXPECT_EQ(history->removals.size(), std::size_t{kThreads * kEach});
    EXPECT_EQ(ids.size(), std::size_t{kThreads * kEach});
}

// Two halves: a file of the known format with extra keys, to which a removal is added without
// losing them, and the same file marked as format 2, which can be loaded but is not changed.
TEST_F(History, KeepsWhatALaterVersionAddedAndNeverWritesALaterFormat) {
    const std::string later = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>FormatVersion</key><integer>1</integer>
<key>LaterKey</key><string>kept</string>
<key>Removals</key><array><dict>
<key>ID</key><integer>7</integer><key>Date</key><date>2026-12-01T10:00:00Z</date>
<key>Command</key><string>remove</string><key>Future</key><true/>
<key>Items</key><array><dict><key>Path</key><string>/Users/jo/x</string>
<key>Destination</key><string>somewhere-new</string></dict></array>
</dict></array></dict></plist>
)";
    write(file_, later);
    const auto read_back = cv::history::load(home_);
    ASSERT_TRUE(read_back.ok()) << read_back.error().message;
    // A destination this version does not know is nothing it may put back.
    EXPECT_EQ(read_back->removals[0].items[0].to, Destination::Unknown);
    // One more than the highest ID in the file, 7, and not the number of removals plus one, which
    // would be 2.
    EXPECT_EQ(record({}), 8);
    const auto tree = cv::plist::read_file(file_, {});
    ASSERT_TRUE(tree.has_value());
    const std::string* kept = tree->find_string("LaterKey");
    EXPECT_TRUE(kept != nullptr && *kept == "kept");
    const cv::plist::Value* removals = tree->find("Removals");
    const cv::plist::Array* list = removals != nullptr ? removals->as_array() : nullptr;
    ASSERT_TRUE(list != nullptr && list->size() == 2u);
    // The old removal stays first and keeps its unknown key, although it was read and written
    // again on the way.
    EXPECT_NE((*list)[0].find("Future"), nullptr);

    std::string newer = later;
    // The text replaced is 20 characters long and its first match is the format version; the only
    // other integer is the ID, 7.
    newer.replace(newer.find("<integer>1</integer>"), 20, "<integer>2</integer>");
    write(file_, newer);
    const auto newer_read = cv::history::load(home_);
    ASSERT_TRUE(newer_read.ok());
    // A later format is not an error for load(): it succeeds and sets the flag, and it is append()
    // and put_back() that refuse.
    EXPECT_TRUE(newer_read->newer);
    const auto refused = cv::history::append(home_, removal({}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, cv::history::kNewerFormat);
    // Compared byte for byte: a refusal must not even write the same content in another layout.
    EXPECT_EQ(read(file_), newer);
    EXPECT_FALSE(cv::history::put_back(home_, 7, false).ok());
    EXPECT_EQ(read(file_), newer);
}

// A history that cannot be read is named, left as it is while it is only read, and set aside
// whole (never written over) when the next removal is recorded.
TEST_F(History, DamagedOrHostileFileIsNamedAndSetAsideNeverOverwritten) {
    const std::string head = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)";
    const std::string removal_head =
        "<dict><key>FormatVersion</key><integer>1</integer><key>Removals</key><array>";
    // Every array is closed again, so the text is well formed and cannot be taken for a truncated
    // one.
    const std::string deep = [] {
        std::string s = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)";
        for (int i = 0; i < 200; ++i) {
            s += "<array>";
        }
        for (int i = 0; i < 200; ++i) {
            s += "</array>";
        }
        return s + "</plist>";
    }();
    // Each case is a whole file. One bad item or a repeated ID is enough for load() to refuse all
    // of it, instead of leaving out the part it cannot use.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"not a property list", "this is not a history\n"},
        {"truncated", head + removal_head + "<dict><key>ID</key>"},
        {"an array at the top", head + "<array/></plist>"},
        {"no format version", head + "<dict><key>Removals</key><array/></dict></plist>"},
        {"removals not a list", head + "<dict><key>FormatVersion</key><integer>1</integer>"
                                       "<key>Removals</key><string>x</string></dict></plist>"},
        {"an item without a path",
         head + removal_head +
             "<dict><key>ID</key><integer>1</integer><key>Date</key><date>2026-12-01T10:00:00Z"
             "</date><key>Items</key><array><dict><key>Destination</key><string>deleted"
             "</string></dict></array></dict></array></dict></plist>"},
        {"an inode that is a text",
         head + removal_head +
             "<dict><key>ID</key><integer>1</integer><key>Date</key><date>2026-12-01T10:00:00Z"
             "</date><key>Items</key><array><dict><key>Path</key><string>/x</string><key>"
             "Destination</key><string>user-trash</string><key>Inode</key><string>12</string>"
             "</dict></array></dict></array></dict></plist>"},
        {"one ID twice",
         head + removal_head +
             "<dict><key>ID</key><integer>1</integer><key>Date</key><date>2026-12-01T10:00:00Z"
             "</date><key>Items</key><array/></dict><dict><key>ID</key><integer>1</integer><key>"
             "Date</key><date>2026-12-01T10:00:00Z</date><key>Items</key><array/></dict></array>"
             "</dict></plist>"},
        {"a key twice", head + "<dict><key>FormatVersion</key><integer>1</integer><key>"
                               "FormatVersion</key><integer>1</integer><key>Removals</key><array/>"
                               "</dict></plist>"},
        {"nested too deep", deep},
        {"too large", std::string(17u << 20, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder goes before each case, because a file set aside by the case before would be
        // counted below, where exactly one is expected.
        fs::remove_all(fs::path(file_).parent_path());
        write(file_, c.bytes);
        const auto loaded = cv::history::load(home_);
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().code, cv::history::kDamaged);
        EXPECT_NE(loaded.error().message.find(file_), std::string::npos) << loaded.error().message;
        // Even a dry run fails on a damaged history, and the next check shows that neither it nor
        // load() has touched the file.
        EXPECT_FALSE(cv::history::put_back(home_, 1, true).ok());
        // A plain comparison in EXPECT_TRUE: EXPECT_EQ would print both texts when it fails, and
        // one case is 17 MB long.
        EXPECT_TRUE(read(file_) == c.bytes);

        const auto appended = cv::history::append(home_, removal({}));
        ASSERT_TRUE(appended.ok()) << appended.error().message;
        // The new history starts again at 1, whatever IDs the damaged file held; some of the cases
        // hold an ID 1 themselves.
        EXPECT_EQ(appended->id, 1);
        std::vector<std::string> aside;
        for (const auto& e : fs::directory_iterator(fs::path(file_).parent_path())) {
            // Only the start of the name is fixed, so the file is looked for by its prefix.
            if (e.path().filename().string().starts_with("History.plist.damaged-")) {
                aside.push_back(e.path().string());
            }
        }
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(read(aside[0]) == c.bytes);
        // The caller is told in the note where the old file went, since append() itself reports
        // success.
        EXPECT_NE(appended->note.find(aside[0]), std::string::npos) << appended->note;
        const auto fresh = cv::history::load(home_);
        ASSERT_TRUE(fresh.ok());
        // Nothing is carried over from the damaged file: the only removal is the one just
        // recorded.
        EXPECT_EQ(fresh->removals.size(), 1u);
    }
}

// Puts a folder, a FIFO and a link in turn where the history file belongs. Each time append() must
// succeed and leave a regular file there.
TEST_F(History, SomethingElseInTheFilesPlaceIsSetAsideAndNeverFollowed) {
    const std::string folder = fs::path(file_).parent_path().string();
    for (const char* kind : {"folder", "fifo", "link"}) {
        SCOPED_TRACE(kind);
        fs::remove_all(folder);
        fs::create_directories(folder);
        write(scratch_ / "target", "someone's file");
        if (std::string(kind) == "folder") {
            fs::create_directories(file_);
        } else if (std::string(kind) == "fifo") {
            // Opening a FIFO for reading normally waits for a writer, and none comes here, so a
            // load() that did so would hang the test.
            ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
        } else {
            fs::create_symlink(scratch_ / "target", file_);
        }
        const auto loaded = cv::history::load(home_);
        // For the link, what load() answers is left open; the checks after append() are what
        // count.
        if (std::string(kind) != "link") {
            ASSERT_FALSE(loaded.ok());
            EXPECT_EQ(loaded.error().code, cv::history::kDamaged);
        }
        ASSERT_TRUE(cv::history::append(home_, removal({})).ok());
        // symlink_status() looks at the link itself. status() would follow it to the target, a
        // regular file, and pass although the link was still in place.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file_)));
        // What the link pointed at is untouched; the link itself was set aside.
        EXPECT_EQ(read(scratch_ / "target"), "someone's file");
    }
}

// One removal with all the kinds of item a put back meets: one deleted, a folder, a file inside
// that folder, a renamed file, and a folder whose parent has gone. It is put back as a dry run,
// then for real, then once more.
TEST_F(History, PutBackRestoresEveryTrashedItemByteForByteAndMakesMissingFoldersAtHome) {
    const std::string lib = home_ + "/Library";
    write(lib + "/Caches/com.skylarksoft.notes/db/cache.db", "cached bytes");
    write(lib + "/Caches/com.skylarksoft.notes/inner.txt", "inner");
    write(lib + "/Preferences/com.skylarksoft.notes.plist", "<plist/>");
    write(lib + "/Containers/com.skylarksoft.notes/Data/Library/x", "contained");
    // A relative link, so its text is the same wherever the folder is moved, and the manifest
    // compares that text.
    fs::create_symlink("db/cache.db", lib + "/Caches/com.skylarksoft.notes/link");
    // Taken before anything is moved: this is the state the put back has to reach again.
    const auto before = manifest(home_);

    const Item caches = trash(lib + "/Caches/com.skylarksoft.notes", "com.skylarksoft.notes");
    // Inside the folder above, moved with it: its entry lies inside that folder's.
    const Item inner =
        cv::history::in_user_trash(lib + "/Caches/com.skylarksoft.notes/inner.txt",
                                   trash_ + "/com.skylarksoft.notes/inner.txt", trash_);
    // The name in the Trash differs from the old one, as after a clash of names, so the item must
    // go back by its recorded path and not by its Trash name.
    const Item prefs =
        trash(lib + "/Preferences/com.skylarksoft.notes.plist", "com.skylarksoft.notes 2.plist");
    const Item container =
        trash(lib + "/Containers/com.skylarksoft.notes", "com.skylarksoft.notes 3");
    // The folder that held it has gone since: put back makes it again.
    fs::remove(lib + "/Containers");
    const Item bundle{
        "/Applications/Skylark Notes.app", Destination::Deleted, {}, {}, {}, {}, {}, {}};
    const std::int64_t id = record({bundle, caches, inner, prefs, container});

    const auto trash_before = manifest(trash_);
    const PutBackReport dry = put_back(id, true);
    // All, although the application was deleted for good: the result weighs only the items that
    // went to the user's Trash.
    EXPECT_EQ(dry.result(), PutBackReport::Result::All);
    // The three are the caches, the preferences and the container. The inner file needs no move of
    // its own and is counted apart as WithFolder.
    EXPECT_EQ(dry.count(Outcome::WouldPutBack), 3u);
    EXPECT_EQ(dry.count(Outcome::WithFolder), 1u);
    // Item 4 is the container. The dry run names the folder it would make, and the checks below
    // show that it has not made it.
    EXPECT_EQ(dry.items[4].made, std::vector<std::string>{lib + "/Containers"});
    EXPECT_EQ(manifest(trash_), trash_before);
    EXPECT_FALSE(fs::exists(lib + "/Containers"));

    const PutBackReport done = put_back(id);
    EXPECT_EQ(done.result(), PutBackReport::Result::All);
    EXPECT_EQ(done.items[0].outcome, Outcome::CannotComeBack);
    EXPECT_EQ(done.items[1].outcome, Outcome::PutBack);
    EXPECT_EQ(done.items[2].outcome, Outcome::WithFolder);
    EXPECT_EQ(done.items[3].outcome, Outcome::PutBack);
    EXPECT_EQ(done.items[4].outcome, Outcome::PutBack);
    auto after = manifest(home_);
    // Only the entry of the folder itself is dropped. Something left inside it would still show up
    // as a difference.
    after.erase("/.Trash");
    for (auto it = after.begin(); it != after.end();) {
        // The history was written after the first manifest, so what lies below this folder is left
        // out. erase() returns the next position; going on from the erased one would be undefined.
        it = it->first.starts_with("/Library/Application Support") ? after.erase(it) : ++it;
    }
    auto expected = before;
    expected.erase("/.Trash");
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(fs::is_empty(trash_));
    struct stat st {};
    ASSERT_EQ(::stat((lib + "/Containers").c_str(), &st), 0);
    // A folder made anew is open to its owner only; the mode of the one that was there is not in
    // the history.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Recorded: a second put back has nothing left to do.
    const PutBackReport again = put_back(id);
    // The four are the three items moved and the inner file that went along. The deleted
    // application is not among them.
    EXPECT_EQ(again.result(), PutBackReport::Result::None);
    EXPECT_EQ(again.count(Outcome::AlreadyBack), 4u);
}

// Two items are trashed and one of them is then disturbed in some way. That one must be refused
// with its reason, and the other must still come back.
TEST_F(History, PutBackRefusesAnOccupiedPlaceAndATrashItemThatIsNoLongerTheOneMoved) {
    const std::string lib = home_ + "/Library";
    const struct {
        const char* name;
        // Run once the removal is recorded: path is where the item used to stand, entry is where
        // it lies in the Trash.
        std::function<void(const std::string& path, const std::string& entry)> change;
        const char* reason;
    } cases[] = {
        {"something stands there",
         [](const std::string& path, const std::string&) { write(path, "a new file"); },
         "something now stands at"},
        {"a link stands there",
         [](const std::string& path, const std::string&) { fs::create_symlink("/nowhere", path); },
         "something now stands at"},
        {"swapped in the Trash",
         [](const std::string&, const std::string& entry) {
             // Made before the old one goes, so that its inode cannot be the old one's.
             write(entry + ".new", "same size");
             // The bytes and the size are the same as before, so only the inode tells that this is
             // another file.
             fs::rename(entry + ".new", entry);
         },
         "no longer the one"},
        {"grown in the Trash",
         [](const std::string&, const std::string& entry) { write(entry, "other size!!"); },
         "no longer the one"},
        {"gone from the Trash",
         [](const std::string&, const std::string& entry) { fs::remove(entry); },
         "no longer in your Trash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases use the same names, so what the last one put back or left in the Trash has to
        // go first.
        fs::remove_all(lib);
        fs::remove_all(trash_);
        fs::create_directories(trash_);
        write(lib + "/Preferences/a.plist", "same size");
        write(lib + "/Preferences/b.plist", "untouched");
        const Item a = trash(lib + "/Preferences/a.plist", "a.plist");
        const Item b = trash(lib + "/Preferences/b.plist", "b.plist");
        const std::int64_t id = record({a, b});
        c.change(a.path, a.entry);
        // What now stands in the old place, or empty when that is nothing or a link. The link is
        // asked for first because exists() follows it and says no when its target is missing.
        const std::string there =
            fs::is_symlink(fs::symlink_status(a.path)) || !fs::exists(a.path) ? "" : read(a.path);
        const std::string in_trash = fs::exists(a.entry) ? read(a.entry) : "";

        // The dry run has to come first: the real one moves b, and a dry run after it would find b
        // already back and nothing left to do.
        for (const bool dry_run : {true, false}) {
            const PutBackReport report = put_back(id, dry_run);
            // Some, because b can come back while a is refused; one refusal does not stop the
            // items after it.
            EXPECT_EQ(report.result(), PutBackReport::Result::Some);
            EXPECT_EQ(report.items[0].outcome, Outcome::Refused);
            EXPECT_NE(report.items[0].reason.find(c.reason), std::string::npos)
                << report.items[0].reason;
        }
        // Nothing replaced, nothing taken from the Trash that was not the one moved.
        if (!there.empty()) {
            EXPECT_EQ(read(a.path), there);
        }
        if (!in_trash.empty()) {
            EXPECT_EQ(read(a.entry), in_trash);
        }
        EXPECT_EQ(read(b.path), "untouched");
    }
}

// Six items in one removal, of which only the last may come back. The others each break one rule
// on where an item may come from, or where a folder may be made.
TEST_F(History, PutBackGoesOnlyFromTheTrashAndMakesFoldersOnlyAtHome) {
    const cv::test::ScratchDir elsewhere{"history-elsewhere"};
    write(elsewhere / "Shared/Skylark/notes.txt", "shared");
    const Item shared = trash(elsewhere / "Shared/Skylark", "Skylark");
    // remove() takes only an empty folder, which Shared is once Skylark has been moved. To put
    // Skylark back, Shared would have to be made again, outside the home.
    fs::remove(elsewhere / "Shared");
    write(home_ + "/Library/Preferences/p.plist", "prefs");
    Item prefs = trash(home_ + "/Library/Preferences/p.plist", "p.plist");
    // A history the user could have written: an entry outside the Trash is never taken.
    write(home_ + "/Documents/precious", "precious");
    // The file named as the entry does exist, so it is refused for where it lies and not for being
    // missing.
    Item hostile = cv::history::in_user_trash(home_ + "/Library/stolen",
                                              home_ + "/Documents/precious", trash_);
    Item climbing = prefs;
    // As text this begins with the Trash's path, but the ".." leads out of it to
    // Documents/precious. A check of the prefix alone would let it pass.
    climbing.entry = trash_ + "/../Documents/precious";
    // A link on the way to a missing folder is not followed.
    write(home_ + "/Library/Real/keep", "keep");
    fs::create_symlink(home_ + "/Library/Real", home_ + "/Library/Linked");
    write(home_ + "/Library/Linked/Deep/item", "deep");
    // The recorded path runs through the link. With Deep gone, putting the item back would mean
    // making a folder behind Linked, that is, inside Real.
    const Item deep = trash(home_ + "/Library/Linked/Deep/item", "item");
    fs::remove(home_ + "/Library/Real/Deep");
    const Item root_trash{"/Library/LaunchDaemons/x.plist",
                          Destination::RootTrash,
                          "/private/var/root/.Trash/x.plist",
                          "x.plist",
                          {},
                          {},
                          {},
                          {}};
    // prefs comes last on purpose: it shares its path with climbing, so the refusal of climbing
    // must leave that place free, and the refusals before it must not end the run.
    const std::int64_t id = record({shared, hostile, climbing, deep, root_trash, prefs});

    const PutBackReport report = put_back(id);
    EXPECT_EQ(report.result(), PutBackReport::Result::Some);
    EXPECT_EQ(report.items[0].outcome, Outcome::Refused);
    EXPECT_NE(report.items[0].reason.find("outside your home"), std::string::npos);
    // The refusal comes before any folder is made, so no empty Shared is left behind.
    EXPECT_FALSE(fs::exists(elsewhere / "Shared"));
    EXPECT_EQ(report.items[1].outcome, Outcome::Refused);
    EXPECT_EQ(report.items[2].outcome, Outcome::Refused);
    EXPECT_EQ(read(home_ + "/Documents/precious"), "precious");
    EXPECT_FALSE(fs::exists(home_ + "/Library/stolen"));
    EXPECT_EQ(report.items[3].outcome, Outcome::Refused);
    EXPECT_NE(report.items[3].reason.find("not a folder"), std::string::npos)
        << report.items[3].reason;
    EXPECT_FALSE(fs::exists(home_ + "/Library/Real/Deep"));
    // CannotComeBack and not Refused: an item in root's Trash is out of reach from the start,
    // whatever stands in its old place.
    EXPECT_EQ(report.items[4].outcome, Outcome::CannotComeBack);
    EXPECT_NE(report.items[4].reason.find("root's Trash"), std::string::npos);
    EXPECT_EQ(report.items[5].outcome, Outcome::PutBack);
    EXPECT_EQ(read(home_ + "/Library/Preferences/p.plist"), "prefs");

    // Nothing in the user's Trash: nothing to put back.
    const Item deleted{"/Applications/X.app", Destination::Deleted, {}, {}, {}, {}, {}, {}};
    // The removal is known but has nothing to offer, so this is a report with the result None,
    // unlike the unknown ID below, which is an error.
    EXPECT_EQ(put_back(record({deleted})).result(), PutBackReport::Result::None);
    const auto missing = cv::history::put_back(home_, 99, false);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, cv::history::kNoSuchRemoval);
}

TEST(HistoryBeforeRemoval, CountsAndSaysWhatCannotBePutBack) {
    const std::vector<std::string> homes = {"/Users/jo", "/Users/sam"};
    // The last path begins with "/Users/jo" as text but lies in another folder, joe. Homes are
    // matched by whole path components, so it counts as outside, together with the one in
    // /Library: 2 for root's Trash.
    const auto lost =
        cv::history::cannot_be_put_back({"/Applications/A.app"},
                                        {"/Users/jo/Library/Caches/a", "/Users/sam/x",
                                         "/Library/LaunchDaemons/a.plist", "/Users/joe/Library/a"},
                                        homes);
    EXPECT_EQ(lost.deleted, 1u);
    EXPECT_EQ(lost.to_root_trash, 2u);
    // An item inside a home goes to the user's Trash and can come back, so it adds nothing to the
    // total.
    EXPECT_EQ(cv::history::cannot_be_put_back({}, {"/Users/jo/a"}, {"/Users/jo"}).total(), 0u);
    const struct {
        // The first number is the deleted items, the second those that go to root's Trash. The
        // sentence opens with their sum, so {1, 2} reads "3 items".
        cv::history::Unrecoverable lost;
        bool instructions;
        const char* said;
    } cases[] = {
        {{0, 0}, false, ""},
        {{1, 0}, false, "1 item will be deleted and cannot be put back: the application itself."},
        {{1, 2},
         false,
         "3 items will be deleted and cannot be put back: the application itself, and 2 items "
         "outside your home folder, which go to root's Trash."},
        {{0, 1},
         true,
         "1 item will be deleted and cannot be put back: 1 item outside your home folder, which "
         "goes to root's Trash. Nor can what the removal instructions delete as root."},
        {{0, 0}, true, "Nor can what the removal instructions delete as root."},
    };
    // The cases cover singular and plural, "goes" and "go", and the sentence on the instructions
    // both after the count and alone. With nothing lost and no instructions the text is empty.
    for (const auto& c : cases) {
        EXPECT_EQ(cv::history::cannot_be_put_back_text(c.lost, c.instructions), c.said);
    }
}

} // namespace
