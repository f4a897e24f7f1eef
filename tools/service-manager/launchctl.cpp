// launchctl load [-w] PATH... | unload [-w] PATH... | list [LABEL]
// Asks cv-service-manager to load or unload job descriptions; prints its refusals like launchctl.
// -w also enables (load) or disables (unload) the job's label for later loads.
#include "platform/xpc/xpc.h"
#include "tools/service-manager/control.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// launchctl list [LABEL]: "PID<TAB>Status<TAB>Label" lines; 113 when LABEL is not loaded.
int list(const char* label) {
    using namespace std::chrono_literals;
    auto c = cv::xpc::Connection::to_path(cv::launchd::kControlSocket, cv::xpc::kPrivileged);
    if (!c) {
        std::fprintf(stderr, "launchctl: cannot reach the service manager: %s\n",
                     c.error().message.c_str());
        return 1;
    }
    auto reply = c->call("list", label, 30s);
    if (!reply) {
        std::fprintf(stderr, "launchctl: %s\n", reply.error().message.c_str());
        return 1;
    }
    if (!reply->starts_with("ok")) {
        std::fprintf(stderr, "%s\n", reply->c_str());
        return 113;
    }
    std::printf("PID\tStatus\tLabel%s\n", reply->substr(2).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    if (argc >= 2 && argc <= 3 && std::string_view(argv[1]) == "list") {
        return list(argc == 3 ? argv[2] : "");
    }
    if (argc < 3 ||
        (std::string_view(argv[1]) != "load" && std::string_view(argv[1]) != "unload")) {
        std::fprintf(stderr, "usage: launchctl load|unload [-w] PATH... | list [LABEL]\n");
        return 64;
    }
    std::vector<std::string> paths;
    std::string verb = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "-w") {
            verb = std::string(argv[1]) + "-w";
            continue;
        }
        if (a == "-F") {
            continue;
        }
        std::string path(a);
        if (!path.empty() && path[0] != '/') {
            char cwd[4096];
            if (::getcwd(cwd, sizeof(cwd)) != nullptr) {
                path = std::string(cwd) + "/" + path;
            }
        }
        paths.push_back(path);
    }
    int rc = 0;
    for (const auto& path : paths) {
        auto c = cv::xpc::Connection::to_path(cv::launchd::kControlSocket, cv::xpc::kPrivileged);
        if (!c) {
            std::fprintf(stderr, "launchctl: cannot reach the service manager: %s\n",
                         c.error().message.c_str());
            return 1;
        }
        auto reply = c->call(verb, path, 30s);
        if (!reply) {
            std::fprintf(stderr, "launchctl: %s\n", reply.error().message.c_str());
            rc = 1;
        } else if (*reply != "ok") {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), reply->c_str());
            rc = 1;
        }
    }
    return rc;
}
