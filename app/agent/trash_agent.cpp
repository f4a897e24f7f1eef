// clearvane-trash-agent: the application's small user agent. Started by the application as its
// user, it watches that user's Trash and does nothing else: for each application bundle that
// arrives there it writes one line to the application, "arrived<TAB>PATH", on the pipe the
// application reads. It ends when the application closes its standard input (or goes).
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/watch/folder_watch.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

namespace {

// An application bundle as a name: "X.app", a single name of text a line can carry.
bool bundle_name(const std::string& name) {
    if (name.size() <= 4 || name.starts_with(".")) {
        return false;
    }
    std::string extension = name.substr(name.size() - 4);
    for (char& c : extension) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (extension != ".app") {
        return false;
    }
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f || c == '/') {
            return false;
        }
    }
    return true;
}

int watch_trash(int argc) {
    if (argc != 1) {
        std::cerr << "usage: clearvane-trash-agent (started by Clearvane)\n";
        return 2;
    }
    const uid_t me = cv::process::current_user();
    if (me == 0) {
        // Root's Trash is not a user's: the agent is the user's alone.
        std::cerr << "clearvane-trash-agent: runs as the user, never as root\n";
        return 1;
    }
    const std::string trash = cv::fs::home_directory() + "/.Trash";
    const auto attributes = cv::fs::attributes(trash);
    if (!attributes || attributes->type != cv::fs::FileType::Directory || attributes->owner != me) {
        std::cerr << "clearvane-trash-agent: " << trash << " is not this user's own folder\n";
        return 1;
    }
    auto watch = cv::watch::FolderWatch::open(trash);
    if (!watch) {
        std::cerr << "clearvane-trash-agent: " << watch.error().message << '\n';
        return 1;
    }
    for (;;) {
        const auto arrivals = watch->wait(true);
        if (!arrivals) {
            std::cerr << "clearvane-trash-agent: " << arrivals.error().message << '\n';
            return 1;
        }
        for (const std::string& name : arrivals->names) {
            const std::string path = trash + "/" + name;
            const auto a = cv::fs::attributes(path);
            // A folder of this user's, not a link: what a drag to the Trash leaves there.
            if (bundle_name(name) && a && a->type == cv::fs::FileType::Directory &&
                a->owner == me) {
                std::cout << "arrived\t" << path << '\n' << std::flush;
            }
        }
        if (arrivals->input_ended || arrivals->folder_gone || !std::cout) {
            return 0;
        }
    }
}

} // namespace

int main(int argc, char** /*argv*/) {
    try {
        return watch_trash(argc);
    } catch (const std::exception& e) {
        // Out of memory, or a stream that failed: the application sees the pipe end.
        (void)std::fprintf(stderr, "clearvane-trash-agent: %s\n", e.what());
        return 1;
    }
}
