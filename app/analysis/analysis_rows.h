// The analysis table's rows, one per file of the analysed bundle, and the walk that fills them.
// A row keeps its size as an integer (formatted only when shown) and shares its folder's text
// and name buffer with the other files of that folder, so a bundle of many small files stays
// small in memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cv {

class AnalysisRows {
public:
    struct Folder {
        std::string path_text; // the folder with the install path replaced by ".."
        std::string names;     // the names of its files, back to back
    };
    struct Row {
        const Folder* folder;
        std::uint64_t size;
        std::uint32_t name_at;
        std::uint32_t name_length;
    };

    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    void clear();

    // The three texts of a row: "FileName", "FileSize" (empty for a zero-length file) and
    // "FilePath".
    std::string_view FileName(std::size_t row) const;
    std::string FileSize(std::size_t row) const;
    const std::string& FilePath(std::size_t row) const;
    std::uint64_t bytes(std::size_t row) const { return rows_[row].size; }
    // The value under one of the three keys; empty text for any other key.
    std::string valueForKey(std::size_t row, std::string_view key) const;

    // Bytes held by the rows and their folder texts.
    std::size_t memory_bytes() const;

private:
    friend class AnalysisWalk;
    std::vector<Row> rows_;
    std::vector<std::unique_ptr<Folder>> folders_;
};

struct AnalysisCounts {
    std::atomic<std::uint64_t> folders{0};
    std::atomic<std::uint64_t> files{0};
    std::atomic<std::uint64_t> bytes{0};
};

class AnalysisWalk {
public:
    // Walks the tree below install_path (not counting it): folders counted at every depth,
    // every other item a row, hidden ones included, links never followed, unreadable items and
    // folders passed over. Rows come in the order of a depth-first walk (a folder's contents
    // right after it), also when threads > 1 share the folders. progress() runs on the walking
    // threads after each folder's items have been counted. stopped(), when given, is asked on
    // the walking threads before each item: once it answers true every thread ends at its next
    // item, the rows are left as they were and the answer is false.
    static bool run(const std::string& install_path, AnalysisRows& rows, AnalysisCounts& counts,
                    unsigned threads, const std::function<void()>& progress,
                    const std::function<bool()>& stopped = {});
};

} // namespace cv
