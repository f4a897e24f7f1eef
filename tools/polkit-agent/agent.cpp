/*
 * Answers polkit's authentication prompts over the system bus and logs them. Files named after a
 * pid lead to a registration with polkit, which then calls BeginAuthentication on the exported
 * object; a detached thread asks the caller's decide, logs the prompt and replies. The bus loop,
 * the prompt threads and the request loop share one heap-allocated State, with one mutex for the
 * log and another for the count of open prompts. Destruction stops the bus loop first, then waits
 * for that count to reach zero.
 */
#include "tools/polkit-agent/agent.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sdbus-c++/sdbus-c++.h>
#include <sstream>
#include <thread>

namespace cv::world_agent {

namespace {

namespace fs = std::filesystem;
using Identity = sdbus::Struct<std::string, std::map<std::string, sdbus::Variant>>;

constexpr const char* kService = "org.freedesktop.PolicyKit1";
constexpr const char* kAuthorityPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kAuthority = "org.freedesktop.PolicyKit1.Authority";
constexpr const char* kAgent = "org.freedesktop.PolicyKit1.AuthenticationAgent";
// Used twice, and both must agree: the object is exported here, and registration tells polkit to
// call back here.
constexpr const char* kAgentPath = "/com/clearvane/WorldAgent";

// The temporary file lies beside its target, so the rename stays within one filesystem and a
// reader sees the whole text or no new file. The inner block closes the stream, and so flushes it,
// before the rename.
void write_atomically(const fs::path& path, const std::string& text) {
    fs::path temp = path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << text;
    }
    // Set before the rename, so the final name never shows with a mode narrowed by the umask.
    fs::permissions(temp, fs::perms(0644));
    fs::rename(temp, path);
}

// Field 22 of /proc/PID/stat. The world's agent stands in for the system's and links nothing of
// the product it answers (tools/check-layers); the product reads this in platform/process alone.
std::optional<std::uint64_t> start_time_of(std::uint32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string stat = text.str();
    // Field 2 is the command name in parentheses and may itself hold spaces or ')': in "7 (a) b) S
    // 1" only the last ')' ends it. A process that is gone gives empty text and so no ')'.
    auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // The text after the ')' starts at field 3, so 19 reads skip fields 3 to 21 and the next one
    // is field 22.
    for (int i = 3; i <= 21; ++i) {
        fields >> field;
    }
    std::uint64_t start = 0;
    if (!(fields >> start)) {
        return std::nullopt;
    }
    return start;
}

// Keeps only details that are 32-bit unsigned numbers or strings; a value of another type is left
// out. A unix-user with uid 0 becomes {"kind":"unix-user","details":{"uid":0}}.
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

} // namespace

const char* answer_word(Answer answer) {
    switch (answer) {
    case Answer::Grant:
        return "grant";
    case Answer::Cancel:
        return "cancel";
    case Answer::Refuse:
        break;
    }
    return "refuse";
}

// The bus handlers and prompt threads hold references to this, so it must outlive them. The bus is
// declared before the object and proxy built on it, so it is destroyed after them.
struct Agent::State {
    fs::path folder;
    Decide decide;
    Withdraw withdraw;
    std::mutex record_mutex;
    std::mutex busy_mutex;
    std::condition_variable idle;
    int busy = 0; // prompts being answered
    std::unique_ptr<sdbus::IConnection> bus;
    std::unique_ptr<sdbus::IObject> object;
    std::unique_ptr<sdbus::IProxy> authority;

    // Prompts can finish at once, so the lock keeps their lines whole. dump() without an indent
    // escapes line breaks inside strings, which keeps each entry on one line.
    void record(const nlohmann::json& entry) {
        std::lock_guard lock(record_mutex);
        std::ofstream out(folder / "asked", std::ios::app);
        out << entry.dump() << "\n";
    }

    // Answers one prompt; runs on a thread of its own so the bus keeps being served meanwhile.
    void answer_prompt(sdbus::Result<>&& result, Prompt prompt, std::vector<Identity> identities) {
        const Answer answer = decide(prompt);
        nlohmann::json offered = nlohmann::json::array();
        for (const auto& identity : identities) {
            offered.push_back(identity_json(identity));
        }
        nlohmann::json entry{{"action", prompt.action_id},
                             {"message", prompt.message},
                             {"details", prompt.details},
                             {"identities", offered},
                             {"answer", answer_word(answer)}};
        // A grant needs an identity to answer for; with none offered the prompt ends in Failed
        // below.
        if (answer == Answer::Grant && !identities.empty()) {
            try {
                // A connection of its own: the agent's is busy delivering this very prompt.
                auto own = sdbus::createSystemBusConnection();
                auto proxy = sdbus::createProxy(*own, kService, kAuthorityPath);
                // This must come before returnResults: polkit takes the end of BeginAuthentication
                // as the end of the attempt and looks then for a response to the cookie. The cast
                // makes the argument a D-Bus unsigned integer, where a plain 0 would go out as
                // signed.
                proxy->callMethod("AuthenticationAgentResponse2")
                    .onInterface(kAuthority)
                    .withArguments(static_cast<std::uint32_t>(0), prompt.cookie,
                                   identities.front());
                // Logged before the reply, here and on the other paths, so whoever sees the result
                // of the prompt finds its line already in the file.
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
        if (answer == Answer::Cancel) {
            result.returnError(
                sdbus::Error("org.freedesktop.PolicyKit1.Error.Cancelled", "dismissed"));
        } else {
            result.returnError(sdbus::Error("org.freedesktop.PolicyKit1.Error.Failed", "refused"));
        }
    }
};

Agent::Agent(fs::path folder, Decide decide, Withdraw withdraw) : state_(new State) {
    State& s = *state_;
    s.folder = std::move(folder);
    s.decide = std::move(decide);
    s.withdraw = std::move(withdraw);
    s.bus = sdbus::createSystemBusConnection();
    s.object = sdbus::createObject(*s.bus, kAgentPath);
    // Taking a Result makes the method asynchronous: the handler returns without replying, and the
    // reply goes out when the prompt's thread uses the result. That leaves the loop free to
    // deliver CancelAuthentication meanwhile.
    s.object->registerMethod("BeginAuthentication")
        .onInterface(kAgent)
        .implementedAs([&s](sdbus::Result<>&& result, std::string action_id, std::string message,
                            std::string /*icon*/, std::map<std::string, std::string> details,
                            std::string cookie, std::vector<Identity> identities) {
            Prompt prompt{std::move(action_id),
                          std::move(message),
                          std::move(details),
                          std::move(cookie),
                          {}};
            for (const auto& identity : identities) {
                const auto& fields = std::get<1>(identity);
                const auto uid = fields.find("uid");
                // Groups and other kinds are passed over: unix-user 0, unix-group 27, unix-user
                // 1000 give 0 and 1000. The full list still goes to answer_prompt.
                if (std::get<0>(identity) == "unix-user" && uid != fields.end() &&
                    uid->second.containsValueOfType<std::uint32_t>()) {
                    prompt.admin_uids.push_back(uid->second.get<std::uint32_t>());
                }
            }
            {
                // Counted before the thread starts, or the destructor could see zero while a
                // prompt is about to use the state.
                std::lock_guard lock(s.busy_mutex);
                ++s.busy;
            }
            std::thread([&s, result = std::move(result), prompt = std::move(prompt),
                         identities = std::move(identities)]() mutable {
                s.answer_prompt(std::move(result), std::move(prompt), std::move(identities));
                std::lock_guard lock(s.busy_mutex);
                --s.busy;
                // Notified with the lock held, so the destructor cannot leave its wait and free
                // the condition variable during this call.
                s.idle.notify_all();
            }).detach();
        });
    s.object->registerMethod("CancelAuthentication")
        .onInterface(kAgent)
        .implementedAs([&s](std::string cookie) {
            // withdraw is optional, and calling an empty std::function throws. It runs on the bus
            // loop's thread; the prompt itself still gets its reply from its own thread, once
            // decide returns.
            if (s.withdraw) {
                s.withdraw(cookie);
            }
        });
    s.object->finishRegistration();
    s.bus->enterEventLoopAsync();
    // polkit sends its prompts to the connection that registered: the agent's own.
    s.authority = sdbus::createProxy(*s.bus, kService, kAuthorityPath);
}

Agent::~Agent() {
    // Stopped first, so no new prompt can raise the count during the wait below. A decide that
    // does not return holds up the destructor.
    state_->bus->leaveEventLoop();
    // The prompts' threads use the state: each ends once its prompt is answered.
    std::unique_lock lock(state_->busy_mutex);
    state_->idle.wait(lock, [this] { return state_->busy == 0; });
}

std::string Agent::register_for(std::uint32_t pid) {
    const auto start = start_time_of(pid);
    if (!start) {
        return "no such process";
    }
    // The start time tells this process from a later one given the same pid. The variants carry
    // the types polkit reads: 32-bit for the pid, 64-bit for the start time.
    std::map<std::string, sdbus::Variant> details{{"pid", sdbus::Variant(pid)},
                                                  {"start-time", sdbus::Variant(*start)}};
    Identity subject{std::string("unix-process"), details};
    try {
        state_->authority->callMethod("RegisterAuthenticationAgent")
            .onInterface(kAuthority)
            .withArguments(subject, std::string("C.UTF-8"), std::string(kAgentPath));
    } catch (const sdbus::Error& e) {
        return e.getName() + ": " + e.getMessage();
    }
    return "ok";
}

void Agent::serve_requests(const std::atomic<bool>& stop) {
    const fs::path& folder = state_->folder;
    while (!stop) {
        std::error_code ec;
        // With the error code, a missing folder gives an empty sweep instead of an exception.
        for (const auto& entry : fs::directory_iterator(folder / "requests", ec)) {
            const std::string name = entry.path().filename();
            // Nine digits reach at most 999999999, which fits 32 bits, so neither stoul nor the
            // cast can overflow. Other names are dropped without an outcome.
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos ||
                name.size() > 9) {
                fs::remove(entry.path(), ec);
                continue;
            }
            const auto pid = static_cast<std::uint32_t>(std::stoul(name));
            // The start time names the outcome, so a later process of this pid cannot take it.
            const auto start = start_time_of(pid);
            const std::string outcome = register_for(pid);
            // Without a start time there is no name for an outcome, so a request for a process
            // already gone is just removed.
            if (start) {
                write_atomically(folder / "registered" / (name + "-" + std::to_string(*start)),
                                 outcome + "\n");
            }
            // Removed after the outcome is written: once requests/412 disappears,
            // registered/412-98765 is there to read, if 98765 was its start time.
            fs::remove(entry.path(), ec);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace cv::world_agent
