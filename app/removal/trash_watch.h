// The application's side of the Trash watch: it starts the user agent (clearvane-trash-agent,
// beside the application in its bundle) as the user, hears on the agent's pipe each application
// bundle that arrives in the user's Trash, and stops the agent when it goes or is told to. The
// agent reports; what is offered is decided here and by the finder.
#pragma once

#include "platform/base/result.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace cv {

class TrashWatch {
public:
    // Told on the main queue, with the bundle's path in the user's Trash.
    using Arrived = std::function<void(const std::string& bundle)>;

    TrashWatch(std::string agent, Arrived arrived);
    // stop().
    ~TrashWatch();
    TrashWatch(const TrashWatch&) = delete;
    TrashWatch& operator=(const TrashWatch&) = delete;

    // Main thread. Starts the agent unless it runs; an error when it cannot be started (none
    // for root, whose Trash is no user's).
    Status start();
    // Ends the agent and waits for it: nothing of it is left running.
    void stop();
    bool running() const;
    // The agent's process while it runs.
    std::optional<pid_t> agent() const;

private:
    struct Shared;
    std::string agent_path_;
    Arrived arrived_;
    std::shared_ptr<Shared> shared_;
};

// The bundle a line of the agent names, when it is one it may name: "arrived<TAB>PATH" with PATH
// an application bundle directly in the given Trash folder.
std::optional<std::string> trashed_bundle_of(const std::string& line, const std::string& trash);

// Whether the user wants the Trash watch (on unless they turned it off in Settings), kept in
// their own preferences.
bool trash_watch_wanted();
Status set_trash_watch_wanted(bool wanted);

} // namespace cv
