/*
 * Turns a drag's URLs into either one bundle path or the words of an alert. The tests run in a
 * fixed order, from the number of URLs through the kind of URL to what the disk holds at the path.
 * The first that fails returns with text and info set and bundle left empty, so a caller can tell
 * the outcomes apart by bundle alone.
 */
#include "app/ui/app_drop.h"

#include "platform/fs/fs.h"

namespace cv::ui {
namespace {

const char* const kWhat = "Drag an application (a name ending in .app) from the file manager onto "
                          "the window to analyse it.";

std::string quoted(const std::string& s) {
    return "\u201C" + s + "\u201D";
}

std::string last_component(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ends_with(const std::string& s, const std::string& end) {
    // Case counts, and a string that is nothing but the suffix does not match.
    return s.size() > end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

} // namespace

DroppedItem judge_drop(const QList<QUrl>& urls) {
    DroppedItem d;
    if (urls.size() != 1) {
        d.text = "Drop one application at a time.";
        d.info = std::to_string(urls.size()) +
                 " items were dropped; Clearvane analyses one application at a time.";
        return d;
    }
    const QUrl& url = urls.front();
    if (!url.isLocalFile()) {
        d.text = quoted(url.toDisplayString().toStdString()) + " is not a file on this computer.";
        d.info = kWhat;
        return d;
    }
    std::string path = url.toLocalFile().toStdString();
    // With its slash, "/Applications/Foo.app/" would give an empty name and miss the ".app" test
    // further down. The size test leaves "/" itself whole.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const std::string name = last_component(path);
    if (!fs::exists_no_follow(path)) {
        d.text = quoted(name) + " is not there.";
        d.info = "Nothing was found at " + path + ".";
        return d;
    }
    // The list holds a link's target, not the link: the one it names is the one to analyse.
    if (fs::is_symbolic_link_or_alias(path)) {
        d.text = quoted(name) + " is a link, not an application.";
        d.info = "Drag the application it leads to instead.";
        return d;
    }
    if (!fs::is_directory(path)) {
        d.text = quoted(name) + " is a file, not an application.";
        d.info = kWhat;
        return d;
    }
    if (!ends_with(path, ".app") && !ends_with(path, ".prefPane")) {
        d.text = quoted(name) + " is a folder, not an application.";
        d.info = kWhat;
        return d;
    }
    d.bundle = std::move(path);
    return d;
}

} // namespace cv::ui
