/*
 * Asks the kernel and the C library about processors, descriptors, users and accounts, and turns
 * their answers into plain values or none. The two account lookups and the walk over the database
 * share one conversion, which copies strings out of the stack buffer they point into. The lookups
 * keep no state between calls; the walk uses the process's database cursor and so holds a lock
 * from rewinding it to closing it.
 */
#include "platform/sys/sys.h"

#include <array>
#include <mutex>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace cv::sys {

std::size_t usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) {
            return static_cast<std::size_t>(n);
        }
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? hw : 1;
}

bool own_descriptor_table() {
    // The kernel unshares the table before closing, so descriptors 3 and up vanish for this thread
    // alone.
    return ::close_range(3, ~0U, CLOSE_RANGE_UNSHARE) == 0;
}

uid_t effective_user() {
    return ::geteuid();
}

bool is_superuser() {
    return ::geteuid() == 0;
}

bool standard_input_is_terminal() {
    return ::isatty(STDIN_FILENO) != 0;
}

namespace {

Account account_from(const passwd& pw) {
    return Account{pw.pw_name != nullptr ? pw.pw_name : "", pw.pw_uid, pw.pw_gid,
                   pw.pw_dir != nullptr ? pw.pw_dir : ""};
}

} // namespace

std::optional<Account> account_named(const std::string& name) {
    std::array<char, 4096> buf{};
    passwd pw{};
    passwd* result = nullptr;
    // A name without an entry gives 0 and a null result, so both must be tested.
    if (name.empty() || getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &result) != 0 ||
        result == nullptr) {
        return std::nullopt;
    }
    return account_from(pw);
}

std::optional<Account> account_of(uid_t uid) {
    std::array<char, 4096> buf{};
    passwd pw{};
    passwd* result = nullptr;
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &result) != 0 || result == nullptr) {
        return std::nullopt;
    }
    return account_from(pw);
}

std::vector<Account> accounts() {
    // The database's one cursor is the process's: one walk at a time.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::vector<Account> out;
    ::setpwent();
    std::array<char, 4096> buf{};
    passwd pw{};
    passwd* result = nullptr;
    while (getpwent_r(&pw, buf.data(), buf.size(), &result) == 0 && result != nullptr) {
        out.push_back(account_from(pw));
    }
    ::endpwent();
    return out;
}

std::optional<uid_t> console_owner() {
    struct stat st {};
    // Root owns the device while nobody is logged in, so owner 0 means none.
    if (::stat("/dev/console", &st) != 0 || !S_ISCHR(st.st_mode) || st.st_uid == 0) {
        return std::nullopt;
    }
    return st.st_uid;
}

} // namespace cv::sys
