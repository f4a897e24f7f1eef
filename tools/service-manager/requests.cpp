#include "tools/service-manager/requests.h"

#include "platform/bundle/embedded.h"
#include "platform/codesign/codesign.h"
#include "platform/elevation/elevation.h"
#include "platform/plist/plist.h"
#include "platform/process/process_ref.h"
#include "platform/securefs/securefs.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace cv::launchd {
namespace {

namespace sm = servicemanagement;
using namespace std::chrono_literals;

constexpr const char* kToolFolder = "/Library/PrivilegedHelperTools";
constexpr const char* kJobFolder = "/Library/LaunchDaemons";
// The highest build installed under each label, kept where launchd keeps its own records: it
// outlives the helper, which may remove itself before an older one is offered.
constexpr const char* kRecordFolder = "/private/var/db/com.apple.xpc.launchd";
constexpr const char* kBuildRecord = "/private/var/db/com.apple.xpc.launchd/helper-builds.plist";
// Upper bounds on what a client's files can make this process hold in memory: 64U << 20 is
// 67108864 bytes for the helper, 1U << 20 is 1048576 for the application's Info.plist.
constexpr std::size_t kMaxHelper = 64U << 20;
constexpr std::size_t kMaxSmall = 1U << 20;

// Installs of one label must not interleave: each compares with what the one before it left.
std::mutex install_mutex;

sm::Reply fail(int code, std::string message) {
    return {code, std::move(message)};
}

// <bundle>/Contents/MacOS/<name> -> <bundle>
std::optional<std::string> bundle_of(const std::string& executable) {
    const auto slash = executable.rfind('/');
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    const std::string folder = executable.substr(0, slash);
    constexpr std::string_view tail = "/Contents/MacOS";
    // Using <= also refuses an empty bundle path: "/Applications/A.app/Contents/MacOS/A" gives
    // "/Applications/A.app", but "/Contents/MacOS/A" gives nothing.
    if (folder.size() <= tail.size() ||
        folder.compare(folder.size() - tail.size(), tail.size(), tail) != 0) {
        return std::nullopt;
    }
    return folder.substr(0, folder.size() - tail.size());
}

// A file of a folder the client may write, read once without following any link.
Result<std::string> read_client_file(const std::string& folder, const std::string& name,
                                     uid_t client_uid, std::size_t max_bytes) {
    auto dir = securefs::SafeFolder::open(folder);
    if (!dir) {
        return dir.error();
    }
    // The file is looked up through the folder already opened, not by its full path again. Any
    // state other than Read becomes an EPERM error carrying the reason.
    auto file = securefs::read_owned_file(*dir, name, client_uid, max_bytes);
    if (file.state == securefs::OwnedFile::State::Read) {
        return std::move(file.bytes);
    }
    return Error{EPERM,
                 folder + "/" + name + ": " +
                     (file.state == securefs::OwnedFile::State::Missing ? "missing" : file.reason)};
}

// "identifier X" -> X; requirements of any other form are not understood and never met.
std::optional<std::string> requirement_identifier(const std::string& requirement) {
    constexpr std::string_view prefix = "identifier ";
    // Whitespace or a quote after the prefix refuses the whole text, so no condition is silently
    // dropped: "identifier a.b" gives "a.b", while "identifier a.b and c" gives nothing.
    if (requirement.rfind(prefix, 0) != 0 || requirement.size() == prefix.size() ||
        requirement.find_first_of(" \t\n\"", prefix.size()) != std::string::npos) {
        return std::nullopt;
    }
    return requirement.substr(prefix.size());
}

// Writes the bytes as root's file at path: a new temporary file beside it, fsync, rename. The
// folder belongs to root and nobody else can write it, so nothing there can be raced.
Status write_root_file(const std::string& folder, const std::string& name, std::string_view bytes,
                       mode_t mode) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 && ::mkdir(folder.c_str(), 0755) != 0) {
        return Error::from_errno("mkdir " + folder);
    }
    // Checked again whether the folder was found or just made. lstat does not follow links, so a
    // symbolic link in the folder's place fails S_ISDIR.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return Error{EPERM, folder + " is not root's alone"};
    }
    // It lies in the target's own folder so that rename stays on one file system and replaces the
    // old file in one step. A leftover from an interrupted run is unlinked first, as O_EXCL would
    // refuse it.
    const std::string temp = folder + "/." + name + ".new";
    ::unlink(temp.c_str());
    // Mode 0600 keeps other users from opening the file while it is incomplete; the final mode is
    // set once the bytes are in.
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        return Error::from_errno("create " + temp);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than offered, so done advances by what was taken and the loop
        // goes on from there.
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::unlink(temp.c_str());
            return Error::from_errno("write " + temp);
        }
        done += static_cast<std::size_t>(n);
    }
    // Owner, mode and fsync come before the rename, so the final name never refers to a
    // half-written file or one with provisional rights.
    if (::fchown(fd.get(), 0, 0) != 0 || ::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0 ||
        ::rename(temp.c_str(), (folder + "/" + name).c_str()) != 0) {
        // Built before the unlink, which could overwrite errno.
        auto err = Error::from_errno("install " + folder + "/" + name);
        ::unlink(temp.c_str());
        return err;
    }
    return Ok{};
}

// A helper's release as its signed information list gives it: CFBundleVersion, a whole number
// raised with every release (none when it is not one), and CFBundleShortVersionString.
struct Release {
    std::optional<std::uint64_t> build;
    std::string text; // "version 1.199 (build 2)", as the prompt shows it
};

Release release_of(const plist::Value& info) {
    Release r;
    const std::string* build = info.find_string("CFBundleVersion");
    if (build != nullptr && !build->empty() && build->size() <= 18 &&
        build->find_first_not_of("0123456789") == std::string::npos) {
        r.build = std::stoull(*build);
    }
    const std::string* version = info.find_string("CFBundleShortVersionString");
    const std::string build_text =
        r.build ? "build " + std::to_string(*r.build) : std::string("no build number");
    r.text = version != nullptr ? "version " + *version + " (" + build_text + ")" : build_text;
    return r;
}

// The helper root installed under the label, read from root's own copy; none when there is none
// it can read.
std::optional<Release> installed_release(const std::string& label) {
    auto folder = securefs::SafeFolder::open(kToolFolder);
    if (!folder) {
        return std::nullopt;
    }
    const auto file = securefs::read_owned_file(*folder, label, 0, kMaxHelper);
    if (file.state != securefs::OwnedFile::State::Read) {
        return std::nullopt;
    }
    auto info_bytes = bundle::embedded_section(file.bytes, "__info_plist");
    auto info = info_bytes ? plist::parse(*info_bytes) : std::nullopt;
    if (!info) {
        return Release{std::nullopt, "a helper without a readable information list"};
    }
    return release_of(*info);
}

std::uint64_t recorded_build(const std::string& label) {
    auto record = plist::read_file(kBuildRecord);
    const plist::Value* value = record ? record->find(label) : nullptr;
    const std::int64_t* build = value != nullptr ? value->as_integer() : nullptr;
    return build != nullptr && *build > 0 ? static_cast<std::uint64_t>(*build) : 0;
}

void record_build(const std::string& label, std::uint64_t build) {
    auto record = plist::read_file(kBuildRecord);
    plist::Dict builds;
    if (record && record->as_dict()) {
        builds = *record->as_dict();
    }
    builds[label] = static_cast<std::int64_t>(build);
    ::mkdir(kRecordFolder, 0755);
    (void)plist::write_file(kBuildRecord, plist::Value(std::move(builds)));
}

// Why a helper of this release may not replace the one installed under the label now, or any
// installed there before; nullopt when it may.
std::optional<std::string> downgrade(const std::string& label, const Release& offered,
                                     const std::optional<Release>& installed) {
    std::uint64_t floor = recorded_build(label);
    if (installed && installed->build) {
        floor = std::max(floor, *installed->build);
    }
    const std::uint64_t build = offered.build.value_or(0);
    if (build >= floor) {
        return std::nullopt;
    }
    return "the helper's build " + std::to_string(build) + " is older than build " +
           std::to_string(floor) + ", installed before";
}

sm::Reply authorize(const process::ProcessRef& client, const std::string& action,
                    std::map<std::string, std::string> details) {
    auto subject = elevation::subject_of(client);
    if (!subject) {
        return fail(elevation::kStatusInternal, subject.error().message);
    }
    elevation::Request request;
    request.action_id = action;
    request.details = std::move(details);
    const auto decision = elevation::check_authorization(*subject, request);
    if (decision.outcome == elevation::Outcome::Granted) {
        return {sm::kSuccess, ""};
    }
    switch (decision.outcome) {
    case elevation::Outcome::Dismissed:
        return fail(decision.os_status(), "the administrator prompt was cancelled");
    case elevation::Outcome::NotAuthorized:
        return fail(decision.os_status(), "not authorized");
    default:
        return fail(decision.os_status(), "no authorization: " + decision.message);
    }
}

std::vector<std::string> split(std::string_view text, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(sep, start);
        // At the last part, at is npos and substr cuts the oversized count to the end of the text.
        // Empty parts are kept: "a;" gives "a" and "", and an empty text gives one empty part.
        parts.emplace_back(text.substr(start, at - start));
        if (at == std::string_view::npos) {
            return parts;
        }
        start = at + 1;
    }
}

} // namespace

// A label becomes a file name in root's folders and part of a shell command, so slashes, spaces
// and shell characters must stay out. Names made only of dots are refused because "." and ".." are
// folders. "com.example.helper" passes, "../x" does not.
bool valid_label(std::string_view label) {
    if (label.empty() || label.size() > 200 || label.find_first_not_of('.') == std::string::npos) {
        return false;
    }
    for (char c : label) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

sm::Reply bless(const process::ProcessRef& client, const std::string& label,
                const RequestConfig& config, const InstallJob& install_job) {
    if (!valid_label(label)) {
        return fail(sm::kInvalidPlist, "not a label");
    }
    if (config.bless_action.empty() || config.trust_key_pem.empty()) {
        return fail(sm::kAuthorizationFailure, "helper installation is not set up here");
    }
    // The executable the client runs; its signature is checked below, this only finds its bundle.
    auto executable = client.executable();
    auto bundle = executable ? bundle_of(*executable) : std::nullopt;
    if (!bundle) {
        return fail(sm::kToolNotValid, "the caller is not an application bundle's program");
    }

    // Everything of the bundle is the user's to change: read once, judge what was read.
    const std::string tools = *bundle + "/Contents/Library/LaunchServices";
    auto helper = read_client_file(tools, label, client.uid(), kMaxHelper);
    if (!helper) {
        return fail(sm::kToolNotValid, helper.error().message);
    }
    auto signature =
        read_client_file(tools + "/_CodeSignature", label + ".sig", client.uid(), 4096);
    if (!signature) {
        return fail(sm::kInvalidSignature, "helper unsigned: " + signature.error().message);
    }
    if (auto s = codesign::verify_bytes(*helper, *signature, label, config.trust_key_pem); !s) {
        return fail(sm::kInvalidSignature, "helper refused: " + s.error().message);
    }

    auto info_bytes = bundle::embedded_section(*helper, "__info_plist");
    auto info = info_bytes ? plist::parse(*info_bytes) : std::nullopt;
    if (!info || info->find_string("CFBundleIdentifier") == nullptr ||
        *info->find_string("CFBundleIdentifier") != label) {
        return fail(sm::kToolNotValid, "the helper's information list does not name " + label);
    }
    // Both halves of the pairing: the helper names its clients, the application its helper.
    bool client_met = false;
    std::string why = "the helper names no authorized client";
    if (const auto* clients = info->find("SMAuthorizedClients"); clients && clients->as_array()) {
        for (const auto& r : *clients->as_array()) {
            auto id = r.as_string() ? requirement_identifier(*r.as_string()) : std::nullopt;
            if (!id) {
                continue;
            }
            auto s = codesign::verify_peer(client, *id, config.trust_key_pem);
            if (s) {
                client_met = true;
                break;
            }
            why = "the caller is not an authorized client: " + s.error().message;
        }
    }
    if (!client_met) {
        return fail(sm::kInvalidSignature, why);
    }
    auto app_info_bytes =
        read_client_file(*bundle + "/Contents", "Info.plist", client.uid(), kMaxSmall);
    auto app_info = app_info_bytes ? plist::parse(*app_info_bytes) : std::nullopt;
    const plist::Value* wanted = app_info ? app_info->find("SMPrivilegedExecutables") : nullptr;
    const std::string* requirement = wanted ? wanted->find_string(label) : nullptr;
    if (requirement == nullptr || requirement_identifier(*requirement) != label) {
        return fail(sm::kInvalidSignature,
                    "the application does not name the helper in SMPrivilegedExecutables");
    }

    auto job_bytes = bundle::embedded_section(*helper, "__launchd_plist");
    if (!job_bytes) {
        return fail(sm::kJobPlistNotFound, job_bytes.error().message);
    }
    auto job = plist::parse(*job_bytes);
    if (!job || !job->as_dict() || job->find_string("Label") == nullptr ||
        *job->find_string("Label") != label) {
        return fail(sm::kInvalidPlist, "the helper's job description does not name " + label);
    }
    const std::string tool_path = std::string(kToolFolder) + "/" + label;
    const std::string job_path = std::string(kJobFolder) + "/" + label + ".plist";
    std::get<plist::Dict>(job->v)["Program"] = tool_path;
    std::get<plist::Dict>(job->v).erase("ProgramArguments");

    // Installation never goes backwards, whatever version text either side carries.
    const Release offered = release_of(*info);
    const auto installed = installed_release(label);
    if (auto older = downgrade(label, offered, installed)) {
        return fail(sm::kToolNotValid, *older);
    }

    // Only now the administrator is asked: a request that would be refused never prompts. The
    // prompt names the release it installs and the one it replaces.
    if (auto granted = authorize(client, config.bless_action,
                                 {{"label", label},
                                  {"version", offered.text},
                                  {"installed", installed ? installed->text : "none"}});
        !granted.ok()) {
        return granted;
    }
    // Another install may have gone through while the administrator was asked.
    std::lock_guard lock(install_mutex);
    if (auto older = downgrade(label, offered, installed_release(label))) {
        return fail(sm::kToolNotValid, *older);
    }
    if (auto s = write_root_file(kToolFolder, label, *helper, 0544); !s) {
        return fail(sm::kInternalFailure, s.error().message);
    }
    if (auto s = write_root_file(kJobFolder, label + ".plist", plist::to_xml(*job), 0644); !s) {
        return fail(sm::kInternalFailure, s.error().message);
    }
    // The helper is in place from here, loaded or not.
    if (offered.build && *offered.build > recorded_build(label)) {
        record_build(label, *offered.build);
    }
    const std::string loaded = install_job(job_path, label);
    if (loaded == "ok") {
        return {sm::kSuccess, ""};
    }
    if (loaded == "disabled") {
        return fail(sm::kJobMustBeEnabled, "the job is disabled; load it with -w");
    }
    return fail(sm::kInternalFailure, loaded);
}

// Nothing is trimmed, so a doubled space or a trailing ';' yields an empty part and refuses the
// text. "launchctl unload /Library/LaunchDaemons/a.b.plist;rm /Library/PrivilegedHelperTools/a.b"
// passes, as both commands give label a.b.
bool script_form_allowed(std::string_view commands) {
    std::string label;
    const auto commands_list = split(commands, ';');
    for (const auto& command : commands_list) {
        auto words = split(command, ' ');
        std::string path;
        if (words.size() == 3 && words[0] == "launchctl" && words[1] == "unload") {
            path = words[2];
        } else if (words.size() == 4 && words[0] == "launchctl" && words[1] == "load" &&
                   words[2] == "-w") {
            path = words[3];
        } else if (words.size() == 2 && words[0] == "rm") {
            path = words[1];
        } else {
            return false;
        }
        std::string this_label;
        const std::string jobs = std::string(kJobFolder) + "/";
        const std::string tools = std::string(kToolFolder) + "/";
        // 6 is the length of ".plist", and the strict comparison leaves at least one character for
        // the label. Only rm may name a file in the tools folder; launchctl takes job descriptions
        // alone.
        if (path.rfind(jobs, 0) == 0 && path.size() > jobs.size() + 6 &&
            path.compare(path.size() - 6, 6, ".plist") == 0) {
            this_label = path.substr(jobs.size(), path.size() - jobs.size() - 6);
        } else if (words[0] == "rm" && path.rfind(tools, 0) == 0) {
            this_label = path.substr(tools.size());
        } else {
            return false;
        }
        // The first command fixes the label and each later one must repeat it, so one request
        // cannot touch two helpers. valid_label also keeps "/" and shell syntax out of the path's
        // last part.
        if (!valid_label(this_label) || (!label.empty() && this_label != label)) {
            return false;
        }
        label = this_label;
    }
    return !label.empty();
}

sm::Reply run_script(const process::ProcessRef& client, const std::string& commands,
                     const RequestConfig& config) {
    if (config.script_action.empty()) {
        return fail(sm::kScriptRefused, "administrator scripts are not set up here");
    }
    if (!script_form_allowed(commands)) {
        return fail(sm::kScriptRefused, "only the helper's own launchctl and rm commands are run");
    }
    if (auto granted = authorize(client, config.script_action, {{"command", commands}});
        !granted.ok()) {
        return granted;
    }
    std::vector<std::string> argv{"/bin/sh", "-c", commands};
    std::vector<char*> args;
    for (auto& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    std::string path_var = "PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    std::array<char*, 2> env{path_var.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), env.data()) != 0) {
        return fail(sm::kInternalFailure, "cannot start /bin/sh");
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return {code, code == 0 ? "" : "the script ended with status " + std::to_string(code)};
}

} // namespace cv::launchd
