// The 2,000 bundles of the size benchmarks, in /Applications of the sandbox world: each an
// Info.plist, an executable, fifteen resources, a framework two folders down and a link, with
// sizes set by truncation so the tree costs inodes, not pages.
#pragma once

#include "tests/support/fixture.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace cv::bench {

constexpr int kSizeBundles = 2000;

inline bool sized_file(const std::string& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::ftruncate(fd, size) == 0;
    ::close(fd);
    return ok;
}

// Bundles number first .. last - 1 (the first kSizeBundles by default).
inline bool seed_size_bundles(int first = 0, int last = kSizeBundles) {
    unsigned seed = 7;
    for (int b = first; b < last; ++b) {
        char name[32];
        std::snprintf(name, sizeof name, "Bench %05d", b);
        const std::string app = std::string("/Applications/") + name + ".app";
        test::BundleSpec bundle_spec;
        bundle_spec.strings = {{"CFBundleName", name}, {"CFBundleIdentifier", "com.bench.app"}};
        if (!test::make_bundle(app, bundle_spec).ok()) {
            return false;
        }
        const std::string contents = app + "/Contents";
        const std::string framework = contents + "/Frameworks/Kit.framework/Versions/A";
        for (const std::string& dir :
             {contents + "/MacOS", contents + "/Resources", contents + "/Frameworks",
              contents + "/Frameworks/Kit.framework",
              contents + "/Frameworks/Kit.framework/Versions", framework}) {
            if (::mkdir(dir.c_str(), 0755) != 0) {
                return false;
            }
        }
        bool ok = sized_file(contents + "/MacOS/" + name, 40000 + b);
        for (int r = 0; r < 15 && ok; ++r) {
            seed = seed * 1103515245u + 12345u;
            ok = sized_file(contents + "/Resources/res-" + std::to_string(r) + ".dat",
                            static_cast<off_t>(seed % 65536));
        }
        ok = ok && sized_file(framework + "/Kit", 120000);
        ok = ok &&
             ::symlink("Versions/A/Kit", (contents + "/Frameworks/Kit.framework/Kit").c_str()) == 0;
        if (!ok) {
            return false;
        }
    }
    return true;
}

} // namespace cv::bench
