// Text rules of the macOS string API the system was written against, over ICU.
// All texts are UTF-8; invalid sequences compare as U+FFFD and never fail.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::text {

// compare:options: with case-insensitive + numeric (65) giving "same": case folded, and runs of
// ASCII digits compared by numeric value ("Foo 007" equals "foo 7").
bool equals(std::string_view a, std::string_view b);

// rangeOfString:options: with case-insensitive (1): needle found anywhere in haystack, case folded.
// An empty needle is never found, as on the Mac.
bool contains(std::string_view haystack, std::string_view needle);

// One text prepared for many equals/contains tests against different patterns, with the same
// answers as the free functions: ASCII texts are folded once, so each test is a plain search.
class Pattern;
class Matcher {
public:
    explicit Matcher(std::string_view s);
    bool equals(std::string_view pattern) const;
    bool contains(std::string_view pattern) const;
    bool equals(const Pattern& pattern) const;
    bool contains(const Pattern& pattern) const;

private:
    std::string_view original_;
    std::string folded_; // ASCII lower case; only when original_ is ASCII
    bool ascii_;
    bool digits_ = false; // an ASCII text with a digit, which numeric comparison may skip
};

// A pattern folded once, for a table of rules that many texts are tested against.
class Pattern {
public:
    explicit Pattern(std::string_view pattern);

private:
    friend class Matcher;
    std::string original_;
    std::string folded_; // ASCII lower case; only when original_ is ASCII
    bool ascii_;
    bool digits_ = false;
};

// Lower case with the rules of the given ICU locale ("tr_TR" turns "I" into dotless i).
std::string lower(std::string_view s, const char* locale);
// Lower case with the user's current locale (from the environment: LC_ALL, LC_MESSAGES, LANG).
std::string lower_current_locale(std::string_view s);

// The user's current locale name as ICU sees it (for example "tr_TR" or "en_US_POSIX").
std::string current_locale_name();

// The text with every invalid UTF-8 sequence replaced by U+FFFD (valid text comes back as is).
std::string to_valid_utf8(std::string_view s);

// Whether s is UTF-8 throughout (no stray byte, overlong form or encoded surrogate).
bool is_valid_utf8(std::string_view s);

// Whether charset (an IANA or ICU name: "UTF-8", "utf8", "ISO-8859-1", "UTF-16LE") is UTF-8.
bool names_utf8(std::string_view charset);

// bytes read in the character set named (as above) and given as UTF-8; none for a set ICU does
// not know and for bytes that are not text in it (no character is ever substituted).
std::optional<std::string> decode(std::string_view bytes, std::string_view charset);

// The text without white space and line breaks at both ends, in Unicode's sense (no-break space,
// ideographic space, U+2028 and the ASCII ones alike); what lies between is kept as it is.
std::string trim_white_space(std::string_view s);

// Date text with an ICU pattern such as "yyyy-MM-dd HH:mm:ss" in the user's current locale,
// calendar and time zone, as a fresh date formatter with only its pattern set would render it.
std::string format_date(std::chrono::system_clock::time_point when, std::string_view pattern);

// The form in which a case-insensitive Mac volume takes two names for one: canonically equivalent
// texts have one form (HFS+ stores "Übersicht" decomposed, "U" and U+0308, where an information
// list holds it composed), and so have texts that differ in case alone (simple case folding, so
// "ß" stays apart from "ss"). For comparing only: never shown, never part of a path.
std::string file_name_key(std::string_view name);

// --- Paths, with NSString's path rules --------------------------------------------------------

// pathComponents: an absolute path starts with the component "/" ("/Applications/Foo.app" has
// three: "/", "Applications", "Foo.app"); empty components from repeated slashes are dropped and
// a trailing slash adds a final "/" component.
std::vector<std::string> path_components(std::string_view path);

// stringByAppendingPathComponent: joins with exactly one "/", drops a trailing "/" of the result
// (except for "/" itself) and folds repeated slashes.
std::string append_path_component(std::string_view base, std::string_view component);

// lastPathComponent: the last component, ignoring trailing slashes ("/" for "/").
std::string last_path_component(std::string_view path);

// pathExtension: the part of the last component after its last full stop, or empty ("Foo.app"
// gives "app", "Foo.app.zip" "zip", ".app" "app", "Foo" "").
std::string path_extension(std::string_view path);

// The path with "." components, repeated slashes and a trailing slash left out and each ".."
// taken away with the component before it, from the text alone: no link is followed, so what a
// link's ".." would reach on the disk plays no part. None when a ".." has nothing before it to
// take away ("/..", "/a/../..", "../a"): such a path climbs out of wherever it starts.
std::optional<std::string> lexically_normal_path(std::string_view path);

// stringByDeletingPathExtension: the path without ".ext" of its last component and without
// trailing slashes; a last component that is only ".ext" is kept whole.
std::string deleting_path_extension(std::string_view path);

// --- ASCII rules, as a case-insensitive volume compares names ---------------------------------

// a and b alike when ASCII letters are compared without their case; other bytes as they stand.
bool equals_ascii_ignoring_case(std::string_view a, std::string_view b);

// path is folder or lies inside it, ASCII case ignored ("/users/JO/x" lies inside "/Users/jo").
bool is_within_ascii_ignoring_case(std::string_view path, std::string_view folder);

// Control characters, the backslash and each byte that is not part of UTF-8 text shown as \xNN,
// so that a name can never make or fake a log line or a field of the command line's output, and
// a name that is not text still shows its own bytes.
std::string printable(std::string_view text);

// Every byte of a text shown to a person who must see exactly what will run, so that nothing in
// it can hide, fake or push out of sight another part: printable ASCII as it stands; every other
// character as "⟦U+XXXX⟧", so the marks "⟦" and "⟧" too (each one in the result begins or ends
// an escape), with names for a few ("⟦NUL⟧", "⟦TAB⟧", "⟦CR⟧", "⟦ESC⟧", "⟦DEL⟧", and "⟦LF⟧" for a
// line end unless line ends are kept); a byte that belongs to no UTF-8 character as "⟦xFF⟧".
// A line longer than width characters (at least 16) goes on after a line end, "⟦+⟧" first. Read
// back by these rules, the result gives the text, byte for byte.
enum class LineEnds { Keep, Escape };
std::string visible(std::string_view text, std::size_t width, LineEnds line_ends = LineEnds::Keep);

} // namespace cv::text
