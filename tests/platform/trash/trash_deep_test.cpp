// Moves across file systems (/tmp is another one than /Users/jo) of trees deeper than one path
// can name, and what a move that was interrupted leaves in the Trash.
#include "platform/trash/trash.h"
#include "tests/support/world_helpers.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

using cv::test::present;

std::vector<std::string> trash_names() {
    return cv::test::names_in("/Users/jo/.Trash");
}

std::string read_at(int dir, const char* name) {
    const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return "(missing)";
    }
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// A chain of `levels` folders named `name` below top, one folder open at a time, so that no
// path of the whole depth is ever needed. Every hundredth level and the deepest hold a file
// "file" with their level's number; the deepest also holds a link.
struct Chain {
    unsigned levels;
    std::string name;
};

void make_chain(const std::string& top, const Chain& chain) {
    ASSERT_EQ(::mkdir(top.c_str(), 0755), 0) << top;
    int dir = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    for (unsigned level = 1; level <= chain.levels; ++level) {
        ASSERT_EQ(::mkdirat(dir, chain.name.c_str(), 0755), 0) << "level " << level;
        const int next = ::openat(dir, chain.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(dir);
        dir = next;
        ASSERT_GE(dir, 0) << "level " << level;
        if (level % 100 == 0 || level == chain.levels) {
            const int f = ::openat(dir, "file", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
            const std::string text = "level " + std::to_string(level);
            ASSERT_EQ(::write(f, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            ::close(f);
        }
    }
    ASSERT_EQ(::symlinkat("../../file", dir, "link"), 0);
    ::close(dir);
}

// Walks the chain below top as make_chain laid it: "" when every level holds what it should.
std::string differences(const std::string& top, const Chain& chain) {
    int dir = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return top + " is missing";
    }
    std::string found;
    for (unsigned level = 1; level <= chain.levels && found.empty(); ++level) {
        const int next = ::openat(dir, chain.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(dir);
        dir = next;
        if (dir < 0) {
            return "level " + std::to_string(level) + " is missing";
        }
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator("/proc/self/fd/" + std::to_string(dir))) {
            names.push_back(e.path().filename());
        }
        std::sort(names.begin(), names.end());
        const bool deepest = level == chain.levels;
        const bool has_file = level % 100 == 0 || deepest;
        std::vector<std::string> expected;
        if (has_file) {
            expected.push_back("file");
        }
        if (deepest) {
            expected.push_back("link");
        } else {
            expected.push_back(chain.name);
        }
        std::sort(expected.begin(), expected.end());
        if (names != expected) {
            found = "level " + std::to_string(level) + " holds other entries";
        } else if (has_file && read_at(dir, "file") != "level " + std::to_string(level)) {
            found = "level " + std::to_string(level) + ": file differs";
        } else if (deepest) {
            std::array<char, 64> target{};
            if (::readlinkat(dir, "link", target.data(), target.size() - 1) <= 0 ||
                std::string(target.data()) != "../../file") {
                found = "the link differs";
            }
        }
    }
    ::close(dir);
    return found;
}

// Runs work on a thread of its own with a stack of stack_bytes, as a dispatch queue's thread
// may have.
void on_small_stack(std::size_t stack_bytes, const std::function<void()>& work) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, stack_bytes), 0);
    pthread_t thread;
    auto* call = const_cast<std::function<void()>*>(&work);
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                      (*static_cast<std::function<void()>*>(arg))();
                      return nullptr;
                  },
                  call),
              0);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// A lower limit of open descriptors for the rest of the test, then the one before.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &before_), 0);
        struct rlimit lower = before_;
        lower.rlim_cur = soft;
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lower), 0);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &before_); }

private:
    struct rlimit before_ {};
};

using DeepTrash = cv::test::WorldTest;

TEST_F(DeepTrash, ATreeDeeperThanAPathCanNameMovesWholeOnASmallStack) {
    // Thousands of bytes of path inside the item, a thousand levels and more, a 512 KiB stack
    // and 128 descriptors: the move neither recurses nor keeps a descriptor per level.
    const Chain chains[] = {{1000, "dddd"}, {2500, "d"}};
    for (const Chain& chain : chains) {
        SCOPED_TRACE(std::to_string(chain.levels) + " levels of " + chain.name);
        std::error_code ec;
        fs::remove_all("/Users/jo/.Trash", ec);
        make_chain("/tmp/Deep", chain);
        ASSERT_EQ(differences("/tmp/Deep", chain), "");
        std::optional<cv::Result<std::string>> moved;
        {
            const DescriptorLimit limit(128);
            on_small_stack(512 * 1024, [&] { moved = cv::trash::move_to_trash("/tmp/Deep"); });
        }
        ASSERT_TRUE(moved.has_value());
        ASSERT_TRUE(moved->ok()) << moved->error().message;
        EXPECT_EQ(**moved, "/Users/jo/.Trash/Deep");
        EXPECT_EQ(differences("/Users/jo/.Trash/Deep", chain), "");
        EXPECT_FALSE(present("/tmp/Deep")) << "the original stayed beside its copy";
        EXPECT_EQ(trash_names(), std::vector<std::string>{"Deep"});
    }
}

TEST_F(DeepTrash, ALongPathInsideTheItemIsNoReasonToKeepItInBothPlaces) {
    // 300 levels of long names: far past what one path can name, well within the stack of the
    // main thread. Each file is compared with its copy before it goes, so the copy must be
    // reached however deep it lies, and a failure must say why it really failed.
    const Chain chain{300, std::string(40, 'n')};
    make_chain("/tmp/Long", chain);
    const auto moved = cv::trash::move_to_trash("/tmp/Long");
    ASSERT_TRUE(moved.ok()) << moved.error().message;
    EXPECT_EQ(differences(*moved, chain), "");
    EXPECT_FALSE(present("/tmp/Long"));
    EXPECT_EQ(trash_names(), std::vector<std::string>{"Long"});
}

// What a move across file systems that was killed while copying leaves: its hidden incoming
// copy in the Trash: part of the tree, and a folder already given its mode, which leaves no
// room to remove what it holds.
void leave_interrupted_copy(const std::string& name) {
    const std::string incoming = "/Users/jo/.Trash/" + name;
    make_chain(incoming, Chain{150, "d"});
    ASSERT_TRUE(cv::test::write_file(incoming + "/done/a.txt", "a").ok());
    ASSERT_EQ(::chmod((incoming + "/done").c_str(), 0555), 0);
}

TEST_F(DeepTrash, AnInterruptedMoveIsCleanedUpOnTheNextRun) {
    // The original is whole where it was: the move never got as far as taking it aside.
    ASSERT_TRUE(cv::test::write_file("/tmp/Tree/a.txt", "alpha").ok());
    leave_interrupted_copy(".clearvane-incoming-0123456789abcdef");
    // Names that are not the move's own stay, however alike.
    ASSERT_TRUE(cv::test::write_file("/Users/jo/.Trash/.clearvane-incoming-notes", "mine").ok());
    ASSERT_TRUE(cv::test::write_file("/Users/jo/.Trash/.clearvane-incoming-0123", "mine").ok());

    ASSERT_TRUE(cv::test::write_file("/Users/jo/Documents/report.txt", "r").ok());
    const auto moved = cv::trash::move_to_trash("/Users/jo/Documents/report.txt");
    ASSERT_TRUE(moved.ok()) << moved.error().message;
    EXPECT_EQ(trash_names(), (std::vector<std::string>{".clearvane-incoming-0123",
                                                       ".clearvane-incoming-notes", "report.txt"}));
    EXPECT_EQ(read_at(AT_FDCWD, "/tmp/Tree/a.txt"), "alpha");
}

TEST_F(DeepTrash, AMoveInProgressElsewhereIsNotTakenForAnInterruptedOne) {
    // Another process copies a large tree into the Trash; it is stopped while its incoming copy
    // is there, and this process's first move then runs. Bounded rounds until the other is
    // caught while copying.
    bool caught = false;
    for (int round = 0; round < 20 && !caught; ++round) {
        std::error_code ec;
        fs::remove_all("/Users/jo/.Trash", ec);
        fs::remove_all("/tmp/Big", ec);
        for (int i = 0; i < 3000; ++i) {
            ASSERT_TRUE(
                cv::test::write_file("/tmp/Big/" + std::to_string(i % 30) + "/" + std::to_string(i),
                                     std::string(2000, 'x'))
                    .ok());
        }
        const pid_t other = ::fork();
        if (other == 0) {
            ::_exit(cv::trash::move_to_trash("/tmp/Big").ok() ? 0 : 1);
        }
        const auto copying = [] {
            std::error_code e;
            for (const auto& entry : fs::directory_iterator("/Users/jo/.Trash", e)) {
                if (entry.path().filename().string().rfind(".clearvane-incoming-", 0) == 0) {
                    return true;
                }
            }
            return false;
        };
        const bool seen =
            cv::test::eventually([&] { return copying() || present("/Users/jo/.Trash/Big"); });
        ASSERT_EQ(::kill(other, SIGSTOP), 0);
        caught = seen && copying();
        if (caught) {
            ASSERT_TRUE(cv::test::write_file("/Users/jo/Documents/r.txt", "r").ok());
            EXPECT_TRUE(cv::trash::move_to_trash("/Users/jo/Documents/r.txt").ok());
            EXPECT_TRUE(copying()) << "a move in progress lost its incoming copy";
        }
        ASSERT_EQ(::kill(other, SIGCONT), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(other, &status, 0), other);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other move failed";
        EXPECT_TRUE(present("/Users/jo/.Trash/Big/29/2999"));
    }
    EXPECT_TRUE(caught) << "the other move was never caught while copying";
}

} // namespace
