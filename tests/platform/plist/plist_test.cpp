/*
 * Checks the property-list reader, its two writers and its file functions against hand-built
 * input. Small builders put together binary objects, which bplist lays out as a file, or XML
 * bodies, which xml wraps; parse_exact then hands the bytes to the parser with default or changed
 * Limits. The result is compared as a whole value, or must be nullopt, for a refused list gives no
 * partial value. The builders check nothing, so that broken lists can be made, and callers must
 * keep to the counts and sizes a builder can encode. The last tests work on real files in a
 * scratch directory.
 */
#include "platform/plist/plist.h"
#include "tests/support/scratch.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

using cv::plist::Array;
using cv::plist::Data;
using cv::plist::Dict;
using cv::plist::Value;

// --- Hand-built binary lists ------------------------------------------------------------------

std::string be(std::uint64_t v, unsigned width) {
    // Big-endian, as binary lists store their numbers, filled from the last byte back: be(258, 2)
    // puts 0x02 at index 1, then 0x01 at index 0. Bits beyond the width are dropped, so
    // be(0x10000, 2) gives two zero bytes.
    std::string out(width, '\0');
    for (unsigned k = 0; k < width; ++k) {
        out[width - 1 - k] = static_cast<char>(v & 0xff);
        v >>= 8;
    }
    return out;
}

// An array object referring to the given objects with 2-byte references.
std::string array_of(const std::vector<std::uint64_t>& refs) {
    std::string out;
    // Up to 14 references the count sits in the low half of the marker: three give 0xa3. The value
    // 15 there means that an integer object with the count follows, so 300 gives af 11 01 2c. More
    // than 65535 do not fit its two bytes.
    if (refs.size() < 15) {
        out.push_back(static_cast<char>(0xa0 | refs.size()));
    } else {
        out += "\xaf\x11" + be(refs.size(), 2);
    }
    for (auto r : refs) {
        // The width of 2 must match the reference size that bplist writes into the trailer.
        out += be(r, 2);
    }
    return out;
}

// Has the short form alone, so the text must be under 15 bytes: "Program" gives the marker 0x57.
// The bytes are not checked, which lets tests put 0xff or NUL into an ASCII string.
std::string ascii(const std::string& s) {
    return static_cast<char>(0x50 | s.size()) + s;
}

// The marker counts 16-bit units, not bytes, and must stay under 15. The units 0x61, 0xd83d,
// 0xde00 give 0x63 and six bytes. Surrogates go in unpaired if the caller passes them so.
std::string utf16(const std::vector<std::uint16_t>& units) {
    std::string out(1, static_cast<char>(0x60 | units.size()));
    for (auto u : units) {
        out += be(u, 2);
    }
    return out;
}

// A dictionary of one entry whose key is object 1 and whose value is object 2.
std::string one_entry_dict() {
    // The low half of 0xd1 is the number of entries. The key references come first and the value
    // references after them, in larger dictionaries too.
    return "\xd1" + be(1, 2) + be(2, 2);
}

// Lays out objects, offset table (8-byte offsets) and trailer.
std::string bplist(const std::vector<std::string>& objects, std::uint64_t top = 0) {
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& o : objects) {
        // Offsets count from the start of the file, so each is taken before its object is
        // appended; the first is 8, just after the header.
        offsets.push_back(out.size());
        out += o;
    }
    std::uint64_t table = out.size();
    for (auto off : offsets) {
        out += be(off, 8);
    }
    // The trailer has 32 bytes: six unused, the offset size 8, the reference size 2, then the
    // object count, the top object and the place of the offset table in 8 bytes each. A top past
    // the objects is written as given.
    out += std::string(6, '\0');
    out += '\x08';
    out += '\x02';
    out += be(objects.size(), 8) + be(top, 8) + be(table, 8);
    return out;
}

// Object i is an array holding object i + 1; the last is an empty array.
std::string deep_binary(std::size_t depth) {
    std::vector<std::string> objects;
    // A depth of 3 gives object 0 holding 1, object 1 holding 2, and object 2 empty. The numbers
    // must fit in 2 bytes, which the 10,000 levels used below do. A depth of 0 still gives one
    // array.
    for (std::size_t i = 0; i + 1 < depth; ++i) {
        objects.push_back(array_of({i + 1}));
    }
    objects.push_back(array_of({}));
    return bplist(objects);
}

// The innermost array is empty, as in deep_binary, so the same depth means the same nesting in
// both formats.
std::string deep_xml(std::size_t depth) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    for (std::size_t i = 0; i < depth; ++i) {
        out += "<array>";
    }
    for (std::size_t i = 0; i < depth; ++i) {
        out += "</array>";
    }
    return out + "\n</plist>\n";
}

// The body goes in unescaped, so tests can pass broken markup, raw bytes and NUL.
std::string xml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body +
           "\n</plist>\n";
}

// Parses from a buffer of exactly the input's size, so a read past its end shows under ASan.
std::optional<Value> parse_exact(const std::string& bytes, const cv::plist::Limits& limits = {}) {
    auto buffer = std::make_unique<char[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), buffer.get());
    return cv::plist::parse(std::string_view(buffer.get(), bytes.size()), limits);
}

// The name is printed when a case fails. The bytes are a std::string because many inputs hold NUL,
// where a C string would end.
struct Hostile {
    const char* name;
    std::string bytes;
};

// Levels each referring twice to the next: 2^levels values from a few hundred bytes.
std::string doubling(std::uint64_t levels) {
    std::vector<std::string> objects;
    // With two levels, object 0 refers twice to 1, object 1 twice to 2, and object 2 is the text:
    // three objects that read as four texts in three arrays.
    for (std::uint64_t i = 0; i < levels; ++i) {
        objects.push_back(array_of({i + 1, i + 1}));
    }
    objects.push_back(ascii("x"));
    return bplist(objects);
}

std::string xml_dict_of(std::size_t entries) {
    std::string body = "<dict>";
    for (std::size_t i = 0; i < entries; ++i) {
        // The keys differ, so that a refusal comes from the number of entries and not from a
        // repeated key.
        body += "<key>k" + std::to_string(i) + "</key><true/>";
    }
    return xml(body + "</dict>");
}

Value sample() {
    using namespace std::chrono;
    // 2.5 is exact in binary floating point, so it can be compared for equality after a trip
    // through text.
    Dict inner{{"empty array", Array{}}, {"empty dict", Dict{}}, {"real", 2.5}};
    // Holds what a writer could get wrong: characters that XML escapes, text outside ASCII, an
    // empty text, an integer beyond 32 bits, a date at the epoch and empty containers. The data is
    // given its length of 6 because it begins with NUL, where a plain literal would end.
    return Dict{
        {"CFBundleName", "Foo"},
        {"Unicode", "Straße Ünïcödé 日本"},
        {"Empty", ""},
        {"Markup", "a < b & c > d"},
        {"Yes", true},
        {"No", false},
        {"Integer", 42},
        {"Negative", -7},
        {"Big", std::int64_t{9'000'000'000'000}},
        {"Date", cv::plist::Date(sys_days(2023y / March / 5) + 8h + 7min + 2s)},
        {"Old date", cv::plist::Date(sys_days(1970y / January / 1))},
        {"Data", Data{std::string("\0\x01\xff zz", 6)}},
        {"List", Array{"one", 2, Array{"three"}, inner}},
    };
}

TEST(PlistRoundTrip, XmlAndBinary) {
    Value v = sample();
    std::string text = cv::plist::to_xml(v);
    std::string binary = cv::plist::to_binary(v);
    ASSERT_EQ(binary.substr(0, 8), "bplist00");
    auto from_xml = cv::plist::parse(text);
    auto from_binary = cv::plist::parse(binary);
    ASSERT_TRUE(from_xml);
    ASSERT_TRUE(from_binary);
    EXPECT_EQ(*from_xml, v);
    EXPECT_EQ(*from_binary, v);
    EXPECT_EQ(*from_xml->find_string("CFBundleName"), "Foo");
    // A value of another kind looks the same to find_string as a missing key: both give a null
    // pointer.
    EXPECT_EQ(from_xml->find_string("Yes"), nullptr);
    EXPECT_EQ(from_xml->find("Missing"), nullptr);
}

// A reader takes a text a few dictionaries down, in either form, and nothing of another kind.
TEST(PlistDocument, TextsThroughNestedDictionaries) {
    const Value info = Dict{
        {"CFBundleIdentifier", "com.x.foo.share"},
        {"NSExtension", Dict{{"NSExtensionPointIdentifier", "com.x.foo.point"},
                             {"NSExtensionAttributes", Dict{{"Deep", "down"}}},
                             {"Count", 3}}},
    };
    const cv::test::ScratchDir scratch("plist-doc");
    const std::string& dir = scratch.path();
    for (const std::string& bytes : {cv::plist::to_xml(info), cv::plist::to_binary(info)}) {
        const std::string path = dir + "/Info.plist";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read. The second round overwrites the XML with the binary form.
        std::ofstream(path, std::ios::binary) << bytes;
        const auto doc = cv::plist::Document::read_file(path);
        ASSERT_TRUE(doc);
        using Keys = std::vector<const char*>;
        const auto at = [&](const Keys& keys) { return doc->find_string_at(keys); };
        EXPECT_EQ(at({"NSExtension", "NSExtensionPointIdentifier"}), "com.x.foo.point");
        EXPECT_EQ(at({"NSExtension", "NSExtensionAttributes", "Deep"}), "down");
        EXPECT_EQ(at({"CFBundleIdentifier"}), "com.x.foo.share");
        EXPECT_EQ(doc->find_string("CFBundleIdentifier"), "com.x.foo.share");
        EXPECT_EQ(at({"NSExtension", "Missing"}), std::nullopt);
        EXPECT_EQ(at({"NSExtension", "Count"}), std::nullopt);        // no text
        EXPECT_EQ(at({"NSExtension"}), std::nullopt);                 // a dictionary
        EXPECT_EQ(at({"CFBundleIdentifier", "Below"}), std::nullopt); // a text has no keys
        // No keys name the root itself, which is a dictionary and so no text.
        EXPECT_EQ(at({}), std::nullopt);
    }
}

TEST(PlistRoundTrip, UidReadsAsInteger) {
    // 0x80 marks a UID of one byte, here 5. It must come back equal to the plain integer 5.
    std::string uid = bplist({array_of({1}), std::string("\x80\x05", 2)});
    auto v = parse_exact(uid);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, Value(Array{5}));
}

TEST(PlistXml, ExactAppleText) {
    EXPECT_EQ(cv::plist::to_xml(Array{"a", "b & c"}),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<array>\n"
              "\t<string>a</string>\n"
              "\t<string>b &amp; c</string>\n"
              "</array>\n"
              "</plist>\n");
    // The entries are given out of order and must be written sorted by key, from Args to Version.
    // Each level below the root adds a tab, and an empty array becomes a single tag.
    EXPECT_EQ(cv::plist::to_xml(Dict{{"Label", "com.example.helper"},
                                     {"KeepAlive", true},
                                     {"MachServices", Dict{{"com.example.helper", true}}},
                                     {"Version", 3},
                                     {"Args", Array{}}}),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>Args</key>\n"
              "\t<array/>\n"
              "\t<key>KeepAlive</key>\n"
              "\t<true/>\n"
              "\t<key>Label</key>\n"
              "\t<string>com.example.helper</string>\n"
              "\t<key>MachServices</key>\n"
              "\t<dict>\n"
              "\t\t<key>com.example.helper</key>\n"
              "\t\t<true/>\n"
              "\t</dict>\n"
              "\t<key>Version</key>\n"
              "\t<integer>3</integer>\n"
              "</dict>\n"
              "</plist>\n");
}

TEST(PlistXml, NestingInCommentsAndCdataIsNotCounted) {
    cv::plist::Limits limits;
    limits.max_depth = 2;
    // Three start tags here and three in the CDATA section below; if either were counted as
    // nesting, the two real arrays would go over the limit of 2.
    std::string noise = "<!-- <array><array><array> -->";
    auto v =
        parse_exact(xml("<array>" + noise +
                        "<array><string><![CDATA[<dict><dict><dict>]]></string></array></array>"),
                    limits);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, Value(Array{Array{"<dict><dict><dict>"}}));
    // The innermost array is written as an empty tag, which opens no level, so the limit of 2
    // holds. With a start and an end tag, in the next check, the same array is a third level and
    // is refused.
    EXPECT_FALSE(parse_exact(xml("<array><array><array/></array></array>"), limits) ==
                 std::nullopt);
    EXPECT_EQ(parse_exact(xml("<array><array><array></array></array></array>"), limits),
              std::nullopt);
}

TEST(PlistParse, DepthLimitMatchesBetweenFormats) {
    cv::plist::Limits limits;
    limits.max_depth = 3;
    // The limit is inclusive: three nested arrays pass at 3 and four fail, whichever format they
    // come in.
    EXPECT_TRUE(parse_exact(deep_xml(3), limits));
    EXPECT_TRUE(parse_exact(deep_binary(3), limits));
    EXPECT_FALSE(parse_exact(deep_xml(4), limits));
    EXPECT_FALSE(parse_exact(deep_binary(4), limits));
}

TEST(PlistParse, SharedBinaryObjectsAreAllowedUntilTheyExpandTooFar) {
    // A diamond: both entries of the root refer to one string.
    auto diamond = parse_exact(bplist({array_of({1, 1}), ascii("s")}));
    ASSERT_TRUE(diamond);
    EXPECT_EQ(*diamond, Value(Array{"s", "s"}));
    // Forty levels make a file of 570 bytes that stands for 2^40 texts. The reader has to refuse
    // while expanding or before, as no memory would hold the tree.
    EXPECT_FALSE(parse_exact(doubling(40)));
}

TEST(PlistParse, WorkIsInProportionToTheFileSize) {
    // About 16,000 values from some 250 bytes: far below the absolute cap, far above what a
    // list of that size may cost.
    const std::string shared = doubling(13);
    // Exactly 219 bytes: a header of 8, thirteen arrays of 5, a text of 2, fourteen offsets of 8
    // and the trailer of 32.
    ASSERT_LT(shared.size(), 300u);
    EXPECT_FALSE(parse_exact(shared));
    cv::plist::Limits generous;
    // The tree has 8,191 arrays and 8,192 texts, 16,383 values in 219 bytes or about 75 for each
    // byte, so 100 lets it through.
    generous.values_per_byte = 100;
    EXPECT_TRUE(parse_exact(shared, generous));

    // libplist reads an XML dictionary in time quadratic in its entries.
    cv::plist::Limits limits;
    EXPECT_TRUE(parse_exact(xml_dict_of(limits.max_dict_entries)));
    EXPECT_FALSE(parse_exact(xml_dict_of(limits.max_dict_entries + 1)));
    limits.max_dict_entries = 2;
    // Four entries in the file but two in each dictionary: this limit is per dictionary, not for
    // the file.
    EXPECT_TRUE(parse_exact(xml("<array><dict><key>a</key><true/><key>b</key><true/></dict>"
                                "<dict><key>c</key><true/><key>d</key><true/></dict></array>"),
                            limits));
    // The nested dictionary stands between the entries of the outer one, so the outer count must
    // go on where it was once the inner one ends, and reach 3.
    EXPECT_FALSE(parse_exact(xml("<dict><key>a</key><dict/><key>b</key><true/>"
                                 "<key>c</key><true/></dict>"),
                             limits));
    Dict three{{"a", 1}, {"b", 2}, {"c", 3}};
    EXPECT_FALSE(parse_exact(cv::plist::to_binary(three), limits));
    limits.max_dict_entries = 3;
    EXPECT_TRUE(parse_exact(cv::plist::to_binary(three), limits));
}

TEST(PlistParse, LongArraysKeepTheirOrder) {
    Array numbers;
    // Each number equals its index, so a lost, doubled or moved element shows in the comparison.
    for (int i = 0; i < 50'000; ++i) {
        numbers.emplace_back(i);
    }
    const Value list = Array{numbers, Dict{{"n", numbers}}};
    // Far beyond what a list from outside may be.
    cv::plist::Limits large;
    // In XML each of the 100,000 numbers takes at most 28 bytes with its tags and indent, under 3
    // MB together, so both forms stay below these limits.
    large.max_bytes = 8u << 20;
    large.max_values = 1u << 20;
    EXPECT_EQ(parse_exact(cv::plist::to_binary(list), large), list);
    EXPECT_EQ(parse_exact(cv::plist::to_xml(list), large), list);
}

// Keys made of the blocks "Oq" and "PP", which libplist's hash gives one value: all of them land
// in one bucket of its dictionary's table.
std::string colliding_key(std::size_t i, unsigned blocks) {
    std::string key;
    // Bit b of i chooses block b, so i below 2^blocks gives distinct keys of one length. For a
    // hash that multiplies by 33 at each character the blocks weigh the same: 79 * 33 + 113 and 80
    // * 33 + 80 are both 2720.
    for (unsigned b = 0; b < blocks; ++b) {
        key += ((i >> b) & 1) != 0 ? "PP" : "Oq";
    }
    return key;
}

std::string colliding_dicts(std::size_t dicts, std::size_t entries) {
    std::string body = "<array>";
    for (std::size_t d = 0; d < dicts; ++d) {
        body += "<dict>";
        // Twelve blocks give 4,096 different keys. More entries than that would repeat a key, and
        // the list would be refused for that instead. Across dictionaries the same keys come
        // again, which is allowed.
        for (std::size_t i = 0; i < entries; ++i) {
            body += "<key>" + colliding_key(i, 12) + "</key><integer>" + std::to_string(i) +
                    "</integer>";
        }
        body += "</dict>";
    }
    return xml(body + "</array>");
}

// Counts over the expanded tree: a dictionary adds its own size and what its values hold, an array
// just what its items hold, anything else 0. A dictionary inside another's single entry gives 1
// plus its own count.
std::size_t entries_of(const Value& v) {
    std::size_t n = 0;
    if (const Array* a = v.as_array()) {
        for (const Value& item : *a) {
            n += entries_of(item);
        }
    } else if (const Dict* d = v.as_dict()) {
        n += d->size();
        for (const auto& [key, item] : *d) {
            n += entries_of(item);
        }
    }
    return n;
}

TEST(PlistParse, EveryFileHasOneBudgetOfEntries) {
    const cv::plist::Limits limits;
    // Colliding keys up to the cap of one dictionary are read whole, as plain keys are.
    const auto full = parse_exact(colliding_dicts(1, limits.max_dict_entries));
    ASSERT_TRUE(full);
    ASSERT_TRUE(full->as_array() && full->as_array()->size() == 1);
    EXPECT_EQ(entries_of(*full), limits.max_dict_entries);
    // This is colliding_key(1, 12): bit 0 alone is set, hence PP and then eleven times Oq. The
    // lookup must tell it from the other keys in its bucket and give its own value, 1.
    EXPECT_EQ(*full->as_array()->front().find("PPOqOqOqOqOqOqOqOqOqOqOq"), Value(1));
    EXPECT_FALSE(parse_exact(colliding_dicts(1, limits.max_dict_entries + 1)));

    // The entries of all dictionaries together, in XML and in binary, where one dictionary
    // shared from many places counts at each.
    const std::size_t dicts = limits.max_entries / limits.max_dict_entries;
    // The division must leave no rest, or the lists below would stop short of the budget and not
    // test its edge.
    ASSERT_EQ(dicts * limits.max_dict_entries, limits.max_entries);
    const auto at_budget = parse_exact(colliding_dicts(dicts, limits.max_dict_entries));
    ASSERT_TRUE(at_budget);
    EXPECT_EQ(entries_of(*at_budget), limits.max_entries);
    std::string over = colliding_dicts(dicts, limits.max_dict_entries);
    // The 7 is the length of "<array>", so the new dictionary becomes the first item. Its single
    // entry is far below the cap of one dictionary, which leaves the total, now one over, as the
    // reason to refuse.
    over.insert(over.find("<array>") + 7, "<dict><key>one more</key><true/></dict>");
    EXPECT_FALSE(parse_exact(over));

    // Object 0 is an array that refers `uses` times to object 1, a dictionary of 256 entries
    // (keys 2 .. 257, each value object 258).
    const auto shared = [&](std::size_t uses) {
        const std::size_t n = limits.max_dict_entries;
        std::vector<std::string> objects;
        objects.push_back(array_of(std::vector<std::uint64_t>(uses, 1)));
        // The count does not fit the marker, so it follows as a 2-byte integer, as in array_of.
        std::string dict = "\xdf\x11" + be(n, 2);
        for (std::size_t k = 0; k < n; ++k) {
            dict += be(2 + k, 2);
        }
        for (std::size_t k = 0; k < n; ++k) {
            dict += be(2 + n, 2);
        }
        objects.push_back(dict);
        // An object's number is its place in this vector: the keys must be appended in this order,
        // straight after objects 0 and 1, and the value last, for the references above to hit
        // them.
        for (std::size_t k = 0; k < n; ++k) {
            objects.push_back(ascii("k" + std::to_string(k)));
        }
        objects.push_back("\x09");
        return bplist(objects);
    };
    const auto shared_at_budget = parse_exact(shared(dicts));
    ASSERT_TRUE(shared_at_budget);
    EXPECT_EQ(entries_of(*shared_at_budget), limits.max_entries);
    // One more reference adds a whole dictionary's entries to the total, though the file holds
    // that dictionary once.
    EXPECT_FALSE(parse_exact(shared(dicts + 1)));
}

// Each reader looks a key up its own way (the scanner the first entry, a value tree the last):
// a dictionary that holds a key twice is read by none.
TEST(PlistParse, DictionaryHoldingAKeyTwiceGivesNoValue) {
    // Widens each character to one unit, which is right for the ASCII keys passed here.
    const auto utf16_of = [](const std::string& s) {
        std::vector<std::uint16_t> units(s.begin(), s.end());
        return utf16(units);
    };
    // {key 1: object 3, key 2: object 3}
    const auto two_keys = [](const std::string& first, const std::string& second) {
        // 0xd2 is a dictionary of two entries. Both values are the same object, so the entries
        // differ in their keys alone.
        return bplist(
            {"\xd2" + be(1, 2) + be(2, 2) + be(3, 2) + be(3, 2), first, second, ascii("v")});
    };
    std::string many;
    // Twenty other keys, so the second k7 stands far from the first: comparing neighbours would
    // miss it.
    for (int i = 0; i < 20; ++i) {
        many += "<key>k" + std::to_string(i) + "</key><true/>";
    }
    // Keys must be compared as they are read, not as they are written. &#65; is A, a CDATA section
    // gives its plain text, an ASCII and a UTF-16 string can hold one text, and 0xff and 0xfe both
    // turn into U+FFFD. The last case has no repeated key: its second key is the integer 5, which
    // is refused as a key.
    const Hostile cases[] = {
        {"xml", xml("<dict><key>Program</key><string>/a</string>"
                    "<key>Program</key><string>/b</string></dict>")},
        {"xml, many keys", xml("<dict>" + many + "<key>k7</key><false/></dict>")},
        {"xml, empty keys", xml("<dict><key/><true/><key></key><false/></dict>")},
        {"xml, nested", xml("<array><dict><key>a</key><dict><key>b</key><true/><key>b</key>"
                            "<true/></dict></dict></array>")},
        {"xml, by a reference", xml("<dict><key>a&amp;b</key><true/><key>a&amp;b</key><false/>"
                                    "</dict>")},
        {"xml, by a reference and plain",
         xml("<dict><key>a&amp;b</key><true/><key>a&b</key><false/></dict>")},
        {"xml, by a character reference",
         xml("<dict><key>A</key><true/><key>&#65;</key><false/></dict>")},
        {"xml, in a section", xml("<dict><key>ab</key><true/><key><![CDATA[ab]]></key><false/>"
                                  "</dict>")},
        {"xml, bytes read as U+FFFD",
         xml("<dict><key>k\xff</key><true/><key>k\xfe</key><false/></dict>")},
        {"binary", two_keys(ascii("Program"), ascii("Program"))},
        {"binary, one key object twice", bplist({"\xd2" + be(1, 2) + be(1, 2) + be(2, 2) + be(2, 2),
                                                 ascii("Program"), ascii("v")})},
        {"binary, ascii and utf-16", two_keys(ascii("Program"), utf16_of("Program"))},
        {"binary, bytes read as U+FFFD", two_keys(ascii("k\xff"), ascii("k\xfe"))},
        {"binary, key that is no text", two_keys(ascii("Program"), "\x10\x05")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_exact(c.bytes), std::nullopt) << c.name;
    }

    // Alike only where a reader would take one for the other.
    EXPECT_EQ(parse_exact(xml("<dict><key>a</key><dict><key>a</key><true/></dict>"
                              "<key>A</key><string>a</string></dict>")),
              Value(Dict{{"a", Dict{{"a", true}}}, {"A", "a"}}));
    EXPECT_EQ(parse_exact(xml("<dict><key>a&amp;b</key><true/><key>ab</key><false/></dict>")),
              Value(Dict{{"a&b", true}, {"ab", false}}));
    // The last letter alone differs, so the two encodings must be compared over the whole key.
    EXPECT_EQ(parse_exact(two_keys(ascii("Program"), utf16_of("Progran"))),
              Value(Dict{{"Program", "v"}, {"Progran", "v"}}));
}

TEST(PlistParse, HostileInputGivesNoValue) {
    std::string good_binary = cv::plist::to_binary(sample());
    std::string good_xml = cv::plist::to_xml(sample());
    // The references would start at byte 18, and 18 + 2 * (2^63 - 1) wraps round to 16 in 64 bits:
    // an end worked out that way would seem to lie inside the file.
    std::string huge_array = "\xaf\x13" + be(0x7fffffffffffffffu, 8); // count, no references
    // The cycles would have no end if references were followed without a check. Explicit lengths
    // keep NUL inside a string. A high surrogate (0xd800 to 0xdbff) must be followed by a low one
    // (0xdc00 to 0xdfff): in d800 d800 dc00 the last two make a pair and the first is left over.
    // The 10,000 levels must be refused without using up the stack.
    const Hostile cases[] = {
        {"empty", ""},
        {"magic only", "bplist00"},
        {"unknown binary version", "bplist15" + good_binary.substr(8)},
        {"garbage after magic", "bplist00" + std::string(40, '\x7f')},
        {"truncated binary", good_binary.substr(0, good_binary.size() - 9)},
        {"binary cut in the middle", good_binary.substr(0, good_binary.size() / 2)},
        {"truncated xml", good_xml.substr(0, good_xml.size() / 2)},
        {"xml unterminated comment", xml("<array><!-- ")},
        {"not a property list", "hello, world"},
        {"byte order mark only", "\xef\xbb\xbf"},
        {"self-referring array", bplist({array_of({0})})},
        {"two-step cycle", bplist({array_of({1}), array_of({0})})},
        {"cycle through a dict", bplist({"\xd1" + be(1, 2) + be(0, 2), ascii("k")})},
        {"reference past the objects", bplist({array_of({7})})},
        {"top object past the objects", bplist({ascii("x")}, 3)},
        {"huge array count", bplist({huge_array})},
        {"huge data count", bplist({"\x4f\x13" + be(0x7fffffffffffffffu, 8)})},
        {"huge string count", bplist({"\x6f\x12" + be(0x7fffffff, 4)})},
        {"unknown marker", bplist({"\x70"})},
        {"dict key that is an array",
         bplist({"\xd1" + be(1, 2) + be(2, 2), array_of({}), ascii("v")})},
        {"dict key that is an integer",
         bplist({"\xd1" + be(1, 2) + be(2, 2), "\x10\x05", ascii("v")})},
        {"unknown xml element", xml("<foo/>")},
        {"mismatched xml elements", xml("<array></dict>")},
        {"utf-16 key holding U+0000", bplist({one_entry_dict(), utf16({0x61, 0}), ascii("v")})},
        {"ascii key holding NUL",
         bplist({one_entry_dict(), ascii(std::string("a\0b", 3)), ascii("v")})},
        {"utf-16 text holding U+0000", bplist({array_of({1}), utf16({0})})},
        {"ascii text holding NUL", bplist({array_of({1}), ascii(std::string("\0", 1))})},
        {"lone high surrogate",
         bplist({one_entry_dict(), utf16({0x50, 0xd800, 0x51}), ascii("v")})},
        {"high surrogate at the end", bplist({array_of({1}), utf16({0x61, 0xdbff})})},
        {"lone low surrogate", bplist({array_of({1}), utf16({0xdc00, 0x61})})},
        {"two high surrogates", bplist({array_of({1}), utf16({0xd800, 0xd800, 0xdc00})})},
        {"xml holding NUL", xml(std::string("<string>a\0b</string>", 21))},
        {"deep xml", deep_xml(10'000)},
        {"deep binary", deep_binary(10'000)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_exact(c.bytes), std::nullopt) << c.name;
    }
}

TEST(PlistParse, XmlIsReadInTheEncodingItNames) {
    const Value cafe = Dict{{"CFBundleName", "Caf\xc3\xa9"}};
    // The encoding's name is written as given and the body is not converted, so the two can be
    // made to disagree.
    const auto declared = [](const std::string& encoding, const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n<plist version=\"1.0\">" +
               body + "</plist>\n";
    };
    const std::string latin1 = "<dict><key>CFBundleName</key><string>Caf\xe9</string></dict>";
    const std::string utf8 = "<dict><key>CFBundleName</key><string>Caf\xc3\xa9</string></dict>";
    // Encodes a whole document, unlike the function of the same name above, which builds one
    // string object. U+00E9 becomes 00 e9 in big-endian order and e9 00 in little-endian; the
    // optional mark is U+FEFF in the same order.
    const auto utf16 = [](const std::u16string& text, bool big, bool mark) {
        std::string out = mark ? (big ? "\xfe\xff" : "\xff\xfe") : "";
        for (const char16_t u : text) {
            const auto high = static_cast<char>(u >> 8);
            const auto low = static_cast<char>(u & 0xff);
            out += big ? std::string{high, low} : std::string{low, high};
        }
        return out;
    };
    const std::u16string text16 = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                                  u"<plist version=\"1.0\"><dict><key>CFBundleName</key>"
                                  u"<string>Caf\u00e9</string></dict></plist>\n";
    // Without a declaration, the mark alone tells how this text is encoded.
    const std::u16string bare16 =
        u"<plist version=\"1.0\"><dict><key>CFBundleName</key><string>Caf\u00e9</string>"
        u"</dict></plist>";
    // The letter after "Caf" is c3 a9 in UTF-8, e9 in ISO-8859-1 and windows-1252, and 8e in Mac
    // Roman; each must come out as the same text. In the last case the mark wins: read as
    // ISO-8859-1, c3 a9 would become two characters.
    const struct {
        const char* name;
        std::string bytes;
    } read[] = {
        {"utf-8", declared("UTF-8", utf8)},
        {"utf-8 in lower case", declared("utf-8", utf8)},
        {"no encoding named", "<?xml version=\"1.0\"?><plist>" + utf8 + "</plist>"},
        {"no declaration", "<plist>" + utf8 + "</plist>"},
        {"iso-8859-1", declared("ISO-8859-1", latin1)},
        {"iso-8859-1 in single quotes",
         "<?xml version='1.0' encoding = 'iso-8859-1'?><plist>" + latin1 + "</plist>"},
        {"windows-1252", declared("windows-1252", latin1)},
        {"mac roman",
         declared("macintosh", "<dict><key>CFBundleName</key><string>Caf\x8e</string></dict>")},
        {"utf-16 big-endian", utf16(text16, true, true)},
        {"utf-16 little-endian", utf16(text16, false, true)},
        {"utf-16 without a declaration", utf16(bare16, false, true)},
        {"utf-8 mark over another declaration", "\xef\xbb\xbf" + declared("ISO-8859-1", utf8)},
    };
    for (const auto& c : read) {
        EXPECT_EQ(parse_exact(c.bytes), cafe) << c.name;
    }
    // Input that does not fit its encoding is refused here, while OddContentIsSanitised has stray
    // bytes in UTF-8 replaced. The added "<" leaves half a unit at the end.
    const struct {
        const char* name;
        std::string bytes;
    } refused[] = {
        {"unknown encoding", declared("x-no-such-set", latin1)},
        {"ascii holding another byte", declared("US-ASCII", latin1)},
        {"utf-16 without its mark", utf16(text16, true, false)},
        {"utf-16 named, bytes of ascii", declared("UTF-16", utf8)},
        {"utf-16 cut in a unit", utf16(text16, false, true) + "<"},
        {"utf-16 holding a lone surrogate", utf16(text16 + u"\xd800", true, true)},
        {"utf-16 holding U+0000",
         utf16(std::u16string(u"<plist><true/></plist>") + u'\0', true, true)},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(parse_exact(c.bytes), std::nullopt) << c.name;
    }
}

TEST(PlistParse, OddContentIsSanitised) {
    // The literal is split because b is a hexadecimal digit and would be taken into the escape
    // before it. The byte 0xff must come back as U+FFFD, in UTF-8 ef bf bd.
    auto invalid_utf8 = parse_exact(xml("<array><string>a\xff"
                                        "b</string></array>"));
    ASSERT_TRUE(invalid_utf8);
    EXPECT_EQ(*invalid_utf8, Value(Array{"a\xef\xbf\xbd"
                                         "b"}));
    // 0xc3 announces one more byte, but the next is the < of the end tag. It must be left alone,
    // with the lone byte replaced.
    auto invalid_key = parse_exact(xml("<dict><key>k\xc3</key><integer>1</integer></dict>"));
    ASSERT_TRUE(invalid_key);
    EXPECT_EQ(*invalid_key, Value(Dict{{"k\xef\xbf\xbd", 1}}));
    // A surrogate pair in a binary UTF-16 string is one character.
    auto pair = parse_exact(bplist({array_of({1}), utf16({0x61, 0xd83d, 0xde00})}));
    ASSERT_TRUE(pair);
    // The pair d83d de00 is 0x10000 + 0x3d * 0x400 + 0x200, which is U+1F600 or f0 9f 98 80 in
    // UTF-8.
    EXPECT_EQ(*pair, Value(Array{"a\xf0\x9f\x98\x80"}));
    // A UTF-8 byte order mark before the declaration, as some editors write.
    auto bom = parse_exact("\xef\xbb\xbf" + xml("<true/>"));
    ASSERT_TRUE(bom);
    EXPECT_EQ(*bom, Value(true));
}

TEST(PlistParse, SizeCap) {
    std::string text = cv::plist::to_xml(Array{"x"});
    cv::plist::Limits limits;
    // The cap is inclusive: a list of just this size is read, and one byte less of room refuses
    // it.
    limits.max_bytes = text.size();
    EXPECT_TRUE(parse_exact(text, limits));
    limits.max_bytes = text.size() - 1;
    EXPECT_FALSE(parse_exact(text, limits));
}

// --- Files ------------------------------------------------------------------------------------

class PlistFiles : public ::testing::Test {
protected:
    // Leaves out just "." and "..", so that a temporary file with a hidden name would show. The
    // order is the directory's own, which does not matter to tests that expect a single name. A
    // directory that cannot be opened gives an empty list.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        DIR* d = opendir(dir_.c_str());
        if (d == nullptr) {
            return names;
        }
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") {
                names.push_back(n);
            }
        }
        closedir(d);
        return names;
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    const cv::test::ScratchDir scratch_{"plist"};
    // Must stay below scratch_: members are initialised in the order of their declaration, and
    // this one reads the other's path.
    const std::string dir_ = scratch_.path();
};

TEST_F(PlistFiles, WriteThenReadBothFormats) {
    // The second round writes over the file of the first, so replacing an existing list is covered
    // too.
    for (auto format : {cv::plist::Format::Xml, cv::plist::Format::Binary}) {
        std::string p = path("Info.plist");
        ASSERT_TRUE(cv::plist::write_file(p, sample(), format, 0600));
        auto back = cv::plist::read_file(p);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, sample());
        struct stat st {};
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(entries(), std::vector<std::string>{"Info.plist"}); // no temporary left
    }
    // The mode asked for is kept whatever the umask.
    mode_t old = umask(077);
    // Under this umask a file created with 0644 would get 0600, the mode the file already has from
    // the loop above. So 0644 can come just from a writer that sets it itself.
    ASSERT_TRUE(cv::plist::write_file(path("Info.plist"), Array{}, cv::plist::Format::Xml, 0644));
    // The umask belongs to the whole process, so it is put back for the tests that follow.
    umask(old);
    struct stat st {};
    ASSERT_EQ(stat(path("Info.plist").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(PlistFiles, FailedWriteLeavesNothingBehind) {
    // A directory in the target's place makes the write fail at a name that exists; it must still
    // be there afterwards, with no temporary file beside it.
    ASSERT_EQ(mkdir(path("target").c_str(), 0755), 0);
    auto status = cv::plist::write_file(path("target"), Array{"x"});
    EXPECT_FALSE(status);
    EXPECT_EQ(entries(), std::vector<std::string>{"target"});
    struct stat st {};
    ASSERT_EQ(stat(path("target").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The writer does not create missing parent directories.
    EXPECT_FALSE(cv::plist::write_file(path("missing/Info.plist"), Array{"x"}));
}

TEST_F(PlistFiles, LoadSaysWhyNothingWasRead) {
    ASSERT_TRUE(cv::plist::write_file(path("good.plist"), Array{"x"}));
    std::ofstream(path("bad.plist")) << "not a list";
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    cv::plist::Limits tiny;
    tiny.max_bytes = 4;
    // EINVAL stands both for something that is no regular file and for content that is no list;
    // the other reasons have codes of their own.
    const struct {
        std::string path;
        cv::plist::Limits limits;
        int code;
    } cases[] = {
        {path("missing"), {}, ENOENT},     {dir_, {}, EISDIR},
        {path("fifo"), {}, EINVAL},        {path("bad.plist"), {}, EINVAL},
        {path("good.plist"), tiny, EFBIG},
    };
    for (const auto& c : cases) {
        auto loaded = cv::plist::load_file(c.path, c.limits);
        ASSERT_FALSE(loaded) << c.path;
        EXPECT_EQ(loaded.error().code, c.code) << c.path;
    }
    // The file that gave EFBIG is read under the default limits, so the limit of 4 bytes was the
    // reason.
    auto good = cv::plist::load_file(path("good.plist"));
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, Value(Array{"x"}));
}

TEST_F(PlistFiles, ReadRefusesWhatIsNotASmallRegularFile) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    EXPECT_EQ(cv::plist::read_file(path("fifo")), std::nullopt); // must not block
    EXPECT_EQ(cv::plist::read_file(dir_), std::nullopt);
    EXPECT_EQ(cv::plist::read_file(path("missing")), std::nullopt);
    // A device that yields bytes without end: reading to the end of the file would not return.
    EXPECT_EQ(cv::plist::read_file("/dev/zero"), std::nullopt);

    std::string text = cv::plist::to_xml(Array{"x"});
    std::ofstream(path("small.plist")) << text;
    EXPECT_TRUE(cv::plist::read_file(path("small.plist")));
    cv::plist::Limits limits;
    limits.max_bytes = text.size() - 1;
    EXPECT_EQ(cv::plist::read_file(path("small.plist"), limits), std::nullopt);
    // Opening the stream creates the file with nothing in it, and an empty file gives no value.
    std::ofstream(path("empty.plist")).flush();
    EXPECT_EQ(cv::plist::read_file(path("empty.plist")), std::nullopt);
}

} // namespace
