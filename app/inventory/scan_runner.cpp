#include "app/inventory/scan_runner.h"

#include <utility>

namespace cv {

void ScanRunner::request(ScanRequest scan) {
    scan.generation = ++generation_;
    if (!running_) {
        read(std::move(scan));
        return;
    }
    // The scan in flight is no longer what the list will show; only the last request is read
    // next, and nothing asked of an earlier one is lost.
    if (waiting_ && waiting_->prepare) {
        scan.prepare = [earlier = std::move(waiting_->prepare), later = std::move(scan.prepare)] {
            earlier();
            if (later) {
                later();
            }
        };
    }
    waiting_ = std::move(scan);
}

bool ScanRunner::pending() const {
    return (waiting_ && waiting_->generation == generation_) ||
           (running_ && *running_ == generation_);
}

void ScanRunner::read_waiting() {
    if (running_ || !waiting_) {
        return;
    }
    ScanRequest next = std::move(*waiting_);
    waiting_.reset();
    read(std::move(next));
}

void ScanRunner::read(ScanRequest scan) {
    running_ = scan.generation;
    read_(std::move(scan));
}

} // namespace cv
