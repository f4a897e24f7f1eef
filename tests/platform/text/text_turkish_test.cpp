#include "platform/text/text.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// The user's locale comes from the environment, which ICU reads once on first use.
const bool environment_fixed = [] {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "tr_TR.UTF-8", 1);
    return true;
}();

TEST(TextCurrentLocale, TurkishFromEnvironment) {
    EXPECT_EQ(cv::text::current_locale_name(), "tr_TR");
    EXPECT_EQ(cv::text::lower_current_locale("ISTANBUL"), "\xc4\xb1stanbul");
    // Comparison is locale independent: default folding even under a Turkish locale.
    EXPECT_TRUE(cv::text::equals("TITLE", "title"));
}

} // namespace
