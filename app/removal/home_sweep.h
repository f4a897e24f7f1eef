// The part of a removal that runs in the user's own rights, for another user's home: when root
// removes an application for its users (as a management system does), each home is swept by a
// worker that has only that user's rights, with that user's home and Trash, as the user's own
// removal sweeps it.
#pragma once

#include "platform/base/result.h"
#include "platform/process/process.h"
#include "platform/sys/sys.h"
#include "shared/guarded_removal.h"
#include "shared/lib_funs.h"

#include <string>
#include <vector>

namespace cv {

class HomeSweep {
public:
    // Forks the worker, so call it before the process starts any thread.
    static Result<HomeSweep> start(const sys::Account& account);

    const sys::Account& account() const { return account_; }

    // What the user's sweep would take, found in the user's rights while the application is
    // still there; the worker keeps what the application is for sweep(). Both keep the items
    // named in `kept` and what the user's own exclusions name, as the user's removal would.
    Result<SweepFindings> find(const std::string& path, const std::string& name,
                               const std::string& publisher,
                               const std::vector<std::string>& kept = {});
    // The user-mode sweep of the application find() was asked about; answers what it moved into
    // the user's Trash, and where.
    Result<std::vector<TrashMove>> sweep();
    // Adds a removal (a dictionary of app/removal/history.h, as XML) to the user's history,
    // written in the user's rights; answers what the user should be told, empty when all is well.
    Result<std::string> record_history(const std::string& removal);

private:
    HomeSweep(sys::Account account, process::UserWorker worker)
        : account_(std::move(account)), worker_(std::move(worker)) {}
    sys::Account account_;
    process::UserWorker worker_;
};

} // namespace cv
