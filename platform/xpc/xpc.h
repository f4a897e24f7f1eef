// Local XPC over Unix-domain stream sockets.
//
// A Mach service name maps to the socket /private/var/run/xpc/<name>; that folder belongs to
// root, so only root can publish a service there. The service manager creates and owns the
// listening socket and hands it to the job it starts: the job inherits the descriptor and finds it
// through the environment variable XPC_SERVICE_FDS, a comma-separated list of <name>=<fd>.
//
// Wire format, both directions: frames of a 4-byte big-endian length followed by that many bytes,
// at most kMaxFrame. A call is one frame "<method>\0<argument>"; its reply is one frame holding
// the reply text. Calls on one connection are answered in order, one at a time. A frame over the
// limit, a call without a method, an unknown method or a frame left unfinished drops the
// connection.
//
// A connection speaks only for the process that connected: every byte of a call must carry that
// process's credentials (SO_PASSCRED), so a socket taken over by another process (pidfd_getfd,
// SCM_RIGHTS, a fork) is dropped at its first call. Connections are judged before they count:
// the delegate decides first, and only accepted connections take one of their user's slots.
#pragma once

#include "platform/base/result.h"
#include "platform/base/unique_fd.h"
#include "platform/process/process_ref.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace cv::xpc {

inline constexpr std::size_t kMaxFrame = 64 * 1024;
// NSXPCConnectionPrivileged: the service must be published by root.
inline constexpr unsigned kPrivileged = 4096;
inline constexpr const char* kServiceFolder = "/private/var/run/xpc";
inline constexpr const char* kInheritedFdsVariable = "XPC_SERVICE_FDS";

// The socket path of a Mach service name; nullopt for names that cannot be one file name.
std::optional<std::string> socket_path(std::string_view service_name);

// The process at the other end of a connection, as the kernel recorded it when it connected.
// The pidfd keeps naming that process even after its pid is reused; it is invalid only when the
// kernel cannot give one.
struct Peer {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    UniqueFd pidfd;

    // That process, with a handle of its own, for anything asked of it beyond this record: every
    // answer about it comes from there (platform/process).
    process::ProcessRef process() const;
};

// Reads the peer of a connected Unix socket.
Result<Peer> peer_of(int socket_fd);

// Framing on a blocking stream socket. read_frame waits up to `idle` for the first byte (nullopt
// waits for ever) and then up to `finish` for the rest of the frame.
Status write_frame(int fd, std::string_view payload);
Result<std::string> read_frame(int fd, std::optional<std::chrono::milliseconds> idle,
                               std::chrono::milliseconds finish);

// The remote interface: named methods taking one text and answering one text. A method that must
// know who asks (to ask the authorization service about that very process) takes the peer too.
using Method = std::function<std::string(const std::string& argument)>;
using PeerMethod = std::function<std::string(const Peer& peer, const std::string& argument)>;

class Interface {
public:
    Interface& add(std::string name, Method method);
    Interface& add_with_peer(std::string name, PeerMethod method);
    const PeerMethod* find(const std::string& name) const;

private:
    std::map<std::string, PeerMethod> methods_;
};

// Inside a method: runs `wait` with the calling connection's slot given up, for a wait on
// something the peer itself controls (a process in the peer's rights, which the peer may stop),
// so that such a wait never holds a slot another connection needs. The connection is closed
// once that call is answered. At most Limits::released_per_user calls of one user wait this way
// at once; beyond them `wait` does not run and the answer is false. Outside a method `wait` just
// runs.
bool run_without_slot(const std::function<void()>& wait);

class ListenerDelegate {
public:
    virtual ~ListenerDelegate() = default;
    // Asked on the connection's thread before anything is read from it.
    virtual bool should_accept(const Peer& peer) = 0;
};

// What one listener gives its peers. Checks and slots are shared out per user, so that no user
// can take every one of them; a user whose slots are full loses the connection that has been
// idle longest, never one that is in a call.
struct Limits {
    std::size_t checks = 8; // connections being judged at once
    std::size_t checks_per_user = 4;
    std::size_t waiting = 256; // connected, not yet judged
    std::size_t waiting_per_user = 64;
    std::size_t accepted = 64; // judged and accepted, idle or in a call
    std::size_t accepted_per_user = 8;
    // An accepted connection that sends no call for this long is closed.
    std::chrono::milliseconds idle{5000};
    // Calls waiting without their slot (run_without_slot).
    std::size_t released_per_user = 8;
};

class Listener {
public:
    // Takes the socket the service manager handed over for `service_name`, else creates it at
    // socket_path(service_name).
    static Result<std::unique_ptr<Listener>> for_service(std::string_view service_name);
    // Only the inherited socket; an error when none was handed over.
    static Result<std::unique_ptr<Listener>> inherited(std::string_view service_name);
    // Creates a listening socket at `path` (a stale socket there is replaced, anything else is
    // an error) with the given permission bits.
    static Result<std::unique_ptr<Listener>> at_path(const std::string& path, unsigned mode = 0666);
    // Wraps a descriptor that is already a listening Unix stream socket.
    static Result<std::unique_ptr<Listener>> adopt(UniqueFd listening_fd);

    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    void set_delegate(ListenerDelegate* delegate) { delegate_ = delegate; }
    void set_interface(Interface interface) { interface_ = std::move(interface); }
    // Time a peer gets to finish a frame it has begun.
    void set_frame_timeout(std::chrono::milliseconds timeout) { frame_timeout_ = timeout; }
    void set_limits(const Limits& limits) { limits_ = limits; }

    // Starts accepting on a thread of its own; each connection is served on its own thread.
    Status resume();
    // Stops accepting, drops every connection and waits for their threads.
    void invalidate();
    // Connections being judged or served right now.
    std::size_t active_connections() const { return active_.load(); }

private:
    struct Waiting {
        UniqueFd fd;
        Peer peer;
    };
    struct Slot {
        int fd = -1;
        uid_t uid = 0;
        bool in_call = false;
        bool evicted = false;
        bool released = false; // given up by its call, which ends the connection
        std::chrono::steady_clock::time_point idle_since;
    };
    friend bool run_without_slot(const std::function<void()>& wait);

    explicit Listener(UniqueFd fd, std::string unlink_path);
    void accept_loop();
    void queue(UniqueFd fd, Peer peer);
    void start_checks();
    void serve(Waiting conn);
    std::shared_ptr<Slot> take_slot(int fd, uid_t uid);
    void call_loop(int fd, const Peer& peer, const std::shared_ptr<Slot>& slot);

    UniqueFd fd_;
    std::string unlink_path_;
    UniqueFd wake_read_, wake_write_;
    ListenerDelegate* delegate_ = nullptr;
    Interface interface_;
    std::chrono::milliseconds frame_timeout_{10000};
    Limits limits_;
    std::thread accept_thread_;
    std::mutex mutex_;
    std::map<std::thread::id, std::thread> threads_;
    std::vector<std::thread::id> finished_;
    std::vector<int> open_fds_;
    // Per user, in arrival order; the next check goes to the user after the last one served.
    std::map<uid_t, std::deque<Waiting>> waiting_;
    std::size_t waiting_count_ = 0;
    std::map<uid_t, std::size_t> checking_;
    std::size_t checking_count_ = 0;
    uid_t last_checked_uid_ = 0;
    std::vector<std::shared_ptr<Slot>> slots_;
    std::map<uid_t, std::size_t> released_; // calls waiting without their slot, per user
    bool stopping_ = false;
    std::atomic<std::size_t> active_{0};
};

class Connection {
public:
    // Connects to the Mach service `service_name`; with kPrivileged in `options` the socket must
    // belong to a root process.
    static Result<Connection> to_service(std::string_view service_name, unsigned options = 0);
    static Result<Connection> to_path(const std::string& path, unsigned options = 0);

    // Sends one call and waits up to `timeout` for its reply. A time-out or a dropped connection
    // invalidates the connection: a late reply must not be taken for the next call's.
    Result<std::string> call(std::string_view method, std::string_view argument,
                             std::chrono::milliseconds timeout);

    // Sends one call and closes at once without waiting for its reply (a reply handler that
    // ignores the reply); the service still serves the call.
    Status send_and_close(std::string_view method, std::string_view argument);

    bool valid() const { return fd_.valid(); }
    void invalidate() { fd_.reset(); }
    const Peer& server() const { return server_; }

private:
    Connection(UniqueFd fd, Peer server) : fd_(std::move(fd)), server_(std::move(server)) {}
    UniqueFd fd_;
    Peer server_;
};

} // namespace cv::xpc
