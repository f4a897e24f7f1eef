#include "app/removal/plan_place.h"

#include "platform/fs/fs.h"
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
