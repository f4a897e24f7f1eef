// The deep sweep of /private/var/folders/vd over a tree of 100,000 folders, against a plain
// directory walk of the same tree written here (getdents64 and the is-folder test, one open per
// folder) and against `find <tree> -type d`, in the same run. The plain walk opens each folder as
// safely as the sweep's walk does: from its parent's descriptor with O_NOFOLLOW and O_DIRECTORY,
// never through a link (the sweep's walk takes openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS only to reach a folder again whose descriptor it closed, below 32 open
// levels, which this tree never needs). Every walk must see every folder:
// the counts are checked against find's, and find's status with them. Runs inside the sandbox
// world as root, where /private/var/folders/vd is the world's own:
//   BUILD/sandbox --as root -- BUILD/bench/bench_deep_sweep     (or: tools/bench BUILD)
#include "bench/bench_util.h"
#include "bench/plain_walk.h"
#include "shared/lib_funs.h"
#include "tests/support/fixture.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* kTree = "/private/var/folders/vd";
// 40 x 50 x 50 leaves at the main size: 100,000 folders at the bottom, per-user temporary areas'
// usual shape (two letters, a long name, then C, T and X style subfolders). Other sizes scale the
// 2,000 middle folders, 25 to a top one where 50 do not divide them.
const int kPairs = cv::bench::scaled(40 * 50);
const int kMid = kPairs % 50 == 0 ? 50 : 25;
const int kTop = kPairs / kMid;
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

// The identifier every leaf's name carries ("org.example.cache.N"), and only the leaves.
constexpr const char* kLeafKey = "org.example.cache";

std::size_t plain_walk_tree() {
    const int root = open(kTree, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (root < 0) {
        return 0;
    }
    const std::size_t folders = cv::bench::plain_walk(root);
    close(root);
    return folders;
}

struct Found {
    bool ok = false;         // find ran and exited with status 0
    std::size_t folders = 0; // below the root, as the walks count them
    std::size_t leaves = 0;  // lines holding kLeafKey
};

// find -type d, its output read here when count is set (else thrown away, for the timing).
Found run_find(bool count) {
    Found found;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return found;
    }
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, count ? out[1] : null, STDOUT_FILENO);
    char* argv[] = {const_cast<char*>("/usr/bin/find"), const_cast<char*>(kTree),
                    const_cast<char*>("-type"), const_cast<char*>("d"), nullptr};
    pid_t pid = 0;
    const bool spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(null);
    close(out[1]);
    std::string line;
    std::array<char, 64 * 1024> buffer;
    for (ssize_t n; (n = read(out[0], buffer.data(), buffer.size())) > 0;) {
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[static_cast<std::size_t>(i)] != '\n') {
                line.push_back(buffer[static_cast<std::size_t>(i)]);
                continue;
            }
            ++found.folders;
            if (line.find(kLeafKey) != std::string::npos) {
                ++found.leaves;
            }
            line.clear();
        }
    }
    close(out[0]);
    int status = 0;
    found.ok =
        spawned && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    found.folders -= found.folders > 0 ? 1 : 0; // find names the root as well
    return found;
}

} // namespace

int main() {
    cv::test::require_world();
    if (!build_tree()) {
        std::perror("deep_sweep: building the tree");
        return 2;
    }
    // What each walk sees. The sweep lists (IsDelete NO) every leaf for a key that only leaves
    // hold, so a sweep that stopped descending anywhere would list fewer.
    const Found find = run_find(true);
    const std::size_t plain = plain_walk_tree();
    cv::SweepFindings listed;
    cv::lib_funs::fun_File_GetAllFile_PrivateVarFoldersVd(kLeafKey, false, &listed);
    const auto tops = static_cast<std::size_t>(kTop);
    const auto mids = tops * static_cast<std::size_t>(kMid);
    const std::size_t kLeaves = mids * kLeaf;
    const std::size_t kFolders = tops + mids + kLeaves;
    std::printf("folders: find %zu (status %s), plain walk %zu, sweep listed %zu of find's %zu "
                "leaves\n",
                find.folders, find.ok ? "0" : "failed", plain, listed.size(), find.leaves);
    bool ok = find.ok && find.folders == kFolders && plain == find.folders &&
              find.leaves == kLeaves && listed.size() == find.leaves;
    if (!ok) {
        cv::bench::check_failed("the walks did not all see the whole tree");
    }

    // An identifier that matches nothing, so every round walks the same whole tree.
    const auto sweep = [] {
        cv::lib_funs::fun_File_GetAllFile_PrivateVarFoldersVd("com.example.absent", true);
    };
    bool find_ok = true;
    const auto [sweep_s, plain_s] = cv::bench::paired_median_seconds(
        cv::bench::rounds(9), sweep, [&] { ok &= plain_walk_tree() == kFolders; });
    const auto [sweep_f, find_s] = cv::bench::paired_median_seconds(
        cv::bench::rounds(5), sweep, [&] { find_ok &= run_find(false).ok; });
    if (!ok || !find_ok) {
        cv::bench::check_failed("a timed walk or find failed");
    }
    ok &= find_ok;
    const std::string what =
        "deep sweep of " + cv::bench::count(static_cast<long long>(kFolders)) + " folders";
    ok &= cv::bench::report(what.c_str(), sweep_s, "plain getdents64 walk", plain_s, 1.1);
    ok &= cv::bench::report(what.c_str(), sweep_f, "find -type d", find_s, 0.6);
    cv::bench::unit_cost("deep sweep", static_cast<double>(kFolders), "folder", sweep_s,
                         "plain getdents64 walk", plain_s);
    return ok ? 0 : 1;
}
