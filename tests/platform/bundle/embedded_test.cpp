// Sections read from an executable image that root takes from a folder the user can write:
// the helper's real sections, and images cut or bent so that an offset points outside.
#include "platform/bundle/embedded.h"

#include <cstring>
#include <elf.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The bytes are copied into a header instead of being cast, which avoids any question of
// alignment. The image must hold at least sizeof(Elf64_Ehdr) bytes.
Elf64_Ehdr header_of(const std::string& image) {
    Elf64_Ehdr h{};
    std::memcpy(&h, image.data(), sizeof h);
    return h;
}

// Overwrites the header in place and leaves the size of the image alone, under the same minimum
// size as header_of().
void set_header(std::string& image, const Elf64_Ehdr& h) {
    std::memcpy(image.data(), &h, sizeof h);
}

TEST(EmbeddedSection, TheHelperCarriesItsJobDescriptionAndInformationList) {
    const std::string helper = read_all(CV_HELPER);
    auto job = cv::bundle::embedded_section(helper, "__launchd_plist");
    ASSERT_TRUE(job.ok()) << job.error().message;
    EXPECT_NE(job->find("<key>MachServices</key>"), std::string::npos);
    EXPECT_NE(job->find(CV_HELPER_LABEL), std::string::npos);
    auto info = cv::bundle::embedded_section(helper, "__info_plist");
    ASSERT_TRUE(info.ok());
    EXPECT_NE(info->find("SMAuthorizedClients"), std::string::npos);
    // The name is one letter short of a real section, so a match by prefix would wrongly succeed.
    EXPECT_FALSE(cv::bundle::embedded_section(helper, "__launchd_plis").ok()) << "exact names";
}

// Each case damages its own copy of the real helper and asks for a section the intact file does
// have, so the failure comes from the damage.
TEST(EmbeddedSection, AMalformedImageGivesAnErrorAndNeverReadsOutsideIt) {
    const std::string helper = read_all(CV_HELPER);
    // The cases write to the first bytes and copy whole headers, which is only valid on an image
    // larger than one header.
    ASSERT_GT(helper.size(), sizeof(Elf64_Ehdr));
    struct Case {
        const char* name;
        std::function<void(std::string&)> bend;
    };
    const Case cases[] = {
        {"empty", [](std::string& i) { i.clear(); }},
        {"not ELF", [](std::string& i) { i[0] = 'X'; }},
        {"header only", [](std::string& i) { i.resize(sizeof(Elf64_Ehdr)); }},
        {"cut before the section table", [](std::string& i) { i.resize(i.size() / 2); }},
        {"32-bit class", [](std::string& i) { i[EI_CLASS] = ELFCLASS32; }},
        {"section table far outside",
         [](std::string& i) {
             auto h = header_of(i);
             // This offset is 2^64 - 9, so adding the size of even one 64-byte entry wraps round
             // to 55. A check that compares offset plus size with the image size would let it
             // through.
             h.e_shoff = ~0ULL - 8;
             set_header(i, h);
         }},
        {"names index past the table",
         [](std::string& i) {
             auto h = header_of(i);
             // Valid indexes run from 0 to e_shnum - 1, so this is the first one past the end.
             h.e_shstrndx = h.e_shnum;
             set_header(i, h);
         }},
        {"too many sections",
         [](std::string& i) {
             auto h = header_of(i);
             // 65535 entries of 64 bytes would need 4194240 bytes from e_shoff on.
             h.e_shnum = 0xffff;
             set_header(i, h);
         }},
    };
    for (const auto& c : cases) {
        std::string image = helper;
        c.bend(image);
        auto section = cv::bundle::embedded_section(image, "__launchd_plist");
        EXPECT_FALSE(section.ok()) << c.name;
    }
}

} // namespace
