// Permanent removal as root never enters another mounted file system. In the world,
// /etc/ssl/certs is a writable tmpfs inside the read-only /etc.
#include "platform/trash/remove.h"
#include "tests/support/world.h"

#include <cerrno>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

using RemoveTree = cv::test::WorldTest;

TEST_F(RemoveTree, StopsAtAnotherFileSystem) {
    ASSERT_TRUE(cv::test::write_file("/etc/ssl/certs/keep.pem", "keep").ok());
    struct stat st {};
    // Neither from above nor when named itself.
    EXPECT_FALSE(cv::removal::remove_tree("/etc/ssl").ok());
    EXPECT_EQ(::lstat("/etc/ssl/certs/keep.pem", &st), 0);
    EXPECT_EQ(cv::removal::remove_tree("/etc/ssl/certs").error().code, EXDEV);
    EXPECT_EQ(::lstat("/etc/ssl/certs/keep.pem", &st), 0);
}

} // namespace
