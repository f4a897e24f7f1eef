/*
 * Checks the installed root helper, connects to it and turns its text replies into structures. Two
 * separate questions are asked of the installation: installed_state compares versions, while
 * verify_installed checks ownership, write permission and the job's content. Both deletion
 * requests go through connect, which verifies before opening the connection; the orphans request
 * also demands a matching version first. Replies are lines of text, with the status on the first
 * line and details after it, and the read functions parse them without any connection.
 */
#include "app/removal/helper_client.h"

#include "app/removal/app_bundle.h"
#include "cv/build_settings.h"
#include "platform/bundle/bundle.h"
#include "platform/fs/fs.h"
#include "platform/plist/plist.h"
#include "platform/text/text.h"
#include "shared/NSXPCListener_Protocol.h"

namespace cv::helper {
namespace {

namespace proto = NSXPCListener_Protocol;

// Root's alone: a regular file (or folder) owned by root that no group or other may write.
Status root_only(const std::string& path, fs::FileType type) {
    auto attrs = fs::attributes(path);
    if (!attrs) {
        return attrs.error();
    }
    // The type is compared exactly, so a symbolic link is refused even when it points to a file of
    // the right kind.
    if (attrs->type != type) {
        return Error{EPERM, path + " is not a " +
                                (type == fs::FileType::Regular ? "regular file" : "folder")};
    }
    // Both conditions matter: a file owned by root with mode 0664 is still refused, because its
    // group could change it.
    if (attrs->owner != 0 || fs::others_may_write(attrs->mode)) {
        return Error{EPERM, path + " may be written by others than root"};
    }
    return Ok{};
}

// "Program" wins over the first entry of "ProgramArguments", the order launchd itself uses to
// choose the executable. With neither present the result is empty and cannot match the tool's path
// in verify_installed.
std::string job_program(const plist::Value& job) {
    if (const std::string* program = job.find_string("Program")) {
        return *program;
    }
    if (const plist::Value* args = job.find("ProgramArguments")) {
        if (const plist::Array* list = args->as_array(); list && !list->empty()) {
            if (const std::string* first = list->front().as_string()) {
                return *first;
            }
        }
    }
    return {};
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The comparison includes the end of the text, so "a\n" first yields "a" and an empty line,
    // and the loop below removes the latter. Empty lines at the start or in the middle stay, which
    // keeps the status at index 0.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

} // namespace

const std::string& job_description_path() {
    static const std::string path =
        std::string("/Library/LaunchDaemons/") + settings::HelperLabel + ".plist";
    return path;
}

const std::string& installed_tool_path() {
    static const std::string path =
        std::string("/Library/PrivilegedHelperTools/") + settings::HelperLabel;
    return path;
}

std::string application_version() {
    const auto info = bundle::info_dictionary(main_bundle_path());
    const std::string* value = info ? info->find_string(kVersionKey) : nullptr;
    return value ? *value : kMissingVersion;
}

Installed installed_state() {
    Installed out;
    out.application_version = application_version();
    out.installed_version = kMissingVersion;
    // Missing means that nothing at all is at the path. A job file that exists but cannot be read,
    // or carries no version, leaves kMissingVersion in place for the comparison below.
    if (!fs::exists_no_follow(job_description_path())) {
        out.state = InstallState::Missing;
        return out;
    }
    if (const auto job = plist::read_file(job_description_path())) {
        if (const std::string* v = job->find_string(kVersionKey)) {
            out.installed_version = *v;
        }
    }
    out.state = text::equals(out.application_version, out.installed_version)
                    ? InstallState::Current
                    : InstallState::Outdated;
    return out;
}

// Goes from the container to its content: a folder that others may write would let them replace a
// file that itself passes the checks. The first failure is returned and the later checks do not
// run.
Status verify_installed() {
    // The job first: a socket of root's says only that some root job serves the name.
    if (auto folder = root_only("/Library/LaunchDaemons", fs::FileType::Directory); !folder) {
        return folder.error();
    }
    if (auto job_file = root_only(job_description_path(), fs::FileType::Regular); !job_file) {
        return job_file.error();
    }
    const auto job = plist::read_file(job_description_path());
    if (!job || !job->as_dict()) {
        return Error{EINVAL, job_description_path() + " is not a job description"};
    }
    const std::string* label = job->find_string("Label");
    // The label and the program must match exactly, which ties the job to the service name connect
    // asks for and to the very tool file checked last.
    if (label == nullptr || *label != settings::HelperLabel) {
        return Error{EPERM, job_description_path() + " is not the helper's job"};
    }
    if (job_program(*job) != installed_tool_path()) {
        return Error{EPERM, job_description_path() + " does not run " + installed_tool_path()};
    }
    if (auto tools = root_only("/Library/PrivilegedHelperTools", fs::FileType::Directory); !tools) {
        return tools.error();
    }
    return root_only(installed_tool_path(), fs::FileType::Regular);
}

// Verification is repeated for each connection rather than remembered, so a change to the
// installed files between two requests is noticed.
Result<xpc::Connection> connect() {
    if (auto installed = verify_installed(); !installed) {
        return installed.error();
    }
    return xpc::Connection::to_service(settings::HelperLabel, xpc::kPrivileged);
}

// Accepts any text: an empty reply gives an empty status and the kind Unknown. Detail lines are
// collected whatever the status is, so a failed removal can still report what it moved.
DeleteReply read_reply(const std::string& text) {
    DeleteReply out;
    std::vector<std::string> lines = split_lines(text);
    out.status = lines.empty() ? std::string() : lines.front();
    const std::string_view in_root_trash = proto::kInRootTrash;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // This whole-line test comes before the prefix test so that the marker can never be taken
        // for an entry.
        if (line == proto::kInRootTrashNotAll) {
            out.in_root_trash_whole = false;
        } else if (line.starts_with(in_root_trash)) {
            // After the prefix, "x\ty" becomes the pair "x" and "y". The split is at the first
            // tab, so later tabs stay in the second part. A line without a tab cannot be used, and
            // the list is then marked as not whole instead of the line being silently lost.
            const std::string rest = line.substr(in_root_trash.size());
            const std::size_t tab = rest.find('\t');
            if (tab != std::string::npos) {
                out.in_root_trash.push_back({rest.substr(0, tab), rest.substr(tab + 1)});
            } else {
                out.in_root_trash_whole = false;
            }
        } else if (line.starts_with(proto::kKeepIgnored)) {
            out.keep_ignored.push_back(line.substr(std::string_view(proto::kKeepIgnored).size()));
        } else {
            // Lines of no known form are kept as notes and do not affect the kind.
            out.notes.push_back(line);
        }
    }
    if (out.status == proto::kDeleteFoldersFilesSuccess) {
        out.kind = DeleteReply::Kind::Success;
    } else if (out.status == proto::kDeleteFoldersFilesFailed) {
        out.kind = DeleteReply::Kind::Failed;
    } else {
        out.kind = DeleteReply::Kind::Unknown;
    }
    return out;
}

// The kind tells how far the request got. Unreachable means that it was not sent; NoReply means
// that the call itself failed, for instance by timeout, and says nothing about whether files were
// deleted. The message body is empty, so the request names no paths.
DeleteReply request_delete_folders_files(std::chrono::milliseconds timeout) {
    auto connection = connect();
    if (!connection) {
        DeleteReply out;
        out.kind = DeleteReply::Kind::Unreachable;
        out.error = connection.error().message;
        return out;
    }
    auto reply = connection->call(proto::Listener_Msg_DeleteFoldersFiles, "", timeout);
    if (!reply) {
        DeleteReply out;
        out.kind = DeleteReply::Kind::NoReply;
        out.error = reply.error().message;
        return out;
    }
    return read_reply(*reply);
}

OrphansReply read_orphans_reply(const std::string& text) {
    OrphansReply out;
    const std::vector<std::string> lines = split_lines(text);
    const std::string status = lines.empty() ? std::string() : lines.front();
    const std::string_view not_allowed = proto::kDeleteOrphansNotAllowed;
    if (status == proto::kDeleteOrphansDone) {
        out.kind = OrphansReply::Kind::Done;
    } else if (status.starts_with(not_allowed)) {
        // The status line carries its own reason here: what follows the prefix becomes the
        // explanation, which is why this case tests the start of the line and the other two the
        // whole of it.
        out.kind = OrphansReply::Kind::NotAllowed;
        out.why = status.substr(not_allowed.size());
    } else if (status == proto::kDeleteOrphansFailed) {
        out.kind = OrphansReply::Kind::Failed;
        out.why = "the Removal Engine refused the request";
    } else {
        out.kind = OrphansReply::Kind::Unknown;
        out.why = "the Removal Engine answered in no form Clearvane knows";
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Returns true once the prefix matches, even when no tab follows and nothing is stored, so
        // such a line is not tried under the other prefix. The text before the first tab is the
        // key, and a key that comes twice keeps its last value.
        const auto field = [&](std::string_view prefix, std::map<std::string, std::string>& into) {
            if (!lines[i].starts_with(prefix)) {
                return false;
            }
            const std::string rest = lines[i].substr(prefix.size());
            const std::size_t tab = rest.find('\t');
            if (tab != std::string::npos) {
                into[rest.substr(0, tab)] = rest.substr(tab + 1);
            }
            return true;
        };
        // Trashed entries are tried first, then kept ones; lines with neither prefix are dropped.
        if (!field(proto::kOrphanTrashed, out.trashed)) {
            (void)field(proto::kOrphanKept, out.kept);
        }
    }
    return out;
}

OrphansReply request_delete_orphans(const std::vector<std::string>& paths,
                                    std::chrono::milliseconds timeout) {
    OrphansReply out;
    // The version is compared before connecting, because connect checks who controls the helper
    // but not which version it is. These early returns set only the explanation and leave the kind
    // at its initial value.
    const Installed installed = installed_state();
    if (installed.state != InstallState::Current) {
        out.why = installed.state == InstallState::Missing
                      ? "the Removal Engine is not installed (clearvane-cli helper install)"
                      : "the installed Removal Engine is another version (clearvane-cli helper "
                        "install)";
        return out;
    }
    auto connection = connect();
    if (!connection) {
        out.why = "the Removal Engine could not be reached: " + connection.error().message;
        return out;
    }
    std::string request;
    // One path to a line, each closed by a newline: "/a/x" and "/a/y" are sent as "/a/x\n/a/y\n".
    for (const std::string& p : paths) {
        request += p + "\n";
    }
    auto reply = connection->call(proto::Listener_Msg_DeleteOrphans, request, timeout);
    if (!reply) {
        out.kind = OrphansReply::Kind::NoReply;
        out.why = "the Removal Engine did not answer: " + reply.error().message;
        return out;
    }
    return read_orphans_reply(*reply);
}

} // namespace cv::helper
