// The full scan over the fixed roots, in a fresh world per case.
#include "app/inventory/lib_TargetInstalledAppInfoEx.h"
#include "app/inventory/main_controller.h"
#include "cv/build_settings.h"
#include "platform/fs/fs.h"
#include "platform/text/text.h"
#include "tests/support/world.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace cv {
namespace {

using test::BundleSpec;
using test::InfoForm;

// The default identifier matches no family and no hiding rule, so a bundle made with it is judged
// by its path and name.
BundleSpec app(const std::string& name, const std::string& id = "com.example.app") {
    BundleSpec bundle_spec;
    bundle_spec.strings = {
        {"CFBundleName", name}, {"CFBundleIdentifier", id}, {"CFBundleShortVersionString", "1.0"}};
    return bundle_spec;
}

// ASSERT_TRUE returns from this helper and not from the test that called it. A failed bundle is
// reported, but the test goes on and may fail again further down.
void make(const std::string& path, const BundleSpec& bundle_spec) {
    const Status made = test::make_bundle(path, bundle_spec);
    ASSERT_TRUE(made.ok()) << made.error().message;
}

// Keeps the order of the list, so comparing the result checks the sort as well as the content.
std::vector<std::string> names(const std::vector<AppRecord>& records) {
    std::vector<std::string> out;
    for (const AppRecord& r : records) {
        out.push_back(r->mpu_str_Name());
    }
    return out;
}

// Compares the path as plain text and gives null when nothing matches. Tests that use the result
// without a check rely on the bundle being listed.
AppRecord by_path(const std::vector<AppRecord>& records, const std::string& path) {
    for (const AppRecord& r : records) {
        if (r->mpu_str_InstallPath() == path) {
            return r;
        }
    }
    return nullptr;
}

class Scanner : public cv::test::WorldTest {
protected:
    void SetUp() override { home_ = fs::home_directory(); }
    // Returns a copy of the list, so a result stays usable after the next scan replaces the
    // controller's own. The records themselves are shared with the controller, not copied.
    std::vector<AppRecord> scan(bool apple_only = false, const std::string& search = "") {
        controller_.fun_GetInstalledApps(apple_only, search);
        return controller_.mpu_array_TargetInstalledAppInfo;
    }
    // Lives for the whole test, so several scans in one test build on the same name map.
    Form_Pelm_Controller controller_;
    std::string home_;
};

// Bundles whose name starts with "Too" lie at a depth, or have an extension, that their root does
// not accept. Below /opt/Autodesk exactly two folders are wanted: a/b/Tool.app is listed, while
// a/Tool.app and a/b/c/Tool.app are not. On the Desktop a bundle counts only when it lies there
// directly.
TEST_F(Scanner, FindsBundlesAtTheDepthsOfEachRoot) {
    make("/Applications/Top.app", app("Top"));
    make("/Applications/Utilities/Util.app", app("Util"));
    make("/Applications/Utilities/Some/Deeper.app", app("TooDeep1"));
    make("/Applications/Utilities/Adobe Creative Cloud/ACC/Inside.app", app("InsideACC"));
    make("/Applications/Utilities/Adobe Creative Cloud/Direct.app", app("TooShallow1"));
    make("/Applications/Autodesk/maya2024/Tool.app", app("AutodeskDepth1"));
    make("/Applications/Autodesk/a/b/Tool.app", app("TooDeep2"));
    make("/opt/Autodesk/a/b/Tool.app", app("OptDepth2"));
    make("/opt/Autodesk/a/Tool.app", app("TooShallow2"));
    make("/opt/Autodesk/a/b/c/Tool.app", app("TooDeep3"));
    make("/System/Applications/Notes.app", app("Notes", "com.apple.Notes"));
    make(home_ + "/Applications/Home.app", app("InHomeApps"));
    make(home_ + "/Desktop/Desk.app", app("OnDesktop"));
    make(home_ + "/Desktop/Folder/Desk.app", app("TooDeep4"));
    make("/Library/PreferencePanes/Pane.prefPane", app("SystemPane", "com.example.pane"));
    // The upper-case extension shows that case does not matter for panes. The identifier would
    // make an application "Apple", which the check on classification below depends on.
    make(home_ + "/Library/PreferencePanes/Mine.PREFPANE", app("UserPane", "com.apple.mine"));
    make("/Library/PreferencePanes/NotAPane.app", app("TooShallow3"));

    // The expected names are in alphabetical order, not in the order of the roots, because the
    // scan sorts its result by name.
    const auto found = names(scan());
    EXPECT_EQ(found, (std::vector<std::string>{"AutodeskDepth1", "InHomeApps", "InsideACC", "Notes",
                                               "OnDesktop", "OptDepth2", "SystemPane", "Top",
                                               "UserPane", "Util"}));
    // Preference panes are never classified, whatever their identifier says.
    const auto records = controller_.mpu_array_TargetInstalledAppInfo;
    EXPECT_EQ(by_path(records, home_ + "/Library/PreferencePanes/Mine.PREFPANE")
                  ->mpu_str_Classification(),
              "N/A");
    EXPECT_EQ(by_path(records, "/System/Applications/Notes.app")->mpu_str_Classification(),
              "Apple");
}

TEST_F(Scanner, LinksAliasesAndNamesThatAreNotApplications) {
    make("/Opt/Real.app", app("Real")); // outside every root
    ASSERT_TRUE(test::make_symlink("/Opt/Real.app", "/Applications/Link.app").ok());
    ASSERT_TRUE(test::make_symlink("/Opt", "/Applications/LinkedFolder").ok());
    ASSERT_TRUE(test::make_alias_file("/Applications/Alias.app").ok());
    ASSERT_TRUE(test::write_file("/Applications/Plain.app", "not a bundle").ok());
    make("/Applications/Shout.APP", app("Shout"));
    make("/Applications/Archive.app.zip", app("Zipped"));
    make("/Applications/.Hidden.app", app("Hidden"));
    // Names that are not UTF-8 text, as no Mac's file system holds them: no record could name
    // them, so neither the bundle nor what lies in such a folder is listed.
    make("/Applications/Caf\xe9.app", app("Latin"));
    make("/Applications/Caf\xe9/Inner.app", app("Inner"));
    make("/Users/jo/Applications/\xff.app", app("Stray byte"));

    const auto records = scan();
    EXPECT_EQ(names(records), (std::vector<std::string>{"Hidden", "N/A", "Shout"}));
    const AppRecord plain = by_path(records, "/Applications/Plain.app");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->mpu_str_Publisher(), "N/A");
    EXPECT_EQ(plain->mpu_str_Version(), "N/A");
}

// What one record holds, images by the file they show.
std::vector<std::string> fields(const AppRecord& r) {
    std::vector<std::string> out;
    for (std::string_view key : lib_TargetInstalledAppInfo::keys()) {
        const auto value = r->valueForKey(key);
        if (const auto* text = std::get_if<std::string>(&value)) {
            out.push_back(*text);
        } else if (const auto* count = std::get_if<std::uint64_t>(&value)) {
            // Written as text so that one list of strings can hold fields of different types.
            out.push_back(std::to_string(*count));
        } else if (const auto* image = std::get_if<Image>(&value); image && *image) {
            // Asks two things: that the variant holds an image, and that the image is not null. A
            // null image falls through to "none".
            out.push_back((*image)->path);
        } else {
            out.emplace_back("none");
        }
    }
    return out;
}

TEST_F(Scanner, OneBundleByPathIsWhatTheFullScanListsThere) {
    // Mixes bundles the scan lists with ones it must not. The test does not mark which is which:
    // the full scan decides, and the lookup by path has to agree with it.
    const std::vector<std::string> seeded = {
        "/Applications/Top.app",
        "/Applications/Utilities/Util.app",
        "/Applications/Utilities/Some/Deeper.app",
        "/Applications/Utilities/Adobe Creative Cloud/ACC/Inside.app",
        "/Applications/Utilities/Adobe Creative Cloud/Direct.app",
        "/Applications/Autodesk/maya2024/Tool.app",
        "/Applications/Autodesk/a/b/Tool.app",
        "/Applications/Folder.app/Inner.app",
        "/opt/Autodesk/a/b/Tool.app",
        "/opt/Autodesk/a/Tool.app",
        "/opt/Autodesk/a/b/c/Tool.app",
        "/opt/Autodesk/a/b.app/Tool.app",
        "/System/Applications/Notes.app",
        home_ + "/Applications/Home.app",
        home_ + "/Desktop/Desk.app",
        home_ + "/Desktop/Folder/Desk.app",
        "/Library/PreferencePanes/Pane.prefPane",
        home_ + "/Library/PreferencePanes/Mine.PREFPANE",
        "/Library/PreferencePanes/NotAPane.app",
        "/Applications/Vendor/Uninstall Vendor.app", // hidden by the visibility rules
        "/Opt/Real.app",                             // outside every root
    };
    for (const std::string& path : seeded) {
        make(path, app(text::last_path_component(path)));
    }
    ASSERT_TRUE(test::make_symlink("/Opt/Real.app", "/Applications/Link.app").ok());
    ASSERT_TRUE(test::make_symlink("/Opt", "/Applications/LinkedFolder").ok());
    // Makes /opt/Autodesk/l/b/Tool.app a second way to a bundle that is listed under a/b. The
    // lookup has to refuse it, as the scan lists the bundle under its real path alone.
    ASSERT_TRUE(test::make_symlink("/opt/Autodesk/a", "/opt/Autodesk/l").ok());
    ASSERT_TRUE(test::make_alias_file("/Applications/Alias.app").ok());

    // Ten of the seeded paths qualify, and Folder.app makes eleven. Inner.app and the tool inside
    // b.app are missing, because the scan does not look into a bundle for more bundles.
    const std::vector<AppRecord> listed = scan();
    // Folder.app, made for the bundle inside it, is listed without an information list.
    ASSERT_EQ(listed.size(), 11u) << testing::PrintToString(names(listed));
    for (const AppRecord& record : listed) {
        const AppRecord alone =
            controller_.fun_GetInstalledApp_ByPath(record->mpu_str_InstallPath());
        ASSERT_NE(alone, nullptr) << record->mpu_str_InstallPath();
        // Compares contents and not pointers: the lookup may make a new record, but its fields
        // have to match the listed one.
        EXPECT_EQ(fields(alone), fields(record));
    }
    // Every other way of naming a bundle, or a bundle the scan does not list, finds nothing.
    std::vector<std::string> others = {
        "/Applications/Link.app",
        "/Applications/LinkedFolder/Real.app",
        "/Applications/Alias.app",
        "/Applications/./Top.app",
        "/Applications//Top.app",
        "/Applications/Top.app/",
        "/Applications/Missing.app",
        "/opt/Autodesk/l/b/Tool.app",
        "/opt/Autodesk/a/./Tool.app",
        "/Applications/Utilities/../Top.app",
        "Applications/Top.app",
        "/",
        "",
    };
    // Adds the seeded bundles the full scan left out, such as those too deep, hidden or outside
    // the roots. They exist on disk, so a lookup that merely tested for existence would fail here.
    for (const std::string& path : seeded) {
        if (by_path(listed, path) == nullptr) {
            others.push_back(path);
        }
    }
    for (const std::string& path : others) {
        EXPECT_EQ(controller_.fun_GetInstalledApp_ByPath(path), nullptr) << path;
    }
    // Looking up single bundles must leave the controller's list as the full scan made it.
    EXPECT_TRUE(controller_.mpu_array_TargetInstalledAppInfo.size() == listed.size());
}

// The window reads the bundles on another thread and takes the result over on its main thread:
// the same list, filters, sort, tested names and malware marks as one full scan, for each switch
// and search text; a second takeover keeps the records the name map already holds.
TEST_F(Scanner, ScanReadElsewhereAndTakenOverIsTheFullScan) {
    make("/Applications/Top.app", app("Top"));
    make("/Applications/Utilities/Util.app", app("util"));
    // A second bundle named "Top": the name map can keep one of them, and both ways of scanning
    // have to keep the same one.
    make("/Applications/Again/Top.app", app("Top"));
    make("/System/Applications/Notes.app", app("Notes", "com.apple.Notes"));
    make("/Applications/Vendor/Uninstall Vendor.app", app("Uninstall Vendor"));
    make("/Library/PreferencePanes/Pane.prefPane", app("Pane", "com.example.pane"));
    // Written in lower case, while one bundle is named "Uninstall Vendor": the match ignores case.
    // That bundle is also hidden from the list, yet it must be marked.
    const std::vector<std::string> malware{"util", "uninstall vendor"};
    const auto marks = [](const Form_Pelm_Controller& c) {
        std::vector<std::string> out;
        for (const auto& u : c.mpu_marray_UntrustedApps) {
            out.push_back(u.app_name);
        }
        return out;
    };
    struct Case {
        bool apple_only;
        const char* search;
    };
    // Runs without a filter, with each filter alone, and with both at once. The last case leaves
    // the list empty, while the marks and the name map must not shrink with it.
    for (const Case& c : {Case{false, ""}, Case{true, ""}, Case{false, "t"}, Case{true, "zz"}}) {
        SCOPED_TRACE(std::string(c.apple_only ? "apple only, " : "all, ") + c.search);
        Form_Pelm_Controller whole;
        whole.fun_SetMLApps(malware);
        whole.fun_GetInstalledApps(c.apple_only, c.search);
        Form_Pelm_Controller taken;
        taken.fun_SetMLApps(malware);
        // The result must not be const, because the takeover puts the records it replaces back
        // into it. Passing the malware names lets the read do the marking.
        auto result = Form_Pelm_Controller::fun_ReadFullScan(c.apple_only, c.search, &malware);
        // False means that the marks came with the result and the caller has nothing left to
        // judge.
        EXPECT_FALSE(taken.fun_TakeOverScan(result));
        EXPECT_EQ(names(taken.mpu_array_TargetInstalledAppInfo),
                  names(whole.mpu_array_TargetInstalledAppInfo));
        EXPECT_EQ(taken.mpu_arraycontroller_InstalledApps.arrangedObjects().size(),
                  whole.mpu_array_TargetInstalledAppInfo.size());
        EXPECT_EQ(taken.mpu_array_ScannedAppNames(), whole.mpu_array_ScannedAppNames());
        // First the marks are compared in the order they were found, which both ways must share.
        // The copy is sorted only for the comparison with fixed names.
        EXPECT_EQ(marks(taken), marks(whole));
        // Hidden applications are tested too; the order is the folders' own.
        std::vector<std::string> marked = marks(taken);
        std::sort(marked.begin(), marked.end());
        EXPECT_EQ(marked, (std::vector<std::string>{"Uninstall Vendor", "util"}));
        ASSERT_EQ(taken.mpu_dic_AllTargetInstalledAppInfo.size(),
                  whole.mpu_dic_AllTargetInstalledAppInfo.size());
        for (const auto& [name, record] : whole.mpu_dic_AllTargetInstalledAppInfo) {
            ASSERT_TRUE(taken.mpu_dic_AllTargetInstalledAppInfo.contains(name)) << name;
            // The two controllers hold records of their own, so the paths are compared and not the
            // pointers.
            EXPECT_EQ(taken.mpu_dic_AllTargetInstalledAppInfo.at(name)->mpu_str_InstallPath(),
                      record->mpu_str_InstallPath());
        }

        // Again, with a new bundle: the map keeps its records and learns the new name only,
        // and the list is the new scan's.
        make("/Applications/Zed.app", app("Zed"));
        // Keeps the pointer from before the second takeover, to show afterwards that the map still
        // holds this very record and not an equal new one.
        const AppRecord top = taken.mpu_dic_AllTargetInstalledAppInfo.at("Top");
        auto again = Form_Pelm_Controller::fun_ReadFullScan(false, "", nullptr);
        // Loaded, but not given to the read: the marks are left to the caller to judge.
        EXPECT_TRUE(taken.fun_TakeOverScan(again));
        // The marks of the first takeover must not stay behind when the second brings none.
        EXPECT_TRUE(taken.mpu_marray_UntrustedApps.empty());
        EXPECT_EQ(taken.mpu_dic_AllTargetInstalledAppInfo.at("Top"), top);
        EXPECT_TRUE(taken.mpu_dic_AllTargetInstalledAppInfo.contains("Zed"));
        EXPECT_EQ(taken.mpu_dic_AllTargetInstalledAppInfo.size(),
                  whole.mpu_dic_AllTargetInstalledAppInfo.size() + 1);
        // A scan by a new controller gives the expected list, since the second read ran without
        // filters and with one more bundle than `whole` saw.
        Form_Pelm_Controller fresh;
        fresh.fun_GetInstalledApps(false, "");
        EXPECT_EQ(names(taken.mpu_array_TargetInstalledAppInfo),
                  names(fresh.mpu_array_TargetInstalledAppInfo));
        // What the takeover replaced comes back in the result: the names already mapped.
        EXPECT_FALSE(again.named.contains("Zed"));
        EXPECT_TRUE(again.named.contains("Top"));
        // Zed.app has to go before the next case, which expects its first scan not to find it and
        // the map to grow by one when it is made again.
        ASSERT_GT(std::filesystem::remove_all("/Applications/Zed.app"), 0u);
    }
}

// The three texts are what the record must show for the information list in `bundle_spec`; "N/A"
// stands for a value that could not be read.
struct InfoCase {
    const char* label;
    BundleSpec bundle_spec;
    const char* name;
    const char* publisher;
    const char* version;
};

// Prints the label alone, as some of the lists are hundreds of kilobytes long.
void PrintTo(const InfoCase& c, std::ostream* os) {
    *os << c.label;
}

using InformationList = test::WorldTestWithParam<InfoCase>;

BundleSpec keys(std::vector<std::pair<std::string, std::string>> strings,
                InfoForm form = InfoForm::Xml) {
    BundleSpec bundle_spec;
    bundle_spec.strings = std::move(strings);
    bundle_spec.form = form;
    return bundle_spec;
}

// Puts the bytes in place of an information list as they are, so that damaged or odd documents can
// be tested.
BundleSpec raw(std::string bytes) {
    BundleSpec bundle_spec;
    bundle_spec.form = InfoForm::Raw;
    bundle_spec.raw_info = std::move(bytes);
    return bundle_spec;
}

BundleSpec name_not_text() {
    BundleSpec bundle_spec = keys({{"CFBundleExecutable", "Exec"}});
    // CFBundleName is present but holds a number. It must be treated as absent, so that the name
    // falls back to CFBundleExecutable.
    bundle_spec.nodes.emplace_back("CFBundleName", test::PlistNode::integer(7));
    return bundle_spec;
}

TEST_P(InformationList, KeysAndFallbacks) {
    const InfoCase& c = GetParam();
    make("/Applications/Case.app", c.bundle_spec);
    Form_Pelm_Controller controller;
    controller.fun_GetInstalledApps(false, "");
    // One entry is expected for every form: a list that cannot be read costs the application its
    // texts, not its place.
    ASSERT_EQ(controller.mpu_array_TargetInstalledAppInfo.size(), 1u);
    const AppRecord& r = controller.mpu_array_TargetInstalledAppInfo.front();
    EXPECT_EQ(r->mpu_str_Name(), c.name);
    EXPECT_EQ(r->mpu_str_Publisher(), c.publisher);
    EXPECT_EQ(r->mpu_str_Version(), c.version);
    EXPECT_EQ(r->mpu_str_InstallPath(), "/Applications/Case.app");
}

// Leaves the plist element open; a helper that builds a whole document has to close it, and the
// truncated case does not.
const std::string kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";

// The name comes before the nested arrays, so a reader that kept what it had seen would report
// "Deep". The case with depth 20000 expects "N/A": such a list is refused as a whole.
std::string deeply_nested(int depth) {
    std::string doc = kXmlHead + "<dict><key>CFBundleName</key><string>Deep</string><key>X</key>";
    for (int i = 0; i < depth; ++i) {
        doc += "<array>";
    }
    for (int i = 0; i < depth; ++i) {
        doc += "</array>";
    }
    return doc + "</dict></plist>";
}

// A valid list naming the application, padded to about `bytes` with one long text.
std::string padded(std::size_t bytes) {
    // The cases lie on both sides of a size limit: with 600,000 bytes of padding the name is read,
    // with 1,100,000 the list is left unread.
    return kXmlHead + "<dict><key>CFBundleName</key><string>Padded</string><key>Pad</key><string>" +
           std::string(bytes, 'x') + "</string></dict></plist>";
}

// The dictionary holds `count` keys and the name. With 5000 it is small in bytes and flat, so it
// is the number of entries that gets it refused.
std::string many_keys(int count) {
    std::string doc = kXmlHead + "<dict><key>CFBundleName</key><string>Keys</string>";
    for (int i = 0; i < count; ++i) {
        doc += "<key>K" + std::to_string(i) + "</key><true/>";
    }
    return doc + "</dict></plist>";
}

// A binary dictionary {"CFBundleName": "Nul", "a\0": "v"} whose second key is UTF-16: libplist
// aborts the process on it.
std::string nul_key() {
    // Texts with zero bytes need an explicit length, or they would end at the first one. The byte
    // before "CFBundleName" is a literal of its own, because the escape would otherwise swallow
    // the letters C and F as hexadecimal digits.
    const std::string objects[] = {
        std::string("\xd2\x01\x02\x03\x04", 5), std::string("\x5c") + "CFBundleName",
        std::string("\x62\x00\x61\x00\x00", 5), std::string("\x53") + "Nul", std::string("\x51v")};
    std::string out = "bplist00";
    std::string table;
    for (const std::string& o : objects) {
        // Notes where the object starts before it is added: the first offset is 8, the length of
        // "bplist00". One byte per offset is enough, as the five objects take 29 bytes and the
        // table starts at 37.
        table += static_cast<char>(out.size());
        out += o;
    }
    const auto table_at = static_cast<char>(out.size());
    out += table;
    // The trailer that closes a binary property list, 32 bytes long: one byte for each offset and
    // each reference, five objects, the first one as the root, and the place of the offset table.
    out += std::string(6, '\0') + "\x01\x01";
    out += std::string(7, '\0') + "\x05" + std::string(8, '\0') + std::string(7, '\0') + table_at;
    return out;
}

// Café in the encoding named, declared as such.
std::string declared_in(const std::string& encoding, const std::string& cafe) {
    return "<?xml version=\"1.0\" encoding=\"" + encoding +
           "\"?>\n<plist version=\"1.0\"><dict><key>CFBundleName</key><string>" + cafe +
           "</string><key>CFBundleIdentifier</key><string>com.example.cafe</string></dict>"
           "</plist>\n";
}

// The same in UTF-16, little-endian after its byte order mark.
std::string utf16_with_mark() {
    const std::u16string text =
        u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<plist version=\"1.0\"><dict>"
        u"<key>CFBundleName</key><string>Caf\u00e9</string><key>CFBundleIdentifier</key>"
        u"<string>com.example.cafe</string></dict></plist>\n";
    std::string out = "\xff\xfe";
    for (const char16_t u : text) {
        out += static_cast<char>(u & 0xff);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

// One dictionary of `count` keys besides the name, all alike to libplist's hash ("Oq" and "PP"
// have one hash value): its table keeps them in one bucket.
std::string colliding_keys(int count) {
    std::string doc = kXmlHead + "<dict><key>CFBundleName</key><string>Colliding</string>";
    for (int i = 0; i < count; ++i) {
        std::string key;
        for (int b = 0; b < 12; ++b) {
            key += ((i >> b) & 1) != 0 ? "PP" : "Oq";
        }
        doc += "<key>" + key + "</key><true/>";
    }
    return doc + "</dict></plist>";
}

// A binary dictionary holding "CFBundleName" twice, "First" then "Last": the scanner's lookup
// took the first, a value tree the last.
std::string name_twice() {
    const std::string objects[] = {std::string("\xd2\x01\x02\x03\x04", 5),
                                   std::string("\x5c") + "CFBundleName",
                                   std::string("\x5c") + "CFBundleName",
                                   std::string("\x55") + "First", std::string("\x54") + "Last"};
    std::string out = "bplist00";
    std::string table;
    for (const std::string& o : objects) {
        table += static_cast<char>(out.size());
        out += o;
    }
    const auto table_at = static_cast<char>(out.size());
    out += table;
    out += std::string(6, '\0') + "\x01\x01";
    out += std::string(7, '\0') + "\x05" + std::string(8, '\0') + std::string(7, '\0') + table_at;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, InformationList,
    ::testing::Values(
        InfoCase{"Xml",
                 keys({{"CFBundleName", "Foo"},
                       {"CFBundleIdentifier", "com.example.foo"},
                       {"CFBundleShortVersionString", "2.5"}}),
                 "Foo", "com.example.foo", "2.5"},
        InfoCase{"Binary",
                 keys({{"CFBundleName", "Bin"}, {"CFBundleIdentifier", "com.example.bin"}},
                      InfoForm::Binary),
                 "Bin", "com.example.bin", "N/A"},
        InfoCase{"ExecutableWhenNoName", keys({{"CFBundleExecutable", "Exec"}}), "Exec", "N/A",
                 "N/A"},
        InfoCase{"NameThatIsNotTextIsAbsent", name_not_text(), "Exec", "N/A", "N/A"},
        InfoCase{"NoInformationList", keys({}, InfoForm::Absent), "N/A", "N/A", "N/A"},
        InfoCase{"Empty", raw(""), "N/A", "N/A", "N/A"},
        InfoCase{"TruncatedXml", raw(kXmlHead + "<dict><key>CFBundleName</key><string>Fo"), "N/A",
                 "N/A", "N/A"},
        InfoCase{"RootIsAnArray", raw(kXmlHead + "<array><string>x</string></array></plist>"),
                 "N/A", "N/A", "N/A"},
        InfoCase{"GarbageBinary", raw(std::string("bplist00\xff\xff\x01\x02", 12)), "N/A", "N/A",
                 "N/A"},
        InfoCase{"DeeplyNested", raw(deeply_nested(20000)), "N/A", "N/A", "N/A"},
        InfoCase{"LargeButUsual", raw(padded(600'000)), "Padded", "N/A", "N/A"},
        InfoCase{"Outsized", raw(padded(1'100'000)), "N/A", "N/A", "N/A"},
        InfoCase{"DictionaryTooLargeToReadCheaply", raw(many_keys(5000)), "N/A", "N/A", "N/A"},
        InfoCase{"KeyHoldingNul", raw(nul_key()), "N/A", "N/A", "N/A"},
        // In the encoding its declaration or byte order mark names, as the Mac reads it.
        InfoCase{"Latin1ByItsDeclaration", raw(declared_in("ISO-8859-1", "Caf\xe9")), "Caf\xc3\xa9",
                 "com.example.cafe", "N/A"},
        InfoCase{"Utf16AfterItsByteOrderMark", raw(utf16_with_mark()), "Caf\xc3\xa9",
                 "com.example.cafe", "N/A"},
        InfoCase{"EncodingNobodyKnows", raw(declared_in("x-no-such-set", "Cafe")), "N/A", "N/A",
                 "N/A"},
        InfoCase{"NameTwice", raw(name_twice()), "N/A", "N/A", "N/A"},
        InfoCase{"CollidingKeysWithinTheCap", raw(colliding_keys(255)), "Colliding", "N/A", "N/A"},
        InfoCase{"CollidingKeysOverTheCap", raw(colliding_keys(4000)), "N/A", "N/A", "N/A"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(Scanner, LargeIconOnlyWhenTheNamedResourceExists) {
    // `icon_value` is what the information list names and `file` is what lies in Resources; the
    // cases differ in how the two fit together.
    auto with_icon = [](const std::string& name, const std::string& icon_value,
                        const std::string& file) {
        BundleSpec bundle_spec = app(name);
        bundle_spec.strings.emplace_back("CFBundleIconFile", icon_value);
        bundle_spec.icon = test::IconSpec{file, std::nullopt};
        return bundle_spec;
    };
    make("/Applications/A.app", with_icon("A", "AppIcon.icns", "AppIcon.icns"));
    // The list says "AppIcon" and the file is AppIcon.icns. The extension is not filled in, so no
    // large icon is found, whereas C has a file of exactly that name.
    make("/Applications/B.app", with_icon("B", "AppIcon", "AppIcon.icns"));
    make("/Applications/C.app", with_icon("C", "AppIcon", "AppIcon"));
    make("/Applications/D.app", with_icon("D", "Missing.icns", "AppIcon.icns"));
    make("/Applications/E.app",
         with_icon("E", "../../../A.app/Contents/Resources/AppIcon.icns", "AppIcon.icns"));

    const auto records = scan();
    ASSERT_EQ(records.size(), 5u);
    const auto large = [&](const char* path) {
        const Image image = by_path(records, path)->mpu_image_LargeIcons();
        return image ? image->path : std::string("none");
    };
    EXPECT_EQ(large("/Applications/A.app"), "/Applications/A.app/Contents/Resources/AppIcon.icns");
    EXPECT_EQ(large("/Applications/B.app"), "none");
    EXPECT_EQ(large("/Applications/C.app"), "/Applications/C.app/Contents/Resources/AppIcon");
    EXPECT_EQ(large("/Applications/D.app"), "none");
    // From E's Resources folder three steps up lead to /Applications, so the value reaches the
    // icon of A.app, which exists. It is refused all the same, as the resource has to lie in the
    // bundle's own folder.
    EXPECT_EQ(large("/Applications/E.app"), "none");
    // The system icon always comes from the bundle itself.
    const Image icon = by_path(records, "/Applications/D.app")->mpu_image_Icons();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->kind, ImageRef::Kind::FileIcon);
    EXPECT_EQ(icon->path, "/Applications/D.app");
}

TEST_F(Scanner, InstallationDateIsTheBundleFoldersModificationTime) {
    BundleSpec bundle_spec = app("Dated");
    bundle_spec.modified = 1678007222; // 2023-03-05 09:07:02 UTC
    make("/Applications/Dated.app", bundle_spec);
    const auto records = scan();
    ASSERT_EQ(records.size(), 1u);
    const std::time_t when = 1678007222;
    // Builds the expected text with the C library and not with the application's formatter, so
    // this also pins the format and the use of local time.
    std::tm local{};
    localtime_r(&when, &local);
    char expected[32];
    std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", &local);
    EXPECT_EQ(records[0]->mpu_str_InstalledTime(), expected);
}

TEST_F(Scanner, HiddenApplicationsAreDropped) {
    make("/Applications/Clearvane.app", app("Clearvane", settings::AppIdentifier));
    make("/Applications/Vendor/Vendor Installer.app", app("Vendor Installer"));
    // Same name as the bundle above, but directly in /Applications, where the installer rule does
    // not apply. One of the two must therefore remain.
    make("/Applications/Vendor Installer.app", app("Vendor Installer"));
    make("/Applications/Vendor/Tool.app", app("Tool"));
    const auto records = scan();
    EXPECT_EQ(names(records), (std::vector<std::string>{"Tool", "Vendor Installer"}));
    EXPECT_NE(by_path(records, "/Applications/Vendor Installer.app"), nullptr);
    // Hidden applications are kept out of the name map as well as out of the list.
    EXPECT_EQ(controller_.mpu_dic_AllTargetInstalledAppInfo.count("Clearvane"), 0u);
}

TEST_F(Scanner, FiltersSortAndFamilyCounters) {
    make("/Applications/iMovie.app", app("iMovie", "com.apple.iMovie"));
    make("/Applications/Zebra.app", app("Zebra", "com.example.zebra"));
    make("/Applications/alpha.app", app("alpha", "com.example.alpha"));
    make("/Applications/Adobe Photoshop 2024/Adobe Photoshop 2024.app",
         app("Adobe Photoshop 2024", "com.adobe.Photoshop"));
    make("/Applications/Adobe XD.app", app("Adobe XD", "com.adobe.xd"));
    // The identifier begins like Apple's, but the file name puts it into another family. The
    // counters and the Apple filter below both depend on that.
    make("/Applications/Maya.app", app("Maya", "com.apple.not.really"));
    make("/Library/PreferencePanes/Pane.prefPane", app("Pane", "com.apple.pane"));

    // Plain code-point order: upper case before lower case.
    EXPECT_EQ(names(scan()), (std::vector<std::string>{"Adobe Photoshop 2024", "Adobe XD", "Maya",
                                                       "Pane", "Zebra", "alpha", "iMovie"}));
    // The scan recounts the families itself; the test makes no call for it.
    EXPECT_EQ(lib_TargetInstalledAppInfoEx::fun_TIAIE_GetCount_For_Adobe(), 2);
    EXPECT_EQ(lib_TargetInstalledAppInfoEx::fun_TIAIE_GetCount_For_Autodesk(), 1);

    // Apple only: by classification, so Maya (Autodesk first) and every pane go.
    EXPECT_EQ(names(scan(true)), (std::vector<std::string>{"iMovie"}));
    // The counters follow the filtered list, so they drop to 0 although both bundles are still
    // installed.
    EXPECT_EQ(lib_TargetInstalledAppInfoEx::fun_TIAIE_GetCount_For_Adobe(), 0);

    // The search looks for a part of the name and ignores case.
    EXPECT_EQ(names(scan(false, "ADOBE")),
              (std::vector<std::string>{"Adobe Photoshop 2024", "Adobe XD"}));
    EXPECT_EQ(lib_TargetInstalledAppInfoEx::fun_TIAIE_GetCount_For_Adobe(), 2);
    EXPECT_EQ(names(scan(true, "movie")), (std::vector<std::string>{"iMovie"}));
    EXPECT_TRUE(scan(false, "nothing like it").empty());

    // The array controller presents exactly the list, with no selection after a scan.
    controller_.mpu_arraycontroller_InstalledApps.setSelectionIndex(0);
    scan();
    EXPECT_EQ(controller_.mpu_arraycontroller_InstalledApps.arrangedObjects().size(), 7u);
    EXPECT_FALSE(controller_.mpu_arraycontroller_InstalledApps.selectionIndex().has_value());
}

// Five bundles have three names between them: "Twin", "N/A" and "Other". The map therefore ends up
// with three entries although the list of the second scan has five.
TEST_F(Scanner, NameMapKeepsTheFirstRecordPerNameAcrossScans) {
    make("/Applications/Twin.app", app("Twin"));
    make("/System/Applications/Twin.app", app("Twin"));
    make("/Applications/NoInfo1.app", keys({}, InfoForm::Absent));
    make("/Applications/NoInfo2.app", keys({}, InfoForm::Absent));
    make("/Applications/Other.app", app("Other"));

    const auto first = scan(false, "Other"); // the map learns names the filter hides
    // Refers to the controller's own map, so the checks after the second scan see its new state.
    auto& map = controller_.mpu_dic_AllTargetInstalledAppInfo;
    ASSERT_EQ(map.size(), 3u);
    // The root order decides which twin comes first.
    EXPECT_EQ(map.at("Twin")->mpu_str_InstallPath(), "/Applications/Twin.app");
    // Both bundles without a name share the key "N/A"; the folder's order decides which.
    const AppRecord unnamed = map.at("N/A");
    EXPECT_TRUE(unnamed->mpu_str_InstallPath().starts_with("/Applications/NoInfo"));
    const AppRecord twin = map.at("Twin");
    // Changes the record by hand: if the next scan replaced it in the map, the size would be lost.
    twin->setMpu_ull_Size(1234);

    const auto second = scan();
    EXPECT_EQ(second.size(), 5u);
    EXPECT_EQ(map.at("Twin"), twin);
    EXPECT_EQ(map.at("Twin")->mpu_ull_Size(), 1234u);
    EXPECT_EQ(map.at("N/A"), unnamed);
    // Fresh records for every bundle on every scan.
    EXPECT_NE(by_path(second, "/Applications/Twin.app"), twin);
}

TEST_F(Scanner, LargeFolderKeepsTheFoldersOrder) {
    // Enough bundles that the folder is read on several threads.
    for (int i = 0; i < 300; ++i) {
        make("/Applications/Same" + std::to_string(i) + ".app", app("Same"));
    }
    // Hidden by its name and lying among the others. Dropping it must not shift or lose a
    // neighbour when the results of the threads are put together.
    make("/Applications/Hidden Installer.app", app("Clearvane"));
    const auto records = scan();
    ASSERT_EQ(records.size(), 300u);
    // The order in which a file system lists names is not predictable, so the test asks for it and
    // does not assume Same0.app comes first.
    auto listing = fs::list_directory("/Applications/");
    ASSERT_TRUE(listing.ok());
    std::string first;
    for (const std::string& name : *listing) {
        // Skips the hidden bundle, which may be listed first but gets no record.
        if (name.starts_with("Same")) {
            first = "/Applications/" + name;
            break;
        }
    }
    // Equal names keep their order, and the map holds the first bundle the folder lists.
    EXPECT_EQ(records.front()->mpu_str_InstallPath(), first);
    EXPECT_EQ(controller_.mpu_dic_AllTargetInstalledAppInfo.at("Same")->mpu_str_InstallPath(),
              first);
}

} // namespace
} // namespace cv
