#include "platform/bom/bom.h"
#include "tests/support/bom_writer.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace w = cv::test::bom;
using cv::bom::Entry;
using cv::bom::Type;

void put32_at(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>((v >> (24 - 8 * static_cast<unsigned>(i))) & 0xff);
    }
}

std::uint32_t get32_at(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return v;
}

TEST(BomReader, ReadsAnInstallersPathsInOrder) {
    const std::string bytes =
        w::write_paths({{"Applications/Lumen.app/Contents/Info.plist", w::kFile},
                        {"Library/LaunchDaemons/com.lumen.d.plist", w::kFile},
                        {"usr/local/bin/lumen", w::kLink}});
    const auto paths = cv::bom::read_paths(bytes);
    ASSERT_TRUE(paths.has_value());
    const std::vector<Entry> expected = {
        {"Applications", Type::Folder},
        {"Applications/Lumen.app", Type::Folder},
        {"Applications/Lumen.app/Contents", Type::Folder},
        {"Applications/Lumen.app/Contents/Info.plist", Type::File},
        {"Library", Type::Folder},
        {"Library/LaunchDaemons", Type::Folder},
        {"Library/LaunchDaemons/com.lumen.d.plist", Type::File},
        {"usr", Type::Folder},
        {"usr/local", Type::Folder},
        {"usr/local/bin", Type::Folder},
        {"usr/local/bin/lumen", Type::Link},
    };
    EXPECT_EQ(*paths, expected);
}

TEST(BomReader, FollowsTheChainOfLeavesUnderAnInnerNode) {
    std::vector<std::pair<std::string, std::uint8_t>> files;
    for (int i = 0; i < 1000; ++i) {
        files.emplace_back("opt/many/file" + std::to_string(i), w::kFile);
    }
    const auto paths = cv::bom::read_paths(w::write(w::records_of(files), 7));
    ASSERT_TRUE(paths.has_value());
    ASSERT_EQ(paths->size(), 1002u);
    EXPECT_EQ(paths->back().path, "opt/many/file999");
}

TEST(BomReader, KeepsNamesAsTheyStandForTheCallerToJudge) {
    // ".." is a name the format can carry; whoever takes paths from a BOM must judge it.
    const auto paths = cv::bom::read_paths(
        w::write({{1, 0, ".", w::kFolder}, {2, 1, "..", w::kFolder}, {3, 2, "etc", w::kFolder}}));
    ASSERT_TRUE(paths.has_value());
    ASSERT_EQ(paths->size(), 2u);
    EXPECT_EQ((*paths)[1].path, "../etc");
}

// Each row: bytes no reader may take, and why.
struct Refused {
    const char* name;
    std::string bytes;
};

std::vector<Refused> refused_cases() {
    const std::string good = w::write_paths({{"Applications/A.app", w::kFolder}});
    std::vector<Refused> rows;
    rows.push_back({"empty", ""});
    rows.push_back({"header_only", good.substr(0, 32)});
    rows.push_back({"truncated", good.substr(0, good.size() - 9)});
    std::string magic = good;
    magic[0] = 'X';
    rows.push_back({"wrong_magic", magic});
    std::string table = good;
    put32_at(table, 16, 0xfffffff0u);
    rows.push_back({"block_table_past_the_end", table});
    std::string count = good;
    put32_at(count, get32_at(good, 16), 0x7fffffffu);
    rows.push_back({"block_count_past_the_table", count});
    rows.push_back(
        {"cycle_of_parents",
         w::write({{1, 0, ".", w::kFolder}, {2, 3, "a", w::kFolder}, {3, 2, "b", w::kFolder}})});
    rows.push_back(
        {"parent_missing", w::write({{1, 0, ".", w::kFolder}, {2, 9, "a", w::kFolder}})});
    rows.push_back(
        {"one_id_twice",
         w::write({{1, 0, ".", w::kFolder}, {2, 1, "a", w::kFile}, {2, 1, "b", w::kFile}})});
    rows.push_back(
        {"name_with_a_slash", w::write({{1, 0, ".", w::kFolder}, {2, 1, "a/b", w::kFile}})});
    rows.push_back({"empty_name", w::write({{1, 0, ".", w::kFolder}, {2, 1, "", w::kFile}})});
    std::vector<w::Record> deep = {{1, 0, ".", w::kFolder}};
    for (std::uint32_t id = 2; id < 200; ++id) {
        deep.push_back({id, id - 1, "d", w::kFolder});
    }
    rows.push_back({"deeper_than_the_cap", w::write(deep)});
    std::vector<w::Record> long_path = {{1, 0, ".", w::kFolder}};
    for (std::uint32_t id = 2; id < 30; ++id) {
        long_path.push_back({id, id - 1, std::string(200, 'n'), w::kFolder});
    }
    rows.push_back({"path_longer_than_path_max", w::write(long_path)});
    // The next leaf of the last leaf pointing back at the first.
    std::string looped = w::write(w::records_of({{"a", w::kFile}, {"b", w::kFile}}), 1);
    {
        // The leaves are the 4096-byte blocks flagged as leaves.
        const std::uint32_t table_at = get32_at(looped, 16);
        const std::uint32_t blocks = get32_at(looped, table_at);
        std::vector<std::uint32_t> leaves;
        for (std::uint32_t i = 1; i < blocks; ++i) {
            const std::uint32_t at = get32_at(looped, table_at + 4 + i * 8);
            const std::uint32_t len = get32_at(looped, table_at + 8 + i * 8);
            if (len == 4096 && looped[at] == 0 && looped[at + 1] == 1) {
                leaves.push_back(i);
            }
        }
        EXPECT_EQ(leaves.size(), 3u);
        if (leaves.size() == 3) {
            const std::uint32_t last_at = get32_at(looped, table_at + 4 + leaves.back() * 8);
            put32_at(looped, last_at + 4, leaves.front());
        }
    }
    rows.push_back({"leaves_in_a_loop", looped});
    return rows;
}

TEST(BomReader, RefusesWhatIsNoBomWithinTheLimits) {
    for (const Refused& row : refused_cases()) {
        EXPECT_FALSE(cv::bom::read_paths(row.bytes).has_value()) << row.name;
    }
    // The loop above is made from a list the reader takes unchanged.
    EXPECT_TRUE(cv::bom::read_paths(w::write(w::records_of({{"a", w::kFile}, {"b", w::kFile}}), 1))
                    .has_value());
}

TEST(BomReader, HoldsToItsCaps) {
    std::vector<std::pair<std::string, std::uint8_t>> files;
    for (int i = 0; i < 100; ++i) {
        files.emplace_back("f" + std::to_string(i), w::kFile);
    }
    const std::string bytes = w::write_paths(files);
    cv::bom::Limits few;
    few.max_paths = 50;
    EXPECT_FALSE(cv::bom::read_paths(bytes, few).has_value());
    cv::bom::Limits small;
    small.max_bytes = bytes.size() - 1;
    EXPECT_FALSE(cv::bom::read_paths(bytes, small).has_value());
    cv::bom::Limits enough;
    enough.max_paths = 101;
    enough.max_bytes = bytes.size();
    EXPECT_TRUE(cv::bom::read_paths(bytes, enough).has_value());
}

// The fuzzing corpus: a file's name says what the reader must make of it, "accept-..." paths,
// "refuse-..." none; a file the fuzzer finds is added under such a name.
TEST(BomCorpus, EveryFileGivesWhatItsNameSays) {
    std::vector<std::string> names;
    if (DIR* d = opendir(CV_BOM_CORPUS)) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') {
                names.emplace_back(e->d_name);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    ASSERT_FALSE(names.empty()) << CV_BOM_CORPUS;
    for (const std::string& name : names) {
        std::ifstream in(std::string(CV_BOM_CORPUS) + "/" + name, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const bool accept = name.rfind("accept-", 0) == 0;
        ASSERT_TRUE(accept || name.rfind("refuse-", 0) == 0) << name;
        EXPECT_EQ(cv::bom::read_paths(bytes.str()).has_value(), accept) << name;
    }
}

} // namespace
