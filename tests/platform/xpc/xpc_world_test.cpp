// The XPC layer in the sandbox world, as root: the service folder and the identity of a peer that
// is another user.
#include "platform/xpc/xpc.h"
#include "tests/support/as_user.h"

#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace cv::xpc {
namespace {

using namespace std::chrono_literals;

constexpr uid_t kUser = 501;

class Recorder : public ListenerDelegate {
public:
    bool should_accept(const Peer& peer) override {
        std::lock_guard lock(mutex);
        pid = peer.pid;
        uid = peer.uid;
        gid = peer.gid;
        // What the kernel says the pidfd stands for, read while the peer still lives.
        std::ifstream info("/proc/self/fdinfo/" + std::to_string(peer.pidfd.get()));
        std::string line;
        while (std::getline(info, line)) {
            if (line.rfind("Pid:", 0) == 0) {
                pidfd_pid = std::stoi(line.substr(4));
            }
        }
        seen = true;
        cv.notify_all();
        return true;
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool seen = false;
    pid_t pid = 0, pidfd_pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

sockaddr_un address_of(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    return addr;
}

// A child that becomes the user and connects to `path`, then waits for the parent to let it go.
pid_t spawn_user_client(const std::string& path, const int hold[2]) {
    const sockaddr_un addr = address_of(path);
    return cv::test::fork_as_user(kUser, kUser, [&] {
        ::close(hold[1]);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
            return 4;
        }
        char c = 0;
        [[maybe_unused]] auto n = ::read(hold[0], &c, 1);
        return 0;
    });
}

TEST(XpcWorld, ServiceSocketLivesInRootsFolderAndNamesItsPeer) {
    const std::string name = "com.example.xpctest";
    auto l = Listener::for_service(name);
    ASSERT_TRUE(l.ok()) << l.error().message;
    struct stat st {};
    ASSERT_EQ(::stat(kServiceFolder, &st), 0);
    EXPECT_EQ(st.st_uid, 0U);
    EXPECT_EQ(st.st_mode & 0022, 0U) << "others must not publish services";
    const std::string path = *socket_path(name);
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));

    Recorder rec;
    (*l)->set_delegate(&rec);
    ASSERT_TRUE((*l)->resume().ok());

    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    pid_t child = spawn_user_client(path, hold);
    ASSERT_GT(child, 0);
    {
        std::unique_lock lock(rec.mutex);
        ASSERT_TRUE(rec.cv.wait_for(lock, 5s, [&] { return rec.seen; }));
    }
    ::close(hold[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(hold[0]);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(rec.pid, child);
    EXPECT_EQ(rec.uid, kUser);
    EXPECT_EQ(rec.gid, kUser);
    EXPECT_EQ(rec.pidfd_pid, child) << "the pidfd must be the connecting process";

    l->reset();
    EXPECT_NE(::lstat(path.c_str(), &st), 0) << "an ended listener removes its socket";
}

TEST(XpcWorld, PrivilegedConnectionRefusesAUsersService) {
    const std::string path = "/tmp/user-service";
    int ready[2];
    int hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const sockaddr_un addr = address_of(path);
    const pid_t child = cv::test::fork_as_user(kUser, kUser, [&] {
        ::close(hold[1]);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ::unlink(path.c_str());
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 ||
            ::listen(fd, 4) != 0) {
            return 4;
        }
        char c = 1;
        [[maybe_unused]] auto w = ::write(ready[1], &c, 1);
        [[maybe_unused]] auto r = ::read(hold[0], &c, 1);
        return 0;
    });
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    auto plain = Connection::to_path(path);
    auto privileged = Connection::to_path(path, kPrivileged);
    ::close(hold[1]);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(plain.ok()) << plain.error().message;
    EXPECT_EQ(plain->server().uid, kUser);
    ASSERT_FALSE(privileged.ok());
    EXPECT_EQ(privileged.error().code, EPERM);
    ::unlink(path.c_str());
}

} // namespace
} // namespace cv::xpc
