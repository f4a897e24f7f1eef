// The system log through the real syslog(3) path, received by tools/world/syslogd.
#include "platform/syslog/syslog.h"
#include "tests/support/world.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Rereads the whole log at each poll, since the daemon may write the line some time after the call
// returns. Clearing first keeps lines from an earlier poll from being counted twice. If nothing
// arrives before the wait ends, the result is empty.
std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    cv::test::eventually([&] {
        std::ifstream in("/private/var/log/system.log");
        lines.clear();
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return !lines.empty();
    });
    return lines;
}

using Syslog = cv::test::WorldTest;

TEST_F(Syslog, NoticeCarriesTheTextAsItStandsNeverAsAFormat) {
    cv::syslog::notice("NSXPC Listener: MSG %s %n 100%");
    const auto lines = log_lines();
    // A hard stop, because lines[0] below needs a line to exist.
    ASSERT_EQ(lines.size(), 1u);
    // <13>: facility user, priority notice (5).
    EXPECT_TRUE(lines[0].starts_with("<13>")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(": NSXPC Listener: MSG %s %n 100%")) << lines[0];
}

} // namespace
