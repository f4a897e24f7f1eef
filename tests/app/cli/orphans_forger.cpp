// A client signed as the application that asks the Removal Engine to move whatever paths it is
// given, as a user who makes a signed client ask may: prints the reply.
//
//   orphans_forger PATH...
#include "platform/xpc/xpc.h"

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    std::string request;
    for (int i = 1; i < argc; ++i) {
        request += std::string(argv[i]) + "\n";
    }
    auto c = cv::xpc::Connection::to_service(HELPER_LABEL, cv::xpc::kPrivileged);
    if (!c) {
        std::fprintf(stderr, "orphans_forger: %s\n", c.error().message.c_str());
        return 1;
    }
    auto reply = c->call("Listener_Msg_DeleteOrphans:", request, std::chrono::minutes(2));
    if (!reply) {
        std::fprintf(stderr, "orphans_forger: %s\n", reply.error().message.c_str());
        return 1;
    }
    std::printf("%s\n", reply->c_str());
    return 0;
}
