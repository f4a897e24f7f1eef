/*
 * Decides from text alone whether a name belongs to one application, and whether another
 * application's claim stands in the way. The free matchers compare an identifier with a name and
 * give a rule and a specificity, the key's length in bytes. Claims is built on them: its
 * constructor first gathers the rivals and a second copy, then filters the target's identifiers
 * and names down to usable keys, and the const queries only read that state. by_identifier weighs
 * the longest matching key against the rivals, by_name relies on the earlier filtering, and finish
 * marks their results as kept when a second copy exists.
 */
#include "shared/leftover_match.h"

#include "platform/text/text.h"

#include <algorithm>
#include <unordered_set>

namespace cv::leftovers {

extern const std::string_view kSystemNamesText; // system_names_data.cpp, made from the list

namespace {

char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_alnum(char c) {
    // Bytes of non-ASCII letters count as letters: a key never starts in the middle of a word.
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || u >= 0x80;
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool equal_at(std::string_view text, std::size_t at, std::string_view key) {
    // The first test keeps the subtraction from wrapping, so a start past the end is simply no
    // match.
    if (text.size() < at || text.size() - at < key.size()) {
        return false;
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (fold(text[at + i]) != fold(key[i])) {
            return false;
        }
    }
    return true;
}

bool equal_ci(std::string_view a, std::string_view b) {
    return a.size() == b.size() && equal_at(a, 0, b);
}

// ".TEAMID12AB" style prefixes are issued as ten capitals or digits.
std::size_t prefix_length(std::string_view name) {
    if (name.size() > 6 && equal_at(name, 0, "group.")) {
        return 6;
    }
    if (name.size() > 11 && name[10] == '.' &&
        std::all_of(name.begin(), name.begin() + 10,
                    [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); })) {
        return 11;
    }
    return 0;
}

// ".0A1B2C3D-1111-2222-3333-444455556666" or ".001122aabbcc" of a per-host preference.
std::size_t host_part_length(std::string_view rest) {
    if (rest.empty() || rest[0] != '.') {
        return 0;
    }
    static constexpr std::string_view kUuidShape = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
    // The shape is compared from rest[1], past the dot, and must be followed by the end or another
    // dot. In ".001122aabbcc.plist" the digits fill indexes 1 to 12 and rest[13] is a dot, so the
    // length is 13; one more hex digit there would give 0.
    const auto shaped = [&](std::string_view shape) {
        if (rest.size() < shape.size() + 1) {
            return false;
        }
        for (std::size_t i = 0; i < shape.size(); ++i) {
            const char c = rest[i + 1];
            if (shape[i] == '-' ? c != '-' : !is_hex(c)) {
                return false;
            }
        }
        const std::size_t end = shape.size() + 1;
        return end == rest.size() || rest[end] == '.';
    };
    if (shaped(kUuidShape)) {
        return kUuidShape.size() + 1;
    }
    if (shaped("xxxxxxxxxxxx")) {
        return 13;
    }
    return 0;
}

bool is_type_ending(std::string_view rest) {
    if (rest.empty()) {
        return true;
    }
    if (rest[0] != '.') {
        return false;
    }
    rest.remove_prefix(1);
    return std::any_of(kTypeEndings.begin(), kTypeEndings.end(),
                       [&](std::string_view e) { return equal_ci(rest, e); });
}

std::optional<IdentifierMatch> match_whole(std::string_view name, std::string_view key) {
    const std::size_t prefix = prefix_length(name);
    // Start 0 is tried too, since a key such as "group.tools" contains the prefix itself. For key
    // "io.mpv" and name "ABCDE12345.io.mpv.plist" the first try fails, and the second starts at 11
    // and leaves ".plist".
    for (const std::size_t start : {std::size_t{0}, prefix}) {
        if (!equal_at(name, start, key)) {
            continue;
        }
        std::string_view rest = name.substr(start + key.size());
        // The host part stands between key and ending, so it has to go before the ending is
        // tested.
        rest.remove_prefix(host_part_length(rest));
        if (is_type_ending(rest)) {
            return IdentifierMatch{kRuleWholeIdentifier, key.size()};
        }
    }
    return std::nullopt;
}

std::optional<IdentifierMatch> match_labels(std::string_view name, std::string_view key) {
    std::optional<IdentifierMatch> best;
    for (std::size_t at = 0; at + key.size() <= name.size(); ++at) {
        if ((at > 0 && is_alnum(name[at - 1])) || !equal_at(name, at, key)) {
            continue;
        }
        const std::size_t end = at + key.size();
        if (end == name.size() || name[end] == '.' || name[end] == '-' || name[end] == '_') {
            return IdentifierMatch{kRuleIdentifier, key.size()};
        }
        // An extended match is only remembered, as a later position may still fit exactly: for key
        // "com.vendor.App", the name "com.vendor.AppX-com.vendor.App" is extended at 0 and exact
        // at 16. A key followed by a space, say, fits neither rule.
        if (is_alnum(name[end])) {
            best = IdentifierMatch{kRuleIdentifierExtended, key.size()};
        }
    }
    return best;
}

bool is_apple(std::string_view identifier) {
    return text::contains(identifier, "com.apple");
}

// Gives 0 when nothing matches; a key has two labels and so at least three bytes, which keeps 0
// below a real specificity.
std::size_t best_specificity(const Application& app, std::string_view name) {
    std::size_t best = 0;
    for (const std::string& id : app.identifiers) {
        if (const auto m = match_identifier(name, id)) {
            best = std::max(best, m->specificity);
        }
    }
    return best;
}

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

// Two ASCII names are settled by folding bytes. Once either has another byte, both go through
// file_name_key, because a byte comparison cannot equate composed and decomposed letters.
bool same_name(std::string_view a, std::string_view b) {
    if (is_ascii(a) && is_ascii(b)) {
        return equal_ci(a, b);
    }
    return text::file_name_key(a) == text::file_name_key(b);
}

SystemNames parse_system_names(std::string_view text) {
    SystemNames out;
    std::vector<std::string>* section = nullptr;
    while (!text.empty()) {
        // Without a final newline, find gives npos and end becomes the text's size; the min in
        // remove_prefix then stops at the end of the text.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line == "[names]") {
            section = &out.names;
        } else if (line == "[identifiers]") {
            section = &out.identifiers;
        } else if (section == nullptr || line.front() == ' ' || line.back() == ' ' ||
                   line.find('/') != std::string_view::npos ||
                   (section == &out.identifiers && label_count(line) == 0)) {
            out.rejected.emplace_back(line);
        } else {
            section->emplace_back(line);
        }
    }
    return out;
}

const SystemNames& system_names() {
    static const SystemNames built_in = parse_system_names(kSystemNamesText);
    return built_in;
}

bool is_system_name(std::string_view name) {
    struct Index {
        std::unordered_set<std::string> names; // in the volume's form
        std::vector<std::string> identifiers;
    };
    // Built once, on the first call. Names are stored as file_name_key gives them, so the lookup
    // must put the asked name through the same function.
    static const Index index = [] {
        Index made;
        for (const std::string& n : system_names().names) {
            made.names.insert(text::file_name_key(n));
        }
        made.identifiers = system_names().identifiers;
        return made;
    }();
    if (name.empty()) {
        return false;
    }
    if (index.names.count(text::file_name_key(name)) > 0) {
        return true;
    }
    return std::any_of(index.identifiers.begin(), index.identifiers.end(),
                       [&](const std::string& id) {
                           const auto m = match_identifier(name, id);
                           // The view compares the rule's characters; two plain const char
                           // pointers would be compared by address.
                           return m && std::string_view(m->rule) != kRuleIdentifierExtended;
                       });
}

std::size_t label_count(std::string_view identifier) {
    if (identifier.empty()) {
        return 0;
    }
    std::size_t labels = 1;
    for (std::size_t i = 0; i < identifier.size(); ++i) {
        const char c = identifier[i];
        if (c == '.') {
            // A leading, trailing or doubled dot makes an empty label: "com..app" is refused at
            // index 3. The end test comes before the read at i + 1 and keeps it in range.
            if (i == 0 || i + 1 == identifier.size() || identifier[i + 1] == '.') {
                return 0;
            }
            ++labels;
        } else if (!(is_alnum(c) && static_cast<unsigned char>(c) < 0x80) && c != '-' && c != '_') {
            // is_alnum counts bytes from 0x80 up as letters, hence the extra ASCII test in the
            // condition.
            return 0;
        }
    }
    return labels >= 2 ? labels : 0;
}

std::optional<IdentifierMatch> match_identifier(std::string_view name,
                                                std::string_view identifier) {
    // Most names a sweep meets are shorter than the identifier: settled before it is read.
    if (name.size() < identifier.size()) {
        return std::nullopt;
    }
    return match_identifier(name, identifier, label_count(identifier));
}

std::optional<IdentifierMatch> match_identifier(std::string_view name, std::string_view identifier,
                                                std::size_t labels) {
    if (name.size() < identifier.size() || labels == 0) {
        return std::nullopt;
    }
    return labels == 2 ? match_whole(name, identifier) : match_labels(name, identifier);
}

std::optional<std::string> vendor_of(std::string_view identifier) {
    if (label_count(identifier) < 3 || equal_at(identifier, 0, "com.apple.")) {
        return std::nullopt;
    }
    // Three labels ensure that both dots exist with text between them. In "com.google.Chrome" they
    // are at 3 and 10, so six characters are taken from index 4.
    const std::size_t first = identifier.find('.');
    const std::size_t second = identifier.find('.', first + 1);
    std::string vendor(identifier.substr(first + 1, second - first - 1));
    if (is_system_name(vendor) || equal_ci(vendor, "apple")) {
        return std::nullopt;
    }
    return vendor;
}

std::vector<std::string> product_names(const std::vector<std::string>& names,
                                       std::string_view vendor) {
    std::vector<std::string> out;
    const auto add = [&](std::string_view name) {
        if (name.empty() || same_name(name, vendor) ||
            std::any_of(out.begin(), out.end(),
                        [&](const std::string& n) { return same_name(n, name); })) {
            return;
        }
        out.emplace_back(name);
    };
    // Full names go in before shortened ones, and add drops repeats: "Google Chrome" and "Chrome"
    // with vendor "Google" give just those two, in that order.
    for (const std::string& name : names) {
        add(name);
    }
    for (const std::string_view name : names) {
        // The vendor's word as a word of its own: "Googler" keeps its name.
        if (name.size() > vendor.size() + 1 && equal_at(name, 0, vendor) &&
            name[vendor.size()] == ' ') {
            add(name.substr(vendor.size() + 1));
        }
    }
    return out;
}

bool is_inside_path(std::string_view path, std::string_view folder) {
    // "/Applications/Foo.app/../../etc" is no path of Foo's, whatever its text starts with.
    const auto normal_path = text::lexically_normal_path(path);
    const auto normal_folder = text::lexically_normal_path(folder);
    if (!normal_path || !normal_folder) {
        return false;
    }
    const std::string_view p = *normal_path;
    const std::string_view f = *normal_folder;
    if (text::path_components(f).size() < 3 || !equal_at(p, 0, f)) {
        return false;
    }
    // A common start is not enough: "/Applications/Foo.app2" begins with "/Applications/Foo.app",
    // but the next byte is "2" and not a slash.
    return p.size() == f.size() || p[f.size()] == '/';
}

Claims::Claims(Application target, const std::vector<Application>& others)
    : target_(std::move(target)) {
    const std::string* own = target_.identifiers.empty() ? nullptr : &target_.identifiers.front();
    for (const Application& app : others) {
        if (app.install_path == target_.install_path) {
            continue;
        }
        // A second copy is recognised by its first identifier alone. It joins others_ as well, and
        // the queries that walk others_ skip it by its install path.
        if (own != nullptr && !app.identifiers.empty() && equal_ci(app.identifiers.front(), *own) &&
            !other_copy_) {
            other_copy_ = app.install_path;
        }
        others_.push_back(app);
    }
    for (const std::string& id : target_.identifiers) {
        if (is_identifier_key(id)) {
            // The three vectors run in parallel: one index must mean the same identifier in all of
            // them.
            identifier_keys_.push_back(id);
            identifier_labels_.push_back(label_count(id));
            identifier_apple_.push_back(is_apple(id));
        }
    }
    // Has to follow the loop over others, because is_name_key reads others_ and other_copy_; with
    // those still empty, names shared with another application would become keys.
    for (const std::string& name : target_.names) {
        if (is_name_key(name)) {
            name_keys_.push_back(name);
        }
    }
}

std::optional<Decision> Claims::by_identifier(std::string_view name, std::string_view place,
                                              bool apple_allowed) const {
    const std::string* key = nullptr;
    std::optional<IdentifierMatch> best;
    for (std::size_t i = 0; i < identifier_keys_.size(); ++i) {
        const std::string& id = identifier_keys_[i];
        if (name.size() < id.size() || (!apple_allowed && identifier_apple_[i])) {
            continue; // a shorter name holds no identifier
        }
        const auto m = match_identifier(name, id, identifier_labels_[i]);
        if (m && (!best || m->specificity > best->specificity)) {
            best = m;
            key = &id;
        }
    }
    // The system list is asked only after a key has matched, and it overrides the match.
    if (!best || is_system_name(name)) {
        return std::nullopt;
    }
    for (const Application& app : others_) {
        // A second copy claims as well as the target; its items are kept, with the reason.
        if (other_copy_ && app.install_path == *other_copy_) {
            continue;
        }
        // A tie goes against the target. On "com.vendor.app.helper.plist" the target's
        // "com.vendor.app" scores 14 and a rival's "com.vendor.app.helper" 21, so nothing is
        // taken.
        if (best_specificity(app, name) >= best->specificity) {
            return std::nullopt;
        }
    }
    return finish(Reason{*key, best->rule, std::string(place)});
}

// No rival is weighed here, because the constructor already kept out names that another
// application has.
std::optional<Decision> Claims::by_name(std::string_view name, std::string_view place) const {
    for (const std::string& own : name_keys_) {
        if (same_name(name, own)) {
            return finish(Reason{own, kRuleExactName, std::string(place)});
        }
    }
    return std::nullopt;
}

bool Claims::name_is_only_ours(std::string_view name) const {
    return std::none_of(others_.begin(), others_.end(), [&](const Application& app) {
        // A second copy usually bears the same names. Counting it would leave the target without
        // name keys, and its items would go unreported instead of being kept with a reason.
        if (other_copy_ && app.install_path == *other_copy_) {
            return false;
        }
        return std::any_of(app.names.begin(), app.names.end(),
                           [&](const std::string& n) { return same_name(name, n); });
    });
}

bool Claims::is_name_key(std::string_view name) const {
    return !name.empty() && !is_system_name(name) && name_is_only_ours(name) &&
           !is_others_identifier(name);
}

bool Claims::is_identifier_key(std::string_view identifier) const {
    return label_count(identifier) > 0 && !is_system_name(identifier);
}

bool Claims::namespace_is_others(std::string_view ns) const {
    return std::any_of(others_.begin(), others_.end(), [&](const Application& app) {
        if (other_copy_ && app.install_path == *other_copy_) {
            return false;
        }
        return std::any_of(
            app.identifiers.begin(), app.identifiers.end(), [&](const std::string& id) {
                // Beyond equality, the byte after the namespace has to be a dot: for "com.google",
                // "com.google.Chrome" counts and "com.googlecode.tool" does not, having "c" at
                // index 10.
                return equal_ci(id, ns) ||
                       (id.size() > ns.size() && id[ns.size()] == '.' && equal_at(id, 0, ns));
            });
    });
}

bool Claims::is_others_identifier(std::string_view name) const {
    return std::any_of(others_.begin(), others_.end(), [&](const Application& app) {
        if (other_copy_ && app.install_path == *other_copy_) {
            return false;
        }
        // The extended rule counts here, unlike in is_system_name.
        return std::any_of(app.identifiers.begin(), app.identifiers.end(),
                           [&](const std::string& id) { return match_identifier(name, id); });
    });
}

Decision Claims::decide(Reason reason, std::string_view named_path) const {
    if (other_copy_ && is_inside_path(named_path, target_.install_path)) {
        return Decision{std::move(reason), std::nullopt};
    }
    return finish(std::move(reason));
}

// Decisions of by_identifier and by_name come through here, so a caller has to look at kept before
// it removes the item.
Decision Claims::finish(Reason reason) const {
    Decision d{std::move(reason), std::nullopt};
    if (other_copy_) {
        d.kept = kept_for_copy(*other_copy_);
    }
    return d;
}

std::optional<std::string_view> identifier_in_name(std::string_view name) {
    // The order matters: in "ABCDE12345.io.mpv.001122aabbcc.plist" the host part reaches the end
    // only once ".plist" is gone. What remains is "io.mpv", a view into the caller's text that
    // lasts no longer than that text.
    name.remove_prefix(prefix_length(name));
    for (const std::string_view ending : kTypeEndings) {
        // For a name no longer than the ending and its dot, the min makes at 0 and the test below
        // fails, so the name is never cut to nothing.
        const std::size_t at = name.size() - std::min(name.size(), ending.size() + 1);
        if (at > 0 && name[at] == '.' && equal_ci(name.substr(at + 1), ending)) {
            name.remove_suffix(ending.size() + 1);
            break;
        }
    }
    // ".UUID" or ".001122aabbcc" at the end.
    for (const std::size_t host : {std::size_t{37}, std::size_t{13}}) {
        // A UUID's last twelve digits cannot pass for the short form, as a "-" and not a dot
        // stands before them.
        if (name.size() > host && host_part_length(name.substr(name.size() - host)) == host) {
            name.remove_suffix(host);
            break;
        }
    }
    if (label_count(name) == 0) {
        return std::nullopt;
    }
    return name;
}

std::string kept_for_copy(std::string_view copy_path) {
    return "kept: it belongs as well to the copy of the application at " + std::string(copy_path);
}

} // namespace cv::leftovers
