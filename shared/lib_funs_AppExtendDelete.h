// The removal executor: removes one application with the leftovers applications of its kind
// leave in fixed places, in root mode (the helper) or in the user's rights (the application),
// and the self-removal of Clearvane and its helper.
#pragma once

#include "shared/leftover_match.h"
#include "shared/lib_funs.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cv {

class lib_funs_AppExtendDelete {
public:
    lib_funs_AppExtendDelete() = delete;

    // The home folder of the removal request, for the self-removal; none until set.
    static void fun_Set_HomeDirectory(const std::string& home);
    static std::optional<std::string> fun_Get_HomeDirectory();
    // The user the removal on this thread acts for: whose running copies of Clearvane the
    // self-removal stops, and whose items in the shared places it may take (set_acting_user);
    // the process's own until set.
    static void fun_Set_ActingUser(uid_t user);

    // bool_IsRuningRing3 YES: user mode (sweeps only); NO: root mode, which also deletes the
    // bundle, deletes what this removal put in root's Trash and runs the command line with
    // /bin/bash -c.
    static void fun_AppExtendDelete(const std::string& path, const std::string& Str_AppName,
                                    const std::string& Str_Publisher,
                                    const std::optional<std::string>& Str_RemovalCml,
                                    bool bool_IsRuningRing3);
    // The same with the application's identity read earlier (fun_AppExtendDelete_Identity),
    // while its bundle still existed: the removal's sweeps also take what the bundles inside it
    // left. The first form reads it from the path, which finds nothing once the bundle is gone.
    static void fun_AppExtendDelete(const std::string& path, const std::string& Str_AppName,
                                    const std::string& Str_Publisher,
                                    const std::optional<std::string>& Str_RemovalCml,
                                    bool bool_IsRuningRing3,
                                    const leftovers::Application& identity);
    static leftovers::Application fun_AppExtendDelete_Identity(const std::string& path,
                                                               const std::string& Str_AppName,
                                                               const std::string& Str_Publisher);
    // Root mode with a command line: runs it and waits. Nothing else, ever.
    static void fun_AppExtendDelete_LastAll(const std::string& path, const std::string& Str_AppName,
                                            const std::string& Str_Publisher,
                                            const std::optional<std::string>& Str_RemovalCml,
                                            bool bool_IsRuningRing3);

    // What the sweeps of a removal would trash for this application, changing nothing, each with
    // its reason; an item another installed copy shares is listed as kept.
    static SweepFindings fun_AppExtendDelete_Leftovers(const std::string& path,
                                                       const std::string& Str_AppName,
                                                       const std::string& Str_Publisher);

    static void fun_UninstallMe();
    // Root's Trash holds what other root processes and earlier removals put there: only the
    // entries recorded for the removal running on this thread are deleted, and then forgotten.
    static void fun_Set_RootTrashEntry(const std::string& entry);
    static void fun_AllClean_RootTrash();
};

// What root's sweeps would unload and remove of the launch daemons of the application's
// privileged tools, and the tools, in the order they go: the finder's own choice, so that an
// administrator is shown exactly that.
std::vector<std::string> privileged_tools_to_remove(const leftovers::Application& identity);

// The steps the self-removal and the helper's own KillSelf request share: the helper's installed
// executable, then its job description, each trashed and then force-removed, with their log lines.
void remove_installed_helper(const std::string& tool_path, const std::string& job_path);

} // namespace cv
