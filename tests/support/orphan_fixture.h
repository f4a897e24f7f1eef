// The fixture of a Mac's library after some applications were removed: the leftover fixture's
// applications installed with their files, bundles installed outside the applications folders,
// removed applications' leftovers, and what no finder of orphans may offer, kept as data
// (tests/data/orphans/library.json) and laid out in a world by these builders.
#pragma once

#include "tests/support/leftover_fixture.h"

#include <map>
#include <string>
#include <vector>

namespace cv::test {

struct RemovedApp {
    std::string name;
    std::string identifier;
    std::string path; // where it was installed
    std::vector<LeftoverItem> leftovers;
};

struct OrphanFixture {
    LeftoverFixture installed;        // every application there, with its files
    std::vector<LeftoverApp> bundles; // installed bundles outside the applications folders
    std::vector<LeftoverItem> files;  // other files that are there (programs of jobs in use)
    std::vector<RemovedApp> removed;  // gone, with what they left
    std::map<std::string, std::string> expected; // what the finder offers: path -> group
    std::vector<LeftoverItem> left_alone;        // never offered, each with why
    std::map<std::string, std::string> owners;   // path -> the other user whose item it is
};

// The fixture in the repository (CV_ORPHAN_DATA at build time), for the given home folder.
OrphanFixture load_orphan_fixture(const std::string& home);

// Makes the installed applications and their files, the bundles, the files, the removed
// applications' leftovers and what stays; items of another user are given to that user.
cv::Status lay_out_orphan_fixture(const OrphanFixture& fixture, const std::string& home,
                                  uid_t owner, gid_t group);

} // namespace cv::test
