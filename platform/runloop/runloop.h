// A daemon's run loop: the main thread only waits here while the work is done on other threads.
// It returns when the process is asked to terminate (SIGTERM, SIGINT, SIGHUP), as launchd's run
// loop ends when the job is stopped.
#pragma once

namespace cv::runloop {

// Installs the handlers; call before any thread is started.
void prepare_run_loop();
void run_until_terminated();
// Ends the process at once with the status, without running destructors: connection threads may
// still be waiting for their child processes.
[[noreturn]] void end_process(int status);

} // namespace cv::runloop
