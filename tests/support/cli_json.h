// Checks of clearvane-cli's JSON documents against the schema kept in tests/data/cli.
#pragma once

#include "tests/support/fixture.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
#include <vector>

namespace cv::test {

// What the schema's definition finds wrong with the document (empty when it is accepted); the
// document must be exactly one JSON value.
inline std::string schema_errors(const std::string& definition, const std::string& document) {
    const std::string file = "/tmp/cli-document-" + std::to_string(::getpid()) + ".json";
    {
        std::ofstream out(file, std::ios::binary);
        out << document;
    }
    const CommandOutcome r =
        run_command("/usr/bin/python3 " CV_CHECK_JSON_SCHEMA " " CV_CLI_SCHEMA " " + definition +
                    " " + file + " || echo rejected");
    ::unlink(file.c_str());
    return r.out;
}

// Standard error of a shell command line, standard output dropped, and its exit status.
inline CommandOutcome run_for_errors(const std::string& command) {
    return run_command("{ " + command + " 2>&1 >/dev/null; }");
}

// The objects of --json-lines output, one per line.
inline std::vector<nlohmann::json> json_lines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        lines.push_back(nlohmann::json::parse(out.substr(start, end - start)));
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

} // namespace cv::test
