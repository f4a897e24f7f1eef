// The window's scan runner without a window: one scan read at a time, the last request made
// meanwhile read next, what earlier requests had to prepare kept, and which results the list
// still wants.
#include "app/inventory/scan_runner.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cv {
namespace {

struct Reads {
    std::vector<ScanRequest> read;
    ScanRunner runner{[this](ScanRequest scan) { read.push_back(std::move(scan)); }};
};

ScanRequest searching(const std::string& text, std::vector<std::string>* prepared = nullptr) {
    ScanRequest scan;
    scan.search = text;
    if (prepared != nullptr) {
        scan.prepare = [prepared, text] { prepared->push_back(text); };
    }
    return scan;
}

TEST(ScanRunner, ReadsAtOnceWhenIdle) {
    Reads r;
    EXPECT_FALSE(r.runner.pending());
    r.runner.request(searching("a"));
    ASSERT_EQ(r.read.size(), 1u);
    EXPECT_EQ(r.read[0].search, "a");
    EXPECT_TRUE(r.runner.pending());
    EXPECT_TRUE(r.runner.current(r.read[0]));
    r.runner.ended();
    r.runner.read_waiting();
    EXPECT_FALSE(r.runner.pending());
    r.runner.request(searching("b"));
    ASSERT_EQ(r.read.size(), 2u);
    EXPECT_EQ(r.read[1].search, "b");
}

TEST(ScanRunner, OnlyTheLastRequestMadeMeanwhileIsRead) {
    Reads r;
    std::vector<std::string> prepared;
    r.runner.request(searching("first"));
    r.runner.request(searching("second", &prepared));
    r.runner.request(searching("third"));
    r.runner.request(searching("fourth", &prepared));
    ASSERT_EQ(r.read.size(), 1u);
    // The one in flight is no longer what the list will show, but the list still waits.
    EXPECT_FALSE(r.runner.current(r.read[0]));
    EXPECT_TRUE(r.runner.pending());
    r.runner.ended();
    EXPECT_TRUE(r.runner.pending());
    r.runner.read_waiting();
    ASSERT_EQ(r.read.size(), 2u);
    EXPECT_EQ(r.read[1].search, "fourth");
    EXPECT_TRUE(r.runner.current(r.read[1]));
    // What the replaced requests had to prepare runs too, in the order asked.
    ASSERT_TRUE(r.read[1].prepare);
    r.read[1].prepare();
    EXPECT_EQ(prepared, (std::vector<std::string>{"second", "fourth"}));
    r.runner.ended();
    r.runner.read_waiting();
    EXPECT_EQ(r.read.size(), 2u);
    EXPECT_FALSE(r.runner.pending());
}

TEST(ScanRunner, NothingIsReadWhileAScanIsInFlight) {
    Reads r;
    r.runner.request(searching("first"));
    r.runner.request(searching("second"));
    // Asked before the scan in flight was taken over: nothing new starts.
    r.runner.read_waiting();
    EXPECT_EQ(r.read.size(), 1u);
}

TEST(ScanRunner, AListingWithoutAScanReplacesWhatAScanWouldShow) {
    Reads r;
    r.runner.request(searching("a"));
    r.runner.supersede();
    EXPECT_FALSE(r.runner.current(r.read[0]));
    EXPECT_FALSE(r.runner.pending());
    r.runner.ended();
    r.runner.request(searching("b"));
    ASSERT_EQ(r.read.size(), 2u);
    EXPECT_TRUE(r.runner.current(r.read[1]));
}

} // namespace
} // namespace cv
