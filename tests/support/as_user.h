// Running a program as one of the world's users (tools/sandbox: jo, uid 501, whose groups are
// staff (20) and admin, and sam, uid 502), as a test that attacks or drives the product as that
// user needs it: a shell command line, a spawned process, or a forked child that only makes
// system calls.
#pragma once

#include "tests/support/wait.h"

#include <csignal>
#include <grp.h>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

extern "C" char** environ;

namespace cv::test {

// Who a program runs as, and how it is started: jo with jo's groups unless told otherwise.
struct AsUser {
    uid_t uid = 501; // jo
    gid_t gid = 20;  // staff
    // The user's own supplementary groups from the group database (jo's admin among them), or
    // none at all.
    bool own_groups = true;
    // HOME for the program; empty leaves the caller's.
    std::string home;
    // Registered with the world's authentication agent first (tools/world/agent-client), so that
    // polkit asks the agent about this process.
    bool registered = false;

    AsUser() = default;
    AsUser(uid_t user, gid_t group) : uid(user), gid(group) {}
    AsUser without_groups() const {
        AsUser a = *this;
        a.own_groups = false;
        return a;
    }
    AsUser at_home(std::string folder) const {
        AsUser a = *this;
        a.home = std::move(folder);
        return a;
    }
    AsUser registered_with_agent() const {
        AsUser a = *this;
        a.registered = true;
        return a;
    }
};

// The world's user as a Mac's first user is, in the admin group, HOME set to /Users/jo.
inline AsUser jo_at_home() {
    return AsUser().at_home("/Users/jo");
}

// The program's arguments behind what makes it run as `who`.
inline std::vector<std::string> as_user_argv(const AsUser& who,
                                             const std::vector<std::string>& program) {
    std::vector<std::string> argv;
    if (who.registered) {
        argv.emplace_back(CV_WORLD_AGENT_CLIENT);
    }
    for (std::string a :
         {std::string("/usr/bin/setpriv"), std::string("--reuid"), std::to_string(who.uid),
          std::string("--regid"), std::to_string(who.gid),
          std::string(who.own_groups ? "--init-groups" : "--clear-groups"), std::string("--")}) {
        argv.push_back(std::move(a));
    }
    if (!who.home.empty()) {
        argv.emplace_back("/usr/bin/env");
        argv.push_back("HOME=" + who.home);
    }
    argv.insert(argv.end(), program.begin(), program.end());
    return argv;
}

// The same as the start of a shell command line, ending in a space: the program and its
// arguments follow. Nothing in it needs quoting.
inline std::string as_user_command(const AsUser& who) {
    std::string line;
    for (const std::string& a : as_user_argv(who, {})) {
        line += a + " ";
    }
    return line;
}

// Starts argv as `who` and returns once the process runs argv[0] (an absolute path without
// links), so the process table shows it as that program as that user.
inline pid_t spawn_as_user(const AsUser& who, const std::vector<std::string>& argv) {
    std::vector<std::string> all = as_user_argv(who, argv);
    std::vector<char*> args;
    for (std::string& a : all) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ), 0);
    EXPECT_TRUE(eventually([&] { return runs(pid, argv[0]); })) << argv[0];
    return pid;
}

// A program running as a user for as long as the object lives; killed and reaped then.
class UserProcess {
public:
    UserProcess(const AsUser& who, const std::vector<std::string>& argv)
        : pid_(spawn_as_user(who, argv)) {}
    UserProcess(const UserProcess&) = delete;
    UserProcess& operator=(const UserProcess&) = delete;
    ~UserProcess() { stop(); }

    pid_t pid() const { return pid_; }
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }

private:
    pid_t pid_;
};

// Makes the calling process the user, for good: no supplementary group, then the group, then
// the user. Plain system calls only, so a child forked from a threaded test may call it.
inline bool become_user(uid_t uid, gid_t gid) {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
           ::setresuid(uid, uid, uid) == 0;
}

// Forks a child that becomes the user and then runs body, ending with what body returns (3 when
// it could not become the user). The test is threaded: body makes plain system calls only.
template <class Body>
pid_t fork_as_user(uid_t uid, gid_t gid, Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(become_user(uid, gid) ? body() : 3);
    }
    return child;
}

} // namespace cv::test
