/*
 * Keeps the details of one installed application and puts off the parts that cost file access or
 * are seldom needed: the date text, the icon and the large icon. The constructor stores only what
 * is needed to make them; the first read makes each under the record's mutex, and a setter cancels
 * what was pending. A constant table maps key names to the same getters and setters, so access by
 * key follows the same locking and deferral as direct calls.
 */
#include "app/inventory/lib_TargetInstalledAppInfo.h"

#include "app/lib_funs_util.h"
#include "platform/bundle/bundle.h"
#include "platform/fs/fs.h"

namespace cv {
namespace {

using Record = lib_TargetInstalledAppInfo;
using KeyValue = Record::KeyValue;

// Plain function pointers, not std::function, let the table be a compile-time constant. Lambdas
// without captures convert to them.
struct Accessor {
    std::string_view key;
    KeyValue (*get)(const Record&);
    bool (*set)(Record&, const KeyValue&);
};

// The getter and setter are template arguments, so the lambdas need no captures and the compiler
// checks both against T.
template <typename T, T (Record::*Get)() const, void (Record::*Set)(T)>
constexpr Accessor field(std::string_view key) {
    return Accessor{key, [](const Record& r) -> KeyValue { return (r.*Get)(); },
                    [](Record& r, const KeyValue& v) {
                        // The value must hold exactly T; nothing is converted. Text given for
                        // mpu_ull_Size, or a number for mpu_str_Size, answers false and the setter
                        // is not called.
                        const T* typed = std::get_if<T>(&v);
                        if (typed == nullptr) {
                            return false;
                        }
                        (r.*Set)(*typed);
                        return true;
                    }};
}

using S = std::string;
// The order here is the order that keys() reports. A new property needs a row here and a larger
// array size in keys().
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

// Compares the whole key, case included. A linear search is enough for 13 rows.
const Accessor* find(std::string_view key) {
    for (const Accessor& a : kAccessors) {
        if (a.key == key) {
            return &a;
        }
    }
    return nullptr;
}

} // namespace

// A date found by the scan wins: the path is marked for a later look only when no date came and
// the scan asked for it.
lib_TargetInstalledAppInfo::lib_TargetInstalledAppInfo(Scanned scanned)
    : name_(std::move(scanned.name)), install_path_(std::move(scanned.install_path)),
      publisher_(std::move(scanned.publisher)), classification_(std::move(scanned.classification)),
      version_(std::move(scanned.version)),
      large_icon_resource_(std::move(scanned.large_icon_resource)), modified_(scanned.modified),
      modified_from_path_(!scanned.modified && scanned.modified_from_path),
      file_icon_pending_(scanned.file_icon) {}

// The caller must hold mutex_, as for the other two make_pending functions, which take no lock
// themselves. It is const because reading may complete the record.
void lib_TargetInstalledAppInfo::make_pending_installed_time() const {
    if (modified_from_path_) {
        // The item itself, as the scan's lstat would have read it.
        if (const auto attrs = fs::attributes(install_path_)) {
            modified_ = attrs->modified;
        }
        // Cleared even if the attributes could not be read, so a missing item is looked up once
        // and the stored text stays as it was.
        modified_from_path_ = false;
    }
    if (modified_) {
        installed_time_ = lib_funs_util::fun_Date_dateToStr(*modified_);
        // Dropping the date marks the text as made, so later reads return it without formatting
        // again.
        modified_.reset();
    }
}

std::string lib_TargetInstalledAppInfo::mpu_str_InstalledTime() const {
    std::lock_guard lock(mutex_);
    make_pending_installed_time();
    return installed_time_;
}

void lib_TargetInstalledAppInfo::setMpu_str_InstalledTime(std::string v) {
    std::lock_guard lock(mutex_);
    installed_time_ = std::move(v);
    // Both pending sources are dropped, or the next read would overwrite the value just set.
    modified_.reset();
    modified_from_path_ = false;
}

void lib_TargetInstalledAppInfo::make_pending_icon() const {
    if (file_icon_pending_) {
        icons_ = make_image(ImageRef::Kind::FileIcon, install_path_);
        file_icon_pending_ = false;
    }
}

void lib_TargetInstalledAppInfo::make_pending_large_icon() const {
    if (!large_icon_resource_.empty()) {
        // If the bundle has no such resource, large_icons_ is left as it is. The name is dropped
        // either way, so the search is not repeated.
        if (auto file = bundle::path_for_resource(install_path_, large_icon_resource_, "")) {
            large_icons_ = make_image(ImageRef::Kind::ImageFile, std::move(*file));
        }
        // Swapping with an empty temporary gives up the string's memory, which clear() need not
        // do.
        std::string().swap(large_icon_resource_);
    }
}

Image lib_TargetInstalledAppInfo::mpu_image_Icons() const {
    std::lock_guard lock(mutex_);
    make_pending_icon();
    return icons_;
}

void lib_TargetInstalledAppInfo::setMpu_image_Icons(Image v) {
    std::lock_guard lock(mutex_);
    icons_ = std::move(v);
    file_icon_pending_ = false;
}

Image lib_TargetInstalledAppInfo::mpu_image_LargeIcons() const {
    std::lock_guard lock(mutex_);
    make_pending_large_icon();
    return large_icons_;
}

void lib_TargetInstalledAppInfo::setMpu_image_LargeIcons(Image v) {
    std::lock_guard lock(mutex_);
    large_icons_ = std::move(v);
    std::string().swap(large_icon_resource_);
}

// All three pending values are made from install_path_, so they must be settled before it changes.
// After a change from /Applications/A.app to /Applications/B.app, the icon still refers to A.app.
void lib_TargetInstalledAppInfo::setMpu_str_InstallPath(std::string v) {
    std::lock_guard lock(mutex_);
    // What the scan found belongs to the path it found it at.
    make_pending_icon();
    make_pending_large_icon();
    make_pending_installed_time();
    install_path_ = std::move(v);
}

// The size is written out and must equal the number of table rows: a larger one would read past
// the table, a smaller one would leave keys out.
std::array<std::string_view, 13> lib_TargetInstalledAppInfo::keys() {
    std::array<std::string_view, 13> names{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        names[i] = kAccessors[i].key;
    }
    return names;
}

KeyValue lib_TargetInstalledAppInfo::valueForKey(std::string_view key) const {
    const Accessor* a = find(key);
    // An unknown key gives a default-made KeyValue, not an error. A known one goes through the
    // public getter, so it locks and may make a pending value.
    return a != nullptr ? a->get(*this) : KeyValue{};
}

bool lib_TargetInstalledAppInfo::setValueForKey(std::string_view key, const KeyValue& value) {
    const Accessor* a = find(key);
    // False means either an unknown key or a value of the wrong type; the record is unchanged in
    // both cases.
    return a != nullptr && a->set(*this, value);
}

} // namespace cv
