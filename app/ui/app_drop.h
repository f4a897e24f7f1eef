// What a file manager's drag brings the window: the one application bundle it names, or why it
// names none.
#pragma once

#include <QList>
#include <QUrl>
#include <optional>
#include <string>

namespace cv::ui {

struct DroppedItem {
    // The bundle's path, without a trailing slash, when the drop is one bundle on this computer.
    std::optional<std::string> bundle;
    // Otherwise the alert's text and its detail.
    std::string text;
    std::string info;
};

DroppedItem judge_drop(const QList<QUrl>& urls);

} // namespace cv::ui
