/*
 * Shows for one application what a removal would take, by running the removal's own finder without
 * trashing anything. The arguments are resolved to an installed application first, then the user's
 * exclusions are put in force, and only then does the finder run. Its findings are put in order
 * and walked once, each being sized, worded, counted and printed in that single pass. The wording
 * comes from the rule that matched and, where the rule says too little, from the name of the sweep
 * that found the item. Results go to standard output and problems to standard error, so JSON
 * output stays parseable.
 */
#include "app/cli/leftovers.h"

#include "app/cli/cli_common.h"
#include "app/inventory/main_controller.h"
#include "app/lib_funs_util.h"
#include "app/removal/exclusions.h"
#include "app/removal/leftover_sizes.h"
#include "platform/fs/fs.h"
#include "shared/installed_apps.h"
#include "shared/lib_funs_AppExtendDelete.h"
#include "shared/package_receipts.h"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace cv::cli {
namespace {

constexpr const char* kUsage = "usage: clearvane-cli leftovers PATH [--json|--json-lines]\n";

// What kind of item each sweep takes, as a user names it; in the folders others share, what
// the item is there.
std::string kind_of(const SweepFinding& f) {
    // Tried before the sweep names, because in a shared folder the rule says more than the sweep:
    // a finding under kRuleCrashReports is "crash reports" whichever sweep produced it.
    static const std::pair<const char*, const char*> shared[] = {
        {leftovers::kRuleNativeMessagingHost, "native-messaging host"},
        {leftovers::kRuleCrashReports, "crash reports"},
        {leftovers::kRuleCloudCache, "cloud cache"},
        {leftovers::kRuleVendorFolder, "vendor folder"},
        {leftovers::kRuleVendorUpdater, "vendor's updater"},
        {leftovers::kRuleUpdaterCache, "updater cache"},
        {leftovers::kRuleEmptiedFolder, "shared folder"},
        {receipts::kRulePackageFile, "package file"},
        {receipts::kRulePackageReceipt, "package receipt"},
    };
    for (const auto& [rule, kind] : shared) {
        if (f.reason.rule == rule) {
            return kind;
        }
    }
    // One rule covers both the tool and the launch daemon that runs it, so only the path tells
    // them apart.
    if (f.reason.rule == leftovers::kRulePrivilegedTool) {
        return f.path.starts_with("/Library/LaunchDaemons/") ? "privileged tool's launch daemon"
                                                             : "privileged tool";
    }
    const std::string& sweep = f.sweep;
    // These strings must equal the sweep names the finder writes into its findings, letter for
    // letter. A sweep renamed there, or added without a row here, raises no error; its items are
    // just called "leftover".
    static const std::pair<const char*, const char*> kinds[] = {
        {"fun_File_DirRemoveToTrash", "support folder"},
        {"fun_File_GetAllPlist_LibraryLaunchAgents_ByPath", "launch agent"},
        {"fun_File_GetAllPlist_LibraryLaunchDaemons_ByPath", "launch daemon"},
        {"fun_File_GetAllFile_LibraryCaches", "cache"},
        {"fun_File_GetallFile_libraryCookies", "cookies"},
        {"fun_File_GetAllFile_LibraryApplictionState", "saved window state"},
        {"fun_File_GetAllFile_LibraryContainers", "sandbox container"},
        {"fun_File_GetAllFile_LibraryGroupContainers", "group container"},
        {"fun_File_GetAllFile_LibraryHTTPStorages", "web storage"},
        {"fun_File_GetAllFile_LibraryApplicationScripts", "application scripts"},
        {"fun_File_GetAllFile_LibraryWebKit", "web data"},
        {"fun_File_GetAllFile_LibraryLogs", "log"},
        {"fun_File_GetAllPlist_LibraryPreferences", "preferences"},
        {"fun_File_GetAllPlist_LibraryPreferencesByHost", "per-computer preferences"},
        {"fun_File_GetAllFile_LibrarySFL", "recent documents list"},
        {"fun_File_GetAllFile_PrivateVarFoldersVd", "temporary files"},
    };
    for (const auto& [name, kind] : kinds) {
        if (sweep == name) {
            return kind;
        }
    }
    return "leftover";
}

// Why the item matched, in words: the rule with its key, and the place searched.
std::string reason_of(const leftovers::Reason& r) {
    // Each branch supplies one clause and the place is appended to whichever was chosen. With
    // kRuleIdentifier, key com.example.app and place P the result is "its name holds the
    // identifier com.example.app, found in P". A rule without a branch still gets a sentence, "it
    // matches" and its key.
    std::string why;
    if (r.rule == leftovers::kRuleNamedFolder) {
        why = "it is named " + r.key;
    } else if (r.rule == leftovers::kRuleExactName) {
        why = "it bears the application's name " + r.key;
    } else if (r.rule == leftovers::kRuleWholeIdentifier) {
        why = "it is named after the identifier " + r.key;
    } else if (r.rule == leftovers::kRuleIdentifier) {
        why = "its name holds the identifier " + r.key;
    } else if (r.rule == leftovers::kRuleIdentifierExtended) {
        why = "its name starts with the identifier " + r.key;
    } else if (r.rule == leftovers::kRuleInsidePath) {
        why = "its program lies inside " + r.key;
    } else if (r.rule == leftovers::kRuleNativeMessagingHost) {
        why = "it is the native-messaging host of " + r.key + " in " + r.holder;
    } else if (r.rule == leftovers::kRuleCrashReports) {
        why = "it holds the crash reports of " + r.key + " kept by " + r.holder;
    } else if (r.rule == leftovers::kRuleCloudCache) {
        why = "it holds the cloud cache of " + r.key + " kept by " + r.holder;
    } else if (r.rule == leftovers::kRuleVendorFolder) {
        why = "it is the folder " + r.key + " in its vendor's folder " + r.holder;
    } else if (r.rule == leftovers::kRuleVendorUpdater) {
        why =
            "it is the updater of the applications of " + r.key + ", and this is the last of them";
    } else if (r.rule == leftovers::kRuleUpdaterCache) {
        why = "it is the updater cache of " + r.key;
    } else if (r.rule == leftovers::kRulePrivilegedTool) {
        why = "it is the privileged tool " + r.key +
              " the application carries, or the launch daemon that runs it (unloaded first)";
    } else if (r.rule == leftovers::kRuleEmptiedFolder) {
        // The holder is named only when it differs from the key: key A with holder B reads "the
        // shared folder A of B", while key A with holder A reads "the shared folder A".
        why = "it is the shared folder " + r.key + (r.holder != r.key ? " of " + r.holder : "") +
              ", which holds nothing else once the application's items are gone";
    } else if (r.rule == receipts::kRulePackageFile) {
        why = "the package " + r.key + " installed it into " + r.holder;
    } else if (r.rule == receipts::kRulePackageReceipt) {
        why = "it is the receipt of the package " + r.key + ", which installed the application";
    } else {
        why = "it matches " + r.key;
    }
    return why + ", found in " + r.place;
}

} // namespace

int run_leftovers(const std::vector<std::string_view>& args) {
    const leftovers::SharedReading reading;
    // The application at path alone; the finder reads the other installed applications'
    // identifiers itself, for what they claim.
    Opening opened;
    // When the record tests false, open_on_record has left the exit status in opened, and nothing
    // is listed. form and path are read from opened only after that test.
    const AppRecord record =
        open_on_record({"leftovers", "the install path of an application", kUsage}, args, opened);
    if (!record) {
        return opened.status;
    }
    // AppRecord is itself used like a pointer, so (*found)-> goes first to record and then to the
    // application behind it.
    const AppRecord* found = &record;
    const Form form = opened.form;
    const std::string& path = opened.path;

    JsonItems items(form);
    if (form == Form::Text) {
        std::cout << "Leftovers of " << escape_field((*found)->mpu_str_Name()) << " ("
                  << escape_field(path) << "): path, size, why\n";
    } else {
        items.begin();
    }
    std::uint64_t total = 0;
    std::size_t swept = 0;
    std::size_t kept = 0;
    // What the user excluded is listed as kept, as a removal keeps it.
    std::string unread;
    // Must be a named object that exists before the finder runs and lives through the listing; a
    // temporary would be gone at the end of this statement. A problem with the exclusions is only
    // reported, and the listing goes on.
    const keep::Scope excluded(user_rules(fs::home_directory(), {}, &unread));
    if (!unread.empty()) {
        std::cerr << "clearvane-cli: exclusions not applied: " << escape_field(unread) << '\n';
    }
    // The removal's own finder, so that this is what a removal takes, in step 2's order.
    SweepFindings listed = lib_funs_AppExtendDelete::fun_AppExtendDelete_Leftovers(
        (*found)->mpu_str_InstallPath(), (*found)->mpu_str_Name(), (*found)->mpu_str_Publisher());
    order_leftovers(listed);
    for (const SweepFinding& f : listed) {
        const std::uint64_t size = leftover_size(f.path);
        const std::string kind = kind_of(f);
        const std::string reason = reason_of(f.reason);
        // A kept item is listed with its size but stays out of the total: one item of 10 MB to
        // trash and one of 5 MB kept give a total of 10 MB, with swept and kept both 1.
        if (f.kept) {
            ++kept;
        } else {
            ++swept;
            total += size;
        }
        if (form != Form::Text) {
            // "kept" holds the reason the item stays, or null when a removal would take it, so a
            // reader tests for null rather than for a missing key.
            items.add({{"path", f.path},
                       {"kind", kind},
                       {"place", f.reason.place},
                       {"key", f.reason.key},
                       {"rule", f.reason.rule},
                       {"reason", reason},
                       {"size_bytes", size},
                       {"size", lib_funs_util::fun_File_SizeToStr(size)},
                       {"kept", f.kept ? nlohmann::json(*f.kept) : nlohmann::json(nullptr)}});
            continue;
        }
        // Tabs part the path, size and reason columns. The path and reason can carry whatever a
        // file name holds, so they go through escape_field; kind is one of the fixed words above
        // and needs no escaping.
        std::cout << escape_field(f.path) << '\t' << lib_funs_util::fun_File_SizeToStr(size) << '\t'
                  << kind << ": " << escape_field(reason);
        if (f.kept) {
            std::cout << "; " << escape_field(*f.kept);
        }
        std::cout << '\n';
    }
    if (form == Form::Text) {
        std::cout << leftovers_total_text(swept, total, kept) << '\n';
    } else {
        items.end();
    }
    // Output is buffered, so a full disk or closed pipe may show only at the flush. Testing the
    // stream before it could answer kOk for a listing that was never written.
    std::cout.flush();
    return std::cout ? kOk : kError;
}

} // namespace cv::cli
