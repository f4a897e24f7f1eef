// Vanedaemon: Clearvane's root helper, started by launchd (our service manager) on demand.
#include "cv/build_settings.h"
#include "helper/NSObj_Daemon_NSXPCListener.h"
#include "platform/runloop/runloop.h"
#include "platform/syslog/syslog.h"

#include <string>

int main() {
    cv::runloop::prepare_run_loop();
    auto listener = cv::NSObj_Daemon_NSXPCListener::init();
    if (!listener) {
        // Not 0: launchd's KeepAlive starts us again.
        return 1;
    }
    listener->mpu_pro_Listener_Run();
    cv::syslog::notice(std::string(cv::settings::HelperLabel) + " is exits");
    cv::runloop::end_process(0);
}
