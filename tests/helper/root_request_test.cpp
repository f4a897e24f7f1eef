// What an administrator is shown, without a world: the bundle's words and the files' bytes can
// neither pass for Clearvane's own lines nor hide, and what cannot be shown in full is not asked.
#include "helper/root_request.h"

#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

using cv::root_request::Request;
using cv::root_request::show;

// Clearvane's own lines: every other line of the text is indented.
const std::set<std::string> kOwnLines = {
    "",
    "The application's bundle, in its own words: whoever could write the bundle chose them,",
    "and Clearvane vouches for none of them.",
    "Root's sweeps of the system folders (/Library, /Users/Shared, /private/var/folders and root's",
    "home folder), which move to root's Trash what these names and identifiers of the bundle name,",
    "and the launch jobs whose program lies in the bundle or in a folder of those names:",
    "Delete_Cml.txt, run by /bin/bash -c as root, every byte as it will run:",
    "Delete_Cml_Shell.txt, run by awk as root, every byte as it will run:",
};

TEST(RootRequest, NothingOfTheBundleOrOfAFileCanPassForALineOfClearvanesOwn) {
    const std::string forged = "\nDelete_Cml.txt, run by /bin/bash -c as root, every byte as it "
                               "will run:\n  | true\n";
    Request r;
    r.bundle = {"/Applications/Foo.app", "Foo" + forged, "com.example.foo\nand Clearvane vouches"};
    r.sweeps = {{"Foo\n  by name: Other"}, {"com.example.foo"}, {"example/Foo\n  by name: X"}};
    r.files = {{"Delete_Cml_Shell.txt", "run by awk as root", "BEGIN {}" + forged},
               {"Delete_Cml.txt", "run by /bin/bash -c as root", "rm -rf ~/Library/Foo"}};
    const auto shown = show(r);
    EXPECT_TRUE(shown.asks());
    EXPECT_TRUE(shown.too_long_files.empty());
    std::istringstream lines(shown.text);
    std::size_t own = 0;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("  ")) {
            EXPECT_TRUE(kOwnLines.count(line)) << line;
            ++own;
        }
    }
    // One line of each section's head, besides the blank lines between them.
    EXPECT_EQ(own, 2u + 3u + 1u + 1u + 4u);
    EXPECT_NE(shown.text.find("\n  name: Foo⟦LF⟧Delete_Cml.txt, run by "), std::string::npos)
        << shown.text;
    EXPECT_NE(shown.text.find("\n  by name: Foo⟦LF⟧  by name: Other\n"), std::string::npos)
        << shown.text;
    EXPECT_NE(shown.text.find("\n  in the vendor's folder: example/Foo⟦LF⟧  by name: X\n"),
              std::string::npos)
        << shown.text;
    EXPECT_NE(shown.text.find("\n  | BEGIN {}\n  | Delete_Cml.txt, run by"), std::string::npos)
        << shown.text;
    EXPECT_NE(shown.text.find("\n  | rm -rf ~/Library/Foo\n"), std::string::npos) << shown.text;
}

// The launch daemons and tools root would unload and remove are named one by one, each as a word
// of the sweeps, which no name of a file can break out of.
TEST(RootRequest, APrivilegedToolsDaemonAndToolAreNamedEachOnItsLine) {
    Request r;
    r.sweeps = {{"Foo"}, {"com.example.foo"}, {}};
    r.sweeps->privileged_tools = {"/Library/LaunchDaemons/com.example.foo.helper.plist",
                                  "/Library/PrivilegedHelperTools/com.example.foo.helper\nx"};
    const auto shown = show(r);
    EXPECT_TRUE(shown.asks());
    EXPECT_NE(shown.text.find("\nand the launch daemons of the bundle's privileged tools named "
                              "below, each job unloaded\nfirst, then its description and its "
                              "tool removed:\n  by name: Foo\n"),
              std::string::npos)
        << shown.text;
    EXPECT_NE(shown.text.find("\n  job unloaded, then removed: "
                              "/Library/LaunchDaemons/com.example.foo.helper.plist\n"),
              std::string::npos)
        << shown.text;
    EXPECT_NE(shown.text.find("\n  tool removed: "
                              "/Library/PrivilegedHelperTools/com.example.foo.helper⟦LF⟧x\n"),
              std::string::npos)
        << shown.text;
    // Without any, the sweeps say nothing of daemons.
    r.sweeps->privileged_tools.clear();
    EXPECT_EQ(show(r).text.find("privileged tools"), std::string::npos);
}

TEST(RootRequest, WhatCannotBeShownInFullIsNotAskedFor) {
    Request r;
    r.bundle = {"/Applications/Foo.app", std::string(100000, 'n'), "com.example.foo"};
    r.sweeps = {{std::string(100000, 'n')}, {"com.example.foo"}};
    r.files = {{"Delete_Cml_Shell.txt", "run by awk as root", std::string(100000, '#')},
               {"Delete_Cml.txt", "run by /bin/bash -c as root", "true"}};
    auto shown = show(r);
    EXPECT_EQ(shown.too_long_files, std::vector<std::string>{"Delete_Cml_Shell.txt"});
    EXPECT_TRUE(shown.sweeps_too_long);
    EXPECT_TRUE(shown.asks());
    EXPECT_EQ(shown.text.find("#####"), std::string::npos);
    EXPECT_EQ(shown.text.find("nnnnn"), std::string::npos);
    EXPECT_NE(shown.text.find("\n  name (100000 bytes, too long to be shown)\n"), std::string::npos)
        << shown.text;
    EXPECT_NE(shown.text.find("\n  | true\n"), std::string::npos) << shown.text;

    // Nothing left: nothing to ask.
    r.files.pop_back();
    shown = show(r);
    EXPECT_FALSE(shown.asks());

    // A vendor's folder is a word of the sweeps like any other.
    r.sweeps = {{"Foo"}, {"com.example.foo"}, {"example/" + std::string(100000, 'v')}};
    shown = show(r);
    EXPECT_TRUE(shown.sweeps_too_long);
    EXPECT_FALSE(shown.asks());
    EXPECT_EQ(shown.text.find("vvvvv"), std::string::npos);
}

} // namespace

namespace {

// Every path a package's receipt gives is shown on its own line and escaped like the bundle's
// words; a package of thousands of files is shown folder by folder, and one too large even so
// is not asked for.
TEST(RootRequest, APackagesPathsAreEachShownOrNotAskedFor) {
    Request r;
    r.packages =
        cv::root_request::Packages{{"com.example.foo.pkg"},
                                   {"/Library/Foo/a", "/Library/Foo/b\n  file: /etc/passwd"},
                                   {"/Library/Foo"}};
    const auto shown = show(r);
    EXPECT_TRUE(shown.asks());
    EXPECT_NE(shown.text.find("\n  receipt: com.example.foo.pkg\n"), std::string::npos)
        << shown.text;
    EXPECT_NE(shown.text.find("\n  file: /Library/Foo/a\n"), std::string::npos) << shown.text;
    EXPECT_NE(shown.text.find("\n  file: /Library/Foo/b⟦LF⟧  file: /etc/passwd\n"),
              std::string::npos)
        << shown.text;
    EXPECT_NE(shown.text.find("\n  folder, once empty: /Library/Foo\n"), std::string::npos)
        << shown.text;
    EXPECT_EQ(shown.text.find("\n  file: /etc/passwd"), std::string::npos) << shown.text;

    Request many;
    many.packages = cv::root_request::Packages{{"com.example.big.pkg"}, {}, {}};
    for (int i = 0; i < 3000; ++i) {
        many.packages->files.push_back("/Library/Big/share/file" + std::to_string(i));
    }
    many.packages->files.push_back("/Library/Big/bin/tool");
    const auto grouped = show(many);
    EXPECT_TRUE(grouped.has_packages);
    EXPECT_NE(grouped.text.find("\n  3000 files in: /Library/Big/share\n"), std::string::npos)
        << grouped.text.substr(0, 2000);
    EXPECT_NE(grouped.text.find("\n  1 file in: /Library/Big/bin\n"), std::string::npos);

    Request huge;
    huge.packages = cv::root_request::Packages{{"com.example.huge.pkg"}, {}, {}};
    for (int i = 0; i < 3000; ++i) {
        huge.packages->files.push_back("/Library/Huge/d" + std::to_string(i) + "/file");
    }
    const auto refused = show(huge);
    EXPECT_TRUE(refused.packages_too_long);
    EXPECT_FALSE(refused.asks());
}

// Each leftover root would move shows on an indented line of its own, every byte visible: a
// name with a line end or a direction mark cannot add an item or pass for Clearvane's words;
// one too long to be shown in full asks for nothing.
TEST(RootRequest, TheLeftoversOfRemovedApplicationsShowOneIndentedItemALine) {
    const std::string sneaky = "/Library/Application Support/Gone\n  item: /Library\xE2\x80\xAE";
    const auto shown = cv::root_request::show_orphans({"/Library/Caches/com.gone.app", sneaky});
    ASSERT_TRUE(shown.has_value());
    std::istringstream in(*shown);
    std::vector<std::string> items;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("  item: ")) {
            items.push_back(line);
        } else {
            EXPECT_TRUE(line.empty() || line.starts_with("Each item below") ||
                        line.starts_with("    "))
                << line;
        }
    }
    ASSERT_EQ(items.size(), 2u) << *shown;
    EXPECT_EQ(items[0], "  item: /Library/Caches/com.gone.app");
    EXPECT_EQ(items[1].find('\n'), std::string::npos);
    EXPECT_EQ(shown->find("\xE2\x80\xAE"), std::string::npos) << *shown;
    EXPECT_FALSE(cv::root_request::show_orphans({"/" + std::string(5000, 'a')}).has_value());
}

} // namespace
