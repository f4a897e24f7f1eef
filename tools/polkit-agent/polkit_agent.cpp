// cv-polkit-agent FOLDER: the sandbox world's authentication agent, run as root.
//
// polkit asks an agent to authenticate the user of a process before it grants an action that
// needs it. Here nobody types a password: the test decides the answer, as root, since the answer
// is the administrator's. FOLDER (made by tools/world/polkit-start) holds
//   answer            root's: "grant", "refuse" or "cancel" (missing or anything else: refuse);
//                     "hold-grant" writes "holding" and grants once "release" appears (root's:
//                     a test acts while the prompt is open);
//                     several words answer the coming prompts in turn, each prompt taking the
//                     first and leaving the rest, and the last one every prompt after it
//   requests/PID      anyone's: ask the agent to register for the process PID (any content)
//   registered/PID-START  written once it is (START: the process's start time): "ok", or the
//                     reason it could not
//   asked             one JSON object per line for each prompt: action, message (polkit fills
//                     the request's details into the action's message; it hands an agent no
//                     caller details of its own), details, identities offered, the answer given
// Grant answers polkit with AuthenticationAgentResponse2 for the first identity offered, refuse
// fails the prompt (org.freedesktop.PolicyKit1.Error.Failed) and cancel dismisses it
// (org.freedesktop.PolicyKit1.Error.Cancelled), as a person closing the dialog would.
// cv-polkit-dialog (dialog/) is the same agent with a person answering instead.
#include "tools/polkit-agent/agent.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sdbus-c++/sdbus-c++.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Prompts may come at once, each on a thread of its own: one takes its line at a time.
std::mutex g_answer_mutex;

cv::world_agent::Answer read_answer(const std::filesystem::path& folder, bool& hold) {
    std::lock_guard lock(g_answer_mutex);
    std::vector<std::string> words;
    {
        std::ifstream in(folder / "answer");
        for (std::string word; in >> word;) {
            words.push_back(word);
        }
    }
    if (words.size() > 1) {
        const std::filesystem::path temp = folder / "answer.tmp";
        {
            std::ofstream out(temp, std::ios::trunc);
            for (std::size_t i = 1; i < words.size(); ++i) {
                out << words[i] << "\n";
            }
        }
        std::filesystem::permissions(temp, std::filesystem::perms(0644));
        std::filesystem::rename(temp, folder / "answer");
    }
    const std::string word = words.empty() ? std::string() : words.front();
    hold = word == "hold-grant";
    if (word == "grant" || hold) {
        return cv::world_agent::Answer::Grant;
    }
    return word == "cancel" ? cv::world_agent::Answer::Cancel : cv::world_agent::Answer::Refuse;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cv-polkit-agent FOLDER\n");
        return 64;
    }
    const std::filesystem::path folder = argv[1];
    try {
        cv::world_agent::Agent agent(folder, [&folder](const cv::world_agent::Prompt&) {
            bool hold = false;
            const cv::world_agent::Answer answer = read_answer(folder, hold);
            if (hold) {
                { std::ofstream(folder / "holding") << "open\n"; }
                // Up to a minute: polkit gives up on an agent later than that.
                for (int i = 0; i < 6000 && !std::filesystem::exists(folder / "release"); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                std::error_code ec;
                std::filesystem::remove(folder / "release", ec);
                std::filesystem::remove(folder / "holding", ec);
            }
            return answer;
        });
        // Told we are up only now: a request from here on is served.
        { std::ofstream(folder / "ready.tmp") << "ok\n"; }
        std::filesystem::permissions(folder / "ready.tmp", std::filesystem::perms(0644));
        std::filesystem::rename(folder / "ready.tmp", folder / "ready");
        const std::atomic<bool> never{false};
        agent.serve_requests(never);
    } catch (const sdbus::Error& e) {
        std::fprintf(stderr, "cv-polkit-agent: %s: %s\n", e.getName().c_str(),
                     e.getMessage().c_str());
        return 1;
    }
}
