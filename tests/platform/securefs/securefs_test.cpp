// Root's file access in folders the user can write, attacked as the user would: a link or a
// swapped folder on the way, files of other owners, a FIFO that would block a reader.
#include "platform/securefs/securefs.h"
#include "tests/support/read_file.h"
#include "tests/support/world.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using cv::securefs::OwnedFile;
using cv::securefs::SafeFolder;

constexpr uid_t kJo = 501;
constexpr gid_t kStaff = 20;
const std::string kPlan = "/Users/jo/plan";

void as_jo(const std::string& path) {
    ASSERT_EQ(::lchown(path.c_str(), kJo, kStaff), 0) << path;
}

void write_as_jo(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    ASSERT_TRUE(cv::test::write_file(path, bytes, mode).ok()) << path;
    as_jo(path);
}

void make_folder_of_jo(const std::string& path) {
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
    as_jo(path);
}

using cv::test::read_file;

class SecureFs : public cv::test::WorldTest {
protected:
    void SetUp() override {
        make_folder_of_jo(kPlan);
        // What the user must never reach through root: a folder only root may enter.
        ASSERT_TRUE(cv::test::write_file("/private/var/root/secret/plan.txt", "root's").ok());
        ASSERT_EQ(::chmod("/private/var/root/secret", 0700), 0);
    }
};

TEST_F(SecureFs, OpensNoFolderThroughALinkAFileOrADotDot) {
    ASSERT_TRUE(cv::test::make_symlink("/private/var/root", "/Users/jo/link").ok());
    as_jo("/Users/jo/link");
    write_as_jo("/Users/jo/file", "x");
    struct Case {
        const char* path;
        const char* reason;
    };
    const Case cases[] = {
        {"/Users/jo/link/secret", "a link or file on the way"},
        {"/Users/jo/link", "a link or file on the way"},
        {"/Users/jo/file/x", "a link or file on the way"},
        {"/Users/jo/plan/..", "not a plain path"},
        {"/Users/jo/./plan", "not a plain path"},
        {"/Users/jo/none", "No such file or directory"},
    };
    for (const Case& c : cases) {
        const auto folder = SafeFolder::open(c.path);
        ASSERT_FALSE(folder.ok()) << c.path;
        EXPECT_NE(folder.error().message.find(c.reason), std::string::npos)
            << c.path << ": " << folder.error().message;
    }
    const auto plain = SafeFolder::open("/Users/jo//plan/");
    ASSERT_TRUE(plain.ok()) << plain.error().message;
}

// The folder is judged once, when it is opened: swapping it for a link afterwards changes
// nothing that is read or removed through it.
TEST_F(SecureFs, AFolderSwappedForALinkAfterOpeningIsNotFollowed) {
    write_as_jo(kPlan + "/plan.txt", "jo's");
    auto folder = SafeFolder::open(kPlan);
    ASSERT_TRUE(folder.ok()) << folder.error().message;
    ASSERT_EQ(::rename(kPlan.c_str(), (kPlan + ".old").c_str()), 0);
    ASSERT_TRUE(cv::test::make_symlink("/private/var/root/secret", kPlan).ok());
    as_jo(kPlan);

    const OwnedFile file = cv::securefs::read_owned_file(*folder, "plan.txt", kJo, 1024);
    ASSERT_EQ(file.state, OwnedFile::State::Read) << file.reason;
    EXPECT_EQ(file.bytes, "jo's");
    ASSERT_TRUE(cv::securefs::remove_entry(*folder, "plan.txt").ok());
    EXPECT_EQ(read_file("/private/var/root/secret/plan.txt"), "root's");
    EXPECT_NE(::access((kPlan + ".old/plan.txt").c_str(), F_OK), 0);
    EXPECT_FALSE(SafeFolder::open(kPlan).ok());
}

// Below an opened folder, as from the root: no link, no file, no ".." on the way; and a path
// through the held folder names the folder opened, whatever is swapped in at its own path.
TEST_F(SecureFs, OpensBelowAFolderAndReadsThroughTheFolderItHolds) {
    write_as_jo(kPlan + "/Contents/Info.plist", "jo's");
    ASSERT_TRUE(cv::test::make_symlink("/private/var/root/secret", kPlan + "/Linked").ok());
    as_jo(kPlan + "/Linked");
    auto folder = SafeFolder::open(kPlan);
    ASSERT_TRUE(folder.ok()) << folder.error().message;
    for (const char* refused : {"Linked", "Contents/Info.plist", "Contents/..", "/Contents", ""}) {
        EXPECT_FALSE(folder->open_below(refused).ok()) << refused;
    }
    auto contents_folder = folder->open_below("Contents");
    ASSERT_TRUE(contents_folder.ok()) << contents_folder.error().message;
    EXPECT_EQ(contents_folder->path(), kPlan + "/Contents");
    EXPECT_EQ(cv::securefs::read_owned_file(*contents_folder, "Info.plist", kJo, 64).bytes, "jo's");

    ASSERT_EQ(::rename(kPlan.c_str(), (kPlan + ".old").c_str()), 0);
    write_as_jo(kPlan + "/Contents/Info.plist", "swapped in");
    EXPECT_EQ(read_file(folder->held_path() + "/Contents/Info.plist"), "jo's");
}

// Only root could have written a tree whose every entry is root's and writable by root alone;
// the first entry that is not says why.
TEST_F(SecureFs, SaysWhetherATreeIsRootsAlone) {
    const std::string tree = "/Applications/Tree.app";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* why; // "" when the tree is root's alone
    };
    const std::vector<Case> cases = {
        {"root's files and folders, and a link of root's",
         [&] {
             ASSERT_TRUE(cv::test::make_symlink("/private/var/root", tree + "/Contents/link").ok());
         },
         ""},
        {"the folder itself the user's", [&] { as_jo(tree); }, "the folder belongs to uid 501"},
        {"a file deep inside the user's",
         [&] { as_jo(tree + "/Contents/PlugIns/P.appex/Info.plist"); },
         "Contents/PlugIns/P.appex/Info.plist belongs to uid 501"},
        {"a folder its group may write",
         [&] { ASSERT_EQ(::chmod((tree + "/Contents/PlugIns").c_str(), 0775), 0); },
         "Contents/PlugIns may be written by its group or others"},
        {"a file anyone may write",
         [&] { ASSERT_EQ(::chmod((tree + "/Contents/Info.plist").c_str(), 0646), 0); },
         "Contents/Info.plist may be written by its group or others"},
        {"a link of the user's",
         [&] {
             ASSERT_TRUE(cv::test::make_symlink("/Users/jo", tree + "/Contents/link").ok());
             as_jo(tree + "/Contents/link");
         },
         "Contents/link belongs to uid 501"},
        {"more entries than it may look at",
         [&] {
             for (int i = 0; i < 8; ++i) {
                 ASSERT_TRUE(
                     cv::test::write_file(tree + "/Contents/f" + std::to_string(i), "").ok());
             }
         },
         "more than 8 entries to look at"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(tree);
        ASSERT_TRUE(cv::test::write_file(tree + "/Contents/Info.plist", "root's").ok());
        ASSERT_TRUE(
            cv::test::write_file(tree + "/Contents/PlugIns/P.appex/Info.plist", "root's").ok());
        c.arrange();
        const auto folder = SafeFolder::open(tree);
        ASSERT_TRUE(folder.ok()) << folder.error().message;
        const auto why = cv::securefs::not_roots_alone(*folder, 8);
        if (std::string(c.why).empty()) {
            EXPECT_EQ(why, std::nullopt) << *why;
        } else {
            EXPECT_EQ(why.value_or("root's alone"), c.why);
        }
    }
}

TEST_F(SecureFs, ReadsOnlyAPlainFileOfTheUserOrRoot) {
    write_as_jo(kPlan + "/mine", "mine");
    ASSERT_TRUE(cv::test::write_file(kPlan + "/root", "root").ok());
    write_as_jo(kPlan + "/other", "other");
    ASSERT_EQ(::lchown((kPlan + "/other").c_str(), 502, kStaff), 0);
    write_as_jo(kPlan + "/group-writable", "x", 0664);
    write_as_jo(kPlan + "/large", std::string(2048, 'x'));
    write_as_jo(kPlan + "/linked", "x");
    ASSERT_EQ(::link((kPlan + "/linked").c_str(), (kPlan + "/second-name").c_str()), 0);
    ASSERT_TRUE(
        cv::test::make_symlink("/private/var/root/secret/plan.txt", kPlan + "/symlink").ok());
    as_jo(kPlan + "/symlink");
    // A reader that blocked on it would hold the request forever.
    ASSERT_EQ(::mkfifo((kPlan + "/fifo").c_str(), 0644), 0);
    as_jo(kPlan + "/fifo");
    ASSERT_EQ(::mkdir((kPlan + "/folder").c_str(), 0755), 0);

    struct Case {
        const char* name;
        OwnedFile::State state;
        const char* reason;
    };
    using State = OwnedFile::State;
    const Case cases[] = {
        {"mine", State::Read, ""},
        {"root", State::Read, ""},
        {"missing", State::Missing, ""},
        {"other", State::Refused, "owned by uid 502"},
        {"group-writable", State::Refused, "writable by others"},
        {"large", State::Refused, "too large"},
        {"linked", State::Refused, "more than one link"},
        {"symlink", State::Refused, "a symbolic link"},
        {"fifo", State::Refused, "not a regular file"},
        {"folder", State::Refused, "not a regular file"},
    };
    auto folder = SafeFolder::open(kPlan);
    ASSERT_TRUE(folder.ok()) << folder.error().message;
    for (const Case& c : cases) {
        const OwnedFile file = cv::securefs::read_owned_file(*folder, c.name, kJo, 1024);
        EXPECT_EQ(file.state, c.state) << c.name << ": " << file.reason;
        EXPECT_EQ(file.reason, c.reason) << c.name;
        EXPECT_EQ(file.bytes, file.state == State::Read ? std::string(c.name) : "") << c.name;
    }
}

// The user's write is made in the user's rights: a link on the way, or a folder the user may
// not write, gets nothing written however root could.
TEST_F(SecureFs, WritesForTheUserOnlyWhereTheUserMay) {
    ASSERT_TRUE(cv::test::make_symlink("/private/var/root/secret", kPlan + "/link").ok());
    as_jo(kPlan + "/link");
    const auto through_link =
        cv::securefs::replace_file_as_user(kJo, kStaff, kPlan + "/link", "plan.txt", "jo's");
    EXPECT_FALSE(through_link.ok());
    const auto roots_folder = cv::securefs::replace_file_as_user(
        kJo, kStaff, "/private/var/root/secret", "plan.txt", "jo's");
    EXPECT_FALSE(roots_folder.ok());
    EXPECT_EQ(read_file("/private/var/root/secret/plan.txt"), "root's");

    write_as_jo(kPlan + "/log", "old");
    ASSERT_TRUE(cv::securefs::replace_file_as_user(kJo, kStaff, kPlan, "log", "new").ok());
    EXPECT_EQ(read_file(kPlan + "/log"), "new");
    struct stat st {};
    ASSERT_EQ(::lstat((kPlan + "/log").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kJo);
    EXPECT_EQ(
        cv::securefs::replace_file_as_user(kJo, kStaff, kPlan + "/none", "log", "x").error().code,
        ENOENT);
}

// The writer runs in the user's rights, so the user may stop it: the wait for it is bounded, and
// a stopped writer is ended and reaped.
TEST_F(SecureFs, AStoppedWriterIsEndedWhenItsTimeIsUp) {
    write_as_jo(kPlan + "/log", "old");
    // Enough to write that the writer is still at it when it is looked for.
    const std::string bytes(64 << 20, 'x');
    std::atomic<bool> done = false;
    std::optional<cv::Status> written;
    std::thread writer([&] {
        written = cv::securefs::replace_file_as_user(kJo, kStaff, kPlan, "log", bytes, 500ms);
        done = true;
    });
    // Stopped as soon as it is the user's, as the user would.
    std::optional<pid_t> child;
    while (!done && !child) {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::istringstream kids(read_file(task.path() / "children"));
            pid_t pid = 0;
            if (kids >> pid && ::kill(pid, SIGSTOP) == 0) {
                child = pid;
            }
        }
    }
    writer.join();
    ASSERT_TRUE(child.has_value()) << "the writer ended before it could be stopped";
    ASSERT_TRUE(written.has_value());
    ASSERT_FALSE(written->ok());
    EXPECT_EQ(written->error().code, ETIMEDOUT);
    EXPECT_EQ(::kill(*child, 0), -1) << "ended and reaped";
    EXPECT_TRUE(read_file(kPlan + "/log") != bytes) << "nothing was put in its place";
}

// As root, a link on the way is followed only when root or the caller made it: the user's link
// would carry a removal into folders the user could not touch.
TEST_F(SecureFs, ResolvesTheFolderOfAPathFollowingOnlyLinksOfRootOrTheCaller) {
    ASSERT_TRUE(cv::test::make_symlink("/private/var/root", "/Users/jo/link").ok());
    as_jo("/Users/jo/link");
    ASSERT_TRUE(cv::test::make_symlink("/private/var/root", "/Users/Shared/roots-link").ok());
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/var/root/secret", "/private/var/root/secret"},
        {"/Users/Shared/roots-link/secret", "/private/var/root/secret"},
        {"/Users/jo/link/secret", std::nullopt},
        {"/Users/jo/link", "/Users/jo/link"}, // the last component is the item itself
        {"/Users/jo/plan/../plan/x/", "/Users/jo/plan/x"},
        {"/Users/jo/plan/..", std::nullopt},
        {"/Users/jo/none/x", std::nullopt},
        {"relative/x", std::nullopt},
        {"/", std::nullopt},
        {std::string("/Users/jo/a\0b", 13), std::nullopt},
    };
    for (const auto& [path, resolved] : cases) {
        EXPECT_EQ(cv::securefs::resolve_parent(path), resolved) << path;
    }
}

} // namespace
