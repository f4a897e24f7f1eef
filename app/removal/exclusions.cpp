/*
 * Loads, saves and applies the user's lasting exclusions. Loading and saving both go through
 * preferences_bytes, which tells a file that does not exist from one that is refused, so a first
 * save can start from an empty dictionary while an unreadable file is left alone. Typed text
 * becomes an exclusion in exclusion_from_text, which stores nothing itself. For a removal,
 * user_rules joins the stored list with the paths kept this time, and without_excluded uses such
 * rules to thin out a report of leftovers.
 */
#include "app/removal/exclusions.h"

#include "platform/bundle/bundle.h"
#include "platform/fs/fs.h"
#include "platform/plist/plist.h"
#include "platform/text/text.h"
#include "shared/keep_rules.h"
#include "shared/leftover_match.h"

namespace cv {
namespace {

std::string quoted(const std::string& s) {
    return "\u201c" + s + "\u201d";
}

// Why the preferences file cannot be read as the exclusions' home, or its bytes.
Result<std::optional<std::string>> preferences_bytes(const std::string& file) {
    const auto attributes = fs::attributes(file);
    if (!attributes) {
        // Absence is a success with an empty optional; other failures to read the attributes are
        // errors. Merging the two would let a save replace preferences it could not read.
        if (attributes.error().code == ENOENT) {
            return std::optional<std::string>();
        }
        return Error{attributes.error().code,
                     quoted(file) + " cannot be read (" + attributes.error().message + ")"};
    }
    if (attributes->type == fs::FileType::SymbolicLink) {
        return Error{ELOOP, quoted(file) + " is a symbolic link, and Clearvane reads its "
                                           "exclusions only from a plain file"};
    }
    if (attributes->type != fs::FileType::Regular) {
        return Error{EINVAL, quoted(file) + " is not a plain file"};
    }
    // Checked before reading so that the message can name both sizes. A file of exactly the limit
    // is accepted.
    if (attributes->size > keep::kMaxPreferencesBytes) {
        return Error{EFBIG, quoted(file) + " is " + std::to_string(attributes->size) +
                                " bytes long, more than the " +
                                std::to_string(keep::kMaxPreferencesBytes) +
                                " bytes Clearvane reads"};
    }
    // The cap is passed again because the file may have grown since its attributes were taken.
    auto bytes = fs::read_small_file(file, keep::kMaxPreferencesBytes);
    if (!bytes) {
        return Error{bytes.error().code,
                     quoted(file) + " cannot be read (" + bytes.error().message + ")"};
    }
    return std::optional<std::string>(std::move(*bytes));
}

// Turns "/a/b//" into "/a/b" but leaves "/" alone, so an absolute path never becomes empty.
std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

} // namespace

Result<std::vector<keep::Exclusion>> load_exclusions(const std::string& home) {
    const std::string file = keep::preferences_file(home);
    auto bytes = preferences_bytes(file);
    if (!bytes) {
        return bytes.error();
    }
    // The outer result is already known to be good; this tests the optional inside it, which is
    // empty when there is no file.
    if (!*bytes) {
        return std::vector<keep::Exclusion>();
    }
    auto list = keep::parse_exclusions(**bytes);
    if (!list) {
        return Error{list.error().code, quoted(file) + ": " + list.error().message};
    }
    return list;
}

Status save_exclusions(const std::string& home, const std::vector<keep::Exclusion>& list) {
    const std::string file = keep::preferences_file(home);
    auto bytes = preferences_bytes(file);
    if (!bytes) {
        return bytes.error();
    }
    // Used as it stands only when there is no file yet; otherwise the parsed preferences replace
    // it, which carries their other keys into the write.
    plist::Value preferences = plist::Dict{};
    if (*bytes) {
        plist::Limits limits;
        limits.max_bytes = keep::kMaxPreferencesBytes;
        auto value = plist::parse(**bytes, limits);
        // Writing a fresh dictionary over content that did not parse would lose the user's other
        // settings, so the save stops before touching the file.
        if (!value || value->as_dict() == nullptr) {
            return Error{EINVAL, quoted(file) + " is not a property list Clearvane reads, so it "
                                                "is left as it is"};
        }
        preferences = std::move(*value);
    }
    return plist::write_file(file, keep::with_exclusions(std::move(preferences), list));
}

Result<keep::Exclusion> exclusion_from_text(const std::string& given, const std::string& home) {
    if (given.empty() || !text::is_valid_utf8(given)) {
        return Error{EINVAL, "an exclusion is a path, a bundle identifier or an application"};
    }
    if (given.starts_with("/") || given.starts_with("~")) {
        // "~" is expanded and closing slashes go first, because the suffix test below would miss
        // "/Applications/X.app/".
        const std::string path = without_trailing_slashes(keep::expanded_path(given, home));
        if (!text::lexically_normal_path(path) || text::path_components(path).size() < 3) {
            return Error{EINVAL, quoted(given) + " is not a path Clearvane can keep: name a "
                                                 "folder or file inside a top folder"};
        }
        // Lower case is used only for the suffix test, with a fixed language so that the user's
        // locale cannot change the outcome; the exclusion keeps the path's own spelling.
        const std::string lower = text::lower(path, "en");
        if (lower.ends_with(".app") || lower.ends_with(".prefpane")) {
            keep::Exclusion app{keep::Exclusion::Kind::Application, path, {}};
            // The bundle need not be readable: without an identifier the exclusion still stands by
            // its path, with the identifier left empty.
            if (auto info = bundle::info_dictionary(path)) {
                if (const std::string* id = info->find_string("CFBundleIdentifier")) {
                    app.identifier = *id;
                }
            }
            return app;
        }
        return keep::Exclusion{keep::Exclusion::Kind::Path, path, {}};
    }
    if (leftovers::label_count(given) < 2) {
        return Error{EINVAL, quoted(given) + " is neither a path nor a bundle identifier "
                                             "(such as com.example.app)"};
    }
    return keep::Exclusion{keep::Exclusion::Kind::Identifier, given, {}};
}

keep::Rules user_rules(const std::string& home, std::vector<std::string> kept,
                       std::string* problem) {
    keep::Rules rules;
    rules.home = home;
    rules.kept = std::move(kept);
    // When loading fails, home and the kept paths still apply and only the exclusions stay empty.
    // The problem text is written only then, so a caller should pass in an empty string to tell
    // the cases apart.
    if (auto list = load_exclusions(home)) {
        rules.exclusions = std::move(*list);
    } else if (problem != nullptr) {
        *problem = list.error().message;
    }
    return rules;
}

orphans::Report without_excluded(orphans::Report report, const keep::Rules& rules) {
    std::erase_if(report.groups, [&](orphans::Group& group) {
        if (keep::identifier_excluded(rules.exclusions, group.belongs_to)) {
            return true;
        }
        // Runs only for groups whose identifier is not excluded. A group of three items that loses
        // two stays with one; a group that loses its last item is dropped whole.
        std::erase_if(group.items,
                      [&](const orphans::Item& item) { return keep::why_kept(rules, item.path); });
        return group.items.empty();
    });
    return report;
}

} // namespace cv
