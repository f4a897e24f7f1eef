// The world's authentication agent without its way of answering: it serves polkit's agent
// interface on the system bus, registers for the processes named in FOLDER/requests (see
// polkit_agent.cpp) and records each prompt in FOLDER/asked. What it answers is the caller's:
// a test's answer file, or a person in a dialog.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cv::world_agent {

enum class Answer { Grant, Refuse, Cancel };

const char* answer_word(Answer answer);

// One of polkit's prompts, as its BeginAuthentication call brings it.
struct Prompt {
    std::string action_id;
    std::string message; // the action's message, the request's details filled in
    std::map<std::string, std::string> details;
    std::string cookie;
    std::vector<std::uint32_t> admin_uids; // the unix-user identities offered, in order
};

// Called on a thread of its own for each prompt; may block until someone answers.
using Decide = std::function<Answer(const Prompt&)>;
// Called when polkit takes back the prompt of a cookie (its client gave up or timed out).
using Withdraw = std::function<void(const std::string& cookie)>;

class Agent {
public:
    // Connects to the system bus and serves the agent's object; throws sdbus::Error.
    Agent(std::filesystem::path folder, Decide decide, Withdraw withdraw = {});
    ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    // Registers this agent with polkit for the process pid: "ok", or why it could not.
    std::string register_for(std::uint32_t pid);
    // Registers for each process named in FOLDER/requests, writing the outcome to
    // FOLDER/registered/PID-START, until stop is set.
    void serve_requests(const std::atomic<bool>& stop);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace cv::world_agent
