// The installed applications as the leftover rules see them: every application bundle in the
// applications folders at any depth and every preference pane, with the identifiers of the
// bundles inside each.
// Built into both deliverables, so that root's sweeps spare what the user's other applications
// own exactly as the application's do.
#pragma once

#include "shared/leftover_match.h"

#include <string>
#include <vector>

namespace cv::leftovers {

// One application read from its bundle while it still exists: the publisher (when it is an
// identifier), the identifiers of the bundles inside it, then those it declares for its
// extensions and app groups (the points its extensions in Contents/PlugIns and
// Contents/Extensions serve, the application groups of the entitlements its executable and theirs
// carry, with and without their team or "group." prefix), none of them Apple's; the display name
// and, when it differs, the executable name.
Application read_application(const std::string& install_path, const std::string& name,
                             const std::string& publisher);

// The installed applications: every application bundle at any depth of /Applications,
// /System/Applications and each home's Applications folder, those of the inventory's other
// folders (/opt/Autodesk, each home's Desktop), and the preference panes of /Library and of each
// home. Links and alias files are passed over as the inventory passes them over.
std::vector<Application> installed_applications(const std::vector<std::string>& homes);

// A place a scan of the installed applications could not read completely, and why: what it
// holds may claim anything.
struct Unread {
    std::string path;
    std::string why;
};

// installed_applications, with every place it could not read completely added to unread: a
// folder that is there and cannot be listed, a bundle whose information list cannot be read.
std::vector<Application> installed_applications(const std::vector<std::string>& homes,
                                                std::vector<Unread>& unread);

// One bundle as the installed applications are read: its identifier and those of the bundles
// inside it, its display and executable names.
Application read_bundle(const std::string& path);

// One reading of the installed applications for a whole command, shared by every scan in the
// process while it lives (the listing of leftovers, the removal's finding and its sweeps): each
// scan still lists the folders, so that what was installed or removed since is seen, but reads
// only the bundles no scan of this command has read. Without one each scan reads every bundle,
// as root's helper does for every request. One at a time; a second one inside it adds nothing.
class SharedReading {
public:
    SharedReading();
    ~SharedReading();
    SharedReading(const SharedReading&) = delete;
    SharedReading& operator=(const SharedReading&) = delete;

    // Starts the reading on threads of its own, for a command that has other work to do first;
    // the first scan that needs it waits for it. Nothing forks meanwhile: a child would inherit
    // the reading half done.
    void read_ahead(const std::vector<std::string>& homes);

private:
    bool owner_ = false;
};

// The home folders whose applications claim leftovers: the given ones and every folder directly
// in /Users, once each. More claimants only ever leave more in place.
std::vector<std::string> claim_homes(const std::vector<std::string>& homes);

} // namespace cv::leftovers
