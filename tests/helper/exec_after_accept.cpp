// A client that is accepted as itself and then becomes another program on the same socket: it
// connects to the service socket, gives the helper a second to accept it, and execs `argv[2..]`
// with the connection as descriptor 3.
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: exec_after_accept SOCKET PROGRAM [ARG...]\n");
        return 64;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, argv[1], sizeof addr.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::dup2(fd, 3) != 3) {
        return 1;
    }
    // The helper's acceptance leaves nothing this client could wait on: it only keeps the socket
    // open. Too short a pause fails the test (the connection is refused instead), never passes it.
    ::sleep(1);
    ::execv(argv[2], argv + 2);
    return 1;
}
