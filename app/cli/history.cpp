/*
 * Shows the recorded removals, all or one by ID, and puts the items of one removal back from its
 * record. Both commands parse their arguments fully before touching the history, then print as
 * text, one JSON document or JSON lines. Failures to load the history or to start a restore go
 * through one function that picks the status, while a restore that ran takes its status from the
 * report. Results go to standard output and warnings to standard error, so the JSON stays
 * parseable.
 */
#include "app/cli/history.h"

#include "app/cli/cli_common.h"
#include "app/removal/history.h"
#include "app/removal/put_back.h"
#include "platform/fs/fs.h"

#include <charconv>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace cv::cli {
namespace {

constexpr const char* kHistoryUsage = "usage: clearvane-cli history [ID] [--json|--json-lines]\n";
constexpr const char* kRestoreUsage =
    "usage: clearvane-cli restore ID [--dry-run] [--json|--json-lines]\n";

// The whole argument must be a positive number: "12a" stops at the "a" and is refused, as are an
// empty argument, "+12", "-3", 0 and a number too large for 64 bits.
std::optional<std::int64_t> id_argument(std::string_view arg) {
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), id);
    if (ec != std::errc() || end != arg.data() + arg.size() || id <= 0) {
        return std::nullopt;
    }
    return id;
}

// Prints the message and picks the status. Any code other than kNoSuchRemoval counts as an
// unreadable history, including errors that come from a restore.
int history_error(const Error& error) {
    std::cerr << "clearvane-cli: " << escape_field(error.message) << '\n';
    if (error.code == history::kNoSuchRemoval) {
        return kNoSuchRemoval;
    }
    return kHistoryUnreadable;
}

nlohmann::json counts_json(const history::Removal& r) {
    using history::Destination;
    return {{"user_trash", r.count(Destination::UserTrash)},
            {"root_trash", r.count(Destination::RootTrash)},
            {"deleted", r.count(Destination::Deleted)},
            {"unknown", r.count(Destination::Unknown)}};
}

// Counts the items that carry a put-back time, so it grows as restores are recorded while the
// counts by destination still tell where the items first went.
std::size_t put_back_count(const history::Removal& r) {
    std::size_t n = 0;
    for (const history::Item& item : r.items) {
        n += item.put_back ? 1u : 0u;
    }
    return n;
}

nlohmann::json removal_json(const history::Removal& r) {
    return {{"id", r.id},
            {"when", history::date_text(r.when)},
            {"command", r.command},
            {"name", text_or_null(r.app_name)},
            {"bundle_id", text_or_null(r.app_identifier)},
            {"path", text_or_null(r.app_path)},
            {"counts", counts_json(r)},
            {"put_back", put_back_count(r)}};
}

// Null keeps "not recorded" apart from a recorded 0, such as the size of an empty file.
nlohmann::json optional_number(const std::optional<std::uint64_t>& n) {
    return n ? nlohmann::json(*n) : nlohmann::json(nullptr);
}

// restorable is worked out from the record alone: the item went to the user's Trash and has no
// put-back time. It does not look at the disk, so a restore may still refuse the item.
nlohmann::json item_json(const history::Item& item) {
    return {{"path", item.path},
            {"to", history::destination_name(item.to)},
            {"entry", text_or_null(item.entry)},
            {"trash_name", text_or_null(item.trash_name)},
            {"device", optional_number(item.device)},
            {"inode", optional_number(item.inode)},
            {"size_bytes", optional_number(item.size)},
            {"restorable", item.to == history::Destination::UserTrash && !item.put_back},
            {"put_back", item.put_back ? nlohmann::json(history::date_text(*item.put_back))
                                       : nlohmann::json(nullptr)}};
}

// Ten tab-separated columns, the last four being the counts by destination. Empty fields keep
// their tab, so column positions hold for scripts.
void print_removal_line(const history::Removal& r) {
    using history::Destination;
    std::cout << r.id << '\t' << history::date_text(r.when) << '\t' << escape_field(r.command)
              << '\t' << escape_field(r.app_name) << '\t' << escape_field(r.app_identifier) << '\t'
              << escape_field(r.app_path) << '\t' << r.count(Destination::UserTrash) << '\t'
              << r.count(Destination::RootTrash) << '\t' << r.count(Destination::Deleted) << '\t'
              << r.count(Destination::Unknown) << '\n';
}

// The order differs by form: text gives the removal before its items, JSON lines gives the items
// first and the removal last, and Json nests the items in the removal, with [] when there are
// none.
int show_one(const history::Removal& r, Form form) {
    if (form == Form::Json) {
        nlohmann::json out = removal_json(r);
        out["items"] = nlohmann::json::array();
        for (const history::Item& item : r.items) {
            out["items"].push_back(item_json(item));
        }
        print_json_line(out);
    } else if (form == Form::JsonLines) {
        for (const history::Item& item : r.items) {
            print_json_line(item_json(item));
        }
        print_json_line(removal_json(r));
    } else {
        print_removal_line(r);
        for (const history::Item& item : r.items) {
            std::cout << history::destination_name(item.to) << '\t' << escape_field(item.path)
                      << '\t' << escape_field(item.entry) << '\t';
            // The last column stays blank for an item that may still be put back; the other two
            // states are spelled out.
            if (item.put_back) {
                std::cout << "put back " << history::date_text(*item.put_back);
            } else if (item.to != history::Destination::UserTrash) {
                std::cout << "cannot be put back";
            }
            std::cout << '\n';
        }
    }
    std::cout.flush();
    return std::cout ? kOk : kError;
}

// Has to stay in step with result_name, which maps the same three results to words. The return
// after the switch covers a value outside the enum.
int restore_status(const history::PutBackReport& report) {
    switch (report.result()) {
    case history::PutBackReport::Result::All:
        return kOk;
    case history::PutBackReport::Result::Some:
        return kPutBackPartly;
    case history::PutBackReport::Result::None:
        return kPutBackNone;
    }
    return kPutBackNone;
}

const char* result_name(const history::PutBackReport& report) {
    switch (report.result()) {
    case history::PutBackReport::Result::All:
        return "put-back";
    case history::PutBackReport::Result::Some:
        return "put-back-partly";
    case history::PutBackReport::Result::None:
        return "none";
    }
    return "none";
}

} // namespace

int run_history(const std::vector<std::string_view>& args) {
    Form form = Form::Text;
    std::optional<std::int64_t> id;
    for (std::string_view arg : args) {
        if (take_form_option(arg, form)) {
            continue;
        }
        // Accepts one ID. A second one, as in "history 5 6", skips this block and is reported as
        // an error, just like a word that does not parse.
        if (!id) {
            if ((id = id_argument(arg))) {
                continue;
            }
        }
        std::cerr << "clearvane-cli: not an ID or option of history: " << escape_field(arg) << '\n'
                  << kHistoryUsage;
        return kUsageError;
    }
    auto history = history::load(fs::home_directory());
    if (!history) {
        return history_error(history.error());
    }
    // A warning and not a failure: the command goes on, and its exit status does not show it.
    if (history->newer) {
        std::cerr << "clearvane-cli: the history was written by a later version of Clearvane; "
                     "what this version understands of it is shown\n";
    }
    if (id) {
        for (const history::Removal& r : history->removals) {
            if (r.id == *id) {
                return show_one(r, form);
            }
        }
        return history_error(
            Error{history::kNoSuchRemoval,
                  "No removal with the ID " + std::to_string(*id) + " is in the history."});
    }
    JsonItems items(form);
    // begin and end frame the items even when the history is empty, so the Json form is still a
    // complete array.
    if (form != Form::Text) {
        items.begin();
    }
    for (const history::Removal& r : history->removals) {
        if (form != Form::Text) {
            items.add(removal_json(r));
        } else {
            print_removal_line(r);
        }
    }
    if (form != Form::Text) {
        items.end();
    }
    // Flushed before the test, since buffered output could otherwise fail after the status was
    // already chosen.
    std::cout.flush();
    return std::cout ? kOk : kError;
}

int run_restore(const std::vector<std::string_view>& args) {
    Form form = Form::Text;
    bool dry_run = false;
    std::optional<std::int64_t> id;
    for (std::string_view arg : args) {
        if (take_form_option(arg, form)) {
            continue;
        }
        if (arg == "--dry-run") {
            dry_run = true;
            continue;
        }
        if (!id) {
            if ((id = id_argument(arg))) {
                continue;
            }
        }
        std::cerr << "clearvane-cli: not an ID or option of restore: " << escape_field(arg) << '\n'
                  << kRestoreUsage;
        return kUsageError;
    }
    // Needed apart from the loop, which complains about bad words but not about a missing ID.
    // Without it the dereference below would read an empty optional.
    if (!id) {
        std::cerr << "clearvane-cli: restore needs the ID of a removal (see clearvane-cli "
                     "history)\n"
                  << kRestoreUsage;
        return kUsageError;
    }
    // The restore, or its rehearsal, is finished when this returns; everything below only reports
    // it. An error here means there is no report at all, while refusals of single items are in the
    // report.
    auto report = history::put_back(fs::home_directory(), *id, dry_run);
    if (!report) {
        return history_error(report.error());
    }
    // Filled in the Json form alone, where the items must sit inside the final object; the other
    // forms print each item within the loop.
    nlohmann::json items = nlohmann::json::array();
    for (const history::PutBackItem& item : report->items) {
        nlohmann::json j = {{"path", item.path},
                            {"entry", text_or_null(item.entry)},
                            {"outcome", history::outcome_name(item.outcome)},
                            {"reason", text_or_null(item.reason)},
                            {"made", item.made}};
        if (form == Form::JsonLines) {
            // Marks item lines, so that a reader can tell them from the closing summary line,
            // which has no "event" key.
            j["event"] = "item";
            print_json_line(j);
        } else if (form == Form::Json) {
            items.push_back(std::move(j));
        } else {
            // The third column holds the reason when there is one and otherwise the item's entry,
            // so its meaning depends on the outcome in the first column.
            std::cout << history::outcome_name(item.outcome) << '\t' << escape_field(item.path)
                      << '\t' << escape_field(item.reason.empty() ? item.entry : item.reason)
                      << '\n';
            for (const std::string& folder : item.made) {
                std::cout << (dry_run ? "would-make\t" : "made\t") << escape_field(folder) << '\n';
            }
        }
    }
    using Outcome = history::PutBackItem::Outcome;
    // Three outcomes count as back, for dry and real runs alike. With two PutBack and one
    // WithFolder this is 3, and the text reads "3 items went back".
    const std::size_t back = report->count(Outcome::PutBack) +
                             report->count(Outcome::WouldPutBack) +
                             report->count(Outcome::WithFolder);
    if (form == Form::Text) {
        std::cout << "result\t" << result_name(*report) << '\n'
                  << (dry_run ? "dry run: nothing was changed; " : "") << back
                  << (back == 1 ? " item" : " items") << (dry_run ? " would go" : " went")
                  << " back, " << report->count(Outcome::Refused) << " refused, "
                  << report->count(Outcome::CannotComeBack) << " cannot be put back, "
                  << report->count(Outcome::AlreadyBack) << " put back before\n";
    } else {
        nlohmann::json out = {{"id", report->id},
                              {"dry_run", dry_run},
                              {"result", result_name(*report)},
                              {"put_back", back},
                              {"refused", report->count(Outcome::Refused)},
                              {"cannot", report->count(Outcome::CannotComeBack)},
                              {"already", report->count(Outcome::AlreadyBack)},
                              {"note", text_or_null(report->note)}};
        if (form == Form::Json) {
            out["items"] = std::move(items);
        }
        print_json_line(out);
    }
    // Repeated on standard error in every form, so a person sees it even when the JSON goes to a
    // file.
    if (!report->note.empty()) {
        std::cerr << "clearvane-cli: " << escape_field(report->note) << '\n';
    }
    std::cout.flush();
    // Lost output outranks the result: kError is answered even if every item was put back, so this
    // status does not mean that nothing changed.
    if (!std::cout) {
        return kError;
    }
    return restore_status(*report);
}

} // namespace cv::cli
