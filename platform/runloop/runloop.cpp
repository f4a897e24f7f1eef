/*
 * A self-pipe turns a termination signal into the end of a blocking read: the handler writes one
 * byte and run_until_terminated, on the main thread, returns once it arrives. prepare_run_loop has
 * to come first because it creates the pipe.
 */
#include "platform/runloop/runloop.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace cv::runloop {

namespace {

int wake[2] = {-1, -1};

void on_terminate(int) {
    // The interrupted code may be about to read errno, so the handler puts it back.
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(wake[1], &c, 1);
    errno = saved;
}

} // namespace

void prepare_run_loop() {
    if (wake[0] < 0 && ::pipe2(wake, O_CLOEXEC) != 0) {
        std::_Exit(1);
    }
    struct sigaction sa {};
    sa.sa_handler = on_terminate;
    sigemptyset(&sa.sa_mask);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(sig, &sa, nullptr);
    }
    // A client that leaves before its reply must not end the helper.
    (void)std::signal(SIGPIPE, SIG_IGN);
}

void run_until_terminated() {
    char c = 0;
    while (::read(wake[0], &c, 1) < 0 && errno == EINTR) {
    }
}

void end_process(int status) {
    std::_Exit(status);
}

} // namespace cv::runloop
