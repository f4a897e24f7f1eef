// The exit statuses of clearvane-cli: one table for every command, shown by its help.
#pragma once

#include <string>

namespace cv::cli {

// Gives each way a clearvane-cli command can end its own exit number and pairs that number with
// the text that explains it. Commands answer with the constants, and the help takes its wording
// from the table, so a status and its explanation are kept side by side. The numbers run from 0 to
// 23 without a gap, and the rows follow in the same order. The remove command's own names are
// aliases of these constants, so a number changed here changes there too. Callers see the numbers
// from outside the program, so renumbering one breaks scripts that test for it.
inline constexpr int kOk = 0;
// The broadest status: some of its causes leave everything untouched, while others, such as output
// that could not be written, promise nothing of the kind. A caller cannot conclude from 1 alone
// that nothing changed.
inline constexpr int kError = 1;
inline constexpr int kUsageError = 2;
inline constexpr int kRefused = 3;
// Also covers a run with nobody to ask: without a terminal, --yes must be given or the command
// ends with 4.
inline constexpr int kNotConfirmed = 4;
inline constexpr int kNotAnalysed = 5;
// 6 and 7 both promise that nothing was changed; 8 makes no such promise, as the request may
// already have been sent.
inline constexpr int kHelperMissing = 6;
inline constexpr int kHelperOutdated = 7;
inline constexpr int kHelperFailed = 8;
// Differs from 15 in what is left on disk: 9 means something found is still present, 15 that all
// of it is gone but a step of the removal did not run.
inline constexpr int kItemsRemain = 9;
// With --bundle-id the number of installed copies decides: none gives 10, several without a --path
// that chooses one give 19. Under --missing-ok the absent case ends as 0 instead.
inline constexpr int kNoSuchPath = 10;
inline constexpr int kPathIsFile = 11;
inline constexpr int kNotABundle = 12;
inline constexpr int kPathIsLink = 13;
inline constexpr int kPathIsClearvane = 14;
inline constexpr int kRemovedPartly = 15;
inline constexpr int kPlanNotWritten = 16;
inline constexpr int kNoUserNamed = 17;
inline constexpr int kNoSuchOrphans = 18;
inline constexpr int kSeveralCopies = 19;
// 20 needs at least one item put back and one refused; when none went back the status is 21. A dry
// run uses the same two numbers for what would happen.
inline constexpr int kPutBackPartly = 20;
inline constexpr int kPutBackNone = 21;
// 22 means the history was read and lacks the ID; 23 means it could not be read, so it says
// nothing about whether the ID exists.
inline constexpr int kNoSuchRemoval = 22;
inline constexpr int kHistoryUnreadable = 23;

// One row of the help's table. The meaning points to a string literal, which lives as long as the
// program, so nobody frees it.
struct StatusRow {
    int status;
    const char* meaning;
};

// A new status needs both a constant above and a row here, as neither is derived from the other.
// Each row sits at the index equal to its status, for example kItemsRemain at 9, so append new
// rows at the end to keep that. The adjacent literals of a row join into one string without line
// breaks, so a space at a split has to be written inside the quotes. A prefix such as (remove)
// limits the text after it to that command.
inline constexpr StatusRow kStatuses[] = {
    {kOk, "done (remove: the application and every leftover found before are gone, and all of "
          "the removal ran)"},
    {kError, "PATH is a bundle but not an installed application Clearvane lists (one named with "
             "bytes that are not UTF-8 text is never listed), the output "
             "could not be written, the --log file could not be opened (nothing was done) or "
             "written, (remove, as root) the work in a named user's rights could not start "
             "(nothing was changed), (helper) the Removal Engine could not be reached or did "
             "not answer, or (exclusions) the preferences file cannot be read or written as "
             "the list (nothing was changed)"},
    {kUsageError, "wrong arguments (--json and --json-lines together among them, -q with -v, "
                  "--keep without a PATH, an exclusion that is neither a path nor an "
                  "identifier)"},
    {kRefused, "refused: (remove) PATH is part of macOS (inside /System or another of the "
               "operating system's own folders), or is not in an Applications folder (or one "
               "folder inside it), on the Desktop or in a PreferencePanes folder, or is named with "
               "bytes that are not UTF-8 text, or the application is excluded in Settings "
               "(clearvane-cli exclusions); nothing was stopped or changed; "
               "(helper delete, killself) the Removal Engine answered that it did not succeed"},
    {kNotConfirmed, "not confirmed (remove, orphans --remove): the answer was not yes, or there "
                    "is no terminal and no --yes; (helper install, uninstall) the administrator "
                    "refused or cancelled the prompt"},
    {kNotAnalysed, "(remove) the Removal Engine would not see this application's removal plan "
                   "(Clearvane must run from /Applications/Clearvane.app); nothing was changed"},
    {kHelperMissing, "the Removal Engine is not installed; nothing was changed"},
    {kHelperOutdated, "the installed Removal Engine is another version; nothing was changed"},
    {kHelperFailed, "(remove) the Removal Engine refused the request, could not be reached or "
                    "did not answer; (helper install, uninstall) installing or removing it "
                    "failed"},
    {kItemsRemain, "(remove) the application or some of its leftovers are still present (named "
                   "in the output); (orphans --remove) some of the chosen leftovers are still "
                   "there (named in the output, with why)"},
    {kNoSuchPath, "nothing exists at PATH; (remove --bundle-id) no installed application carries "
                  "ID (with --missing-ok both count as done)"},
    {kPathIsFile, "PATH is a file, not an application's folder"},
    {kNotABundle, "PATH is a folder but not an application (.app) or preference pane (.prefPane)"},
    {kPathIsLink, "PATH is a symbolic link or alias; give the path of the application itself"},
    {kPathIsClearvane, "PATH is Clearvane itself; remove it with its own uninstall in the window"},
    {kRemovedPartly, "(remove) the application and every leftover found before are gone, but not "
                     "all of the removal ran: removal instructions, or root's sweeps of the "
                     "system folders for a bundle the user could write, that an administrator "
                     "refused, cancelled or could not be asked for (each named in the output: "
                     "not-run lines, JSON not_run)"},
    {kPlanNotWritten, "(analyse, remove) the removal plan could not be written (the folder and why "
                      "are printed); remove: nothing was stopped or removed (remove --dry-run "
                      "writes no plan and names this among its needs)"},
    {kNoUserNamed, "(remove, as root) no user's home was named (--user NAME, --console-user or "
                   "--all-users), the user is unknown or has no home folder, or nobody is logged "
                   "in at the console; nothing was changed"},
    {kNoSuchOrphans, "(orphans --remove) an ID names no group of leftovers that the listing "
                     "offers now; nothing was changed"},
    {kSeveralCopies, "(remove --bundle-id) several installed copies carry ID and no --path chose "
                     "one, or --path names none of them (the copies are listed on standard "
                     "error, one copy<TAB>PATH line each); nothing was changed"},
    {kPutBackPartly, "(restore) some items of the removal went back where they were and some "
                     "were refused (each named, with why: something stands there now, or the "
                     "item in the Trash is no longer the one moved); with --dry-run, would"},
    {kPutBackNone, "(restore) nothing was put back: every item still to go back was refused, "
                   "or none of the removal's items is in your Trash (deleted, in root's Trash, "
                   "or put back before); with --dry-run, would"},
    {kNoSuchRemoval, "(history ID, restore ID) no removal with ID is in the history; nothing was "
                     "changed"},
    {kHistoryUnreadable, "(history, restore) the history file cannot be read (damaged, or "
                         "written by a later version in a format it changed); it is left as it "
                         "is and nothing was changed"},
};

// The table above as the help prints it.
std::string statuses_help();

} // namespace cv::cli
