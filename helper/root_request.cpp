#include "helper/root_request.h"

#include "platform/text/text.h"

#include <map>

namespace cv::root_request {
namespace {

// Characters of shown text on a line, besides its indent.
constexpr std::size_t kWidth = 96;
// What a person can still read through in a prompt; a removal database's files are a few
// hundred bytes.
constexpr std::size_t kMaxShownFile = 16 * 1024;
constexpr std::size_t kMaxShownSweeps = 16 * 1024;
constexpr std::size_t kMaxShownWord = 2 * 1024;

// The shown lines after `first`, each line after the first behind `indent`.
std::string lines(const std::string& first, const std::string& shown, const char* indent) {
    std::string out = first;
    for (const char c : shown) {
        out += c;
        if (c == '\n') {
            out += indent;
        }
    }
    return out + "\n";
}

// One word of the bundle on its line, or none when it is too long to be shown.
std::optional<std::string> word(const char* label, const std::string& value) {
    const std::string shown = text::visible(value, kWidth - 16, text::LineEnds::Escape);
    if (shown.size() > kMaxShownWord) {
        return std::nullopt;
    }
    return lines(std::string("  ") + label + ": ", shown, "    ");
}

// A word that only says which bundle it is: too long, it is left out, and said so.
std::string label(const char* name, const std::string& value) {
    return word(name, value)
        .value_or(std::string("  ") + name + " (" + std::to_string(value.size()) +
                  " bytes, too long to be shown)\n");
}

constexpr std::size_t kMaxShownPackages = 16 * 1024;

// Every path that goes, one a line, or none of it when it cannot all be shown: a package of
// thousands of files is asked for folder by folder, each with the number of its files that go.
void show_packages(const Packages& p, Shown& out) {
    std::string receipts;
    for (const std::string& id : p.receipts) {
        receipts += label("receipt", id);
    }
    const auto listed = [](const char* name, const std::vector<std::string>& paths) {
        std::string shown;
        for (const std::string& path : paths) {
            shown += label(name, path);
        }
        return shown;
    };
    std::string files = listed("file", p.files);
    if (files.size() > kMaxShownPackages / 2) {
        std::map<std::string, std::size_t> per_folder;
        for (const std::string& path : p.files) {
            ++per_folder[path.substr(0, path.rfind('/'))];
        }
        files.clear();
        for (const auto& [folder, count] : per_folder) {
            const std::string what =
                std::to_string(count) + (count == 1 ? " file in" : " files in");
            files += label(what.c_str(), folder);
        }
    }
    const std::string folders = listed("folder, once empty", p.folders);
    const std::string shown = receipts + files + folders;
    if (shown.size() > kMaxShownPackages) {
        out.packages_too_long = true;
        return;
    }
    out.has_packages = true;
    out.text += "\nWhat the packages that installed the application left, as their receipts in "
                "/private/var/db/receipts\nlist it (root read them itself): root moves these files "
                "to its Trash, then these folders\nonce they are empty, then each receipt's .plist "
                "and .bom, as pkgutil --forget drops them:\n";
    out.text += shown;
}

} // namespace

Shown show(const Request& request) {
    Shown out;
    if (request.bundle) {
        const Bundle& b = *request.bundle;
        out.text += "\nThe application's bundle, in its own words: whoever could write the bundle "
                    "chose them,\nand Clearvane vouches for none of them.\n";
        out.text +=
            label("path", b.path) + label("name", b.name) + label("identifier", b.identifier);
    }
    if (request.sweeps) {
        // Every name a sweep takes items by is shown in full, or none is asked for.
        std::string shown;
        bool whole = true;
        const auto add = [&](const char* name, const std::string& value) {
            const auto line = word(name, value);
            whole = whole && line.has_value();
            shown += line.value_or("");
        };
        for (const std::string& name : request.sweeps->names) {
            add("by name", name);
        }
        for (const std::string& identifier : request.sweeps->identifiers) {
            add("by identifier", identifier);
        }
        for (const std::string& folder : request.sweeps->vendor_folders) {
            add("in the vendor's folder", folder);
        }
        for (const std::string& tool : request.sweeps->privileged_tools) {
            add(tool.starts_with("/Library/LaunchDaemons/") ? "job unloaded, then removed"
                                                            : "tool removed",
                tool);
        }
        if (!whole || shown.size() > kMaxShownSweeps) {
            out.sweeps_too_long = true;
        } else {
            out.has_sweeps = true;
            out.text += "\nRoot's sweeps of the system folders (/Library, /Users/Shared, "
                        "/private/var/folders and root's\nhome folder), which move to root's "
                        "Trash what these names and identifiers of the bundle name,\nand the "
                        "launch jobs whose program lies in the bundle or in a folder of those "
                        "names:\n";
            if (!request.sweeps->privileged_tools.empty()) {
                out.text += "and the launch daemons of the bundle's privileged tools named "
                            "below, each job unloaded\nfirst, then its description and its tool "
                            "removed:\n";
            }
            out.text += shown;
        }
    }
    for (const File& file : request.files) {
        const std::string shown = text::visible(file.bytes, kWidth);
        if (shown.size() > kMaxShownFile) {
            out.too_long_files.push_back(file.name);
            continue;
        }
        out.has_files = true;
        out.text += lines("\n" + file.name + ", " + file.how + ", every byte as it will run:\n  | ",
                          shown, "  | ");
    }
    if (request.packages) {
        show_packages(*request.packages, out);
    }
    return out;
}

std::optional<std::string> show_orphans(const std::vector<std::string>& paths) {
    std::string out = "\nEach item below, with everything in it, goes to root's Trash; nothing "
                      "else does:\n";
    for (const std::string& path : paths) {
        const auto line = word("item", path);
        if (!line) {
            return std::nullopt;
        }
        out += *line;
    }
    if (out.size() > kMaxShownSweeps) {
        return std::nullopt;
    }
    return out;
}

} // namespace cv::root_request
