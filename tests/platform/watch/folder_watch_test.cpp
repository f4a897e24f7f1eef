// Arrivals in a watched folder, without a world: what is made in it or moved into it, by name,
// and the folder's own end; a link is never watched in its target's place.
#include "platform/watch/folder_watch.h"
#include "tests/support/scratch.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(FolderWatch, TellsWhatIsMadeOrMovedInByNameAndTheFoldersEnd) {
    cv::test::ScratchDir scratch("watch");
    const fs::path trash = fs::path(scratch.path()) / "Trash";
    const fs::path elsewhere = fs::path(scratch.path()) / "Applications";
    fs::create_directories(trash);
    fs::create_directories(elsewhere / "Gone.app" / "Contents");
    auto watch = cv::watch::FolderWatch::open(trash);
    ASSERT_TRUE(watch.ok()) << watch.error().message;

    fs::rename(elsewhere / "Gone.app", trash / "Gone.app");
    std::ofstream(trash / "note.txt") << "x";
    // Inside what arrived is not the watched folder's.
    std::ofstream(trash / "Gone.app" / "Contents" / "Info.plist") << "x";
    std::vector<std::string> names;
    while (names.size() < 2) {
        const auto arrivals = watch->wait(false);
        ASSERT_TRUE(arrivals.ok()) << arrivals.error().message;
        EXPECT_FALSE(arrivals->input_ended);
        EXPECT_FALSE(arrivals->folder_gone);
        names.insert(names.end(), arrivals->names.begin(), arrivals->names.end());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Gone.app", "note.txt"}));

    fs::remove_all(trash);
    bool gone = false;
    for (int i = 0; i < 8 && !gone; ++i) {
        const auto arrivals = watch->wait(false);
        ASSERT_TRUE(arrivals.ok());
        gone = arrivals->folder_gone;
    }
    EXPECT_TRUE(gone);
}

TEST(FolderWatch, ALinkToAFolderIsNotWatched) {
    cv::test::ScratchDir scratch("watch");
    const fs::path target = fs::path(scratch.path()) / "target";
    fs::create_directories(target);
    fs::create_directory_symlink(target, fs::path(scratch.path()) / "link");
    EXPECT_FALSE(cv::watch::FolderWatch::open((fs::path(scratch.path()) / "link").string()).ok());
    EXPECT_FALSE(cv::watch::FolderWatch::open((fs::path(scratch.path()) / "none").string()).ok());
}

} // namespace
