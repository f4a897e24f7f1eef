// Put back: the items one removal moved into the user's Trash go back where they were, in the
// user's own rights, as the Finder's Put Back does, and never over anything.
#pragma once

#include "app/removal/history.h"
#include "platform/base/result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cv::history {

struct PutBackItem {
    enum class Outcome {
        PutBack,        // moved back where it was
        WouldPutBack,   // the dry run's word for the same
        WithFolder,     // inside another item, which goes back (or would) with it
        Refused,        // it stays in the Trash, for reason
        CannotComeBack, // deleted, or in root's Trash: not this user's to put back
        AlreadyBack,    // put back before
    };
    std::string path;  // where it was, and goes back to
    std::string entry; // where it is in the Trash
    Outcome outcome = Outcome::Refused;
    std::string reason;            // in words, for every outcome but PutBack and WouldPutBack
    std::vector<std::string> made; // folders made (or that would be made) on the way, in order
};

struct PutBackReport {
    std::int64_t id = 0;
    bool dry_run = false;
    std::vector<PutBackItem> items;
    std::string note; // set: the history could not be updated afterwards, and why

    std::size_t count(PutBackItem::Outcome outcome) const;
    // Of the items in the user's Trash that were still to go back: all, some or none went.
    enum class Result { All, Some, None };
    Result result() const;
};

const char* outcome_name(PutBackItem::Outcome outcome);

// Puts back the items of removal id from the Trash of home's user (the calling user); with
// dry_run, says what it would do and changes nothing. An item goes back only while its entry in
// the Trash is the one moved (device, inode and size as recorded) and nothing stands where it
// was; missing folders on the way are made, in the user's rights, only inside home. Errors:
// the history's (load), or kNoSuchRemoval.
cv::Result<PutBackReport> put_back(const std::string& home, std::int64_t id, bool dry_run);

} // namespace cv::history
