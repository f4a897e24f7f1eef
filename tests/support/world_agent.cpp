#include "tests/support/world_agent.h"

#include <fstream>
#include <stdexcept>

namespace cv::test::agent {

void set_answer(const std::string& answer) {
    std::ofstream out(std::string(kFolder) + "/answer", std::ios::trunc);
    out << answer << "\n";
    if (!out.flush()) {
        throw std::runtime_error("cannot set the world agent's answer");
    }
}

std::vector<std::string> prompts() {
    std::ifstream in(std::string(kFolder) + "/asked");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

} // namespace cv::test::agent
