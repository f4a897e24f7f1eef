#include "platform/text/text.h"
#include "tests/support/fixture.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// The user's locale comes from the environment, which ICU reads once on first use.
const bool environment_fixed = cv::test::use_locale_environment("tr_TR.UTF-8");

TEST(TextCurrentLocale, TurkishFromEnvironment) {
    EXPECT_EQ(cv::text::current_locale_name(), "tr_TR");
    EXPECT_EQ(cv::text::lower_current_locale("ISTANBUL"), "\xc4\xb1stanbul");
    // Comparison is locale independent: default folding even under a Turkish locale.
    EXPECT_TRUE(cv::text::equals("TITLE", "title"));
}

} // namespace
