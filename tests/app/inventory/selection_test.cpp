// The rule that the selection follows the list, without a window: records held in memory, the
// list replaced by fresh ones as a listing replaces it.
#include "app/inventory/main_controller.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cv {
namespace {

AppRecord record(const std::string& name, const std::string& path) {
    lib_TargetInstalledAppInfo::Scanned scanned;
    scanned.name = name;
    scanned.install_path = path;
    return std::make_shared<lib_TargetInstalledAppInfo>(scanned);
}

class Controller : public Form_Pelm_Controller {
public:
    AppRecord selected() const { return mpr_class_InstalledAppInfo_Seled; }
    std::size_t index() const { return mpr_uint_InstalledAppInfo_Index; }
    void list(std::vector<AppRecord> records) {
        mpu_array_TargetInstalledAppInfo = std::move(records);
    }
    void select(std::size_t row) {
        mpu_arraycontroller_InstalledApps.setSelectionIndex(row);
        fun_Notification_InstalledAppSeled();
    }
};

constexpr std::size_t kNoRow = std::numeric_limits<std::size_t>::max();

TEST(SelectionFollowsList, FoundAgainByInstallPathInAFreshList) {
    Controller c;
    c.list(
        {record("Alpha", "/Applications/Alpha.app"), record("Quill", "/Applications/Quill.app")});
    c.select(1);
    const AppRecord before = c.selected();
    // A fresh listing: new records, another order, and another application of the same name
    // elsewhere, listed first: the path decides, not the name.
    const AppRecord again = record("Quill", "/Applications/Quill.app");
    c.list({record("Quill", "/Users/jo/Applications/Quill.app"), again,
            record("Alpha", "/Applications/Alpha.app")});
    const auto place = c.fun_SelectionFollowsList(true);
    EXPECT_TRUE(place.selected);
    ASSERT_TRUE(place.listed);
    EXPECT_EQ(place.row, 1u);
    EXPECT_EQ(c.selected(), again);
    EXPECT_NE(c.selected(), before);
    EXPECT_EQ(c.index(), 1u);
}

TEST(SelectionFollowsList, ASearchThatDoesNotListItKeepsTheApplicationOnItsCard) {
    Controller c;
    c.list(
        {record("Alpha", "/Applications/Alpha.app"), record("Quill", "/Applications/Quill.app")});
    c.select(1);
    const AppRecord selected = c.selected();
    c.list({record("Alpha", "/Applications/Alpha.app")});
    const auto place = c.fun_SelectionFollowsList(true);
    EXPECT_TRUE(place.selected);
    EXPECT_FALSE(place.listed);
    // The card keeps the application; its index names no row and the list highlights none, so
    // an analysis writes on no other record.
    EXPECT_EQ(c.selected(), selected);
    EXPECT_EQ(c.index(), kNoRow);
    EXPECT_FALSE(c.mpu_arraycontroller_InstalledApps.selectionIndex().has_value());
    // Listed again later, it is found again.
    c.list(
        {record("Alpha", "/Applications/Alpha.app"), record("Quill", "/Applications/Quill.app")});
    const auto back = c.fun_SelectionFollowsList(true);
    EXPECT_TRUE(back.listed);
    EXPECT_EQ(c.index(), 1u);
    EXPECT_EQ(c.selected()->mpu_str_InstallPath(), "/Applications/Quill.app");
}

TEST(SelectionFollowsList, WaitsForTheRowsToBeShown) {
    Controller c;
    c.list(
        {record("Alpha", "/Applications/Alpha.app"), record("Quill", "/Applications/Quill.app")});
    c.select(0);
    const AppRecord selected = c.selected();
    c.list(
        {record("Quill", "/Applications/Quill.app"), record("Alpha", "/Applications/Alpha.app")});
    const auto place = c.fun_SelectionFollowsList(false);
    EXPECT_TRUE(place.listed);
    EXPECT_EQ(place.row, 1u);
    EXPECT_EQ(c.selected(), selected);
    EXPECT_EQ(c.index(), 0u);
}

TEST(SelectionFollowsList, NoSelectionStaysNone) {
    Controller c;
    c.list({record("Alpha", "/Applications/Alpha.app")});
    const auto place = c.fun_SelectionFollowsList(true);
    EXPECT_FALSE(place.selected);
    EXPECT_FALSE(place.listed);
    EXPECT_FALSE(c.selected());
}

} // namespace
} // namespace cv
