// What the window takes from a line of the Trash watch's agent: only an application bundle
// directly in the user's Trash, whatever else a line names.
#include "app/removal/trash_watch.h"

#include <gtest/gtest.h>

namespace {

const std::string kTrash = "/Users/jo/.Trash";

TEST(TrashWatchLine, OnlyABundleDirectlyInTheTrash) {
    const struct {
        std::string line;
        std::optional<std::string> bundle;
    } cases[] = {
        {"arrived\t/Users/jo/.Trash/Driftwood.app", "/Users/jo/.Trash/Driftwood.app"},
        {"arrived\t/Users/jo/.Trash/Old Tool.APP", "/Users/jo/.Trash/Old Tool.APP"},
        {"arrived\t/Users/jo/.Trash/notes.txt", std::nullopt},
        {"arrived\t/Users/jo/.Trash/.app", std::nullopt},
        {"arrived\t/Users/jo/.Trash/inner/Driftwood.app", std::nullopt},
        {"arrived\t/Users/jo/.Trash/../Applications/Driftwood.app", std::nullopt},
        {"arrived\t/Applications/Driftwood.app", std::nullopt},
        {"arrived\t/Users/sam/.Trash/Driftwood.app", std::nullopt},
        {"arrived\t/Users/jo/.Trash/", std::nullopt},
        {"moved\t/Users/jo/.Trash/Driftwood.app", std::nullopt},
        {"/Users/jo/.Trash/Driftwood.app", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cv::trashed_bundle_of(c.line, kTrash), c.bundle) << c.line;
    }
}

} // namespace
