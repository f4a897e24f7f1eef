// The list's array controller: the records the window shows, in order, and the selection. A window
// observes it; the logic runs the same without one.
#pragma once

#include "app/inventory/lib_TargetInstalledAppInfo.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace cv {

class ArrayController {
public:
    // content is the controller's list it presents (mpu_array_TargetInstalledAppInfo).
    explicit ArrayController(std::vector<AppRecord>& content) : content_(content) {}

    const std::vector<AppRecord>& arrangedObjects() const { return content_; }

    // Drops the selection.
    void clearSelection() {
        selection_.reset();
        notify();
    }
    void setSelectionIndex(std::size_t index) {
        selection_ = index < content_.size() ? std::optional(index) : std::nullopt;
        notify();
    }
    std::optional<std::size_t> selectionIndex() const { return selection_; }

    // Removes every record from the presented list.
    void removeAllContent() {
        content_.clear();
        selection_.reset();
        notify();
    }
    void addObject(AppRecord record) {
        content_.push_back(std::move(record));
        notify();
    }
    // The same as removing all and adding records one by one, in one change: the previous
    // content comes back in records, so that the caller decides where it is freed.
    void replaceContent(std::vector<AppRecord>& records) {
        content_.swap(records);
        selection_.reset();
        notify();
    }

    // Called after every change, on the thread that made it (always the main thread).
    void setObserver(std::function<void()> observer) { observer_ = std::move(observer); }

private:
    void notify() const {
        if (observer_) {
            observer_();
        }
    }

    std::vector<AppRecord>& content_;
    std::optional<std::size_t> selection_;
    std::function<void()> observer_;
};

} // namespace cv
