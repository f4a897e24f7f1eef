// What a removal leaves on purpose besides what another installed copy shares: the items its
// user unticked for this removal ("kept by you") and what the user's lasting exclusions name
// ("excluded in Settings"). Both only ever keep more: an item is taken or kept, never anything
// taken because of them.
#pragma once

#include "platform/base/result.h"
#include "platform/plist/plist.h"
#include "shared/leftover_match.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace cv::keep {

inline constexpr const char* kKeptByYou = "kept by you";
inline constexpr const char* kExcludedInSettings = "excluded in Settings";

// One lasting exclusion. A path (a leading "~" is the user's home) keeps what lies in it and
// what holds it; an identifier keeps the items keyed by it and the applications that carry it;
// an application is its bundle's path and, when it had one, its identifier, both kept.
struct Exclusion {
    enum class Kind { Path, Identifier, Application };
    Kind kind = Kind::Path;
    std::string value;      // the path or the identifier
    std::string identifier; // an application's, when known
    bool operator==(const Exclusion&) const = default;
};

const char* kind_name(Exclusion::Kind kind);
// A path as the user wrote it, with a leading "~" taken as home.
std::string expanded_path(const std::string& path, const std::string& home);
std::optional<Exclusion::Kind> kind_from_name(std::string_view name);

// The user's preferences, where the exclusions are kept under kExclusionsKey:
// home + "/Library/Preferences/" + the application's identifier + ".plist".
std::string preferences_file(const std::string& home);
inline constexpr const char* kExclusionsKey = "Exclusions";
// A list a person keeps is a few kilobytes; the preferences file is refused unread beyond this.
inline constexpr std::size_t kMaxPreferencesBytes = 256 * 1024;

// The exclusions in a preferences dictionary; an error, in words for the user, when the value is
// no such dictionary or the list is malformed. A dictionary without the key holds none.
Result<std::vector<Exclusion>> exclusions_from_value(const plist::Value& preferences);
// The exclusions from the bytes of a preferences file.
Result<std::vector<Exclusion>> parse_exclusions(std::string_view bytes);
// The preferences with their exclusions replaced; other keys stay as they were.
plist::Value with_exclusions(plist::Value preferences, const std::vector<Exclusion>& list);

// What one removal keeps.
struct Rules {
    std::vector<std::string> kept;     // paths unticked for this removal
    std::vector<Exclusion> exclusions; // the user's lasting list
    std::string home;                  // what "~" in an exclusion stands for
    // Set (root): the exclusions count only for this user's own items, those in `home` or
    // owned by the user; the user's list says nothing of anyone else's.
    std::optional<uid_t> exclusions_owner{};
    bool empty() const { return kept.empty() && exclusions.empty(); }
};

// Whether a path kept for a removal keeps the item: the item itself, one it lies in (a folder
// is taken whole, so keeping a part keeps all of it), or one inside it. A top folder
// ("/Library") or the root keeps nothing.
bool keeps(std::string_view kept, std::string_view item);

// Why an item stays under the rules ("kept by you", "excluded in Settings"), or none.
std::optional<std::string> why_kept(const Rules& rules, std::string_view item);
// Whether an exclusion names the application at path, with that identifier.
std::optional<std::string> application_excluded(const std::vector<Exclusion>& exclusions,
                                                const std::string& home, const std::string& path,
                                                const std::string& identifier);
// Whether an exclusion keeps items keyed by this identifier (an orphans group).
bool identifier_excluded(const std::vector<Exclusion>& exclusions, std::string_view identifier);

// While one lives, the sweeps of removals and listings on its thread keep what the rules keep,
// and it notes which kept paths named an item.
class Scope {
public:
    explicit Scope(Rules rules);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    // The kept paths that named no item the sweeps met: outside what the removal takes.
    std::vector<std::string> unused() const;

private:
    friend std::optional<std::string> scoped_why_kept(std::string_view item);
    Rules rules_;
    std::vector<bool> used_;
    Scope* outer_;
};

// why_kept under the innermost scope of this thread; none without one.
std::optional<std::string> scoped_why_kept(std::string_view item);

} // namespace cv::keep
