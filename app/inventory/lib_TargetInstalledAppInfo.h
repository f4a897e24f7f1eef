// One installed application or preference pane. Records are shared by the list, the name map and
// the selection, and written from the size task's thread while the main thread reads them, so
// every field is read and replaced whole under the record's lock. A scan makes thousands at a
// time: one lock per record, and the icons and the date are made only when someone asks.
#pragma once

#include "app/inventory/image_ref.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace cv {

inline constexpr const char* kNotAvailable = "N/A";

class lib_TargetInstalledAppInfo {
public:
    using KeyValue = std::variant<std::monostate, std::string, std::uint64_t, Image>;

    // What the inventory scan reads of one bundle, taken whole.
    struct Scanned {
        std::string install_path = kNotAvailable;
        std::string name = kNotAvailable;
        std::string publisher = kNotAvailable;
        std::string classification = kNotAvailable;
        std::string version = kNotAvailable;
        // The installation time, as text when first asked for; without it, the modification
        // time of the item at install_path as it is then.
        std::optional<std::chrono::system_clock::time_point> modified;
        bool modified_from_path = false;
        // The icon the system shows for the item at install_path.
        bool file_icon = false;
        // The large icon: the image file install_path + "/Contents/Resources/" + this, when that
        // is a regular file once someone asks for it; none when empty.
        std::string large_icon_resource;
    };

    lib_TargetInstalledAppInfo() = default;
    explicit lib_TargetInstalledAppInfo(Scanned scanned);
    lib_TargetInstalledAppInfo(const lib_TargetInstalledAppInfo&) = delete;
    lib_TargetInstalledAppInfo& operator=(const lib_TargetInstalledAppInfo&) = delete;

    Image mpu_image_Icons() const;
    void setMpu_image_Icons(Image v);
    Image mpu_image_LargeIcons() const;
    void setMpu_image_LargeIcons(Image v);
    std::string mpu_str_Name() const { return get(name_); }
    void setMpu_str_Name(std::string v) { set(name_, std::move(v)); }
    std::string mpu_str_InstallPath() const { return get(install_path_); }
    void setMpu_str_InstallPath(std::string v);
    std::string mpu_str_Publisher() const { return get(publisher_); }
    void setMpu_str_Publisher(std::string v) { set(publisher_, std::move(v)); }
    std::string mpu_str_Classification() const { return get(classification_); }
    void setMpu_str_Classification(std::string v) { set(classification_, std::move(v)); }
    std::string mpu_str_InstalledTime() const;
    void setMpu_str_InstalledTime(std::string v);
    std::string mpu_str_Size() const { return get(size_text_); }
    void setMpu_str_Size(std::string v) { set(size_text_, std::move(v)); }
    std::string mpu_str_ExactSize() const { return get(exact_size_); }
    void setMpu_str_ExactSize(std::string v) { set(exact_size_, std::move(v)); }
    std::uint64_t mpu_ull_Size() const { return size_.load(); }
    void setMpu_ull_Size(std::uint64_t v) { size_.store(v); }
    std::string mpu_str_DirCount() const { return get(dir_count_); }
    void setMpu_str_DirCount(std::string v) { set(dir_count_, std::move(v)); }
    std::string mpu_str_FileCount() const { return get(file_count_); }
    void setMpu_str_FileCount(std::string v) { set(file_count_, std::move(v)); }
    std::string mpu_str_Version() const { return get(version_); }
    void setMpu_str_Version(std::string v) { set(version_, std::move(v)); }

    // Key-value access by field name, for sorting and display bindings. Unknown keys give
    // monostate; setting an unknown key or a value of the wrong type does nothing and says NO.
    KeyValue valueForKey(std::string_view key) const;
    bool setValueForKey(std::string_view key, const KeyValue& value);

    // The field names in declaration order.
    static std::array<std::string_view, 13> keys();

private:
    std::string get(const std::string& field) const {
        std::lock_guard lock(mutex_);
        return field;
    }
    void set(std::string& field, std::string value) {
        std::lock_guard lock(mutex_);
        field = std::move(value);
    }
    // Make the icons the scan found but nobody asked for yet, from the path as it is now.
    void make_pending_icon() const;
    void make_pending_large_icon() const;
    void make_pending_installed_time() const;

    mutable std::mutex mutex_;
    mutable Image icons_;
    mutable Image large_icons_;
    std::string name_ = kNotAvailable;
    std::string install_path_ = kNotAvailable;
    std::string publisher_ = kNotAvailable;
    std::string classification_ = kNotAvailable;
    mutable std::string installed_time_ = kNotAvailable;
    std::string size_text_ = kNotAvailable;
    std::string exact_size_;
    std::atomic<std::uint64_t> size_{0};
    std::string dir_count_ = kNotAvailable;
    std::string file_count_ = kNotAvailable;
    std::string version_ = kNotAvailable;
    // What the scan found and nobody asked for yet (see Scanned).
    mutable std::string large_icon_resource_;
    mutable std::optional<std::chrono::system_clock::time_point> modified_;
    mutable bool modified_from_path_ = false;
    mutable bool file_icon_pending_ = false;
};

using AppRecord = std::shared_ptr<lib_TargetInstalledAppInfo>;

} // namespace cv
