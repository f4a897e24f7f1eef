/*
 * Lists the leftovers of applications that are gone, grouped by what they belonged to, or moves
 * chosen groups to the Trash. The arguments are parsed in full before either path starts, so a
 * usage error changes nothing. The listing path reads a report with sizes and prints it in one of
 * three forms. The removal path reads a report of its own, picks groups from it, then either shows
 * a dry run or asks for consent, trashes the items and records the outcome in the history. Prompts
 * and problems go to standard error, leaving standard output to the results.
 */
#include "app/cli/orphans.h"

#include "app/cli/cli_common.h"
#include "app/lib_funs_util.h"
#include "app/removal/history.h"
#include "app/removal/orphan_removal.h"
#include "platform/fs/fs.h"
#include "platform/sys/sys.h"
#include "shared/orphan_finder.h"

#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace cv::cli {
namespace {

constexpr const char* kUsage =
    "usage: clearvane-cli orphans [--remove [ID...] [--dry-run] [--yes]] [--json|--json-lines]\n";

std::string size_text(std::uint64_t bytes) {
    return lib_funs_util::fun_File_SizeToStr(bytes);
}

nlohmann::json places_json(const std::vector<leftovers::Unread>& places) {
    // Started as an array so that no places gives [] rather than null.
    nlohmann::json out = nlohmann::json::array();
    for (const leftovers::Unread& u : places) {
        out.push_back({{"path", u.path}, {"reason", u.why}});
    }
    return out;
}

using Listed = OrphanListing;

Listed list() {
    Listed out = list_orphans(orphan_options_for_me());
    // Exclusions that could not be applied do not stop the listing; the warning tells the user
    // that it may show items they meant to exclude.
    if (!out.exclusions_problem.empty()) {
        std::cerr << "clearvane-cli: exclusions not applied: "
                  << escape_field(out.exclusions_problem) << '\n';
    }
    return out;
}

std::uint64_t group_size(const std::vector<std::uint64_t>& sizes) {
    return orphan_group_size(sizes);
}

nlohmann::json item_json(const orphans::Group& group, const orphans::Item& item,
                         std::uint64_t size) {
    // The group's belongs_to is repeated in the item because under --json-lines an item is printed
    // without its group around it. The evidence is the item's own, which is held apart from the
    // group's.
    return {{"path", item.path},
            {"kind", item.kind},
            {"place", item.place},
            {"belongs_to", group.belongs_to},
            {"evidence", orphans::evidence_key(item.evidence)},
            {"reason", item.reason},
            {"system", item.system},
            {"size_bytes", size},
            {"size", size_text(size)}};
}

// The listing's document; without_items for the last line of --json-lines.
nlohmann::json listing_json(const Listed& listed, bool with_items) {
    nlohmann::json groups = nlohmann::json::array();
    // listed.sizes runs parallel to the report: sizes[g][i] belongs to groups[g].items[i]. It is
    // indexed without a bounds check, here and in the other printers, so sorting or filtering one
    // without the other would give wrong sizes or read past the end.
    for (std::size_t g = 0; g < listed.report.groups.size(); ++g) {
        const orphans::Group& group = listed.report.groups[g];
        const std::uint64_t size = group_size(listed.sizes[g]);
        nlohmann::json entry = {{"belongs_to", group.belongs_to},
                                {"names", group.names},
                                {"evidence", orphans::evidence_key(group.evidence)},
                                {"item_count", group.items.size()},
                                {"size_bytes", size},
                                {"size", size_text(size)}};
        // item_count and the sizes are written either way, so the closing line of --json-lines
        // still sums up each group whose items were printed before it.
        if (with_items) {
            nlohmann::json items = nlohmann::json::array();
            for (std::size_t i = 0; i < group.items.size(); ++i) {
                items.push_back(item_json(group, group.items[i], listed.sizes[g][i]));
            }
            entry["items"] = std::move(items);
        }
        groups.push_back(std::move(entry));
    }
    return {{"groups", std::move(groups)},
            {"size_bytes", listed.total},
            {"size", size_text(listed.total)},
            {"unread", places_json(listed.report.unread)},
            {"withheld", listed.report.withheld},
            {"unsearched", places_json(listed.report.unsearched)}};
}

// Why nothing, or less than all, was offered: what could not be read.
void print_notes(const orphans::Report& report) {
    for (const leftovers::Unread& u : report.unread) {
        std::cout << "Not read: " << escape_field(u.path) << " (" << escape_field(u.why)
                  << "); what an application there may own is not offered\n";
    }
    // Withheld items are known here only as a number, so they cannot be listed by path as the
    // unread and unsearched places are.
    if (report.withheld > 0) {
        std::cout << "Withheld: " << report.withheld << (report.withheld == 1 ? " item" : " items")
                  << " that an application in a place not read may own\n";
    }
    for (const leftovers::Unread& u : report.unsearched) {
        std::cout << "Not searched: " << escape_field(u.path) << " (" << escape_field(u.why)
                  << ")\n";
    }
}

void print_listing(const Listed& listed) {
    std::size_t items = 0;
    std::cout << "Leftovers of removed applications: the group, its evidence and size, then per "
                 "item its path, size, kind and why\n";
    for (std::size_t g = 0; g < listed.report.groups.size(); ++g) {
        const orphans::Group& group = listed.report.groups[g];
        std::cout << escape_field(group.belongs_to);
        if (!group.names.empty()) {
            std::string names;
            for (const std::string& n : group.names) {
                // The separator depends on names before this append, so the first name gets none:
                // A and B become "A, B".
                names += (names.empty() ? "" : ", ") + n;
            }
            std::cout << " (" << escape_field(names) << ")";
        }
        std::cout << '\t' << orphans::evidence_key(group.evidence) << '\t'
                  << size_text(group_size(listed.sizes[g])) << '\n';
        for (std::size_t i = 0; i < group.items.size(); ++i) {
            const orphans::Item& item = group.items[i];
            std::cout << "  " << escape_field(item.path) << '\t' << size_text(listed.sizes[g][i])
                      << '\t' << item.kind << ": " << escape_field(item.reason);
            if (item.system) {
                std::cout << "; needs an administrator";
            }
            std::cout << '\n';
            // Counted while printing, across all groups, for the total line below.
            ++items;
        }
    }
    std::cout << "Total: " << listed.report.groups.size()
              << (listed.report.groups.size() == 1 ? " group, " : " groups, ") << items
              << (items == 1 ? " item, " : " items, ") << size_text(listed.total) << " ("
              << listed.total << " bytes)\n";
    print_notes(listed.report);
}

int run_listing(Form form) {
    const Listed listed = list();
    if (form == Form::Json) {
        std::cout << json_text(listing_json(listed, true)) << '\n';
    } else if (form == Form::JsonLines) {
        // Items go out first, one per line and in report order, and the summary follows, so a
        // reader can handle each item as it arrives and take the last line as the end.
        for (std::size_t g = 0; g < listed.report.groups.size(); ++g) {
            const orphans::Group& group = listed.report.groups[g];
            for (std::size_t i = 0; i < group.items.size(); ++i) {
                print_json_line(item_json(group, group.items[i], listed.sizes[g][i]));
            }
        }
        print_json_line(listing_json(listed, false));
    } else {
        print_listing(listed);
    }
    std::cout.flush();
    return std::cout ? kOk : kError;
}

// --- Removal ---------------------------------------------------------------------------------

using Choice = OrphanChoice;
constexpr const char* kNeedsAdministrator = kOrphanNeedsAdministrator;

bool confirmed(const Choice& choice) {
    std::size_t items = 0;
    // The prompt goes to standard error, so a program reading the JSON on standard output does not
    // meet it. Each group is shown with its item count before the question, and the sum goes into
    // the question itself.
    for (const orphans::Group* group : choice.groups) {
        std::cerr << "  " << escape_field(group->belongs_to) << ": " << group->items.size()
                  << (group->items.size() == 1 ? " item\n" : " items\n");
        items += group->items.size();
    }
    std::cerr << "Move these " << items << (items == 1 ? " item" : " items")
              << " to the Trash? [yes/NO] " << std::flush;
    return answered_yes();
}

int run_removal(const std::vector<std::string_view>& ids, bool dry_run, bool yes, Form form) {
    // Must stay alive until this function ends: choice.groups holds pointers to groups chosen from
    // this report, and they are followed again when trashing and when recording the history.
    const orphans::Report report = offered_orphans(orphan_options_for_me());
    const Choice choice = choose_orphans(report, std::vector<std::string>(ids.begin(), ids.end()));
    // One unknown ID stops the whole run, before the dry run, the prompt and the removal. Given A,
    // which exists, and B, which does not, A is left alone too, and every unknown ID is reported
    // rather than just the first.
    if (!choice.unknown.empty()) {
        for (const std::string& id : choice.unknown) {
            std::cerr << "clearvane-cli: no leftovers of a removed application belong to "
                      << escape_field(id) << "; nothing was changed\n";
        }
        return kNoSuchOrphans;
    }
    const bool text = form == Form::Text;
    nlohmann::json groups = nlohmann::json::array();
    for (const orphans::Group* group : choice.groups) {
        groups.push_back(group->belongs_to);
    }
    // Comes before the question, so a dry run does not ask and --yes beside it makes no
    // difference.
    if (dry_run) {
        nlohmann::json trash = nlohmann::json::array();
        nlohmann::json kept = nlohmann::json::array();
        for (const orphans::Group* group : choice.groups) {
            for (const orphans::Item& item : group->items) {
                // The dry run sorts items by this test alone: those that pass are shown as trash,
                // the others as kept for want of an administrator. A move that would fail for some
                // other reason cannot be foreseen here.
                if (may_remove_orphan(item)) {
                    trash.push_back(item.path);
                    if (text) {
                        std::cout << "trash\t" << escape_field(item.path) << '\n';
                    }
                } else {
                    kept.push_back({{"path", item.path}, {"reason", kNeedsAdministrator}});
                    if (text) {
                        std::cout << "keep\t" << escape_field(item.path) << '\t'
                                  << kNeedsAdministrator << '\n';
                    }
                }
            }
        }
        if (!text) {
            // Both JSON forms get the same one-line document here, whereas a real removal prints a
            // different shape for each.
            print_json_line({{"dry_run", true},
                             {"groups", groups},
                             {"trash", trash},
                             {"kept", kept},
                             {"unread", places_json(report.unread)},
                             {"withheld", report.withheld}});
        } else {
            print_notes(report);
        }
        std::cout.flush();
        return std::cout ? kOk : kError;
    }
    if (!yes) {
        // Without a terminal nobody can answer, so a script has to give --yes. The exit status is
        // the same as for an answer of no, since in both cases nothing was moved.
        if (!sys::standard_input_is_terminal()) {
            std::cerr << "clearvane-cli: there is no terminal to confirm on; give --yes to move "
                         "them to the Trash without asking\n";
            return kNotConfirmed;
        }
        if (!confirmed(choice)) {
            std::cerr << "clearvane-cli: not confirmed; nothing was changed\n";
            return kNotConfirmed;
        }
    }
    nlohmann::json trashed = nlohmann::json::array();
    nlohmann::json remaining = nlohmann::json::array();
    std::uint64_t freed = 0;
    // Prints under --json-lines alone. Plain --json must be a single document, so its outcomes are
    // gathered in trashed and remaining and written at the end.
    const auto event = [&](nlohmann::json e) {
        if (form == Form::JsonLines) {
            print_json_line(e);
        }
    };
    // The callback reports each outcome as it is handed over, while the returned list serves the
    // history afterwards.
    const std::vector<OrphanOutcome> outcomes =
        trash_orphans(choice, [&](const OrphanOutcome& outcome) {
            // A destination means the item was moved, and only then does its size count as freed:
            // items of 10, 20 and 5 bytes with the last one left behind give 30. Without a
            // destination, reason says why it stayed.
            if (outcome.to) {
                freed += outcome.size;
                trashed.push_back({{"path", outcome.path}, {"to", *outcome.to}});
                event({{"event", "trashed"}, {"path", outcome.path}, {"to", *outcome.to}});
                if (text) {
                    std::cout << "trashed\t" << escape_field(outcome.path) << "\t-> "
                              << escape_field(*outcome.to) << '\n';
                }
                return;
            }
            remaining.push_back({{"path", outcome.path}, {"reason", outcome.reason}});
            event({{"event", "remaining"}, {"path", outcome.path}, {"reason", outcome.reason}});
            if (text) {
                std::cout << "remaining\t" << escape_field(outcome.path) << '\t'
                          << escape_field(outcome.reason) << '\n';
            }
        });
    // Recorded after the moves, because the outcomes are what is recorded. Trouble with the
    // history is printed as a note and does not change the exit status, as the items have been
    // dealt with by then.
    for (const std::string& note :
         history::record_orphans(choice, outcomes, history::kByOrphans, fs::home_directory())) {
        std::cerr << "clearvane-cli: history: " << escape_field(note) << '\n';
    }
    // Rests only on what stayed behind, so a single remaining item turns the result into
    // "items-remain" however many were moved.
    const bool all_gone = remaining.empty();
    nlohmann::json result = {{"dry_run", false},
                             {"result", all_gone ? "removed" : "items-remain"},
                             {"groups", groups},
                             {"size_bytes", freed},
                             {"size", size_text(freed)}};
    // The --json-lines result leaves out the item lists, since the events above have already given
    // each item its own line.
    if (form == Form::JsonLines) {
        print_json_line(result);
    } else if (form == Form::Json) {
        result["trashed"] = trashed;
        result["remaining"] = remaining;
        std::cout << json_text(result) << '\n';
    } else {
        std::cout << "Result: " << trashed.size() << (trashed.size() == 1 ? " item" : " items")
                  << " moved to the Trash (" << size_text(freed) << "), " << remaining.size()
                  << " still there\n";
        print_notes(report);
    }
    std::cout.flush();
    // A failed write takes precedence over the removal's own result, so kError here does not mean
    // that nothing was moved.
    if (!std::cout) {
        return kError;
    }
    return all_gone ? kOk : kItemsRemain;
}

} // namespace

int run_orphans(const std::vector<std::string_view>& args) {
    Form form = Form::Text;
    bool remove = false;
    bool dry_run = false;
    bool yes = false;
    std::vector<std::string_view> ids;
    for (const std::string_view arg : args) {
        // The empty body is intended: take_form_option has already stored the form, and the branch
        // only keeps the argument from reaching the tests below.
        if (take_form_option(arg, form)) {
        } else if (arg == "--remove") {
            remove = true;
        } else if (arg == "--dry-run") {
            dry_run = true;
        } else if (arg == "--yes") {
            yes = true;
        } else if (remove && !arg.starts_with("--")) {
            // IDs count only once --remove has been seen: "--remove ID" is taken, while "ID
            // --remove" ends as a usage error at the ID. The views point into the caller's
            // arguments, which outlive the call to run_removal.
            ids.push_back(arg);
        } else {
            std::cerr << "clearvane-cli: unexpected argument for orphans: " << arg << "\n"
                      << kUsage;
            return kUsageError;
        }
    }
    // Checked after the loop rather than inside it, so --dry-run or --yes may stand before
    // --remove.
    if (!remove && (dry_run || yes)) {
        std::cerr << "clearvane-cli: --dry-run and --yes go with --remove\n" << kUsage;
        return kUsageError;
    }
    return remove ? run_removal(ids, dry_run, yes, form) : run_listing(form);
}

} // namespace cv::cli
