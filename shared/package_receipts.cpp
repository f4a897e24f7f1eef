/*
 * Reads the package receipts into memory, works out from them which paths a removal may take, and
 * then takes those that were allowed. A receipt that cannot be read is recorded in
 * Receipts::unread rather than dropped, and one such record makes find() keep every item it lists.
 * find() splits the receipts into the application's own and the others, whose paths protect what
 * both list. It judges files before folders, because a folder may go only when all it holds goes
 * too. remove() relies on the resulting order and skips what carries a reason to stay.
 */
#include "shared/package_receipts.h"

#include "platform/fs/fs.h"
#include "platform/plist/plist.h"
#include "platform/securefs/securefs.h"
#include "platform/text/text.h"
#include "shared/guarded_removal.h"
#include "shared/keep_rules.h"
#include "shared/lib_funs.h"

#include <algorithm>
#include <map>
#include <set>

namespace cv::receipts {
namespace {

// A Mac keeps some hundreds; the paths of all of them together are the budget of one look.
constexpr std::size_t kMaxReceipts = 4096;
// 4194304 entries, summed over all receipts and not allowed to each.
constexpr std::size_t kMaxAllPaths = std::size_t{1} << 22;
// The sweep of plain files and of the receipt's own files; remove() takes every sweep other than
// kSweepTrashIfEmpty down its file branch.
constexpr const char* kTrash = "fun_File_DirRemoveToTrash";

// The ending brings its own dot: "com.example.app" and ".bom" give
// "/private/var/db/receipts/com.example.app.bom".
std::string receipt_file(const std::string& id, const char* ending) {
    return std::string(kReceiptsFolder) + "/" + id + ending;
}

// The install prefix as an absolute path: "/" for none, never one that climbs.
std::optional<std::string> prefix_of(const std::string* text) {
    if (text == nullptr || text->empty()) {
        return std::string("/");
    }
    // The added slash makes a relative prefix absolute, so "usr/local" becomes "/usr/local".
    auto normal = text::lexically_normal_path("/" + *text);
    if (!normal || text->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    // Looked for in the raw text, since a normalised path no longer shows that it climbed. Whole
    // components are compared: "Applications/../Users" is refused, while a folder named "a..b"
    // passes.
    for (const std::string& c : text::path_components(*text)) {
        if (c == "..") {
            return std::nullopt;
        }
    }
    return normal;
}

// Takes the .plist first and the .bom only once the identifier and prefix hold. Each failure adds
// exactly one entry to out.unread and gives none, so the caller can go on to the next receipt
// without losing the fact that something is unknown.
std::optional<Receipt> read_one(const securefs::SafeFolder& folder, const std::string& id,
                                Receipts& out) {
    const auto unread = [&](const char* ending, std::string why) {
        out.unread.push_back({receipt_file(id, ending), std::move(why)});
        return std::nullopt;
    };
    // The owner asked for is 0, root, and the size is bounded by what the parser would take
    // anyway.
    const securefs::OwnedFile info =
        securefs::read_owned_file(folder, id + ".plist", 0, plist::Limits{}.max_bytes);
    if (info.state != securefs::OwnedFile::State::Read) {
        return unread(".plist", info.state == securefs::OwnedFile::State::Refused
                                    ? info.reason
                                    : std::string("it is gone"));
    }
    // A list that does not parse leaves package null, so one test covers both failures, and value
    // may be used freely after it. The identifier must equal the file name because the .bom is
    // looked up by that name and find() matches the application by it.
    const auto value = plist::parse(info.bytes);
    const std::string* package = value ? value->find_string("PackageIdentifier") : nullptr;
    if (package == nullptr || *package != id) {
        return unread(".plist", "it is not the receipt of the package it is named after");
    }
    auto prefix = prefix_of(value->find_string("InstallPrefixPath"));
    if (!prefix) {
        return unread(".plist", "its install prefix climbs out of the root");
    }
    const securefs::OwnedFile bom_file =
        securefs::read_owned_file(folder, id + ".bom", 0, bom::Limits{}.max_bytes);
    // A missing .bom is an unread receipt, not one with no paths: an empty list would let another
    // package's removal take files this one may share.
    if (bom_file.state != securefs::OwnedFile::State::Read) {
        return unread(".bom", bom_file.state == securefs::OwnedFile::State::Refused
                                  ? bom_file.reason
                                  : std::string("the receipt has no bill of materials"));
    }
    auto entries = bom::read_paths(bom_file.bytes);
    if (!entries) {
        return unread(".bom", "it is not a bill of materials this reader takes");
    }
    return Receipt{id, std::move(*prefix), std::move(*entries)};
}

// One path of a receipt on the disk: absolute, "." and ".." taken out, or none when it climbs
// or names a component the format cannot mean.
std::optional<std::string> absolute(const Receipt& r, const std::string& relative) {
    // path_components gives "/" as the first component of an absolute path, so an entry that is
    // itself absolute is refused along with those that climb.
    for (const std::string& c : text::path_components(relative)) {
        if (c == "." || c == ".." || c == "/") {
            return std::nullopt;
        }
    }
    // With the prefix "/Applications", the entry "Foo.app/Contents" becomes
    // "/Applications/Foo.app/Contents".
    return text::lexically_normal_path(text::append_path_component(r.prefix, relative));
}

// The form in which paths are stored and looked up in listed_by_others and going. Both sides of a
// lookup must pass through it, or two spellings of one path would miss each other.
std::string key_of(const std::string& path) {
    return text::file_name_key(path);
}

// Every absolute path lies in "/", so that prefix is answered without a comparison.
bool lies_in(const std::string& path, const std::string& folder) {
    return folder == "/" || text::is_within_ascii_ignoring_case(path, folder);
}

// Inside a folder of /Users other than the one all users share.
bool in_a_home(const std::string& path) {
    // "/Users/me/x" splits into "/", "Users", "me" and "x", so the home's name is at index 2.
    // "/Users" alone has two components and is not in a home.
    const std::vector<std::string> c = text::path_components(path);
    return c.size() >= 3 && text::equals_ascii_ignoring_case(c[1], "Users") &&
           !text::equals_ascii_ignoring_case(c[2], "Shared");
}

// Why the item is not on the disk what the receipt says it installed, or none: a folder must be
// a folder, anything else a file or a link (taken as itself), and the way there no link.
std::optional<std::string> not_as_installed(const std::string& path, bom::Type type) {
    // For an item directly in the root, such as "/Foo", rfind gives 0 and the maximum of 1 keeps
    // the slash, so the parent is "/" and not empty. Only the parent is resolved: a link as the
    // last component is the item itself.
    const std::string parent = path.substr(0, std::max<std::size_t>(1, path.rfind('/')));
    if (!text::equals_ascii_ignoring_case(securefs::real_path_or_same(parent), parent)) {
        return "it is reached through a link";
    }
    const auto a = fs::attributes(path);
    if (!a) {
        return "it cannot be looked at";
    }
    const bool folder = a->type == fs::FileType::Directory;
    if ((type == bom::Type::Folder) != folder) {
        return folder ? "it is a folder where the package installed a file"
                      : "it is no folder where the package installed one";
    }
    return std::nullopt;
}

} // namespace

Receipts read_receipts() {
    Receipts out;
    auto folder = securefs::SafeFolder::open(kReceiptsFolder);
    if (!folder) {
        // No folder means no receipts, which is a complete answer and withholds nothing. Any other
        // failure leaves the contents unknown.
        if (folder.error().code != ENOENT) {
            out.unread.push_back({kReceiptsFolder, folder.error().message});
        }
        return out;
    }
    if (const auto why = securefs::owned_folder_refusal(*folder, 0)) {
        out.unread.push_back({kReceiptsFolder, *why});
        return out;
    }
    auto names = fs::list_directory(folder->held_path());
    if (!names) {
        out.unread.push_back({kReceiptsFolder, names.error().message});
        return out;
    }
    // A fixed order makes the results, and the receipt at which a limit is hit, independent of how
    // the disk lists the folder.
    std::sort(names->begin(), names->end());
    std::size_t paths = 0;
    for (const std::string& name : *names) {
        constexpr std::string_view kEnding = ".plist";
        if (name.size() <= kEnding.size() || !name.ends_with(kEnding)) {
            continue;
        }
        // Unread receipts use up the limit too. Stopping here adds an unread entry, so find()
        // keeps everything instead of judging from part of the receipts.
        if (out.receipts.size() + out.unread.size() >= kMaxReceipts) {
            out.unread.push_back({kReceiptsFolder, "it holds more receipts than are read"});
            break;
        }
        const std::string id = name.substr(0, name.size() - kEnding.size());
        if (auto r = read_one(*folder, id, out)) {
            paths += r->entries.size();
            // The receipt that crosses the budget is not stored; its unread entry stands for it
            // and for all that follow.
            if (paths > kMaxAllPaths) {
                out.unread.push_back(
                    {receipt_file(id, ".bom"), "the receipts list too many paths"});
                break;
            }
            out.receipts.push_back(std::move(*r));
        }
    }
    return out;
}

std::vector<leftovers::Found> find(const leftovers::Claims& claims,
                                   const std::vector<leftovers::Application>& installed,
                                   const Receipts& all) {
    const std::string& bundle = claims.target().install_path;
    std::vector<const Receipt*> ours;
    std::vector<const Receipt*> others;
    for (const Receipt& r : all.receipts) {
        bool lists_bundle = false;
        for (const bom::Entry& e : r.entries) {
            const auto path = absolute(r, e.path);
            if (path && text::equals_ascii_ignoring_case(*path, bundle)) {
                lists_bundle = true;
                break;
            }
        }
        // An identifier match that itself comes with a reason to keep does not make the receipt
        // ours. Such a receipt joins the others, and its paths then protect the items they name.
        const auto by_id = claims.by_identifier(r.id, kReceiptsFolder, false);
        (lists_bundle || (by_id && !by_id->kept) ? ours : others).push_back(&r);
    }
    std::vector<leftovers::Found> out;
    if (ours.empty()) {
        return out;
    }
    // What another receipt lists stays, whoever installed it first.
    std::map<std::string, std::string> listed_by_others;
    for (const Receipt* r : others) {
        for (const bom::Entry& e : r->entries) {
            if (const auto path = absolute(*r, e.path)) {
                // emplace leaves an existing entry alone, so a path listed by several packages is
                // reported under the first of them in receipt order.
                listed_by_others.emplace(key_of(*path), r->id);
            }
        }
    }
    // Empty exactly when nothing is unread; kept_for and the receipt files below both test it that
    // way.
    std::string unknown;
    for (const Unread& u : all.unread) {
        unknown += (unknown.empty() ? "" : ", ") + u.path + " (" + u.why + ")";
    }
    const std::vector<std::string> homes = removal_homes();

    // The other installed application the path is, lies in or holds.
    const auto holds_another = [&](const std::string& path) -> std::optional<std::string> {
        // Tested in both directions: a path within another application's bundle belongs to it, and
        // a folder above that bundle would take it along.
        for (const leftovers::Application& app : installed) {
            if (!app.install_path.empty() &&
                !text::equals_ascii_ignoring_case(app.install_path, bundle) &&
                (leftovers::is_inside_path(path, app.install_path) ||
                 leftovers::is_inside_path(app.install_path, path))) {
                return app.install_path;
            }
        }
        return std::nullopt;
    };

    for (const Receipt* r : ours) {
        const leftovers::Reason file_reason{r->id, kRulePackageFile, receipt_file(r->id, ".bom"),
                                            r->prefix};
        // Why an item of this receipt stays, or none.
        const auto kept_for = [&](const std::string& path,
                                  bom::Type type) -> std::optional<std::string> {
            // The tests run in this order and the first that applies gives the reason shown. This
            // one comes first because it holds for every path alike.
            if (!unknown.empty()) {
                return "what another receipt lists is unknown: " + unknown;
            }
            // What the user keeps stays; a folder is kept by what stays in it, so that keeping
            // one file never keeps the rest of its folder.
            if (auto kept =
                    type == bom::Type::Folder ? std::nullopt : keep::scoped_why_kept(path)) {
                return kept;
            }
            if (!lies_in(path, r->prefix)) {
                return "it lies outside the package's install prefix " + r->prefix;
            }
            if (const auto other = listed_by_others.find(key_of(path));
                other != listed_by_others.end()) {
                return "the package " + other->second + " installed it too";
            }
            // A home's items are its user's to remove in the user's own rights, never root's
            // on a package's word.
            if (in_a_home(path) || std::any_of(homes.begin(), homes.end(), [&](const auto& home) {
                    return text::is_within_ascii_ignoring_case(path, home);
                })) {
                return "it lies in a home folder";
            }
            if (const auto app = holds_another(path)) {
                return "the installed application " + *app + " holds it";
            }
            const std::string name = text::last_path_component(path);
            if (leftovers::is_system_name(name)) {
                return "it is the system's";
            }
            if (claims.is_others_item(name)) {
                return "another installed application's identifier names it";
            }
            if (const RemovalTarget target = removal_target(path, homes); !target.resolved) {
                return target.refusal;
            }
            return not_as_installed(path, type);
        };

        std::set<std::string> going; // keys of what this removal takes, files and folders
        std::vector<std::pair<std::string, bom::Type>> folders;
        for (const bom::Entry& e : r->entries) {
            const auto path = absolute(*r, e.path);
            // A link whose target is gone still exists here, since the link itself is what would
            // be removed.
            if (!path || leftovers::is_inside_path(*path, bundle) || !fs::exists_no_follow(*path)) {
                continue;
            }
            if (e.type == bom::Type::Folder) {
                // Folders wait until all files of the receipt are judged, because their verdict
                // reads going.
                folders.emplace_back(*path, e.type);
                continue;
            }
            auto kept = kept_for(*path, e.type);
            if (!kept) {
                // Only what has no reason to stay is entered, so a kept file also keeps each
                // listed folder above it.
                going.insert(key_of(*path));
            }
            out.push_back({*path, kTrash, file_reason, std::move(kept)});
        }
        // Deepest first, so that a folder is judged once what it holds has been.
        std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
            // "/Library/Foo/Plug" has four components and "/Library/Foo" three, so Plug is judged
            // first and, if it goes, is already in going when Foo is listed.
            return text::path_components(a.first).size() > text::path_components(b.first).size();
        });
        for (const auto& [path, type] : folders) {
            // The folders on the way (/Library, /Applications, a system folder, the folder that
            // holds the bundle or another application) were there before the package and are
            // no part of what it left.
            if (leftovers::is_inside_path(bundle, path) ||
                leftovers::is_system_name(text::last_path_component(path)) ||
                !removal_target(path, homes).resolved || holds_another(path)) {
                // Left out altogether, where a folder that fails kept_for is listed with its
                // reason.
                continue;
            }
            auto kept = kept_for(path, type);
            if (!kept) {
                // The disk is listed, not the receipt, so a file that appeared after the install
                // and that no receipt names keeps its folder.
                const auto names = fs::list_directory(path);
                if (!names) {
                    kept = "it cannot be listed";
                } else {
                    for (const std::string& name : *names) {
                        const std::string inside = text::append_path_component(path, name);
                        if (!going.count(key_of(inside)) &&
                            !text::equals_ascii_ignoring_case(inside, bundle)) {
                            kept = "it holds " + inside + ", which stays";
                            break;
                        }
                    }
                }
            }
            if (!kept) {
                going.insert(key_of(path));
            }
            out.push_back({path, leftovers::kSweepTrashIfEmpty, file_reason, std::move(kept)});
        }
        // Judged apart from the paths above: a listed file that stays does not by itself keep the
        // receipt.
        for (const char* ending : {".plist", ".bom"}) {
            const std::string file = receipt_file(r->id, ending);
            if (fs::exists_no_follow(file)) {
                out.push_back(
                    {file, kTrash, leftovers::Reason{r->id, kRulePackageReceipt, kReceiptsFolder},
                     unknown.empty() ? keep::scoped_why_kept(file)
                                     : std::optional<std::string>(
                                           "what another receipt lists is unknown: " + unknown)});
            }
        }
    }
    return out;
}

// Must run in the order given: a folder goes only while empty, so its contents have to be gone
// before its turn.
void remove(const std::vector<leftovers::Found>& allowed) {
    for (const leftovers::Found& f : allowed) {
        if (f.kept) {
            continue;
        }
        if (f.sweep == leftovers::kSweepTrashIfEmpty) {
            lib_funs::fun_File_DirRemoveToTrashIfEmpty(f.path);
        } else if (const auto a = fs::attributes(f.path); a && a->type != fs::FileType::Directory) {
            // A folder put where a file was allowed is no part of what was allowed.
            lib_funs::fun_File_DirRemoveToTrash(f.path);
        }
    }
}

} // namespace cv::receipts
