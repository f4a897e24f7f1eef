// The world's vendor web service as tests see it: its document root, control file and the
// paths it was asked for.
#pragma once

#include "tests/support/read_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cv::test::web {

inline const std::filesystem::path kWww = "/private/var/vendor-web/www";
inline const std::filesystem::path kControl = "/private/var/vendor-web/control.json";
inline const std::filesystem::path kLog = "/private/var/vendor-web/access.log";
inline const std::string kDb = "/tern_default_update_rw/removal_database/";

inline void put(const std::filesystem::path& p, const std::string& content) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

// A file of the removal database, by its path below the database folder.
inline void put_db(const std::string& relative, const std::string& content) {
    put(kWww / (kDb.substr(1) + relative), content);
}

inline void control(const std::string& json) {
    put(kControl, json);
}

// Where the log stood at the last forget_requests() (the log is the server's, not ours to cut).
inline std::size_t& log_mark() {
    static std::size_t mark = 0;
    return mark;
}

// The request paths below the database folder, in order, since the last forget_requests().
inline std::vector<std::string> db_requests() {
    std::vector<std::string> paths;
    std::istringstream lines(read_file(kLog).substr(std::min(log_mark(), read_file(kLog).size())));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(" GET " + kDb);
        if (at != std::string::npos) {
            paths.push_back(line.substr(at + 5 + kDb.size()));
        }
    }
    return paths;
}

inline void forget_requests() {
    log_mark() = read_file(kLog).size();
}

} // namespace cv::test::web
