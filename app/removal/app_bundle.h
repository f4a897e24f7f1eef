// Where the running application's own bundle is, as the main bundle would say: the .app folder
// around Contents/MacOS, or the executable's own folder when it is not inside a bundle.
#pragma once

#include <string>

namespace cv {

std::string main_bundle_path();
// main_bundle_path() + "/Contents": where the plan, instruction and update files live.
std::string main_bundle_contents_path();
// Contents folder of the bundle at bundle_path.
std::string contents_path_of(const std::string& bundle_path);

} // namespace cv
