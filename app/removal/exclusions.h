// The user's lasting exclusions, kept in the user's preferences (keep::preferences_file), which
// the window's Settings and clearvane-cli share. The file is the user's own like any other:
// read only as a plain file within a size cap, never through a link; one that will not do is
// said so in words and keeps nothing, so a removal takes no more than it would without it.
#pragma once

#include "platform/base/result.h"
#include "shared/keep_rules.h"
#include "shared/orphan_finder.h"

#include <string>
#include <vector>

namespace cv {

// The exclusions in home's preferences; none when there is no preferences file or it holds no
// list. An error, in words for the user, for a file that is a link or not a plain file, is too
// large, or is no property list with a well-formed list.
Result<std::vector<keep::Exclusion>> load_exclusions(const std::string& home);

// Replaces the list, leaving the preferences' other keys as they are; refused, changing
// nothing, while the file is one load_exclusions will not read.
Status save_exclusions(const std::string& home, const std::vector<keep::Exclusion>& list);

// What the user typed, as an exclusion: a path (absolute or from "~") of a .app or .prefPane
// is an application (with the identifier its bundle carries now), any other path a path, else
// a bundle identifier. An error for anything that is none of them.
Result<keep::Exclusion> exclusion_from_text(const std::string& text, const std::string& home);

// The rules of one removal in the user's rights: the paths kept now, and the user's list. A
// list that will not do adds nothing, and its error is set in `problem`.
keep::Rules user_rules(const std::string& home, std::vector<std::string> kept,
                       std::string* problem = nullptr);

// The leftovers of removed applications without what the rules exclude: a group whose
// identifier is excluded, and every item an exclusion keeps, are never offered.
orphans::Report without_excluded(orphans::Report report, const keep::Rules& rules);

} // namespace cv
