// The world's authentication agent (tools/world/polkit-start, tools/polkit-agent): the answer it
// gives polkit's next prompts, and the prompts it was shown.
#pragma once

#include <string>
#include <vector>

namespace cv::test::agent {

inline constexpr const char* kFolder = "/private/var/polkit-agent";

// "grant", "refuse" or "cancel".
void set_answer(const std::string& answer);
// One JSON object per prompt, oldest first: action, message, details, identities, answer.
std::vector<std::string> prompts();

} // namespace cv::test::agent
