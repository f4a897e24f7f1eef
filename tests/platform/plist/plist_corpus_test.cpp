// Every file of the fuzzing corpus through the reader. A file's name says what the reader must
// make of it: "accept-..." gives a value, "refuse-..." gives none; a new file (one the fuzzer
// found) is named the same way when it is added.
#include "platform/plist/plist.h"

#include <algorithm>
#include <dirent.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<std::string> corpus_files() {
    std::vector<std::string> names;
    if (DIR* d = opendir(CV_PLIST_CORPUS)) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') {
                names.emplace_back(e->d_name);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool starts_with(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

TEST(PlistCorpus, EveryFileGivesWhatItsNameSays) {
    const auto names = corpus_files();
    ASSERT_FALSE(names.empty()) << CV_PLIST_CORPUS;
    int accepted = 0;
    int refused = 0;
    for (const std::string& name : names) {
        const std::string path = std::string(CV_PLIST_CORPUS) + "/" + name;
        ASSERT_TRUE(starts_with(name, "accept-") || starts_with(name, "refuse-"))
            << name << ": name a corpus file after what the reader must make of it";
        const auto value = cv::plist::read_file(path);
        if (starts_with(name, "accept-")) {
            EXPECT_TRUE(value) << name;
            accepted += value ? 1 : 0;
            // What was read can be written and read back.
            if (value) {
                EXPECT_TRUE(cv::plist::parse(cv::plist::to_xml(*value))) << name;
            }
        } else {
            EXPECT_FALSE(value) << name;
            refused += value ? 0 : 1;
        }
        // The scanner's reader takes the same files.
        EXPECT_EQ(cv::plist::Document::read_file(path).has_value(), value.has_value()) << name;
    }
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
