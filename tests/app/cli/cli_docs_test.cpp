// clearvane-cli's public interface is written down three times: statuses.h and the help the
// program prints, the README's administrator section, and the JSON Schema. Scripts are written
// from any of them, so they must say the same: every status, option, key and value.
#include "app/cli/statuses.h"
#include "tests/support/fixture.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::string kCli = CLEARVANE_CLI;

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The README's section for administrators, up to the next section.
std::string admin_section() {
    const std::string readme = read(CV_README);
    const std::size_t start = readme.find("\n## For administrators");
    EXPECT_NE(start, std::string::npos);
    return readme.substr(start, readme.find("\n## ", start + 1) - start);
}

std::string collapsed(const std::string& text) {
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

std::string help_of(const std::string& args) {
    const auto r = cv::test::run_command(kCli + " " + args);
    EXPECT_EQ(r.status, 0) << args;
    return r.out;
}

// The commands the general help lists, each on a line of its own under "commands:".
std::vector<std::string> commands() {
    std::vector<std::string> out;
    const std::string help = help_of("--help");
    std::istringstream lines(help.substr(help.find("\ncommands:\n") + 11));
    const std::regex row("^  ([a-z]+) .*");
    std::smatch m;
    for (std::string line; std::getline(lines, line) && std::regex_match(line, m, row);) {
        out.push_back(m[1]);
    }
    return out;
}

// Every help the program prints, the general one and each command's.
std::string all_help() {
    std::string out = help_of("--help");
    for (const std::string& c : commands()) {
        out += help_of(c + " --help");
    }
    return out;
}

// The table of exit statuses the help ends with: status -> meaning, its lines joined.
std::map<int, std::string> help_statuses(const std::string& help) {
    std::map<int, std::string> out;
    std::istringstream lines(help.substr(help.find("exit statuses:\n")));
    std::string line;
    std::getline(lines, line);
    int last = -1;
    const std::regex row("^ {2,3}([0-9]+)  (.*)$");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, row)) {
            last = std::stoi(m[1]);
            out[last] = m[2];
        } else if (last >= 0 && line.starts_with("     ")) {
            out[last] += " " + line.substr(5);
        } else {
            break;
        }
    }
    return out;
}

// The README's table of statuses: status -> meaning (a row may name several statuses).
std::map<int, std::string> readme_statuses(const std::string& section) {
    std::map<int, std::string> out;
    const std::regex row("\n\\| ([0-9][0-9, ]*) \\| ([^\n]*) \\|");
    for (std::sregex_iterator it(section.begin(), section.end(), row), end; it != end; ++it) {
        std::istringstream numbers((*it)[1].str());
        for (std::string n; std::getline(numbers, n, ',');) {
            out[std::stoi(n)] = (*it)[2];
        }
    }
    return out;
}

// The parenthesised scopes of a meaning that name commands: "(remove, orphans --remove)".
std::set<std::string> scopes(const std::string& meaning) {
    static const std::vector<std::string> kScopeCommands = commands();
    std::set<std::string> out;
    // Short words only: "(remove --dry-run writes no plan ...)" is a remark, not a scope.
    const std::regex scope("\\(([a-z-]+( [a-z-]+)?(, [a-z-]+( [a-z-]+)?)*)\\)");
    for (std::sregex_iterator it(meaning.begin(), meaning.end(), scope), end; it != end; ++it) {
        const std::string inside = (*it)[1];
        for (const std::string& c : kScopeCommands) {
            if (inside.starts_with(c)) {
                out.insert(inside);
            }
        }
    }
    return out;
}

std::set<std::string> options_in(const std::string& text) {
    std::set<std::string> out;
    const std::regex option("(^|[^A-Za-z0-9_-])(--[a-z][a-z-]*[a-z]|-[hqv])\\b");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) {
        out.insert((*it)[2]);
    }
    return out;
}

bool has_word(const std::string& text, const std::string& word) {
    const std::string quoted =
        std::regex_replace(word, std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&");
    return std::regex_search(text,
                             std::regex("(^|[^A-Za-z0-9_-])" + quoted + "($|[^A-Za-z0-9_-])"));
}

TEST(CliDocs, EveryStatusMeansTheSameInTheHeaderTheHelpAndTheReadme) {
    const std::map<int, std::string> help = help_statuses(help_of("--help"));
    const std::map<int, std::string> readme = readme_statuses(admin_section());
    std::set<int> numbers;
    int expected = 0;
    for (const cv::cli::StatusRow& row : cv::cli::kStatuses) {
        SCOPED_TRACE(row.status);
        EXPECT_EQ(row.status, expected++) << "the statuses are numbered without gaps";
        numbers.insert(row.status);
        if (!help.contains(row.status) || !readme.contains(row.status)) {
            ADD_FAILURE() << "not in the help or in the README's table";
            continue;
        }
        EXPECT_EQ(collapsed(help.at(row.status)), collapsed(row.meaning));
        // The commands a status is said of are the same ones in both.
        EXPECT_EQ(scopes(row.meaning), scopes(readme.at(row.status))) << readme.at(row.status);
    }
    // Each command's help ends with the same table.
    const std::vector<std::string> all = commands();
    EXPECT_GE(all.size(), 7U);
    for (const std::string& c : all) {
        EXPECT_EQ(help_statuses(help_of(c + " --help")), help) << c;
    }
    std::set<int> in_help, in_readme;
    for (const auto& [n, meaning] : help) {
        in_help.insert(n);
    }
    for (const auto& [n, meaning] : readme) {
        in_readme.insert(n);
    }
    EXPECT_EQ(in_help, numbers);
    EXPECT_EQ(in_readme, numbers);
}

// Every option the program's code takes is in its help and in the README, and the README names
// no option of clearvane-cli that the help does not know.
TEST(CliDocs, EveryOptionIsInTheHelpAndTheReadme) {
    std::string code;
    for (const auto& entry : std::filesystem::directory_iterator(CV_CLI_SOURCES)) {
        if (entry.path().extension() == ".cpp" || entry.path().extension() == ".h") {
            code += read(entry.path());
        }
    }
    std::set<std::string> taken;
    const std::regex literal("\"(--[a-z][a-z-]*[a-z]|-[hqv])\"");
    for (std::sregex_iterator it(code.begin(), code.end(), literal), end; it != end; ++it) {
        taken.insert((*it)[1]);
    }
    ASSERT_TRUE(taken.contains("--bundle-id"));
    const std::string help = all_help();
    const std::string section = admin_section();
    for (const std::string& option : taken) {
        EXPECT_TRUE(has_word(help, option)) << option << " is not in the help";
        EXPECT_TRUE(has_word(section, option)) << option << " is not in the README";
    }
    const std::set<std::string> help_options = options_in(help);
    // Other programs' options the README shows beside clearvane-cli's.
    const std::set<std::string> others = {"--forget", "--pkgs"};
    for (const std::string& option : options_in(section)) {
        EXPECT_TRUE(help_options.contains(option) || others.contains(option))
            << option << " is in the README but not in the help";
    }
}

// What the schema's definitions hold, each key and each fixed value once.
void walk(const nlohmann::json& node, std::set<std::string>& keys, std::set<std::string>& values) {
    if (node.is_object()) {
        if (node.contains("properties")) {
            for (const auto& [key, value] : node.at("properties").items()) {
                keys.insert(key);
                walk(value, keys, values);
            }
        }
        for (const char* fixed : {"enum", "const"}) {
            if (!node.contains(fixed)) {
                continue;
            }
            const nlohmann::json all = node.at(fixed).is_array()
                                           ? node.at(fixed)
                                           : nlohmann::json::array({node.at(fixed)});
            for (const auto& v : all) {
                if (v.is_string()) {
                    values.insert(v.get<std::string>());
                }
            }
        }
        for (const char* nested : {"items", "anyOf", "allOf", "then"}) {
            if (node.contains(nested)) {
                walk(node.at(nested), keys, values);
            }
        }
    } else if (node.is_array()) {
        for (const auto& v : node) {
            walk(v, keys, values);
        }
    }
}

TEST(CliDocs, EveryKeyAndValueOfTheSchemaIsInTheHelpAndTheReadme) {
    const nlohmann::json schema = nlohmann::json::parse(read(CV_CLI_SCHEMA));
    std::set<std::string> keys, values;
    for (const auto& [name, definition] : schema.at("$defs").items()) {
        SCOPED_TRACE(name);
        walk(definition, keys, values);
        // An object's keys are all written down: none beyond them may appear.
        if (definition.contains("properties")) {
            EXPECT_TRUE(definition.contains("additionalProperties") &&
                        definition.at("additionalProperties") == nlohmann::json(false));
            if (definition.contains("required")) {
                for (const auto& key : definition.at("required")) {
                    EXPECT_TRUE(definition.at("properties").contains(key)) << key;
                }
            }
        }
    }
    ASSERT_TRUE(values.contains("package receipt"));
    // Every rule the finder can name is a value of the leftovers' rule.
    std::set<std::string> rules;
    const std::regex rule("kRule[A-Za-z]+ = \"([^\"]+)\"");
    for (const char* header : {"/shared/leftover_match.h", "/shared/package_receipts.h"}) {
        const std::string text = read(std::string(CV_SOURCE_ROOT) + header);
        for (std::sregex_iterator it(text.begin(), text.end(), rule), end; it != end; ++it) {
            rules.insert((*it)[1]);
        }
    }
    std::set<std::string> listed;
    for (const auto& v : schema.at("$defs").at("leftover").at("properties").at("rule").at("enum")) {
        listed.insert(v.get<std::string>());
    }
    EXPECT_EQ(listed, rules);
    // The last line of a --json-lines form is its document without what came on the lines before.
    const struct {
        const char* lines_end;
        const char* document;
        const char* before;
    } ends[] = {{"analyse_lines_end", "analyse", "rows"},
                {"remove_lines_end", "remove", "events"},
                {"orphans_removal_lines_end", "orphans_removal", "trashed"},
                {"orphans_lines_end", "orphans", ""}};
    for (const auto& end : ends) {
        SCOPED_TRACE(end.lines_end);
        nlohmann::json keys_of_document = schema.at("$defs").at(end.document).at("properties");
        keys_of_document.erase(end.before);
        if (std::string_view(end.before) == "trashed") {
            keys_of_document.erase("remaining");
        }
        std::set<std::string> wanted, present;
        for (const auto& [key, value] : keys_of_document.items()) {
            wanted.insert(key);
        }
        for (const auto& [key, value] :
             schema.at("$defs").at(end.lines_end).at("properties").items()) {
            present.insert(key);
        }
        EXPECT_EQ(present, wanted);
    }
    // Text is wrapped anywhere: a value may run over a line's end.
    const std::string help = collapsed(all_help());
    const std::string section = collapsed(admin_section());
    for (const std::string& key : keys) {
        EXPECT_TRUE(has_word(help, key)) << "key " << key << " is not in the help";
        EXPECT_TRUE(has_word(section, key)) << "key " << key << " is not in the README";
    }
    for (const std::string& value : values) {
        EXPECT_TRUE(has_word(help, value)) << "value " << value << " is not in the help";
        EXPECT_TRUE(has_word(section, value)) << "value " << value << " is not in the README";
    }
}

} // namespace
