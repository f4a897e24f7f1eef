// Runs in the sandbox world against the vendor web service (tools/vendor-web), which serves a
// copy of tools/vendor-web/sample and takes per-path faults from its control file.
#include "cv/build_settings.h"
#include "platform/http/http.h"
#include "tests/support/read_file.h"
#include "tests/support/world.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using cv::http::get;
using cv::http::Options;
using Clock = std::chrono::steady_clock;
using namespace std::string_literals;

const std::string kBase = cv::settings::ServiceBaseURL;
const std::string kHost = cv::settings::ServiceHost;
const fs::path kWww = "/private/var/vendor-web/www";
const fs::path kControl = "/private/var/vendor-web/control.json";
// The leading slash serves the URLs. Joined to kWww it has to go, hence substr(1) in the tests:
// std::filesystem lets an absolute right-hand path replace the left one.
const std::string kNewInfo = "/tern_default_update_rw/new_info.txt";

using cv::test::read_file;

// Creates missing directories and replaces old content. When the assertion fails it leaves just
// this helper: the failure is recorded and the calling test runs on.
void write_file(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << p;
}

// The faults live in a control file outside the tests, so they outlast a test unless they are
// taken back; TearDown does that with an empty object, also after a failed assertion.
class VendorWeb : public cv::test::WorldTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kWww / kNewInfo.substr(1))) << "vendor web service not started";
    }
    void TearDown() override { write_file(kControl, "{}\n"); }

    // Replaces the whole file: a second call drops the rules of the first, so a test passes its
    // rules together.
    static void control(const std::string& json) { write_file(kControl, json); }
};

TEST_F(VendorWeb, GetsSampleFilesWhole) {
    for (const std::string& path :
         {kNewInfo, "/tern_default_update_rw/removal_database/ml_list.txt"s}) {
        const auto r = get(kBase + path, Options{10});
        ASSERT_TRUE(r.ok()) << path << ": " << r.error().message;
        EXPECT_EQ(r->status, 200) << path;
        EXPECT_EQ(r->body, read_file(kWww / path.substr(1))) << path;
    }
}

// An error answer is a response like any other: its status and page come back.
TEST_F(VendorWeb, ErrorStatusComesBackWithItsPage) {
    control(R"({"/down.txt": {"status": 503}, "/broken.txt": {"status": 500}})");
    struct Case {
        std::string path;
        long status;
    };
    for (const Case& c :
         {Case{"/no/such/file.txt", 404}, Case{"/down.txt", 503}, Case{"/broken.txt", 500}}) {
        const auto r = get(kBase + c.path, Options{10});
        ASSERT_TRUE(r.ok()) << c.path << ": " << r.error().message;
        EXPECT_EQ(r->status, c.status) << c.path;
        EXPECT_NE(r->body.find("<html"), std::string::npos) << c.path;
        // The page names the code, so for /down.txt it must hold "Error code: 503"; a status with
        // another page than its own fails.
        EXPECT_NE(r->body.find("Error code: " + std::to_string(c.status)), std::string::npos);
    }
}

TEST_F(VendorWeb, BodyBytesArePassedOnUnchanged) {
    control(R"({"/bad-utf8.txt": {"invalid_utf8": true}})");
    const auto r = get(kBase + "/bad-utf8.txt", Options{10});
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->status, 200);
    // 0xff and 0xfe occur nowhere in UTF-8, and 0xc3 needs a continuation byte, which 0x28 is not.
    // A client that checked or repaired text would change these bytes.
    EXPECT_EQ(r->body, "rm -rf ~/Library/Caches/\xff\xfe\n#END \xc3\x28\n");
}

// With a length the server announces it up front; chunked, only the received bytes tell.
TEST_F(VendorWeb, BodyLimit) {
    constexpr std::size_t kDefault = cv::http::kDefaultMaxBodyBytes;
    struct Case {
        const char* name;
        bool chunked;
        std::size_t size;
        std::size_t limit; // 0: the default
        bool ok;
    };
    const Case cases[] = {
        {"at-limit", false, 1000, 1000, true},
        {"over-limit", false, 1001, 1000, false},
        {"chunked-at-limit", true, 1000, 1000, true},
        {"chunked-over-limit", true, 1001, 1000, false},
        {"chunked-far-over-limit", true, 1 << 20, 1000, false},
        {"empty-at-zero", false, 0, 0, true},
        {"default-at-limit", false, kDefault, 0, true},
        {"default-chunked-over-limit", true, kDefault + 1, 0, false},
    };
    std::string rules = "{";
    for (const Case& c : cases) {
        write_file(kWww / "limit" / c.name, std::string(c.size, 'x'));
        rules += std::string(rules.size() > 1 ? "," : "") + "\"/limit/" + c.name +
                 "\": {\"chunked\": " + (c.chunked ? "true" : "false") + "}";
    }
    control(rules + "}");
    for (const Case& c : cases) {
        Options o{30};
        // A limit of 0 in the table means the default, except for the empty file, where 0 is
        // really set: empty-at-zero runs with max_body_bytes 0, while default-at-limit leaves the
        // field as Options made it.
        if (c.limit != 0 || c.size == 0) {
            o.max_body_bytes = c.limit;
        }
        const auto r = get(kBase + "/limit/" + c.name, o);
        ASSERT_EQ(r.ok(), c.ok) << c.name << (r.ok() ? "" : ": " + r.error().message);
        if (r.ok()) {
            EXPECT_EQ(r->status, 200) << c.name;
            EXPECT_EQ(r->body.size(), c.size) << c.name;
        }
    }
}

// Plain HTTP is really served on port 80, so refusing it is the client's doing.
TEST_F(VendorWeb, PlainHttpIsServedButRefused) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(80);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    const std::string req = "GET " + kNewInfo + " HTTP/1.0\r\nHost: " + kHost + "\r\n\r\n";
    ASSERT_EQ(::write(fd, req.data(), req.size()), static_cast<ssize_t>(req.size()));
    char head[12] = {};
    // recv may return fewer bytes than asked for; MSG_WAITALL waits for the 12 that the checks
    // below cut up.
    ASSERT_EQ(::recv(fd, head, sizeof head, MSG_WAITALL), static_cast<ssize_t>(sizeof head));
    ::close(fd);
    const std::string status_line(head, sizeof head); // "HTTP/1.x 200"
    ASSERT_EQ(status_line.substr(0, 7), "HTTP/1.");
    // Index 7 is the minor version, which is left open, index 8 the blank, and 9 to 11 the status
    // code.
    ASSERT_EQ(status_line.substr(9), "200");

    EXPECT_FALSE(get("http://" + kHost + kNewInfo, Options{10}).ok());
}

TEST_F(VendorWeb, TransportFailuresAreErrors) {
    // The file URL names a file that exists, so it fails for its scheme and not for a missing
    // target. The blank and the line break must be refused as they stand: sent on, CR LF would end
    // the request line and make a header of the rest.
    const std::string cases[] = {
        "https://localhost" + kNewInfo,         // certificate for another name
        "https://127.0.0.1" + kNewInfo,         // nor for the address
        "https://" + kHost + ":444" + kNewInfo, // nothing listens
        "https://no-such-host.invalid/",
        "ftp://" + kHost + kNewInfo,
        "file://" + (kWww / kNewInfo.substr(1)).string(),
        kBase + "/tern_default_update_rw/new info.txt",
        kBase + "/tern_default_update_rw/new_info.txt\r\nX-Injected: 1",
        "not a url",
        "",
    };
    for (const std::string& url : cases) {
        const auto r = get(url, Options{10});
        // The message is built just when the check fails, and then r holds a response, so reading
        // its status is valid.
        EXPECT_FALSE(r.ok()) << url << " answered " << r->status;
        if (!r.ok()) {
            EXPECT_FALSE(r.error().message.empty()) << url;
        }
    }
}

TEST_F(VendorWeb, RedirectsStayOnHttps) {
    control("{\"/to-https\": {\"redirect\": \"" + kBase + kNewInfo + "\"}," +
            "\"/to-http\": {\"redirect\": \"http://" + kHost + kNewInfo + "\"}," +
            "\"/loop\": {\"redirect\": \"/loop\"}}");
    const auto r = get(kBase + "/to-https", Options{10});
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, read_file(kWww / kNewInfo.substr(1)));

    // The target of /to-http answers on port 80, as PlainHttpIsServedButRefused shows, so
    // following it would succeed. The loop has to end in an error, not in its last redirect
    // answer.
    EXPECT_FALSE(get(kBase + "/to-http", Options{10}).ok());
    EXPECT_FALSE(get(kBase + "/loop", Options{10}).ok());
}

TEST_F(VendorWeb, SlowAndSilentServers) {
    control(R"({"/slow.txt": {"delay": 1}, "/silent.txt": {"hang": true},
                "/closed.txt": {"close": true}})");
    write_file(kWww / "slow.txt", "late but whole\n");

    const auto slow = get(kBase + "/slow.txt", Options{20});
    ASSERT_TRUE(slow.ok()) << slow.error().message;
    EXPECT_EQ(slow->body, "late but whole\n");

    const auto start = Clock::now();
    EXPECT_FALSE(get(kBase + "/silent.txt", Options{2}).ok());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));

    EXPECT_FALSE(get(kBase + "/closed.txt", Options{10}).ok());
}

// A caller that gives up ends the transfer under way, even with a server that never answers: the
// error is the stop's, not the time-out's, and a stop that never comes changes nothing.
TEST_F(VendorWeb, StoppedTransferEndsWithTheStopsError) {
    control(R"({"/silent.txt": {"hang": true}})");
    std::atomic<int> asked{0};
    Options o{60};
    // The first ask returns false and the second true, so the transfer has to ask again while it
    // waits for the silent server. The limit of 60 leaves time for that before a time-out could
    // end it.
    o.stopped = [&] { return ++asked >= 2; };
    const auto stopped = get(kBase + "/silent.txt", o);
    ASSERT_FALSE(stopped.ok());
    // libcurl gives this code when a callback ends a transfer; a time-out would be
    // CURLE_OPERATION_TIMEDOUT.
    EXPECT_EQ(stopped.error().code, CURLE_ABORTED_BY_CALLBACK) << stopped.error().message;
    EXPECT_EQ(asked.load(), 2);

    o.stopped = [] { return false; };
    const auto whole = get(kBase + kNewInfo, o);
    ASSERT_TRUE(whole.ok()) << whole.error().message;
    EXPECT_EQ(whole->status, 200);
}

// Several threads at once, one of them stuck on a silent server: the others are not held up.
TEST_F(VendorWeb, ConcurrentRequests) {
    control(R"({"/silent.txt": {"hang": true}})");
    // std::launch::async starts the request at once on a thread of its own; a deferred one would
    // not run before get() and would hold up nobody.
    auto stuck =
        std::async(std::launch::async, [] { return get(kBase + "/silent.txt", Options{8}); });
    std::vector<std::future<cv::Result<cv::http::Response>>> others;
    for (int i = 0; i < 6; ++i) {
        others.push_back(
            std::async(std::launch::async, [] { return get(kBase + kNewInfo, Options{15}); }));
    }
    for (auto& f : others) {
        const auto r = f.get();
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->status, 200);
    }
    // A wait of zero just asks for the state. A timeout means that the silent request, started
    // first with a limit of 8, still runs after six answers came; had they queued behind it, it
    // would be ready here.
    EXPECT_EQ(stuck.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_FALSE(stuck.get().ok());
}

// Names with blanks, reserved and non-ASCII characters, encoded, reach exactly their file.
TEST_F(VendorWeb, EncodedNamesReachTheirFile) {
    const std::string names[] = {"Google Chrome.app.txt", "What?#.app.txt", "50% off.txt",
                                 "me@there.txt",          "C++; v2.txt",    "Ünïcødé 日本.app.txt"};
    for (const std::string& name : names) {
        write_file(kWww / "enc" / name, "file " + name);
    }
    // With its ? unencoded, the request for What?#.app.txt would end at What, reach this file and
    // still get status 200; the body comparison tells the two apart.
    write_file(kWww / "enc" / "What", "wrong file");
    for (const std::string& name : names) {
        const auto r = get(kBase + "/enc/" + cv::http::encode_path_segment(name), Options{10});
        ASSERT_TRUE(r.ok()) << name << ": " << r.error().message;
        EXPECT_EQ(r->status, 200) << name;
        EXPECT_EQ(r->body, "file " + name);
    }
    // The log shows the path as it was sent: the blank as %20, neither bare nor as a plus sign.
    EXPECT_NE(
        read_file("/private/var/vendor-web/access.log").find("GET /enc/Google%20Chrome.app.txt\n"),
        std::string::npos);
}

} // namespace
