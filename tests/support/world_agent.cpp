/*
 * Exchanges plain files with the agent in one shared folder. Registration drops a request and
 * polls for its outcome; answers and prompts are a single write or read.
 */
#include "tests/support/world_agent.h"

#include "tests/support/read_file.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace cv::test::agent {

void set_answer(const std::string& answer) {
    std::ofstream out(std::string(kFolder) + "/answer", std::ios::trunc);
    out << answer << "\n";
    // Flushing here also reports a failed open, since the stream stays failed.
    if (!out.flush()) {
        throw std::runtime_error("cannot set the world agent's answer");
    }
}

bool register_this_process() {
    const std::string stat = read_file("/proc/self/stat");
    // The command name may contain spaces or parentheses, so counting starts after the last ')':
    // field 3 comes first, and field 22, the start time, stays in `field`.
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    const std::string pid = std::to_string(::getpid());
    std::ofstream(std::string(kFolder) + "/requests/" + pid) << "\n";
    // The start time keeps a reused pid from matching an earlier process's outcome.
    const std::string answer = std::string(kFolder) + "/registered/" + pid + "-" + field;
    for (int i = 0; i < 1000; ++i) {
        std::ifstream outcome(answer);
        std::string word;
        // A missing or still empty file yields no word and is polled again, for about ten seconds.
        if (outcome >> word) {
            return word == "ok";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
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
