// The Trash and permanent removal, as the world's user: /Users/jo/.Trash, and /tmp as another
// file system.
#include "platform/trash/remove.h"
#include "platform/trash/trash.h"
#include "tests/support/read_file.h"
#include "tests/support/world_helpers.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

using cv::test::read_file;

using cv::test::mode_of;
using cv::test::present;

std::vector<std::string> trash_names() {
    return cv::test::names_in("/Users/jo/.Trash");
}

// Names of the move's own (".clearvane-...") at any depth below folder.
std::vector<std::string> hidden_names_below(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.path().filename().string().rfind(".clearvane-", 0) == 0) {
            names.push_back(e.path());
        }
    }
    return names;
}

using Trash = cv::test::WorldTest;

TEST_F(Trash, MovesIntoTheHomeTrashAndNeverOverwritesAnEarlierEntry) {
    EXPECT_EQ(cv::trash::trash_folder(), "/Users/jo/.Trash");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"report.txt", "/Users/jo/.Trash/report.txt"},
        {"report.txt", "/Users/jo/.Trash/report 2.txt"},
        {"report.txt", "/Users/jo/.Trash/report 3.txt"},
        {".hidden", "/Users/jo/.Trash/.hidden"},
        {".hidden", "/Users/jo/.Trash/.hidden 2"},
    };
    int n = 0;
    for (const auto& [name, expected] : cases) {
        const std::string path = "/Users/jo/Documents/" + name;
        const std::string content = "version " + std::to_string(++n);
        ASSERT_TRUE(cv::test::write_file(path, content).ok());
        const auto moved = cv::trash::move_to_trash(path);
        ASSERT_TRUE(moved.ok()) << moved.error().message;
        EXPECT_EQ(*moved, expected);
        EXPECT_EQ(read_file(expected), content);
        EXPECT_FALSE(present(path));
    }
}

TEST_F(Trash, MovesTheLinkItselfNotItsTarget) {
    ASSERT_TRUE(cv::test::write_file("/Users/jo/Documents/target", "keep").ok());
    ASSERT_TRUE(cv::test::make_symlink("/Users/jo/Documents/target", "/Users/jo/link").ok());
    const auto moved = cv::trash::move_to_trash("/Users/jo/link");
    ASSERT_TRUE(moved.ok());
    EXPECT_TRUE(fs::is_symlink(*moved));
    EXPECT_EQ(read_file("/Users/jo/Documents/target"), "keep");
}

TEST_F(Trash, AcrossFileSystemsCopiesVerifiesAndOnlyThenRemoves) {
    ASSERT_TRUE(cv::test::write_file("/tmp/Tree/a.txt", "alpha", 0640).ok());
    ASSERT_TRUE(cv::test::write_file("/tmp/Tree/sub/b.bin", std::string(200000, 'b')).ok());
    ASSERT_TRUE(cv::test::write_file("/Users/jo/Documents/outside", "outside").ok());
    ASSERT_TRUE(cv::test::make_symlink("/Users/jo/Documents", "/tmp/Tree/sub/docs").ok());
    ASSERT_EQ(::chmod("/tmp/Tree/sub", 0750), 0);
    // An earlier entry of the same name stays as it is.
    ASSERT_TRUE(cv::test::write_file("/Users/jo/.Trash/Tree", "earlier").ok());

    const auto moved = cv::trash::move_to_trash("/tmp/Tree");
    ASSERT_TRUE(moved.ok()) << moved.error().message;
    EXPECT_EQ(*moved, "/Users/jo/.Trash/Tree 2");
    EXPECT_FALSE(present("/tmp/Tree"));
    EXPECT_EQ(read_file("/Users/jo/.Trash/Tree"), "earlier");
    EXPECT_EQ(read_file(*moved + "/a.txt"), "alpha");
    EXPECT_EQ(mode_of(*moved + "/a.txt"), 0640u);
    EXPECT_EQ(mode_of(*moved + "/sub"), 0750u);
    EXPECT_EQ(read_file(*moved + "/sub/b.bin"), std::string(200000, 'b'));
    EXPECT_EQ(fs::read_symlink(*moved + "/sub/docs"), "/Users/jo/Documents");
    EXPECT_EQ(read_file("/Users/jo/Documents/outside"), "outside"); // the link was not followed
    EXPECT_EQ(trash_names(), (std::vector<std::string>{"Tree", "Tree 2"}));
}

// A writer that opens the file by its path for each write, as a log or an editor's save does.
void append(const std::string& path, const std::string& text) {
    // O_CREAT matters for the tests below: once the file has left its path, the write makes a new
    // file there instead of failing. A failed assertion here ends only this helper, not the test
    // that called it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

class TrashAcrossFileSystems : public cv::test::WorldTest {
protected:
    // The hook outlives a test body, and the lambda set below refers to locals of the test.
    // Clearing it here covers a test that an assertion ends early.
    void TearDown() override { cv::trash::testing::set_before_unlink({}); }
};

TEST_F(TrashAcrossFileSystems, AWriteAtTheLastMomentIsKept) {
    // Each write lands just before the original's unlink, after every check: where it was lost.
    struct Case {
        const char* item;
        const char* written;
    } cases[] = {{"/tmp/log.txt", "/tmp/log.txt"}, {"/tmp/Tree", "/tmp/Tree/a.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_TRUE(cv::test::write_file(c.written, "before\n").ok());
        int writes = 0;
        cv::trash::testing::set_before_unlink([&](const std::string& path) {
            EXPECT_EQ(path, c.item);
            mkdir("/tmp/Tree", 0755); // a writer that makes its folder when it is missing
            append(c.written, "late\n");
            ++writes;
        });
        const auto moved = cv::trash::move_to_trash(c.item);
        cv::trash::testing::set_before_unlink({});
        ASSERT_TRUE(moved.ok()) << moved.error().message;
        EXPECT_EQ(writes, 1);
        const std::string copy = std::string(c.item) == c.written ? *moved : *moved + "/a.txt";
        EXPECT_EQ(read_file(copy), "before\n");
        EXPECT_EQ(read_file(c.written), "late\n"); // a new file where the writer looked
    }
}

// A writer in another process that holds a folder of the item by a name of its own (its working
// folder, or an open descriptor) and, when told, opens its log there by relative name and writes a
// line, as a logger does for each line.
class FolderWriter {
public:
    FolderWriter(const std::string& folder, bool as_working_folder, const char* name) {
        int ready[2] = {-1, -1};
        EXPECT_EQ(::pipe2(go_, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            int dir = AT_FDCWD;
            if (as_working_folder ? ::chdir(folder.c_str()) != 0
                                  : (dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY)) < 0) {
                ::_exit(10);
            }
            char go = 0;
            if (::write(ready[1], "r", 1) != 1) {
                ::_exit(11);
            }
            if (::read(go_[0], &go, 1) != 1) {
                ::_exit(12);
            }
            const int fd = ::openat(dir, name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            ::_exit(fd >= 0 && ::write(fd, "late\n", 5) == 5 && ::close(fd) == 0 ? 0 : 13);
        }
        ::close(go_[0]);
        ::close(ready[1]);
        char holds = 0;
        EXPECT_EQ(::read(ready[0], &holds, 1), 1) << "the writer could not take its folder";
        ::close(ready[0]);
    }
    ~FolderWriter() {
        ::close(go_[1]);
        if (status_ < 0 && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void open_now() { EXPECT_EQ(::write(go_[1], "g", 1), 1); }
    // Whether its open waits on a lease: /proc/locks names it as the lease's breaker.
    bool waits_on_lease() const {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);) {
            std::istringstream words(line);
            bool breaker = false;
            for (std::string word; words >> word;) {
                breaker = breaker || word == "BREAKER";
                if (breaker && word == std::to_string(pid_)) {
                    return true;
                }
            }
        }
        return false;
    }
    // The writer's exit status once it has ended: 0 when its line was written.
    bool ended() {
        int status = 0;
        if (status_ < 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        }
        return status_ >= 0;
    }
    int status() const { return status_; }

private:
    int go_[2] = {-1, -1};
    pid_t pid_ = -1;
    int status_ = -1;
};

TEST_F(TrashAcrossFileSystems, AWriterThatReachesTheFileByItsFolderWhileItIsCheckedLosesNothing) {
    // The folder is moved aside before its files are checked, but a writer that holds the folder
    // still reaches each file by its old name. Its open waits while the file is compared with its
    // copy; whatever it writes then must be on the disk afterwards.
    struct Case {
        const char* holds; // the folder the writer holds
        bool as_working_folder;
        const char* log; // where its line must be found
    } cases[] = {
        {"/tmp/Tree", true, "/tmp/Tree/log"},
        {"/tmp/Tree/sub", true, "/tmp/Tree/sub/log"},
        {"/tmp/Tree", false, "/tmp/Tree/log"},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(c.log) +
                         (c.as_working_folder ? " from its working folder" : " from a descriptor") +
                         ", round " + std::to_string(round));
            std::error_code ec;
            fs::remove_all("/tmp/Tree", ec);
            for (const auto& entry : fs::directory_iterator("/Users/jo/.Trash")) {
                fs::remove_all(entry.path(), ec);
            }
            ASSERT_TRUE(cv::test::write_file(c.log, "before\n").ok());
            FolderWriter writer(c.holds, c.as_working_folder, "log");
            int checks = 0;
            cv::trash::testing::set_before_unlink([&](const std::string& path) {
                EXPECT_EQ(path, "/tmp/Tree");
                if (++checks == 1) {
                    writer.open_now();
                    EXPECT_TRUE(cv::test::eventually([&] { return writer.waits_on_lease(); }));
                }
            });
            const auto moved = cv::trash::move_to_trash("/tmp/Tree");
            cv::trash::testing::set_before_unlink({});
            ASSERT_TRUE(cv::test::eventually([&] { return writer.ended(); }));
            ASSERT_EQ(writer.status(), 0) << "the writer's line was not accepted";
            EXPECT_EQ(read_file(c.log), "before\nlate\n") << "an accepted write was lost";
            EXPECT_FALSE(moved.ok());
            if (!moved.ok()) {
                EXPECT_EQ(moved.error().code, EBUSY) << moved.error().message;
                EXPECT_EQ(moved.error().message, "opened while it was being moved, so a write "
                                                 "could still land; left where it was: log");
            }
            // The copy in the Trash is whole: the item is in both places, never in neither.
            const std::string copy = std::string("/Users/jo/.Trash/Tree") +
                                     (std::string(c.log) == "/tmp/Tree/log" ? "/log" : "/sub/log");
            EXPECT_EQ(read_file(copy), "before\n");
            EXPECT_EQ(trash_names(), std::vector<std::string>{"Tree"});
            EXPECT_EQ(hidden_names_below("/tmp"), std::vector<std::string>{});
        }
    }
}

TEST_F(TrashAcrossFileSystems, AFileOpenElsewhereStaysWhereItWas) {
    // A writer holding the file open could write at any moment: it is not removed.
    ASSERT_TRUE(cv::test::write_file("/tmp/held.txt", "one\n").ok());
    const int held = ::open("/tmp/held.txt", O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const auto refused = cv::trash::move_to_trash("/tmp/held.txt");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, EBUSY) << refused.error().message;
    ASSERT_EQ(::write(held, "two\n", 4), 4);
    EXPECT_EQ(read_file("/tmp/held.txt"), "one\ntwo\n");
    EXPECT_TRUE(trash_names().empty());
    ::close(held);

    // In a folder, the rest goes; the copy in the Trash is whole and the open file stays.
    ASSERT_TRUE(cv::test::write_file("/tmp/Tree/held.txt", "one\n").ok());
    ASSERT_TRUE(cv::test::write_file("/tmp/Tree/sub/free.txt", "free").ok());
    const int in_tree = ::open("/tmp/Tree/held.txt", O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(in_tree, 0);
    const auto partly = cv::trash::move_to_trash("/tmp/Tree");
    ASSERT_FALSE(partly.ok());
    ASSERT_EQ(::write(in_tree, "two\n", 4), 4);
    ::close(in_tree);
    EXPECT_EQ(read_file("/tmp/Tree/held.txt"), "one\ntwo\n");
    EXPECT_FALSE(present("/tmp/Tree/sub"));
    EXPECT_EQ(read_file("/Users/jo/.Trash/Tree/held.txt"), "one\n");
    EXPECT_EQ(read_file("/Users/jo/.Trash/Tree/sub/free.txt"), "free");
    EXPECT_EQ(trash_names(), std::vector<std::string>{"Tree"});
}

TEST_F(Trash, AFailedMoveLeavesTheItemWhereItWasAndNothingInTheTrash) {
    // Same file system, parent not writable: the rename fails.
    ASSERT_TRUE(cv::test::write_file("/Users/jo/Locked/item", "stay").ok());
    ASSERT_EQ(::chmod("/Users/jo/Locked", 0555), 0);
    EXPECT_FALSE(cv::trash::move_to_trash("/Users/jo/Locked/item").ok());
    EXPECT_EQ(read_file("/Users/jo/Locked/item"), "stay");

    // Across file systems, one unreadable file: the copy cannot be completed.
    ASSERT_TRUE(cv::test::write_file("/tmp/Half/readable", "r").ok());
    ASSERT_TRUE(cv::test::write_file("/tmp/Half/secret", "s", 0000).ok());
    EXPECT_FALSE(cv::trash::move_to_trash("/tmp/Half").ok());
    EXPECT_EQ(read_file("/tmp/Half/readable"), "r");
    EXPECT_TRUE(present("/tmp/Half/secret"));

    EXPECT_FALSE(cv::trash::move_to_trash("/Users/jo/none").ok());
    for (const char* bad : {"/", "", "/Users/jo/..", "/Users/jo/."}) {
        EXPECT_FALSE(cv::trash::move_to_trash(bad).ok()) << bad;
    }
    EXPECT_TRUE(trash_names().empty());
}

TEST_F(Trash, RemoveTreeTakesLinksNotTheirTargets) {
    ASSERT_TRUE(cv::test::write_file("/Users/jo/Documents/keep/file", "keep").ok());
    ASSERT_TRUE(cv::test::write_file("/Users/jo/Doomed/inner/file", "x").ok());
    ASSERT_TRUE(
        cv::test::make_symlink("/Users/jo/Documents/keep", "/Users/jo/Doomed/inner/l").ok());
    ASSERT_TRUE(cv::test::make_symlink("/Users/jo/Documents/keep", "/Users/jo/TopLink").ok());

    EXPECT_TRUE(cv::removal::remove_tree("/Users/jo/Doomed").ok());
    EXPECT_TRUE(cv::removal::remove_tree("/Users/jo/TopLink").ok());
    EXPECT_FALSE(present("/Users/jo/Doomed"));
    EXPECT_FALSE(present("/Users/jo/TopLink"));
    EXPECT_EQ(read_file("/Users/jo/Documents/keep/file"), "keep");
    EXPECT_EQ(cv::removal::remove_tree("/Users/jo/none").error().code, ENOENT);
    EXPECT_FALSE(cv::removal::remove_tree("/").ok());
}

// The two modes differ, so a change that went through the link would show on the target. The same
// call on the real file must work, which rules out a function that refuses everything.
TEST_F(Trash, ModeChangeRefusesALinkAndLeavesItsTargetAlone) {
    ASSERT_TRUE(cv::test::write_file("/Users/jo/Documents/t", "t", 0600).ok());
    ASSERT_TRUE(cv::test::make_symlink("/Users/jo/Documents/t", "/Users/jo/l").ok());
    EXPECT_FALSE(cv::removal::set_mode_no_follow("/Users/jo/l", 0777).ok());
    EXPECT_EQ(mode_of("/Users/jo/Documents/t"), 0600u);
    EXPECT_TRUE(cv::removal::set_mode_no_follow("/Users/jo/Documents/t", 0777).ok());
    EXPECT_EQ(mode_of("/Users/jo/Documents/t"), 0777u);
}

// A folder on the way swapped for a link after a check: every operation refuses to go through
// it, and the link's target keeps its item and its mode.
TEST_F(Trash, NoOperationGoesThroughALinkInTheParentFolders) {
    ASSERT_TRUE(cv::test::write_file("/Users/jo/Documents/victim/file", "keep", 0600).ok());
    ASSERT_TRUE(cv::test::write_file("/tmp/Far/victim/file", "keep").ok());
    fs::create_directory("/Users/jo/Documents/empty");
    ASSERT_TRUE(cv::test::make_symlink("/Users/jo/Documents", "/Users/jo/Swapped").ok());
    ASSERT_TRUE(cv::test::make_symlink("/tmp/Far", "/Users/jo/FarLink").ok());
    for (const char* via : {"/Users/jo/Swapped", "/Users/jo/FarLink", "/Users/jo/./Swapped"}) {
        SCOPED_TRACE(via);
        const std::string item = std::string(via) + "/victim";
        EXPECT_FALSE(cv::trash::move_to_trash(item).ok());
        EXPECT_FALSE(cv::removal::remove_tree(item).ok());
        EXPECT_FALSE(cv::removal::set_mode_no_follow(item + "/file", 0777).ok());
    }
    EXPECT_FALSE(cv::removal::remove_empty_directory("/Users/jo/Swapped/empty").ok());
    EXPECT_EQ(read_file("/Users/jo/Documents/victim/file"), "keep");
    EXPECT_EQ(mode_of("/Users/jo/Documents/victim/file"), 0600u);
    EXPECT_EQ(read_file("/tmp/Far/victim/file"), "keep");
    EXPECT_TRUE(present("/Users/jo/Documents/empty"));
    EXPECT_TRUE(trash_names().empty());
}

TEST_F(Trash, RemoveEmptyDirectoryTakesOnlyAnEmptyFolder) {
    // The file has no content but is still an entry, so its folder does not count as empty.
    ASSERT_TRUE(cv::test::write_file("/Users/jo/Full/f", "").ok());
    fs::create_directory("/Users/jo/Empty");
    EXPECT_FALSE(cv::removal::remove_empty_directory("/Users/jo/Full").ok());
    EXPECT_TRUE(present("/Users/jo/Full/f"));
    EXPECT_TRUE(cv::removal::remove_empty_directory("/Users/jo/Empty").ok());
    EXPECT_FALSE(present("/Users/jo/Empty"));
}

} // namespace
