#include "shared/plan/plan_files.h"

#include "cv/build_settings.h"
#include "platform/text/text.h"

namespace cv::plan {
namespace {

// Instruction and plan files are a few kilobytes; anything far larger is not ours.
plist::Limits file_limits() {
    plist::Limits limits;
    limits.max_bytes = 1u << 20;
    limits.max_depth = 4;
    limits.max_values = 1024;
    return limits;
}

plist::Value one_entry(const char* key, const std::string& value) {
    plist::Dict dict;
    dict.emplace(key, value);
    return dict;
}

} // namespace

plist::Value plan_value(const Plan& plan) {
    plist::Dict first;
    first.emplace(kKeyAppName, plan.AppName);
    first.emplace(kKeyPublisher, plan.Publisher);
    plist::Dict second;
    second.emplace(kKeyIsDirPath, plan.IsDirPath);
    second.emplace(kKeyFilePath, plan.FilePath);
    return plist::Array{std::move(first), std::move(second),
                        one_entry(kKeyHomeDirPath, plan.CurrentUserHomeDirPath)};
}

plist::Value removal_cml_value(const std::string& removal_cml) {
    return plist::Array{one_entry(kKeyRemovalCml, removal_cml)};
}

std::optional<Plan> plan_from_value(const plist::Value& value) {
    const plist::Array* elements = value.as_array();
    if (elements == nullptr || elements->size() != 3) {
        return std::nullopt;
    }
    const auto text = [&](std::size_t index, const char* key) -> const std::string* {
        return (*elements)[index].find_string(key);
    };
    const std::string* name = text(0, kKeyAppName);
    const std::string* publisher = text(0, kKeyPublisher);
    const std::string* is_dir = text(1, kKeyIsDirPath);
    const std::string* path = text(1, kKeyFilePath);
    const std::string* home = text(2, kKeyHomeDirPath);
    if (!name || !publisher || !is_dir || !path || !home || !text::equals(*is_dir, kIsDirPathYes)) {
        return std::nullopt;
    }
    return Plan{*name, *publisher, *is_dir, *path, *home};
}

std::optional<std::string> removal_cml_from_value(const plist::Value& value) {
    const plist::Array* elements = value.as_array();
    if (elements == nullptr || elements->empty()) {
        return std::nullopt;
    }
    if (const std::string* cml = elements->front().find_string(kKeyRemovalCml)) {
        return *cml;
    }
    return std::nullopt;
}

std::optional<Plan> parse_plan(std::string_view bytes) {
    auto value = plist::parse(bytes, file_limits());
    return value ? plan_from_value(*value) : std::nullopt;
}

std::optional<std::string> parse_removal_cml(std::string_view bytes) {
    auto value = plist::parse(bytes, file_limits());
    return value ? removal_cml_from_value(*value) : std::nullopt;
}

std::optional<Plan> read_plan(const std::string& path) {
    auto value = plist::read_file(path, file_limits());
    return value ? plan_from_value(*value) : std::nullopt;
}

std::optional<std::string> read_removal_cml(const std::string& path) {
    auto value = plist::read_file(path, file_limits());
    return value ? removal_cml_from_value(*value) : std::nullopt;
}

Status write_plan(const std::string& path, const Plan& plan) {
    return plist::write_file(path, plan_value(plan));
}

Status write_removal_cml(const std::string& path, const std::string& removal_cml) {
    return plist::write_file(path, removal_cml_value(removal_cml));
}

plist::Value keep_value(const std::vector<KeptItem>& items) {
    plist::Array out;
    for (const KeptItem& item : items) {
        plist::Dict dict;
        dict.emplace(kKeyFilePath, item.FilePath);
        dict.emplace(kKeyWhy, item.Why);
        out.emplace_back(std::move(dict));
    }
    return out;
}

std::optional<std::vector<KeptItem>> parse_keep(std::string_view bytes) {
    // A long list is still a few hundred kilobytes: one dictionary of two texts an item.
    plist::Limits limits = file_limits();
    limits.max_values = 1u << 15;
    const auto value = plist::parse(bytes, limits);
    const plist::Array* elements = value ? value->as_array() : nullptr;
    if (elements == nullptr) {
        return std::nullopt;
    }
    std::vector<KeptItem> out;
    for (const plist::Value& element : *elements) {
        if (const std::string* path = element.find_string(kKeyFilePath)) {
            const std::string* why = element.find_string(kKeyWhy);
            out.push_back({*path, why != nullptr ? *why : std::string()});
        }
    }
    return out;
}

Status write_keep(const std::string& path, const std::vector<KeptItem>& items) {
    return plist::write_file(path, keep_value(items));
}

std::string user_plan_folder(const std::string& home) {
    return text::append_path_component(home + "/Library/Application Support",
                                       settings::AppIdentifier);
}

std::vector<std::string> plan_folders(const std::string& home) {
    return {user_plan_folder(home), kHelperContentsPath};
}

std::string file_path(const std::string& contents_path, std::string_view file_name) {
    return text::append_path_component(contents_path, file_name);
}

BundleNames bundle_names(const std::optional<std::string>& bundle_name,
                         const std::optional<std::string>& executable,
                         const std::optional<std::string>& identifier) {
    BundleNames names;
    if (bundle_name) {
        names.AppName = *bundle_name;
    } else if (executable) {
        names.AppName = *executable;
    }
    if (identifier) {
        names.Publisher = *identifier;
    }
    return names;
}

} // namespace cv::plan
