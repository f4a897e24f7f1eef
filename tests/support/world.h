// The base of every test that runs inside the sandbox world.
#pragma once

#include "tests/support/fixture.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

namespace cv::test {

// The check runs in the constructor, so a fixture's own SetUp cannot forget it.
class WorldTest : public ::testing::Test {
protected:
    WorldTest() { require_world(); }
};

template <class Param>
class WorldTestWithParam : public ::testing::TestWithParam<Param> {
protected:
    WorldTestWithParam() { require_world(); }
};

} // namespace cv::test
