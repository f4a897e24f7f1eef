// The removal primitives built into both deliverables: the move to the Trash, the sweeps over
// the places applications leave files behind, and stopping an application by name.
#pragma once

#include "shared/leftover_finder.h"

#include <string>
#include <vector>

namespace cv {

// One item a sweep matched, the operation that found it, why, and why it stays if it does.
using SweepFinding = leftovers::Found;
using SweepFindings = std::vector<SweepFinding>;

class lib_funs {
public:
    lib_funs() = delete;

    // Moves the item to the acting account's Trash when something exists there (a dangling link
    // counts as nothing). A protected folder or a path naming no single item is left alone and
    // logged; a failed move leaves the item where it was.
    static void fun_File_DirRemoveToTrash(const std::string& path);
    // The same for a folder that is empty (one holding anything, a hidden file included, stays;
    // so does a link, whatever it leads to): a shared folder once the application's items are
    // gone. What appears in it at that very moment goes to the Trash with it, lost to nobody.
    static void fun_File_DirRemoveToTrashIfEmpty(const std::string& path);

    // The name sweeps: each name directly inside the searched folders that the key (a bundle
    // identifier) matches by the leftover rules, and that no installed application other than
    // the key's own claims as well or better, is trashed at once when IsDelete is YES; with NO
    // nothing changes. A key that is no identifier matches nothing. Every match is appended to
    // found (when given) in the order met. All answer YES.
    static bool fun_File_GetAllPlist_LibraryPreferences(const void* ignored,
                                                        const std::string& PlistFileName,
                                                        bool IsDelete,
                                                        SweepFindings* found = nullptr);
    static bool fun_File_GetAllFile_LibraryCaches(const std::string& key, bool bool_IsDelete,
                                                  SweepFindings* found = nullptr);
    static bool fun_File_GetallFile_libraryCookies(const std::string& key, bool bool_IsDelete,
                                                   SweepFindings* found = nullptr);
    static bool fun_File_GetAllFile_LibraryApplictionState(const std::string& key,
                                                           bool bool_IsDelete,
                                                           SweepFindings* found = nullptr);
    static bool fun_File_GetAllFile_LibraryContainers(const std::string& key, bool bool_IsDelete,
                                                      SweepFindings* found = nullptr);
    static bool fun_File_GetAllFile_LibraryGroupContainers(const std::string& key,
                                                           bool bool_IsDelete,
                                                           SweepFindings* found = nullptr);
    static bool fun_File_GetAllFile_LibrarySFL(const std::string& key, bool bool_IsDelete,
                                               SweepFindings* found = nullptr);
    // The places beyond those: home + "/Library/HTTPStorages", "/Library/Application Scripts",
    // "/Library/WebKit", "/Library/Preferences/ByHost", and home + "/Library/Logs" then
    // "/Library/Logs".
    static bool fun_File_GetAllFile_LibraryHTTPStorages(const std::string& key, bool bool_IsDelete,
                                                        SweepFindings* found = nullptr);
    static bool fun_File_GetAllFile_LibraryApplicationScripts(const std::string& key,
                                                              bool bool_IsDelete,
                                                              SweepFindings* found = nullptr);
    static bool fun_File_GetAllFile_LibraryWebKit(const std::string& key, bool bool_IsDelete,
                                                  SweepFindings* found = nullptr);
    static bool fun_File_GetAllFile_LibraryLogs(const std::string& key, bool bool_IsDelete,
                                                SweepFindings* found = nullptr);
    static bool fun_File_GetAllPlist_LibraryPreferencesByHost(const std::string& key,
                                                              bool bool_IsDelete,
                                                              SweepFindings* found = nullptr);
    // Deep: every folder below "/private/var/folders/vd" with a component of its path that the
    // key matches. A trashed folder's contents are not visited again; in listing mode a match's
    // contents are not listed either, so the list is what a removal would trash.
    static bool fun_File_GetAllFile_PrivateVarFoldersVd(const std::string& key, bool bool_IsDelete,
                                                        SweepFindings* found = nullptr);

    // Launch jobs whose "Program" (or, without it, first "ProgramArguments" element) lies inside
    // the program path (the path itself or below it, ignoring case). NO for a path of fewer than
    // three components.
    static bool fun_File_GetAllPlist_LibraryLaunchDaemons_ByPath(const std::string& path,
                                                                 bool bool_IsDelete,
                                                                 SweepFindings* found = nullptr);
    static bool fun_File_GetAllPlist_LibraryLaunchAgents_ByPath(const std::string& path,
                                                                bool bool_IsDelete,
                                                                SweepFindings* found = nullptr);
    // One folder of job descriptions; NO when it does not exist.
    static bool fun_File_DeleteAllPlist_ByPath(const std::string& path, bool bool_IsDelete,
                                               const std::string& Str_LibraryLaunch_Path,
                                               SweepFindings* found = nullptr);

    // Force-terminates the first running application (in the platform's order) whose bundle's
    // "CFBundleName" equals the name (case-insensitive, numeric); YES when one was stopped. The
    // self-removal stops its running copies by their folder instead (running_copies): a name
    // cannot tell the copy being removed from another copy, or from another user's.
    static bool fun_Process_KillByName(const std::string& name);
};

} // namespace cv
