// A client that is accepted as itself and then becomes another program on the same socket: it
// connects to the service socket, sends the first four bytes of a request (the frame's length,
// LENGTH), waits until the helper has read them, which the helper does only on a connection it
// has accepted, and then execs PROGRAM with the connection as descriptor 3, to send the rest.
//
//   exec_after_accept SOCKET LENGTH PROGRAM [ARG...]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Whether, within ten seconds, the peer has read all that was sent (nothing of it waits in the
// socket any more) and still holds the connection: a refused connection is closed, which
// empties the socket too.
bool read_by_peer(int fd) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::chrono::milliseconds pause(1);
    for (;;) {
        int unread = 0;
        if (::ioctl(fd, SIOCOUTQ, &unread) != 0) {
            return false;
        }
        if (unread == 0) {
            break;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    pollfd closed{fd, POLLRDHUP, 0};
    return ::poll(&closed, 1, 0) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: exec_after_accept SOCKET LENGTH PROGRAM [ARG...]\n");
        return 64;
    }
    const auto length = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const unsigned char head[4] = {
        static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
        static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, argv[1], sizeof addr.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::dup2(fd, 3) != 3) {
        return 1;
    }
    if (::send(fd, head, sizeof head, MSG_NOSIGNAL) != sizeof head || !read_by_peer(fd)) {
        std::fprintf(stderr, "exec_after_accept: the connection was not accepted\n");
        return 2;
    }
    ::execv(argv[3], argv + 3);
    return 1;
}
