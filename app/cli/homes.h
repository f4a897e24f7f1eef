// Whose homes clearvane-cli remove sweeps when root runs it, as every management system runs its
// scripts: root's own home is nobody's application folder, so root names the users.
#pragma once

#include "platform/sys/sys.h"

#include <string>
#include <string_view>
#include <vector>

namespace cv::cli {

struct HomeChoice {
    std::vector<std::string> users; // --user NAME, each
    bool console_user = false;      // --console-user
    bool all_users = false;         // --all-users
    bool any() const { return !users.empty() || console_user || all_users; }
};

// Takes --user NAME (args[i] and args[i + 1]), --console-user or --all-users into choice and moves
// i past what it took; answers whether args[i] was one of them. A --user without a name is taken
// with an empty one, which choose_homes refuses.
bool take_home_option(const std::vector<std::string_view>& args, std::size_t& i,
                      HomeChoice& choice);

struct ChosenHomes {
    std::vector<sys::Account> accounts; // each once, in the order named
    std::string refusal;                // set: no home to sweep, or one named is not there
};

// The accounts of the choice: --all-users takes every account with a uid of 500 or more
// (the Mac's users start at 501) whose home folder exists and is its own.
ChosenHomes choose_homes(const HomeChoice& choice);

} // namespace cv::cli
