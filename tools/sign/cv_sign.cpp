// cv-sign --key PRIVATE.pem --identifier ID EXECUTABLE
// Writes the detached signature of EXECUTABLE beside it (see platform/codesign/codesign.h).
#include "platform/codesign/codesign.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

// Collects the options and one executable name in any order, reads the whole private key into
// memory and passes its text, not its path, to sign_file. It exits with 64 for wrong arguments, 66
// for an unreadable key and 1 when signing fails.
int main(int argc, char** argv) {
    std::string key_path, identifier, executable;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if ((arg == "--key" || arg == "--identifier") && i + 1 < argc) {
            (arg == "--key" ? key_path : identifier) = argv[++i];
        } else if (executable.empty() && !arg.empty() && arg[0] != '-') {
            executable = arg;
        } else {
            // An unknown option, an option without its value or a second executable ends here; the
            // emptied name makes the check below print the usage.
            executable.clear();
            break;
        }
    }
    if (key_path.empty() || identifier.empty() || executable.empty()) {
        std::fprintf(stderr, "usage: cv-sign --key PRIVATE.pem --identifier ID EXECUTABLE\n");
        return 64;
    }
    std::ifstream in(key_path);
    if (!in) {
        std::fprintf(stderr, "cv-sign: cannot read key %s\n", key_path.c_str());
        return 66;
    }
    std::ostringstream pem;
    pem << in.rdbuf();
    auto status = cv::codesign::sign_file(executable, identifier, pem.str());
    if (!status) {
        std::fprintf(stderr, "cv-sign: %s: %s\n", executable.c_str(),
                     status.error().message.c_str());
        return 1;
    }
    return 0;
}
