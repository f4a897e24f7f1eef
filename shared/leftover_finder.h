// The one finder of an application's leftovers: every place a removal sweeps, in its order, with
// the rules of leftover_match. The listing and both modes of the removal go through it, so what
// the listing shows is what the removal takes.
#pragma once

#include "shared/leftover_match.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cv::leftovers {

// One item found, with the operation that sweeps it and why it matched.
struct Found {
    std::string path;
    std::string sweep;
    Reason reason{};
    std::optional<std::string> kept{}; // set: the item stays, for this reason
    bool operator==(const Found&) const = default;
};

enum class Sweep {
    NamedFolders,       // folders named after the application or its identifier
    LaunchAgents,       // jobs whose program lies inside the application's paths
    LaunchDaemons,      //
    PrivilegedTools,    // daemons of the application's privileged tools, with the tools
    Caches,             // by identifier, and by exact name in the home folder's
    Cookies,            //
    SavedState,         //
    Containers,         //
    GroupContainers,    //
    HTTPStorages,       // by identifier and by exact name
    ApplicationScripts, //
    WebKit,             // by identifier and by exact name
    Logs,               // by identifier, and by exact name in the home folder's
    // In folders other software shares; a kit's or vendor's folder itself goes, only while it is
    // empty, when nothing but the application's items was left in it.
    NativeMessagingHosts, // each browser's manifests, of the user and system-wide
    CrashReports,         // the kits' folders and files for the application, CloudKit's cache
    VendorFolders,        // <vendor>/<product>; the vendor's updater with its last application
    UpdaterCaches,        // an Electron updater's "<name>-updater"
    Preferences,          // Apple identifiers left out from here on
    ByHost,               //
    RecentDocuments,      //
    TemporaryFolders,     // deep, below /private/var/folders/vd
};

// The program a launch job description starts: "Program", else the first "ProgramArguments"
// element; none for a file that is no job description this reader takes (and says so).
std::optional<std::string> job_program(const std::string& file);

// A launch daemon that runs one of the application's privileged tools: its job description in
// /Library/LaunchDaemons, whose program ("Program", else the first "ProgramArguments") is exactly
// /Library/PrivilegedHelperTools/<identifier>, and that tool.
struct PrivilegedTool {
    std::string identifier; // of the application's tool_identifiers
    std::string label;      // the job's "Label"
    std::string daemon;     // the job description
    std::string tool;       // /Library/PrivilegedHelperTools/<identifier>
    bool tool_present = false;
};

// The daemons of the application's privileged tools, read as root may trust them: both folders,
// the job description and the tool are root's, writable by root alone and no link; the label and
// the identifier are well-formed identifiers, neither Apple's nor the system's, nor Clearvane's
// own helper. Anything else is passed over.
std::vector<PrivilegedTool> privileged_tools(const Application& app);

// The operation that takes a privileged tool's items: root unloads the daemon's job through the
// service manager, then trashes its description and the tool; in the user's rights, nothing.
inline constexpr const char* kSweepPrivilegedTool = "fun_File_RemovePrivilegedTool";

// Every sweep of a removal, in the order it runs.
const std::vector<Sweep>& removal_sweeps();

// The operation that takes a shared folder nothing but the application's items was left in: it
// trashes the folder only when it is empty (lib_funs::fun_File_DirRemoveToTrashIfEmpty); every
// other item is trashed as it is.
inline constexpr const char* kSweepTrashIfEmpty = "fun_File_DirRemoveToTrashIfEmpty";

// The vendor's folders the sweeps look into for the application, as "<vendor>/<product>" in the
// application's own words (its identifier's vendor word, its names), and "<vendor>/<updater>" for
// the vendor's updater its last application takes: what root's sweeps take by, besides the
// names and identifiers.
std::vector<std::string> vendor_folders(const Application& app);

class Finder {
public:
    // home: the folder the sweeps take as the home folder (the process's own). Without the
    // Apple exclusions, identifiers containing "com.apple" are swept in every place.
    Finder(const Claims& claims, std::string home, bool apple_exclusions = true);

    // Called for each item in the order found; answers whether the item is gone from where it
    // was (a folder that is gone, or only listed, is not looked into further).
    using Take = std::function<bool(const Found&)>;

    void run(Sweep sweep, const Take& take) const;
    // Every sweep of removal_sweeps(); a job matched for two of the paths is given once.
    void run_all(const Take& take) const;

private:
    struct ProgramPath {
        std::string path;
        bool ours; // no other application claims the name it was made from
    };
    std::vector<ProgramPath> program_paths() const;
    void named_folders(const Take& take) const;
    void job_folder(const std::string& folder, const std::vector<ProgramPath>& paths,
                    const char* sweep, const Take& take, std::vector<std::string>* given) const;
    void names(const std::vector<std::string>& folders, bool apple_allowed, bool by_name,
               const char* sweep, const Take& take) const;
    void temporary_folders(const Take& take) const;
    void privileged_tool_daemons(const Take& take) const;
    void native_messaging_hosts(const Take& take) const;
    void crash_reports(const Take& take) const;
    void vendor_folders(const Take& take) const;
    void updater_caches(const Take& take) const;
    // Takes the item, a folder whole, unless a browser's hosts folder inside it holds another
    // installed application's manifest: then what lies beside the way there and what of the
    // hosts is no other's, one by one, and each folder on the way once it is empty. Answers
    // whether the item is gone (or, listing, would be).
    bool take_item(const Found& found, const Take& take) const;
    bool take_around(const Found& folder, const std::vector<std::string>& way, std::size_t at,
                     const Take& take) const;
    bool others_host(const std::string& entry) const;
    // What of one folder others share is the application's, by `ours`; then, with a
    // folder_reason, the folder itself when its entries were all the application's and are gone
    // (or, listing, would be), or, with emptied_already, when it held none.
    using Claim = std::function<std::optional<Decision>(const std::string& entry)>;
    void shared_folder(const std::string& folder, const Claim& ours,
                       const std::optional<Reason>& folder_reason, bool emptied_already,
                       const Take& take) const;

    const Claims& claims_;
    std::string home_;
    bool apple_exclusions_;
};

} // namespace cv::leftovers
