// cv-service-manager [--jobs FOLDER] [--trust-key PEM] [--bless-action ID] [--script-action ID]:
// our launchd, run as root in the world.
//
// Loads every *.plist of FOLDER (default /Library/LaunchDaemons), owns the listening socket of
// each "MachServices" name (platform/xpc), starts the job's "Program" or "ProgramArguments" as
// root on the first connection with those sockets handed over (XPC_SERVICE_FDS), and restarts it
// after an unsuccessful exit when "KeepAlive" holds "SuccessfulExit" false. A job with that key
// or "RunAtLoad" true also starts at load. launchctl talks to it over kControlSocket (root
// only); "unload -w" disables a label until "load -w", as launchd's disabled-jobs database does;
// "list [LABEL]" shows the loaded jobs.
//
// Ordinary programs reach it on servicemanagement::kPublicSocket to install a privileged helper
// from their bundle or to run an administrator script (requests.h), through an xpc listener:
// each connection is served on a thread of its own, since an administrator may take minutes to
// answer, with slots shared out per user and idle connections closed, so that no user's
// connections keep another user's requests out; only the main loop touches the jobs. --trust-key is
// the public key helpers and their clients must be signed with; the two actions are the polkit
// actions those requests need.
#include "platform/plist/plist.h"
#include "platform/xpc/xpc.h"
#include "tools/service-manager/control.h"
#include "tools/service-manager/requests.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using cv::UniqueFd;
using Clock = std::chrono::steady_clock;

struct Service {
    std::string name;
    std::string path;
    UniqueFd fd;
};

struct Job {
    std::string label;
    std::string source; // the job description it was loaded from
    std::vector<std::string> argv;
    std::vector<Service> services;
    bool restart_on_failure = false;
    pid_t pid = 0;
    Clock::time_point restart_at{};
    bool restart_pending = false;
};

std::map<std::string, Job> jobs; // by label
int wake_pipe[2] = {-1, -1};
cv::launchd::RequestConfig request_config;

// Work that request threads hand to the main loop, which alone touches the jobs.
std::mutex main_mutex;
std::deque<std::packaged_task<std::string()>> main_queue;

void wake() {
    char c = 0;
    [[maybe_unused]] auto n = ::write(wake_pipe[1], &c, 1);
}

void on_child(int) {
    wake();
}

std::string on_main(std::function<std::string()> work) {
    std::packaged_task<std::string()> task(std::move(work));
    auto result = task.get_future();
    {
        std::lock_guard lock(main_mutex);
        main_queue.push_back(std::move(task));
    }
    wake();
    return result.get();
}

void run_main_queue() {
    for (;;) {
        std::packaged_task<std::string()> task;
        {
            std::lock_guard lock(main_mutex);
            if (main_queue.empty()) {
                return;
            }
            task = std::move(main_queue.front());
            main_queue.pop_front();
        }
        task();
    }
}

// Labels disabled by "unload -w", kept where launchd keeps them.
constexpr const char* kDisabledFolder = "/private/var/db/com.apple.xpc.launchd";
constexpr const char* kDisabledFile = "/private/var/db/com.apple.xpc.launchd/disabled.plist";

std::set<std::string> read_disabled() {
    std::set<std::string> labels;
    auto list = cv::plist::read_file(kDisabledFile);
    if (list && list->as_dict()) {
        for (const auto& [label, value] : *list->as_dict()) {
            if (value.as_bool() && *value.as_bool()) {
                labels.insert(label);
            }
        }
    }
    return labels;
}

void set_disabled(const std::string& label, bool disabled) {
    cv::plist::Dict list;
    for (const auto& l : read_disabled()) {
        list[l] = true;
    }
    if (disabled) {
        list[label] = true;
    } else {
        list.erase(label);
    }
    ::mkdir(kDisabledFolder, 0755);
    (void)cv::plist::write_file(kDisabledFile, cv::plist::Value(list));
}

void log(const std::string& text) {
    std::fprintf(stderr, "cv-service-manager: %s\n", text.c_str());
}

cv::Result<UniqueFd> listen_at(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path)) {
        return cv::Error{ENAMETOOLONG, "socket path too long"};
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            return cv::Error{EEXIST, "not a socket: " + path};
        }
        ::unlink(path.c_str());
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // As launchd vouches for each message's sender: the first client, whose connection starts the
    // job, has sent its call before the job can set this on the socket it is handed.
    int one = 1;
    if (!fd.valid() || ::setsockopt(fd.get(), SOL_SOCKET, SO_PASSCRED, &one, sizeof(one)) != 0 ||
        ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::chmod(path.c_str(), 0666) != 0 || ::listen(fd.get(), 64) != 0) {
        return cv::Error::from_errno("listen " + path);
    }
    return fd;
}

void start(Job& job) {
    std::vector<int> fds;
    std::string env = std::string(cv::xpc::kInheritedFdsVariable) + "=";
    // Handed-over sockets take the numbers from 3 on, in the order of the job description.
    for (std::size_t i = 0; i < job.services.size(); ++i) {
        int target = 3 + static_cast<int>(i);
        env += (i == 0 ? "" : ",") + job.services[i].name + "=" + std::to_string(target);
    }
    std::vector<char*> argv;
    for (auto& a : job.argv) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        // Move the sockets out of the way first so that dup2 cannot overwrite one of them.
        std::vector<int> high;
        for (auto& s : job.services) {
            high.push_back(::fcntl(s.fd.get(), F_DUPFD, 100));
        }
        for (std::size_t i = 0; i < high.size(); ++i) {
            ::dup2(high[i], 3 + static_cast<int>(i)); // dup2 clears FD_CLOEXEC
        }
        ::putenv(env.data());
        ::setsid();
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) {
        log("cannot start " + job.label);
        return;
    }
    job.pid = pid;
    job.restart_pending = false;
    log("started " + job.label + " as " + std::to_string(pid));
}

void stop(Job& job) {
    if (job.pid <= 0) {
        return;
    }
    ::kill(job.pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(job.pid, nullptr, WNOHANG) == job.pid) {
            job.pid = 0;
            return;
        }
        std::this_thread::sleep_for(100ms);
    }
    ::kill(job.pid, SIGKILL);
    ::waitpid(job.pid, nullptr, 0);
    job.pid = 0;
}

std::string load(const std::string& path, bool enable = false) {
    auto plist = cv::plist::read_file(path);
    if (!plist) {
        return std::filesystem::exists(path) ? "Invalid property list"
                                             : "No such file or directory";
    }
    const cv::plist::Dict* dict = plist->as_dict();
    const std::string* label = plist->find_string("Label");
    if (dict == nullptr || label == nullptr || label->empty()) {
        return "Invalid property list";
    }
    if (enable) {
        set_disabled(*label, false);
    } else if (read_disabled().count(*label) != 0) {
        return "Service is disabled";
    }
    if (jobs.count(*label) != 0) {
        return "service already loaded";
    }
    Job job;
    job.label = *label;
    job.source = path;
    if (const auto* args = plist->find("ProgramArguments"); args && args->as_array()) {
        for (const auto& a : *args->as_array()) {
            if (a.as_string() == nullptr) {
                return "Invalid property list";
            }
            job.argv.push_back(*a.as_string());
        }
    }
    if (const std::string* program = plist->find_string("Program")) {
        if (job.argv.empty()) {
            job.argv.push_back(*program);
        } else {
            job.argv[0] = *program;
        }
    }
    if (job.argv.empty() || job.argv[0].empty() || job.argv[0][0] != '/') {
        return "Invalid property list: no absolute Program";
    }
    bool run_at_load = false;
    if (const auto* r = plist->find("RunAtLoad"); r && r->as_bool()) {
        run_at_load = *r->as_bool();
    }
    if (const auto* keep = plist->find("KeepAlive"); keep) {
        if (const auto* exit_key = keep->find("SuccessfulExit"); exit_key && exit_key->as_bool()) {
            job.restart_on_failure = !*exit_key->as_bool();
            // The exit status is known only after one run, so the key implies a start at load.
            run_at_load = true;
        }
    }
    const auto* services = plist->find("MachServices");
    const cv::plist::Dict* names = services != nullptr ? services->as_dict() : nullptr;
    if (names != nullptr && !names->empty()) {
        ::mkdir(cv::xpc::kServiceFolder, 0755);
        for (const auto& [name, on] : *names) {
            auto sock_path = cv::xpc::socket_path(name);
            if (!sock_path) {
                return "Invalid MachServices name: " + name;
            }
            auto fd = listen_at(*sock_path);
            if (!fd) {
                return fd.error().message;
            }
            job.services.push_back(Service{name, *sock_path, std::move(*fd)});
        }
    }
    auto& placed = jobs.emplace(job.label, std::move(job)).first->second;
    log("loaded " + placed.label);
    if (run_at_load) {
        start(placed);
    }
    return "ok";
}

void remove_job(std::map<std::string, Job>::iterator it) {
    stop(it->second);
    for (auto& s : it->second.services) {
        ::unlink(s.path.c_str());
    }
    log("unloaded " + it->first);
    jobs.erase(it);
}

std::string unload(const std::string& path, bool disable = false) {
    // As launchctl: the job is named by the description it reads, so a description that is gone
    // unloads nothing (the helper's self-removal relies on this to send its reply).
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        return path + ": No such file or directory";
    }
    if (disable) {
        auto plist = cv::plist::read_file(path);
        if (const std::string* label = plist ? plist->find_string("Label") : nullptr) {
            set_disabled(*label, true);
        }
    }
    for (auto it = jobs.begin(); it != jobs.end(); ++it) {
        if (it->second.source == path) {
            remove_job(it);
            return "ok";
        }
    }
    return disable ? "ok" : "Could not find specified service";
}

// A blessed job replaces any job of its label, as the bless operation does.
std::string install_job(const std::string& path, const std::string& label) {
    if (read_disabled().count(label) != 0) {
        if (auto it = jobs.find(label); it != jobs.end()) {
            remove_job(it);
        }
        return "disabled";
    }
    if (auto it = jobs.find(label); it != jobs.end()) {
        remove_job(it);
    }
    return load(path);
}

void reap() {
    // Each job by its own pid: request threads wait for their own children.
    for (auto& [label, job] : jobs) {
        int status = 0;
        if (job.pid <= 0 || ::waitpid(job.pid, &status, WNOHANG) != job.pid) {
            continue;
        }
        job.pid = 0;
        bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        log(label + " exited " + (failed ? "unsuccessfully" : "with 0"));
        if (failed && job.restart_on_failure) {
            // A short throttle keeps a job that fails at once from spinning.
            job.restart_pending = true;
            job.restart_at = Clock::now() + 500ms;
        }
    }
}

// launchctl list: "ok" and a line "PID<TAB>STATUS<TAB>LABEL" for each loaded job (PID "-" while
// it is not running), or for the one label asked for.
std::string list(const std::string& label) {
    std::string lines;
    for (const auto& [name, job] : jobs) {
        if (label.empty() || name == label) {
            lines +=
                "\n" + (job.pid > 0 ? std::to_string(job.pid) : std::string("-")) + "\t0\t" + name;
        }
    }
    if (!label.empty() && lines.empty()) {
        return "Could not find service \"" + label + "\" in domain for port";
    }
    return "ok" + lines;
}

void serve_control(int listen_fd) {
    UniqueFd fd(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd.valid()) {
        return;
    }
    auto peer = cv::xpc::peer_of(fd.get());
    if (!peer || peer->uid != 0) {
        return; // only root may load jobs
    }
    auto frame = cv::xpc::read_frame(fd.get(), 5s, 5s);
    if (!frame) {
        return;
    }
    auto nul = frame->find('\0');
    if (nul == std::string::npos) {
        return;
    }
    std::string verb = frame->substr(0, nul);
    std::string path = frame->substr(nul + 1);
    std::string reply = verb == "list"       ? list(path)
                        : verb == "load"     ? load(path)
                        : verb == "load-w"   ? load(path, true)
                        : verb == "unload"   ? unload(path)
                        : verb == "unload-w" ? unload(path, true)
                                             : "bad call";
    (void)cv::xpc::write_frame(fd.get(), reply);
}

// Anyone may ask; each request judges its caller itself.
class AnyCaller : public cv::xpc::ListenerDelegate {
public:
    bool should_accept(const cv::xpc::Peer& peer) override { return peer.pidfd.valid(); }
};

std::string serve_request(const std::string& verb, const cv::xpc::Peer& peer,
                          const std::string& argument) {
    namespace sm = cv::servicemanagement;
    sm::Reply reply;
    if (verb == "bless") {
        reply = cv::launchd::bless(peer.process(), argument, request_config,
                                   [](const std::string& path, const std::string& label) {
                                       return on_main([&] { return install_job(path, label); });
                                   });
    } else {
        reply = cv::launchd::run_script(peer.process(), argument, request_config);
    }
    log(verb + " for pid " + std::to_string(peer.pid) + " uid " + std::to_string(peer.uid) + ": " +
        sm::format_reply(reply));
    return sm::format_reply(reply);
}

std::optional<std::string> read_text_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

int main(int argc, char** argv) {
    std::string folder = cv::launchd::kJobFolder;
    for (int i = 1; i < argc; i += 2) {
        const std::string option = i + 1 < argc ? argv[i] : "";
        if (option == "--jobs") {
            folder = argv[i + 1];
        } else if (option == "--trust-key") {
            auto key = read_text_file(argv[i + 1]);
            if (!key) {
                std::fprintf(stderr, "cv-service-manager: cannot read %s\n", argv[i + 1]);
                return 66;
            }
            request_config.trust_key_pem = *key;
        } else if (option == "--bless-action") {
            request_config.bless_action = argv[i + 1];
        } else if (option == "--script-action") {
            request_config.script_action = argv[i + 1];
        } else {
            std::fprintf(stderr, "usage: cv-service-manager [--jobs FOLDER] [--trust-key PEM] "
                                 "[--bless-action ID] [--script-action ID]\n");
            return 64;
        }
    }
    if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = on_child;
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    ::sigaction(SIGCHLD, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ".plist") {
            auto r = load(entry.path().string());
            if (r != "ok") {
                log(entry.path().string() + ": " + r);
            }
        }
    }

    // Opened only after the folder is loaded, so launchctl never sees a half-loaded state.
    auto control = listen_at(cv::launchd::kControlSocket);
    if (!control) {
        log(control.error().message);
        return 1;
    }
    ::chmod(cv::launchd::kControlSocket, 0600);
    auto requests = cv::xpc::Listener::at_path(cv::servicemanagement::kPublicSocket, 0666);
    if (!requests) {
        log(requests.error().message);
        return 1;
    }
    AnyCaller any_caller;
    cv::xpc::Interface interface;
    for (const char* verb : {"bless", "script"}) {
        interface.add_with_peer(verb, [verb](const cv::xpc::Peer& peer, const std::string& arg) {
            return serve_request(verb, peer, arg);
        });
    }
    (*requests)->set_delegate(&any_caller);
    (*requests)->set_interface(std::move(interface));
    (*requests)->set_frame_timeout(5s);
    if (auto resumed = (*requests)->resume(); !resumed) {
        log(resumed.error().message);
        return 1;
    }

    for (;;) {
        std::vector<pollfd> fds{{wake_pipe[0], POLLIN, 0}, {control->get(), POLLIN, 0}};
        std::vector<Job*> owners{nullptr, nullptr};
        int timeout = -1;
        for (auto& [label, job] : jobs) {
            if (job.restart_pending) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(job.restart_at -
                                                                                  Clock::now());
                int ms = static_cast<int>(std::max<long>(left.count(), 0));
                timeout = timeout < 0 ? ms : std::min(timeout, ms);
                continue;
            }
            if (job.pid != 0) {
                continue; // the running job accepts on its own sockets
            }
            for (auto& s : job.services) {
                fds.push_back({s.fd.get(), POLLIN, 0});
                owners.push_back(&job);
            }
        }
        int n = ::poll(fds.data(), fds.size(), timeout);
        if (n < 0 && errno != EINTR) {
            return 1;
        }
        if (fds[0].revents != 0) {
            char buf[64];
            while (::read(wake_pipe[0], buf, sizeof(buf)) > 0) {
            }
            reap();
            run_main_queue();
        }
        for (auto& [label, job] : jobs) {
            if (job.restart_pending && Clock::now() >= job.restart_at) {
                start(job);
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents != 0 && owners[i]->pid == 0 && !owners[i]->restart_pending) {
                start(*owners[i]);
            }
        }
        if (fds[1].revents != 0) {
            serve_control(control->get());
        }
    }
}
