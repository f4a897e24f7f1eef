/*
 * Carries request and reply text between local processes over Unix sockets, for the serving and
 * the calling side. When serving, one thread accepts connections and queues them per user; a
 * connection then gets its own thread, which asks the delegate, takes a slot and answers frames
 * until the peer, a limit or shutdown ends it. One mutex guards the queues, counters, slots and
 * thread lists, but the delegate and interface are read without it, so they have to be set before
 * resume. The calling side sends one frame, reads one back, and drops its socket when that
 * exchange fails.
 */
#include "platform/xpc/xpc.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace cv::xpc {
namespace {

using Clock = std::chrono::steady_clock;

Error proto_error(std::string message) {
    return Error{EPROTO, std::move(message)};
}

Result<sockaddr_un> address_of(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must leave room for its closing NUL, so a length equal to sizeof(sun_path) is
    // refused and size() + 1 bytes are copied below. An empty path is refused too: on Linux a
    // leading NUL in sun_path does not name a file.
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
        return Error{ENAMETOOLONG, "socket path unusable: " + path};
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

// Waits until fd is readable or the deadline passes; false on time-out.
Result<bool> wait_readable(int fd, std::optional<Clock::time_point> deadline) {
    for (;;) {
        int wait_ms = -1;
        if (deadline) {
            // The time left is worked out again on each pass, so a poll cut short by a signal does
            // not extend the deadline. A deadline already past is raised to 0, which makes poll
            // just look; a negative number would make it wait for ever.
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            wait_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        pollfd p{fd, POLLIN, 0};
        int n = ::poll(&p, 1, wait_ms);
        // Hang-ups and errors count as ready too; the receive that follows is what reports them.
        if (n > 0) {
            return true;
        }
        if (n == 0) {
            return false;
        }
        if (errno != EINTR) {
            return Error::from_errno("poll");
        }
    }
}

// One recv; with `sender`, the bytes must carry the credentials of that process. Descriptors
// passed along are closed at once: no client of ours sends any.
Result<std::size_t> receive(int fd, char* out, std::size_t size, std::optional<pid_t> sender) {
    if (!sender) {
        ssize_t n = ::recv(fd, out, size, 0);
        if (n < 0) {
            return Error::from_errno("recv");
        }
        return static_cast<std::size_t>(n);
    }
    // There is room for one credentials record and no more. Control data that does not fit sets
    // MSG_CTRUNC, so descriptors sent beside the credentials are refused below whether or not they
    // fitted.
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(ucred))> control{};
    iovec io{out, size};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control.data();
    msg.msg_controllen = control.size();
    ssize_t n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
    if (n < 0) {
        return Error::from_errno("recvmsg");
    }
    std::optional<ucred> cred;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET) {
            continue;
        }
        if (c->cmsg_type == SCM_RIGHTS) {
            // cmsg_len covers the header as well as the data, and CMSG_LEN(0) is the header alone.
            // Two passed descriptors of 4 bytes leave 8, and 8 / 4 gives 2.
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int passed = -1;
                std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                ::close(passed);
            }
            return proto_error("peer sent descriptors");
        }
        if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred value{};
            std::memcpy(&value, CMSG_DATA(c), sizeof(value));
            cred = value;
        }
    }
    if ((msg.msg_flags & MSG_CTRUNC) != 0) {
        return proto_error("peer sent descriptors");
    }
    // At the end of the stream n is 0 and there are no bytes to vouch for, so the check is
    // skipped; read_exact turns that 0 into a closed connection.
    if (n > 0 && (!cred || cred->pid != *sender)) {
        return Error{EPERM, "bytes sent by another process than the one that connected"};
    }
    return static_cast<std::size_t>(n);
}

// Reads exactly `size` bytes; the first byte may wait until `first`, the rest until `*rest`,
// which is set on the first byte to `finish` from then.
Status read_exact(int fd, char* out, std::size_t size, std::optional<Clock::time_point> first,
                  std::optional<Clock::time_point>* rest, std::chrono::milliseconds finish,
                  std::optional<pid_t> sender) {
    std::size_t got = 0;
    while (got < size) {
        // `first` applies only until a byte has come. From then on `rest` holds, and since the
        // header and the payload are read with the same `rest`, they share one allowance: with
        // `finish` at 10 s and the first byte at t = 3 s, the whole frame must be in by t = 13 s,
        // however slowly its bytes trickle.
        auto deadline = got == 0 && !rest->has_value() ? first : *rest;
        auto ready = wait_readable(fd, deadline);
        if (!ready) {
            return ready.error();
        }
        if (!*ready) {
            return Error{ETIMEDOUT, "timed out waiting for a frame"};
        }
        auto n = receive(fd, out + got, size - got, sender);
        if (!n) {
            if (n.error().code == EINTR) {
                continue;
            }
            return n.error();
        }
        if (*n == 0) {
            return Error{ECONNRESET, "connection closed"};
        }
        if (!rest->has_value()) {
            *rest = Clock::now() + finish;
        }
        got += *n;
    }
    return Ok{};
}

Result<std::string> read_frame_from(int fd, std::optional<std::chrono::milliseconds> idle,
                                    std::chrono::milliseconds finish, std::optional<pid_t> sender) {
    std::optional<Clock::time_point> first;
    if (idle) {
        first = Clock::now() + *idle;
    }
    std::optional<Clock::time_point> rest;
    std::array<char, 4> head{};
    if (auto s = read_exact(fd, head.data(), head.size(), first, &rest, finish, sender); !s) {
        return s.error();
    }
    std::uint32_t n = 0;
    // For the bytes 00 00 01 2c, n becomes 0, 0, 1 and then (1 << 8) | 0x2c = 300. The cast keeps
    // a byte such as 0x80 from being sign-extended where char is signed, which would set all the
    // higher bits.
    for (char c : head) {
        n = (n << 8) | static_cast<unsigned char>(c);
    }
    // Checked before the string is allocated, so the peer's number cannot ask for more than
    // kMaxFrame bytes. A length of 0 passes and yields an empty payload without another read.
    if (n > kMaxFrame) {
        return proto_error("frame over the size limit");
    }
    std::string payload(n, '\0');
    if (auto s = read_exact(fd, payload.data(), n, first, &rest, finish, sender); !s) {
        return s.error();
    }
    return payload;
}

// Credentials ride on every byte the peer sends from now on; a listening socket passes this on
// to the connections it accepts.
Status pass_credentials(int fd) {
    int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &one, sizeof(one)) != 0) {
        return Error::from_errno("SO_PASSCRED");
    }
    return Ok{};
}

Status set_cloexec(int fd) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) < 0) {
        return Error::from_errno("fcntl");
    }
    return Ok{};
}

// The descriptor handed over for service_name in XPC_SERVICE_FDS, or -1.
int inherited_fd(std::string_view service_name) {
    const char* env = std::getenv(kInheritedFdsVariable);
    if (env == nullptr) {
        return -1;
    }
    std::string_view list(env);
    while (!list.empty()) {
        auto comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        // The last '=' splits the item, so a name may itself hold one: "a=b=5" is the name "a=b"
        // with descriptor 5. Given "x=3,y=4" and the name "y", the first pass skips x and the
        // second returns 4.
        auto eq = item.rfind('=');
        if (eq == std::string_view::npos || item.substr(0, eq) != service_name) {
            continue;
        }
        std::string digits(item.substr(eq + 1));
        // At most nine digits are taken, and 999999999 fits an int, so atoi cannot overflow. A
        // matching item with a malformed number ends the search with -1; later items are not
        // tried.
        if (digits.empty() || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            return -1;
        }
        return std::atoi(digits.c_str());
    }
    return -1;
}

} // namespace

std::optional<std::string> socket_path(std::string_view service_name) {
    // The name becomes one entry directly inside kServiceFolder. A slash or ".." would lead
    // elsewhere, and a NUL would cut the path short once it is used as a C string.
    if (service_name.empty() || service_name == "." || service_name == ".." ||
        service_name.find('/') != std::string_view::npos ||
        service_name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string path = std::string(kServiceFolder) + "/" + std::string(service_name);
    // On Linux sun_path holds 108 bytes. The folder and its slash take 21, so a name of up to 86
    // bytes fits, with the last byte left for the NUL.
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        return std::nullopt;
    }
    return path;
}

Result<Peer> peer_of(int socket_fd) {
    auto process = process::ProcessRef::of_socket_peer(socket_fd);
    if (!process) {
        return process.error();
    }
    // The pidfd is duplicated because `process` ends with this function, while the Peer needs a
    // handle of its own.
    return Peer{process->pid(), process->uid(), process->gid(), process->pidfd().duplicate()};
}

process::ProcessRef Peer::process() const {
    return process::ProcessRef::adopt(pid, uid, gid, pidfd.duplicate());
}

Status write_frame(int fd, std::string_view payload) {
    if (payload.size() > kMaxFrame) {
        return Error{EMSGSIZE, "frame over the size limit"};
    }
    auto n = static_cast<std::uint32_t>(payload.size());
    // Header and payload share one buffer, so a single loop copes with short writes across both. A
    // length of 300 is pushed as 00 00 01 2c, the order read_frame_from decodes.
    std::string buf;
    buf.reserve(4 + payload.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        buf.push_back(static_cast<char>((n >> shift) & 0xffU));
    }
    buf.append(payload);
    std::size_t sent = 0;
    while (sent < buf.size()) {
        // With MSG_NOSIGNAL a peer that has closed gives an EPIPE error here instead of a SIGPIPE,
        // which by default would end the process.
        ssize_t w = ::send(fd, buf.data() + sent, buf.size() - sent, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Error::from_errno("send");
        }
        sent += static_cast<std::size_t>(w);
    }
    return Ok{};
}

Result<std::string> read_frame(int fd, std::optional<std::chrono::milliseconds> idle,
                               std::chrono::milliseconds finish) {
    return read_frame_from(fd, idle, finish, std::nullopt);
}

Interface& Interface::add(std::string name, Method method) {
    // The plain method is wrapped to ignore the peer, so the table holds one kind of callable and
    // call_loop needs no second case. Adding a name again replaces the earlier method.
    methods_[std::move(name)] = [m = std::move(method)](const Peer&, const std::string& argument) {
        return m(argument);
    };
    return *this;
}

Interface& Interface::add_with_peer(std::string name, PeerMethod method) {
    methods_[std::move(name)] = std::move(method);
    return *this;
}

// The pointer leads into the map, so it holds only as long as that entry does; call_loop uses it
// without a lock.
const PeerMethod* Interface::find(const std::string& name) const {
    auto it = methods_.find(name);
    return it == methods_.end() ? nullptr : &it->second;
}

Listener::Listener(UniqueFd fd, std::string unlink_path)
    : fd_(std::move(fd)), unlink_path_(std::move(unlink_path)) {}

// invalidate comes first because the connection threads use this object's members and must have
// ended before those are destroyed. Only a listener that created its socket file has a path to
// unlink; an adopted one leaves the file alone.
Listener::~Listener() {
    invalidate();
    if (!unlink_path_.empty()) {
        ::unlink(unlink_path_.c_str());
    }
}

Result<std::unique_ptr<Listener>> Listener::for_service(std::string_view service_name) {
    if (inherited_fd(service_name) >= 0) {
        return inherited(service_name);
    }
    auto path = socket_path(service_name);
    if (!path) {
        return Error{EINVAL, "not a service name: " + std::string(service_name)};
    }
    ::mkdir(kServiceFolder, 0755);
    // The result of mkdir is not looked at: it fails whenever the folder is already there, and if
    // the folder is really missing, bind reports it.
    return at_path(*path);
}

Result<std::unique_ptr<Listener>> Listener::inherited(std::string_view service_name) {
    int fd = inherited_fd(service_name);
    if (fd < 0) {
        return Error{ENOENT, "no socket handed over for " + std::string(service_name)};
    }
    return adopt(UniqueFd(fd));
}

Result<std::unique_ptr<Listener>> Listener::adopt(UniqueFd listening_fd) {
    int domain = 0;
    int type = 0;
    int accepting = 0;
    socklen_t len = sizeof(int);
    if (::getsockopt(listening_fd.get(), SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0 ||
        ::getsockopt(listening_fd.get(), SOL_SOCKET, SO_TYPE, &type, &len) != 0 ||
        ::getsockopt(listening_fd.get(), SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len) != 0) {
        // A stray descriptor number must not be adopted; leave whatever it is alone.
        listening_fd.release();
        return Error::from_errno("not a socket");
    }
    if (domain != AF_UNIX || type != SOCK_STREAM || accepting == 0) {
        listening_fd.release();
        return Error{ENOTSOCK, "not a listening Unix stream socket"};
    }
    // A descriptor that was handed over across exec cannot have had close-on-exec set. Setting it
    // now keeps the listening socket out of programs this process starts.
    if (auto s = set_cloexec(listening_fd.get()); !s) {
        return s.error();
    }
    if (auto s = pass_credentials(listening_fd.get()); !s) {
        return s.error();
    }
    return std::unique_ptr<Listener>(new Listener(std::move(listening_fd), {}));
}

Result<std::unique_ptr<Listener>> Listener::at_path(const std::string& path, unsigned mode) {
    auto addr = address_of(path);
    if (!addr) {
        return addr.error();
    }
    struct stat st {};
    // lstat does not follow links, so a symbolic link at this path counts as something other than
    // a socket and stays in place. An old socket file has to go, since bind fails on a name that
    // exists.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            return Error{EEXIST, "not a socket, left alone: " + path};
        }
        ::unlink(path.c_str());
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        return Error::from_errno("socket");
    }
    if (auto s = pass_credentials(fd.get()); !s) {
        return s.error();
    }
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un)) != 0) {
        return Error::from_errno("bind " + path);
    }
    // chmod sets the bits exactly, whatever the umask left at bind. It comes before listen because
    // connects are refused until then, so nobody gets in under the earlier bits. The file exists
    // from bind on, which is why a failure here unlinks it.
    if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0 || ::listen(fd.get(), 64) != 0) {
        auto err = Error::from_errno("listen " + path);
        ::unlink(path.c_str());
        return err;
    }
    return std::unique_ptr<Listener>(new Listener(std::move(fd), path));
}

Status Listener::resume() {
    if (accept_thread_.joinable()) {
        return Ok{};
    }
    // The pipe is ready before the thread starts, because accept_loop polls its read end from the
    // first pass.
    std::array<int, 2> pipe_fds{};
    if (::pipe2(pipe_fds.data(), O_CLOEXEC) != 0) {
        return Error::from_errno("pipe2");
    }
    wake_read_.reset(pipe_fds[0]);
    wake_write_.reset(pipe_fds[1]);
    accept_thread_ = std::thread([this] { accept_loop(); });
    return Ok{};
}

// The order here is what lets the threads be joined. Once stopping_ is set under the lock, no
// connection is queued, no check starts and no slot is given, so the thread list can no longer
// grow. The joins run without the lock because serve needs it to finish. It must not be called
// from a method or the delegate, since that thread would then be joining itself. A later call
// returns at once.
void Listener::invalidate() {
    std::map<uid_t, std::deque<Waiting>> waiting;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
        // Shut down, not closed: this wakes a thread blocked in a read, while the descriptor
        // number stays taken until serve closes it.
        for (int fd : open_fds_) {
            ::shutdown(fd, SHUT_RDWR);
        }
        waiting.swap(waiting_);
        waiting_count_ = 0;
    }
    waiting.clear();
    if (wake_write_.valid()) {
        char c = 0;
        [[maybe_unused]] auto n = ::write(wake_write_.get(), &c, 1);
    }
    if (accept_thread_.joinable()) {
        accept_thread_.join();
    }
    std::map<std::thread::id, std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
        finished_.clear();
    }
    for (auto& [id, t] : threads) {
        t.join();
    }
    fd_.reset();
}

void Listener::accept_loop() {
    for (;;) {
        std::array<pollfd, 2> p{{{fd_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}}};
        if (::poll(p.data(), p.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Checked before accepting, so a stop wins over a connection that arrived in the same
        // poll.
        if (p[1].revents != 0) {
            return;
        }
        UniqueFd fd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd.valid()) {
            continue;
        }
        // Before the peer can send anything more: bytes without credentials are refused.
        auto peer =
            pass_credentials(fd.get()) ? peer_of(fd.get()) : Result<Peer>(Error{EPROTO, ""});
        std::vector<std::thread> done;
        {
            std::lock_guard lock(mutex_);
            // Threads that have said goodbye are joined here so a long-lived listener does not
            // keep their stacks.
            for (auto id : finished_) {
                auto it = threads_.find(id);
                if (it != threads_.end()) {
                    done.push_back(std::move(it->second));
                    threads_.erase(it);
                }
            }
            finished_.clear();
            // When stopping, or when the peer could not be read, the connection is not queued and
            // ends with `fd` at the close of this pass.
            if (!stopping_ && peer) {
                queue(std::move(fd), std::move(*peer));
                start_checks();
            }
        }
        // Joined without the lock, so that waiting for a thread to exit does not hold up
        // connections that need the mutex.
        for (auto& t : done) {
            t.join();
        }
    }
}

namespace {

// POLLIN is also reported at the end of the stream, so true means unread bytes or a closed peer;
// callers ask hung_up as well to tell these apart.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

// The zero time-out makes this a look and not a wait, which matters because it runs with the
// listener's lock held. POLLRDHUP has to be asked for; POLLHUP and POLLERR are reported
// regardless.
bool hung_up(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

} // namespace

// Called with the lock held. A full queue first sheds connections whose peers have already gone,
// then the user's oldest that has sent nothing: one whose call is already on its way is dropped
// only when every other waiting connection has sent one too.
void Listener::queue(UniqueFd fd, Peer peer) {
    auto& mine = waiting_[peer.uid];
    auto shed = [this](std::deque<Waiting>& q) {
        auto gone = std::remove_if(q.begin(), q.end(),
                                   [](const Waiting& w) { return hung_up(w.fd.get()); });
        waiting_count_ -= static_cast<std::size_t>(q.end() - gone);
        q.erase(gone, q.end());
    };
    auto drop_one = [this](std::deque<Waiting>& q) {
        auto idle = std::find_if(q.begin(), q.end(), [](const Waiting& w) {
            return hung_up(w.fd.get()) || !readable(w.fd.get());
        });
        q.erase(idle != q.end() ? idle : q.begin());
        waiting_count_--;
    };
    // With the default of 64, a user's 65th connection first clears out the departed ones. If 64
    // still remain, one more goes, so the user is back at 64 after the push_back below.
    if (mine.size() >= limits_.waiting_per_user) {
        shed(mine);
        if (mine.size() >= limits_.waiting_per_user) {
            drop_one(mine);
        }
    }
    if (waiting_count_ >= limits_.waiting) {
        // Taken from whoever waits with the most, so one user's flood cannot push others out.
        auto most =
            std::max_element(waiting_.begin(), waiting_.end(), [](const auto& a, const auto& b) {
                return a.second.size() < b.second.size();
            });
        // `most` points at a real entry, since taking `mine` above put at least one into the map.
        // The total is tested again afterwards because shedding alone may have made room.
        shed(most->second);
        if (waiting_count_ >= limits_.waiting && !most->second.empty()) {
            drop_one(most->second);
        }
    }
    mine.push_back(Waiting{std::move(fd), std::move(peer)});
    waiting_count_++;
}

// Called with the lock held: hands waiting connections to checks, one user after another.
void Listener::start_checks() {
    while (!stopping_ && checking_count_ < limits_.checks && waiting_count_ > 0) {
        // The search starts at the first uid above the last one served and wraps round. With users
        // 10, 20 and 30 waiting and 20 served last, the order tried is 30, 10, 20; a user already
        // at checks_per_user is passed over.
        auto next = waiting_.upper_bound(last_checked_uid_);
        bool found = false;
        for (std::size_t tried = 0; tried < waiting_.size(); ++tried, ++next) {
            if (next == waiting_.end()) {
                next = waiting_.begin();
            }
            // A deque can be empty here, because shedding in queue may clear out another user's
            // without erasing its map entry.
            if (!next->second.empty() && checking_[next->first] < limits_.checks_per_user) {
                found = true;
                break;
            }
        }
        if (!found) {
            return;
        }
        // Copied because the erase below may remove the entry `next` points at.
        const uid_t uid = next->first;
        Waiting conn = std::move(next->second.front());
        next->second.pop_front();
        waiting_count_--;
        if (next->second.empty()) {
            waiting_.erase(next);
        }
        last_checked_uid_ = uid;
        checking_[uid]++;
        checking_count_++;
        active_++;
        // Listed under the lock before the thread starts, so invalidate can shut this connection
        // down even while the delegate is still judging it.
        open_fds_.push_back(conn.fd.get());
        std::thread t([this, c = std::make_shared<Waiting>(std::move(conn))]() mutable {
            serve(std::move(*c));
        });
        // The new thread needs the lock before it can put its id into finished_, and the lock is
        // held here, so its entry in threads_ is there first.
        auto id = t.get_id();
        threads_.emplace(id, std::move(t));
    }
}

// Called with the lock held. Room is made by closing the user's connection idle longest, or,
// when every slot is taken, that of the user who holds the most; one in a call is never closed.
std::shared_ptr<Listener::Slot> Listener::take_slot(int fd, uid_t uid) {
    auto count = [this](uid_t u) {
        return static_cast<std::size_t>(std::count_if(slots_.begin(), slots_.end(),
                                                      [u](const auto& s) { return s->uid == u; }));
    };
    auto evict_idle_of = [this](uid_t u) {
        std::shared_ptr<Slot> oldest;
        for (const auto& s : slots_) {
            // Bytes waiting unread are a call on its way: that connection is not idle, unless
            // what waits is only its peer's hang-up.
            if (s->uid == u && !s->in_call && (hung_up(s->fd) || !readable(s->fd)) &&
                (!oldest || s->idle_since < oldest->idle_since)) {
                oldest = s;
            }
        }
        if (!oldest) {
            return false;
        }
        // The flag covers a thread that has just read a frame: call_loop tests it under the lock
        // before starting the method. The shutdown wakes a thread that is still reading. The slot
        // leaves the list at once, so the room is free before that thread has ended.
        oldest->evicted = true;
        ::shutdown(oldest->fd, SHUT_RDWR);
        slots_.erase(std::find(slots_.begin(), slots_.end(), oldest));
        return true;
    };
    // With the default of 8, a user's ninth connection replaces their longest idle one. If none of
    // the eight is idle, nullptr comes back and serve closes the newcomer.
    if (count(uid) >= limits_.accepted_per_user && !evict_idle_of(uid)) {
        return nullptr;
    }
    if (slots_.size() >= limits_.accepted) {
        std::map<uid_t, std::size_t> held;
        for (const auto& s : slots_) {
            held[s->uid]++;
        }
        auto most = std::max_element(held.begin(), held.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        });
        // If the user holding the most has no idle connection, the newcomer's own user is tried
        // before giving up, so a third user is not made to pay.
        if (!evict_idle_of(most->first) && !evict_idle_of(uid)) {
            return nullptr;
        }
    }
    auto slot = std::make_shared<Slot>();
    slot->fd = fd;
    slot->uid = uid;
    // Counting idleness from now keeps a connection that has yet to send its first call from
    // looking like the oldest.
    slot->idle_since = Clock::now();
    slots_.push_back(slot);
    return slot;
}

namespace {

// The call a method runs in, on the connection's thread.
struct CurrentCall {
    Listener* listener = nullptr;
    // Held as void because Slot is private to Listener; run_without_slot, a friend, casts it back.
    std::shared_ptr<void> slot;
};
// Set by call_loop around each method. A thread that the method itself starts has its own empty
// copy, so run_without_slot called there just runs the wait.
thread_local CurrentCall t_call;

} // namespace

bool run_without_slot(const std::function<void()>& wait) {
    Listener* listener = t_call.listener;
    if (listener == nullptr) {
        wait();
        return true;
    }
    const auto slot = std::static_pointer_cast<Listener::Slot>(t_call.slot);
    {
        std::lock_guard lock(listener->mutex_);
        // The count is per user and covers calls on different connections. It is tested before the
        // slot is touched, so a refused call keeps its slot.
        std::size_t& mine = listener->released_[slot->uid];
        if (mine >= listener->limits_.released_per_user) {
            return false;
        }
        mine++;
        // A method may come here more than once in the same call; the slot leaves the list only
        // the first time.
        if (!slot->released && !slot->evicted) {
            auto& slots = listener->slots_;
            slots.erase(std::remove(slots.begin(), slots.end(), slot), slots.end());
        }
        slot->released = true;
    }
    // Runs without the lock, since the wait may be long and other connections need the mutex
    // meanwhile.
    wait();
    std::lock_guard lock(listener->mutex_);
    if (--listener->released_[slot->uid] == 0) {
        listener->released_.erase(slot->uid);
    }
    return true;
}

// Runs a connection's whole life on its own thread. The delegate is asked without the lock, so
// several threads may be inside it at once and it must cope with that; `checks` bounds how many.
void Listener::serve(Waiting conn) {
    const int fd = conn.fd.get();
    const uid_t uid = conn.peer.uid;
    // Judged on this thread, before the connection counts against any slot.
    bool accepted = delegate_ != nullptr && delegate_->should_accept(conn.peer);
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard lock(mutex_);
        // The check is given back and the slot taken under one lock. start_checks follows whatever
        // the verdict was, because the freed check may be what a queued connection is waiting for.
        if (--checking_[uid] == 0) {
            checking_.erase(uid);
        }
        checking_count_--;
        if (accepted && !stopping_) {
            slot = take_slot(fd, uid);
        }
        start_checks();
    }
    if (slot) {
        call_loop(fd, conn.peer, slot);
    }
    std::lock_guard lock(mutex_);
    // An evicted or released slot has already left the list. Looking it up again would find
    // nothing, and erasing the end iterator is undefined.
    if (slot && !slot->evicted && !slot->released) {
        slots_.erase(std::find(slots_.begin(), slots_.end(), slot));
    }
    // The number is taken off the list before the descriptor is closed, with the lock held over
    // both. Otherwise invalidate could shut down an unrelated descriptor that had been given the
    // same number.
    open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
    conn.fd.reset();
    active_--;
    finished_.push_back(std::this_thread::get_id());
}

void Listener::call_loop(int fd, const Peer& peer, const std::shared_ptr<Slot>& slot) {
    const process::ProcessRef caller = peer.process();
    for (;;) {
        auto frame = read_frame_from(fd, limits_.idle, frame_timeout_, peer.pid);
        // The pid the bytes carry is the peer's only while the peer lives: once it has gone,
        // another process may have been given that number.
        if (!frame || !caller.is_alive()) {
            return;
        }
        auto nul = frame->find('\0');
        // Only the first NUL splits the frame: "ping\0a" has it at 4, giving the method "ping" and
        // the argument "a", and an argument may hold further NULs. A bad frame or unknown method
        // ends the connection without a reply.
        if (nul == 0 || nul == std::string::npos) {
            return;
        }
        const PeerMethod* method = interface_.find(frame->substr(0, nul));
        if (method == nullptr) {
            return;
        }
        bool released = false;
        {
            std::lock_guard lock(mutex_);
            // The frame may have arrived just as take_slot chose this connection as idle. Testing
            // evicted and setting in_call under one lock settles it: either the eviction holds and
            // the call is not run, or the call is seen and the slot left alone.
            if (slot->evicted) {
                return;
            }
            slot->in_call = true;
        }
        t_call = CurrentCall{this, slot};
        std::string reply = (*method)(peer, frame->substr(nul + 1));
        t_call = CurrentCall{};
        {
            std::lock_guard lock(mutex_);
            slot->in_call = false;
            slot->idle_since = Clock::now();
            released = slot->released;
        }
        // A call that gave up its slot has no room to wait for another.
        if (!write_frame(fd, reply) || released) {
            return;
        }
    }
}

Result<Connection> Connection::to_service(std::string_view service_name, unsigned options) {
    auto path = socket_path(service_name);
    if (!path) {
        return Error{EINVAL, "not a service name: " + std::string(service_name)};
    }
    return to_path(*path, options);
}

Result<Connection> Connection::to_path(const std::string& path, unsigned options) {
    auto addr = address_of(path);
    if (!addr) {
        return addr.error();
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        return Error::from_errno("socket");
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un)) != 0) {
        return Error::from_errno("connect " + path);
    }
    auto server = peer_of(fd.get());
    if (!server) {
        return server.error();
    }
    // The uid tested is that of the peer of this very connection, and the test comes before a byte
    // of a call is sent.
    if ((options & kPrivileged) != 0 && server->uid != 0) {
        return Error{EPERM, "service is not root's: " + path};
    }
    return Connection(std::move(fd), std::move(*server));
}

Result<std::string> Connection::call(std::string_view method, std::string_view argument,
                                     std::chrono::milliseconds timeout) {
    if (!fd_.valid()) {
        return Error{ENOTCONN, "connection invalidated"};
    }
    // A NUL inside the name would move the split the server makes, turning part of the name into
    // argument. Refusals up to the write leave the connection usable, as nothing has been sent.
    if (method.empty() || method.find('\0') != std::string_view::npos) {
        return Error{EINVAL, "bad method name"};
    }
    std::string payload(method);
    payload.push_back('\0');
    payload.append(argument);
    // The limit covers name, NUL and argument together: with the method "ping", 65536 - 5 = 65531
    // bytes are left for the argument.
    if (payload.size() > kMaxFrame) {
        return Error{EMSGSIZE, "call over the size limit"};
    }
    // After a failed write part of the frame may already be out, and a further call would be read
    // as the rest of it, so the socket is dropped.
    if (auto s = write_frame(fd_.get(), payload); !s) {
        fd_.reset();
        return s.error();
    }
    auto reply = read_frame(fd_.get(), timeout, timeout);
    if (!reply) {
        fd_.reset();
    }
    return reply;
}

Status Connection::send_and_close(std::string_view method, std::string_view argument) {
    if (!fd_.valid()) {
        return Error{ENOTCONN, "connection invalidated"};
    }
    if (method.empty() || method.find('\0') != std::string_view::npos) {
        return Error{EINVAL, "bad method name"};
    }
    std::string payload(method);
    payload.push_back('\0');
    payload.append(argument);
    // No size test is needed before this, as write_frame refuses an oversized payload itself. The
    // socket is closed whatever the outcome, so the object cannot be used for another call.
    auto sent = write_frame(fd_.get(), payload);
    fd_.reset();
    return sent;
}

} // namespace cv::xpc
