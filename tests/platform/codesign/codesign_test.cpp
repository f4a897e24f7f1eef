// Detached signatures and the peer check, with real client processes in the sandbox world.
#include "platform/codesign/codesign.h"
#include "tests/support/read_file.h"
#include "tests/support/scratch.h"

#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <optional>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

// POSIX has the program declare this itself. verdict_for appends its entries to each client's
// environment.
extern char** environ;

namespace cv::codesign {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The identifier the checker demands of each peer. Cases sign with it unless the mismatch is the
// point.
constexpr const char* kIdentifier = "com.example.App";

struct KeyPair {
    std::string private_pem, public_pem;
};

// Writes a fresh Ed25519 key as PEM text into memory and lets public_key_of derive the public half
// from that text. If that fails, the test is marked as failed and the public half stays empty.
KeyPair make_key() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    // The BIO owns the buffer that data points into, so the text is copied, by its length, before
    // BIO_free.
    KeyPair pair{std::string(data, static_cast<std::size_t>(len)), {}};
    BIO_free(bio);
    EVP_PKEY_free(key);
    auto pub = public_key_of(pair.private_pem);
    EXPECT_TRUE(pub.ok());
    pair.public_pem = pub.ok() ? *pub : "";
    return pair;
}

// Verifies each connecting peer and hands the verdict to the waiting test.
class Checker : public xpc::ListenerDelegate {
public:
    // Called by the listener for each connection. Only the verdict matters here, so the connection
    // is turned down even after a pass, and the verdict reaches the test through result.
    bool should_accept(const xpc::Peer& peer) override {
        // The hook runs between the connection and the check, so that a test can change the peer's
        // state at just that point.
        if (before_check) {
            before_check();
        }
        auto verdict = verify_peer(peer, kIdentifier, public_key);
        std::lock_guard lock(mutex);
        result = verdict.ok() ? std::string("accepted") : verdict.error().message;
        cv.notify_all();
        return false;
    }
    // Waits up to ten seconds for a verdict and takes it out, so that the next client starts with
    // an empty slot. After a timeout the result is empty.
    std::optional<std::string> wait() {
        std::unique_lock lock(mutex);
        // The predicate also covers a verdict stored before this wait began, whose notification
        // nobody heard.
        cv.wait_for(lock, 10s, [&] { return result.has_value(); });
        auto r = result;
        result.reset();
        return r;
    }
    // This field and before_check are read without the mutex: the key is set before the listener
    // resumes, the hook before the client is told to connect.
    std::string public_key;
    std::function<void()> before_check;
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<std::string> result;
};

// Each test gets one listener and one team key; every verdict_for call sends a new client process
// to the same socket and waits for its verdict.
class CodesignTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::chmod(dir_.c_str(), 0755);
        team_ = make_key();
        checker_.public_key = team_.public_pem;
        auto l = xpc::Listener::at_path(dir_ + "/sock");
        ASSERT_TRUE(l.ok()) << l.error().message;
        listener_ = std::move(*l);
        // The delegate is set before resume, so that no connection arrives with nobody to judge
        // it.
        listener_->set_delegate(&checker_);
        ASSERT_TRUE(listener_->resume().ok());
    }
    void TearDown() override { listener_.reset(); }

    // A copy of the client program inside a bundle of its own.
    std::string bundle_copy(const std::string& name) {
        // For the name C0 the program is C0.app/Contents/MacOS/C0, and signature_path puts its
        // signature at C0.app/Contents/_CodeSignature/C0.sig.
        std::string macos = dir_ + "/" + name + ".app/Contents/MacOS";
        fs::create_directories(macos);
        std::string exe = macos + "/" + name;
        // copy_file throws when the target exists, so a name can be used only once in a test.
        fs::copy_file(CV_PEER_CLIENT, exe);
        fs::permissions(exe, fs::perms(0755));
        return exe;
    }

    // Runs argv with the extra environment, lets it connect, and returns the verdict.
    std::string verdict_for(std::vector<std::string> argv, std::vector<std::string> env = {},
                            bool traced = false, char go = 'g') {
        // The caller's entries come first, so a getenv in the client finds them ahead of an
        // inherited one of the same name.
        for (char** e = environ; *e != nullptr; ++e) {
            env.emplace_back(*e);
        }
        // The spawn wants null-terminated arrays of mutable pointers. These point into argv and
        // env, which must not change from here until the spawn.
        std::vector<char*> args, envp;
        for (auto& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        int in[2];
        // Both ends close on exec, but the copy made on descriptor 0 does not, so the client keeps
        // only its standard input.
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        pid_t pid = 0;
        // posix_spawn does not search PATH, so the first argument must be the program's path.
        EXPECT_EQ(::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        if (traced) {
            // Seizing attaches without stopping the client, so it can still read its byte and
            // connect. It is done before the byte is sent, so the tracer is in place when the
            // check runs.
            EXPECT_EQ(::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr), 0);
        }
        // On 'x' the client exits right after connecting. The hook must be set before the byte is
        // written, since the connection may come at any moment after that.
        if (go == 'x') {
            // The check starts only after the client has gone and been reaped.
            checker_.before_check = [pid] { ::waitpid(pid, nullptr, 0); };
        }
        EXPECT_EQ(::write(in[1], &go, 1), 1);
        ::close(in[1]);
        auto result = checker_.wait();
        // The hook holds this client's pid; left in place, it would run for the next client too.
        checker_.before_check = nullptr;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // A client that leaves before connecting, for example because its dlopen failed, ends here
        // after the ten seconds with a text that no case expects.
        return result.value_or("no connection");
    }

    const test::ScratchDir scratch_{"codesign"};
    const std::string dir_ = scratch_.path();
    KeyPair team_;
    // Declared before listener_, which is given a pointer to it, and so destroyed after it.
    Checker checker_;
    std::unique_ptr<xpc::Listener> listener_;
};

TEST(SignaturePath, SitsInTheBundleOrBesideTheFile) {
    EXPECT_EQ(signature_path("/Applications/A.app/Contents/MacOS/A"),
              "/Applications/A.app/Contents/_CodeSignature/A.sig");
    EXPECT_EQ(signature_path("/Library/PrivilegedHelperTools/x.y"),
              "/Library/PrivilegedHelperTools/_CodeSignature/x.y.sig");
    // A folder called MacOS is not enough to be taken for a bundle, so the signature stays beside
    // the file.
    EXPECT_EQ(signature_path("/tmp/MacOS/A"), "/tmp/MacOS/_CodeSignature/A.sig");
}

// Each case is judged three ways: a running client through verify_peer, the path through
// verify_file and the contents through verify_bytes. All three must agree on pass or fail, while
// the wording is checked on the peer's verdict.
TEST_F(CodesignTest, AcceptsOnlyAnUntouchedCopySignedForTheIdentifierWithTheTeamKey) {
    // A valid key that is not the team's, so that the signature made with it is sound and only the
    // signer is wrong.
    const KeyPair stranger = make_key();
    struct Case {
        const char* name;
        std::function<void(const std::string& exe)> prepare;
        const char* expect; // "accepted" or a part of the refusal
    };
    const Case cases[] = {
        {"signed",
         [&](auto& exe) { ASSERT_TRUE(sign_file(exe, kIdentifier, team_.private_pem).ok()); },
         "accepted"},
        {"tampered",
         [&](auto& exe) {
             ASSERT_TRUE(sign_file(exe, kIdentifier, team_.private_pem).ok());
             // A byte after the end of an ELF file does not stop it from running, so the client
             // still connects and is refused for its changed content.
             std::ofstream(exe, std::ios::app | std::ios::binary) << '!';
         },
         "does not match"},
        {"unsigned", [](auto&) {}, "unsigned"},
        {"other identifier",
         [&](auto& exe) {
             // The team's own key signs here, which leaves the identifier as the only difference.
             ASSERT_TRUE(sign_file(exe, "com.example.Other", team_.private_pem).ok());
         },
         "another identifier"},
        {"other key",
         [&](auto& exe) { ASSERT_TRUE(sign_file(exe, kIdentifier, stranger.private_pem).ok()); },
         "another key"},
        {"garbled signature file",
         [&](auto& exe) { std::ofstream(signature_path(exe)) << "cv-signature 1\nsignature zz\n"; },
         "malformed"},
    };
    for (const auto& c : cases) {
        // c refers into the array, so the subtraction gives its index: the first case runs as C0,
        // the sixth as C5.
        std::string exe = bundle_copy(std::string("C") + std::to_string(&c - cases));
        // The garbled case writes its file with a plain stream, which makes no folders.
        fs::create_directories(fs::path(signature_path(exe)).parent_path());
        c.prepare(exe);
        auto verdict = verdict_for({exe, dir_ + "/sock"});
        EXPECT_NE(verdict.find(c.expect), std::string::npos) << c.name << ": " << verdict;
        auto file = verify_file(exe, kIdentifier, team_.public_pem);
        EXPECT_EQ(file.ok(), std::string(c.expect) == "accepted") << c.name;
        // The same verdict over bytes a caller has read itself.
        auto read = verify_bytes(test::read_file(exe), test::read_file(signature_path(exe)),
                                 kIdentifier, team_.public_pem);
        EXPECT_EQ(read.ok(), file.ok()) << c.name << ": " << (read ? "" : read.error().message);
    }
}

// Bytes this process has read so far.
std::uint64_t bytes_read() {
    // rchar counts what read calls returned to the whole process, cached or not, so reads on other
    // threads count as well.
    std::ifstream in("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (in >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return 0;
}

// What the owner of a program can put beside it or make of it, each refused at once and without
// reading more than a check may: a check must never wait on a file, nor hash without bound.
TEST_F(CodesignTest, RefusesSignatureFilesThatAreNoPlainFileAndHugeExecutables) {
    struct Case {
        const char* name;
        std::function<void(const std::string& exe)> prepare;
        const char* expect;
    };
    const Case cases[] = {
        {"named pipe", [](auto& exe) { ASSERT_EQ(::mkfifo(signature_path(exe).c_str(), 0644), 0); },
         "not a regular file"},
        {"folder", [](auto& exe) { fs::create_directory(signature_path(exe)); },
         "not a regular file"},
        {"device", [](auto& exe) { fs::create_symlink("/dev/zero", signature_path(exe)); },
         "not a regular file"},
        {"oversized signature",
         [](auto& exe) { std::ofstream(signature_path(exe)) << std::string(8192, 'x'); },
         "malformed"},
        {"holes beyond the cap",
         [&](auto& exe) {
             ASSERT_TRUE(sign_file(exe, kIdentifier, team_.private_pem).ok());
             // The file grows by a hole, which takes no disk space, to one byte over the cap. The
             // expected words show that the size refuses it, not the changed content.
             fs::resize_file(exe, kMaxExecutableBytes + 1);
         },
         "larger than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string exe = bundle_copy(std::string("H") + std::to_string(&c - cases));
        fs::create_directories(fs::path(signature_path(exe)).parent_path());
        c.prepare(exe);
        const std::uint64_t before = bytes_read();
        auto verdict = verdict_for({exe, dir_ + "/sock"});
        auto file = verify_file(exe, kIdentifier, team_.public_pem);
        // The peer check runs inside this process, so the difference covers both verdicts:
        // together they must read less than one executable of the largest size allowed.
        EXPECT_LT(bytes_read() - before, kMaxExecutableBytes);
        EXPECT_NE(verdict.find(c.expect), std::string::npos) << verdict;
        ASSERT_FALSE(file.ok());
        EXPECT_NE(file.error().message.find(c.expect), std::string::npos) << file.error().message;
        // A pipe that did hold a check is let go, so the case ends either way.
        ::close(::open(signature_path(exe).c_str(), O_WRONLY | O_NONBLOCK));
    }
    // Nothing beyond the cap is signed either, nor taken as bytes already read.
    std::string big = bundle_copy("Big");
    fs::resize_file(big, kMaxExecutableBytes + 1);
    EXPECT_FALSE(sign_file(big, kIdentifier, team_.private_pem).ok());
    EXPECT_FALSE(
        verify_bytes(std::string(kMaxExecutableBytes + 1, '\0'), "", kIdentifier, team_.public_pem)
            .ok());
}

// The file stays correctly signed throughout. What is refused is what the running process carries:
// a loader variable, a library mapped from a file another user owns, or a tracer.
TEST_F(CodesignTest, RefusesASignedProgramCarryingOtherCode) {
    std::string exe = bundle_copy("Signed");
    ASSERT_TRUE(sign_file(exe, kIdentifier, team_.private_pem).ok());
    // A library the user could have written, loaded without any loader variable.
    std::string lib = dir_ + "/libinjected.so";
    fs::copy_file("/usr/lib/x86_64-linux-gnu/libz.so.1", lib);
    // Giving the file to uid 501 makes it one that a user other than root can rewrite. It takes
    // root to do so, hence the assertion.
    ASSERT_EQ(::chown(lib.c_str(), 501, 20), 0);

    const std::string sock = dir_ + "/sock";
    // The library is the system's own copy, so it is the variable that is refused, not the owner
    // of the file.
    EXPECT_NE(verdict_for({exe, sock}, {"LD_PRELOAD=/usr/lib/x86_64-linux-gnu/libz.so.1"})
                  .find("LD_PRELOAD"),
              std::string::npos);
    EXPECT_NE(verdict_for({exe, sock}, {"LD_LIBRARY_PATH=" + dir_}).find("LD_LIBRARY_PATH"),
              std::string::npos);
    // The loader reports a missing audit library and carries on, so the client still connects.
    EXPECT_NE(verdict_for({exe, sock}, {"LD_AUDIT=/nonexistent.so"}).find("LD_AUDIT"),
              std::string::npos);
    // The extra argument makes the client load the library before it connects, so it is already
    // mapped when the check runs.
    EXPECT_NE(verdict_for({exe, sock, lib}).find("others can change"), std::string::npos);
    EXPECT_NE(verdict_for({exe, sock}, {}, true).find("traced"), std::string::npos);
    // The same program, untouched, is accepted: the refusals above are about the extras.
    EXPECT_EQ(verdict_for({exe, sock}), "accepted");
}

TEST_F(CodesignTest, RefusesAPlainSocketClientAndAProcessThatHasGone) {
    const std::string sock = dir_ + "/sock";
    // The program judged is the interpreter, which has no signature, whatever the script does.
    // With -c, sys.argv[0] is "-c" itself, so the socket path is sys.argv[1].
    auto python = verdict_for({"/usr/bin/python3", "-c",
                               "import socket,sys\n"
                               "sys.stdin.read(1)\n"
                               "s=socket.socket(socket.AF_UNIX)\n"
                               "s.connect(sys.argv[1])\n"
                               "s.recv(1)\n",
                               sock});
    EXPECT_NE(python.find("unsigned"), std::string::npos) << python;

    std::string exe = bundle_copy("Gone");
    // Signed properly, so that having exited is the only reason left to refuse it.
    ASSERT_TRUE(sign_file(exe, kIdentifier, team_.private_pem).ok());
    auto gone = verdict_for({exe, sock}, {}, false, 'x');
    EXPECT_NE(gone.find("exited"), std::string::npos) << gone;
}

// The pid is real and alive, but a bare number can pass to another process, so without a handle
// the peer must be refused.
TEST(PeerWithoutHandle, IsRefused) {
    xpc::Peer peer;
    peer.pid = ::getpid();
    EXPECT_FALSE(verify_peer(peer, kIdentifier, "").ok());
}

} // namespace
} // namespace cv::codesign
