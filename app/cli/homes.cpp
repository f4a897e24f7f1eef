/*
 * Turns command-line words into a choice of users, and that choice into the accounts whose homes
 * are swept. Parsing only records what was asked; the lookup and the checks happen later, in
 * choose_homes. A user named outright or found at the console must pass the home check or the
 * whole choice is refused, while --all-users passes over accounts that fail it. Look at refusal
 * before accounts, which may already hold earlier entries when a later one is refused.
 */
#include "app/cli/homes.h"

#include "platform/fs/fs.h"

#include <algorithm>

namespace cv::cli {
namespace {

constexpr uid_t kFirstUser = 500;

// "nobody" here, and -2 as the Mac writes it.
bool is_nobody(uid_t uid) {
    // Both values lie above kFirstUser, so the lower bound in choose_homes does not keep them out:
    // -2 as a 32-bit uid_t is 4294967294.
    return uid == 65534 || uid == static_cast<uid_t>(-2);
}

// A home folder of the account's own, not "/" or a folder that is not there.
bool has_own_home(const sys::Account& account) {
    if (account.home.empty() || account.home == "/") {
        return false;
    }
    const auto attributes = fs::attributes(account.home);
    return attributes && attributes->type == fs::FileType::Directory &&
           attributes->owner == account.uid;
}

} // namespace

bool take_home_option(const std::vector<std::string_view>& args, std::size_t& i,
                      HomeChoice& choice) {
    const std::string_view arg = args[i];
    if (arg == "--console-user") {
        choice.console_user = true;
    } else if (arg == "--all-users") {
        choice.all_users = true;
    } else if (arg == "--user") {
        if (i + 1 < args.size()) {
            // i is left on the name, so the caller's own step moves past both: with --user at
            // args[3], i ends at 4.
            choice.users.emplace_back(args[++i]);
        } else {
            choice.users.emplace_back();
        }
    } else if (arg.starts_with("--user=")) {
        choice.users.emplace_back(arg.substr(7));
    } else {
        return false;
    }
    return true;
}

ChosenHomes choose_homes(const HomeChoice& choice) {
    ChosenHomes out;
    const auto add = [&](const sys::Account& account) {
        // Compared by uid, so a user both named and at the console is added once, at the first
        // place.
        const bool known = std::any_of(out.accounts.begin(), out.accounts.end(),
                                       [&](const sys::Account& a) { return a.uid == account.uid; });
        if (!known) {
            out.accounts.push_back(account);
        }
    };
    const auto named = [&](const sys::Account& account) {
        if (!has_own_home(account)) {
            out.refusal = "the home folder of " + account.name + ", " + account.home +
                          ", is not a folder of " + account.name + "'s own";
            return false;
        }
        add(account);
        return true;
    };
    if (!choice.any()) {
        out.refusal = "run as root, remove does not know whose home folders to clean (root's own "
                      "is nobody's): name them with --user NAME, --console-user or --all-users";
        return out;
    }
    for (const std::string& name : choice.users) {
        const auto account = sys::account_named(name);
        if (!account) {
            out.refusal = "there is no user named \u201c" + name + "\u201d";
            return out;
        }
        if (!named(*account)) {
            return out;
        }
    }
    if (choice.console_user) {
        const auto owner = sys::console_owner();
        const auto account = owner ? sys::account_of(*owner) : std::nullopt;
        if (!account) {
            out.refusal = "nobody is logged in at the console";
            return out;
        }
        if (!named(*account)) {
            return out;
        }
    }
    if (choice.all_users) {
        // Counts accounts that pass, including those add drops as known, so --user NAME with
        // --all-users is not refused when NAME is the only one.
        std::size_t found = 0;
        for (const sys::Account& account : sys::accounts()) {
            if (account.uid >= kFirstUser && !is_nobody(account.uid) && has_own_home(account)) {
                add(account);
                ++found;
            }
        }
        if (found == 0) {
            out.refusal = "no user has a home folder of their own";
            return out;
        }
    }
    return out;
}

} // namespace cv::cli
