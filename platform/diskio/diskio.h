// Folder reading for whole-tree walks (one read of the entries per folder, sizes from an
// fd-relative stat that never follows a link) and atomic writes of plain bytes.
#pragma once

#include "platform/base/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cv::diskio {

enum class EntryKind { Folder, Other };

struct Entry {
    std::string_view name; // valid only during the callback
    EntryKind kind;
    std::uint64_t size;   // of the item itself; 0 for folders and when it cannot be read
    bool regular = false; // a regular file: not a folder, link, device, pipe or socket
};

// An open folder. Children are opened relative to it and never through a link, so a walk stays
// inside the tree it started in.
class Folder {
public:
    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    ~Folder();

    // The folder at path; a final link is not followed.
    static std::optional<Folder> open(const std::string& path);
    std::optional<Folder> open_child(std::string_view name) const;

    // Calls visit(const Entry&) for every entry but "." and "..", in the order the file system
    // returns them. Entries whose type cannot be read are passed over.
    template <typename Visit>
    void read(Visit&& visit) const {
        read_entries(&visit, [](void* v, const Entry& e) {
            (*static_cast<Visit*>(v))(e);
            return true;
        });
    }
    // The same while visit(const Entry&) answers true: the first false ends the reading there,
    // before the next entry is looked at.
    template <typename Visit>
    void read_while(Visit&& visit) const {
        read_entries(&visit, [](void* v, const Entry& e) { return (*static_cast<Visit*>(v))(e); });
    }

private:
    explicit Folder(int fd) : fd_(fd) {}
    void read_entries(void* context, bool (*visit)(void*, const Entry&)) const;
    int fd_ = -1;
};

// The sizes of the regular files in the tree below path added up: folders, links and other
// types add nothing, links are never followed, folders that cannot be opened are passed over.
std::uint64_t regular_files_size(const std::string& path);
// The same, asking stopped() before each entry and each folder: once it answers true the walk
// ends there and the answer is none, never a part of the total.
std::optional<std::uint64_t> regular_files_size(const std::string& path,
                                                const std::function<bool()>& stopped);

// Writes bytes to a temporary file beside path, syncs it and renames it over path.

// The running program's executable (for finding its own bundle).
std::optional<std::string> executable_path();

} // namespace cv::diskio
