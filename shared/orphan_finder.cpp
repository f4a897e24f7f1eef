/*
 * Works out which files in the library folders were left by applications that are no longer
 * installed, and groups them by the identifier or name that ties them together. A search first
 * reads everything that may still own an item into one set of claims, then lists the folders to
 * search, derives candidate identifiers that no claim covers, and offers matching items as launch
 * jobs, by identifier and finally by name. The steps share the state of one Finder object and read
 * what earlier steps stored there, so their order in run() matters. A claim source that could not
 * be read causes items to be withheld, since its contents might have owned them. The result is a
 * report; nothing on disk is changed.
 */
#include "shared/orphan_finder.h"

#include "platform/fs/fs.h"
#include "platform/plist/plist.h"
#include "platform/text/text.h"
#include "shared/leftover_finder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace cv::orphans {

// A const at namespace scope has internal linkage by default, so extern is needed here to refer to
// the definition in the other source file.
extern const std::string_view kNeverOrphansText; // never_orphans_data.cpp, made from the list

namespace {

using leftovers::Application;
using leftovers::Unread;

// Items below this folder follow rules of their own: they must belong to the user, root's are
// refused, and they are not marked as system items although they lie outside the home.
constexpr const char* kTemporaryFolders = "/private/var/folders/vd";
constexpr const char* kRecentDocuments = "Library/Application Support/com.apple.sharedfilelist/"
                                         "com.apple.LSSharedFileList.ApplicationRecentDocuments";

// The library's folders where bundles other than applications are installed, and where one
// product keeps the applications and helpers of its own inside its folder. Read at any depth.
constexpr const char* kBundlePlaces[] = {
    "Library/Application Support",
    "Library/Audio",
    "Library/ColorPickers",
    "Library/Components",
    "Library/Extensions",
    "Library/Frameworks",
    "Library/Image Capture",
    "Library/Input Methods",
    "Library/Internet Plug-Ins",
    "Library/Java",
    "Library/Printers",
    "Library/QuickLook",
    "Library/Screen Savers",
    "Library/Services",
    "Library/Spotlight",
};
// Relative like the list above, but joined to the user's home by home_path() where the other list
// is joined to the root.
constexpr const char* kHomeBundlePlaces[] = {
    "Library/Application Support",
    "Library/Audio",
    "Library/Input Methods",
    "Library/Internet Plug-Ins",
    "Library/QuickLook",
    "Library/Screen Savers",
    "Library/Services",
    "Library/Spotlight",
};

// The endings of bundles a launch job's program may lie in.
constexpr std::string_view kBundleEndings[] = {
    "app",         "appex", "bundle",     "component",       "driver",
    "framework",   "kext",  "mdimporter", "plugin",          "prefPane",
    "qlgenerator", "saver", "service",    "systemextension", "xpc",
};

// Bits, so that a place can take part in several passes: the home's Caches folder is kKeyed |
// kName, which is 5, and both the identifier pass and the name pass visit it.
enum Search : unsigned {
    kKeyed = 1,      // an unclaimed identifier here is evidence
    kIdentifier = 2, // items named by an identifier found elsewhere
    kName = 4,       // folders named after the application, once tied
};

// The folder string is also the key of the place's listing in Finder::listed, so it has to stay
// the same from list_places() to the last entries_of().
struct Place {
    std::string folder;
    unsigned search;
    const char* kind;
};

// Hyphen and underscore belong to a label here but do not continue a word in continues_word(). In
// "x-com.acme.app" an identifier may therefore start at the x and again at the c after the hyphen.
bool is_label_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// As the leftover rules see a word go on: non-ASCII bytes are letters.
bool continues_word(char c) {
    // char may be signed, and then a byte of 0x80 or more would be negative and the comparison
    // below would fail; the cast makes it compare as 128 to 255.
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || u >= 0x80;
}

// Changes ASCII letters in place and leaves other bytes alone, whatever the locale. Keys are
// compared byte by byte, so both sides of a lookup must have gone through this same function.
void lower(std::string& s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
}

// Namespaces that code hosts lend to many vendors: there the vendor is the third label too
// (com.github.atom of com.github.atom.helper, not com.github).
constexpr std::string_view kHostedNamespaces[] = {
    "com.bitbucket", "com.github", "com.gitlab",      "com.googlecode",
    "io.github",     "io.gitlab",  "net.sourceforge", "org.sourceforge",
};

// Expects a pair already in lower case; both any_vendor_in() and vendor_of() lower theirs first.
bool is_hosted(std::string_view pair) {
    return std::find(std::begin(kHostedNamespaces), std::end(kHostedNamespaces), pair) !=
           std::end(kHostedNamespaces);
}

// Calls found(vendor) for each two labels of the name that start where an identifier may start
// by the leftover rules (at the start or after a character that is no letter or digit), in lower
// case, until it answers true. Every identifier the rules find in a name begins with such a
// pair, so a name no installed vendor's pair begins in is claimed by no installed identifier.
template <typename Found>
bool any_vendor_in(std::string_view name, std::string& buffer, const Found& found) {
    // For "ABCDE12345.com.acme.tool" the callback gets "abcde12345.com", then "com.acme", then
    // "acme.tool"; "tool" has no dot after it and is passed over. The nonsense pairs do no harm,
    // because the callback looks each one up among known vendors.
    for (std::size_t at = 0; at < name.size(); ++at) {
        if ((at > 0 && continues_word(name[at - 1])) || !is_label_char(name[at])) {
            continue;
        }
        std::size_t dot = at;
        while (dot < name.size() && is_label_char(name[dot])) {
            ++dot;
        }
        // A pair needs a single dot with a label character right behind it. A dot at the end of
        // the name or two dots in a row give no pair at this position; the scan goes on with the
        // next one.
        if (dot + 1 >= name.size() || name[dot] != '.' || !is_label_char(name[dot + 1])) {
            continue;
        }
        std::size_t end = dot + 1;
        while (end < name.size() && is_label_char(name[end])) {
            ++end;
        }
        buffer.assign(name.substr(at, end - at));
        lower(buffer);
        // The pair is lengthened to the third label just when one follows:
        // "com.github.Atom.helper" gives "com.github.atom", while a bare "com.github" is passed on
        // as it is. vendor_of() must cut identifiers the same way, or lookups by vendor would
        // miss.
        if (is_hosted(buffer) && end + 1 < name.size() && name[end] == '.' &&
            is_label_char(name[end + 1])) {
            std::size_t third = end + 1;
            while (third < name.size() && is_label_char(name[third])) {
                ++third;
            }
            buffer.assign(name.substr(at, third - at));
            lower(buffer);
        }
        // The buffer is overwritten at the next position, so a callback that wants to keep the
        // vendor has to copy it.
        if (found(buffer)) {
            return true;
        }
    }
    return false;
}

// The ten capitals or digits of a team prefix ("ABCDE12345.com.vendor.group"), or empty.
std::string_view team_of(std::string_view name) {
    // More than 11 characters means that at least one follows the dot at index 10. Lower-case
    // letters in the first ten rule a team out, so an ordinary label of ten letters is not
    // mistaken for one.
    if (name.size() > 11 && name[10] == '.' &&
        std::all_of(name.begin(), name.begin() + 10,
                    [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); })) {
        // The view points into the argument's characters; learn_teams() copies it into a string
        // before storing it.
        return name.substr(0, 10);
    }
    return {};
}

bool is_bundle_ending(std::string_view component) {
    const std::string ending = text::path_extension(component);
    return std::any_of(
        std::begin(kBundleEndings), std::end(kBundleEndings),
        [&](std::string_view e) { return text::equals_ascii_ignoring_case(e, ending); });
}

// The outermost bundle the path lies in, or none.
std::optional<std::string> outermost_bundle(const std::string& path) {
    // Components are joined from the root down and the first one with a bundle ending wins.
    // "/Applications/Foo.app/Contents/Helpers/Bar.app/Contents/MacOS/bar" gives
    // "/Applications/Foo.app", the bundle whose absence decides whether the helper's job is left
    // over.
    std::string so_far;
    for (const std::string& component : text::path_components(path)) {
        so_far = so_far.empty() ? component : text::append_path_component(so_far, component);
        if (component != "/" && is_bundle_ending(component)) {
            return so_far;
        }
    }
    return std::nullopt;
}

// strerror may reuse its buffer at the next call; returning a std::string keeps a copy of the
// text.
std::string why(int error) {
    return std::strerror(error);
}

bool is_within(std::string_view path, std::string_view folder) {
    return text::is_within_ascii_ignoring_case(path, folder);
}

// Shorter labels ("app", "mac", "io") say nothing of a vendor.
constexpr std::size_t kWordLength = 4;

// What the machine holds that may own an item, read completely before anything is judged.
struct Claims {
    std::unordered_set<std::string> vendors; // of every installed identifier, lower case
    std::unordered_set<std::string> names;   // in the volume's form
    std::unordered_set<std::string> teams;   // team prefixes of items the vendors claim
    std::vector<std::string> in_use;         // bundles and programs inside the library places
    std::vector<Unread> unread;

    std::unordered_set<std::string> words; // labels after the first, lower case

    // Stores the vendor and also each long enough label after the first. "com.getdropbox.dropbox"
    // adds the vendor "com.getdropbox" and the words "getdropbox" and "dropbox". A text that
    // vendor_of() refuses adds nothing, so callers may pass any file name.
    void add_identifier(std::string_view id) {
        std::string v = vendor_of(id);
        if (v.empty()) {
            return;
        }
        vendors.insert(std::move(v));
        std::string label;
        for (std::size_t at = id.find('.'); at != std::string_view::npos;) {
            const std::size_t next = id.find('.', at + 1);
            // For the last label next is npos, which as a length means the rest of the string; at
            // then becomes npos and ends the loop.
            label.assign(id.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
            if (label.size() >= kWordLength) {
                lower(label);
                words.insert(label);
            }
            at = next;
        }
    }
    // One vendor may sign with two namespaces (com.dropbox beside com.getdropbox.dropbox): an
    // identifier whose vendor's name is a word of an installed identifier may be its.
    bool word_claims(std::string_view id) const {
        const std::string vendor = vendor_of(id);
        const std::size_t dot = vendor.find('.');
        // vendor_of() answers an empty string for a text that is no identifier, which has no dot
        // and so claims nothing.
        if (dot == std::string::npos) {
            return false;
        }
        // Two dots mean that vendor_of() kept a third label because the first two name a code
        // host. Then just that third label speaks for the vendor: for "com.github.atom" the word
        // looked up is "atom", since "github" would tie together unrelated vendors.
        const bool hosted = std::count(vendor.begin(), vendor.end(), '.') == 2;
        const auto claims = [&](std::string_view label) {
            return label.size() >= kWordLength && words.count(std::string(label)) > 0;
        };
        if (hosted) {
            return claims(std::string_view(vendor).substr(vendor.rfind('.') + 1));
        }
        // Both labels are tried. For "com.dropbox" the first is too short to count with its three
        // letters, and "dropbox" is found among the words of "com.getdropbox.dropbox".
        return claims(std::string_view(vendor).substr(0, dot)) ||
               claims(std::string_view(vendor).substr(dot + 1));
    }
    void add_application(const Application& app) {
        for (const std::string& id : app.identifiers) {
            add_identifier(id);
        }
        for (const std::string& name : app.names) {
            names.insert(text::file_name_key(name));
        }
        // The bundle's own file name counts as a name as well, since it may differ from the names
        // its information list gives. may_be_name_key() looks names up through the same
        // file_name_key(), so both sides must keep using it.
        names.insert(text::file_name_key(
            text::deleting_path_extension(text::last_path_component(app.install_path))));
    }
    // Compares vendors, not whole identifiers: with com.acme.editor installed, an item named
    // com.acme.viewer.plist is claimed too and will not be offered, even if the viewer itself is
    // gone.
    bool vendor_claims(std::string_view name) const {
        std::string buffer;
        return any_vendor_in(name, buffer, [&](const std::string& v) { return vendors.count(v); });
    }
};

// The built-in list of what is never an orphan, in the index it is asked through.
struct NeverOrphans {
    std::unordered_set<std::string> names;      // in the volume's form
    std::unordered_set<std::string> namespaces; // two labels, lower case
    std::vector<std::string> identifiers;       // three labels or more

    bool holds(std::string_view name) const {
        if (names.count(text::file_name_key(name)) > 0) {
            return true;
        }
        std::string buffer;
        if (any_vendor_in(name, buffer,
                          [&](const std::string& v) { return namespaces.count(v); })) {
            return true;
        }
        // A match by the extended rule does not count here, whereas match_of() and
        // find_candidates() accept a match by whichever rule. The string_view makes the comparison
        // one of text, not of pointers.
        return std::any_of(identifiers.begin(), identifiers.end(), [&](const std::string& id) {
            const auto m = leftovers::match_identifier(name, id);
            return m && std::string_view(m->rule) != leftovers::kRuleIdentifierExtended;
        });
    }
};

// Parsed at the first call and kept until the program ends. The initialisation of a local static
// is thread-safe, and the set is not changed afterwards.
const NeverOrphans& never_orphans() {
    static const NeverOrphans built_in = [] {
        NeverOrphans made;
        const leftovers::SystemNames list = leftovers::parse_system_names(kNeverOrphansText);
        for (const std::string& n : list.names) {
            made.names.insert(text::file_name_key(n));
        }
        for (const std::string& id : list.identifiers) {
            // A list entry of two labels covers everything below that namespace through a set
            // lookup; a longer one is matched by the leftover rules, one identifier at a time.
            if (leftovers::label_count(id) == 2) {
                std::string ns = id;
                lower(ns);
                made.namespaces.insert(std::move(ns));
            } else {
                made.identifiers.push_back(id);
            }
        }
        return made;
    }();
    return built_in;
}

// Apple's, the system's, or software's that declares no bundle: never an orphan, whatever claims.
bool is_never_orphan(std::string_view name) {
    // The text is looked for anywhere in the name, so a prefixed one such as
    // "group.com.apple.notes" is covered as well.
    return text::contains(name, "com.apple") || leftovers::is_system_name(name) ||
           never_orphans().holds(name);
}

// A launch job whose program lies in a bundle that is gone.
struct GoneJob {
    std::string file;
    std::string folder;
    // The job's label when it is an identifier that differs from the file name, otherwise the file
    // name without its ending. In a search for one application find_candidates() replaces it with
    // that application's key.
    std::string identifier;
    std::string bundle;
};

// One search, good for a single run(), which moves the results out of the object. The options are
// held by reference and must outlive it.
struct Finder {
    const Options& options;
    Claims claims;
    std::vector<GoneJob> gone_jobs;
    std::vector<Place> places;
    std::map<std::string, std::vector<fs::ListedEntry>> listed; // by folder
    std::vector<Unread> unsearched;

    // Candidate identifiers by vendor, each mapped to the group it joins.
    std::unordered_map<std::string, std::vector<std::string>> by_vendor;
    // Each candidate starts as its own root; find_candidates() then points longer identifiers at
    // shorter ones. The value keeps the spelling first met, while the key is lowered for lookup.
    std::map<std::string, std::string> root_of; // lower-case identifier -> its group's key
    std::map<std::string, Group> groups;        // by lower-case key
    // The first offer of a path wins, so an item found by several passes stays in the group, and
    // with the reason, of the earliest one.
    std::set<std::string> taken;                // paths already in a group
    std::size_t withheld = 0;
    bool withhold_all = false;
    bool withhold_system = false;

    explicit Finder(const Options& o) : options(o) {}

    std::string home_path(std::string_view relative) const {
        return text::append_path_component(options.home, relative);
    }

    // --- Reading what is installed -------------------------------------------------------------

    void note(std::string path, std::string reason) {
        claims.unread.push_back(Unread{std::move(path), std::move(reason)});
    }

    void read_installed() {
        // The listing itself is dropped; the call just checks that /Users can be read. A failure
        // is noted so that run() withholds items, because the homes in there may hold applications
        // that own them. A missing folder is no failure.
        if (auto users = fs::list_directory("/Users"); !users && users.error().code != ENOENT) {
            note("/Users", why(users.error().code));
        }
        const auto homes = leftovers::claim_homes({options.home});
        // What could not be read while looking for applications goes into the same unread list
        // that note() fills, and run() treats both alike.
        for (const Application& app : leftovers::installed_applications(homes, claims.unread)) {
            claims.add_application(app);
        }
        for (const char* place : kBundlePlaces) {
            read_bundle_place(std::string("/") + place);
        }
        for (const char* place : kHomeBundlePlaces) {
            read_bundle_place(home_path(place));
        }
        read_privileged_tools();
        for (const std::string& folder :
             {std::string("/Library/LaunchAgents"), std::string("/Library/LaunchDaemons"),
              home_path("Library/LaunchAgents"), home_path("Library/LaunchDaemons")}) {
            read_jobs(folder);
        }
    }

    // Every bundle at any depth below root, bundles entered too (a product's helper may lie
    // anywhere in it). Apple's own folders directly in the place hold only what Apple owns.
    void read_bundle_place(const std::string& root) {
        std::vector<std::string> bundles;
        const fs::WalkReport walked = fs::walk(root, [&](const fs::WalkItem& item) {
            if (item.type != fs::FileType::Directory) {
                return fs::WalkAction::SkipDescendants;
            }
            const std::string_view rel = item.relative_path;
            // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is the
            // name: "Foo" stays "Foo" and "Foo/Bar.app" gives "Bar.app".
            const std::string_view name = rel.substr(rel.rfind('/') + 1);
            // Applied at the first level alone. A folder with such a name deeper inside a product
            // is still entered, since a bundle below it may belong to that product.
            if (item.depth == 1 &&
                (text::contains(name, "com.apple") || leftovers::is_system_name(name))) {
                return fs::WalkAction::SkipDescendants;
            }
            // Not by its ending: Steam keeps its application as Steam.AppBundle/Steam.
            const std::string path = root + "/" + std::string(rel);
            if (fs::is_regular_file(path + "/Contents/Info.plist")) {
                bundles.push_back(path);
            }
            return fs::WalkAction::Descend;
        });
        // One path per walk is enough here: a single entry in the unread list already makes run()
        // withhold items. An empty path stands for the root of the walk.
        if (walked.unreadable > 0) {
            note(walked.first_unreadable.empty() ? root : root + "/" + walked.first_unreadable,
                 why(walked.first_unreadable_error));
        }
        if (walked.unreached > 0) {
            note(root + "/" + walked.first_unreached, "could not be reached");
        }
        for (const std::string& path : bundles) {
            claims.add_application(leftovers::read_bundle(path));
            // Besides claiming names and identifiers, a bundle found here blocks the folders
            // around it: may_offer() refuses an item that has one of these paths inside.
            claims.in_use.push_back(path);
        }
    }

    // A privileged tool is named by its identifier, which the system requires.
    void read_privileged_tools() {
        const std::string folder = "/Library/PrivilegedHelperTools";
        auto names = fs::list_directory(folder);
        if (!names) {
            if (names.error().code != ENOENT) {
                note(folder, why(names.error().code));
            }
            return;
        }
        for (const std::string& name : *names) {
            // Names that are no identifiers pass through without effect, because add_identifier()
            // ignores them.
            claims.add_identifier(name);
        }
    }

    void read_jobs(const std::string& folder) {
        auto names = fs::list_directory(folder);
        if (!names) {
            if (names.error().code != ENOENT) {
                note(folder, why(names.error().code));
            }
            return;
        }
        for (const std::string& entry : *names) {
            read_job(folder, entry);
        }
    }

    // Sorts one job into claims or evidence. A job whose program exists, or whose state leaves
    // doubt, claims its identifiers; one whose bundle is proven gone goes to gone_jobs and claims
    // nothing, so that its identifiers can become candidates. Adding a new early return means
    // deciding which of the two it is.
    void read_job(const std::string& folder, const std::string& entry) {
        const std::string file = folder + "/" + entry;
        const auto attributes = fs::attributes(file);
        if (!attributes || attributes->type == fs::FileType::Directory) {
            return;
        }
        std::vector<std::string> ids;
        const std::string stem = text::deleting_path_extension(entry);
        if (leftovers::label_count(stem) > 0) {
            ids.push_back(stem);
        }
        const auto job = plist::load_file(file);
        // A file that may not be read is noted and makes run() withhold items. Other load errors,
        // such as a malformed description, fall through with no program, and the job claims the
        // identifier in its file name.
        if (!job && (job.error().code == EACCES || job.error().code == EPERM)) {
            note(file, why(job.error().code)); // a job nobody may read here names anything
            return;
        }
        if (job) {
            const std::string* label = job->find_string("Label");
            if (label != nullptr && leftovers::label_count(*label) > 0 &&
                !leftovers::same_name(*label, stem)) {
                // The label goes in front because gone_jobs takes ids.front(); the file name's
                // identifier stays behind it and is still claimed by claim(). When the two are the
                // same name, one entry is enough.
                ids.insert(ids.begin(), *label);
            }
        }
        const auto claim = [&] {
            for (const std::string& id : ids) {
                claims.add_identifier(id);
            }
        };
        const std::optional<std::string> program =
            job ? leftovers::job_program(file) : std::nullopt;
        // Normalised as text, without asking the disk, so that dots in the path do not hide the
        // bundle from outermost_bundle(). No program or a relative one cannot be checked, and the
        // job claims.
        const auto normal = program ? text::lexically_normal_path(*program) : std::nullopt;
        if (!normal || !normal->starts_with("/")) {
            return claim();
        }
        const auto bundle = outermost_bundle(*normal);
        // Links are followed, so a program reached through a link counts as present just when the
        // link's target exists. The program is then in use, and no folder holding it may be
        // offered.
        if (fs::exists_following_links(*normal)) {
            claim();
            claims.in_use.push_back(*normal);
            if (bundle) {
                claims.add_application(leftovers::read_bundle(*bundle));
            }
            return;
        }
        // A program on a volume that is not mounted, or in no bundle (a tool, a script of the
        // user's), may come back: only a bundle that is gone from where the disk says is evidence.
        if (!bundle || is_within(*bundle, "/Volumes") || is_within(*bundle, "/Network") ||
            ids.empty()) {
            // An empty ids is sent here too, because the last line of this method takes
            // ids.front(); claim() then has nothing to add.
            return claim();
        }
        // The program is missing but its bundle is still there, as with a damaged or half-updated
        // application. The bundle counts as installed and claims what it names.
        const auto there = fs::attributes(*bundle);
        if (there) {
            claim();
            claims.add_application(leftovers::read_bundle(*bundle));
            return;
        }
        // ENOENT and ENOTDIR (a folder on the way has become a file) prove the bundle gone.
        // Another error, such as a denied permission, proves nothing, so the job claims and the
        // path is noted as unread.
        if (there.error().code != ENOENT && there.error().code != ENOTDIR) {
            claim();
            note(*bundle, why(there.error().code));
            return;
        }
        // A job file owned by neither the user nor root is no evidence for this user's search;
        // may_offer() would refuse the file as well.
        if (attributes->owner != options.user && attributes->owner != 0) {
            return claim();
        }
        gone_jobs.push_back(GoneJob{file, folder, ids.front(), *bundle});
    }

    // --- Listing the places searched -----------------------------------------------------------

    void make_places() {
        // The order of these entries is the order in which each pass visits the folders, and so
        // the order of the items inside a group.
        const auto home = [&](const char* relative, unsigned search, const char* kind) {
            places.push_back(Place{home_path(relative), search, kind});
        };
        const auto system = [&](const char* folder, unsigned search, const char* kind) {
            places.push_back(Place{folder, search, kind});
        };
        home("Library/Preferences", kKeyed, "preferences");
        system("/Library/Preferences", kKeyed, "preferences");
        home("Library/Preferences/ByHost", kKeyed, "per-computer preferences");
        home("Library/Containers", kKeyed, "sandbox container");
        home("Library/Group Containers", kKeyed, "group container");
        home("Library/Saved Application State", kKeyed, "saved window state");
        home("Library/HTTPStorages", kKeyed, "web storage");
        home("Library/WebKit", kKeyed, "web data");
        home("Library/Caches", kKeyed | kName, "cache");
        system("/Library/Caches", kKeyed, "cache");
        home("Library/Application Scripts", kKeyed, "application scripts");
        home("Library/Cookies", kKeyed, "cookies");
        // Without kKeyed an identifier met here creates no candidate; the folder is matched
        // against candidates that a launch job or a keyed place supplied, or against a tied name.
        home("Library/Application Support", kIdentifier | kName, "support folder");
        system("/Library/Application Support", kIdentifier | kName, "support folder");
        home("Library/Logs", kIdentifier | kName, "log");
        system("/Library/Logs", kIdentifier, "log");
        home(kRecentDocuments, kIdentifier, "recent documents list");
        system("/Users/Shared", kName, "shared folder");
    }

    void list_places() {
        for (const Place& place : places) {
            auto entries = fs::list_directory_entries(place.folder);
            if (!entries) {
                if (entries.error().code != ENOENT) {
                    // Kept apart from claims.unread on purpose of effect: a folder that cannot be
                    // searched merely hides leftovers, while a claim source that cannot be read
                    // could make an owned item look orphaned. This list is therefore reported and
                    // withholds nothing.
                    unsearched.push_back(Unread{place.folder, why(entries.error().code)});
                }
                continue;
            }
            listed[place.folder] = std::move(*entries);
        }
    }

    const std::vector<fs::ListedEntry>& entries_of(const Place& place) const {
        // The function returns a reference, so the empty answer has to live longer than the call;
        // a local vector would leave it dangling.
        static const std::vector<fs::ListedEntry> none;
        const auto it = listed.find(place.folder);
        return it == listed.end() ? none : it->second;
    }

    // --- Judging -------------------------------------------------------------------------------

    void learn_teams() {
        // With com.acme.editor installed, an entry "ABCDE12345.com.acme.shared" teaches the team
        // ABCDE12345, and unclaimed() then also refuses "ABCDE12345.org.other". This has to finish
        // before find_candidates(), which is the first step to ask unclaimed().
        for (const Place& place : places) {
            if (!place.folder.ends_with("/Group Containers") &&
                !place.folder.ends_with("/Application Scripts")) {
                continue;
            }
            for (const fs::ListedEntry& entry : entries_of(place)) {
                const std::string_view team = team_of(entry.name);
                if (!team.empty() && claims.vendor_claims(entry.name)) {
                    claims.teams.insert(std::string(team));
                }
            }
        }
    }

    // Nothing installed, Apple or other software may own an item of this name.
    bool unclaimed(std::string_view name) const {
        if (claims.vendor_claims(name) || is_never_orphan(name)) {
            return false;
        }
        // Catches a vendor that signs with a second namespace, which the vendor lookup above
        // cannot see.
        if (const auto id = leftovers::identifier_in_name(name); id && claims.word_claims(*id)) {
            return false;
        }
        const std::string_view team = team_of(name);
        return team.empty() || claims.teams.count(std::string(team)) == 0;
    }

    // The restriction to one application: the identifier of it the name holds.
    std::optional<std::string> only_identifier(std::string_view name) const {
        // Call this with options.only set. It returns the application's identifier, not the longer
        // one the name may hold, so everything matched is gathered under the application's own
        // identifiers.
        for (const std::string& id : options.only->identifiers) {
            if (leftovers::label_count(id) > 0 && leftovers::match_identifier(name, id)) {
                return id;
            }
        }
        return std::nullopt;
    }

    // The key of the one application's leftovers: its identifier, or its name.
    std::string only_key() const {
        const Application& app = *options.only;
        if (!app.identifiers.empty()) {
            // The first identifier serves as the group's key; an application without identifiers
            // falls back to its first name, and one with neither gives an empty key, which callers
            // must test for.
            return app.identifiers.front();
        }
        return app.names.empty() ? std::string() : app.names.front();
    }

    std::optional<std::string> only_key_of_job(const GoneJob& job) const {
        if (const auto own = only_identifier(job.identifier)) {
            return own;
        }
        const std::string name =
            text::deleting_path_extension(text::last_path_component(job.bundle));
        const Application& app = *options.only;
        const bool named = std::any_of(app.names.begin(), app.names.end(), [&](const auto& n) {
            return leftovers::same_name(n, name);
        });
        // The key must be a real identifier here, because the caller hands it to add_candidate(),
        // which files it by vendor. A plain name such as "Acme Editor" has no vendor, so
        // match_of() could not find it.
        if (named && !only_key().empty() && leftovers::label_count(only_key()) > 0) {
            return only_key();
        }
        return std::nullopt;
    }

    // Takes an identifier, not an arbitrary name. Candidates that differ in case count as one, and
    // the first spelling met is the one shown later. by_vendor uses the same lower-case vendor
    // that any_vendor_in() reports, which is what lets match_of() find the candidate.
    void add_candidate(const std::string& id) {
        std::string key = id;
        lower(key);
        if (root_of.count(key) > 0) {
            return;
        }
        root_of[key] = id;
        by_vendor[vendor_of(id)].push_back(id);
    }

    void find_candidates() {
        for (GoneJob& job : gone_jobs) {
            // Both the identifier and the file name have to be free of claims, since the two may
            // differ and either may belong to something installed.
            if (!unclaimed(job.identifier) || !unclaimed(text::last_path_component(job.file))) {
                continue;
            }
            if (options.only) {
                // Its own job, by identifier or by the bundle its program lay in.
                if (const auto own = only_key_of_job(job)) {
                    // offer_jobs() looks the group up by this field. A job recognised by its
                    // bundle's name may carry an identifier that matches no candidate, so it takes
                    // over the key that was added.
                    job.identifier = *own;
                    add_candidate(*own);
                }
                continue;
            }
            add_candidate(job.identifier);
        }
        for (const Place& place : places) {
            if ((place.search & kKeyed) == 0) {
                continue;
            }
            for (const fs::ListedEntry& entry : entries_of(place)) {
                const auto id = leftovers::identifier_in_name(entry.name);
                if (!id || !unclaimed(entry.name)) {
                    continue;
                }
                if (options.only) {
                    if (const auto own = only_identifier(entry.name)) {
                        add_candidate(*own);
                    }
                    continue;
                }
                add_candidate(std::string(*id));
            }
        }
        // Each joins the group of the shortest candidate that holds it by the leftover rules
        // (com.vendor.app.ShipIt that of com.vendor.app).
        for (auto& [vendor, ids] : by_vendor) {
            // Shortest first, so the inner loop meets the shortest holder before longer ones, and
            // each root it reads was settled in an earlier round.
            std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
                return a.size() < b.size();
            });
            for (std::size_t i = 0; i < ids.size(); ++i) {
                std::string key = ids[i];
                lower(key);
                for (std::size_t j = 0; j < i; ++j) {
                    // Equal lengths are never merged. With com.acme.app (12 characters) and
                    // com.acme.app.ShipIt (19), the second round points "com.acme.app.shipit" at
                    // the root of "com.acme.app", which is that identifier itself.
                    if (ids[j].size() < ids[i].size() &&
                        leftovers::match_identifier(ids[i], ids[j])) {
                        std::string shorter = ids[j];
                        lower(shorter);
                        root_of[key] = root_of[shorter];
                        break;
                    }
                }
            }
        }
    }

    struct Match {
        // The two differ when a longer candidate joined a shorter one: an item held by
        // com.acme.app.ShipIt has that as its identifier and com.acme.app as its key.
        std::string key;        // of the group
        std::string identifier; // the candidate the name holds
    };

    // The group of the most specific candidate the name holds by the leftover rules.
    std::optional<std::string> group_of(std::string_view name) const {
        const auto m = match_of(name);
        return m ? std::optional<std::string>(m->key) : std::nullopt;
    }

    std::optional<Match> match_of(std::string_view name) const {
        std::string buffer;
        const std::string* best = nullptr;
        // The callback answers false each time on purpose of the search: a true would stop at the
        // first vendor, while the name may hold a longer candidate further on.
        any_vendor_in(name, buffer, [&](const std::string& vendor) {
            const auto it = by_vendor.find(vendor);
            if (it == by_vendor.end()) {
                return false;
            }
            for (const std::string& id : it->second) {
                // Length is compared before the costlier match. Between candidates of equal length
                // the first one found stays.
                if ((best == nullptr || id.size() > best->size()) &&
                    leftovers::match_identifier(name, id)) {
                    best = &id;
                }
            }
            return false;
        });
        if (best == nullptr) {
            return std::nullopt;
        }
        std::string key = *best;
        lower(key);
        // at() would throw for an unknown key, but add_candidate() enters each identifier into
        // root_of together with by_vendor, so the key is there.
        return Match{root_of.at(key), *best};
    }

    bool in_home(std::string_view path) const { return is_within(path, options.home); }

    // Whether the item may be offered at all: its owner, and nothing in use inside it.
    bool may_offer(const std::string& path) {
        // An item that has vanished since its folder was listed, or whose attributes cannot be
        // read, is not offered.
        const auto attributes = fs::attributes(path);
        if (!attributes) {
            return false;
        }
        const bool temporary = is_within(path, kTemporaryFolders);
        // The user's own items pass anywhere. Root's pass outside the home and the temporary
        // folders: a root-owned /Library/Caches/com.acme.app may be offered, the same file under
        // the home may not. Items of other users, in /Users/Shared for instance, are refused.
        const bool owner_ok = attributes->owner == options.user ||
                              (attributes->owner == 0 && !in_home(path) && !temporary);
        if (!owner_ok) {
            return false;
        }
        if (std::any_of(claims.in_use.begin(), claims.in_use.end(),
                        [&](const std::string& used) { return is_within(used, path); })) {
            return false;
        }
        return true;
    }

    void offer(const std::string& key, Item item) {
        if (taken.count(item.path) > 0 || !may_offer(item.path)) {
            return;
        }
        // Callers pass false for this field; the real value is set here from the path, so
        // /Library/Logs gives true and the home, the temporary folders and /Users/Shared give
        // false.
        item.system = !in_home(item.path) && !is_within(item.path, kTemporaryFolders) &&
                      !is_within(item.path, "/Users/Shared");
        taken.insert(item.path);
        // Looked up after the checks above, so a refused item creates no group. ties() relies on
        // this when it asks whether a group exists.
        Group& group = groups[text::file_name_key(key)];
        if (group.items.empty()) {
            group.belongs_to = key;
            group.evidence = item.evidence;
        }
        // The smallest Evidence value stands for the group, in whatever order its items arrive.
        group.evidence = std::min(group.evidence, item.evidence);
        group.items.push_back(std::move(item));
    }

    static std::string identifier_reason(std::string_view identifier) {
        return "named by the identifier " + std::string(identifier) +
               ", which no installed application, bundle inside one or launch job claims";
    }

    void offer_jobs() {
        for (const GoneJob& job : gone_jobs) {
            const auto key = group_of(job.identifier);
            if (!key) {
                continue;
            }
            offer(*key, Item{job.file, job.folder,
                             job.folder.ends_with("Daemons") ? "launch daemon" : "launch agent",
                             Evidence::LaunchJob,
                             "a launch job whose program lies in " + job.bundle +
                                 ", which no longer exists",
                             false});
        }
    }

    // Runs once per kind of place. In keyed places a name must itself hold an identifier; in the
    // others it is enough that it matches a candidate already known. Both need find_candidates()
    // to have finished.
    void offer_identified(bool keyed) {
        for (const Place& place : places) {
            if ((place.search & (keyed ? kKeyed : kIdentifier)) == 0) {
                continue;
            }
            for (const fs::ListedEntry& entry : entries_of(place)) {
                if ((keyed && !leftovers::identifier_in_name(entry.name)) ||
                    !unclaimed(entry.name)) {
                    continue;
                }
                if (const auto m = match_of(entry.name)) {
                    const auto own = leftovers::identifier_in_name(entry.name);
                    // In a keyed place the reason quotes the identifier read from the item's own
                    // name, which may be longer than the candidate; elsewhere it quotes the
                    // candidate.
                    offer(m->key,
                          Item{place.folder + "/" + entry.name, place.folder, place.kind,
                               Evidence::Identifier,
                               identifier_reason(keyed && own ? *own : m->identifier), false});
                }
            }
        }
    }

    void offer_temporary() {
        // With no candidates nothing could match, so the deep walk is spared.
        if (by_vendor.empty()) {
            return;
        }
        std::string buffer;
        std::vector<std::pair<std::string, Match>> found;
        fs::walk(kTemporaryFolders, [&](const fs::WalkItem& item) {
            if (item.type != fs::FileType::Directory) {
                return fs::WalkAction::SkipDescendants;
            }
            const std::string_view rel = item.relative_path;
            const std::string_view name = rel.substr(rel.rfind('/') + 1);
            // A set lookup per vendor pair dismisses most names before the costlier claim and
            // matching tests, which matters because this runs for each folder of a deep tree.
            const bool maybe = any_vendor_in(name, buffer, [&](const std::string& vendor) {
                return by_vendor.count(vendor) > 0;
            });
            if (!maybe || !unclaimed(name)) {
                return fs::WalkAction::Descend;
            }
            auto m = match_of(name);
            if (!m) {
                return fs::WalkAction::Descend;
            }
            found.emplace_back(std::string(kTemporaryFolders) + "/" + std::string(rel),
                               std::move(*m));
            // The folder is offered whole, so its contents are not looked at; otherwise a matching
            // folder inside it would be listed a second time.
            return fs::WalkAction::SkipDescendants;
        });
        for (auto& [path, m] : found) {
            offer(m.key, Item{path, kTemporaryFolders, "temporary files", Evidence::Identifier,
                              identifier_reason(m.identifier), false});
        }
    }

    // The names each group's evidence ties to it, and what tied them.
    struct Tie {
        std::string name;
        std::string key;
        // Goes into the item's reason after the name, as in "named Foo: the launch job ... ties it
        // to ...".
        std::string because;
    };

    // A name is weaker evidence than an identifier, so one that an installed application bears,
    // that is on the lists of protected names, or that holds an installed vendor is not used.
    bool may_be_name_key(const std::string& name) const {
        return !name.empty() && !is_never_orphan(name) &&
               claims.names.count(text::file_name_key(name)) == 0 && !claims.vendor_claims(name);
    }

    std::vector<Tie> ties() const {
        std::vector<Tie> out;
        if (options.only) {
            const std::string key = only_key();
            for (const std::string& name : options.only->names) {
                // In a search for one application the names come from that application and need no
                // launch job to tie them.
                if (!key.empty() && may_be_name_key(name)) {
                    out.push_back(Tie{name, key,
                                      "the application in the Trash, " +
                                          options.only->install_path + ", bears this name"});
                }
            }
            return out;
        }
        for (const GoneJob& job : gone_jobs) {
            const std::string name =
                text::deleting_path_extension(text::last_path_component(job.bundle));
            const auto key = group_of(job.identifier);
            // The group must already exist, which means that at least one of its items passed
            // may_offer(). ties() therefore has to run after the job and identifier passes.
            if (!key || !may_be_name_key(name) ||
                std::none_of(groups.begin(), groups.end(), [&](const auto& g) {
                    return leftovers::same_name(g.second.belongs_to, *key);
                })) {
                continue;
            }
            out.push_back(Tie{name, *key,
                              "the launch job " + job.file + " ties it to " + job.bundle +
                                  ", which no longer exists"});
        }
        // A name two groups claim belongs to neither for sure.
        std::vector<Tie> single;
        // If one job ties "Helper" to com.acme.app and another ties it to org.other.tool, both
        // ties are dropped. Two jobs that tie a name to the same key are no conflict;
        // offer_named() lists the name once.
        for (const Tie& t : out) {
            const bool shared = std::any_of(out.begin(), out.end(), [&](const Tie& other) {
                return leftovers::same_name(other.name, t.name) &&
                       !leftovers::same_name(other.key, t.key);
            });
            if (!shared) {
                single.push_back(t);
            }
        }
        return single;
    }

    void offer_named() {
        const std::vector<Tie> tied = ties();
        for (const Tie& tie : tied) {
            // This may create a group that never receives an item, when nothing bearing the name
            // is found; run() leaves out groups without items.
            Group& group = groups[text::file_name_key(tie.key)];
            if (std::none_of(group.names.begin(), group.names.end(), [&](const std::string& n) {
                    return leftovers::same_name(n, tie.name);
                })) {
                group.names.push_back(tie.name);
            }
        }
        for (const Place& place : places) {
            if ((place.search & kName) == 0) {
                continue;
            }
            for (const fs::ListedEntry& entry : entries_of(place)) {
                // A plain file that happens to bear the name is not taken.
                if (entry.type != fs::FileType::Directory) {
                    continue;
                }
                for (const Tie& tie : tied) {
                    // The whole entry name has to be the same, not a part of it. The first tie is
                    // enough, because ties sharing a name also share their key.
                    if (leftovers::same_name(entry.name, tie.name)) {
                        offer(tie.key, Item{place.folder + "/" + entry.name, place.folder,
                                            place.kind, Evidence::Name,
                                            "named " + tie.name + ": " + tie.because, false});
                        break;
                    }
                }
            }
        }
    }

    Report run() {
        read_installed();
        for (const Unread& u : claims.unread) {
            // Something unread in another user's home, such as /Users/bob/Applications, could own
            // shared items but is not held against this user's own, so it withholds just what lies
            // outside the home and the temporary folders. Anything else unread, such as
            // /Library/Audio, withholds everything.
            const bool others = is_within(u.path, "/Users") && !in_home(u.path) &&
                                !is_within(u.path, "/Users/Shared");
            (others ? withhold_system : withhold_all) = true;
        }
        make_places();
        list_places();
        learn_teams();
        find_candidates();
        offer_jobs();
        offer_identified(true);
        offer_identified(false);
        offer_temporary();
        offer_named();

        Report report;
        for (auto& [key, group] : groups) {
            // What a place not read may own is found as if it were not, so as to count it.
            const auto withhold = [&](const Item& item) {
                return withhold_all || (withhold_system && !in_home(item.path) &&
                                        !is_within(item.path, kTemporaryFolders));
            };
            // remove_if moves the items that stay to the front and returns where they end; the
            // tail is counted for the report and then erased.
            const auto kept = std::remove_if(group.items.begin(), group.items.end(), withhold);
            withheld += static_cast<std::size_t>(group.items.end() - kept);
            group.items.erase(kept, group.items.end());
            if (!group.items.empty()) {
                // Computed again because the strongest item may have been withheld: a group that
                // loses its job in /Library/LaunchDaemons and keeps a cache in the home drops from
                // LaunchJob to Identifier. The list is not empty here, so the iterator is valid.
                group.evidence = std::min_element(group.items.begin(), group.items.end(),
                                                  [](const Item& a, const Item& b) {
                                                      return a.evidence < b.evidence;
                                                  })
                                     ->evidence;
                report.groups.push_back(std::move(group));
            }
        }
        // A stable sort keeps groups of equal evidence in the order of the map's keys, so the
        // report comes out the same for the same findings.
        std::stable_sort(report.groups.begin(), report.groups.end(),
                         [](const Group& a, const Group& b) { return a.evidence < b.evidence; });
        report.unread = std::move(claims.unread);
        report.withheld = withheld;
        report.unsearched = std::move(unsearched);
        return report;
    }
};

} // namespace

const char* evidence_key(Evidence evidence) {
    switch (evidence) {
    case Evidence::LaunchJob:
        return "launch_job";
    case Evidence::Identifier:
        return "identifier";
    case Evidence::Name:
        return "name";
    }
    // Reached for a value outside the enumeration. The switch has no default label, which lets the
    // compiler warn when a new enumerator is not handled.
    return "identifier";
}

// Gives the first two labels in lower case, or three below a code host: "com.acme.App" gives
// "com.acme", "com.github.Atom.helper" gives "com.github.atom". A text that is no identifier gives
// an empty string. It has to agree with any_vendor_in(), whose results are looked up against
// these.
std::string vendor_of(std::string_view identifier) {
    if (leftovers::label_count(identifier) == 0) {
        return {};
    }
    const std::size_t first = identifier.find('.');
    std::size_t end = identifier.find('.', first + 1);
    std::string out(identifier.substr(0, end));
    lower(out);
    // For a bare "com.github" end is npos. Without the second test end + 1 would wrap to 0, the
    // search would find the first dot, and the vendor would shrink to "com".
    if (is_hosted(out) && end != std::string_view::npos) {
        out.assign(identifier.substr(0, identifier.find('.', end + 1)));
        lower(out);
    }
    return out;
}

Report find_orphans(const Options& options) {
    // The temporary Finder lives until run() has returned, and the report it returns holds its own
    // data, so nothing refers to the options afterwards.
    return Finder(options).run();
}

} // namespace cv::orphans
