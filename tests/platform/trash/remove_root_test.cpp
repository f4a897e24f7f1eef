// Permanent removal as root never enters another mounted file system. In the world,
// /etc/ssl/certs is a writable tmpfs inside the read-only /etc.
#include "platform/trash/remove.h"
#include "tests/support/fixture.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

TEST(RemoveTree, StopsAtAnotherFileSystem) {
    cv::test::require_world();
    ASSERT_TRUE(cv::test::write_file("/etc/ssl/certs/keep.pem", "keep").ok());
    EXPECT_FALSE(cv::removal::remove_tree("/etc/ssl").ok());
    struct stat st {};
    EXPECT_EQ(::lstat("/etc/ssl/certs/keep.pem", &st), 0);
}

} // namespace
