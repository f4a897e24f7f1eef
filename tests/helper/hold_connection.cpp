// A client that connects to the socket argv[1], keeps the connection as descriptor 3, says
// "ready" on standard output and then waits, sending nothing, until it is ended. Signed as the
// application, it is what an attacker would stop and take the socket of. With argv[2], the
// number of a Unix socket it was given, it first hands its connection over that socket
// (SCM_RIGHTS), as a client misled into passing it on would.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: hold_connection SOCKET [PASS_FD]\n");
        return 64;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, argv[1], sizeof addr.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        (fd != 3 && ::dup2(fd, 3) != 3)) {
        return 1;
    }
    if (argc == 3) {
        char byte = 'x';
        iovec io{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        const int held = 3;
        std::memcpy(CMSG_DATA(c), &held, sizeof held);
        if (::sendmsg(std::atoi(argv[2]), &msg, 0) != 1) {
            return 2;
        }
    }
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        ::pause();
    }
}
