/*
 * Exercises the file layer on real files, folders, links and named pipes, which each FsTest case
 * builds in a scratch folder of its own. Much of it turns on symbolic links: attributes, removal
 * and moving act on the link itself, while exists_following_links, is_directory and Folder::open
 * go through it. The rest is largely about refusals, such as items of the wrong kind, missing
 * paths and pipes that could block a reader. Where two routes lead to one item, their results are
 * compared with each other. The last case uses the password database instead of a folder.
 */
#include "platform/fs/fs.h"
#include "tests/support/scratch.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace cv::fs {
namespace {

// The helpers build the tree without calling the layer under test, so that a mistake there cannot
// shape its own test data.
class FsTest : public ::testing::Test {
protected:
    // Makes missing parents too. The path goes to the shell in single quotes, so rel must not
    // contain one. A failed assertion leaves only this helper, and the test goes on.
    void mkdirs(const std::string& rel) {
        ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "/" + rel + "'").c_str()), 0);
    }
    // Creates the file or replaces its content. The parent folder must exist already, for the
    // stream reports nothing if it cannot open the file.
    void touch(const std::string& rel, const std::string& content = "") {
        std::ofstream(dir_ + "/" + rel) << content;
    }
    const test::ScratchDir scratch_{"fs"};
    const std::string dir_ = scratch_.path();
};

TEST_F(FsTest, ListingIncludesHiddenNamesAndNotDots) {
    touch(".hidden");
    touch("plain");
    mkdirs("folder");
    auto names = list_directory(dir_);
    ASSERT_TRUE(names.ok());
    // A folder is read in no fixed order, so the names are sorted before they are compared.
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "folder", "plain"}));
    // A file or a missing path must give an error, not an empty list.
    EXPECT_FALSE(list_directory(dir_ + "/plain").ok());
    EXPECT_FALSE(list_directory(dir_ + "/missing").ok());
}

TEST_F(FsTest, ListingWithTypesTellsFilesFoldersAndLinksApart) {
    touch(".hidden");
    mkdirs("folder.app");
    ASSERT_EQ(symlink("folder.app", (dir_ + "/link.app").c_str()), 0);
    ASSERT_EQ(mkfifo((dir_ + "/pipe").c_str(), 0600), 0);
    auto entries = list_directory_entries(dir_);
    ASSERT_TRUE(entries.ok());
    std::sort(entries->begin(), entries->end(),
              [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
    // The loop below uses one index for both lists, so their lengths must match first.
    ASSERT_EQ(entries->size(), 4u);
    // In the same byte order as the sort above, where a dot comes before the letters.
    const std::pair<const char*, FileType> expected[] = {{".hidden", FileType::Regular},
                                                         {"folder.app", FileType::Directory},
                                                         {"link.app", FileType::SymbolicLink},
                                                         {"pipe", FileType::Other}};
    for (std::size_t i = 0; i < entries->size(); ++i) {
        EXPECT_EQ((*entries)[i].name, expected[i].first);
        // The type, where the file system tells it, is the item's own (never a link's target).
        if ((*entries)[i].type) {
            EXPECT_EQ(*(*entries)[i].type, expected[i].second) << expected[i].first;
        }
    }
    EXPECT_FALSE(list_directory_entries(dir_ + "/.hidden").ok());
    EXPECT_FALSE(list_directory_entries(dir_ + "/missing").ok());
}

// Items reached from a folder held open read as the same items reached by their paths.
TEST_F(FsTest, FolderReachesItsItemsAsTheirPathsDo) {
    mkdirs("in/Contents/Resources");
    touch("in/Contents/Resources/Icon.icns", "icon");
    mkdirs("in/Contents/Resources/Folder.icns");
    ASSERT_EQ(symlink("in", (dir_ + "/link").c_str()), 0);
    ASSERT_EQ(symlink("Icon.icns", (dir_ + "/in/Contents/Resources/Linked.icns").c_str()), 0);
    const auto folder = Folder::open(dir_);
    ASSERT_TRUE(folder.has_value());
    // The paths cover a folder, a link to a folder, nothing at all, a file, a folder with a file's
    // extension and a link to a file.
    for (const char* relative :
         {"in", "link", "missing", "in/Contents/Resources/Icon.icns",
          "in/Contents/Resources/Folder.icns", "in/Contents/Resources/Linked.icns"}) {
        SCOPED_TRACE(relative);
        const std::string path = dir_ + "/" + relative;
        const auto by_path = attributes(path);
        const auto by_folder = folder->attributes(relative);
        // For the missing item both must fail; its attributes are then left alone.
        ASSERT_EQ(by_folder.ok(), by_path.ok());
        if (by_path.ok()) {
            EXPECT_EQ(by_folder->type, by_path->type);
            EXPECT_EQ(by_folder->inode, by_path->inode);
            EXPECT_EQ(by_folder->modified, by_path->modified);
        }
        EXPECT_EQ(folder->is_regular_file(relative), is_regular_file(path));
    }
    EXPECT_FALSE(Folder::open(dir_ + "/in/Contents/Resources/Icon.icns").has_value());
    EXPECT_FALSE(Folder::open(dir_ + "/missing").has_value());
    // A link to a folder is followed, as a listing follows it.
    EXPECT_TRUE(Folder::open(dir_ + "/link").has_value());
}

// A folder listed from its own descriptor is the one its path names, and only ever a real
// folder inside a real parent: a link at either is refused, a link further up is the path's own.
TEST_F(FsTest, RealFolderListedAtOnceRefusesALinkAtItOrItsParent) {
    mkdirs("up/App/Contents/MacOS");
    touch("up/App/Contents/Info.plist", "list");
    ASSERT_EQ(symlink("MacOS", (dir_ + "/up/App/Contents/Linked").c_str()), 0);
    mkdirs("other/Contents");
    // This link stands above the parent, so the path through it is accepted. The three links made
    // around it stand elsewhere: one inside the listed folder, one at the parent and one at the
    // folder itself.
    ASSERT_EQ(symlink("up", (dir_ + "/above").c_str()), 0);
    ASSERT_EQ(symlink("App", (dir_ + "/up/LinkedApp").c_str()), 0);
    // The target is resolved from up/App, so ../../other/Contents is the real folder
    // other/Contents. The refusal is therefore about the link, not about a missing target.
    ASSERT_EQ(symlink("../../other/Contents", (dir_ + "/up/App/LinkedContents").c_str()), 0);
    struct Case {
        std::string parent;
        std::string name;
        bool listed;
    };
    // The name must be a single component: "App/Contents" is refused although it exists, and ".."
    // is refused because it would lead out of the parent.
    for (const Case& c : std::vector<Case>{{dir_ + "/up/App", "Contents", true},
                                           {dir_ + "/above/App", "Contents", true},
                                           {dir_ + "/up/LinkedApp", "Contents", false},
                                           {dir_ + "/up/App", "LinkedContents", false},
                                           {dir_ + "/up/App/Contents", "Info.plist", false},
                                           {dir_ + "/up/App", "Missing", false},
                                           {dir_ + "/up", "App/Contents", false},
                                           {dir_ + "/up/App", "..", false}}) {
        SCOPED_TRACE(c.parent + " " + c.name);
        auto listed = list_real_folder(c.parent, c.name);
        ASSERT_EQ(listed.has_value(), c.listed);
        if (!listed) {
            continue;
        }
        std::sort(listed->entries.begin(), listed->entries.end(),
                  [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
        // Both accepted rows reach the same folder, up/App/Contents, so one set of expectations
        // serves them both.
        ASSERT_EQ(listed->entries.size(), 3u);
        EXPECT_EQ(listed->entries[0].name, "Info.plist");
        EXPECT_EQ(listed->entries[1].name, "Linked");
        EXPECT_EQ(listed->entries[2].name, "MacOS");
        const auto by_path = attributes(dir_ + "/up/App/Contents/Info.plist");
        const auto by_folder = listed->folder.attributes("Info.plist");
        ASSERT_TRUE(by_path.ok() && by_folder.ok());
        // Equal inodes show that the returned folder is the one the path names, not another with
        // the same contents.
        EXPECT_EQ(by_folder->inode, by_path->inode);
        EXPECT_EQ(listed->folder.attributes("Linked")->type, FileType::SymbolicLink);
    }
}

TEST_F(FsTest, AttributesDoNotFollowTheFinalLink) {
    touch("file", "12345");
    ASSERT_EQ(symlink("file", (dir_ + "/link").c_str()), 0);
    auto file = attributes(dir_ + "/file");
    auto link = attributes(dir_ + "/link");
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(link.ok());
    EXPECT_EQ(file->type, FileType::Regular);
    EXPECT_EQ(file->size, 5u);
    EXPECT_EQ(link->type, FileType::SymbolicLink);
    // A link's size is the length of its target text: "file" has 4 characters, while the file
    // itself holds 5 bytes, so the two cannot be mistaken for each other.
    EXPECT_EQ(link->size, 4u);
    EXPECT_TRUE(exists_no_follow(dir_ + "/link"));
    EXPECT_FALSE(attributes(dir_ + "/missing").ok());
}

// The tests that follow links and the ones that do not tell a dangling link from a missing item.
TEST_F(FsTest, ExistenceAndFolderTestsFollowLinksWhereTheySaySo) {
    mkdirs("folder");
    touch("file");
    ASSERT_EQ(symlink("folder", (dir_ + "/to-folder").c_str()), 0);
    ASSERT_EQ(symlink("missing", (dir_ + "/dangling").c_str()), 0);
    struct Case {
        // The expected answers of exists_no_follow, exists_following_links and is_directory, in
        // that order. Only the dangling link separates the first two.
        const char* name;
        bool no_follow, following, directory;
    };
    const Case cases[] = {
        {"folder", true, true, true},     {"file", true, true, false},
        {"to-folder", true, true, true},  {"dangling", true, false, false},
        {"missing", false, false, false},
    };
    for (const Case& c : cases) {
        const std::string path = dir_ + "/" + c.name;
        EXPECT_EQ(exists_no_follow(path), c.no_follow) << c.name;
        EXPECT_EQ(exists_following_links(path), c.following) << c.name;
        EXPECT_EQ(is_directory(path), c.directory) << c.name;
    }
}

// Removing a link never reaches what it points to; remove takes no folder with contents.
TEST_F(FsTest, RemovalTakesTheItemItselfNeverALinksTarget) {
    mkdirs("target/inner");
    touch("target/inner/kept", "kept");
    ASSERT_EQ(symlink("target", (dir_ + "/link").c_str()), 0);
    mkdirs("tree/a/b");
    touch("tree/a/b/file");

    // Removing through the link would take target/inner/kept, which is checked right after.
    EXPECT_TRUE(remove_all(dir_ + "/link").ok());
    EXPECT_FALSE(exists_no_follow(dir_ + "/link"));
    EXPECT_TRUE(is_regular_file(dir_ + "/target/inner/kept"));

    // The refusal must also leave the contents whole, not fail after removing part of them.
    EXPECT_FALSE(remove(dir_ + "/tree").ok());
    EXPECT_TRUE(is_regular_file(dir_ + "/tree/a/b/file"));
    EXPECT_TRUE(remove_all(dir_ + "/tree").ok());
    EXPECT_FALSE(exists_no_follow(dir_ + "/tree"));

    // From the inside out, because remove takes a folder only once it is empty.
    EXPECT_TRUE(remove(dir_ + "/target/inner/kept").ok());
    EXPECT_TRUE(remove(dir_ + "/target/inner").ok());
    EXPECT_FALSE(exists_no_follow(dir_ + "/target/inner"));
    // Nothing there is nothing to do.
    EXPECT_TRUE(remove(dir_ + "/missing").ok());
    EXPECT_TRUE(remove_all(dir_ + "/missing").ok());
}

TEST_F(FsTest, MoveTakesTheItemItselfAndNeverReplacesAnother) {
    touch("from", "moved");
    touch("taken", "kept");
    ASSERT_EQ(symlink("taken", (dir_ + "/link").c_str()), 0);

    // A taken name is refused, and the source must still be there, since the next move uses it.
    EXPECT_FALSE(move_item(dir_ + "/from", dir_ + "/taken").ok());
    EXPECT_TRUE(is_regular_file(dir_ + "/from"));
    EXPECT_TRUE(move_item(dir_ + "/from", dir_ + "/to").ok());
    EXPECT_FALSE(exists_no_follow(dir_ + "/from"));
    EXPECT_TRUE(is_regular_file(dir_ + "/to"));
    // A link moves as a link; its target keeps its name.
    EXPECT_TRUE(move_item(dir_ + "/link", dir_ + "/link2").ok());
    EXPECT_TRUE(is_regular_file(dir_ + "/taken"));
    EXPECT_FALSE(move_item(dir_ + "/missing", dir_ + "/elsewhere").ok());
}

TEST_F(FsTest, MakeFolderMakesOneFolderAndNeverTakesWhatStandsThere) {
    touch("file", "kept");
    ASSERT_EQ(symlink("elsewhere", (dir_ + "/dangling").c_str()), 0);
    EXPECT_TRUE(make_folder(dir_ + "/new", 0700).ok());
    EXPECT_TRUE(is_directory(dir_ + "/new"));
    // A folder that already stands there is an error as well, so success tells the caller that it
    // made the folder itself.
    EXPECT_FALSE(make_folder(dir_ + "/new", 0700).ok());
    EXPECT_FALSE(make_folder(dir_ + "/file", 0700).ok());
    // The link's name counts as taken although its target is missing, and nothing may be made at
    // the target either.
    EXPECT_FALSE(make_folder(dir_ + "/dangling", 0700).ok());
    EXPECT_FALSE(exists_no_follow(dir_ + "/elsewhere"));
    // Only the last component: a missing parent is not made.
    EXPECT_FALSE(make_folder(dir_ + "/missing/new", 0700).ok());
    EXPECT_FALSE(exists_no_follow(dir_ + "/missing"));
}

TEST_F(FsTest, ReadWholeFileSaysWhetherAllOfItCanBeRead) {
    touch("big", std::string(200000, 'b'));
    // A file without bytes is read in full at once, so it must not be mistaken for a failed read.
    touch("empty");
    mkdirs("folder");
    ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    EXPECT_TRUE(read_whole_file(dir_ + "/big").ok());
    EXPECT_TRUE(read_whole_file(dir_ + "/empty").ok());
    // On Linux a folder can be opened for reading and only the read fails, so checking the open
    // alone would miss it.
    EXPECT_FALSE(read_whole_file(dir_ + "/folder").ok());
    EXPECT_FALSE(read_whole_file(dir_ + "/fifo").ok()); // refused, never waited on
    EXPECT_FALSE(read_whole_file(dir_ + "/missing").ok());
}

TEST_F(FsTest, WalkReportsDepthsAndSkipsWhereAsked) {
    mkdirs("a/b/c/d");
    mkdirs("a/skip/inner");
    touch("a/b/file");
    // The link points back at the root, so a walk that followed it would go round in circles.
    ASSERT_EQ(symlink(dir_.c_str(), (dir_ + "/a/loop").c_str()), 0);
    std::vector<std::pair<std::string, unsigned>> seen;
    walk(dir_, [&](const WalkItem& item) {
        seen.emplace_back(std::string(item.relative_path), item.depth);
        // Both kinds of cut are used: a/skip by name, which hides inner, and depth 3, which hides
        // a/b/c/d. The item itself is still reported in each case.
        if (item.relative_path == "a/skip" || item.depth >= 3) {
            return WalkAction::SkipDescendants;
        }
        return WalkAction::Descend;
    });
    std::sort(seen.begin(), seen.end());
    // Depth counts from 1 for the root's own children, and the root is not reported.
    const std::vector<std::pair<std::string, unsigned>> expected{
        {"a", 1}, {"a/b", 2}, {"a/b/c", 3}, {"a/b/file", 3}, {"a/loop", 2}, {"a/skip", 2}};
    EXPECT_EQ(seen, expected); // the link is reported, never followed
}

TEST_F(FsTest, WalkOfAMissingRootSeesNothing) {
    bool called = false;
    // A missing root raises nothing: the walk simply ends without a call.
    walk(dir_ + "/missing", [&](const WalkItem&) {
        called = true;
        return WalkAction::Descend;
    });
    EXPECT_FALSE(called);
}

TEST_F(FsTest, ReadSmallFileRefusesWhatIsNotARegularFileOrTooLarge) {
    touch("small", "hello");
    ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    auto small = read_small_file(dir_ + "/small", 100);
    ASSERT_TRUE(small.ok());
    EXPECT_EQ(*small, "hello");
    // "hello" has 5 bytes, one more than this limit. The file is refused as a whole rather than
    // cut to fit.
    EXPECT_FALSE(read_small_file(dir_ + "/small", 4).ok());
    EXPECT_FALSE(read_small_file(dir_ + "/fifo", 100).ok()); // and does not block
    EXPECT_FALSE(read_small_file(dir_, 100).ok());
}

// A folder another process trusts because only its owner may write in it: made private, made
// private again when its owner loosened it, and refused when it is not a folder of the caller's.
TEST_F(FsTest, PrivateFolderIsOnlyEverTheCallersOwn) {
    const std::string made = dir_ + "/a/b/plans";
    // Unlike make_folder, this also makes the missing parents a and b.
    ASSERT_TRUE(make_private_folder(made).ok());
    struct stat st {};
    ASSERT_EQ(::lstat(made.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type and keeps the permission and special bits, so a stray sticky or
    // setgid bit would show.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(may_write_in(made));

    ASSERT_EQ(::chmod(made.c_str(), 0777), 0);
    ASSERT_TRUE(make_private_folder(made).ok());
    ASSERT_EQ(::lstat(made.c_str(), &st), 0);
    // Only the write bits of group and others are taken away: 0777 without 0022 is 0755. The read
    // access the owner gave is kept, not reset to 0700.
    EXPECT_EQ(st.st_mode & 07777, 0755u);

    mkdirs("elsewhere");
    // Left wide open on purpose: a change of mode that went through the link would turn 0777 into
    // 0755, which the later check would show.
    ASSERT_EQ(::chmod((dir_ + "/elsewhere").c_str(), 0777), 0);
    ASSERT_EQ(::symlink((dir_ + "/elsewhere").c_str(), (dir_ + "/link").c_str()), 0);
    touch("file");
    struct Case {
        const char* name;
        const char* words;
    };
    for (const Case& c : {Case{"link", "is not a folder"}, Case{"file", "is not a folder"}}) {
        SCOPED_TRACE(c.name);
        const Status r = make_private_folder(dir_ + "/" + c.name);
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().message.find(c.words), std::string::npos) << r.error().message;
    }
    // The link's target was not touched.
    ASSERT_EQ(::lstat((dir_ + "/elsewhere").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0777u);
    // Only root can give a folder to another uid, so other users skip this part.
    if (::geteuid() == 0) {
        mkdirs("theirs");
        ASSERT_EQ(::chown((dir_ + "/theirs").c_str(), 12345, 12345), 0);
        const Status r = make_private_folder(dir_ + "/theirs");
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().message.find("belongs to uid 12345"), std::string::npos);
    }
}

TEST(Home, FromThePasswordDatabaseNotTheEnvironment) {
    // Looked up by uid before HOME is changed, so it can serve as the reference for the call
    // below.
    const auto expected = home_directory_of(getuid());
    ASSERT_TRUE(expected.has_value());
    setenv("HOME", "/nowhere/else", 1);
    EXPECT_EQ(home_directory(), *expected);
    // With a 32-bit uid_t this is 4294967294, a uid expected to have no entry; the lookup must
    // then come back empty.
    EXPECT_FALSE(home_directory_of(static_cast<uid_t>(-2)).has_value());
}

} // namespace
} // namespace cv::fs
