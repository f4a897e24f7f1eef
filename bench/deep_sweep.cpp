// The deep sweep of /private/var/folders/vd over a tree of 100,000 folders, against
// `find <tree> -type d` over the same tree in the same run. Runs inside the sandbox world as
// root, where /private/var/folders/vd is the world's own:
//   BUILD/sandbox --as root -- BUILD/bench/bench_deep_sweep     (or: tools/bench BUILD)
#include "bench/bench_util.h"
#include "shared/lib_funs.h"
#include "tests/support/fixture.h"

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* kTree = "/private/var/folders/vd";
// 40 x 50 x 50 leaves: 100,000 folders at the bottom, per-user temporary areas' usual shape
// (two letters, a long name, then C, T and X style subfolders).
constexpr int kTop = 40;
constexpr int kMid = 50;
constexpr int kLeaf = 50;

bool build_tree() {
    if (mkdir("/private/var/folders", 0755) != 0 && errno != EEXIST) {
        return false;
    }
    if (mkdir(kTree, 0755) != 0 && errno != EEXIST) {
        return false;
    }
    std::string path;
    for (int a = 0; a < kTop; ++a) {
        const std::string top = std::string(kTree) + "/" + char('a' + a % 26) + char('a' + a / 26) +
                                "_5zx1qhk9w3v0000gn";
        if (mkdir(top.c_str(), 0755) != 0) {
            return false;
        }
        for (int b = 0; b < kMid; ++b) {
            const std::string mid = top + "/T" + std::to_string(b);
            if (mkdir(mid.c_str(), 0755) != 0) {
                return false;
            }
            for (int c = 0; c < kLeaf; ++c) {
                path = mid + "/org.example.cache." + std::to_string(c);
                if (mkdir(path.c_str(), 0755) != 0) {
                    return false;
                }
            }
        }
    }
    return true;
}

void run_find() {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, null, STDOUT_FILENO);
    char* argv[] = {const_cast<char*>("/usr/bin/find"), const_cast<char*>(kTree),
                    const_cast<char*>("-type"), const_cast<char*>("d"), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(null);
}

} // namespace

int main() {
    cv::test::require_world();
    if (!build_tree()) {
        std::perror("deep_sweep: building the tree");
        return 2;
    }
    // An identifier that matches nothing, so every round walks the same whole tree.
    const auto [sweep, find] = cv::bench::paired_median_seconds(
        7,
        [] { cv::lib_funs::fun_File_GetAllFile_PrivateVarFoldersVd("com.example.absent", true); },
        run_find);
    return cv::bench::report("deep sweep of 102,040 folders", sweep, "find -type d", find, 1.2) ? 0
                                                                                                : 1;
}
