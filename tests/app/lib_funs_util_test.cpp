#include "app/lib_funs_util.h"
#include "tests/support/scratch.h"

#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace cv {
namespace {

struct SizeCase {
    std::uint64_t bytes;
    const char* text;
};

TEST(SizeText, PowersOf1024WithTwoDecimals) {
    const SizeCase cases[] = {
        {0, "0 Bytes"},
        {1, "1 Bytes"},
        {1023, "1023 Bytes"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048575, "1024.00 KB"},
        {1048576, "1.00 MB"},
        {3407872, "3.25 MB"},
        {1073741823, "1024.00 MB"},
        {1073741824, "1.00 GB"},
        {5ull << 40, "5120.00 GB"},
        {UINT64_MAX, "17179869184.00 GB"},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(lib_funs_util::fun_File_SizeToStr(c.bytes), c.text) << c.bytes;
    }
}

// The text is made with whole numbers; it must read as the quotient formatted in a double does,
// rounding ties (exact in binary) to even, over every size up to a few megabytes and a spread of
// large ones.
TEST(SizeText, SameAsTheQuotientFormattedInADouble) {
    const auto as_double = [](std::uint64_t bytes) {
        std::uint64_t unit = 1024;
        const char* label = " KB";
        if (bytes >= (std::uint64_t{1} << 30)) {
            unit = std::uint64_t{1} << 30;
            label = " GB";
        } else if (bytes >= (std::uint64_t{1} << 20)) {
            unit = std::uint64_t{1} << 20;
            label = " MB";
        }
        char buf[64];
        const double value = static_cast<double>(bytes) / static_cast<double>(unit);
        const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
        return std::string(buf, end.ptr) + label;
    };
    std::vector<std::uint64_t> sizes;
    for (std::uint64_t b = 1024; b < (std::uint64_t{3} << 20); ++b) {
        sizes.push_back(b);
    }
    std::uint64_t seed = 12345;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        sizes.push_back(1024 + (seed >> (11 + static_cast<unsigned>(i) % 40)));
    }
    // Ties: an exact half of a hundredth of each unit, above odd and even digits.
    for (std::uint64_t unit :
         {std::uint64_t{1} << 10, std::uint64_t{1} << 20, std::uint64_t{1} << 30}) {
        for (const std::uint64_t whole : {1u, 7u, 1023u, 123456u}) {
            for (std::uint64_t k = 0; k < 200; ++k) {
                sizes.push_back(whole * unit + k * unit / 200);
            }
        }
    }
    sizes.push_back((std::uint64_t{1} << 53) - 1);
    int wrong = 0;
    for (const std::uint64_t bytes : sizes) {
        const std::string text = lib_funs_util::fun_File_SizeToStr(bytes);
        if (text != as_double(bytes) && ++wrong <= 5) {
            ADD_FAILURE() << bytes << ": " << text << " against " << as_double(bytes);
        }
    }
    EXPECT_EQ(wrong, 0);
}

// A locale whose decimal mark is a comma: an installed one, or one compiled for the test from the
// C library's locale sources (package locales) into a scratch folder, kept in `made`.
bool use_comma_locale(std::optional<cv::test::ScratchDir>& made) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            return true;
        }
    }
    const std::string dir = made.emplace("locale").path();
    const std::string build =
        "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0) {
        return false;
    }
    setenv("LOCPATH", dir.c_str(), 1);
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST(SizeText, NotLocalised) {
    // A locale with a decimal comma (as a window toolkit sets it) must not change the text.
    std::optional<cv::test::ScratchDir> made;
    if (!use_comma_locale(made)) {
        GTEST_SKIP() << "no locale with a decimal comma can be had here";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 1.5);
    ASSERT_STREQ(probe, "1,50"); // the locale really is in force
    EXPECT_EQ(lib_funs_util::fun_File_SizeToStr(1536), "1.50 KB");
    EXPECT_EQ(lib_funs_util::fun_File_SizeToStr(5ull << 40), "5120.00 GB");
    std::setlocale(LC_NUMERIC, "C");
}

class ItemSize : public ::testing::Test {
protected:
    const cv::test::ScratchDir scratch_{"size"};
    const std::string dir_ = scratch_.path();
};

TEST_F(ItemSize, FileLinkAndMissingItem) {
    const std::string file = dir_ + "/big";
    std::ofstream(file) << std::string(5000, 'x');
    const std::string link = dir_ + "/link";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);

    EXPECT_EQ(lib_funs_util::fun_File_GetFileSize(file), 5000u);
    EXPECT_EQ(lib_funs_util::fun_File_GetFileSizeToStr(file), "4.88 KB");
    // The link's own size, not its target's.
    EXPECT_EQ(lib_funs_util::fun_File_GetFileSize(link), file.size());
    EXPECT_EQ(lib_funs_util::fun_File_GetFileSize(dir_ + "/missing"), 0u);
    EXPECT_EQ(lib_funs_util::fun_File_GetFileSizeToStr(dir_ + "/missing"), "");
    const std::string empty = dir_ + "/empty";
    std::ofstream{empty};
    EXPECT_EQ(lib_funs_util::fun_File_GetFileSizeToStr(empty), "");
}

TEST_F(ItemSize, LinkAndAliasTest) {
    const std::string file = dir_ + "/plain";
    std::ofstream(file) << "book not an alias";
    const std::string alias = dir_ + "/alias";
    std::ofstream(alias, std::ios::binary) << std::string("book\0\0\0\0mark\0\0\0\0rest", 20);
    const std::string short_alias = dir_ + "/short";
    std::ofstream(short_alias, std::ios::binary) << std::string("book\0\0\0\0", 8);
    const std::string link = dir_ + "/link";
    ASSERT_EQ(symlink("/nowhere", link.c_str()), 0);

    EXPECT_FALSE(lib_funs_util::fun_Path_IsSymbolicLinkorAlias(file));
    EXPECT_FALSE(lib_funs_util::fun_Path_IsSymbolicLinkorAlias(dir_));
    EXPECT_FALSE(lib_funs_util::fun_Path_IsSymbolicLinkorAlias(short_alias));
    EXPECT_FALSE(lib_funs_util::fun_Path_IsSymbolicLinkorAlias(dir_ + "/missing"));
    EXPECT_TRUE(lib_funs_util::fun_Path_IsSymbolicLinkorAlias(alias));
    EXPECT_TRUE(lib_funs_util::fun_Path_IsSymbolicLinkorAlias(link)); // dangling counts too
}

} // namespace
} // namespace cv
