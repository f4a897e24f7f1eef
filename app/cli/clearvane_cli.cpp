// clearvane-cli: the application's core for scripts, administrators and tests.
#include "app/cli/analyse.h"
#include "app/cli/cli_common.h"
#include "app/cli/exclusions.h"
#include "app/cli/helper.h"
#include "app/cli/history.h"
#include "app/cli/leftovers.h"
#include "app/cli/orphans.h"
#include "app/cli/remove.h"
#include "app/inventory/main_controller.h"
#include "app/work_threads.h"
#include "cv/build_settings.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

using namespace cv::cli;

// One row of the command table: find_command compares name, the help functions print the three
// texts, and main calls run with the words that follow the command. The pointers refer to string
// literals, so a row owns nothing.
struct Command {
    const char* name;
    const char* usage;
    const char* summary; // one line
    const char* details; // options and JSON keys
    int (*run)(const std::vector<std::string_view>&);
};

// Declared ahead because the table below needs its address, while its definition uses usage_error,
// which in turn reads the table.
int run_list(const std::vector<std::string_view>& args);

// print_command_help adds this to the details of each command but helper, so the rows need not
// describe the two forms themselves.
constexpr const char* kJsonForms = "  --json        one JSON document for the whole output\n"
                                   "  --json-lines  one JSON object per line instead (not with "
                                   "--json)\n";

// Shown in the general help and in that of each command. main takes these options out before the
// command runs, so a command does not find them among its arguments.
constexpr const char* kCommonOptions =
    "Options of every command, before or after it:\n"
    "  -q, --quiet     print only errors; results are not printed\n"
    "  -v, --verbose   at the end, print the exit status and its meaning on standard error\n"
    "  --log FILE      append one line per run to FILE: the time (UTC, yyyy-MM-ddTHH:mm:ssZ),\n"
    "                  \"clearvane-cli uid=N\", the command and its options, \"-> status N\";\n"
    "                  FILE is created with mode 0600; a symbolic link, pipe or folder there\n"
    "                  is refused with status 1 before anything is done; remove with several\n"
    "                  applications writes a line for each (\"remove PATH -> status N\") first\n"
    "Results go to standard output; errors and refusals to standard error.\n";

// The order of the rows is the order in the usage lines and the help. The texts are only printed,
// not parsed: a new option or JSON key has to be added both to the command's code and to its row
// here, and an option followed by a value also to takes_value.
const Command kCommands[] = {
    {"list",
     "clearvane-cli list [--apple-only] [--search TEXT] [--untrusted] [--json|--json-lines]",
     "List the installed applications and preference panes, as the window lists them.",
     "  --apple-only  only Apple's own applications\n"
     "  --search TEXT only those whose name contains TEXT\n"
     "  --untrusted   also mark those the vendor's list of malicious applications names; this\n"
     "                waits for that download (10 seconds at most)\n"
     "Text: one line per item: name, version, bundle id, family, installed, path (tab-separated),\n"
     "and with --untrusted a last column, \"untrusted\" or empty.\n"
     "JSON: an array of objects with the keys name, path, bundle_id, version, kind\n"
     "(\"application\" or \"preference_pane\"), family (\"Adobe\", \"Autodesk\", \"Apple\" or "
     "null),\n"
     "installed (\"yyyy-MM-dd HH:mm:ss\"), size_bytes and size (the measured size, integer bytes\n"
     "and its display text; list does not measure, so both are null until the size of the\n"
     "application was measured), analysed_size, folders, files, icon and large_icon (paths),\n"
     "and with --untrusted the key untrusted (true or false). A value not known is null.\n",
     run_list},
    {"analyse", "clearvane-cli analyse PATH [--json|--json-lines]   (or: analyze)",
     "Analyse the application at PATH as Run Analysis does: its files, size and difficulty.",
     "Writes this application's removal plan and fetches its removal instructions, as the window\n"
     "does; removes nothing. The plan goes into Clearvane's Contents folder while you may write\n"
     "there; when the administrator's Clearvane.app is root's (installed by a package or a\n"
     "management system), into your own ~/Library/Application Support/com.clearvane.Clearvane.\n"
     "There, a plan that cannot be written is an error (status 16), after the figures.\n"
     "Text: the figures, then \"Plan:\" and the plan file written (or \"none\").\n"
     "JSON: one object with the keys name, path, bundle_id, folders, files, size_bytes, size,\n"
     "rank, difficulty (\"Easy\", \"Normal\", \"Hard\" or \"Difficult\"), difficulty_reason,\n"
     "instruction_files (the removal instruction files fetched: Delete_Cml.txt,\n"
     "Delete_Cml_All.txt, Delete_Cml_Shell.txt), plan (the plan file\n"
     "written, or null) and rows (one object per file: name, path, size_bytes, size). With\n"
     "--json-lines: the rows, one per line, then the object without rows.\n",
     run_analyse},
    {"leftovers", "clearvane-cli leftovers PATH [--json|--json-lines]",
     "Show what a removal of the application at PATH would sweep, and why; changes nothing.",
     "Text: a header line, then per item its path, its size, and why it matched; then the total.\n"
     "JSON: an array of objects with the keys path, kind (what the item is, as a word), place\n"
     "(the folder searched), key (the name or identifier that matched), rule, reason (in words),\n"
     "size_bytes, size, and kept (why the item stays, or null when it goes). rule is one of:\n"
     "identifier, identifier extended, whole identifier, exact name, named folder, inside path\n"
     "(a launch job's program), native-messaging host, crash reports, cloud cache, vendor\n"
     "folder, vendor's updater, updater cache, emptied shared folder, privileged tool (a\n"
     "privileged tool and its launch daemon), package file, package receipt.\n",
     run_leftovers},
    {"orphans",
     "clearvane-cli orphans [--remove [ID...] [--dry-run] [--yes]] [--json|--json-lines]",
     "List the leftovers of applications that are gone, or move them to the Trash.",
     "An item is listed only with evidence that it belonged to an application no longer\n"
     "installed, and never when anything installed, Apple or other software may own it.\n"
     "Evidence, strongest first: launch_job (a launch job whose program lies in a bundle that\n"
     "no longer exists), identifier (named by an identifier that no installed application,\n"
     "bundle inside one or launch job claims), name (a folder named after the application,\n"
     "once an identifier of the same leftovers ties that name to it). Items are grouped by the\n"
     "identifier they belong to. When a place where applications are installed cannot be read,\n"
     "what an application there may own is not listed, and the output names the place.\n"
     "  --remove    move the leftovers of the groups named by their IDs (the belongs_to of the\n"
     "              listing; all groups when none is named) to your Trash, after confirmation\n"
     "              on the terminal; items outside your home and temporary folders (system\n"
     "              items) go through the Removal Engine, which finds them again itself and\n"
     "              moves them to root's Trash after an administrator's yes that names each\n"
     "              (run as root, remove moves them itself); refused, cancelled or without the\n"
     "              Removal Engine, they are named as still there, with why (status 9)\n"
     "  --yes       with --remove: do not ask for confirmation\n"
     "  --dry-run   with --remove: print what would be trashed and kept; change nothing\n"
     "Text: per group a line (belongs_to and its names, evidence, size), then its items (path,\n"
     "size, kind and why); then the total and what could not be read.\n"
     "JSON: one object with the keys groups (each: belongs_to, names, evidence, item_count,\n"
     "size_bytes, size, items: each path, kind, place, belongs_to, evidence, reason, system,\n"
     "size_bytes, size; system: true for an item outside your home and temporary folders),\n"
     "size_bytes, size, unread and unsearched (each: path, reason), and\n"
     "withheld (items an unread place kept back). With --json-lines: the items, one per line,\n"
     "then that object with groups without items.\n"
     "With --remove, JSON: one object with the keys dry_run, result (removed, items-remain),\n"
     "groups (the IDs), size_bytes, size, trashed (each: path, to) and remaining (each: path,\n"
     "reason); with --json-lines each of them as an event (event, path, to or reason) on its\n"
     "line, then that object without them. With --dry-run: dry_run, groups, trash (paths), kept\n"
     "(each: path, reason), unread and withheld.\n",
     run_orphans},
    {"remove",
     "clearvane-cli remove PATH|--bundle-id ID [--path PATH]... [PATH|--bundle-id ID]...\n"
     "                            [--missing-ok] [--yes] [--dry-run] [--keep PATH]...\n"
     "                            [--user NAME]... [--console-user] [--all-users]\n"
     "                            [--json|--json-lines]",
     "Remove the application at PATH completely, as Complete Uninstall does.",
     "remove analyses the application at PATH, asks for confirmation on the terminal (unless\n"
     "--yes), stops its running copies, has the Removal Engine remove what needs administrator\n"
     "rights, removes the rest in your own rights, and then looks at the disk. Each step and each\n"
     "item is printed as it happens; the last lines say what became of the application: the\n"
     "result, its title and text, a line not-run<TAB>WHAT AND WHY for each part of the removal\n"
     "the Removal Engine did not run (an administrator refused, cancelled or could not be asked),\n"
     "and a line went<TAB>WHERE<TAB>PATH[<TAB>ENTRY] for the application and each leftover that\n"
     "went, WHERE being user-trash, root-trash (ENTRY: where in that Trash), deleted, or unknown\n"
     "(not in your Trash, and the Removal Engine did not list all it put in root's). This is the\n"
     "command administrators use to remove an application.\n"
     "  --yes       do not ask for confirmation\n"
     "  --dry-run   print what would be stopped, deleted, trashed and run; change nothing\n"
     "  --bundle-id ID  every installed copy of the application with the identifier ID (any\n"
     "              case); several copies without --path are an error (status 19) that lists\n"
     "              them on standard error, a line copy<TAB>PATH each, and changes nothing\n"
     "  --path PATH with --bundle-id: the copy to remove (may be given more than once)\n"
     "  --missing-ok  an application not installed (nothing at PATH, no copy of ID) counts as\n"
     "              done: a policy run again is then a no-op with status 0\n"
     "  --keep PATH keep the leftover at PATH (or the one holding it), as unticking it in the\n"
     "              window does: neither your sweep nor the Removal Engine's takes it (may be\n"
     "              given more than once); a PATH that is no leftover of the removal keeps\n"
     "              nothing and is named (keep-ignored<TAB>PATH: WHY). What the exclusions\n"
     "              (clearvane-cli exclusions) name is kept too, \"excluded in Settings\"; the\n"
     "              kept leftovers are listed as kept<TAB>PATH: WHY (dry run: keep<TAB>...), and\n"
     "              an exclusions file that cannot be read as exclusions-unread<TAB>WHY\n"
     "Several PATHs and IDs may be named: each is removed in turn and reported on its own, a\n"
     "line result<TAB>not-installed<TAB>PATH-OR-ID for one not installed. The status is the\n"
     "worst: 0 when each is done, 15 when the others are done, else the first other status in\n"
     "the order named. With --bundle-id, --missing-ok or several, --json prints an array of\n"
     "the documents below, one per application, {\"result\": \"not-installed\", \"path\",\n"
     "\"bundle_id\"} for one not installed; --json-lines prints their lines one after another.\n"
     "One whose PATH is wrong (a file, a link, not a bundle Clearvane lists) has no document,\n"
     "only its error on standard error.\n"
     "Run as root (as management systems run their scripts), remove cleans the home folders it\n"
     "is told to, each in its user's own rights (its Trash, its permissions), and leaves root's\n"
     "own home to the Removal Engine; without one of these it refuses (status 17):\n"
     "  --user NAME     the home folder of the user NAME (may be given more than once)\n"
     "  --console-user  the home folder of the user logged in at the console (the owner of\n"
     "                  /dev/console)\n"
     "  --all-users     the home folder of every user (uid 500 or more) who has one\n"
     "Each home then has its \"home\" event: the user, the folder, how many of its leftovers went\n"
     "and how many are still there.\n"
     "JSON: one object with the keys events (each {\"event\", \"text\"}, as they happened; event\n"
     "is step, stopped, family, helper, removed, remains or home, as the text lines name them),\n"
     "result\n"
     "(removed, removed-partly, refused, not-analysed, helper-missing, helper-outdated,\n"
     "helper-failed, items-remain), name, path, reason, bundle_gone, stopped, removed, remaining,\n"
     "kept (each \"PATH: WHY\"), keep_ignored, exclusions_problem, family_last,\n"
     "family_instructions, helper, helper_notes, homes (as root, one object\n"
     "per home: user, home, removed, remaining, kept, reason; empty otherwise), folders, files,\n"
     "size_bytes, size, title, info, not_run (what did not run, and why), went (each: path,\n"
     "to, entry) and forgot (the packages whose receipts are gone now; in text, a line\n"
     "forgot<TAB>ID each). removed means all of it; removed-partly (status 15) that the\n"
     "application and its leftovers are gone but not_run names work that did not run. With\n"
     "--json-lines: each event on its line, then that object without events.\n"
     "With --dry-run (which analyses the application as analyse does, but keeps its plan in\n"
     "memory and writes nothing): text lines stop, delete, trash, keep, forget (a package whose\n"
     "receipt goes with its files) and run; JSON: one object with the keys\n"
     "dry_run, result (null when the removal would go ahead, else refused or not-analysed),\n"
     "reason, name, path, bundle_id,\n"
     "family, family_last (it is the last installed application of its family, so the family's\n"
     "shared instructions run too), stop, delete, trash, kept, keep_ignored,\n"
     "exclusions_problem, run (each: file, how, program), needs, forget and cannot_put_back\n"
     "(how many items will be deleted or go to root's Trash, which restore cannot put back;\n"
     "text line cannot-put-back<TAB>N<TAB>WHY). Every removal is recorded in your history (see\n"
     "history). The dry run asks nothing of the Removal Engine: when it is missing, another\n"
     "version or not trusted, the dry run still says what would go, status 0, and names what\n"
     "the removal needs first (text lines needs<TAB>WHY, JSON needs), a place to write the\n"
     "removal plan among them.\n",
     run_remove},
    {"history", "clearvane-cli history [ID] [--json|--json-lines]",
     "List the removals recorded in your history, or the items of one, and where each went.",
     "Every removal (the window's, remove's and orphans --remove's) records what went where:\n"
     "your Trash (with the name it got there, its device, inode and size), root's Trash, or\n"
     "deleted; when, for which application and by which command. The history is\n"
     "~/Library/Application Support/<identifier>/History.plist, yours alone; run as root for\n"
     "users, remove writes each user's part into that user's history, in that user's rights.\n"
     "A history that cannot be read is named and left as it is (status 23); the next removal\n"
     "sets it aside beside it (History.plist.damaged-<time>) and begins a new one.\n"
     "Text: one line per removal: ID, when (UTC), command, name, bundle id, path, and the count\n"
     "of items in your Trash, in root's Trash, deleted and unknown (tab-separated). With ID:\n"
     "that line, then one line per item: where it went (user-trash, root-trash, deleted,\n"
     "unknown), its path, its entry in that Trash, and whether it cannot be or was put back.\n"
     "JSON: an array of objects with the keys id, when, command, name, bundle_id, path, counts\n"
     "(user_trash, root_trash, deleted, unknown) and put_back (items put back since); with ID\n"
     "one such object with items (each: path, to, entry, trash_name, device, inode, size_bytes,\n"
     "restorable, put_back). With --json-lines: one removal per line; with ID its items, one\n"
     "per line, then the removal without them.\n",
     run_history},
    {"restore", "clearvane-cli restore ID [--dry-run] [--json|--json-lines]",
     "Put the items of one removal back from your Trash to where they were.",
     "Each item goes back only while its entry in your Trash is the one the removal moved there\n"
     "(the same device, inode and size) and nothing stands where it was: nothing is ever\n"
     "replaced. Missing folders on the way are made, in your rights, only inside your home\n"
     "folder. What was deleted, or went to root's Trash, cannot be put back; the removal's\n"
     "confirmation and dry run say how many such items there will be before anything goes.\n"
     "  --dry-run   say what would go back and what would be refused; change nothing\n"
     "Text: one line per item: put-back (would-put-back, with-folder: inside another item that\n"
     "goes back), refused, cannot or already, its path, and why (or its entry in the Trash);\n"
     "made (would-make) lines for the folders made; then result (put-back, put-back-partly,\n"
     "none) and the counts. JSON: one object with the keys id, dry_run, result, put_back,\n"
     "refused, cannot, already, note and items (each: path, entry, outcome, reason, made); with\n"
     "--json-lines each item as an event on its line, then that object without items.\n",
     run_restore},
    {"helper", "clearvane-cli helper delete|killself|install|uninstall|need-install|need-reload",
     "Manage the Removal Engine, or send it one request and print its reply.",
     "  delete        has the Removal Engine carry out the removal plan of the last analysis\n"
     "                (the plan files in your ~/Library/Application Support/com.clearvane.\n"
     "                Clearvane when they are there, else in /Applications/Clearvane.app/\n"
     "                Contents; written by analyse or by the window's Run Analysis). To\n"
     "                remove an application, use\n"
     "                remove PATH instead: it analyses the application first and checks the\n"
     "                result.\n"
     "  killself      has the Removal Engine remove itself, when the installed application\n"
     "                carries another version: at once for root or the owner of\n"
     "                /Applications/Clearvane.app, for anyone else with an administrator's yes\n"
     "  install       installs the Removal Engine as its dialog does, when it is needed;\n"
     "                the administrator's answer is printed in words with its code; status 4\n"
     "                when the administrator refused or cancelled, 8 when it failed\n"
     "  uninstall     unloads and removes the Removal Engine (administrator rights); the\n"
     "                same statuses\n"
     "  need-install  prints YES when the Removal Engine must be installed, else NO\n"
     "  need-reload   prints YES when it must be reloaded after installing, else NO\n",
     run_helper},
    {"exclusions",
     "clearvane-cli exclusions list|add VALUE...|remove VALUE... [--json|--json-lines]",
     "List or change what Clearvane never removes or offers (the list of the window's Settings).",
     "  list          the exclusions, one a line: kind, value and, for an application, its\n"
     "                bundle identifier (tab-separated)\n"
     "  add VALUE     excludes VALUE: a path (absolute, or from ~) of a .app or .prefPane is an\n"
     "                application (its bundle identifier is kept with it), any other path a\n"
     "                path (what lies in it and what holds it), else a bundle identifier (the\n"
     "                items named by it, and the applications that carry it)\n"
     "  remove VALUE  takes VALUE off the list (one not on it is no error)\n"
     "The list lives in ~/Library/Preferences/com.clearvane.Clearvane.plist under the key\n"
     "Exclusions. remove (by PATH and by --bundle-id) refuses an excluded application (status 3)\n"
     "and keeps excluded leftovers, as the Removal Engine does for your own items; leftovers\n"
     "lists them as kept, \"excluded in Settings\"; orphans never offers them. A preferences\n"
     "file that is a link, not a plain file, larger than 256 KB or malformed is not read: this\n"
     "command then changes nothing and exits 1, and removals take no exclusion from it (and say\n"
     "so).\n"
     "JSON: an array of objects with the keys kind (path, identifier or application), value and\n"
     "identifier (null unless known), the list after the change.\n",
     run_exclusions},
};

// Gives the row with exactly this name, case included, or null, which the callers turn into a
// usage error. The table is static, so the pointer stays valid until the program ends.
const Command* find_command(std::string_view name) {
    // The second spelling is mapped before the search, so the table needs one row for both. The
    // log line is built from the row's name and therefore says analyse whichever spelling was
    // typed.
    if (name == "analyze") {
        name = "analyse";
    }
    for (const Command& c : kCommands) {
        if (name == c.name) {
            return &c;
        }
    }
    return nullptr;
}

std::string usage_lines() {
    std::string out;
    for (const Command& c : kCommands) {
        // Only the first row gets the word usage; the others get seven spaces, the width of
        // "usage: ", so the commands line up. A usage text that spans several lines has to carry
        // the indentation of its later lines itself.
        out += std::string(out.empty() ? "usage: " : "       ") + c.usage + "\n";
    }
    return out;
}

// Prints the message and the usage of all the commands on standard error, and returns the status
// so that a caller can write return usage_error(...). An error found by main ends the program
// before the log is opened; one found inside a command, as in run_list, comes back as its status
// and is logged like any other.
int usage_error(const std::string& message) {
    std::cerr << "clearvane-cli: " << message << "\n" << usage_lines();
    return kUsageError;
}

// Writes to standard output, as this is the answer asked for and not an error. main calls it
// before -q redirects that stream, so the help appears even together with --quiet.
void print_help() {
    std::cout << usage_lines() << "       clearvane-cli COMMAND --help\n"
              << "       clearvane-cli --version\n"
              << "(-h and help COMMAND are the same as --help)\n\ncommands:\n";
    for (const Command& c : kCommands) {
        // Pads the name to 11 columns: list gets seven spaces and exclusions, the longest, gets
        // one. The subtraction is unsigned, so a name may have at most 11 characters, and at most
        // 10 if a space is to remain before the summary.
        std::cout << "  " << c.name << std::string(11 - std::string_view(c.name).size(), ' ')
                  << c.summary << "\n";
    }
    // These notes say what each command reads and when the network is used. For list that follows
    // from the controller run_list chooses, so a change there has to be repeated in this text.
    std::cout
        << "\nRelative paths are taken from the working folder.\n"
        << "list scans every application; it asks the vendor's service for its list of\n"
        << "malicious applications only with --untrusted. analyse and leftovers read only the\n"
        << "application at PATH (leftovers also the other applications' identifiers, which\n"
        << "decide what they claim and so keep). orphans reads every place where applications\n"
        << "and their bundles are installed before it judges any item. remove scans every\n"
        << "application, and reads them all again when it removes an Adobe or Autodesk\n"
        << "application: only the family's last installed member takes the family's shared\n"
        << "files along.\n\n"
        << kCommonOptions << "\n"
        << statuses_help();
}

void print_command_help(const Command& c) {
    std::cout << "usage: " << c.usage << "\n" << c.summary << "\n\n" << c.details;
    // helper takes no JSON form, so its help must not offer one. The name is a plain character
    // pointer, and the string_view makes this a comparison of text rather than of addresses.
    if (std::string_view(c.name) != "helper") {
        std::cout << kJsonForms;
    }
    std::cout << kCommonOptions << "\n" << statuses_help();
}

// A scan that leaves the malware list alone: nothing waits on the network.
class OfflineController : public cv::Form_Pelm_Controller {
protected:
    // The empty body is the whole purpose of the class. The override keyword matters: if the
    // hook's signature changed in the base class, this would stop compiling instead of letting a
    // plain list go to the network unnoticed.
    void malware_list_wanted() override {}
};

// Reads the options, scans through one of two controllers, has the slow fields of the records made
// in parallel, and then prints the records in the order of the list. A wrong option returns before
// anything is scanned. The result is kError when standard output failed and kOk otherwise, also
// for an empty list.
int run_list(const std::vector<std::string_view>& args) {
    bool apple_only = false;
    bool untrusted = false;
    Form form = Form::Text;
    std::string search;
    // Words are taken from left to right. The branch for take_form_option is empty because that
    // function stores the form itself and its answer only says that the word was used.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--apple-only") {
            apple_only = true;
        } else if (take_form_option(args[i], form)) {
        } else if (args[i] == "--untrusted") {
            untrusted = true;
        } else if (args[i] == "--search") {
            // Tested before the index moves on: with --search as the only word, i is 0 and i + 1
            // equals the size, so reading the next word would run past the end.
            if (i + 1 >= args.size()) {
                return usage_error("--search needs a text");
            }
            // The next word is taken as it stands, and the increment keeps the loop from reading
            // it again as an option. When --search is given twice, the last text counts.
            search = args[++i];
        } else {
            // A word without dashes ends up here too, since list takes no PATH.
            return usage_error("unknown option for list: " + std::string(args[i]));
        }
    }
    // Both controllers are built but only the one behind the reference scans. The reference lets
    // the rest of the function work the same way with and without --untrusted.
    OfflineController offline;
    cv::Form_Pelm_Controller online;
    cv::Form_Pelm_Controller& controller = untrusted ? online : offline;
    // The filters take effect through this call; nothing below drops a record. It has to come
    // before the reads of mpu_marray_UntrustedApps and mpu_array_TargetInstalledAppInfo, which are
    // taken as the scan left them.
    controller.fun_GetInstalledApps(apple_only, search);
    // A set of names, so that each record needs one look-up instead of a walk through the whole
    // list of untrusted entries. The match is by exact name alone, so two installed copies with
    // the same name are both marked.
    std::unordered_set<std::string> marked;
    for (const auto& entry : controller.mpu_marray_UntrustedApps) {
        marked.insert(entry.app_name);
    }
    // A reference into the controller, not a copy: the controller has to live, and must not scan
    // again, until the last record is printed.
    const std::vector<cv::AppRecord>& list = controller.mpu_array_TargetInstalledAppInfo;
    // What a record makes when first asked (its date; its icons, which the JSON form names) costs
    // a look at the disk each: asked on the work threads, as the scan read the bundles.
    cv::for_each_index(list.size(), [&](std::size_t i) {
        (void)list[i]->mpu_str_InstalledTime();
        // The text form has no column for icons, so it skips this work; the date is asked for in
        // both cases because both forms print it.
        if (form != Form::Text) {
            (void)list[i]->mpu_image_Icons();
            (void)list[i]->mpu_image_LargeIcons();
        }
    });
    JsonItems items(form);
    // begin and end stand outside the loop, so they also run when the list is empty. The text form
    // leaves items unused.
    if (form != Form::Text) {
        items.begin();
    }
    // Declared outside the loop so that its memory is used again for each record; the clear()
    // below is what keeps one record's text out of the next.
    std::string object;
    for (const cv::AppRecord& record : list) {
        // Worked out in either case, but shown only with --untrusted.
        const bool is_marked = marked.contains(record->mpu_str_Name());
        if (form != Form::Text) {
            object.clear();
            // Without --untrusted no verdict was asked for, so an empty optional is passed rather
            // than false, which would claim that the application had been checked.
            append_record_json(object, *record,
                               untrusted ? std::optional<bool>(is_marked) : std::nullopt);
            items.add_text(object);
            continue;
        }
        // Readers of the text form find a column by its position, and the help for list names the
        // columns in this order. A new one therefore belongs at the end, where the untrusted
        // column goes.
        std::cout << escape_field(record->mpu_str_Name()) << '\t'
                  << escape_field(record->mpu_str_Version()) << '\t'
                  << escape_field(record->mpu_str_Publisher()) << '\t'
                  << escape_field(record->mpu_str_Classification()) << '\t'
                  << escape_field(record->mpu_str_InstalledTime()) << '\t'
                  << escape_field(record->mpu_str_InstallPath());
        if (untrusted) {
            // The tab is written for unmarked records too, so with --untrusted each row has seven
            // columns, the last possibly empty.
            std::cout << '\t' << (is_marked ? "untrusted" : "");
        }
        std::cout << '\n';
    }
    if (form != Form::Text) {
        items.end();
    }
    // Flushed before the test, because a failed write, on a full disk for instance, may show only
    // when the buffered text goes out. Under -q the stream writes to Discard, which reports
    // success.
    std::cout.flush();
    return std::cout ? kOk : kError;
}

// Where -q sends the results: nowhere, while the stream stays good for the commands' checks.
class Discard : public std::streambuf {
protected:
    // Discard sets up no buffer, so single characters arrive here. Returning end-of-file would
    // mean failure and set the stream's bad bit; not_eof yields another value even when c itself
    // is end-of-file.
    int overflow(int c) override { return traits_type::not_eof(c); }
    // Claims that all n characters were written. A smaller number would count as a failed write,
    // and a command that checks std::cout would then return kError just because of -q.
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The options every command takes, wherever they stand.
struct Common {
    // quiet and verbose exclude each other; main checks that only after the help has been dealt
    // with.
    bool quiet = false;
    bool verbose = false;
    // Without a value no log was asked for. An empty file name still counts as a request and is
    // handed to open_action_log.
    std::optional<std::string> log;
};

// The words after these options are their values, never options of their own.
bool takes_value(std::string_view arg) {
    // Without this list, remove --keep -q would turn on quiet and leave --keep with no value.
    // --log is not in it because main takes that option and its file itself. An option of a
    // command that is followed by a value has to be added here.
    return arg == "--search" || arg == "--user" || arg == "--bundle-id" || arg == "--path" ||
           arg == "--keep";
}

// Looks the status up in kStatuses, the table of statuses and their meanings. One without a row
// gives "unknown" rather than null, so the caller can print the answer directly.
const char* meaning_of(int status) {
    for (const StatusRow& row : kStatuses) {
        if (row.status == status) {
            return row.meaning;
        }
    }
    return "unknown";
}

} // namespace

// Works in a fixed order: pick out the common options, answer help and version, find the command,
// refuse options that contradict each other, open the log, run the command, and record its status.
// Whatever returns before the log is opened leaves no line in it.
int main(int argc, char** argv) {
    // -q, -v and --log may stand anywhere, before the command or among its options.
    std::vector<std::string_view> args;
    Common common;
    // Starts at 1 to pass over the program's name. The views in args point into argv, which lasts
    // as long as the program, so nothing has to be copied.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Passes the option and its value on together, unread. When the option is the last word
        // there is no value to take; it then falls through to the final branch, and the command
        // reports the missing value, as run_list does for --search.
        if (takes_value(arg) && i + 1 < argc) {
            args.push_back(arg);
            args.push_back(argv[++i]);
        } else if (arg == "-q" || arg == "--quiet") {
            common.quiet = true;
        } else if (arg == "-v" || arg == "--verbose") {
            common.verbose = true;
        } else if (arg == "--log") {
            // Reported here because the commands do not get to see --log.
            if (i + 1 >= argc) {
                return usage_error("--log needs a file");
            }
            // The value is consumed together with the option, so it cannot be mistaken for the
            // command. When --log is given twice, the last file counts.
            common.log = std::string(argv[++i]);
        } else {
            args.push_back(arg);
        }
    }
    // Also reached when only common options were given, such as -q alone. The code below reads
    // args[0], so this check has to come first.
    if (args.empty()) {
        return usage_error("no command given");
    }
    // Tested after the common options were taken out, so -v --help is recognised as well.
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        // help remove and --help remove both print the details of one command; words after its
        // name are ignored.
        if (args.size() > 1) {
            if (const Command* c = find_command(args[1])) {
                print_command_help(*c);
                return kOk;
            }
            return usage_error("unknown command: " + std::string(args[1]));
        }
        print_help();
        return kOk;
    }
    // Handled before the look-up because --version is no row of the table and would be refused as
    // an unknown command.
    if (args[0] == "--version") {
        std::cout << "clearvane-cli " << cv::settings::AppShortVersion << " (Removal Engine "
                  << cv::settings::DaemonServerVersion << ")\n";
        return kOk;
    }
    const Command* command = find_command(args[0]);
    if (command == nullptr) {
        return usage_error("unknown command: " + std::string(args[0]));
    }
    // The command's own name is left out: remove PATH --yes gives the two words PATH and --yes.
    const std::vector<std::string_view> rest(args.begin() + 1, args.end());
    // All the words are looked at before anything runs, so remove PATH --help prints the help and
    // removes nothing.
    for (std::string_view arg : rest) {
        if (arg == "--help" || arg == "-h") {
            print_command_help(*command);
            return kOk;
        }
    }
    if (common.quiet && common.verbose) {
        return usage_error("-q and -v exclude each other");
    }
    // Checked here once for all the commands, before the log is opened or any work starts, so a
    // contradictory pair has no effect on the disk.
    if (std::ranges::find(rest, "--json") != rest.end() &&
        std::ranges::find(rest, "--json-lines") != rest.end()) {
        return usage_error("--json and --json-lines exclude each other");
    }
    if (common.log) {
        // Opened before the command runs: if the log cannot be written, a removal must not have
        // started yet. The function returns the reason when it fails and nothing when it succeeds.
        if (const auto why = open_action_log(*common.log)) {
            std::cerr << "clearvane-cli: cannot open the log file: " << *why << "\n";
            return kError;
        }
    }
    // The text for the log line: the name from the table and then the remaining words, one space
    // between them. Common options are no longer in it, so analyze PATH -q --json is recorded as
    // analyse PATH --json.
    std::string words(command->name);
    for (std::string_view arg : rest) {
        words += ' ';
        words += arg;
    }
    // Declared in main so that it lives through the whole run of the command. std::cout must stop
    // using it before main returns, since the stream is flushed once more at exit.
    Discard discard;
    // rdbuf puts the new buffer in place and returns the old one, which is kept for the way back.
    // A null pointer here means that nothing was redirected.
    std::streambuf* const results = common.quiet ? std::cout.rdbuf(&discard) : nullptr;
    int status = command->run(rest);
    // Sends out what the command left in the buffer before any message about the log or the
    // status. It must also come before the old buffer is put back, so that text written under -q
    // still goes to Discard.
    std::cout.flush();
    if (results != nullptr) {
        // Puts the original buffer back while discard still exists.
        std::cout.rdbuf(results);
    }
    // Called whether or not --log was given. The message reads *common.log, so log_action must
    // return false only when a log file was asked for.
    if (!log_action(words, status)) {
        std::cerr << "clearvane-cli: cannot write to the log file " << *common.log << "\n";
        // A lost log line turns success into an error, but a command that has already failed keeps
        // its own status, which says more: 9 stays 9.
        if (status == kOk) {
            status = kError;
        }
    }
    // Comes last so that it shows the status the program really returns, including a change made
    // just above for the log. It goes to standard error and so does not mix with results that a
    // script reads.
    if (common.verbose) {
        std::cerr << "clearvane-cli: status " << status << ": " << meaning_of(status) << "\n";
    }
    return status;
}
