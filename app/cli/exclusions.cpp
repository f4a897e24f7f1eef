/*
 * Parses the action and its values, loads the saved exclusions, edits them in memory and writes
 * them back once, then prints the resulting list. Loading comes before any edit and saving after
 * the last one, so a bad option, an unreadable file or a value that cannot be parsed ends the
 * command before anything is written. The list action takes the same path without the edit and the
 * save.
 */
#include "app/cli/exclusions.h"

#include "app/cli/cli_common.h"
#include "app/removal/exclusions.h"
#include "platform/fs/fs.h"

#include <iostream>
#include <nlohmann/json.hpp>

namespace cv::cli {
namespace {

nlohmann::json entry_json(const keep::Exclusion& e) {
    return {{"kind", keep::kind_name(e.kind)},
            {"value", e.value},
            {"identifier",
             e.identifier.empty() ? nlohmann::json(nullptr) : nlohmann::json(e.identifier)}};
}

// An empty list prints nothing as text or JSON lines, but still gives [] in the Json form, since
// the array is written after the loop.
void print_list(const std::vector<keep::Exclusion>& list, Form form) {
    if (form == Form::Text) {
        for (const keep::Exclusion& e : list) {
            std::cout << keep::kind_name(e.kind) << '\t' << escape_field(e.value);
            if (!e.identifier.empty()) {
                std::cout << '\t' << escape_field(e.identifier);
            }
            std::cout << '\n';
        }
        return;
    }
    nlohmann::json out = nlohmann::json::array();
    for (const keep::Exclusion& e : list) {
        if (form == Form::JsonLines) {
            print_json_line(entry_json(e));
        } else {
            out.push_back(entry_json(e));
        }
    }
    if (form == Form::Json) {
        print_json_line(out);
    }
}

// The identifier is left out on purpose of the comparison: adding a known kind and value again
// does not replace the stored identifier, and removal works whatever identifier was stored.
bool same(const keep::Exclusion& a, const keep::Exclusion& b) {
    return a.kind == b.kind && a.value == b.value;
}

} // namespace

int run_exclusions(const std::vector<std::string_view>& args) {
    Form form = Form::Text;
    std::vector<std::string> words;
    for (const std::string_view arg : args) {
        if (take_form_option(arg, form)) {
            continue;
        }
        if (arg.starts_with("--")) {
            std::cerr << "clearvane-cli: unknown option for exclusions: " << escape_field(arg)
                      << '\n'
                      << kExclusionsUsage;
            return kUsageError;
        }
        words.emplace_back(arg);
    }
    const std::string action = words.empty() ? std::string() : words.front();
    const bool changes = action == "add" || action == "remove";
    // Short-circuiting on the word count matters to scripts: "list x" and a bare "add" are both
    // usage errors rather than being half obeyed.
    if ((action != "list" && !changes) || (action == "list" && words.size() != 1) ||
        (changes && words.size() < 2)) {
        std::cerr << "clearvane-cli: exclusions needs list, or add or remove with what to "
                     "exclude\n"
                  << kExclusionsUsage;
        return kUsageError;
    }
    const std::string home = fs::home_directory();
    auto list = load_exclusions(home);
    if (!list) {
        std::cerr << "clearvane-cli: the exclusions cannot be read: " << list.error().message
                  << "; nothing was changed, and no removal takes them into account until the "
                     "file is mended or removed\n";
        return kError;
    }
    // Starts at 1 because words[0] is the action. The edits stay in memory, so with "add A B" a
    // bad B also discards A.
    for (std::size_t i = 1; changes && i < words.size(); ++i) {
        auto entry = exclusion_from_text(words[i], home);
        if (!entry) {
            std::cerr << "clearvane-cli: " << escape_field(entry.error().message)
                      << "; nothing was changed\n";
            return kUsageError;
        }
        // Searched afresh for each value, as push_back and erase invalidate iterators; it also
        // makes "add A A" store one entry. Adding what is there or removing what is not is no
        // error.
        const auto at = std::find_if(list->begin(), list->end(),
                                     [&](const keep::Exclusion& e) { return same(e, *entry); });
        if (action == "add" && at == list->end()) {
            list->push_back(std::move(*entry));
        } else if (action == "remove" && at != list->end()) {
            list->erase(at);
        }
    }
    if (changes) {
        if (const Status saved = save_exclusions(home, *list); !saved) {
            std::cerr << "clearvane-cli: the exclusions cannot be written: "
                      << escape_field(saved.error().message) << "; nothing was changed\n";
            return kError;
        }
    }
    print_list(*list, form);
    std::cout.flush();
    return std::cout ? kOk : kError;
}

} // namespace cv::cli
