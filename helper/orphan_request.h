// Root's part of removing the system's leftovers of removed applications for a user: the user
// names the items, but root takes none on the user's word. It finds the user's orphans again
// itself, from what it reads, keeps every item asked for that is not among the system items it
// found (another application's, Apple's, the user's own, a path that is no item), asks an
// administrator to allow exactly the rest, shown in full, and then moves each to its Trash unless
// it has changed since it was judged (a link in its place is never followed, nor moved).
#pragma once

#include "platform/elevation/elevation.h"

#include <functional>
#include <string>
#include <sys/types.h>

namespace cv::orphan_request {

// What the administrator is asked, with the prompt's text; answers the decision.
using Ask = std::function<elevation::Decision(const std::string& shown)>;

// The reply to Listener_Msg_DeleteOrphans: (NSXPCListener_Protocol.h) for `user`, whose home
// root knows, asking the administrator through `ask`.
std::string serve(const std::string& request, uid_t user, const std::string& home, const Ask& ask);

} // namespace cv::orphan_request
