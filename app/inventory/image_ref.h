// An image as the record keeps it: where it comes from, decoded only when a window shows it.
#pragma once

#include <memory>
#include <string>

namespace cv {

struct ImageRef {
    enum class Kind {
        FileIcon,  // the icon the system shows for the item at path
        ImageFile, // the image stored in the file at path
        Resource,  // a named image resource of the application
    };
    Kind kind;
    std::string path; // for Resource: the resource name

    bool operator==(const ImageRef&) const = default;
};

using Image = std::shared_ptr<const ImageRef>;

inline Image make_image(ImageRef::Kind kind, std::string path) {
    return std::make_shared<const ImageRef>(ImageRef{kind, std::move(path)});
}

} // namespace cv
