// Small helpers of the removal tests: files, launch-job descriptions, fake running applications
// and the world's system log (tools/world/syslogd).
#pragma once

#include "tests/support/world.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <plist/plist.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

extern "C" char** environ;

namespace cv::test {

inline bool present(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

inline mode_t mode_of(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

inline void touch(const std::string& path) {
    ASSERT_TRUE(write_file(path, "x").ok()) << path;
}

// The names in a folder (a Trash), sorted.
inline std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.push_back(e.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline void make_dir(const std::string& path) {
    ASSERT_TRUE(write_file(path + "/.keep", "").ok()) << path;
    ASSERT_EQ(::unlink((path + "/.keep").c_str()), 0);
}

struct Job {
    std::optional<std::string> program;
    std::optional<std::vector<std::string>> arguments;
    bool binary = false;
    std::string label = "test.job";
};

// A launch-job description as launchd reads it, XML or binary.
inline void write_job(const std::string& path, const Job& job) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "Label", plist_new_string(job.label.c_str()));
    if (job.program) {
        plist_dict_set_item(dict, "Program", plist_new_string(job.program->c_str()));
    }
    if (job.arguments) {
        plist_t array = plist_new_array();
        for (const auto& a : *job.arguments) {
            plist_array_append_item(array, plist_new_string(a.c_str()));
        }
        plist_dict_set_item(dict, "ProgramArguments", array);
    }
    char* data = nullptr;
    uint32_t length = 0;
    if (job.binary) {
        plist_to_bin(dict, &data, &length);
    } else {
        plist_to_xml(dict, &data, &length);
    }
    const std::string bytes(data, length);
    std::free(data);
    plist_free(dict);
    ASSERT_TRUE(write_file(path, bytes).ok()) << path;
}

// Pieces of hand-made binary property lists, for files no writer would make: an ASCII string
// object, a UTF-16 key of the given text (NULs included), and the whole file of objects with
// one-byte references, the first object the top.
inline std::string binary_plist_text(const std::string& s) {
    std::string o = s.size() < 15 ? std::string(1, static_cast<char>(0x50 | s.size()))
                                  : std::string("\x5f\x10") + static_cast<char>(s.size());
    return o + s;
}

inline std::string binary_plist_utf16_key(const std::string& text) {
    std::string key(1, static_cast<char>(0x60 | text.size()));
    for (const char c : text) {
        key += '\0';
        key += c;
    }
    return key;
}

inline std::string binary_plist(const std::vector<std::string>& objects) {
    std::string out = "bplist00";
    std::string table;
    for (const std::string& o : objects) {
        table += static_cast<char>(out.size() >> 8);
        table += static_cast<char>(out.size() & 0xff);
        out += o;
    }
    const std::size_t table_at = out.size();
    out += table + std::string(6, '\0') + "\x02\x01" + std::string(7, '\0') +
           static_cast<char>(objects.size()) + std::string(8, '\0') + std::string(6, '\0') +
           static_cast<char>(table_at >> 8) + static_cast<char>(table_at & 0xff);
    return out;
}

// A binary launch-job description {"Label", "Pro\0gram": program, "ProgramArguments":
// [program]} whose second key is UTF-16 holding U+0000: libplist 2.2 aborts the process that
// reads it, unless the reader refuses it first.
inline std::string nul_keyed_job(const std::string& program) {
    const auto text = binary_plist_text;
    const std::string key = binary_plist_utf16_key(std::string("Pro\0gram", 8));
    const std::vector<std::string> objects = {std::string("\xd3\x01\x02\x03\x04\x05\x06", 7),
                                              text("Label"),
                                              key,
                                              text("ProgramArguments"),
                                              text("com.example.nul"),
                                              text(program),
                                              std::string("\xa1\x05", 2)};
    return binary_plist(objects);
}

// A copy of /bin/sleep running as bundle/Contents/MacOS/<exe>, with the bundle name given; it
// returns once the process runs that executable, so the process table already lists it.
inline pid_t start_fake_app(const std::string& bundle, const std::string& exe,
                            const std::string& bundle_name) {
    if (!present(bundle + "/Contents/MacOS/" + exe)) {
        BundleSpec bundle_spec;
        bundle_spec.strings = {{"CFBundleName", bundle_name}};
        bundle_spec.executable = ExecutableSpec{exe, "/bin/sleep", ""};
        EXPECT_TRUE(make_bundle(bundle, bundle_spec).ok());
    }
    const std::string program = bundle + "/Contents/MacOS/" + exe;
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("60"),
                               nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    EXPECT_TRUE(eventually([&] { return runs(pid, program); })) << program;
    return pid;
}

// The first process that runs program (its executable, links resolved) and has not ended, or 0.
inline pid_t pid_running(const std::string& program) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path() / "exe", ec) != program || ec) {
            continue;
        }
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        if (stat.find(") Z ") == std::string::npos) {
            return static_cast<pid_t>(std::stoi(entry.path().filename().string()));
        }
    }
    return 0;
}

// The bytes process pid has read so far, whatever it read them with.
inline std::uint64_t bytes_read_by(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("rchar: ", 0) == 0) {
            return std::stoull(line.substr(7));
        }
    }
    return 0;
}

// Waits up to a second for the child to end: the signal that ended it, 0 for an exit, -1 while
// it still runs (then it is killed and reaped).
inline int end_signal(pid_t pid) {
    int status = 0;
    if (eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                   std::chrono::seconds(1))) {
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// The text of each message in the world's system log so far ("<13>... tag: TEXT" gives TEXT).
// The receiver writes asynchronously: a marker sent through the same socket comes out after
// everything logged before it, so the file is read once the marker is there (5 s at most).
inline std::vector<std::string> log_texts() {
    static int marks = 0;
    const std::string mark =
        "cv-test-log-mark " + std::to_string(getpid()) + "." + std::to_string(++marks);
    syslog(LOG_NOTICE, "%s", mark.c_str());
    std::vector<std::string> texts;
    eventually(
        [&] {
            texts.clear();
            bool marked = false;
            std::ifstream in("/private/var/log/system.log");
            for (std::string line; std::getline(in, line);) {
                if (line.find("cv-test-log-mark ") != std::string::npos) {
                    marked = marked || line.find(mark) != std::string::npos;
                    continue;
                }
                const std::size_t at = line.find(": ");
                texts.push_back(at == std::string::npos ? line : line.substr(at + 2));
            }
            return marked;
        },
        std::chrono::seconds(5));
    return texts;
}

inline bool log_has(const std::string& needle) {
    for (const auto& t : log_texts()) {
        if (t.find(needle) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Whether a message holding needle reaches the world's system log within the time given.
inline bool log_shows(const std::string& needle,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return eventually([&] { return log_has(needle); }, timeout);
}

} // namespace cv::test
