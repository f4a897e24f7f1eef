// The command line run as a management system runs it: as root, without a terminal, with its
// standard output and standard error kept apart.
#pragma once

#include "tests/support/fixture.h"
#include "tests/support/read_file.h"

#include <string>
#include <unistd.h>

namespace cv::test {

inline const std::string kInstalledCli = "/Applications/Clearvane.app/Contents/MacOS/clearvane-cli";

struct Streams {
    int status;
    std::string out;
    std::string err;
};

inline Streams run_cli_streams(const std::string& args) {
    const std::string err_file = "/private/tmp/cli-admin-stderr";
    const auto r =
        run_command("{ " + kInstalledCli + " " + args + " </dev/null 2>" + err_file + "; }");
    std::string err = read_file(err_file);
    ::unlink(err_file.c_str());
    return {r.status, r.out, std::move(err)};
}

} // namespace cv::test
