#include "app/cli/helper.h"

#include "cv/build_settings.h"
#include "platform/xpc/xpc.h"
#include "shared/NSXPCListener_Protocol.h"

#include <chrono>
#include <iostream>
#include <string>

namespace cv::cli {

int run_helper(const std::vector<std::string_view>& args) {
    using namespace std::chrono_literals;
    namespace proto = NSXPCListener_Protocol;
    if (args.size() != 1 || (args[0] != "delete" && args[0] != "killself")) {
        std::cerr << "usage: clearvane-cli helper delete|killself\n";
        return 2;
    }
    const bool remove = args[0] == "delete";
    auto connection = xpc::Connection::to_service(settings::HelperLabel, xpc::kPrivileged);
    if (!connection) {
        std::cerr << "clearvane-cli: cannot reach the helper: " << connection.error().message
                  << "\n";
        return 1;
    }
    // A removal waits for its command lines without a limit of its own; give it minutes.
    auto reply = connection->call(
        remove ? proto::Listener_Msg_DeleteFoldersFiles : proto::Listener_Msg_KillSelf, "",
        remove ? std::chrono::milliseconds(10min) : std::chrono::milliseconds(1min));
    if (!reply) {
        std::cerr << "clearvane-cli: no reply from the helper: " << reply.error().message << "\n";
        return 1;
    }
    std::cout << *reply << std::endl;
    if (!std::cout) {
        return 1;
    }
    // Detail lines may follow the status line; the first line alone says how it went.
    const std::string expected =
        remove ? proto::kDeleteFoldersFilesSuccess : proto::kKillSelfSuccess;
    const std::string first = reply->substr(0, reply->find('\n'));
    return first == expected ? 0 : 3;
}

} // namespace cv::cli
