// A stand-in daemon for the service manager's tests: takes its handed-over socket, answers
// "pid:" with its pid and "exit:" with "bye", then exits with the argument as its status.
#include "platform/xpc/xpc.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {
class AcceptAll : public cv::xpc::ListenerDelegate {
    bool should_accept(const cv::xpc::Peer&) override { return true; }
};
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 64;
    }
    auto listener = cv::xpc::Listener::inherited(argv[1]);
    if (!listener) {
        return 65;
    }
    std::atomic<int> exit_code{-1};
    AcceptAll delegate;
    cv::xpc::Interface iface;
    iface.add("pid:", [](const std::string&) { return std::to_string(::getpid()); });
    iface.add("exit:", [&](const std::string& a) {
        exit_code = std::atoi(a.c_str());
        return std::string("bye");
    });
    (*listener)->set_delegate(&delegate);
    (*listener)->set_interface(std::move(iface));
    if (!(*listener)->resume()) {
        return 66;
    }
    while (exit_code < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Let the reply leave before the process does.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::_Exit(exit_code);
}
