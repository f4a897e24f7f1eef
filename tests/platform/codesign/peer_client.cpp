// A client that connects to the socket argv[1] once a byte arrives on standard input and stays
// until the other end closes. With argv[2] it first loads that library, as injected code would.
#include <cstring>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        return 64;
    }
    if (argc > 2 && ::dlopen(argv[2], RTLD_NOW) == nullptr) {
        return 65;
    }
    char c = 0;
    if (::read(0, &c, 1) != 1) {
        return 66;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, argv[1], sizeof(addr.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        return 67;
    }
    if (c == 'x') {
        return 0; // leave at once: the check must see a process that is gone
    }
    while (::read(fd, &c, 1) > 0) {
    }
    return 0;
}
