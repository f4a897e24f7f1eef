#include "app/inventory/lib_TargetInstalledAppInfo.h"

namespace cv {
namespace {

using Record = lib_TargetInstalledAppInfo;
using KeyValue = Record::KeyValue;

struct Accessor {
    std::string_view key;
    KeyValue (*get)(const Record&);
    bool (*set)(Record&, const KeyValue&);
};

template <typename T, T (Record::*Get)() const, void (Record::*Set)(T)>
constexpr Accessor field(std::string_view key) {
    return Accessor{key, [](const Record& r) -> KeyValue { return (r.*Get)(); },
                    [](Record& r, const KeyValue& v) {
                        const T* typed = std::get_if<T>(&v);
                        if (typed == nullptr) {
                            return false;
                        }
                        (r.*Set)(*typed);
                        return true;
                    }};
}

using S = std::string;
constexpr std::array kAccessors{
    field<Image, &Record::mpu_image_Icons, &Record::setMpu_image_Icons>("mpu_image_Icons"),
    field<Image, &Record::mpu_image_LargeIcons, &Record::setMpu_image_LargeIcons>(
        "mpu_image_LargeIcons"),
    field<S, &Record::mpu_str_Name, &Record::setMpu_str_Name>("mpu_str_Name"),
    field<S, &Record::mpu_str_InstallPath, &Record::setMpu_str_InstallPath>("mpu_str_InstallPath"),
    field<S, &Record::mpu_str_Publisher, &Record::setMpu_str_Publisher>("mpu_str_Publisher"),
    field<S, &Record::mpu_str_Classification, &Record::setMpu_str_Classification>(
        "mpu_str_Classification"),
    field<S, &Record::mpu_str_InstalledTime, &Record::setMpu_str_InstalledTime>(
        "mpu_str_InstalledTime"),
    field<S, &Record::mpu_str_Size, &Record::setMpu_str_Size>("mpu_str_Size"),
    field<S, &Record::mpu_str_ExactSize, &Record::setMpu_str_ExactSize>("mpu_str_ExactSize"),
    field<std::uint64_t, &Record::mpu_ull_Size, &Record::setMpu_ull_Size>("mpu_ull_Size"),
    field<S, &Record::mpu_str_DirCount, &Record::setMpu_str_DirCount>("mpu_str_DirCount"),
    field<S, &Record::mpu_str_FileCount, &Record::setMpu_str_FileCount>("mpu_str_FileCount"),
    field<S, &Record::mpu_str_Version, &Record::setMpu_str_Version>("mpu_str_Version"),
};

const Accessor* find(std::string_view key) {
    for (const Accessor& a : kAccessors) {
        if (a.key == key) {
            return &a;
        }
    }
    return nullptr;
}

} // namespace

std::array<std::string_view, 13> lib_TargetInstalledAppInfo::keys() {
    std::array<std::string_view, 13> names{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        names[i] = kAccessors[i].key;
    }
    return names;
}

KeyValue lib_TargetInstalledAppInfo::valueForKey(std::string_view key) const {
    const Accessor* a = find(key);
    return a != nullptr ? a->get(*this) : KeyValue{};
}

bool lib_TargetInstalledAppInfo::setValueForKey(std::string_view key, const KeyValue& value) {
    const Accessor* a = find(key);
    return a != nullptr && a->set(*this, value);
}

} // namespace cv
