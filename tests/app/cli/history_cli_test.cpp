// clearvane-cli history and restore as the world's user, after removals by the root helper under
// the service manager: what the history says went where, against the disk; what restore puts
// back, byte for byte, and what it refuses; a history across runs, root's removals for a user,
// the leftovers of removed applications, and a damaged history file.
#include "tests/app/cli/installed.h"
#include "tests/support/as_user.h"
#include "tests/support/cli_json.h"
#include "tests/support/read_file.h"
#include "tests/support/world_agent.h"
#include "tests/support/world_helpers.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using cv::test::present;
using cv::test::touch;

using namespace cv::test::installed;
const std::string kHome = "/Users/jo";
const std::string kLib = kHome + "/Library";
const std::string kUserTrash = kHome + "/.Trash";
// This is jo's own history. Root keeps another for what its removals take outside the homes. The
// tests open this path directly to check owner, mode and raw bytes, which the command's output
// does not show.
const std::string kHistory =
    kLib + "/Application Support/" + std::string(APP_IDENTIFIER) + "/History.plist";

// A shell prefix, not a whole command: callers append kCli straight after it with no space
// between, so it has to end in its own separator.
const std::string kAsJo = cv::test::as_user_command(cv::test::jo_at_home().registered_with_agent());

// The arguments reach the shell as they stand, so a path with a space needs its own quotes, as in
// '/Applications/Skylark Notes.app'. With /dev/null as input, a prompt meets end of file instead
// of waiting for an answer. Messages on standard error are read with run_for_errors instead.
cv::test::CommandOutcome as_jo(const std::string& args) {
    return cv::test::run_command(kAsJo + kCli + " " + args + " </dev/null");
}

// Without the prefix the command runs with the test's own rights, which have to be root's for the
// chown calls too, and so it reads root's history, not jo's.
cv::test::CommandOutcome as_root(const std::string& args) {
    return cv::test::run_command(kCli + " " + args + " </dev/null");
}

// Files the test writes belong to the user it runs as, so whatever stands for jo's data is handed
// over here afterwards. A failed ASSERT leaves this helper but does not stop the calling test.
void chown_jo(const std::string& path) {
    ASSERT_EQ(std::system(("chown -R jo:staff '" + path + "'").c_str()), 0) << path;
}

// A file that cannot be opened reads as an empty string, so where absence matters the tests check
// it with present().
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces an existing file and creates missing parent folders. Those folders belong to the test's
// user as well, which is why callers chown a whole tree and not just the file.
void write(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Each item given and everything below it: its type, mode and, for a file, a hash of its bytes.
std::map<std::string, std::string> manifest(const std::vector<std::string>& items) {
    std::map<std::string, std::string> out;
    // lstat describes a symbolic link itself and not its target, so an item replaced by a link to
    // the same content still gives a different line.
    const auto one = [&](const fs::path& p) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            // A missing item gets a line of its own instead of being left out, so comparing two
            // manifests shows a loss as a changed value.
            out[p.string()] = "missing";
            return;
        }
        // st_mode holds type and permissions in one decimal number: a regular file with mode 0640
        // is octal 0100640, so jo's line starts "33184 501". The owner counts too, so an item put
        // back as root's would differ.
        std::string line = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid);
        if (S_ISREG(st.st_mode)) {
            // std::hash is only sure to give equal results within one run of a program. That is
            // enough here, as both manifests compared come from the same test process.
            line += " " + std::to_string(std::hash<std::string>{}(read(p.string())));
        }
        out[p.string()] = line;
    };
    for (const std::string& item : items) {
        one(item);
        std::error_code ec;
        // symlink_status keeps a link to a folder from being walked as a folder, which would bring
        // in files that lie outside the item.
        if (fs::is_directory(fs::symlink_status(item, ec))) {
            for (const auto& e : fs::recursive_directory_iterator(item, ec)) {
                one(e.path());
            }
        }
    }
    return out;
}

// Device and inode together identify a file whatever its name. A rename within one volume keeps
// both, while a new folder made under the old name gets a different pair.
struct Inode {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};
// Looks at the entry itself without following a link, and gives nullopt when there is none, so a
// caller has to check before comparing numbers.
std::optional<Inode> inode_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return Inode{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

class HistoryCli : public cv::test::WorldTest {
protected:
    // Set anew before each test, so none depends on the answer an earlier one left behind.
    void SetUp() override { cv::test::agent::set_answer("grant"); }

    // Skylark Notes with leftovers in jo's home (the user's sweep, to jo's Trash) and in the
    // system's folders (root's sweep, to root's Trash); answers the user's.
    std::vector<std::string> lay_out_skylark() {
        // EXPECT and not ASSERT, because a function that returns a value cannot use the ASSERT
        // macros, which return without one.
        EXPECT_TRUE(cv::test::make_app("/Applications/Skylark Notes.app", "Skylark Notes",
                                       "com.skylarksoft.notes")
                        .ok());
        // The order is part of the contract, as tests pick items by index: 0 the cache, 1 the
        // preferences, 2 the container, 3 the saved state.
        const std::vector<std::string> mine = {
            kLib + "/Caches/com.skylarksoft.notes",
            kLib + "/Preferences/com.skylarksoft.notes.plist",
            kLib + "/Containers/com.skylarksoft.notes",
            kLib + "/Saved Application State/com.skylarksoft.notes.savedState",
        };
        // The cache has a nested folder, a larger file and, through the chmod below, a file with
        // mode 0640, so the manifest shows whether depth, bytes and permissions survive the way to
        // the Trash and back.
        write(mine[0] + "/db/cache.db", std::string(70000, 'c'));
        write(mine[0] + "/notes.txt", "some notes\n");
        write(mine[1], "<plist version=\"1.0\"><dict/></plist>\n");
        write(mine[2] + "/Data/Library/Preferences/x.plist", "contained");
        write(mine[3] + "/windows.plist", "windows");
        ::chmod((mine[0] + "/notes.txt").c_str(), 0640);
        // Has to follow the writes above, which leave files owned by the test's user. The system's
        // items below are left out of it on purpose: they belong to root's sweep.
        chown_jo(kLib);
        touch("/Library/Caches/com.skylarksoft.notes/data");
        // The job's program lies inside the bundle, which ties the job to the application.
        cv::test::write_job(
            "/Library/LaunchDaemons/com.skylarksoft.notes.daemon.plist",
            {"/Applications/Skylark Notes.app/Contents/MacOS/daemon", std::nullopt, false});
        return mine;
    }

    // Throws on output that is not JSON, which fails the test, so callers mostly check the exit
    // status first to get a clearer message.
    static nlohmann::json json_of(const cv::test::CommandOutcome& r) {
        return nlohmann::json::parse(r.out);
    }

    // The removal's items in the history, by path.
    static std::map<std::string, nlohmann::json> items_of(const nlohmann::json& removal) {
        // Two entries with the same path would collapse into one here, and the comparison of sizes
        // with the removal's report would then fail.
        std::map<std::string, nlohmann::json> out;
        for (const auto& item : removal["items"]) {
            out[item["path"].get<std::string>()] = item;
        }
        return out;
    }
};

// Two numbers run through this test: mine.size(), which is 4, for what can come back, and
// `outside`, counted from the plan before anything moves, for what cannot. Plan, history and
// restore each have to agree with them.
TEST_F(HistoryCli, ListsWhereEachItemWentAsTheDiskShowsAndPutsTheUsersBackByteForByte) {
    const std::vector<std::string> mine = lay_out_skylark();
    const auto before = manifest(mine);

    // Before the removal, said plainly: what will not come back.
    const auto dry = as_jo("remove '/Applications/Skylark Notes.app' --dry-run --json");
    ASSERT_EQ(dry.status, 0) << dry.out;
    EXPECT_EQ(cv::test::schema_errors("remove_dry_run", dry.out), "") << dry.out;
    const auto plan = json_of(dry);
    // Starts from what is deleted outright, then adds the Trash items outside jo's home. The slash
    // after kHome matters: without it a path under /Users/joan would pass for jo's.
    std::size_t outside = plan["delete"].size();
    for (const auto& item : plan["trash"]) {
        outside += item.get<std::string>().starts_with(kHome + "/") ? 0u : 1u;
    }
    EXPECT_GE(outside, 3u) << dry.out; // the bundle, the daemon, the system's cache
    EXPECT_EQ(plan["cannot_put_back"], outside) << dry.out;
    const auto dry_text = as_jo("remove '/Applications/Skylark Notes.app' --dry-run");
    // The number stands twice, as a field of its own and in the sentence: for 3 items the line is
    // "cannot-put-back", a tab, 3, a tab, then "3 items will be deleted and cannot be put back".
    EXPECT_NE(dry_text.out.find("cannot-put-back\t" + std::to_string(outside) + "\t" +
                                std::to_string(outside) +
                                " items will be deleted and cannot be put back"),
              std::string::npos)
        << dry_text.out;
    // The dry runs above must leave no record, and a history without removals is an empty array,
    // not an error.
    EXPECT_EQ(as_jo("history --json").out, "[]\n");

    const auto removed = as_jo("remove '/Applications/Skylark Notes.app' --yes --json");
    ASSERT_EQ(removed.status, 0) << removed.out;
    const auto report = json_of(removed);

    const auto list = as_jo("history --json");
    ASSERT_EQ(list.status, 0) << list.out;
    EXPECT_EQ(cv::test::schema_errors("history", list.out), "") << list.out;
    const auto removals = json_of(list);
    ASSERT_EQ(removals.size(), 1u) << list.out;
    const auto& summary = removals[0];
    EXPECT_EQ(summary["command"], "remove");
    EXPECT_EQ(summary["name"], "Skylark Notes");
    EXPECT_EQ(summary["bundle_id"], "com.skylarksoft.notes");
    EXPECT_EQ(summary["path"], "/Applications/Skylark Notes.app");
    const std::string id = std::to_string(summary["id"].get<int>());

    const auto one = as_jo("history " + id + " --json");
    ASSERT_EQ(one.status, 0) << one.out;
    EXPECT_EQ(cv::test::schema_errors("history_one", one.out), "") << one.out;
    const auto items = items_of(json_of(one));
    // Each item the removal says went somewhere is in the history, where the disk shows it.
    std::map<std::string, std::size_t> counts;
    // Equal sizes together with the lookup of each path below check both directions: nothing
    // reported is absent from the history, and the history holds nothing extra.
    ASSERT_EQ(items.size(), report["went"].size()) << one.out << removed.out;
    for (const auto& went : report["went"]) {
        const std::string path = went["path"];
        ASSERT_TRUE(items.count(path)) << path;
        const auto& item = items.at(path);
        EXPECT_EQ(item["to"], went["to"]) << path;
        ++counts[item["to"].get<std::string>()];
        EXPECT_FALSE(present(path)) << path;
        if (item["to"] == "user-trash") {
            const std::string entry = item["entry"];
            ASSERT_TRUE(entry.starts_with(kUserTrash + "/")) << entry;
            // Skips the folder and its slash: "/Users/jo/.Trash" has 16 characters, so the name in
            // the Trash starts at offset 17.
            EXPECT_EQ(item["trash_name"], entry.substr(kUserTrash.size() + 1)) << entry;
            const auto at = inode_of(entry);
            ASSERT_TRUE(at.has_value()) << entry;
            // The recorded pair must be that of the entry now in the Trash. A name alone could not
            // tell it from another folder put there later.
            EXPECT_EQ(item["device"], at->device) << entry;
            EXPECT_EQ(item["inode"], at->inode) << entry;
            EXPECT_TRUE(item["restorable"].get<bool>());
        } else if (item["to"] == "root-trash") {
            // The entry exists, yet jo cannot restore it: being in a Trash is not enough, it has
            // to be jo's own.
            EXPECT_TRUE(present(item["entry"].get<std::string>())) << item;
            EXPECT_FALSE(item["restorable"].get<bool>());
        } else {
            EXPECT_TRUE(item["entry"].is_null()) << item;
            EXPECT_FALSE(item["restorable"].get<bool>());
        }
    }
    for (const std::string& item : mine) {
        EXPECT_EQ(items.at(item)["to"], "user-trash") << item;
    }
    EXPECT_EQ(items.at("/Applications/Skylark Notes.app")["to"], "deleted");
    EXPECT_EQ(items.at("/Library/LaunchDaemons/com.skylarksoft.notes.daemon.plist")["to"],
              "root-trash");
    // These tallies come from the single items, so the summary is checked against the details. A
    // destination that did not occur counts as 0, since the map creates it on access.
    EXPECT_EQ(summary["counts"]["user_trash"], counts["user-trash"]);
    EXPECT_EQ(summary["counts"]["root_trash"], counts["root-trash"]);
    EXPECT_EQ(summary["counts"]["deleted"], counts["deleted"]);
    // Ties the outcome to the forecast: what went to root's Trash or was deleted is as many items
    // as the dry run said could not be put back.
    EXPECT_EQ(counts["root-trash"] + counts["deleted"], outside) << one.out;

    // The file is the user's alone.
    struct stat st {};
    ASSERT_EQ(::lstat(kHistory.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 501u);
    // The mask drops the file type bits, leaving the permissions to compare.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const auto trash_before = manifest({kUserTrash});
    const auto would = as_jo("restore " + id + " --dry-run --json");
    ASSERT_EQ(would.status, 0) << would.out;
    EXPECT_EQ(cv::test::schema_errors("restore", would.out), "") << would.out;
    EXPECT_EQ(json_of(would)["put_back"], mine.size()) << would.out;
    // The dry run counts what it would put back, but the Trash has to be the same before and after
    // it.
    EXPECT_EQ(manifest({kUserTrash}), trash_before);

    const auto restored = as_jo("restore " + id + " --json");
    ASSERT_EQ(restored.status, 0) << restored.out;
    EXPECT_EQ(cv::test::schema_errors("restore", restored.out), "") << restored.out;
    const auto back = json_of(restored);
    EXPECT_EQ(back["result"], "put-back");
    EXPECT_EQ(back["put_back"], mine.size());
    EXPECT_EQ(back["cannot"], counts["root-trash"] + counts["deleted"]);
    EXPECT_EQ(manifest(mine), before);
    // Holds because the Trash had nothing but this removal's items, and it shows that restoring
    // moves them instead of copying.
    EXPECT_TRUE(fs::is_empty(kUserTrash)) << restored.out;
    // The application stays gone: what root deleted does not come back.
    EXPECT_FALSE(present("/Applications/Skylark Notes.app"));

    // Put back once: the history says so, and a second restore has nothing to do.
    const auto after = items_of(json_of(as_jo("history " + id + " --json")));
    for (const std::string& item : mine) {
        EXPECT_TRUE(after.at(item)["put_back"].is_string()) << item;
        EXPECT_FALSE(after.at(item)["restorable"].get<bool>()) << item;
    }
    // Status 21 means nothing was put back. Below, 22 answers a number the history does not have,
    // and 2 a missing or malformed one.
    const auto again = as_jo("restore " + id);
    EXPECT_EQ(again.status, 21) << again.out;
    EXPECT_NE(again.out.find("result\tnone"), std::string::npos) << again.out;
    EXPECT_EQ(as_jo("restore 99").status, 22);
    EXPECT_EQ(as_jo("history 99").status, 22);
    EXPECT_EQ(as_jo("restore").status, 2);
    EXPECT_EQ(as_jo("restore x1").status, 2);
}

// Spoils two of the four items in different ways and leaves two alone, so one restore has to
// refuse and put back side by side.
TEST_F(HistoryCli, RestoreRefusesAnOccupiedPlaceAndASwappedTrashItemAndReplacesNothing) {
    const std::vector<std::string> mine = lay_out_skylark();
    const auto before = manifest(mine);
    ASSERT_EQ(as_jo("remove '/Applications/Skylark Notes.app' --yes").status, 0);
    const auto list = json_of(as_jo("history --json"));
    ASSERT_EQ(list.size(), 1u);
    const std::string id = std::to_string(list[0]["id"].get<int>());
    const auto items = items_of(json_of(as_jo("history " + id + " --json")));

    // Something the user made since at the preferences' place; the cache swapped in the Trash
    // for another folder of the same name.
    const std::string occupied = mine[1];
    write(occupied, "made since");
    chown_jo(occupied);
    const std::string swapped = items.at(mine[0])["entry"];
    // Renamed and not deleted: while the old folder exists its inode stays in use, so the new
    // folder cannot happen to get the same number and pass for the original.
    fs::rename(swapped, swapped + " old");
    fs::create_directories(swapped + "/db");
    write(swapped + "/db/cache.db", "not the one");
    // Owned by jo like the original, so ownership does not give the swap away.
    chown_jo(swapped);

    const auto r = as_jo("restore " + id + " --json");
    // Status 20 stands for a partial restore, two items back and two refused, as against 0 and 21.
    EXPECT_EQ(r.status, 20) << r.out;
    EXPECT_EQ(cv::test::schema_errors("restore", r.out), "") << r.out;
    const auto out = json_of(r);
    EXPECT_EQ(out["result"], "put-back-partly");
    std::map<std::string, nlohmann::json> outcome;
    for (const auto& item : out["items"]) {
        outcome[item["path"].get<std::string>()] = item;
    }
    EXPECT_EQ(outcome.at(occupied)["outcome"], "refused");
    EXPECT_NE(outcome.at(occupied)["reason"].get<std::string>().find("something now stands"),
              std::string::npos);
    EXPECT_EQ(read(occupied), "made since");
    // A refusal leaves both sides as they were: the newer file keeps its place and the removed one
    // stays in the Trash.
    EXPECT_TRUE(present(items.at(occupied)["entry"].get<std::string>()));
    EXPECT_EQ(outcome.at(mine[0])["outcome"], "refused");
    EXPECT_NE(outcome.at(mine[0])["reason"].get<std::string>().find("no longer the one"),
              std::string::npos);
    EXPECT_FALSE(present(mine[0]));
    EXPECT_EQ(read(swapped + "/db/cache.db"), "not the one");
    for (const std::string& item : {mine[2], mine[3]}) {
        EXPECT_EQ(outcome.at(item)["outcome"], "put-back") << item;
        // A path that was not there before makes before.at throw, so an extra file fails the test
        // just as a changed one does.
        const auto expected = manifest({item});
        for (const auto& [path, line] : expected) {
            EXPECT_EQ(before.at(path), line) << path;
        }
    }
    // Text: each refusal named with why.
    const auto text = as_jo("restore " + id + " --dry-run");
    // Now 21 and not 20: the two sound items are already back, so just the two refused ones are
    // left.
    EXPECT_EQ(text.status, 21) << text.out;
    EXPECT_NE(text.out.find("refused\t" + occupied + "\tsomething now stands"), std::string::npos)
        << text.out;
}

// A history holds across runs; root removing for a user writes that user's part as the user,
// and its own part in root's history; the leftovers of removed applications are recorded too.
TEST_F(HistoryCli, HoldsAcrossRunsAndRootWritesEachUsersPartAsThatUser) {
    lay_out_skylark();
    ASSERT_EQ(as_jo("remove '/Applications/Skylark Notes.app' --yes").status, 0);
    ASSERT_TRUE(cv::test::make_app("/Applications/Foo.app", "Foo", "com.example.foo").ok());
    write(kLib + "/Caches/com.example.foo/data", "foo");
    chown_jo(kLib);
    // run_for_errors lets the test see warnings. Root's run has two histories to write, and a
    // failure with either would be expected to show here.
    const auto root_run =
        cv::test::run_for_errors(kCli + " remove /Applications/Foo.app --yes --user jo </dev/null");
    ASSERT_EQ(root_run.status, 0) << root_run.out;
    EXPECT_EQ(root_run.out, ""); // nothing to say of the histories
    // Leftovers of an application removed long ago.
    write(kLib + "/Preferences/com.gonesoft.writer.plist",
          "<plist version=\"1.0\"><dict/></plist>");
    write(kLib + "/Caches/com.gonesoft.writer/cache", "gone");
    chown_jo(kLib);
    const auto orphans = as_jo("orphans --remove com.gonesoft.writer --yes");
    ASSERT_EQ(orphans.status, 0) << orphans.out;

    const auto list = as_jo("history");
    ASSERT_EQ(list.status, 0) << list.out;
    const auto removals = json_of(as_jo("history --json"));
    ASSERT_EQ(removals.size(), 3u) << list.out;
    EXPECT_EQ(removals[0]["id"], 1);
    EXPECT_EQ(removals[0]["name"], "Skylark Notes");
    EXPECT_EQ(removals[1]["id"], 2);
    EXPECT_EQ(removals[1]["name"], "Foo");
    EXPECT_EQ(removals[1]["command"], "remove");
    // Foo's cache folder alone. The bundle lay outside jo's home and is looked for in root's
    // history below.
    EXPECT_EQ(removals[1]["counts"]["user_trash"], 1);
    EXPECT_EQ(removals[2]["command"], "orphans --remove");
    EXPECT_EQ(removals[2]["bundle_id"], "com.gonesoft.writer");
    // The preferences file and the cache folder. The file inside the folder is not counted
    // separately.
    EXPECT_EQ(removals[2]["counts"]["user_trash"], 2);
    EXPECT_NE(list.out.find("1\t"), std::string::npos);
    EXPECT_NE(list.out.find("\tFoo\tcom.example.foo\t/Applications/Foo.app\t1\t"),
              std::string::npos)
        << list.out;
    struct stat st {};
    ASSERT_EQ(::lstat(kHistory.c_str(), &st), 0);
    // Checked again after root's run has added to the file: it must still be jo's and private, or
    // jo could not go on using it.
    EXPECT_EQ(st.st_uid, 501u);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Root's own history holds what went outside the users' homes: Foo itself.
    const auto roots = as_root("history 1 --json");
    // Each history numbers its own removals: Foo is 2 in jo's and 1 in root's.
    ASSERT_EQ(roots.status, 0) << roots.out;
    const auto root_items = items_of(json_of(roots));
    EXPECT_EQ(root_items.count("/Applications/Foo.app"), 1u) << roots.out;
    EXPECT_EQ(root_items.count(kLib + "/Caches/com.example.foo"), 0u) << roots.out;

    // Jo puts back what root's removal took from jo's home.
    EXPECT_EQ(as_jo("restore 2").status, 0);
    EXPECT_EQ(read(kLib + "/Caches/com.example.foo/data"), "foo");
    EXPECT_EQ(as_jo("restore 3").status, 0);
    EXPECT_EQ(read(kLib + "/Caches/com.gonesoft.writer/cache"), "gone");
}

TEST_F(HistoryCli, ADamagedHistoryIsNamedLeftAloneAndSetAsideByTheNextRemoval) {
    // Cut off in the middle of the dictionary, so it cannot be parsed as a property list.
    write(kHistory, "<plist><dict><key>FormatVersion</key>");
    chown_jo(kLib);
    const auto listed = cv::test::run_for_errors(kAsJo + kCli + " history </dev/null");
    EXPECT_EQ(listed.status, 23);
    EXPECT_NE(listed.out.find(kHistory), std::string::npos) << listed.out;
    EXPECT_EQ(as_jo("restore 1").status, 23);
    // Neither listing nor restoring may repair or empty the file. The next removal deals with it.
    EXPECT_EQ(read(kHistory), "<plist><dict><key>FormatVersion</key>");

    lay_out_skylark();
    const auto r = cv::test::run_for_errors(kAsJo + kCli +
                                            " remove '/Applications/Skylark Notes.app' --yes "
                                            "</dev/null");
    // A damaged history does not make the removal fail. It is reported on standard error, with the
    // name the old file was moved to.
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("history: "), std::string::npos) << r.out;
    std::vector<std::string> aside;
    for (const auto& e : fs::directory_iterator(fs::path(kHistory).parent_path())) {
        // The end of the name is not known in advance, so the file is found by its prefix, and
        // exactly one is expected.
        if (e.path().filename().string().starts_with("History.plist.damaged-")) {
            aside.push_back(e.path().string());
        }
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read(aside[0]), "<plist><dict><key>FormatVersion</key>");
    EXPECT_NE(r.out.find(aside[0]), std::string::npos) << r.out;
    const auto removals = json_of(as_jo("history --json"));
    ASSERT_EQ(removals.size(), 1u);
    // The new history starts empty, so this removal gets number 1 and nothing is carried over from
    // the damaged file.
    EXPECT_EQ(removals[0]["id"], 1);
}

} // namespace
