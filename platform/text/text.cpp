/*
 * Compares, converts, dates, splits and displays text held as UTF-8 bytes. Comparisons take a
 * byte-wise route when both sides are ASCII and otherwise go through ICU's case folding; the
 * matcher and pattern objects keep the folded ASCII form so that repeated tests need not redo it.
 * Character set conversion refuses bad input, while the UTF-16 route used for comparing and
 * lowercasing replaces it. Date formatters are cached per thread, and the path functions work on
 * the characters alone without looking at the disk. The display functions at the end escape what
 * could disturb a log line or a prompt.
 */
#include "platform/text/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#include <utility>

namespace cv::text {
namespace {

// Eight bytes at a time: the scanner asks this dozens of times per application.
bool is_ascii(std::string_view s) {
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        // Only a byte of 0x80 or more has its top bit set, and the mask tests that bit in all
        // eight bytes. memcpy is used because the text may start at any address. For 20 bytes, two
        // words cover 16 and the loop below takes the last 4.
        std::uint64_t word = 0;
        std::memcpy(&word, s.data() + i, 8);
        if ((word & 0x8080808080808080ULL) != 0) {
            return false;
        }
    }
    for (; i < s.size(); ++i) {
        if (static_cast<unsigned char>(s[i]) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Serves both bytes and UTF-16 units. Digits of other scripts do not count, so they are compared
// as ordinary characters.
template <typename C>
bool is_digit(C c) {
    return c >= '0' && c <= '9';
}

char ascii_fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares the digit runs starting at a[i] and b[j] by value, without converting them to numbers
// (runs may be longer than any integer type). Advances i and j past the runs.
template <typename S>
bool digit_runs_equal(const S& a, std::size_t& i, const S& b, std::size_t& j) {
    auto skip_zeros = [](const S& s, std::size_t& k) {
        // The last digit of a run is kept even when it is zero, so "0" and "000" both come down to
        // "0" and compare equal.
        while (k + 1 < s.size() && s[k] == '0' && is_digit(s[k + 1])) {
            ++k;
        }
    };
    skip_zeros(a, i);
    skip_zeros(b, j);
    std::size_t ea = i;
    while (ea < a.size() && is_digit(a[ea])) {
        ++ea;
    }
    std::size_t eb = j;
    while (eb < b.size() && is_digit(b[eb])) {
        ++eb;
    }
    // Without leading zeros, runs of different length have different values: "10" against "9" is
    // settled here. "007" and "7" both have one digit left and go on to the digit comparison.
    if (ea - i != eb - j) {
        return false;
    }
    for (; i < ea; ++i, ++j) {
        if (a[i] != b[j]) {
            return false;
        }
    }
    return true;
}

// Walks two already folded sequences, digit runs by value, everything else unit by unit.
template <typename S, typename Fold>
bool numeric_equal(const S& a, const S& b, Fold fold) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            if (!digit_runs_equal(a, i, b, j)) {
                return false;
            }
            // Both positions already stand after their runs, so the single steps below must be
            // skipped.
            continue;
        }
        if (fold(a[i]) != fold(b[j])) {
            return false;
        }
        ++i;
        ++j;
    }
    // Both must be used up together: "abc" against "abcd" leaves a unit over and is not equal. Two
    // empty texts are equal.
    return i == a.size() && j == b.size();
}

// UTF-8 to UTF-16 with ICU's U+FFFD replacement for invalid sequences.
icu::UnicodeString from_utf8(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(
        s.data(), static_cast<int32_t>(std::min<std::size_t>(s.size(), INT32_MAX))));
}

std::string to_utf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

// A borrowed view of an ICU string with the size and index operations numeric_equal needs. The
// string must outlive it and stay unchanged meanwhile.
struct Folded {
    const char16_t* p;
    std::size_t n;
    std::size_t size() const { return n; }
    char16_t operator[](std::size_t k) const { return p[k]; }
};

Folded view(const icu::UnicodeString& u) {
    return Folded{u.getBuffer(), static_cast<std::size_t>(u.length())};
}

} // namespace

// Equality ignoring case, with digit runs by value: "File 07" equals "file 7". One non-ASCII side
// sends both through ICU, whose full folding may change the length ("ß" becomes "ss"), so both are
// folded completely before the walk. Nothing is normalized here: a composed "é" differs from "e"
// with a combining accent.
bool equals(std::string_view a, std::string_view b) {
    if (is_ascii(a) && is_ascii(b)) {
        return numeric_equal(a, b, ascii_fold);
    }
    icu::UnicodeString fa = from_utf8(a);
    icu::UnicodeString fb = from_utf8(b);
    fa.foldCase(U_FOLD_CASE_DEFAULT);
    fb.foldCase(U_FOLD_CASE_DEFAULT);
    return numeric_equal(view(fa), view(fb), [](char16_t c) { return c; });
}

bool contains(std::string_view haystack, std::string_view needle) {
    // An empty needle is found nowhere, unlike with std::string::find, so an empty pattern cannot
    // match every text.
    if (needle.empty()) {
        return false;
    }
    if (is_ascii(haystack) && is_ascii(needle)) {
        if (needle.size() > haystack.size()) {
            return false;
        }
        // Digits are compared as characters here, not by value: "v10" is not found in "v010",
        // although equals takes the two for the same.
        for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
            std::size_t k = 0;
            while (k < needle.size() && ascii_fold(haystack[i + k]) == ascii_fold(needle[k])) {
                ++k;
            }
            if (k == needle.size()) {
                return true;
            }
        }
        return false;
    }
    icu::UnicodeString fh = from_utf8(haystack);
    icu::UnicodeString fn = from_utf8(needle);
    fh.foldCase(U_FOLD_CASE_DEFAULT);
    fn.foldCase(U_FOLD_CASE_DEFAULT);
    return fh.indexOf(fn) >= 0;
}

// Folds once so that many patterns can be tested against one text. For non-ASCII text the folded
// form stays empty and digits_ is not worked out, so the methods must check ascii_ before they use
// either.
Matcher::Matcher(std::string_view s) : original_(s), ascii_(is_ascii(s)) {
    if (ascii_) {
        folded_.resize(s.size());
        std::transform(s.begin(), s.end(), folded_.begin(), ascii_fold);
        digits_ = std::any_of(s.begin(), s.end(), is_digit<char>);
    }
}

bool Matcher::equals(std::string_view pattern) const {
    // Most patterns differ in their first letter: settle those without the full comparison.
    if (ascii_ && !folded_.empty() && !pattern.empty()) {
        // A differing first character settles it only when neither is a digit, as "007" equals
        // "7". A non-ASCII first byte is left to the full comparison because it may fold to an
        // ASCII letter: the Kelvin sign U+212A folds to "k".
        const char a = folded_.front();
        const char b = ascii_fold(pattern.front());
        if (a != b && !is_digit(a) && !is_digit(b) && static_cast<unsigned char>(b) < 0x80) {
            return false;
        }
    }
    return text::equals(original_, pattern);
}

bool Matcher::contains(std::string_view pattern) const {
    constexpr std::size_t kShort = 128;
    if (!ascii_ || pattern.empty() || pattern.size() > kShort || !is_ascii(pattern)) {
        return text::contains(original_, pattern);
    }
    // Short patterns are folded on the stack, which spares an allocation per test. Longer ones
    // took the general function above, with the same result. The size check there is what keeps
    // this buffer from overflowing.
    char folded[kShort];
    std::transform(pattern.begin(), pattern.end(), folded, ascii_fold);
    return folded_.find(std::string_view(folded, pattern.size())) != std::string::npos;
}

bool Matcher::equals(const Pattern& pattern) const {
    if (!ascii_ || !pattern.ascii_) {
        return text::equals(original_, pattern.original_);
    }
    // Without digits on either side, only texts of one length can be equal.
    if (!digits_ && !pattern.digits_ && folded_.size() != pattern.folded_.size()) {
        return false;
    }
    if (!folded_.empty() && !pattern.folded_.empty()) {
        const char a = folded_.front();
        const char b = pattern.folded_.front();
        // Digits are exempt for the same reason as in the overload above: leading zeros may make
        // the first characters differ in equal texts.
        if (a != b && !is_digit(a) && !is_digit(b)) {
            return false;
        }
    }
    // Both sides are folded already, so the fold passed here returns its character unchanged.
    return numeric_equal(std::string_view(folded_), std::string_view(pattern.folded_),
                         [](char c) { return c; });
}

bool Matcher::contains(const Pattern& pattern) const {
    // The empty pattern has to go to the general function, which answers false; the search below
    // would find it at position 0.
    if (!ascii_ || !pattern.ascii_ || pattern.original_.empty()) {
        return text::contains(original_, pattern.original_);
    }
    return folded_.find(pattern.folded_) != std::string::npos;
}

// The same preparation as in Matcher, done for the pattern, so that testing one pattern against
// many texts folds it once.
Pattern::Pattern(std::string_view pattern) : original_(pattern), ascii_(is_ascii(pattern)) {
    if (ascii_) {
        folded_.resize(pattern.size());
        std::transform(pattern.begin(), pattern.end(), folded_.begin(), ascii_fold);
        digits_ = std::any_of(pattern.begin(), pattern.end(), is_digit<char>);
    }
}

// The locale decides the mapping: under Turkish rules "I" becomes a dotless "ı", under English
// ones "i". The result may differ in length from the input, and invalid bytes come back as U+FFFD.
std::string lower(std::string_view s, const char* locale) {
    icu::UnicodeString u = from_utf8(s);
    u.toLower(icu::Locale(locale));
    return to_utf8(u);
}

std::string lower_current_locale(std::string_view s) {
    icu::UnicodeString u = from_utf8(s);
    u.toLower(icu::Locale::getDefault());
    return to_utf8(u);
}

std::string current_locale_name() {
    return icu::Locale::getDefault().getName();
}

std::string to_valid_utf8(std::string_view s) {
    if (is_ascii(s)) {
        return std::string(s);
    }
    // The round trip through UTF-16 puts U+FFFD where the bytes are invalid and leaves well-formed
    // text as it was.
    return to_utf8(from_utf8(s));
}

// A key under which spellings of one name meet: "É" as one character and as "E" with a combining
// accent both give "e" with that accent. Names are folded one code point to one, so "ß" and "ss"
// keep different keys, and digits are not compared by value. When ICU fails, the name itself is
// the key.
std::string file_name_key(std::string_view name) {
    if (is_ascii(name)) {
        std::string out(name);
        std::transform(out.begin(), out.end(), out.begin(), ascii_fold);
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) {
        return std::string(name);
    }
    // Decomposed, folded, decomposed again: folding may undo the canonical order.
    const icu::UnicodeString decomposed = nfd->normalize(from_utf8(name), status);
    icu::UnicodeString folded;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        folded.append(u_foldCase(c, U_FOLD_CASE_DEFAULT));
        // A code point beyond U+FFFF takes two UTF-16 units; stepping by one would read its second
        // half as a character of its own.
        i += U16_LENGTH(c);
    }
    // ICU functions do nothing when handed a status that already failed, so the one check below
    // covers both normalizations.
    const icu::UnicodeString key = nfd->normalize(folded, status);
    return U_FAILURE(status) ? std::string(name) : to_utf8(key);
}

bool is_valid_utf8(std::string_view s) {
    if (is_ascii(s)) {
        return true;
    }
    // Unicode's table of well-formed sequences: no overlong form, no surrogate, nothing past
    // U+10FFFF.
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // The bounds for the second byte, which some lead bytes narrow. After e0 it starts at a0,
        // as e0 80 80 would be an overlong form; after ed it ends at 9f, as ed a0 80 would be a
        // surrogate; f0 and f4 likewise shut out overlong forms and values past U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xbf;
        // c0 and c1 are left out because they could only begin overlong forms of ASCII characters.
        if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            low = c == 0xe0 ? 0xa0 : 0x80;
            high = c == 0xed ? 0x9f : 0xbf;
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            low = c == 0xf0 ? 0x90 : 0x80;
            high = c == 0xf4 ? 0x8f : 0xbf;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid. This also keeps the reads below
        // within bounds.
        if (n - i < length) {
            return false;
        }
        const auto second = static_cast<unsigned char>(s[i + 1]);
        if (second < low || second > high) {
            return false;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

namespace {

// A character set's name as ICU takes it, without the options ICU reads after a comma.
std::optional<std::string> charset_name(std::string_view charset) {
    // The length limit and the short list of characters apply before ICU sees the name. The comma
    // is not on the list, so "UTF-8,version=1" is refused whole, not shortened.
    constexpr std::size_t kLongest = 64;
    const bool plain = !charset.empty() && charset.size() <= kLongest &&
                       std::all_of(charset.begin(), charset.end(), [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                  (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
                                  c == ':' || c == '+';
                       });
    return plain ? std::optional<std::string>(charset) : std::nullopt;
}

struct CloseConverter {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, CloseConverter>;

// Gives null both for a name charset_name refuses and for a set ICU cannot open, so callers have
// one case to test.
Converter open_converter(std::string_view charset) {
    const auto name = charset_name(charset);
    if (!name) {
        return nullptr;
    }
    UErrorCode err = U_ZERO_ERROR;
    Converter c(ucnv_open(name->c_str(), &err));
    return U_SUCCESS(err) ? std::move(c) : nullptr;
}

} // namespace

bool names_utf8(std::string_view charset) {
    if (equals_ascii_ignoring_case(charset, "UTF-8")) {
        return true;
    }
    // Other spellings, such as "utf8", are settled by opening the converter and asking for its
    // canonical name. The status is read last because ucnv_getName sets it.
    const Converter c = open_converter(charset);
    UErrorCode err = U_ZERO_ERROR;
    return c && std::string_view(ucnv_getName(c.get(), &err)) == "UTF-8" && U_SUCCESS(err);
}

std::optional<std::string> decode(std::string_view bytes, std::string_view charset) {
    const Converter c = open_converter(charset);
    // The size limit keeps the lengths passed to ICU, including the 16 spare units added below,
    // within a 32-bit integer.
    if (!c || bytes.size() > static_cast<std::size_t>(INT32_MAX / 2)) {
        return std::nullopt;
    }
    UErrorCode err = U_ZERO_ERROR;
    // What is not text in the set fails the conversion instead of becoming a substitute.
    ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    if (U_FAILURE(err)) {
        return std::nullopt;
    }
    const auto length = static_cast<int32_t>(bytes.size());
    std::u16string units(bytes.size() + 16, u'\0');
    int32_t got = ucnv_toUChars(c.get(), units.data(), static_cast<int32_t>(units.size()),
                                bytes.data(), length, &err);
    // On overflow ICU still returns the number of units needed, so a second try with that many and
    // a terminator fits. The error must be cleared first, or the call would do nothing. Each call
    // resets the converter and so starts from the first byte again.
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        err = U_ZERO_ERROR;
        units.assign(static_cast<std::size_t>(got) + 1, u'\0');
        got = ucnv_toUChars(c.get(), units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                            length, &err);
    }
    if (U_FAILURE(err)) {
        return std::nullopt;
    }
    // UTF-8 has no form for a surrogate without its partner: such units fail here.
    std::string out(static_cast<std::size_t>(got) * 3, '\0');
    // Three bytes per unit are enough: a unit that stands alone needs at most 3, and a surrogate
    // pair, which is two units, needs 4 of its 6.
    int32_t written = 0;
    err = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, units.data(), got, &err);
    if (U_FAILURE(err)) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string trim_white_space(std::string_view s) {
    // Decode in place: the ends are all that change, so the middle keeps its bytes (even invalid
    // ones, which are not white space).
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto n = static_cast<int32_t>(s.size());
    int32_t begin = 0;
    while (begin < n) {
        int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(p, next, n, c);
        // A negative value marks an invalid byte sequence, which ends the trimming like any
        // visible character.
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        begin = next;
    }
    // One pass on: the end is just after the last code point that is not white space.
    int32_t end = begin;
    // When end is set, i already stands after the character just read. In " ab ", begin is 1, end
    // moves to 2 and then 3, and the last space leaves it there: the result is "ab". For text that
    // is all white space end stays at begin, and the result is empty.
    for (int32_t i = begin; i < n;) {
        UChar32 c = 0;
        U8_NEXT(p, i, n, c);
        if (c < 0 || !u_isUWhiteSpace(c)) {
            end = i;
        }
    }
    return std::string(
        s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

namespace {

// The one pattern that libc_timestamp can also produce; its strftime format must stay in step with
// this.
constexpr std::string_view kTimestampPattern = "yyyy-MM-dd HH:mm:ss";

std::string icu_format(icu::SimpleDateFormat& formatter,
                       std::chrono::system_clock::time_point when) {
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch());
    // ICU counts dates in milliseconds since 1970 as a double, so the microseconds survive as a
    // fraction.
    UDate ms = static_cast<double>(micros.count()) / 1000.0;
    icu::UnicodeString out;
    formatter.format(ms, out);
    return to_utf8(out);
}

std::optional<std::string> libc_timestamp(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        return std::nullopt;
    }
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return n == 0 ? std::nullopt : std::optional<std::string>(std::string(buf, n));
}

// Holds the ICU formatter even when the C library does the rendering, since render falls back to
// it if the C library cannot convert an instant.
struct CachedFormatter {
    std::unique_ptr<icu::SimpleDateFormat> icu;
    // ICU formatting costs about 20 us a date. Where the locale's calendar, digits and time zone
    // give the same text as the C library (checked on sample instants), the C library renders.
    bool libc_agrees = false;
};

// Renders each sample both ways; one difference is enough to stay with ICU. It runs when a
// formatter is built, and the answer is kept with that formatter.
bool libc_agrees_with(icu::SimpleDateFormat& formatter) {
    using namespace std::chrono;
    const std::int64_t samples[] = {
        0,          951782400,
        1678007222, 1719792000,
        2147483647, duration_cast<seconds>(system_clock::now().time_since_epoch()).count()};
    for (std::int64_t s : samples) {
        const system_clock::time_point when{seconds(s)};
        const auto mine = libc_timestamp(when);
        if (!mine || *mine != icu_format(formatter, when)) {
            return false;
        }
    }
    return true;
}

std::string render(CachedFormatter& formatter, std::chrono::system_clock::time_point when) {
    if (formatter.libc_agrees) {
        if (auto text = libc_timestamp(when)) {
            return *text;
        }
    }
    return icu_format(*formatter.icu, when);
}

} // namespace

// Gives an empty string when ICU cannot build a formatter for the pattern. That failure is not
// cached, so the next call tries again.
std::string format_date(std::chrono::system_clock::time_point when, std::string_view pattern) {
    // Formatters are slow to build and not safe to share between threads: one per thread, per
    // pattern and locale.
    using Key = std::pair<std::string, std::string>;
    thread_local std::map<Key, CachedFormatter> cache;
    // The formatter of the last call, found again without building a key: a scan formats
    // thousands of dates with one pattern.
    thread_local std::map<Key, CachedFormatter>::iterator last = cache.end();

    const char* locale = icu::Locale::getDefault().getName();
    // The locale is compared as well as the pattern, so a changed default locale gets a formatter
    // of its own. The kept iterator stays valid because inserting into a std::map moves no entries
    // and nothing is erased from this one.
    if (last != cache.end() && last->first.first == pattern && last->first.second == locale) {
        return render(last->second, when);
    }
    Key key{std::string(pattern), locale};
    auto it = cache.find(key);
    if (it == cache.end()) {
        UErrorCode status = U_ZERO_ERROR;
        auto formatter = std::make_unique<icu::SimpleDateFormat>(from_utf8(pattern), status);
        if (U_FAILURE(status)) {
            return {};
        }
        // Other patterns skip the samples, as the C library route writes only the one layout.
        const bool agrees = pattern == kTimestampPattern && libc_agrees_with(*formatter);
        it = cache.emplace(std::move(key), CachedFormatter{std::move(formatter), agrees}).first;
    }
    last = it;
    return render(it->second, when);
}

// --- Paths ------------------------------------------------------------------------------------

std::vector<std::string> path_components(std::string_view path) {
    std::vector<std::string> out;
    if (path.empty()) {
        return out;
    }
    if (path.front() == '/') {
        out.emplace_back("/");
    }
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') {
            ++i;
        }
        std::size_t start = i;
        while (i < path.size() && path[i] != '/') {
            ++i;
        }
        if (i > start) {
            out.emplace_back(path.substr(start, i - start));
        }
    }
    // The size check keeps the path "/" from giving its one slash twice.
    if (path.back() == '/' && out.size() > 1) {
        out.emplace_back("/");
    }
    return out;
}

namespace {

// Folds repeated slashes and drops a trailing one, except for "/" itself.
std::string standardize_slashes(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') {
            continue;
        }
        out.push_back(c);
    }
    if (out.size() > 1 && out.back() == '/') {
        out.pop_back();
    }
    return out;
}

// The last component's position in a path without trailing slashes.
std::size_t last_component_start(std::string_view trimmed) {
    std::size_t slash = trimmed.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// Stops at one character, so "/" and "//" both end as "/". The result points into the path passed
// in.
std::string_view trim_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    return path;
}

} // namespace

std::string append_path_component(std::string_view base, std::string_view component) {
    if (base.empty()) {
        return standardize_slashes(component);
    }
    if (component.empty()) {
        return standardize_slashes(base);
    }
    // Slashes are joined freely and folded afterwards: "/" with "a" gives "//a" and then "/a". A
    // component that starts with a slash is still put below the base, and ".." is kept as it is.
    std::string joined(base);
    joined.push_back('/');
    joined.append(component);
    return standardize_slashes(joined);
}

std::string last_path_component(std::string_view path) {
    std::string_view trimmed = trim_trailing_slashes(path);
    // The root has no text after its slash, so without this case its last component would be
    // empty.
    if (trimmed == "/") {
        return "/";
    }
    return std::string(trimmed.substr(last_component_start(trimmed)));
}

// The text after the last dot of the last component: "a.tar.gz" gives "gz", and "name." gives an
// empty string. For ".profile" the answer is "profile", though deleting_path_extension leaves that
// name whole.
std::string path_extension(std::string_view path) {
    std::string_view trimmed = trim_trailing_slashes(path);
    std::string_view last = trimmed.substr(last_component_start(trimmed));
    std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos) {
        return {};
    }
    return std::string(last.substr(dot + 1));
}

// Works on the text alone: "/a/./b//../c" becomes "/a/c", without asking whether b is a link that
// leads elsewhere. An empty result is possible, as for "a/..", and is different from none.
std::optional<std::string> lexically_normal_path(std::string_view path) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> kept;
    std::size_t i = 0;
    while (i < path.size()) {
        // Without another slash, find gives npos and min turns it into the end of the path; i then
        // lands beyond the end and the loop stops.
        const std::size_t end = std::min(path.find('/', i), path.size());
        const std::string_view part = path.substr(i, end - i);
        i = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            // A ".." with nothing left to drop would climb above the start, so the path is
            // refused, for "/.." as well as for "../a".
            if (kept.empty()) {
                return std::nullopt;
            }
            kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t k = 0; k < kept.size(); ++k) {
        if (k > 0) {
            out.push_back('/');
        }
        out.append(kept[k]);
    }
    return out;
}

std::string deleting_path_extension(std::string_view path) {
    std::string_view trimmed = trim_trailing_slashes(path);
    std::size_t start = last_component_start(trimmed);
    std::string_view last = trimmed.substr(start);
    std::size_t dot = last.rfind('.');
    // A name that is nothing but ".ext" keeps it, so no path loses its last component.
    if (dot == std::string_view::npos || dot == 0) {
        return std::string(trimmed);
    }
    // The dot was counted from the start of the last component, so start is added: in "/a/b.txt"
    // start is 3 and dot is 1, which keeps the 4 characters "/a/b".
    return std::string(trimmed.substr(0, start + dot));
}

// Folds A to Z only. Other bytes must match exactly, and digits are not taken by value as in
// equals.
bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The folder itself counts as within. The character after the prefix must be a slash, so "/a/bc"
// is not within "/a/b" while "/A/B/c" is. The folder is expected without a trailing slash, as the
// test would otherwise look one character too far.
bool is_within_ascii_ignoring_case(std::string_view path, std::string_view folder) {
    return path.size() >= folder.size() &&
           equals_ascii_ignoring_case(path.substr(0, folder.size()), folder) &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

// Keeps text on one line for logs: a line feed becomes the four characters "\x0a", while valid
// non-ASCII characters stay readable.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto escape = [&](unsigned char u) {
        char buf[8];
        (void)std::snprintf(buf, sizeof buf, "\\x%02x", u);
        out += buf;
    };
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    // Names and log lines: far below 2 GB.
    const auto n = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    for (int32_t i = 0; i < n;) {
        const uint8_t u = p[i];
        if (u >= 0x80) {
            const int32_t start = i;
            UChar32 c = 0;
            U8_NEXT(p, i, n, c);
            if (c >= 0) {
                out.append(text.substr(static_cast<std::size_t>(start),
                                       static_cast<std::size_t>(i - start)));
            } else {
                // U8_NEXT may pass over several bytes of one broken sequence, so each byte from
                // start on is escaped.
                for (int32_t k = start; k < i; ++k) {
                    escape(p[k]);
                }
            }
            continue;
        }
        // The backslash is escaped too, so a name that really contains "\x0a" cannot be mistaken
        // for an escaped line feed.
        if (u < 0x20 || u == 0x7f || u == '\\') {
            escape(u);
        } else {
            out += static_cast<char>(u);
        }
        ++i;
    }
    return out;
}

namespace {

// The character starting at i, well-formed UTF-8 only (no overlong form, no surrogate, nothing
// past U+10FFFF), moving i past it; -1 for a byte that starts none, moving i past that byte.
std::int32_t next_utf8(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(s[at]); };
    const unsigned b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return static_cast<std::int32_t>(b0);
    }
    std::size_t more = 0;
    unsigned low = 0x80;
    unsigned high = 0xbf;
    std::int32_t c = 0;
    if (b0 >= 0xc2 && b0 <= 0xdf) {
        more = 1;
        c = static_cast<std::int32_t>(b0 & 0x1f);
    } else if (b0 >= 0xe0 && b0 <= 0xef) {
        more = 2;
        c = static_cast<std::int32_t>(b0 & 0x0f);
        low = b0 == 0xe0 ? 0xa0 : 0x80;
        high = b0 == 0xed ? 0x9f : 0xbf;
    } else if (b0 >= 0xf0 && b0 <= 0xf4) {
        more = 3;
        c = static_cast<std::int32_t>(b0 & 0x07);
        low = b0 == 0xf0 ? 0x90 : 0x80;
        high = b0 == 0xf4 ? 0x8f : 0xbf;
    } else {
        ++i;
        return -1;
    }
    // The lead byte and its followers take more + 1 bytes. With e2 82 at the end of the text, 2
    // bytes are left and more is 2, so the sequence is cut off.
    if (s.size() - i <= more) {
        ++i;
        return -1;
    }
    for (std::size_t k = 1; k <= more; ++k) {
        const unsigned b = byte(i + k);
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xbf)) {
            // Only the first byte is passed over, so the next call looks at the following one
            // afresh: c3 41 gives -1 and then "A".
            ++i;
            return -1;
        }
        // Each following byte adds six bits: for e2 82 ac, c goes from 2 to 0x82 to 0x20ac.
        c = (c << 6) | static_cast<std::int32_t>(b & 0x3f);
    }
    i += more + 1;
    return c;
}

} // namespace

std::string visible(std::string_view text, std::size_t width, LineEnds line_ends) {
    // The longest escape and the continuation mark always fit on a line.
    width = std::max<std::size_t>(width, 16);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t column = 0;
    // Adds a piece whole, on a new line if it does not fit. Width is counted in characters because
    // each bracket takes three bytes. At width 16 and column 15, an escaped TAB of 5 characters
    // goes to the next line, after the 3 of the mark, and leaves column at 8.
    const auto put = [&](std::string_view piece, std::size_t characters) {
        if (column + characters > width) {
            out += "\n\u27e6+\u27e7";
            column = 3;
        }
        out += piece;
        column += characters;
    };
    const auto escape = [&](const std::string& inner) {
        // The inner text is ASCII, so its size is its number of characters; the 2 are the
        // brackets.
        put("\u27e6" + inner + "\u27e7", inner.size() + 2);
    };
    char buf[16];
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const std::int32_t c = next_utf8(text, i);
        if (c < 0) {
            (void)std::snprintf(buf, sizeof buf, "x%02X", static_cast<unsigned char>(text[start]));
            escape(buf);
        } else if (c == '\n' && line_ends == LineEnds::Keep) {
            out += '\n';
            // A kept line end starts a fresh line without the continuation mark, which tells it
            // from a line broken for width.
            column = 0;
        } else if (c >= 0x20 && c < 0x7f) {
            const char ascii = static_cast<char>(c);
            put(std::string_view(&ascii, 1), 1);
        } else {
            switch (c) {
            case 0x00:
                escape("NUL");
                break;
            case 0x09:
                escape("TAB");
                break;
            case 0x0a:
                escape("LF");
                break;
            case 0x0d:
                escape("CR");
                break;
            case 0x1b:
                escape("ESC");
                break;
            case 0x7f:
                escape("DEL");
                break;
            // Non-ASCII characters are shown by number even when printable: "é" becomes U+00E9 in
            // brackets. That includes the bracket characters themselves, so a bracket in the
            // output never comes from the text.
            default:
                (void)std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
                escape(buf);
                break;
            }
        }
    }
    return out;
}

} // namespace cv::text
