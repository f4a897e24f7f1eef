/*
 * Splits the removal for another user's home between two processes that exchange texts. On the
 * caller's side, find, sweep and record_history each join one request, ask the worker and check
 * the shape of the answer before using it. In the worker, serve picks the action by the first
 * field and the number of fields, and keeps what a find established. A sweep depends on that
 * state, so find has to come first on the same HomeSweep. Recording a history entry needs only the
 * home set by start.
 */
#include "app/removal/home_sweep.h"

#include "app/removal/exclusions.h"
#include "app/removal/history.h"
#include "platform/fs/fs.h"
#include "platform/plist/plist.h"
#include "shared/lib_funs_AppExtendDelete.h"

#include <memory>
#include <optional>
#include <vector>

namespace cv {
namespace {

// Requests and answers are texts joined by NUL, which no path or name can hold.
std::string join(const std::vector<std::string>& fields) {
    std::string out;
    for (const std::string& f : fields) {
        out += f;
        // The NUL ends each field instead of standing between two, so empty fields survive:
        // {"done", ""} becomes "done", NUL, NUL and splits into two fields again, while no fields
        // at all give an empty message.
        out.push_back('\0');
    }
    return out;
}

std::vector<std::string> split(std::string_view message) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < message.size()) {
        const std::size_t end = message.find('\0', start);
        // Text after the last NUL is not a complete field and is dropped.
        if (end == std::string_view::npos) {
            break;
        }
        out.emplace_back(message.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

constexpr const char* kFind = "find";
constexpr const char* kSweep = "sweep";
constexpr const char* kDone = "done";
constexpr const char* kHistory = "history";
constexpr const char* kFailed = "failed";

// The worker's side, in the child with the user's rights.
struct Worker {
    std::string home;
    std::string path, name, publisher;
    // Set by a find and required by a sweep, which hands it on as it was taken then instead of
    // working it out again.
    std::optional<leftovers::Application> identity;
    std::vector<std::string> kept;

    std::string serve(std::string_view request) {
        const std::vector<std::string> fields = split(request);
        // Four fields are the least a find can have; those after them are the kept items. With two
        // kept items the request has six fields.
        if (fields.size() >= 4 && fields[0] == kFind) {
            path = fields[1];
            name = fields[2];
            publisher = fields[3];
            // Replaces the list of an earlier find, so that nothing kept for one application
            // carries over to the next.
            kept.assign(fields.begin() + 4, fields.end());
            // The user's own list, read in the user's rights.
            const keep::Scope scope(user_rules(fs::home_directory(), kept));
            identity =
                lib_funs_AppExtendDelete::fun_AppExtendDelete_Identity(path, name, publisher);
            std::vector<std::string> out;
            for (const SweepFinding& f :
                 lib_funs_AppExtendDelete::fun_AppExtendDelete_Leftovers(path, name, publisher)) {
                out.push_back(f.path);
                // The flag travels apart from the reason, so that an item kept with an empty
                // reason still differs from one that goes. The finding's rule, key and place are
                // not sent.
                out.push_back(f.kept ? "1" : "0");
                out.push_back(f.kept.value_or(""));
            }
            return join(out);
        }
        // Without an earlier find there is no identity, and the request falls through to the empty
        // answer, which the caller's sweep() reports as an error.
        if (fields.size() == 1 && fields[0] == kSweep && identity) {
            const keep::Scope scope(user_rules(fs::home_directory(), kept));
            // The log has to exist before the removal runs, since the moves are read from it
            // afterwards.
            const TrashMoveLog log;
            lib_funs_AppExtendDelete::fun_AppExtendDelete(path, name, publisher, std::nullopt, true,
                                                          *identity);
            // Where each item went, for the report: the user's Trash holds it under its own name.
            std::vector<std::string> out = {kDone};
            for (const TrashMove& move : log.moves()) {
                out.push_back(move.path);
                out.push_back(move.entry);
            }
            return join(out);
        }
        if (fields.size() == 2 && fields[0] == kHistory) {
            return record_history(fields[1]);
        }
        // An unknown or misshapen request gets an answer of no fields.
        return join({});
    }

    std::string record_history(const std::string& xml) const {
        // The removal arrives without an ID, hence false; append() gives it one when it writes the
        // history.
        const auto value = plist::parse(xml);
        auto removal = value ? history::from_value(*value, false)
                             : Result<history::Removal>(Error{EINVAL, "not a removal"});
        if (!removal) {
            return join({kFailed, removal.error().message});
        }
        // What put back will compare, read here in the user's rights.
        for (history::Item& item : removal->items) {
            // Only entries in the user's Trash are looked up again; items with another destination
            // are recorded as they came.
            if (item.to == history::Destination::UserTrash) {
                item = history::in_user_trash(item.path, item.entry, home + "/.Trash");
            }
        }
        auto appended = history::append(home, std::move(*removal));
        if (!appended) {
            return join({kFailed, appended.error().message});
        }
        // The note is sent even when empty, because the caller expects exactly two fields.
        return join({kDone, appended->note});
    }
};

} // namespace

Result<HomeSweep> HomeSweep::start(const sys::Account& account) {
    // Shared with the handler, which outlives this function. What serve() stores changes the
    // child's copy after the fork; the caller's copy never sees it.
    auto worker = std::make_shared<Worker>();
    worker->home = account.home;
    auto started = process::UserWorker::start(
        account.name, account.uid, account.gid,
        [worker](std::string_view request) { return worker->serve(request); });
    if (!started) {
        return started.error();
    }
    return HomeSweep(account, std::move(*started));
}

Result<SweepFindings> HomeSweep::find(const std::string& path, const std::string& name,
                                      const std::string& publisher,
                                      const std::vector<std::string>& kept) {
    std::vector<std::string> request = {kFind, path, name, publisher};
    request.insert(request.end(), kept.begin(), kept.end());
    auto answer = worker_.ask(join(request));
    if (!answer) {
        return answer.error();
    }
    const std::vector<std::string> fields = split(*answer);
    // Each finding takes three fields: path, flag and reason. No fields is a valid answer and
    // means no findings.
    if (fields.size() % 3 != 0) {
        return Error{EPROTO, "the worker's answer is not a list of findings"};
    }
    SweepFindings found;
    for (std::size_t i = 0; i < fields.size(); i += 3) {
        SweepFinding f;
        f.path = fields[i];
        if (fields[i + 1] == "1") {
            f.kept = fields[i + 2];
        }
        found.push_back(std::move(f));
    }
    return found;
}

Result<std::vector<TrashMove>> HomeSweep::sweep() {
    auto answer = worker_.ask(join({kSweep}));
    if (!answer) {
        return answer.error();
    }
    const std::vector<std::string> fields = split(*answer);
    // A good answer is the word and then pairs of path and entry, so its count is odd: two moves
    // make five fields, and a sweep that moved nothing makes one.
    if (fields.empty() || fields[0] != kDone || fields.size() % 2 != 1) {
        return Error{EPROTO, "the worker did not sweep"};
    }
    std::vector<TrashMove> moved;
    for (std::size_t i = 1; i < fields.size(); i += 2) {
        moved.push_back(TrashMove{fields[i], fields[i + 1]});
    }
    return moved;
}

Result<std::string> HomeSweep::record_history(const std::string& removal) {
    auto answer = worker_.ask(join({kHistory, removal}));
    if (!answer) {
        return answer.error();
    }
    const std::vector<std::string> fields = split(*answer);
    if (fields.size() == 2 && fields[0] == kDone) {
        return fields[1];
    }
    // The worker's own failure keeps its message; any other shape means that the exchange itself
    // went wrong.
    if (fields.size() == 2 && fields[0] == kFailed) {
        return Error{EIO, fields[1]};
    }
    return Error{EPROTO, "the worker did not write the history"};
}

} // namespace cv
