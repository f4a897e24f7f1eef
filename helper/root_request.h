// What an administrator is shown before root runs, or sweeps by, anything the user could have
// written: every byte as it will run (text::visible), and the bundle's own words marked as its
// own, never as Clearvane's. The text fills the request detail of the administrator prompt,
// whose heading is fixed (the polkit action's message), so no word of the bundle heads it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cv::root_request {

// The bundle the removal is for, in its own words: whoever could write it chose them.
struct Bundle {
    std::string path; // where root finds it
    std::string name;
    std::string identifier;
};

// An instruction file, with its bytes exactly as root would run them.
struct File {
    std::string name;
    std::string how; // "run by awk as root"
    std::string bytes;
};

// The names and identifiers root's sweeps of the system folders would take items by, and the
// vendor's folders ("google/Chrome") they would look into.
struct Sweeps {
    std::vector<std::string> names;
    std::vector<std::string> identifiers;
    std::vector<std::string> vendor_folders{};
    // The launch daemons of the bundle's privileged tools that root would unload and remove,
    // and the tools, by their paths.
    std::vector<std::string> privileged_tools{};
};

// What root would take of the packages that installed the application, as their receipts list
// it: root read the receipts itself, so these are the installers' words, not the bundle's.
struct Packages {
    std::vector<std::string> receipts; // package identifiers
    std::vector<std::string> files;    // moved to root's Trash, in this order
    std::vector<std::string> folders;  // then these, each only once it is empty
};

struct Request {
    std::optional<Bundle> bundle; // none: the plan names nothing to remove
    std::optional<Sweeps> sweeps; // none: not asked for
    std::vector<File> files;
    std::optional<Packages> packages{}; // none: not asked for
};

struct Shown {
    std::string text;
    // What cannot be shown in full, so is neither shown nor asked for, nor run.
    std::vector<std::string> too_long_files;
    bool sweeps_too_long = false;
    // Whether anything is left to ask for.
    bool asks() const { return has_files || has_sweeps || has_packages; }
    bool has_files = false;
    bool has_sweeps = false;
    bool has_packages = false;
    bool packages_too_long = false;
};

// The text of the request, one section after the other: the bundle, the sweeps, each file,
// the packages' files.
// Each line of it holds at most about 100 characters; every line of a file or of a word of the
// bundle is indented, so none of them can pass for a line of Clearvane's own.
Shown show(const Request& request);

// The leftovers of removed applications root would move to its Trash, one path a line as root
// will move it; none when they cannot all be shown in full.
std::optional<std::string> show_orphans(const std::vector<std::string>& paths);

} // namespace cv::root_request
