/*
 * Writes package receipts, a property list and a BOM for each, into the receipts folder.
 * write_receipt_of_disk() gathers paths and their types from the disk, has bom::records_of() turn
 * them into records and passes these to write_receipt(), which also takes records made by hand.
 * Both files go through one helper that replaces the old file and gives the new one to root, so
 * the caller needs the right to do that.
 */
#include "tests/support/package_fixture.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cv::test {
namespace {

namespace fs = std::filesystem;

cv::Status failed(const std::string& what) {
    // A failed stream need not set errno, so EIO stands in for 0 and the error has a nonzero code.
    return cv::Error{errno != 0 ? errno : EIO, what};
}

cv::Status write_root_file(const std::string& path, const std::string& bytes) {
    // A new file, never the target of a link a test left there.
    (void)::unlink(path.c_str());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closed before the check, so that a failed final flush is caught there too.
    out.close();
    if (!out || ::chown(path.c_str(), 0, 0) != 0 || ::chmod(path.c_str(), 0644) != 0) {
        return failed("cannot write " + path);
    }
    return cv::Ok{};
}

std::uint8_t type_on_disk(const fs::path& p) {
    // What is neither a link nor a folder, a missing path included, counts as kFile.
    const auto status = fs::symlink_status(p);
    if (fs::is_symlink(status)) {
        return bom::kLink;
    }
    return fs::is_directory(status) ? bom::kFolder : bom::kFile;
}

} // namespace

cv::Status write_receipt(const std::string& id, const std::string& prefix,
                         const std::vector<bom::Record>& records) {
    std::error_code ec;
    if (!fs::exists(kReceiptsFolder)) {
        fs::create_directories(kReceiptsFolder, ec);
        // Only a folder made here gets this owner and mode; chmod makes the mode independent of
        // the umask.
        if (ec || ::chown(kReceiptsFolder, 0, 0) != 0 || ::chmod(kReceiptsFolder, 0755) != 0) {
            return failed("cannot make the receipts folder");
        }
    }
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "PackageIdentifier", plist_new_string(id.c_str()));
    plist_dict_set_item(dict, "PackageVersion", plist_new_string("1.0"));
    plist_dict_set_item(dict, "InstallPrefixPath", plist_new_string(prefix.c_str()));
    plist_dict_set_item(dict, "InstallProcessName", plist_new_string("installer"));
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(dict, &xml, &length);
    const std::string text(xml, length);
    plist_to_xml_free(xml);
    plist_free(dict);
    const std::string base = std::string(kReceiptsFolder) + "/" + id;
    if (auto written = write_root_file(base + ".plist", text); !written) {
        return written;
    }
    return write_root_file(base + ".bom", bom::write(records));
}

cv::Status write_receipt_of_disk(const std::string& id, const std::string& prefix,
                                 const std::vector<std::string>& paths) {
    std::vector<std::pair<std::string, std::uint8_t>> listed;
    const fs::path root(prefix);
    for (const std::string& relative : paths) {
        // The paths must be relative: operator/ drops the prefix when the right side is absolute.
        const fs::path at = root / relative;
        listed.emplace_back(relative, type_on_disk(at));
        if (type_on_disk(at) != bom::kFolder) {
            continue;
        }
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(at, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            listed.emplace_back(relative + "/" + fs::relative(it->path(), at).string(),
                                type_on_disk(it->path()));
        }
    }
    return write_receipt(id, prefix, bom::records_of(listed));
}

} // namespace cv::test
