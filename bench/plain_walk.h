// The floor of a walk of folders, written here as the reference of the benchmarks that walk
// trees: the product's walkers are measured against it in the same run.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace cv::bench {

// The floor: one open, the getdents64 calls and one close per folder, the type from the entry
// (a stat only where the file system gives none). Counts the folders below root.
inline std::size_t plain_walk(int dir) {
    struct Head {
        ino64_t ino;
        off64_t off;
        unsigned short reclen;
        unsigned char type;
    };
    std::size_t folders = 0;
    alignas(Head) std::array<char, 32 * 1024> buffer;
    for (;;) {
        const long n = syscall(SYS_getdents64, dir, buffer.data(), buffer.size());
        if (n <= 0) {
            break;
        }
        for (long at = 0; at < n;) {
            Head head;
            std::memcpy(&head, buffer.data() + at, sizeof head);
            const char* name = buffer.data() + at + offsetof(Head, type) + 1;
            at += head.reclen;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
                continue;
            }
            bool folder = head.type == DT_DIR;
            if (head.type == DT_UNKNOWN) {
                struct stat st {};
                folder = fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            if (!folder) {
                continue;
            }
            ++folders;
            const int child = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                folders += plain_walk(child);
                close(child);
            }
        }
    }
    return folders;
}

// The entries directly in the folder at path, of any type ("." and ".." not): one open, the
// getdents64 calls and one close; 0 when it cannot be opened.
inline std::size_t plain_list_count(const char* path) {
    const int dir = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        return 0;
    }
    struct Head {
        ino64_t ino;
        off64_t off;
        unsigned short reclen;
        unsigned char type;
    };
    std::size_t entries = 0;
    alignas(Head) std::array<char, 32 * 1024> buffer;
    for (;;) {
        const long n = syscall(SYS_getdents64, dir, buffer.data(), buffer.size());
        if (n <= 0) {
            break;
        }
        for (long at = 0; at < n;) {
            Head head;
            std::memcpy(&head, buffer.data() + at, sizeof head);
            const char* name = buffer.data() + at + offsetof(Head, type) + 1;
            at += head.reclen;
            if (!(name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))) {
                ++entries;
            }
        }
    }
    close(dir);
    return entries;
}

// The same from a path; 0 when it cannot be opened.
inline std::size_t plain_walk_path(const char* path) {
    const int root = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (root < 0) {
        return 0;
    }
    const std::size_t folders = plain_walk(root);
    close(root);
    return folders;
}

} // namespace cv::bench
