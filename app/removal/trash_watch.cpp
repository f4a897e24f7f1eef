/*
 * Runs the agent as a child process and turns the lines it prints into calls of arrived on the
 * main queue. start launches the child and a thread that reads it; stop silences the telling, ends
 * the child, joins the thread and then drops the child, in that order. The mutex guards the child
 * and the thread handle, while telling is atomic because it is read without the lock.
 */
#include "app/removal/trash_watch.h"

#include "cv/build_settings.h"
#include "platform/dispatch/dispatch.h"
#include "platform/fs/fs.h"
#include "platform/plist/plist.h"
#include "platform/process/piped_child.h"
#include "platform/process/process.h"
#include "platform/text/text.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

namespace cv {
namespace {

constexpr std::string_view kArrived = "arrived\t";
constexpr const char* kWantedKey = "OfferLeftoversOfTrashedApplications";

std::string preferences_file() {
    return fs::home_directory() + "/Library/Preferences/" + settings::AppIdentifier + ".plist";
}

} // namespace

// The reader and each queued call hold a share of this, so a call that runs after the watch is
// destroyed still finds telling, and finds it false.
struct TrashWatch::Shared {
    std::mutex mutex;
    std::optional<process::PipedChild> child;
    std::thread reader;
    // Cleared when the watch stops: a line read after that is not told.
    std::atomic<bool> telling{false};
};

TrashWatch::TrashWatch(std::string agent, Arrived arrived)
    : agent_path_(std::move(agent)), arrived_(std::move(arrived)),
      shared_(std::make_shared<Shared>()) {}

TrashWatch::~TrashWatch() {
    stop();
}

std::optional<std::string> trashed_bundle_of(const std::string& line, const std::string& trash) {
    if (!line.starts_with(kArrived)) {
        return std::nullopt;
    }
    const std::string path = line.substr(kArrived.size());
    const std::string name = text::last_path_component(path);
    // Rebuilding the path from its last component admits direct children only: for "F/X.app" in
    // the Trash, name is "X.app" and the two differ. Hidden names are refused, and "X.APP" passes.
    if (path != trash + "/" + name || name.empty() || name.starts_with(".") ||
        !text::equals_ascii_ignoring_case(text::path_extension(name), "app")) {
        return std::nullopt;
    }
    return path;
}

Status TrashWatch::start() {
    if (running()) {
        return Ok{};
    }
    if (process::current_user() == 0) {
        return Error{EPERM, "the Trash watch is a user's, not root's"};
    }
    auto started = process::PipedChild::start({agent_path_});
    if (!started) {
        return started.error();
    }
    std::lock_guard lock(shared_->mutex);
    shared_->child.emplace(std::move(*started));
    // Set before the thread exists, so that the agent's first line is not dropped.
    shared_->telling = true;
    const std::string trash = fs::home_directory() + "/.Trash";
    // Reads the agent's lines until its output ends; the shared state outlives the watch.
    shared_->reader = std::thread([shared = shared_, arrived = arrived_, trash] {
        // The pointer is taken under the lock but used without it, because read_line may wait and
        // stop needs the mutex. It stays valid since stop joins this thread before it resets the
        // child.
        process::PipedChild* child = nullptr;
        {
            std::lock_guard l(shared->mutex);
            child = shared->child ? &*shared->child : nullptr;
        }
        while (child != nullptr) {
            const auto line = child->read_line();
            // A failed read and the end of the output both end the thread.
            if (!line || !*line) {
                return;
            }
            const auto bundle = trashed_bundle_of(**line, trash);
            if (bundle && shared->telling) {
                dispatch::async_main([shared, arrived, bundle = *bundle] {
                    // Asked again on the main queue, as stop may have run since the call was
                    // queued.
                    if (shared->telling && arrived) {
                        arrived(bundle);
                    }
                });
            }
        }
    });
    return Ok{};
}

void TrashWatch::stop() {
    shared_->telling = false;
    std::thread reader;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->child) {
            shared_->child->stop();
        }
        // Moved out so that the join happens without the lock, which the reader takes as it
        // starts. A second stop finds nothing to join.
        reader = std::move(shared_->reader);
    }
    // The agent has ended, so its output has: the reader returns.
    if (reader.joinable()) {
        reader.join();
    }
    std::lock_guard lock(shared_->mutex);
    shared_->child.reset();
}

bool TrashWatch::running() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->child && shared_->child->pid() > 0;
}

std::optional<pid_t> TrashWatch::agent() const {
    std::lock_guard lock(shared_->mutex);
    if (shared_->child && shared_->child->pid() > 0) {
        return shared_->child->pid();
    }
    return std::nullopt;
}

// A missing file, a missing key and a value that is no boolean all leave the watch on.
bool trash_watch_wanted() {
    const auto prefs = plist::read_file(preferences_file());
    if (const plist::Value* v = prefs ? prefs->find(kWantedKey) : nullptr) {
        if (const bool* b = v->as_bool()) {
            return *b;
        }
    }
    return true;
}

// The whole dictionary is written back, so the other preferences are read first and carried along.
Status set_trash_watch_wanted(bool wanted) {
    plist::Dict prefs;
    if (const auto read = plist::read_file(preferences_file())) {
        if (const plist::Dict* d = read->as_dict()) {
            prefs = *d;
        }
    }
    prefs[kWantedKey] = wanted;
    return plist::write_file(preferences_file(), plist::Value(std::move(prefs)));
}

} // namespace cv
