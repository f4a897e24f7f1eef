// The world's authentication agent (tools/world/polkit-start, tools/polkit-agent): the answer it
// gives polkit's next prompts, and the prompts it was shown.
#pragma once

#include <string>
#include <vector>

namespace cv::test::agent {

inline constexpr const char* kFolder = "/private/var/polkit-agent";

// "grant", "refuse" or "cancel", as the administrator: only root may write it. A test running
// as the world's user has a start command write its answers, several words for prompts in turn.
void set_answer(const std::string& answer);
// Has the agent register for this very process, so polkit asks it for what this process is
// authorized for; true once it has.
bool register_this_process();
// One JSON object per prompt, oldest first: action, message, details, identities, answer.
std::vector<std::string> prompts();

} // namespace cv::test::agent
