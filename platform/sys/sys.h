// Facts about the machine the process runs on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cv::sys {

// The processors this process may run on (its affinity mask), at least 1.
std::size_t usable_cores();

// Gives the calling thread a descriptor table of its own, for a worker that opens and closes
// many files: a process's threads share one table behind one lock, and many of them opening at
// once mostly wait on it. The new table holds standard input, output and error, nothing else
// the process has open; what the thread opens from then on no other thread sees, and what it
// leaves open is closed when it ends. False when the system will not (the thread shares the
// process's table as before). Never for a thread that uses descriptors opened elsewhere.
bool own_descriptor_table();

// YES when the process acts as root (its effective user is 0).
bool is_superuser();
// The process's effective user.
uid_t effective_user();

// Whether standard input is a terminal, where a person can answer a question.
bool standard_input_is_terminal();

// An account of the password database.
struct Account {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0; // its primary group
    std::string home;
};

std::optional<Account> account_named(const std::string& name);
std::optional<Account> account_of(uid_t uid);
// Every account, in the database's order.
std::vector<Account> accounts();

// The user logged in at the console, as the Mac says it: the owner of /dev/console (a link there
// followed) when that is a terminal device owned by someone other than root; none when nobody is.
std::optional<uid_t> console_owner();

} // namespace cv::sys
