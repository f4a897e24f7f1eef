// What identifier an item of the library is named by, and whose vendor it is: pure rules.
#include "shared/leftover_match.h"
#include "shared/orphan_finder.h"

#include <gtest/gtest.h>

namespace {

// Checks two pure text rules by tables of input and expected result: which identifier a file name
// holds, and which vendor an identifier belongs to. The cases need no world or files, and each
// failure prints its input.
TEST(IdentifierInName, TakesOffPrefixesEndingsAndHostParts) {
    const std::pair<const char*, const char*> cases[] = {
        {"com.vendor.app", "com.vendor.app"},
        {"com.vendor.app.plist", "com.vendor.app"},
        {"com.vendor.app.savedState", "com.vendor.app"},
        {"com.vendor.app.binarycookies", "com.vendor.app"},
        {"COM.VENDOR.APP.PLIST", "COM.VENDOR.APP"},
        {"com.vendor.app.ShipIt", "com.vendor.app.ShipIt"},
        {"ABCDE12345.com.vendor.group", "com.vendor.group"},
        {"group.com.vendor.shared", "com.vendor.shared"},
        {"io.mpv.5F3C1C52-9A3E-4B7A-8B0C-2D1E6F7A8B9C.plist", "io.mpv"},
        {"com.vendor.app.001122aabbcc.plist", "com.vendor.app"},
        {"io.mpv.sfl3", "io.mpv"},
        // None: one label, a dot first, a space, a team's group of one label.
        {"loginwindow.plist", ""},
        {".GlobalPreferences.plist", ""},
        {"com.vendor.My App.plist", ""},
        {"UBF8T346G9.Office", ""},
        {".plist", ""},
        {"", ""},
    };
    for (const auto& [name, identifier] : cases) {
        // No identifier is folded into an empty string so that one table covers both outcomes.
        // Endings match in any case, yet the identifier keeps its own: COM.VENDOR.APP.PLIST gives
        // COM.VENDOR.APP.
        const auto got = cv::leftovers::identifier_in_name(name);
        EXPECT_EQ(got ? std::string(*got) : std::string(), identifier) << name;
    }
}

TEST(VendorOf, IsTheFirstTwoLabelsOrThreeUnderACodeHost) {
    // Vendors come out in lower case, so differently written identifiers compare equal. Under a
    // code host the third label names the owner: com.github.atom.ShipIt gives com.github.atom,
    // while com.github has no third label and stays whole.
    const std::pair<const char*, const char*> cases[] = {
        {"com.vendor.app.helper", "com.vendor"},
        {"Com.Vendor.App", "com.vendor"},
        {"io.mpv", "io.mpv"},
        {"com.github.atom.ShipIt", "com.github.atom"},
        {"io.github.someone.tool", "io.github.someone"},
        {"com.github", "com.github"},
        {"com.googlecode.iterm2", "com.googlecode.iterm2"},
        {"not an identifier", ""},
        {"single", ""},
    };
    for (const auto& [identifier, vendor] : cases) {
        EXPECT_EQ(cv::orphans::vendor_of(identifier), vendor) << identifier;
    }
}

} // namespace
