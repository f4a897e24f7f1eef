// Builders of macOS-like fixtures (bundles, preference panes, links, alias files) for tests and
// the demo world. They write property lists through libplist's C API on purpose: fixtures share
// no code with the readers they test.
#pragma once

#include "platform/base/result.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <plist/plist.h>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace cv::test {

// Aborts the test program unless it runs inside a sandbox world (tools/sandbox).
void require_world();

// An owned plist node, for Info.plist values that are not plain strings.
class PlistNode {
public:
    explicit PlistNode(plist_t adopted) : node_(adopted) {}
    PlistNode(const PlistNode& other) : node_(other.node_ ? plist_copy(other.node_) : nullptr) {}
    PlistNode(PlistNode&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
    PlistNode& operator=(PlistNode other) noexcept {
        std::swap(node_, other.node_);
        return *this;
    }
    ~PlistNode() {
        if (node_)
            plist_free(node_);
    }
    plist_t get() const { return node_; }

    static PlistNode integer(uint64_t value) { return PlistNode(plist_new_uint(value)); }
    static PlistNode boolean(bool value) { return PlistNode(plist_new_bool(value ? 1 : 0)); }
    static PlistNode strings(const std::vector<std::string>& values);

private:
    plist_t node_;
};

enum class InfoForm {
    Xml,    // Contents/Info.plist as an XML property list
    Binary, // as a binary property list
    Absent, // no Contents/Info.plist
    Raw,    // BundleSpec::raw_info written as it stands (malformed cases)
};

struct IconSpec {
    std::string file_name = "AppIcon.icns"; // in Contents/Resources
    std::optional<std::string> bytes;       // none: a real 16x16 .icns holding a PNG
};

struct ExecutableSpec {
    std::string name;                   // Contents/MacOS/<name>
    std::optional<std::string> copy_of; // a program to copy, such as /bin/sleep
    std::string script;                 // otherwise this text, made executable
};

struct BundleSpec {
    std::vector<std::pair<std::string, std::string>> strings; // Info.plist string keys, in order
    std::vector<std::pair<std::string, PlistNode>> nodes;     // any other Info.plist values
    InfoForm form = InfoForm::Xml;
    std::string raw_info;
    std::optional<IconSpec> icon;
    std::optional<ExecutableSpec> executable;
    std::optional<std::time_t> modified; // modification time of the bundle folder itself
};

// Makes the bundle folder at path (parents included) with Contents/Info.plist and the optional
// icon and executable.
cv::Status make_bundle(const std::string& path, const BundleSpec& bundle_spec);
// A preference pane is a bundle too; CFBundlePackageType defaults to "BNDL".
cv::Status make_prefpane(const std::string& path, BundleSpec bundle_spec);

// A bundle whose Info.plist holds just a name and an identifier.
cv::Status make_app(const std::string& path, const std::string& name,
                    const std::string& identifier);

// Makes lang the user's locale for the rest of the process, as the environment gives it (ICU reads
// it once, on first use): call it from a static initialiser. Always true.
bool use_locale_environment(const char* lang);

// Writes content to path (parents included), replacing what is there.
cv::Status write_file(const std::string& path, const std::string& content, mode_t mode = 0644);

// A 64-bit little-endian ELF image that holds the given sections (name, bytes) and nothing to
// run: what an executable carries embedded, such as the entitlements it was signed with.
std::string
elf_image_with_sections(const std::vector<std::pair<std::string, std::string>>& sections);
// The XML entitlements of a signed executable that belongs to these application groups.
std::string entitlements_xml(const std::vector<std::string>& application_groups);

cv::Status make_symlink(const std::string& target, const std::string& link);
// A Finder alias file: a regular file whose content begins with the bookmark header.
cv::Status make_alias_file(const std::string& path);

// Runs a shell command line and waits: its exit status (-1 when it did not exit normally) and
// what it wrote to standard output; standard error is dropped.
struct CommandOutcome {
    int status;
    std::string out;
};
CommandOutcome run_command(const std::string& command);

// A real small .icns file (one 16x16 PNG), and the PNG inside it.
std::string icns_bytes();
std::string png_bytes();

} // namespace cv::test
