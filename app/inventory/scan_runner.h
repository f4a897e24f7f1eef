// The window's full scans: one is read at a time, and of the requests made meanwhile only the
// last is read next, so the list shows what was asked for last and no scan is read for nothing.
// What an earlier waiting request had to prepare is kept for the one that replaces it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace cv {

struct ScanRequest {
    bool isAppleOnly = false;
    std::string search;
    bool scrollToTop = false;
    // Runs where the scan is read, just before it (the success page's sweep of empty folders).
    std::function<void()> prepare;
    // Set by the runner: tells a result still wanted from one a later listing replaced.
    std::uint64_t generation = 0;
};

// Main thread only; read() starts reading a request elsewhere and returns.
class ScanRunner {
public:
    explicit ScanRunner(std::function<void(ScanRequest)> read) : read_(std::move(read)) {}

    // What the list is to show next: read now, or once the scan in flight has ended.
    void request(ScanRequest scan);
    // A listing made without a scan (the size task's) replaces whatever a scan would list.
    void supersede() { ++generation_; }
    // The scan's result is what the list is to show.
    bool current(const ScanRequest& scan) const { return scan.generation == generation_; }
    // The list waits for a scan: the one it is to show is being read or waits its turn.
    bool pending() const;
    // The scan in flight has been taken over (or set aside); then read_waiting() reads the
    // request that waits, if any.
    void ended() { running_.reset(); }
    void read_waiting();

private:
    void read(ScanRequest scan);
    std::function<void(ScanRequest)> read_;
    std::optional<std::uint64_t> running_;
    std::optional<ScanRequest> waiting_;
    std::uint64_t generation_ = 0;
};

} // namespace cv
