// A child on two pipes, without a world: its lines in order, its end when its input is closed,
// and a child that does not end on that killed after the grace.
#include "platform/process/piped_child.h"

#include <chrono>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(PipedChild, LinesInOrderThenItsEndOnceItsInputIsClosed) {
    auto child = cv::process::PipedChild::start(
        {"/bin/sh", "-c", "echo one; echo 'two words'; cat >/dev/null; echo end; printf half"});
    ASSERT_TRUE(child.ok()) << child.error().message;
    EXPECT_GT(child->pid(), 0);
    for (const char* want : {"one", "two words"}) {
        const auto line = child->read_line();
        ASSERT_TRUE(line.ok() && line->has_value());
        EXPECT_EQ(**line, want);
    }
    child->stop();
    EXPECT_EQ(child->pid(), -1);
    const auto end = child->read_line();
    ASSERT_TRUE(end.ok() && end->has_value());
    EXPECT_EQ(**end, "end");
    // A last line without its end is not a line.
    const auto after = child->read_line();
    ASSERT_TRUE(after.ok());
    EXPECT_FALSE(after->has_value());
}

TEST(PipedChild, AChildThatIgnoresItsInputIsKilledAfterTheGrace) {
    auto child = cv::process::PipedChild::start({"/bin/sleep", "60"});
    ASSERT_TRUE(child.ok());
    child->stop(200ms);
    EXPECT_EQ(child->pid(), -1);
    const auto line = child->read_line();
    ASSERT_TRUE(line.ok());
    EXPECT_FALSE(line->has_value());
    EXPECT_FALSE(cv::process::PipedChild::start({"relative"}).ok());
}

} // namespace
