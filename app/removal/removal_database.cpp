#include "app/removal/removal_database.h"

#include "app/lib_gValue.h"
#include "app/online/RUC_gValue.h"
#include "platform/diskio/diskio.h"
#include "platform/fs/fs.h"
#include "platform/http/http.h"
#include "platform/text/text.h"
#include "shared/plan/plan_files.h"

#include <system_error>

namespace cv {
namespace {

// This limit goes to each request separately, and an unclassified record can need four of them in
// a row.
constexpr long kTimeoutSeconds = 10;
// Instruction files are a few kilobytes; a hostile server gets no further than this. Kept well
// under the helper's property-list size limit even when every byte needs an XML escape, so a
// command file that is stored is always one the helper can read.
constexpr std::size_t kMaxBodyBytes = 128 * 1024;

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would match at every position and
// the loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos;
         at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
}

bool is_valid_utf8(const std::string& s) {
    return text::to_valid_utf8(s) == s;
}

// Something at path, a dangling link included; a path that cannot be looked at holds nothing.
bool present(const std::string& path) {
    return fs::exists_no_follow(path);
}

} // namespace

// The root counts as a component: "/Applications/Adobe all.app" has three and gives "Adobe
// all.app", while an application directly under the root has two and gives none.
std::optional<std::string> source_from_install_path(const std::string& path) {
    std::vector<std::string> components = text::path_components(path);
    if (components.size() < 3) {
        return std::nullopt;
    }
    return std::move(components.back());
}

RemovalDatabaseClient::RemovalDatabaseClient(std::string contents_path, std::string home,
                                             std::function<bool()> stopped)
    : contents_path_(std::move(contents_path)), home_(std::move(home)),
      stopped_(std::move(stopped)) {}

// "My App.app" with ".txt" becomes "my-app.app.txt". The suffix is added last, so it is neither
// lowered nor searched for blanks.
std::string RemovalDatabaseClient::database_file_name(const std::string& source,
                                                      const char* suffix) {
    std::string name = source;
    replace_all(name, " ", "-");
    return text::lower_current_locale(name) + suffix;
}

// The folder must already end in a slash. Only the file name is encoded; encoding the whole
// address would also change the slashes that separate its parts.
std::string RemovalDatabaseClient::request_url(const std::string& folder_url,
                                               const std::string& file_name) {
    return folder_url + http::encode_path_segment(file_name);
}

// Joins the command lines into one: "rm -rf a\nrm -rf b" becomes "rm -rf a;rm -rf b". The search
// for the delete command turns away bodies of another kind, such as an error page sent in place of
// the file.
std::optional<std::string> RemovalDatabaseClient::removal_cml_from_body(const std::string& body) {
    // A NUL cannot travel in a property-list text: the helper would read a shortened command.
    if (!is_valid_utf8(body) || body.find('\0') != std::string::npos ||
        !text::contains(body, "rm -rf")) {
        return std::nullopt;
    }
    std::string cml = body;
    replace_all(cml, "\n", ";");
    return cml;
}

// The end marker must be present, so a script cut off before it is not stored. Unlike the command
// text, line breaks are kept, since the result is saved as a script of its own.
std::optional<std::string> RemovalDatabaseClient::shell_from_body(const std::string& body,
                                                                  const std::string& home) {
    if (!is_valid_utf8(body) || !text::contains(body, "#END")) {
        return std::nullopt;
    }
    std::string shell = body;
    // A shell does not expand a tilde inside double quotes, so the home folder is written in: with
    // home /Users/me, "~/Library" becomes "/Users/me/Library" within its quotes. A tilde without a
    // quote before it is left to the shell.
    replace_all(shell, "\"~/", "\"" + home + "/");
    return shell;
}

bool RemovalDatabaseClient::download(const std::optional<std::string>& source,
                                     const std::string& save_to_file, const std::string& folder_url,
                                     Kind kind) const {
    if (memory_ != nullptr) {
        memory_->erase(save_to_file);
        if (!source || source->empty() || (stopped_ && stopped_())) {
            return false;
        }
        if (auto text = fetch(*source, folder_url, kind)) {
            (*memory_)[save_to_file] = std::move(*text);
            return true;
        }
        return false;
    }
    const std::string target = plan::file_path(contents_path_, save_to_file);
    // Whatever stands there goes, a folder too (never followed through a link).
    (void)fs::remove_all(target);
    if (!source || source->empty() || (stopped_ && stopped_())) {
        return present(target);
    }
    if (auto text = fetch(*source, folder_url, kind)) {
        if (kind == Kind::Command) {
            (void)plan::write_removal_cml(target, *text);
        } else {
            (void)fs::write_file_atomically(target, *text);
        }
    }
    return present(target);
}

std::optional<std::string> RemovalDatabaseClient::fetch(const std::string& source,
                                                        const std::string& folder_url,
                                                        Kind kind) const {
    const std::string url = request_url(
        folder_url, database_file_name(source, kind == Kind::Command ? ".txt" : ".sh.txt"));
    http::Options options;
    options.timeout_seconds = kTimeoutSeconds;
    options.max_body_bytes = kMaxBodyBytes;
    options.stopped = stopped_;
    auto response = http::get(url, options);
    if (!response) {
        return std::nullopt;
    }
    return kind == Kind::Command ? removal_cml_from_body(response->body)
                                 : shell_from_body(response->body, home_);
}

bool RemovalDatabaseClient::mpr_pro_GCD_DownloadAppRemovalCml(
    const std::string& path, const std::string& Str_RemovalCML_SaveToFile,
    const std::string& Str_RemovalCML_URL) const {
    // A path with too few components gives no source, so the call clears the target without
    // sending a request.
    return download(source_from_install_path(path), Str_RemovalCML_SaveToFile, Str_RemovalCML_URL,
                    Kind::Command);
}

bool RemovalDatabaseClient::mpr_pro_GCD_DownloadAppRemovalCml_ByAppName(
    const std::string& name, const std::string& Str_RemovalCML_SaveToFile,
    const std::string& Str_RemovalCML_URL) const {
    // The name is used as it stands, with no extension added: for Foo this asks for "foo.txt",
    // where the lookup by path asks for "foo.app.txt".
    return download(name, Str_RemovalCML_SaveToFile, Str_RemovalCML_URL, Kind::Command);
}

bool RemovalDatabaseClient::mpr_pro_GCD_DownloadAppRemovalCmlShell(
    const std::string& path, const std::string& Str_RemovalCML_SaveToFile,
    const std::string& Str_RemovalCML_URL) const {
    return download(source_from_install_path(path), Str_RemovalCML_SaveToFile, Str_RemovalCML_URL,
                    Kind::Shell);
}

bool RemovalDatabaseClient::mpr_pro_GCD_DownloadAppRemovalCmlShell_ByAppName(
    const std::string& name, const std::string& Str_RemovalCML_SaveToFile,
    const std::string& Str_RemovalCML_URL) const {
    return download(name, Str_RemovalCML_SaveToFile, Str_RemovalCML_URL, Kind::Shell);
}

void RemovalDatabaseClient::fun_RunDatabaseStage(const lib_TargetInstalledAppInfo& record) const {
    const std::string classification = record.mpu_str_Classification();
    const std::string path = record.mpu_str_InstallPath();
    const std::string& cml_file = lib_gValue::SELED_APP_REMOVALCML_SAVETOFILE();
    if (text::equals(classification, kNotAvailable)) {
        const std::string name = record.mpu_str_Name();
        const std::string& folder = RUC_gValue::RUC_REMOVALCML_URL();
        // The order matters: each call deletes the target first, so the lookup by name may run
        // only when the lookup by path left no file, or it would throw away a good one.
        if (!mpr_pro_GCD_DownloadAppRemovalCml(path, cml_file, folder)) {
            mpr_pro_GCD_DownloadAppRemovalCml_ByAppName(name, cml_file, folder);
        }
        const std::string& shell_file = lib_gValue::SELED_APP_REMOVALCML_SHELL_SAVETOFILE();
        const std::string& shell_folder = RUC_gValue::RUC_REMOVALCML_SHELL_URL();
        // The script is looked up whether or not a command file was found; the two have separate
        // targets.
        if (!mpr_pro_GCD_DownloadAppRemovalCmlShell(path, shell_file, shell_folder)) {
            mpr_pro_GCD_DownloadAppRemovalCmlShell_ByAppName(name, shell_file, shell_folder);
        }
        return;
    }
    // A known family gets two command files, one for the application and one for the family as a
    // whole. They need different targets because the second call would otherwise delete what the
    // first stored. There is no second try by name here.
    const auto family = [&](const std::string& folder, const char* family_path) {
        mpr_pro_GCD_DownloadAppRemovalCml(path, cml_file, folder);
        // The family path serves only to form a file name: "/Applications/Adobe all.app" leads to
        // "adobe-all.app.txt" in the family's folder.
        mpr_pro_GCD_DownloadAppRemovalCml(
            family_path, lib_gValue::SELED_APP_REMOVALCML_ALL_SAVETOFILE(), folder);
    };
    // A classification that matches neither family starts no download, and files already stored
    // stay as they are.
    if (text::equals(classification, lib_gValue::CF_APP_NAME_ABODE())) {
        family(RUC_gValue::RUC_REMOVALCML_URL_ADOBE(), "/Applications/Adobe all.app");
    } else if (text::equals(classification, lib_gValue::CF_APP_NAME_AUTODESK())) {
        family(RUC_gValue::RUC_REMOVALCML_URL_AUTODESK(), "/Applications/Autodesk all.app");
    }
}

} // namespace cv
