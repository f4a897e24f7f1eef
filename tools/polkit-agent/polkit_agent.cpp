// cv-polkit-agent FOLDER: the sandbox world's authentication agent, run as root.
//
// polkit asks an agent to authenticate the user of a process before it grants an action that
// needs it. Here nobody types a password: the test decides the answer. FOLDER (made by
// tools/world/polkit-start, writable by the world's user) holds
//   answer            "grant", "refuse" or "cancel" (missing or anything else: refuse)
//   requests/PID      ask the agent to register for the process PID (any content)
//   registered/PID-START  written once it is (START: the process's start time): "ok", or the
//                     reason it could not
//   asked             one JSON object per line for each prompt: action, message (polkit fills
//                     the request's details into the action's message; it hands an agent no
//                     caller details of its own), details, identities offered, the answer given
// Grant answers polkit with AuthenticationAgentResponse2 for the first identity offered, refuse
// fails the prompt (org.freedesktop.PolicyKit1.Error.Failed) and cancel dismisses it
// (org.freedesktop.PolicyKit1.Error.Cancelled), as a person closing the dialog would.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sdbus-c++/sdbus-c++.h>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Identity = sdbus::Struct<std::string, std::map<std::string, sdbus::Variant>>;

constexpr const char* kService = "org.freedesktop.PolicyKit1";
constexpr const char* kAuthorityPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kAuthority = "org.freedesktop.PolicyKit1.Authority";
constexpr const char* kAgent = "org.freedesktop.PolicyKit1.AuthenticationAgent";
constexpr const char* kAgentPath = "/com/clearvane/WorldAgent";

fs::path folder;
std::mutex record_mutex;

std::string read_answer() {
    std::ifstream in(folder / "answer");
    std::string word;
    in >> word;
    return word == "grant" || word == "cancel" ? word : "refuse";
}

void write_atomically(const fs::path& path, const std::string& text) {
    fs::path temp = path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << text;
    }
    fs::permissions(temp, fs::perms(0644));
    fs::rename(temp, path);
}

std::optional<std::uint64_t> start_time_of(std::uint32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string stat = text.str();
    auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 21; ++i) {
        fields >> field;
    }
    std::uint64_t start = 0;
    if (!(fields >> start)) {
        return std::nullopt;
    }
    return start;
}

nlohmann::json identity_json(const Identity& identity) {
    nlohmann::json details = nlohmann::json::object();
    for (const auto& [key, value] : std::get<1>(identity)) {
        if (value.containsValueOfType<std::uint32_t>()) {
            details[key] = value.get<std::uint32_t>();
        } else if (value.containsValueOfType<std::string>()) {
            details[key] = value.get<std::string>();
        }
    }
    return {{"kind", std::get<0>(identity)}, {"details", details}};
}

void record(nlohmann::json entry) {
    std::lock_guard lock(record_mutex);
    std::ofstream out(folder / "asked", std::ios::app);
    out << entry.dump() << "\n";
}

// Answers one prompt; runs on a thread of its own so the bus keeps being served meanwhile.
void answer_prompt(sdbus::Result<>&& result, std::string action_id, std::string message,
                   std::map<std::string, std::string> details, std::string cookie,
                   std::vector<Identity> identities) {
    const std::string answer = read_answer();
    nlohmann::json offered = nlohmann::json::array();
    for (const auto& identity : identities) {
        offered.push_back(identity_json(identity));
    }
    nlohmann::json entry{{"action", action_id},
                         {"message", message},
                         {"details", details},
                         {"identities", offered},
                         {"answer", answer}};
    if (answer == "grant" && !identities.empty()) {
        try {
            // A connection of its own: the agent's is busy delivering this very prompt.
            auto bus = sdbus::createSystemBusConnection();
            auto authority = sdbus::createProxy(*bus, kService, kAuthorityPath);
            authority->callMethod("AuthenticationAgentResponse2")
                .onInterface(kAuthority)
                .withArguments(static_cast<std::uint32_t>(0), cookie, identities.front());
            record(entry);
            result.returnResults();
        } catch (const sdbus::Error& e) {
            entry["error"] = e.getName() + ": " + e.getMessage();
            record(entry);
            result.returnError(sdbus::Error("org.freedesktop.PolicyKit1.Error.Failed",
                                            "the world agent could not answer"));
        }
        return;
    }
    record(entry);
    if (answer == "cancel") {
        result.returnError(
            sdbus::Error("org.freedesktop.PolicyKit1.Error.Cancelled", "dismissed by the test"));
    } else {
        result.returnError(
            sdbus::Error("org.freedesktop.PolicyKit1.Error.Failed", "refused by the test"));
    }
}

std::string register_for(sdbus::IProxy& authority, std::uint32_t pid,
                         std::optional<std::uint64_t> start) {
    if (!start) {
        return "no such process";
    }
    std::map<std::string, sdbus::Variant> details{{"pid", sdbus::Variant(pid)},
                                                  {"start-time", sdbus::Variant(*start)}};
    Identity subject{std::string("unix-process"), details};
    try {
        authority.callMethod("RegisterAuthenticationAgent")
            .onInterface(kAuthority)
            .withArguments(subject, std::string("C.UTF-8"), std::string(kAgentPath));
    } catch (const sdbus::Error& e) {
        return e.getName() + ": " + e.getMessage();
    }
    return "ok";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cv-polkit-agent FOLDER\n");
        return 64;
    }
    folder = argv[1];
    try {
        auto bus = sdbus::createSystemBusConnection();
        auto agent = sdbus::createObject(*bus, kAgentPath);
        agent->registerMethod("BeginAuthentication")
            .onInterface(kAgent)
            .implementedAs([](sdbus::Result<>&& result, std::string action_id, std::string message,
                              std::string /*icon*/, std::map<std::string, std::string> details,
                              std::string cookie, std::vector<Identity> identities) {
                std::thread(answer_prompt, std::move(result), std::move(action_id),
                            std::move(message), std::move(details), std::move(cookie),
                            std::move(identities))
                    .detach();
            });
        agent->registerMethod("CancelAuthentication")
            .onInterface(kAgent)
            .implementedAs([](std::string /*cookie*/) {});
        agent->finishRegistration();
        bus->enterEventLoopAsync();

        // polkit sends its prompts to the connection that registered: the agent's own.
        auto authority = sdbus::createProxy(*bus, kService, kAuthorityPath);
        // Told we are up only now: a request from here on is served.
        write_atomically(folder / "ready", "ok\n");
        for (;;) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(folder / "requests", ec)) {
                const std::string name = entry.path().filename();
                if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos ||
                    name.size() > 9) {
                    fs::remove(entry.path(), ec);
                    continue;
                }
                const auto pid = static_cast<std::uint32_t>(std::stoul(name));
                const auto start = start_time_of(pid);
                const std::string outcome = register_for(*authority, pid, start);
                if (start) {
                    write_atomically(folder / "registered" / (name + "-" + std::to_string(*start)),
                                     outcome + "\n");
                }
                fs::remove(entry.path(), ec);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } catch (const sdbus::Error& e) {
        std::fprintf(stderr, "cv-polkit-agent: %s: %s\n", e.getName().c_str(),
                     e.getMessage().c_str());
        return 1;
    }
}
