#include "app/removal/plan_place.h"

#include "platform/fs/fs.h"
#include "platform/sys/sys.h"
#include "shared/plan/plan_files.h"

namespace cv {
namespace {

bool is_installed(const std::string& contents_path) {
    return contents_path == plan::kHelperContentsPath;
}

std::string quoted(const std::string& s) {
    return "\u201c" + s + "\u201d";
}

} // namespace

PlanPlace plan_place_for_writing(const std::string& contents_path, const std::string& home) {
    PlanPlace place;
    if (fs::may_write_in(contents_path)) {
        place.folder = contents_path;
        return place;
    }
    if (!is_installed(contents_path)) {
        // A copy anywhere else (a disk image, a build): the helper never reads its plan, and a
        // removal from it is refused for that reason, so nothing is lost without one.
        return place;
    }
    // Installed by root: the helper takes the plan from a folder of the user's own instead.
    const std::string folder = plan::user_plan_folder(home);
    if (const Status made = fs::make_private_folder(folder); !made) {
        place.error = "Clearvane cannot write its removal plan: " + quoted(contents_path) +
                      " belongs to the administrator, and its folder in your home, " +
                      quoted(folder) + ", cannot be used (" + made.error().message +
                      "). Remove or rename that folder, then run the analysis again.";
        return place;
    }
    place.folder = folder;
    return place;
}

std::string plan_place_refusal(const std::string& contents_path, const std::string& home) {
    if (fs::may_write_in(contents_path) || !is_installed(contents_path)) {
        return {};
    }
    const std::string folder = plan::user_plan_folder(home);
    const std::string why = "Clearvane cannot write its removal plan: " + quoted(contents_path) +
                            " belongs to the administrator, and its folder in your home, " +
                            quoted(folder) + ", cannot be used (";
    const std::string fix = "). Remove or rename that folder, then run the analysis again.";
    if (const auto a = fs::attributes(folder)) {
        // As make_private_folder judges it: a folder of the user's own, reached without a link.
        if (a->type != fs::FileType::Directory) {
            return why + folder + " is not a folder" + fix;
        }
        if (a->owner != sys::effective_user()) {
            return why + folder + " belongs to uid " + std::to_string(a->owner) + fix;
        }
        return {};
    }
    // The nearest folder that exists must let the user make the rest.
    std::string parent = folder;
    while (parent.size() > 1) {
        parent = parent.substr(0, parent.rfind('/'));
        if (parent.empty()) {
            parent = "/";
        }
        if (fs::exists_no_follow(parent)) {
            break;
        }
    }
    if (!fs::may_write_in(parent)) {
        return why + "create " + folder + ": Permission denied" + fix;
    }
    return {};
}

std::vector<std::string> plan_places(const std::string& contents_path, const std::string& home) {
    if (!is_installed(contents_path)) {
        return {contents_path};
    }
    return plan::plan_folders(home);
}

std::string plan_place_for_reading(const std::string& contents_path, const std::string& home) {
    for (const std::string& folder : plan_places(contents_path, home)) {
        if (fs::exists_no_follow(plan::file_path(folder, plan::kFoldersFilesFile))) {
            return folder;
        }
    }
    return contents_path;
}

} // namespace cv
