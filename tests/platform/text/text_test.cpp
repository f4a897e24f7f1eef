/*
 * Runs the cv::text functions on tables of inputs and expected answers: comparing and searching,
 * lowering, trimming, checking and decoding bytes, formatting dates, taking paths apart and
 * escaping text for display. The environment is set during static initialisation, and the locale
 * and date tests rest on it: local_time turns wall-clock fields into a time point through the C
 * library, and format_date has to give the same fields back. The free comparison functions,
 * Matcher and Pattern run on the same rows, so their answers cannot drift apart. For visible,
 * read_back decodes the output again, and the result must equal the input byte for byte.
 */
#include "platform/text/text.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// ICU reads the time zone and locale once, on first use: fix them before any test runs.
const bool environment_fixed = [] {
    // The last argument replaces a value inherited from the caller's environment, so the expected
    // texts do not depend on the machine.
    setenv("TZ", "Europe/Berlin", 1);
    setenv("LC_ALL", "en_US.UTF-8", 1);
    // Loads the new TZ into the C library, so that mktime in local_time and ICU's formatter work
    // from one zone.
    tzset();
    return true;
}();

// One row of a two-sided table. The order of a and b matters where the relation has a direction: a
// is the text searched or the path tested, b the pattern or the enclosing folder. As C strings the
// fields end at the first NUL, so a row with a NUL inside needs std::string with a length, as
// other tables here use.
struct Pair {
    const char* a;
    const char* b;
    bool expected;
};

// A run of digits counts as one number, so "007" equals "7" and "1a2" equals "01A02", run by run.
// The long rows have far more digits than a 64-bit integer holds and differ in the last one, so a
// conversion that overflows or rounds would fail them. Case folding is full, with ß equal to "ss",
// but accents still count: "École" is not "ecole".
TEST(TextEquals, Table) {
    const Pair cases[] = {
        {"Foo 007", "foo 7", true},
        {"Foo 7", "foo 8", false},
        {"app10", "APP010", true},
        {"app10", "app1", false},
        {"app1", "app10", false},
        {"0", "000", true},
        {"v99999999999999999999999999", "V0099999999999999999999999999", true},
        {"v99999999999999999999999999", "v99999999999999999999999998", false},
        {"1a2", "01A02", true},
        {"Backburner Monitor", "backburner monitor", true},
        {"Backburner Monitor", "Backburner", false},
        {"7 Days", "07 days", true},
        {"Safari", "safari", true},
        {"Safari", "Safar", false},
        {"", "", true},
        {"", "a", false},
        {"straße", "STRASSE", true},
        {"Straße", "strasse", true},
        {"ÉCOLE", "école", true},
        {"École 2", "école 002", true},
        {"École", "ecole", false},
        {"\xff", "\xfe", true}, // both invalid: U+FFFD each
        {"a\xff", "a", false},
        {"a\xc3", "A\xc3", true},       // truncated sequence
        {"\xff", "\xef\xbf\xbd", true}, // invalid equals a real U+FFFD
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cv::text::equals(c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
        // Equality has to be symmetric, so the row runs with its sides swapped as well.
        EXPECT_EQ(cv::text::equals(c.b, c.a), c.expected) << '"' << c.b << "\" vs \"" << c.a << '"';
        // A prepared text, and a prepared pattern, answer as the free function.
        EXPECT_EQ(cv::text::Matcher(c.a).equals(c.b), c.expected) << c.a << " / " << c.b;
        EXPECT_EQ(cv::text::Matcher(c.a).equals(cv::text::Pattern(c.b)), c.expected)
            << c.a << " / " << c.b;
        // The prepared forms change places too: the text that was a Matcher is now the Pattern.
        EXPECT_EQ(cv::text::Matcher(c.b).equals(cv::text::Pattern(c.a)), c.expected)
            << c.b << " / " << c.a;
    }
}

// Folding is the same full one as in equals, so the pattern "ß" is found in "GROSSE" as "ss". An
// empty pattern is found nowhere, not even in an empty text, unlike std::string::find, which finds
// it at position 0. An invalid byte reads as U+FFFD on either side, which is why "\xff" is absent
// from "abc" yet a real U+FFFD matches the bad byte in "ab\xff".
TEST(TextContains, Table) {
    const Pair cases[] = {
        {"Adobe Photoshop 2023", "photoshop", true},
        {"Adobe Photoshop 2023", "PHOTOSHOP 2023", true},
        {"Adobe", "Adobe Photoshop", false},
        {"/Applications/Sophos/Sophos Scan.app", "sophos/SOPHOS SCAN", true},
        {"/Applications/Sophos/Sophos Scan.app", "Sophos/Sophos Network", false},
        {"Adobe", "", false},
        {"", "", false},
        {"", "a", false},
        {"Große Straße", "STRASSE", true},
        {"GROSSE", "ß", true},
        {"Kelvin", "\xe2\x84\xaa", true}, // KELVIN SIGN folds to k
        {"app 7", "app 007", false},      // no numeric matching here
        {"ab\xff", "B\xef\xbf\xbd", true},
        {"abc", "\xff", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cv::text::contains(c.a, c.b), c.expected)
            << '"' << c.a << "\" in \"" << c.b << '"';
        EXPECT_EQ(cv::text::Matcher(c.a).contains(c.b), c.expected) << c.a << " / " << c.b;
        EXPECT_EQ(cv::text::Matcher(c.a).contains(cv::text::Pattern(c.b)), c.expected)
            << c.a << " / " << c.b;
    }
}

// Lowering depends on the locale, unlike equals and contains: the same "TITLE" gives two results.
// The calls that name no locale take the one fixed in LC_ALL above.
TEST(TextLower, LocaleRules) {
    EXPECT_EQ(cv::text::lower("TITLE", "tr_TR"), "t\xc4\xb1tle"); // dotless i
    EXPECT_EQ(cv::text::lower("TITLE", "en_US"), "title");
    // U+0130 becomes a plain one-byte "i" under Turkish rules; the general Unicode mapping would
    // leave a combining dot after it.
    EXPECT_EQ(cv::text::lower("\xc4\xb0", "tr_TR"), "i"); // capital dotted I
    EXPECT_EQ(cv::text::lower_current_locale("TITLE Été"), "title été");
    // The encoding suffix of "en_US.UTF-8" is not part of the name.
    EXPECT_EQ(cv::text::current_locale_name(), "en_US");
    // An invalid byte comes out as U+FFFD; it is neither dropped nor passed through.
    EXPECT_EQ(cv::text::lower("A\xff", "en_US"), "a\xef\xbf\xbd");
}

TEST(TextTrim, AllUnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Literals are split after an escape when the next letter is a hex digit: in "\xa0Foo" the F
    // would be read as part of the escape. The last row ends in the first two bytes of U+2028, a
    // white-space character; cut short, they are not white space and have to stay.
    const Case cases[] = {
        {"", ""},
        {" \t\n\r\v\f", ""},
        {"\xc2\xa0"
         "Foo"
         "\xc2\xa0",
         "Foo"}, // no-break space
        {"\xe3\x80\x80"
         "Foo Bar"
         "\xe2\x80\xa8",
         "Foo Bar"}, // ideographic space, line separator
        {"\xe2\x80\x83\xc2\x85"
         "Foo\n\xe2\x80\xaf",
         "Foo"}, // em space, NEL, narrow no-break
        {"Foo\xc2\xa0"
         "Bar",
         "Foo\xc2\xa0"
         "Bar"}, // the middle is kept
        {"\xe2\x80\x8b"
         "Foo",
         "\xe2\x80\x8b"
         "Foo"}, // zero-width space is not white space
        {" caf\xc3\xa9 ", "caf\xc3\xa9"},
        {" a\xff ", "a\xff"}, // invalid bytes stop the trim and stay
        {"\xff ", "\xff"},
        {" \xe2\x80", "\xe2\x80"}, // a cut sequence at the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cv::text::trim_white_space(c.in), c.out) << c.in;
    }
}

// Valid text comes back unchanged. The one bad byte in the last case grows into the three bytes of
// U+FFFD, so the result can be longer than the input.
TEST(TextValidUtf8, ReplacesInvalid) {
    EXPECT_EQ(cv::text::to_valid_utf8("plain"), "plain");
    EXPECT_EQ(cv::text::to_valid_utf8("caf\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_EQ(cv::text::to_valid_utf8("a\xff"
                                      "b"),
              "a\xef\xbf\xbd"
              "b");
}

// The rows sit on the edges of what UTF-8 allows. F4 8F BF BF is the last code point, U+10FFFF,
// and F4 90 80 80 would be 0x110000. C0 AF carries the bits of 0x2F, a "/", in two bytes where one
// is enough, so it is refused although its value is a real character.
TEST(TextValidUtf8, TellsTextFromOtherBytes) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"caf\xc3\xa9", true},
        {"\xf0\x9f\x98\x80", true},  // U+1F600
        {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
        {"caf\xe9", false},          // ISO-8859-1
        {"\xc3", false},             // cut short
        {"\xc0\xaf", false},         // overlong "/"
        {"\xe0\x80\xaf", false},     // overlong "/"
        {"\xed\xa0\x80", false},     // a surrogate
        {"\xf4\x90\x80\x80", false}, // past U+10FFFF
        {"\xff", false},
        {"a\xe2\x82", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(cv::text::is_valid_utf8(text), valid) << cv::text::printable(text);
        // Ties the two functions together: to_valid_utf8 leaves its input alone exactly when
        // is_valid_utf8 accepts it. The failure text goes through printable because the row may
        // not be UTF-8 itself.
        EXPECT_EQ(cv::text::to_valid_utf8(text) == text, valid) << cv::text::printable(text);
    }
}

TEST(TextDecode, CharacterSetsByTheirNames) {
    EXPECT_EQ(cv::text::decode("Caf\xe9", "ISO-8859-1"), "Caf\xc3\xa9");
    EXPECT_EQ(cv::text::decode("Caf\xe9", "iso-8859-1"), "Caf\xc3\xa9");
    EXPECT_EQ(cv::text::decode("\x80", "windows-1252"), "\xe2\x82\xac");
    EXPECT_EQ(cv::text::decode("Caf\x8e", "macintosh"), "Caf\xc3\xa9");
    // UTF-16 text holds NUL bytes, so the length is given; built from the bare literal, the string
    // would end at the first NUL.
    EXPECT_EQ(cv::text::decode(std::string("\0C\0a\0f\0\xe9", 8), "UTF-16BE"), "Caf\xc3\xa9");
    EXPECT_EQ(cv::text::decode(std::string("C\0a\0f\0\xe9\0", 8), "UTF-16LE"), "Caf\xc3\xa9");
    // The bytes 3D D8 00 DE are the little-endian units D83D and DE00, a surrogate pair: 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    EXPECT_EQ(cv::text::decode(std::string("=\xd8\0\xde", 4), "UTF-16LE"), "\xf0\x9f\x98\x80");
    // Nothing is substituted: bytes that are not text in the set give none.
    EXPECT_EQ(cv::text::decode("Caf\xe9", "US-ASCII"), std::nullopt);
    // A high surrogate followed by "a" instead of a low surrogate is no character.
    EXPECT_EQ(cv::text::decode(std::string("\xd8\0\0a", 4), "UTF-16BE"), std::nullopt);
    // Three bytes are one and a half units. The leftover byte fails the whole text; the "C" before
    // it is not returned.
    EXPECT_EQ(cv::text::decode(std::string("C\0a", 3), "UTF-16LE"), std::nullopt);
    // Unknown names, and names ICU would read options or its default set from.
    for (const char* name : {"no-such-set", "", "ISO-8859-1,swaplfnl", "UTF 8"}) {
        EXPECT_EQ(cv::text::decode("Cafe", name), std::nullopt) << name;
    }
    // Case and the hyphen do not matter in the name, while an empty or unknown name is plainly
    // false.
    EXPECT_TRUE(cv::text::names_utf8("UTF-8"));
    EXPECT_TRUE(cv::text::names_utf8("utf-8"));
    EXPECT_TRUE(cv::text::names_utf8("utf8"));
    EXPECT_FALSE(cv::text::names_utf8("UTF-16"));
    EXPECT_FALSE(cv::text::names_utf8("ISO-8859-1"));
    EXPECT_FALSE(cv::text::names_utf8(""));
    EXPECT_FALSE(cv::text::names_utf8("no-such-set"));
}

// Takes the fields as a clock on the wall in the fixed zone shows them, with the full year and
// months from 1, and lets mktime find the instant. struct tm counts years from 1900 and months
// from 0, so March 2023 is stored as 123 and 2.
std::chrono::system_clock::time_point local_time(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // A negative value lets mktime work out from the zone whether summer time holds. Left at 0,
    // 23:59:59 on 1 July would be taken as winter time and format as 00:59:59 on 2 July.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST(TextFormatDate, LocalTimeWithPattern) {
    auto when = local_time(2023, 3, 5, 9, 7, 2);
    EXPECT_EQ(cv::text::format_date(when, "yyyy-MM-dd HH:mm:ss"), "2023-03-05 09:07:02");
    // Summer time in the fixed zone: the formatter follows the zone's rules, not a fixed offset.
    EXPECT_EQ(cv::text::format_date(local_time(2023, 7, 1, 23, 59, 59), "yyyy-MM-dd HH:mm:ss"),
              "2023-07-01 23:59:59");
    // Another pattern between two uses of the first one: a cached formatter must not be handed out
    // for a pattern it was not made for.
    EXPECT_EQ(cv::text::format_date(when, "dd.MM.yy"), "05.03.23");
    // Calling again reuses the cached formatter and must give the same text.
    EXPECT_EQ(cv::text::format_date(when, "yyyy-MM-dd HH:mm:ss"), "2023-03-05 09:07:02");
}

// Eight threads format two different instants with one pattern at the same time. If calls
// disturbed each other through a shared formatter, a thread could get the other instant's text.
TEST(TextFormatDate, ManyThreads) {
    auto a = local_time(2023, 3, 5, 9, 7, 2);
    auto b = local_time(1999, 12, 31, 23, 0, 1);
    std::vector<std::thread> threads;
    // One int per thread, so the threads write to separate memory and need no lock.
    std::vector<int> wrong(8, 0);
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        // t is captured by value because the loop goes on changing it. The other captures are
        // references, which hold because the threads are joined before the locals go.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Neighbouring threads ask for opposite instants in the same round: at i = 0,
                // thread 0 formats a and thread 1 formats b.
                bool even = (i + static_cast<int>(t)) % 2 == 0;
                std::string got = cv::text::format_date(even ? a : b, "yyyy-MM-dd HH:mm:ss");
                if (got != (even ? "2023-03-05 09:07:02" : "1999-12-31 23:00:01")) {
                    ++wrong[t];
                }
            }
        });
    }
    for (auto& th : threads) {
        // Joining comes before wrong is read; it makes the threads' writes visible here.
        th.join();
    }
    for (int w : wrong) {
        EXPECT_EQ(w, 0);
    }
}

// A leading slash is a component of its own, a run of slashes counts as one, and a slash after the
// last name adds a final "/". So "/" and "//" both give one component, and an empty path gives
// none.
TEST(TextPaths, Components) {
    using V = std::vector<std::string>;
    EXPECT_EQ(cv::text::path_components("/Applications/Foo.app"),
              (V{"/", "Applications", "Foo.app"}));
    EXPECT_EQ(cv::text::path_components("/Applications//Foo.app/"),
              (V{"/", "Applications", "Foo.app", "/"}));
    EXPECT_EQ(cv::text::path_components("a/b"), (V{"a", "b"}));
    EXPECT_EQ(cv::text::path_components("/"), (V{"/"}));
    EXPECT_EQ(cv::text::path_components("//"), (V{"/"}));
    EXPECT_EQ(cv::text::path_components(""), V{});
}

// The parts are joined by a single slash whatever slashes they bring, and a slash at the end goes:
// "/tmp//" and "/a//b/" give "/tmp/a/b". An empty base adds no slash, so a relative component
// stays relative.
TEST(TextPaths, Append) {
    struct {
        const char* base;
        const char* component;
        const char* expected;
    } cases[] = {
        {"/tmp", "scratch.tiff", "/tmp/scratch.tiff"},
        {"/tmp/", "scratch.tiff", "/tmp/scratch.tiff"},
        {"/", "scratch.tiff", "/scratch.tiff"},
        {"", "scratch.tiff", "scratch.tiff"},
        {"/tmp", "", "/tmp"},
        {"/tmp//", "/a//b/", "/tmp/a/b"},
        {"/", "", "/"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cv::text::append_path_component(c.base, c.component), c.expected)
            << c.base << " + " << c.component;
    }
}

// A trailing slash is ignored, and a dot in a folder's name is no extension. Two rows show that
// the functions are not simple inverses: ".app" has the extension "app" but is not cut, as no name
// would be left, and "Foo." has no extension yet loses its dot.
TEST(TextPaths, LastComponentAndExtension) {
    struct {
        const char* path;
        const char* last;
        const char* extension;
        const char* without_extension;
    } cases[] = {
        {"/Applications/Foo.app", "Foo.app", "app", "/Applications/Foo"},
        {"/Applications/Foo.app/", "Foo.app", "app", "/Applications/Foo"},
        {"Foo.app.zip", "Foo.app.zip", "zip", "Foo.app"},
        {".app", ".app", "app", ".app"},
        {"Foo", "Foo", "", "Foo"},
        {"Foo.", "Foo.", "", "Foo"},
        {"/a.b/Foo", "Foo", "", "/a.b/Foo"},
        {"/", "/", "", "/"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cv::text::last_path_component(c.path), c.last) << c.path;
        EXPECT_EQ(cv::text::path_extension(c.path), c.extension) << c.path;
        EXPECT_EQ(cv::text::deleting_path_extension(c.path), c.without_extension) << c.path;
    }
}

// A case-insensitive volume compares ASCII letters only; "/Users/jox" is not inside "/Users/jo".
TEST(TextAsciiPaths, WithinIgnoresAsciiCaseAndStopsAtAComponent) {
    // The path is a and the folder b. A folder is within itself, but its parent is not within it.
    const Pair cases[] = {
        {"/Users/jo", "/Users/jo", true},
        {"/users/JO/Library", "/Users/jo", true},
        {"/Users/jox", "/Users/jo", false},
        {"/Users/j", "/Users/jo", false},
        {"/Users", "/Users/jo", false},
        {"/Users/jö", "/Users/jÖ", false}, // only ASCII letters fold
        {"/Library/Caches/x", "/library/caches", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cv::text::is_within_ascii_ignoring_case(c.a, c.b), c.expected)
            << c.a << " in " << c.b;
    }
    EXPECT_TRUE(cv::text::equals_ascii_ignoring_case("/Users/JO", "/users/jo"));
    // Unlike the test for being within, this compares the whole strings, so a trailing slash makes
    // two spellings of one folder differ.
    EXPECT_FALSE(cv::text::equals_ascii_ignoring_case("/Users/jo", "/Users/jo/"));
}

// As a Mac volume takes names: a name stored decomposed (as HFS+ stores it) is the composed one,
// and case is folded, one character for one.
TEST(TextFileNameKey, CanonicalFormsAndCaseAreOne) {
    // The accented letters are universal character names, so the composed or decomposed form of a
    // row is plain in the source and an editor cannot normalise it away. "Straße" and "STRASSE"
    // are equal in the TextEquals table but differ here.
    const Pair cases[] = {
        {"\u00dcbersicht", "U\u0308bersicht", true},
        {"\u00fcbersicht", "U\u0308BERSICHT", true},
        {"Caf\u00e9", "cafe\u0301", true},
        {"\u1e69", "s\u0323\u0307", true}, // two marks, in either order
        {"\u1e69", "s\u0307\u0323", true},
        {"\u00c5ngstr\u00f6m", "\u212bngstr\u00f6m", true}, // the Angstrom sign is A-ring
        {"Foo", "FOO", true},
        {"Stra\u00dfe", "STRASSE", false}, // simple folding: one character stays one
        {"Cafe", "Caf\u00e9", false},
        {"\ufb01le", "file", false}, // compatibility forms stay apart
        {"\xff", "\xfe", true},      // both U+FFFD
        {"", "", true},
    };
    for (const auto& c : cases) {
        // Names are compared through their keys, so one key can stand for a name in a map or a
        // set.
        EXPECT_EQ(cv::text::file_name_key(c.a) == cv::text::file_name_key(c.b), c.expected)
            << c.a << " vs " << c.b;
    }
    EXPECT_EQ(cv::text::file_name_key("Docker Desktop"), "docker desktop");
}

// The work is on the text alone, so a symbolic link before a ".." is not followed. A ".." takes
// away the name before it, and with no name left the answer is nullopt:
// "/Applications/Foo.app/../../../etc" has two names and three steps up. An empty path is not such
// a failure and stays empty.
TEST(TextPaths, LexicallyNormalTakesOutDotsWithoutTheDisk) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/Applications/Foo.app/Contents/MacOS/foo", "/Applications/Foo.app/Contents/MacOS/foo"},
        {"/Applications/./Foo.app//Contents/", "/Applications/Foo.app/Contents"},
        {"/Applications/Foo.app/../../etc/passwd", "/etc/passwd"},
        {"/Applications/Foo.app/Contents/../../Foo.app/x", "/Applications/Foo.app/x"},
        {"/Applications/Foo.app/..", "/Applications"},
        {"/Applications/..foo/x", "/Applications/..foo/x"}, // a name, not a step up
        {"/Applications/Foo.app/../../../etc", std::nullopt},
        {"/..", std::nullopt},
        {"../x", std::nullopt},
        {"a/b/../c", "a/c"},
        {"/", "/"},
        {"", ""},
    };
    for (const auto& [path, normal] : cases) {
        EXPECT_EQ(cv::text::lexically_normal_path(path), normal) << path;
    }
}

// No byte of a name can end a log line, start a new one or fake an escape.
TEST(TextPrintable, EscapesControlCharactersAndTheBackslash) {
    // The backslash is escaped too, or a name holding the four characters \x0a would look the same
    // as an escaped line feed.
    const std::pair<std::string, std::string> cases[] = {
        {"Foo.app", "Foo.app"},
        {"a\nMSG forged", "a\\x0aMSG forged"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"tab\there\r", "tab\\x09here\\x0d"},
        {"\\x0a", "\\x5cx0a"},
        {"\x7f", "\\x7f"},
        {"Grüße", "Grüße"},
        // A name that is not UTF-8 shows its own bytes; a character around them is kept whole.
        {"Caf\xe9.app", "Caf\\xe9.app"},
        {"\xc3\xa9\xc3", "\xc3\xa9\\xc3"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(cv::text::printable(text), shown) << shown;
    }
}

// What visible() shows read back by its own rules: the test's reading, written apart from it.
std::string read_back(const std::string& shown) {
    static const std::vector<std::pair<std::string, std::string>> names = {
        {"NUL", std::string(1, '\0')},
        {"TAB", "\t"},
        {"LF", "\n"},
        {"CR", "\r"},
        {"ESC", "\x1b"},
        {"DEL", "\x7f"}};
    // Both brackets take three bytes in UTF-8, so the offsets below use their sizes and not 1.
    const std::string open = "⟦";
    const std::string close = "⟧";
    std::string out;
    std::size_t i = 0;
    while (i < shown.size()) {
        // A line feed followed by this marker is a break that visible put in, so it yields no
        // text. It has to be tested before plain characters, or the line feed would be copied as
        // the text's own. A marker already in the text cannot be confused with it, as its bracket
        // is shown as U+27E6.
        const std::string continued = "\n" + open + "+" + close;
        if (shown.compare(i, continued.size(), continued) == 0) {
            i += continued.size();
            continue;
        }
        if (shown.compare(i, open.size(), open) != 0) {
            EXPECT_LT(static_cast<unsigned char>(shown[i]), 0x7fu) << "only ASCII outside escapes";
            out += shown[i++];
            continue;
        }
        const std::size_t end = shown.find(close, i);
        // For the escape of byte 0x80 at i = 0 the closing bracket is found at 6, so inner is the
        // 6 - 0 - 3 = 3 bytes "x80", and i moves on to 9.
        const std::string inner = shown.substr(i + open.size(), end - i - open.size());
        i = end + close.size();
        bool named = false;
        for (const auto& [name, bytes] : names) {
            if (inner == name) {
                out += bytes;
                named = true;
            }
        }
        if (named) {
            continue;
        }
        // Skips the "x" of a raw byte or the "U+" of a code point; the rest is hexadecimal.
        const unsigned long value =
            std::strtoul(inner.c_str() + (inner[0] == 'x' ? 1 : 2), nullptr, 16);
        // The x form stands for one raw byte and must not be encoded: x80 is the byte 80, while
        // U+0080 would be the two bytes C2 80.
        if (inner[0] == 'x' || value < 0x80) {
            out += static_cast<char>(value);
        } else if (value < 0x800) {
            // U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
            out += static_cast<char>(0xc0 | (value >> 6));
            out += static_cast<char>(0x80 | (value & 0x3f));
        } else if (value < 0x10000) {
            // U+202E gives E2 80 AE.
            out += static_cast<char>(0xe0 | (value >> 12));
            out += static_cast<char>(0x80 | ((value >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (value & 0x3f));
        } else {
            // U+1F600 gives F0 9F 98 80.
            out += static_cast<char>(0xf0 | (value >> 18));
            out += static_cast<char>(0x80 | ((value >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((value >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (value & 0x3f));
        }
    }
    return out;
}

// Printable ASCII and line feeds stay as they are. Some control characters have names, the rest
// and well-formed non-ASCII characters show their code point, even a harmless é, and bytes that
// are not UTF-8 show one by one. The brackets are escaped as well, so text that imitates an escape
// cannot pass for one. At width 80 no row is long enough to be broken.
TEST(TextVisible, ShowsWhatCouldHideAnotherPartAsWhatItIs) {
    const std::pair<std::string, std::string> cases[] = {
        {"rm -rf \"$x\"; printf 'a\\n'\n", "rm -rf \"$x\"; printf 'a\\n'\n"},
        {std::string("BEGIN {}\0system(\"x\")", 20), "BEGIN {}⟦NUL⟧system(\"x\")"},
        {"\x1b[2K\rok\tx\x7f\x01", "⟦ESC⟧[2K⟦CR⟧ok⟦TAB⟧x⟦DEL⟧⟦U+0001⟧"},
        {"a \xe2\x80\xae"
         "dne \xe2\x81\xa6x\xe2\x80\x8b",
         "a ⟦U+202E⟧dne ⟦U+2066⟧x⟦U+200B⟧"},
        {"Caf\xc3\xa9 \xf0\x9f\x98\x80", "Caf⟦U+00E9⟧ ⟦U+1F600⟧"},
        // Not UTF-8: a lone continuation byte, an overlong NUL, a surrogate, a cut sequence.
        {"\x80\xc0\x80\xed\xa0\x80\xe2\x80", "⟦x80⟧⟦xC0⟧⟦x80⟧⟦xED⟧⟦xA0⟧⟦x80⟧⟦xE2⟧⟦x80⟧"},
        {"⟦NUL⟧", "⟦U+27E6⟧NUL⟦U+27E7⟧"},
        {"ab", "ab"},
        {"", ""},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(cv::text::visible(text, 80), shown) << shown;
        EXPECT_EQ(read_back(cv::text::visible(text, 80)), text) << shown;
    }
    // With LineEnds::Escape the text's own line feed is shown by name, so a line feed in the
    // output can only be a break at the width.
    EXPECT_EQ(cv::text::visible("a\nb", 80, cv::text::LineEnds::Escape), "a⟦LF⟧b");
}

TEST(TextVisible, AnOverlongLineGoesOnMarkedOnTheNextAndNothingIsLost) {
    // The forty spaces would push the command out of sight on a narrow display. The width counts
    // characters, marker included: the first line holds "x = 1" and 15 spaces, the second the
    // marker and 17, the third the marker, the last 8 and nine more characters.
    const std::string line = "x = 1" + std::string(40, ' ') + "; system(\"id\")\nnext";
    const std::string shown = cv::text::visible(line, 20);
    EXPECT_EQ(shown, "x = 1               \n⟦+⟧                 \n⟦+⟧        ; system(\n"
                     "⟦+⟧\"id\")\nnext");
    EXPECT_EQ(read_back(shown), line);
    // An escape is never cut: it goes on the next line whole.
    EXPECT_EQ(cv::text::visible(std::string(14, 'a') + "\xe2\x80\xae", 16),
              std::string(14, 'a') + "\n⟦+⟧⟦U+202E⟧");
    // Every byte value, alone and in a long run, reads back as it was.
    std::string all;
    for (int round = 0; round < 3; ++round) {
        for (int b = 0; b < 256; ++b) {
            all += static_cast<char>(b);
        }
    }
    // In rising order no byte above 0x7F is followed by a fitting continuation byte, so the rounds
    // above yield raw-byte escapes only. These characters add the three code point lengths beyond
    // ASCII, and the two line feeds end the text with an empty line.
    all += "\xe2\x80\xae\xf0\x9f\x98\x80\xc3\xa9\n\n";
    // Different widths move the breaks to different places. The longest escape, of U+10FFFF, takes
    // 10 columns and the marker 3, so it fits on a continued line even at 16.
    for (const std::size_t width : {16u, 17u, 40u, 100u}) {
        EXPECT_EQ(read_back(cv::text::visible(all, width)), all) << width;
        EXPECT_EQ(read_back(cv::text::visible(all, width, cv::text::LineEnds::Escape)), all)
            << width;
    }
}

} // namespace
