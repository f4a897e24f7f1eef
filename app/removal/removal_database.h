// The removal database client: looks the analysed application up in the vendor's removal
// database and stores what it finds as the instruction files in the Contents folder.
#pragma once

#include "app/inventory/lib_TargetInstalledAppInfo.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace cv {

class RemovalDatabaseClient {
public:
    // contents_path: the application's own Contents folder; home: written into shell files;
    // stopped, when given: asked before each download and while it runs, true gives it up (its
    // file is then absent, as after a failed download).
    RemovalDatabaseClient(std::string contents_path, std::string home,
                          std::function<bool()> stopped = {});

    // Each answers whether the target file exists in the Contents folder after the call. The
    // target is always deleted first, so an old file never survives a failed download.
    bool mpr_pro_GCD_DownloadAppRemovalCml(const std::string& path,
                                           const std::string& Str_RemovalCML_SaveToFile,
                                           const std::string& Str_RemovalCML_URL) const;
    bool mpr_pro_GCD_DownloadAppRemovalCml_ByAppName(const std::string& name,
                                                     const std::string& Str_RemovalCML_SaveToFile,
                                                     const std::string& Str_RemovalCML_URL) const;
    bool mpr_pro_GCD_DownloadAppRemovalCmlShell(const std::string& path,
                                                const std::string& Str_RemovalCML_SaveToFile,
                                                const std::string& Str_RemovalCML_URL) const;
    bool
    mpr_pro_GCD_DownloadAppRemovalCmlShell_ByAppName(const std::string& name,
                                                     const std::string& Str_RemovalCML_SaveToFile,
                                                     const std::string& Str_RemovalCML_URL) const;

    // Keeps what the downloads fetch in files (the instruction file's name to the text root would
    // run) instead of writing it: a dry run plans with it and leaves the disk as it was.
    void keep_in_memory(std::map<std::string, std::string>* files) { memory_ = files; }

    // The second stage of an analysis: the downloads the record's family calls for.
    void fun_RunDatabaseStage(const lib_TargetInstalledAppInfo& record) const;

    // The database file name of a source text: blanks to "-", lower case in the user's locale,
    // then suffix (".txt" or ".sh.txt").
    static std::string database_file_name(const std::string& source, const char* suffix);
    // The request URL: folder URL and the file name as one path segment, percent-encoded where
    // a character could change the server or path asked.
    static std::string request_url(const std::string& folder_url, const std::string& file_name);

    // Stored forms of fetched texts; none when the content test fails.
    static std::optional<std::string> removal_cml_from_body(const std::string& body);
    static std::optional<std::string> shell_from_body(const std::string& body,
                                                      const std::string& home);

private:
    enum class Kind { Command, Shell };
    bool download(const std::optional<std::string>& source, const std::string& save_to_file,
                  const std::string& folder_url, Kind kind) const;
    // The stored form of what the database answers for source, or none.
    std::optional<std::string> fetch(const std::string& source, const std::string& folder_url,
                                     Kind kind) const;

    std::string contents_path_;
    std::string home_;
    std::function<bool()> stopped_;
    std::map<std::string, std::string>* memory_ = nullptr;
};

// The last path component when the path has at least three components, else none.
std::optional<std::string> source_from_install_path(const std::string& path);

} // namespace cv
