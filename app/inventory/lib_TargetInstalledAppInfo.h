// One installed application or preference pane. Records are shared by the list, the name map and
// the selection, and written from the size task's thread while the main thread reads them, so
// every field is read and replaced whole under its own lock.
#pragma once

#include "app/inventory/image_ref.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

namespace cv {

template <typename T>
class AtomicField {
public:
    explicit AtomicField(T initial) : value_(std::move(initial)) {}
    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

private:
    mutable std::mutex mutex_;
    T value_;
};

inline constexpr const char* kNotAvailable = "N/A";

class lib_TargetInstalledAppInfo {
public:
    using KeyValue = std::variant<std::monostate, std::string, std::uint64_t, Image>;

    Image mpu_image_Icons() const { return icons_.get(); }
    void setMpu_image_Icons(Image v) { icons_.set(std::move(v)); }
    Image mpu_image_LargeIcons() const { return large_icons_.get(); }
    void setMpu_image_LargeIcons(Image v) { large_icons_.set(std::move(v)); }
    std::string mpu_str_Name() const { return name_.get(); }
    void setMpu_str_Name(std::string v) { name_.set(std::move(v)); }
    std::string mpu_str_InstallPath() const { return install_path_.get(); }
    void setMpu_str_InstallPath(std::string v) { install_path_.set(std::move(v)); }
    std::string mpu_str_Publisher() const { return publisher_.get(); }
    void setMpu_str_Publisher(std::string v) { publisher_.set(std::move(v)); }
    std::string mpu_str_Classification() const { return classification_.get(); }
    void setMpu_str_Classification(std::string v) { classification_.set(std::move(v)); }
    std::string mpu_str_InstalledTime() const { return installed_time_.get(); }
    void setMpu_str_InstalledTime(std::string v) { installed_time_.set(std::move(v)); }
    std::string mpu_str_Size() const { return size_text_.get(); }
    void setMpu_str_Size(std::string v) { size_text_.set(std::move(v)); }
    std::string mpu_str_ExactSize() const { return exact_size_.get(); }
    void setMpu_str_ExactSize(std::string v) { exact_size_.set(std::move(v)); }
    std::uint64_t mpu_ull_Size() const { return size_.load(); }
    void setMpu_ull_Size(std::uint64_t v) { size_.store(v); }
    std::string mpu_str_DirCount() const { return dir_count_.get(); }
    void setMpu_str_DirCount(std::string v) { dir_count_.set(std::move(v)); }
    std::string mpu_str_FileCount() const { return file_count_.get(); }
    void setMpu_str_FileCount(std::string v) { file_count_.set(std::move(v)); }
    std::string mpu_str_Version() const { return version_.get(); }
    void setMpu_str_Version(std::string v) { version_.set(std::move(v)); }

    // Key-value access by field name, for sorting and display bindings. Unknown keys give
    // monostate; setting an unknown key or a value of the wrong type does nothing and says NO.
    KeyValue valueForKey(std::string_view key) const;
    bool setValueForKey(std::string_view key, const KeyValue& value);

    // The field names in declaration order.
    static std::array<std::string_view, 13> keys();

private:
    AtomicField<Image> icons_{nullptr};
    AtomicField<Image> large_icons_{nullptr};
    AtomicField<std::string> name_{kNotAvailable};
    AtomicField<std::string> install_path_{kNotAvailable};
    AtomicField<std::string> publisher_{kNotAvailable};
    AtomicField<std::string> classification_{kNotAvailable};
    AtomicField<std::string> installed_time_{kNotAvailable};
    AtomicField<std::string> size_text_{kNotAvailable};
    AtomicField<std::string> exact_size_{""};
    std::atomic<std::uint64_t> size_{0};
    AtomicField<std::string> dir_count_{kNotAvailable};
    AtomicField<std::string> file_count_{kNotAvailable};
    AtomicField<std::string> version_{kNotAvailable};
};

using AppRecord = std::shared_ptr<lib_TargetInstalledAppInfo>;

} // namespace cv
