// Build tool: writes the helper's information list and launchd job description, from the build
// settings alone, as the XML files the helper's executable embeds.
//   cv-helper-plists INFO_PLIST LAUNCHD_PLIST
#include "cv/build_settings.h"
#include "platform/plist/plist.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    using cv::plist::Dict;
    using cv::plist::Value;
    if (argc != 3) {
        (void)std::fprintf(stderr, "usage: cv-helper-plists INFO_PLIST LAUNCHD_PLIST\n");
        return 64;
    }
    const std::string label = cv::settings::HelperLabel;
    const Value info = Dict{
        {"CFBundleInfoDictionaryVersion", "6.0"},
        // What the service manager compares, and shows, when it installs a helper over another.
        {"CFBundleVersion", cv::settings::HelperBuildNumber},
        {"CFBundleShortVersionString", cv::settings::DaemonServerVersion},
        {"CFBundleName", label},
        {"CFBundleIdentifier", label},
        {"SMAuthorizedClients",
         cv::plist::Array{std::string("identifier ") + cv::settings::AppIdentifier}},
    };
    const Value job = Dict{
        {"DaemonServer Version", cv::settings::DaemonServerVersion},
        {"Label", label},
        {"MachServices", Dict{{label, true}}},
        {"KeepAlive", Dict{{"SuccessfulExit", false}}},
    };
    for (const auto& [path, value] : {std::pair{argv[1], &info}, std::pair{argv[2], &job}}) {
        if (auto written = cv::plist::write_file(path, *value); !written) {
            (void)std::fprintf(stderr, "cv-helper-plists: %s\n", written.error().message.c_str());
            return 1;
        }
    }
    return 0;
}
