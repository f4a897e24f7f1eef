/*
 * Rates how hard an application is to remove by counting the places where it left something, then
 * turns that count into a word, a colour and a sentence. fun_UD_GetRank settles two special cases
 * first, an instruction file in contents_path_ or a catalogue match, and otherwise runs the
 * location tests through one table of member pointers. The tests look at the disk independently
 * and store nothing, so their order does not change the rank. The functions that present a rank
 * receive the bare number, so they depend on the formula 1 + 2 * found.
 */
#include "app/analysis/lib_funs_UD.h"

#include "app/removal/app_bundle.h"
#include "platform/fs/fs.h"
#include "platform/text/text.h"
#include "shared/plan/plan_files.h"

#include <system_error>

namespace cv {
namespace {

std::string join(std::string_view base, std::string_view component) {
    return text::append_path_component(base, component);
}

// An item at path; a link counts only when what it points to exists.
bool exists(const std::string& path) {
    return fs::exists_following_links(path);
}

// One name of the folder's listing contains the identifier, ignoring case.
bool listing_contains(const std::string& folder, const std::string& identifier) {
    auto names = fs::list_directory(folder);
    // A folder that is missing or cannot be listed counts as no trace, so one unreadable place
    // does not end the rating.
    if (!names) {
        return false;
    }
    for (const std::string& name : *names) {
        // A part of the name is enough: the identifier com.example.app is found in
        // com.example.app.plist.
        if (text::contains(name, identifier)) {
            return true;
        }
    }
    return false;
}

// The bundle's Contents/<name> folder holds something (a link there is not a folder).
bool bundle_part_present(const std::string& path, std::string_view name) {
    // For /Applications/X.app and Helpers this makes /Applications/X.app/Contents/Helpers.
    const std::string folder = join(join(path, "Contents"), name);
    auto attrs = fs::attributes(folder);
    if (!attrs || attrs->type != fs::FileType::Directory) {
        return false;
    }
    auto names = fs::list_directory(folder);
    // An empty folder is no trace, and neither is one that cannot be listed.
    return names && !names->empty();
}

} // namespace

// home moves the per-user places only; /Users/Shared, /Library and the receipts folder are fixed
// paths in the tests.
lib_funs_UD::lib_funs_UD(std::string contents_path, std::string home)
    : contents_path_(std::move(contents_path)), home_(std::move(home)) {}

lib_funs_UD::lib_funs_UD() : lib_funs_UD(main_bundle_contents_path(), fs::home_directory()) {}

unsigned lib_funs_UD::fun_UD_GetRank(const std::string& path, const std::string& Str_AppName,
                                     const std::string& Str_Publisher) const {
    // Only the file's presence is checked, not whose it is, so it must belong to the application
    // being rated. No location test runs once it is found.
    if (fs::exists_no_follow(plan::file_path(contents_path_, plan::kRemovalCmlFile))) {
        return kSpecialRank;
    }
    if (fun_UD_IsSpecialRemove(path, Str_AppName, Str_Publisher)) {
        return kSpecialRank;
    }
    using Test =
        bool (lib_funs_UD::*)(const std::string&, const std::string&, const std::string&) const;
    // Each entry adds at most one to found, however many items match. The number of entries must
    // equal kRatedPlaces, which reason_for_rank prints; nothing here ties the two together.
    static constexpr Test kTests[] = {
        &lib_funs_UD::fun_UD_IsHaveLF_in_UsersShared,
        &lib_funs_UD::fun_UD_IsHaveLF_in_ApplicationSupport,
        &lib_funs_UD::fun_UD_IsHaveLF_in_HomeDir_ApplicationSupport,
        &lib_funs_UD::fun_UD_IsHaveLF_in_Preferences,
        &lib_funs_UD::fun_UD_IsHaveLF_in_HomeDir_Preferences,
        &lib_funs_UD::fun_UD_IsHaveLF_in_Receipts,
        &lib_funs_UD::fun_UD_IsHaveLF_in_Caches,
        &lib_funs_UD::fun_UD_IsHaveLF_in_Cookies,
        &lib_funs_UD::fun_UD_IsHaveLF_in_ApplictionState,
        &lib_funs_UD::fun_UD_IsHaveLF_in_Containers,
        &lib_funs_UD::fun_UD_IsHaveLF_in_GroupContainers,
        &lib_funs_UD::fun_UD_IsHaveLF_forPlist_in_Preferences,
        &lib_funs_UD::fun_UD_IsHaveLF_in_SFL,
        &lib_funs_UD::fun_UD_ISHavelf_in_DirEx_Library,
        &lib_funs_UD::fun_UD_ISHavelf_in_DirEx_Frameworks,
        &lib_funs_UD::fun_UD_ISHavelf_in_DirEx_Plugins,
        &lib_funs_UD::fun_UD_ISHavelf_in_DirEx_XPCServices,
        &lib_funs_UD::fun_UD_ISHavelf_in_DirEx_Helpers,
    };
    unsigned found = 0;
    for (Test test : kTests) {
        // Each test gets all three arguments and ignores those it does not need, which lets one
        // pointer type serve the whole table.
        if ((this->*test)(path, Str_AppName, Str_Publisher)) {
            ++found;
        }
    }
    // Counted ranks are odd: no trace gives 1, two give 5, and all eighteen give 37, well clear of
    // kSpecialRank.
    return 1 + 2 * found;
}

bool lib_funs_UD::fun_UD_IsHaveLF_in_UsersShared(const std::string&, const std::string& Str_AppName,
                                                 const std::string&) const {
    return exists(join("/Users/Shared", Str_AppName));
}

bool lib_funs_UD::fun_UD_IsHaveLF_in_ApplicationSupport(const std::string&,
                                                        const std::string& Str_AppName,
                                                        const std::string& Str_Publisher) const {
    const std::string folder = "/Library/Application Support";
    // The two looks share one test, so a match on both the name and the identifier still counts
    // once.
    return exists(join(folder, Str_AppName)) || listing_contains(folder, Str_Publisher);
}

bool lib_funs_UD::fun_UD_IsHaveLF_in_HomeDir_ApplicationSupport(
    const std::string&, const std::string& Str_AppName, const std::string& Str_Publisher) const {
    const std::string folder = join(home_, "Library/Application Support");
    // Counted apart from the system-wide folder: an application with traces in both adds two to
    // found.
    return exists(join(folder, Str_AppName)) || listing_contains(folder, Str_Publisher);
}

bool lib_funs_UD::fun_UD_IsHaveLF_in_Preferences(const std::string&, const std::string& Str_AppName,
                                                 const std::string&) const {
    // The name is used as it stands, with no .plist added; preference files named by identifier
    // are left to fun_UD_IsHaveLF_forPlist_in_Preferences.
    return exists(join("/Library/Preferences", Str_AppName));
}

bool lib_funs_UD::fun_UD_IsHaveLF_in_HomeDir_Preferences(const std::string&,
                                                         const std::string& Str_AppName,
                                                         const std::string&) const {
    return exists(join(join(home_, "Library/Preferences"), Str_AppName));
}

bool lib_funs_UD::fun_UD_IsHaveLF_in_Receipts(const std::string&, const std::string&,
                                              const std::string& Str_Publisher) const {
    return listing_contains("/private/var/db/receipts", Str_Publisher);
}

bool lib_funs_UD::fun_UD_IsHaveLF_in_Caches(const std::string&, const std::string&,
                                            const std::string& Str_Publisher) const {
    return listing_contains(join(home_, "Library/Caches"), Str_Publisher);
}

bool lib_funs_UD::fun_UD_IsHaveLF_in_Cookies(const std::string&, const std::string&,
                                             const std::string& Str_Publisher) const {
    return listing_contains(join(home_, "Library/Cookies"), Str_Publisher);
}

bool lib_funs_UD::fun_UD_IsHaveLF_in_ApplictionState(const std::string&, const std::string&,
                                                     const std::string& Str_Publisher) const {
    return listing_contains(join(home_, "Library/Saved Application State"), Str_Publisher);
}

bool lib_funs_UD::fun_UD_IsHaveLF_in_Containers(const std::string&, const std::string&,
                                                const std::string& Str_Publisher) const {
    return listing_contains(join(home_, "Library/Containers"), Str_Publisher);
}

bool lib_funs_UD::fun_UD_IsHaveLF_in_GroupContainers(const std::string&, const std::string&,
                                                     const std::string& Str_Publisher) const {
    // Group container names usually put a team identifier or "group." first, so a match inside the
    // name is needed rather than an equal one.
    return listing_contains(join(home_, "Library/Group Containers"), Str_Publisher);
}

bool lib_funs_UD::fun_UD_IsHaveLF_forPlist_in_Preferences(const std::string&, const std::string&,
                                                          const std::string& Str_Publisher) const {
    // The home folder is listed only when the system one has no match, and a match in both counts
    // once.
    return listing_contains("/Library/Preferences", Str_Publisher) ||
           listing_contains(join(home_, "Library/Preferences"), Str_Publisher);
}

bool lib_funs_UD::fun_UD_IsHaveLF_in_SFL(const std::string&, const std::string&,
                                         const std::string& Str_Publisher) const {
    // The adjacent literals join into one path, so the slash that ends the first is needed.
    return listing_contains(join(home_, "Library/Application Support/com.apple.sharedfilelist/"
                                        "com.apple.LSSharedFileList.ApplicationRecentDocuments"),
                            Str_Publisher);
}

bool lib_funs_UD::fun_UD_ISHavelf_in_DirEx_Library(const std::string& path, const std::string&,
                                                   const std::string&) const {
    // This and the four tests after it look inside the bundle at path; the name and identifier
    // play no part.
    return bundle_part_present(path, "Library");
}

bool lib_funs_UD::fun_UD_ISHavelf_in_DirEx_Frameworks(const std::string& path, const std::string&,
                                                      const std::string&) const {
    return bundle_part_present(path, "Frameworks");
}

bool lib_funs_UD::fun_UD_ISHavelf_in_DirEx_Plugins(const std::string& path, const std::string&,
                                                   const std::string&) const {
    return bundle_part_present(path, "PlugIns");
}

bool lib_funs_UD::fun_UD_ISHavelf_in_DirEx_XPCServices(const std::string& path, const std::string&,
                                                       const std::string&) const {
    return bundle_part_present(path, "XPCServices");
}

bool lib_funs_UD::fun_UD_ISHavelf_in_DirEx_Helpers(const std::string& path, const std::string&,
                                                   const std::string&) const {
    return bundle_part_present(path, "Helpers");
}

const char* lib_funs_UD::word_for_rank(unsigned rank) {
    // With odd counted ranks these bounds give Easy for 1, Normal for 3 and 5, Hard for 7, and
    // Difficult from 9 up, kSpecialRank included.
    if (rank < 3) {
        return "Easy";
    }
    if (rank <= 5) {
        return "Normal";
    }
    if (rank <= 8) {
        return "Hard";
    }
    return "Difficult";
}

std::string lib_funs_UD::reason_for_rank(unsigned rank, bool has_instructions) {
    // This case must come before the division: 255 / 2 would report 127 places.
    if (rank == kSpecialRank) {
        return has_instructions
                   ? "the vendor's removal database holds removal instructions for it, which a "
                     "removal runs"
                   : "it is one of the applications known to need a special removal";
    }
    // Integer division undoes 1 + 2 * found: rank 7 gives 3.
    const unsigned found = rank / 2;
    // The counts in the brackets restate the bounds of word_for_rank, so a change there needs one
    // here.
    return "traces of it were found in " + std::to_string(found) + " of the " +
           std::to_string(kRatedPlaces) +
           " places where applications leave files (Easy: none, Normal: 1 or 2, Hard: 3, "
           "Difficult: 4 or more)";
}

UDColor lib_funs_UD::color_for_rank(unsigned rank) {
    // The bounds repeat those of word_for_rank, so that word and colour change together. Green
    // falls by 0.15625 at each step, which turns orange towards red.
    if (rank < 3) {
        return {1.0, 0.46875, 0.0, 1.0, false};
    }
    if (rank <= 5) {
        return {1.0, 0.3125, 0.0, 1.0, false};
    }
    if (rank <= 8) {
        return {1.0, 0.15625, 0.0, 1.0, false};
    }
    // system_red selects the system's colour, so the zero components are not the colour meant.
    return {0, 0, 0, 1.0, true};
}

} // namespace cv
