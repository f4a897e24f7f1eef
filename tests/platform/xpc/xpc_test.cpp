// The XPC layer on sockets in a temporary folder: framing, bad peers, time-outs.
#include "platform/xpc/xpc.h"
#include "tests/support/scratch.h"
#include "tests/support/wait.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace cv::xpc {
namespace {

using namespace std::chrono_literals;

// Admits or refuses peers by one flag, so a case can turn the listener's answer round while it
// runs. The fields are atomic because the listener judges peers while the test's own thread sets
// the flag or polls the count.
class AcceptAll : public ListenerDelegate {
public:
    bool should_accept(const Peer& peer) override {
        seen_uid = peer.uid;
        // Counts refused peers as well as accepted ones, before the verdict is returned. The count
        // only grows, over all connections of a case.
        judged++;
        return accept;
    }
    std::atomic<bool> accept = true;
    std::atomic<uid_t> seen_uid = 12345;
    std::atomic<std::size_t> judged = 0;
};

// Builds the four-byte length that precedes a payload, highest byte first. For 1000 (0x3e8) the
// shifts 24, 16, 8 and 0 give the bytes 00 00 03 e8. It takes any length, also one the payload
// sent after it does not match.
std::string frame_header(std::uint32_t n) {
    std::string h(4, '\0');
    for (int i = 0; i < 4; ++i) {
        h[static_cast<std::size_t>(i)] = static_cast<char>((n >> (24 - 8 * i)) & 0xffU);
    }
    return h;
}

// Runs a real listener inside the test process, on a socket in a scratch folder, with handlers
// that report through the fixture's atomics. Client and server therefore share one pid and uid,
// which several cases rely on.
class XpcTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_ / "svc";
        auto l = Listener::at_path(path_);
        ASSERT_TRUE(l.ok()) << l.error().message;
        listener_ = std::move(*l);
        // The listener gets a bare pointer, so the delegate has to outlive it: delegate_ is
        // declared before listener_ and is destroyed after it.
        listener_->set_delegate(&delegate_);
        Interface iface;
        iface.add("echo:", [](const std::string& a) { return "echo " + a; });
        // A handler that answers only once released (by the case, or at its end): what the reply
        // time-out is tested against.
        iface.add("slow:", [this](const std::string&) {
            // Set before the wait, so that a case polling in_slow_ knows the call has reached its
            // handler and is in progress.
            in_slow_ = true;
            std::unique_lock lock(slow_mutex_);
            // The predicate lets a call that arrives after the release return at once. slow_over_
            // is never set back, so one release holds for the rest of the case.
            slow_released_.wait(lock, [this] { return slow_over_; });
            return std::string("late");
        });
        iface.add("count:", [this](const std::string&) {
            calls_++;
            return std::string("counted");
        });
        // Waits as "slow:" does, but without its slot, as for a process the peer controls.
        iface.add("unslotted:", [this](const std::string&) {
            // The result tells whether the wait was run at all; it becomes the reply's text, so a
            // client can tell a refused wait from a finished one.
            const bool ran = run_without_slot([this] {
                in_unslotted_ = true;
                std::unique_lock lock(slow_mutex_);
                slow_released_.wait(lock, [this] { return slow_over_; });
            });
            return std::string(ran ? "waited" : "not run");
        });
        iface.add_with_peer("who:", [](const Peer& peer, const std::string&) {
            return std::to_string(peer.pid) + " " + std::to_string(peer.uid);
        });
        listener_->set_interface(std::move(iface));
        // Well below the two seconds that dropped() waits, so a peer stalled in the middle of a
        // frame is cut off while the case is still looking.
        listener_->set_frame_timeout(300ms);
        ASSERT_TRUE(listener_->resume().ok());
    }
    void TearDown() override {
        // Must come before the listener goes: a handler still waiting in "slow:" or "unslotted:"
        // has no time limit of its own and would have nothing else to wake it.
        release_slow();
        // Ended here and not left to the fixture's destructor: the mutex, the condition variable
        // and slow_over_ are declared after listener_, so they would be destroyed before it
        // although its handlers use them.
        listener_.reset();
    }

    void release_slow() {
        {
            // The flag changes under the mutex, so a handler between testing the predicate and
            // going to sleep cannot miss the wake-up. Calling this twice is harmless, as happens
            // when a case releases and TearDown does so again.
            std::lock_guard lock(slow_mutex_);
            slow_over_ = true;
        }
        slow_released_.notify_all();
    }

    // A raw client socket, for sending what a well-behaved client never would.
    UniqueFd raw_client() {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The address was zeroed and the copy stops one byte short of the field, so the path
        // always ends in a NUL.
        std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
        EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        return fd;
    }

    // True when the listener closes the connection within two seconds.
    static bool dropped(int fd) {
        pollfd p{fd, POLLIN, 0};
        // Silence for the whole two seconds counts as not dropped. So does a byte of data, since
        // recv then returns 1: a caller that expects a reply must read it before asking.
        if (::poll(&p, 1, 2000) <= 0) {
            return false;
        }
        char c = 0;
        // Unread bytes at the listener's end turn its close into a reset.
        auto n = ::recv(fd, &c, 1, 0);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

    void expect_still_serving() {
        auto c = Connection::to_path(path_);
        ASSERT_TRUE(c.ok()) << c.error().message;
        auto reply = c->call("echo:", "again", 2s);
        ASSERT_TRUE(reply.ok()) << reply.error().message;
        EXPECT_EQ(*reply, "echo again");
    }

    // Opens `n` connections that never call, and waits until the listener has judged them all.
    std::vector<UniqueFd> idle_clients(std::size_t n) {
        std::vector<UniqueFd> fds;
        for (std::size_t i = 0; i < n; ++i) {
            fds.push_back(raw_client());
        }
        EXPECT_TRUE(cv::test::eventually([&] { return delegate_.judged.load() >= n; }));
        return fds;
    }

    const cv::test::ScratchDir dir_{"xpc"};
    std::string path_;
    std::atomic<int> calls_{0};
    std::atomic<bool> in_slow_{false};
    std::atomic<bool> in_unslotted_{false};
    AcceptAll delegate_;
    std::unique_ptr<Listener> listener_;
    std::mutex slow_mutex_;
    std::condition_variable slow_released_;
    bool slow_over_ = false;
};

TEST(XpcFraming, RoundTripsEveryPayloadUpToTheLimit) {
    // The explicit length 3 keeps the NUL inside "a\0b"; built from the literal alone, the string
    // would end after "a".
    const std::string cases[] = {"", "x", std::string("a\0b", 3), std::string(kMaxFrame, 'z')};
    for (const auto& payload : cases) {
        std::array<int, 2> sv{};
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv.data()), 0);
        UniqueFd a(sv[0]), b(sv[1]);
        // Written from a second thread because a payload larger than the socket's buffer blocks
        // the writer until the other end reads; on one thread the largest case could wait for
        // itself.
        std::thread writer([&] { EXPECT_TRUE(write_frame(a.get(), payload).ok()); });
        auto got = read_frame(b.get(), 1s, 1s);
        writer.join();
        ASSERT_TRUE(got.ok()) << got.error().message;
        EXPECT_EQ(*got, payload) << "size " << payload.size();
    }
}

TEST(XpcFraming, RefusesFramesOverTheLimit) {
    std::array<int, 2> sv{};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv.data()), 0);
    UniqueFd a(sv[0]), b(sv[1]);
    EXPECT_FALSE(write_frame(a.get(), std::string(kMaxFrame + 1, 'z')).ok());
    // write_frame refuses this size, so the header is sent by hand, and without any payload.
    // EPROTO then shows that the length alone was enough to refuse the frame, with no wait for the
    // bytes it announces.
    auto header = frame_header(static_cast<std::uint32_t>(kMaxFrame + 1));
    ASSERT_EQ(::send(a.get(), header.data(), header.size(), 0), 4);
    auto got = read_frame(b.get(), 1s, 1s);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().code, EPROTO);
}

TEST(XpcServiceNames, MapToTheServiceFolder) {
    EXPECT_EQ(socket_path("com.example.Service"),
              std::string(kServiceFolder) + "/com.example.Service");
    for (const char* bad : {"", ".", "..", "a/b", "../x"}) {
        EXPECT_FALSE(socket_path(bad).has_value()) << bad;
    }
    // A socket address on Linux has 108 bytes for its path, so a name of 200 characters cannot fit
    // whatever the folder.
    EXPECT_FALSE(socket_path(std::string(200, 'a')).has_value());
}

TEST_F(XpcTest, CallsANamedMethodAndGetsItsReply) {
    auto c = Connection::to_path(path_);
    ASSERT_TRUE(c.ok()) << c.error().message;
    for (const char* arg : {"", "one", "two words"}) {
        auto reply = c->call("echo:", arg, 2s);
        ASSERT_TRUE(reply.ok()) << reply.error().message;
        EXPECT_EQ(*reply, std::string("echo ") + arg);
    }
    EXPECT_EQ(delegate_.seen_uid, ::getuid());
    EXPECT_EQ(c->server().pid, ::getpid());
}

TEST_F(XpcTest, DropsBadPeersAndKeepsServing) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // A call is a method name, a NUL and the argument. "\0echo" has an empty name, "echo:" in a
    // frame of 5 has no NUL, and "nope:\0" is well formed but names no handler. The frame
    // announcing 100 bytes brings only 13. Lengths are given where a literal holds a NUL.
    const Case cases[] = {
        {"over-limit frame", frame_header(static_cast<std::uint32_t>(kMaxFrame + 1))},
        {"garbage header", std::string("\xff\xff\xff\xff garbage", 12)},
        {"call without method", frame_header(5) + std::string("\0echo", 5)},
        {"call without separator", frame_header(5) + "echo:"},
        {"unknown method", frame_header(6) + std::string("nope:\0", 6)},
        {"cut off mid-frame", frame_header(100) + "only a little"},
        {"cut off mid-header", std::string("\0\0", 2)},
    };
    for (const auto& c : cases) {
        UniqueFd fd = raw_client();
        ASSERT_EQ(::send(fd.get(), c.bytes.data(), c.bytes.size(), 0),
                  static_cast<ssize_t>(c.bytes.size()));
        // The cut-off cases stall; the frame time-out must end them.
        EXPECT_TRUE(dropped(fd.get())) << c.name;
        expect_still_serving();
    }
}

TEST_F(XpcTest, SurvivesAPeerThatHangsUpMidFrame) {
    {
        // The descriptor closes at the end of this block, with 4 of the 1000 announced bytes sent,
        // so the listener meets the end of the stream inside a payload.
        UniqueFd fd = raw_client();
        std::string part = frame_header(1000) + "half";
        ASSERT_EQ(::send(fd.get(), part.data(), part.size(), 0), static_cast<ssize_t>(part.size()));
    }
    EXPECT_TRUE(cv::test::eventually([&] { return listener_->active_connections() == 0; }));
    expect_still_serving();
}

TEST_F(XpcTest, AReplyTimeOutInvalidatesTheConnection) {
    auto c = Connection::to_path(path_);
    ASSERT_TRUE(c.ok());
    // The handler stays blocked until TearDown, so the client's 100 ms must run out. The
    // connection cannot be used again: replies carry no mark of their call, and a late one would
    // be taken for the next call's answer.
    auto reply = c->call("slow:", "", 100ms);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().code, ETIMEDOUT);
    EXPECT_FALSE(c->valid());
    EXPECT_FALSE(c->call("echo:", "x", 1s).ok());
}

TEST_F(XpcTest, ARefusedPeerIsClosedBeforeAnyCall) {
    delegate_.accept = false;
    auto c = Connection::to_path(path_);
    // Connecting succeeds even for a peer that will be refused; the refusal shows only when the
    // call gets no reply.
    ASSERT_TRUE(c.ok());
    auto reply = c->call("echo:", "x", 2s);
    EXPECT_FALSE(reply.ok());
}

TEST_F(XpcTest, AConnectionThatSendsNothingIsClosed) {
    Limits limits;
    limits.idle = 300ms;
    listener_->set_limits(limits);
    UniqueFd silent = raw_client();
    EXPECT_TRUE(dropped(silent.get()));
    // Idle again after a call: the same rule.
    UniqueFd quiet = raw_client();
    // "echo:" and its NUL make 6 bytes, leaving an empty argument, hence the reply "echo " below.
    // That reply is read before dropped(), which would otherwise find its bytes and report the
    // connection as open.
    const std::string call = frame_header(6) + std::string("echo:\0", 6);
    ASSERT_EQ(::send(quiet.get(), call.data(), call.size(), 0), static_cast<ssize_t>(call.size()));
    auto reply = read_frame(quiet.get(), 2s, 2s);
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ(*reply, "echo ");
    EXPECT_TRUE(dropped(quiet.get()));
    expect_still_serving();
}

// The connection is the connecting process's only: another process using the same socket, be
// it a child, a thief with pidfd_getfd or a receiver of SCM_RIGHTS, is cut off at its first call.
TEST_F(XpcTest, CallsFromAnotherProcessThanTheOneThatConnectedAreDropped) {
    // Uses "count:" so that calls_ shows whether a handler ran, which a dropped connection alone
    // would not prove.
    const std::string call = frame_header(7) + std::string("count:\0", 7);
    {
        UniqueFd fd = raw_client();
        // The child sends on the inherited socket and leaves by _exit, so it runs none of the
        // test's destructors. The parent keeps its own copy open, so an end of stream seen there
        // can only come from the listener.
        const pid_t child = ::fork();
        if (child == 0) {
            const bool sent =
                ::send(fd.get(), call.data(), call.size(), 0) == static_cast<ssize_t>(call.size());
            ::_exit(sent ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_EQ(WEXITSTATUS(status), 0);
        EXPECT_TRUE(dropped(fd.get()));
    }
    {
        // A call that hands the listener a descriptor.
        UniqueFd fd = raw_client();
        int passed = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // The alignment is needed because the buffer is read as a cmsghdr. CMSG_SPACE counts the
        // trailing padding and sizes the buffer; CMSG_LEN leaves it out and goes in the header.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        iovec io{const_cast<char*>(call.data()), call.size()};
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &passed, sizeof(int));
        ASSERT_EQ(::sendmsg(fd.get(), &msg, 0), static_cast<ssize_t>(call.size()));
        ::close(passed);
        EXPECT_TRUE(dropped(fd.get()));
    }
    EXPECT_EQ(calls_.load(), 0);
    // The process that connected is served as before.
    UniqueFd own = raw_client();
    ASSERT_EQ(::send(own.get(), call.data(), call.size(), 0), static_cast<ssize_t>(call.size()));
    auto reply = read_frame(own.get(), 2s, 2s);
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ(*reply, "counted");
    EXPECT_EQ(calls_.load(), 1);
}

TEST_F(XpcTest, IdleConnectionsNeverLockOutAClientAndACallInProgressKeepsItsSlot) {
    Limits limits;
    // All clients here have the same uid, so the limit of 4 per user is reached before the total
    // of 6.
    limits.accepted = 6;
    limits.accepted_per_user = 4;
    limits.idle = 60s; // room must come from the idle holders, not from their time running out
    listener_->set_limits(limits);
    auto busy = Connection::to_path(path_);
    ASSERT_TRUE(busy.ok());
    std::optional<Result<std::string>> late;
    std::thread slow([&] { late = busy->call("slow:", "", 5s); });
    // The slow call has to be in its handler before the idle clients arrive; otherwise it could be
    // one of the idle connections that make way.
    EXPECT_TRUE(cv::test::eventually([&] { return in_slow_.load(); }));
    std::vector<UniqueFd> holders = idle_clients(64);
    for (int i = 0; i < 5; ++i) {
        expect_still_serving();
    }
    release_slow();
    slow.join();
    ASSERT_TRUE(late.has_value() && late->ok());
    EXPECT_EQ(**late, "late");
    // The oldest holders made way; the listener holds no more than its limit.
    std::size_t closed = 0;
    for (const auto& fd : holders) {
        pollfd p{fd.get(), POLLIN, 0};
        // The holders never sent a call, so no reply is due to them and any event on the socket
        // means it was closed. With 64 holders and 4 slots, at least 60 must be.
        closed += ::poll(&p, 1, 0) > 0 ? 1U : 0U;
    }
    EXPECT_GE(closed, holders.size() - limits.accepted_per_user);
}

TEST_F(XpcTest, ACallWaitingWithoutItsSlotLeavesRoomAndEndsItsConnection) {
    Limits limits;
    limits.accepted_per_user = 1;
    limits.released_per_user = 1;
    limits.idle = 60s;
    listener_->set_limits(limits);
    auto waiting = Connection::to_path(path_);
    ASSERT_TRUE(waiting.ok());
    std::optional<Result<std::string>> answer;
    std::thread call([&] { answer = waiting->call("unslotted:", "", 10s); });
    ASSERT_TRUE(cv::test::eventually([&] { return in_unslotted_.load(); }));
    // The user's one slot is free for another connection meanwhile ...
    expect_still_serving();
    // ... and one more such wait of the same user does not start.
    auto second = Connection::to_path(path_);
    ASSERT_TRUE(second.ok());
    // The refusal is not an error of the connection: run_without_slot returns false without
    // running the wait, and the handler still replies.
    auto refused = second->call("unslotted:", "", 5s);
    ASSERT_TRUE(refused.ok()) << refused.error().message;
    EXPECT_EQ(*refused, "not run");
    // Released before the join, as the first call would otherwise sit in its handler until its ten
    // seconds ran out.
    release_slow();
    call.join();
    ASSERT_TRUE(answer.has_value() && answer->ok());
    EXPECT_EQ(**answer, "waited");
    // Answered, the connection that gave up its slot is closed.
    EXPECT_FALSE(waiting->call("echo:", "more", 2s).ok());
    // Outside a call the wait simply runs.
    bool ran = false;
    EXPECT_TRUE(run_without_slot([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST_F(XpcTest, AMethodWithThePeerIsToldWhoCalls) {
    auto c = Connection::to_path(path_);
    ASSERT_TRUE(c.ok());
    auto reply = c->call("who:", "", 2s);
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ(*reply, std::to_string(::getpid()) + " " + std::to_string(::getuid()));
}

TEST_F(XpcTest, AConnectAndCloseFloodDoesNotResetRealCalls) {
    delegate_.accept = true;
    std::atomic<bool> stop = false;
    std::vector<std::thread> flood;
    for (int t = 0; t < 4; ++t) {
        flood.emplace_back([&] {
            // Up to 20000 connections from four threads; the flag ends the flood early once the
            // real calls are done.
            for (int i = 0; i < 5000 && !stop; ++i) {
                raw_client(); // connects and closes at once
            }
        });
    }
    int served = 0;
    for (int i = 0; i < 30; ++i) {
        auto c = Connection::to_path(path_);
        ASSERT_TRUE(c.ok()) << c.error().message;
        auto reply = c->call("echo:", "real", 5s);
        served += reply.ok() && *reply == "echo real" ? 1 : 0;
    }
    stop = true;
    for (auto& t : flood) {
        t.join();
    }
    EXPECT_EQ(served, 30);
}

TEST_F(XpcTest, PrivilegedOptionRequiresARootService) {
    // The service is this very process, so the option must succeed exactly when the test itself
    // runs as root. Both outcomes are checked by one comparison.
    auto c = Connection::to_path(path_, kPrivileged);
    EXPECT_EQ(c.ok(), ::geteuid() == 0);
}

TEST(XpcListener, LeavesAForeignFileAtItsPathAlone) {
    const cv::test::ScratchDir dir("xpc");
    const std::string file = dir / "svc";
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    EXPECT_FALSE(Listener::at_path(file).ok());
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

TEST(XpcListener, AdoptsAHandedOverSocketOnly) {
    const cv::test::ScratchDir dir("xpc");
    const std::string path = dir / "svc";
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(fd.get(), 4), 0);
    // Gives up ownership without closing: the number must stay open to be handed over through the
    // environment, and this UniqueFd must not close it later.
    int raw = fd.release();

    // The entry for another service comes first, so the descriptor has to be found by name and not
    // by position.
    std::string env = "other=99,test.svc=" + std::to_string(raw);
    ::setenv(kInheritedFdsVariable, env.c_str(), 1);
    auto l = Listener::inherited("test.svc");
    ASSERT_TRUE(l.ok()) << l.error().message;
    Interface iface;
    iface.add("ping:", [](const std::string&) { return std::string("pong"); });
    AcceptAll delegate;
    (*l)->set_delegate(&delegate);
    (*l)->set_interface(std::move(iface));
    ASSERT_TRUE((*l)->resume().ok());
    auto c = Connection::to_path(path);
    ASSERT_TRUE(c.ok());
    auto reply = c->call("ping:", "", 2s);
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ(*reply, "pong");

    // A number that is no listening socket is refused and not closed.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    env = "test.svc=" + std::to_string(pipe_fds[0]);
    ::setenv(kInheritedFdsVariable, env.c_str(), 1);
    EXPECT_FALSE(Listener::inherited("test.svc").ok());
    EXPECT_FALSE(Listener::inherited("absent.svc").ok());
    // A close that returns 0 proves the refused descriptor was still open.
    EXPECT_EQ(::close(pipe_fds[0]), 0);
    ::close(pipe_fds[1]);
    ::unsetenv(kInheritedFdsVariable);
    // The delegate is declared after the listener and would be destroyed first, leaving the
    // listener with a dangling pointer, so the listener is ended by hand.
    l->reset();
}

} // namespace
} // namespace cv::xpc
