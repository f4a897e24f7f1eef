// The paths a world test compares before and after a removal, to see what it took.
#pragma once

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace cv::test {

// Every path below roots (the roots themselves aside), except each of skipped and what lies
// below it: the places a removal is meant to write to, such as the Trash folders and
// Clearvane's own. Links are listed, never followed; an unreadable folder is left out.
inline std::set<std::string> paths_below(const std::vector<std::string>& roots,
                                         const std::vector<std::string>& skipped) {
    namespace fs = std::filesystem;
    std::set<std::string> out;
    for (const std::string& root : roots) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const std::string p = it->path().string();
            if (std::any_of(skipped.begin(), skipped.end(), [&](const std::string& s) {
                    return p == s || p.starts_with(s + "/");
                })) {
                it.disable_recursion_pending();
                continue;
            }
            out.insert(p);
        }
    }
    return out;
}

// What a holds and b does not.
inline std::set<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

} // namespace cv::test
