// Image resources by name and record images, rendered for the screen's pixel ratio so they stay
// sharp at 200%. Decoding happens here, only when a view shows an image.
#pragma once

#include "app/inventory/image_ref.h"

#include <QPixmap>
#include <QString>

namespace cv::ui {

// A named image resource ("Main_bg", "Warn", "Bn_About_H", ...) at size in device-independent
// pixels; a null pixmap when no resource has that name.
QPixmap named_image(const QString& name, QSize size, qreal dpr);
bool has_named_image(const QString& name);
// A named image covering size: scaled evenly until it fills it, centred across and cropped, so
// a page background keeps its shapes round at any window size.
QPixmap named_image_cover(const QString& name, QSize size, qreal dpr);

// A record's image: the file's own image for ImageFile (.icns included), the system's icon for
// FileIcon, a named resource for Resource. Null when nothing could be decoded.
QPixmap record_image(const Image& image, QSize size, qreal dpr);

} // namespace cv::ui
