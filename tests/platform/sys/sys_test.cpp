#include "platform/sys/sys.h"

#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace cv::sys {
namespace {

bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// A worker's own table keeps the process's descriptors out of its reach, and ending the worker
// closes nothing of the process's.
TEST(DescriptorTable, AWorkersOwnTableSharesNothingBeyondTheStandardThree) {
    const int before = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(before, 3);
    int opened_inside = -1;
    bool owned = false;
    bool saw_before = true;
    bool saw_standard = false;
    std::thread worker([&] {
        owned = own_descriptor_table();
        saw_before = is_open(before);
        saw_standard = is_open(STDERR_FILENO);
        opened_inside = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    });
    worker.join();
    ASSERT_TRUE(owned);
    EXPECT_FALSE(saw_before);
    EXPECT_TRUE(saw_standard);
    ASSERT_GE(opened_inside, 3);
    EXPECT_TRUE(is_open(before));
    // Its first descriptor came from a table of three, whatever the process holds.
    EXPECT_EQ(opened_inside, 3);
    ::close(before);
}

} // namespace
} // namespace cv::sys
