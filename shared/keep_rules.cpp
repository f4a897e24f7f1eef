/*
 * Decides whether an item of a removal stays, from the paths unticked for that removal and the
 * user's lasting exclusions, and turns those exclusions to and from a preferences dictionary. Both
 * why_kept and scoped_why_kept go through why, which asks the kept paths before the exclusions. A
 * Scope puts its rules behind a thread-local pointer that scoped_why_kept reads, so a sweep needs
 * no rules handed to it, and it notes which kept paths matched.
 */
#include "shared/keep_rules.h"

#include "cv/build_settings.h"
#include "platform/fs/fs.h"
#include "platform/text/text.h"

namespace cv::keep {
namespace {

// The innermost live Scope of this thread, null without one; those around it hang on outer_.
thread_local Scope* t_scope = nullptr;

std::string last_component(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// One of the two holds the other, or they are one.
bool related(std::string_view a, std::string_view b) {
    return leftovers::is_inside_path(a, b) || leftovers::is_inside_path(b, a);
}

// Only the item's last component is matched, so an item is not keyed by a folder above it. An
// identifier of a single label, such as "Foo", keys nothing.
bool keyed_by(std::string_view item, std::string_view identifier) {
    return !identifier.empty() && leftovers::label_count(identifier) >= 2 &&
           leftovers::match_identifier(last_component(item), identifier).has_value();
}

bool excludes(const Exclusion& e, std::string_view item, const std::string& home) {
    switch (e.kind) {
    case Exclusion::Kind::Path:
        return related(item, expanded_path(e.value, home));
    case Exclusion::Kind::Identifier:
        return keyed_by(item, e.value);
    case Exclusion::Kind::Application:
        return related(item, expanded_path(e.value, home)) || keyed_by(item, e.identifier);
    }
    return false;
}

// The user's list speaks for the user's own items alone.
bool users_own(const Rules& rules, std::string_view item) {
    if (!rules.exclusions_owner) {
        return true;
    }
    if (!rules.home.empty() && leftovers::is_inside_path(item, rules.home)) {
        return true;
    }
    // Outside the home the owner decides. An item whose attributes cannot be read counts as not
    // the user's, so the exclusions do not hold it.
    const auto attributes = fs::attributes(std::string(item));
    return attributes && attributes->owner == *rules.exclusions_owner;
}

// With used null the first kept path that matches ends the search. With used given the loop goes
// through all of them, so that each kept path naming the item is marked: for kept "/a/b" and
// "/a/b/c", the item "/a/b/c" marks both. Stopping early would make Scope::unused report the
// second as having met nothing.
std::optional<std::string> why(const Rules& rules, std::string_view item, std::vector<bool>* used) {
    std::optional<std::string> out;
    for (std::size_t i = 0; i < rules.kept.size(); ++i) {
        if (keeps(rules.kept[i], item)) {
            out = kKeptByYou;
            if (used == nullptr) {
                return out;
            }
            (*used)[i] = true;
        }
    }
    if (out) {
        return out;
    }
    for (const Exclusion& e : rules.exclusions) {
        if (excludes(e, item, rules.home)) {
            // The first match settles it: users_own looks at the item alone, so a later match
            // would get the same answer.
            return users_own(rules, item) ? std::optional<std::string>(kExcludedInSettings)
                                          : std::nullopt;
        }
    }
    return std::nullopt;
}

Result<Exclusion> exclusion_from(const plist::Value& entry, std::size_t index) {
    const std::string where = "entry " + std::to_string(index + 1) + " of the exclusions";
    const std::string* kind = entry.find_string("Kind");
    const std::string* value = entry.find_string("Value");
    if (kind == nullptr || value == nullptr) {
        return Error{EINVAL, where + " is not a dictionary with the texts Kind and Value"};
    }
    const auto parsed = kind_from_name(*kind);
    if (!parsed) {
        return Error{EINVAL, where + " has the unknown kind " + text::printable(*kind)};
    }
    if (value->empty() || !text::is_valid_utf8(*value)) {
        return Error{EINVAL, where + " has an empty value or one that is not UTF-8 text"};
    }
    Exclusion out{*parsed, *value, {}};
    if (const std::string* id = entry.find_string("Identifier")) {
        out.identifier = *id;
    }
    return out;
}

} // namespace

std::string expanded_path(const std::string& path, const std::string& home) {
    if (path == "~") {
        return home;
    }
    // Only "~" alone or before a slash is the home: "~/Desktop" under "/Users/a" gives
    // "/Users/a/Desktop", while "~b/Desktop" comes back unchanged.
    if (path.starts_with("~/")) {
        return text::append_path_component(home, path.substr(2));
    }
    return path;
}

// with_exclusions writes these words and kind_from_name reads them back. Changing one makes stored
// entries of that kind unknown, and exclusions_from_value then refuses the whole list.
const char* kind_name(Exclusion::Kind kind) {
    switch (kind) {
    case Exclusion::Kind::Path:
        return "path";
    case Exclusion::Kind::Identifier:
        return "identifier";
    case Exclusion::Kind::Application:
        return "application";
    }
    return "path";
}

std::optional<Exclusion::Kind> kind_from_name(std::string_view name) {
    for (const auto kind :
         {Exclusion::Kind::Path, Exclusion::Kind::Identifier, Exclusion::Kind::Application}) {
        if (name == kind_name(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string preferences_file(const std::string& home) {
    return text::append_path_component(home, "Library/Preferences/" +
                                                 std::string(settings::AppIdentifier) + ".plist");
}

Result<std::vector<Exclusion>> exclusions_from_value(const plist::Value& preferences) {
    if (preferences.as_dict() == nullptr) {
        return Error{EINVAL, "the preferences are not a dictionary"};
    }
    std::vector<Exclusion> out;
    const plist::Value* list = preferences.find(kExclusionsKey);
    if (list == nullptr) {
        return out;
    }
    const plist::Array* entries = list->as_array();
    if (entries == nullptr) {
        return Error{EINVAL,
                     std::string("the preferences' ") + kExclusionsKey + " is not an array"};
    }
    for (std::size_t i = 0; i < entries->size(); ++i) {
        auto entry = exclusion_from((*entries)[i], i);
        if (!entry) {
            // One bad entry refuses the whole list, so the caller learns of it instead of working
            // with fewer exclusions than the user set.
            return entry.error();
        }
        out.push_back(std::move(*entry));
    }
    return out;
}

Result<std::vector<Exclusion>> parse_exclusions(std::string_view bytes) {
    plist::Limits limits;
    limits.max_bytes = kMaxPreferencesBytes;
    const auto value = plist::parse(bytes, limits);
    if (!value) {
        return Error{EINVAL, "the preferences are not a property list Clearvane reads"};
    }
    return exclusions_from_value(*value);
}

plist::Value with_exclusions(plist::Value preferences, const std::vector<Exclusion>& list) {
    if (preferences.as_dict() == nullptr) {
        // A value that is no dictionary gives way to an empty one, so the std::get below finds the
        // type it asks for.
        preferences = plist::Dict{};
    }
    plist::Array entries;
    for (const Exclusion& e : list) {
        plist::Dict entry;
        entry.emplace("Kind", kind_name(e.kind));
        entry.emplace("Value", e.value);
        if (!e.identifier.empty()) {
            entry.emplace("Identifier", e.identifier);
        }
        entries.emplace_back(std::move(entry));
    }
    auto& dict = std::get<plist::Dict>(preferences.v);
    dict.insert_or_assign(kExclusionsKey, plist::Value(std::move(entries)));
    return preferences;
}

bool keeps(std::string_view kept, std::string_view item) {
    return related(kept, item);
}

std::optional<std::string> why_kept(const Rules& rules, std::string_view item) {
    return why(rules, item, nullptr);
}

// Answers with the exclusion's kind and value, such as "path ~/Games". The path test runs one way,
// unlike the one in excludes: the application must lie at or below the excluded path, and
// excluding something inside the bundle does not name the application.
std::optional<std::string> application_excluded(const std::vector<Exclusion>& exclusions,
                                                const std::string& home, const std::string& path,
                                                const std::string& identifier) {
    for (const Exclusion& e : exclusions) {
        const bool by_path = e.kind != Exclusion::Kind::Identifier &&
                             leftovers::is_inside_path(path, expanded_path(e.value, home));
        const std::string& id = e.kind == Exclusion::Kind::Identifier ? e.value : e.identifier;
        const bool by_id = !id.empty() && text::equals_ascii_ignoring_case(id, identifier);
        if (by_path || by_id) {
            return std::string(kind_name(e.kind)) + " " + e.value;
        }
    }
    return std::nullopt;
}

bool identifier_excluded(const std::vector<Exclusion>& exclusions, std::string_view identifier) {
    for (const Exclusion& e : exclusions) {
        const std::string& id = e.kind == Exclusion::Kind::Identifier ? e.value : e.identifier;
        if (!id.empty() && text::equals_ascii_ignoring_case(id, identifier)) {
            return true;
        }
    }
    return false;
}

// Members are built in the order the class declares them, so used_ is sized from rules_ once that
// is filled. Declaring used_ before rules_ would size it from a member not yet built.
Scope::Scope(Rules rules)
    : rules_(std::move(rules)), used_(rules_.kept.size(), false), outer_(t_scope) {
    t_scope = this;
}

Scope::~Scope() {
    // Scopes must end in the reverse order of their start, on the thread that started them, or
    // this puts back the wrong one.
    t_scope = outer_;
}

std::vector<std::string> Scope::unused() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rules_.kept.size(); ++i) {
        if (!used_[i]) {
            out.push_back(rules_.kept[i]);
        }
    }
    return out;
}

std::optional<std::string> scoped_why_kept(std::string_view item) {
    if (t_scope == nullptr) {
        return std::nullopt;
    }
    // Only the innermost scope is asked; the rules of the scopes around it are not added. Passing
    // used_ is what lets unused tell later which kept paths met an item.
    return why(t_scope->rules_, item, &t_scope->used_);
}

} // namespace cv::keep
