// The sandbox world itself: what the product and its tests rely on finding there. Built twice,
// once run as the world's user and once as root (CV_WORLD_AS_ROOT).
#include "tests/support/world.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

#ifdef CV_WORLD_AS_ROOT
constexpr bool as_root = true;
#else
constexpr bool as_root = false;
#endif

// One suite name per identity, so that ctest tells the two runs apart.
using WorldAsRoot = cv::test::WorldTest;
using WorldAsUser = cv::test::WorldTest;
#ifdef CV_WORLD_AS_ROOT
#define WORLD_SUITE WorldAsRoot
#else
#define WORLD_SUITE WorldAsUser
#endif

// What lstat must report for one path; `mode` holds the permission bits with the sticky bit,
// without the file type.
struct Folder {
    const char* path;
    uid_t uid;
    gid_t gid;
    mode_t mode;
};

TEST_F(WORLD_SUITE, MarkerIsRootOwnedAndReadOnly) {
    struct stat st {};
    ASSERT_EQ(::lstat("/.clearvane-world", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    // Root's run expects this to fail too, though ownership and mode bits would not stop root from
    // deleting a file.
    EXPECT_NE(::unlink("/.clearvane-world"), 0);
}

TEST_F(WORLD_SUITE, FoldersHaveTheirMacOwnersAndModes) {
    const Folder folders[] = {
        {"/Applications", 0, 80, 0775},
        {"/Applications/Utilities", 0, 80, 0775},
        {"/System/Applications", 0, 0, 0755},
        {"/System/Library", 0, 0, 0755},
        {"/Library/LaunchDaemons", 0, 0, 0755},
        {"/Library/LaunchAgents", 0, 0, 0755},
        {"/Library/PreferencePanes", 0, 0, 0755},
        {"/Library/Application Support", 0, 0, 0755},
        {"/Library/PrivilegedHelperTools", 0, 0, 0755},
        {"/Users", 0, 80, 0755},
        {"/Users/Shared", 0, 0, 01777},
        {"/Users/jo", 501, 20, 0755},
        {"/Users/jo/Desktop", 501, 20, 0755},
        {"/Users/jo/.Trash", 501, 20, 0700},
        {"/Users/jo/Library/Application Support", 501, 20, 0755},
        {"/Users/jo/Library/Group Containers", 501, 20, 0755},
        {"/Users/jo/Library/Saved Application State", 501, 20, 0755},
        {"/Users/jo/Library/PreferencePanes", 501, 20, 0755},
        {"/private/var/root", 0, 0, 0750},
        {"/private/var/root/.Trash", 0, 0, 0700},
        {"/private/var/folders", 0, 0, 0755},
        {"/private/var/run", 0, 0, 0755},
        {"/private/var/db", 0, 0, 0755},
        {"/opt", 0, 0, 0755},
        {"/tmp", 0, 0, 01777},
    };
    for (const auto& f : folders) {
        SCOPED_TRACE(f.path);
        // Root's home is closed to the user, as on the Mac; its mode is checked above.
        if (!as_root && std::string(f.path) == "/private/var/root/.Trash") {
            // The user has no search permission on the 0750 parent, so even asking whether the
            // folder exists fails.
            EXPECT_NE(::access(f.path, F_OK), 0);
            continue;
        }
        struct stat st {};
        // lstat does not follow a final link, so a link standing in for one of these folders fails
        // the S_ISDIR check below.
        ASSERT_EQ(::lstat(f.path, &st), 0) << std::strerror(errno);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, f.uid);
        EXPECT_EQ(st.st_gid, f.gid);
        // The mask is 07777 and not 0777, which would drop the sticky bit that 01777 expects on
        // /tmp and /Users/Shared.
        EXPECT_EQ(st.st_mode & 07777, f.mode);
    }
    char target[64] = {};
    // readlink writes no terminating NUL: the zeroed buffer and the byte held back keep `target` a
    // valid string.
    ASSERT_GT(::readlink("/var", target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "private/var");
    struct stat tmp {
    }, private_tmp{};
    ASSERT_EQ(::stat("/tmp", &tmp), 0);
    ASSERT_EQ(::stat("/private/tmp", &private_tmp), 0);
    // Unlike /var, /tmp passed the table above as a folder and not a link; the equal inode numbers
    // show that both paths reach the same folder.
    EXPECT_EQ(tmp.st_ino, private_tmp.st_ino);
}

TEST_F(WORLD_SUITE, PasswordDatabaseAnswersAsOnTheMac) {
    const passwd* jo = ::getpwnam("jo");
    ASSERT_NE(jo, nullptr);
    EXPECT_EQ(jo->pw_uid, 501u);
    EXPECT_EQ(jo->pw_gid, 20u);
    EXPECT_STREQ(jo->pw_dir, "/Users/jo");
    // getpwuid may reuse the storage `jo` points into, so everything about jo is checked before
    // this call.
    const passwd* root = ::getpwuid(0);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->pw_dir, "/private/var/root");
    const group* admin = ::getgrnam("admin");
    ASSERT_NE(admin, nullptr);
    EXPECT_EQ(admin->gr_gid, 80u);
    // gr_mem ends with a null pointer, so a group without members would stop here instead of
    // passing null to the string comparison.
    ASSERT_NE(admin->gr_mem[0], nullptr);
    EXPECT_STREQ(admin->gr_mem[0], "jo");

    EXPECT_EQ(::getuid(), as_root ? 0u : 501u);
    EXPECT_EQ(::geteuid(), ::getuid());
    EXPECT_EQ(::getgid(), as_root ? 0u : 20u);
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_STREQ(home, as_root ? "/private/var/root" : "/Users/jo");
    const char* user = std::getenv("USER");
    ASSERT_NE(user, nullptr);
    EXPECT_STREQ(user, as_root ? "root" : "jo");
}

// Returns the text after "name:" and its blanks, so "CapEff:\t00ff" gives "00ff". The colon keeps
// a name from matching a longer one that starts with it. An unknown name gives an empty string, on
// which the callers' stoull throws and fails the test.
std::string status_field(const std::string& name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(name + ":", 0) == 0)
            return line.substr(line.find_first_not_of(" \t", name.size() + 1));
    }
    return {};
}

TEST_F(WORLD_SUITE, CapabilitiesAreOnlyTheWorlds) {
    // The kernel prints capability sets as hexadecimal without a prefix, hence the explicit base
    // 16. The bounding set limits what a process can gain by executing a program, so the user's
    // empty one means that a setuid program brings no capabilities either.
    const auto bounding = std::stoull(status_field("CapBnd"), nullptr, 16);
    const auto effective = std::stoull(status_field("CapEff"), nullptr, 16);
    // Each capability is one bit, at the position of its Linux number: CAP_SYS_ADMIN is 21 and
    // CAP_CHOWN is 0.
    constexpr unsigned long long sys_admin = 1ull << 21;
    constexpr unsigned long long chown = 1ull << 0;
    EXPECT_EQ(bounding & sys_admin, 0u);
    if (as_root) {
        EXPECT_NE(effective & chown, 0u);
    } else {
        EXPECT_EQ(effective, 0u);
        EXPECT_EQ(bounding, 0u);
    }
}

// Whether a new file can be made in dir; removes it again.
int create_in(const std::string& dir) {
    const std::string path = dir + "/.cv-sandbox-probe";
    // With O_EXCL, success means that this call made the file; a leftover probe gives EEXIST
    // instead of passing for a writable folder.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return errno;
    ::close(fd);
    ::unlink(path.c_str());
    return 0;
}

TEST_F(WORLD_SUITE, WritableOnlyWhereTheIdentityMayWrite) {
    // The expected create_in result for each identity: 0 or an errno value. EACCES comes from
    // permissions, which root passes; EROFS comes from a read-only mount, which stops root as
    // well, so those rows are the same for both.
    struct Case {
        const char* dir;
        int as_user;
        int as_root;
    };
    const Case cases[] = {
        {"/System", EACCES, 0},
        {"/System/Library", EACCES, 0},
        {"/Library/LaunchDaemons", EACCES, 0},
        {"/Library/PrivilegedHelperTools", EACCES, 0},
        {"/private/var/root", EACCES, 0},
        {"/Users/jo/Library/Preferences", 0, 0},
        {"/Users/Shared", 0, 0},
        {"/tmp", 0, 0},
        {"/usr/lib", EROFS, EROFS},
        {"/etc", EROFS, EROFS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        EXPECT_EQ(create_in(c.dir), as_root ? c.as_root : c.as_user);
    }
}

TEST_F(WORLD_SUITE, RepositoryAndBuildAreReadOnly) {
    EXPECT_EQ(create_in(CV_SOURCE_DIR), EROFS);
    EXPECT_EQ(create_in(CV_BINARY_DIR), EROFS);
    struct stat st {};
    // The sources must also be reachable for reading, not just closed to writing.
    EXPECT_EQ(::stat(CV_SOURCE_DIR "/tools/sandbox", &st), 0);
}

// True only for a proper ancestor, with `dir` given without a trailing slash. The check for '/'
// keeps whole names apart: "/home/a" is a prefix of "/home/ab/src", but the next character is 'b',
// so it is no ancestor. The size test comes first and keeps that index in range.
bool is_ancestor(const std::string& dir, const std::string& path) {
    return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
           path[dir.size()] == '/';
}

TEST_F(WORLD_SUITE, HostHomesAreNotVisible) {
    // A folder may exist only to carry a bound repository or build folder, nothing of its own.
    for (const std::string dir : {"/root", "/home"}) {
        SCOPED_TRACE(dir);
        DIR* d = ::opendir(dir.c_str());
        if (!d) {
            // Only a missing folder is accepted: one that exists but cannot be opened could hide
            // entries, so it fails.
            EXPECT_EQ(errno, ENOENT);
            continue;
        }
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = dir + "/" + name;
            // With the repository at /home/x/src, the entry /home/x passes as its ancestor and
            // /home/y fails. Only direct entries are looked at, not what lies beside the
            // repository deeper down.
            const bool carries = path == CV_SOURCE_DIR || path == CV_BINARY_DIR ||
                                 is_ancestor(path, CV_SOURCE_DIR) ||
                                 is_ancestor(path, CV_BINARY_DIR);
            EXPECT_TRUE(carries) << path;
        }
        ::closedir(d);
    }
}

TEST_F(WORLD_SUITE, OnlyLoopbackNetwork) {
    struct if_nameindex* names = ::if_nameindex();
    ASSERT_NE(names, nullptr);
    // The array has no count; an entry with index 0 ends it. The names are copied because the list
    // is freed before the comparison.
    std::vector<std::string> found;
    for (auto* n = names; n->if_index != 0; ++n)
        found.emplace_back(n->if_name);
    ::if_freenameindex(names);
    EXPECT_EQ(found, std::vector<std::string>{"lo"});

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(80);
    // The address belongs to a block reserved for documentation, so no real host is meant by it.
    ASSERT_EQ(::inet_pton(AF_INET, "192.0.2.1", &addr.sin_addr), 1);
    EXPECT_NE(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    // ENETUNREACH means that there is no route at all, which is stricter than a refused or
    // timed-out connection. errno is read before close() can change it.
    EXPECT_EQ(errno, ENETUNREACH);
    ::close(fd);
}

} // namespace
