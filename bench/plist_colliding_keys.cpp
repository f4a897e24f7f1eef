// Information lists whose keys all collide in libplist's dictionary hash ("Oq" and "PP" have one
// hash value, so keys made of them share one of its 4,096 buckets), as large as a list from
// outside may be (plist::Limits: its dictionaries full, its budget of entries spent), read as
// the product reads them: the value tree the launch-job and process readers take, and the
// document the scanner and the claims take. Against libplist's read and parse of the same lists
// with distinct keys of the same length, in the same run and on the same threads (the product's
// own count: 1 when tools/bench pins the run to one core). Every read must take every entry.
#include "app/work_threads.h"
#include "bench/bench_io.h"
#include "bench/bench_util.h"
#include "platform/bundle/bundle.h"
#include "platform/plist/plist.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <plist/plist.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// 32 lists at the main size.
const int kLists = cv::bench::scaled(32);
constexpr unsigned kBlocks = 12; // 4,096 keys of 24 characters

std::string colliding_key(std::size_t i) {
    std::string key;
    for (unsigned b = 0; b < kBlocks; ++b) {
        key += ((i >> b) & 1) != 0 ? "PP" : "Oq";
    }
    return key;
}

// The same length, spread over the buckets.
std::string distinct_key(std::size_t i) {
    std::string key = std::to_string(i * 7919 + 1);
    return "k" + std::string(2 * kBlocks - 1 - key.size(), '0') + key;
}

struct Shape {
    std::size_t blocks = 0;    // dictionaries under the root, each full
    std::size_t entries = 0;   // of all dictionaries, the root's included
    std::size_t per_block = 0; // entries of each
};

// The root names the application and holds as many full dictionaries as the budget allows.
Shape shape() {
    const cv::plist::Limits limits;
    Shape s;
    s.per_block = limits.max_dict_entries;
    s.blocks = (limits.max_entries - 1) / (s.per_block + 1);
    s.entries = 1 + s.blocks * (s.per_block + 1);
    return s;
}

std::string information_list(const std::function<std::string(std::size_t)>& key) {
    const Shape s = shape();
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC "
                      "\"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist "
                      "version=\"1.0\">\n<dict>\n\t<key>CFBundleName</key>\n\t<string>Colliding"
                      "</string>\n";
    for (std::size_t b = 0; b < s.blocks; ++b) {
        out += "\t<key>Block" + std::to_string(b) + "</key>\n\t<dict>\n";
        for (std::size_t i = 0; i < s.per_block; ++i) {
            out += "\t\t<key>" + key(i) + "</key>\n\t\t<true/>\n";
        }
        out += "\t</dict>\n";
    }
    return out + "</dict>\n</plist>\n";
}

std::size_t entries_of(const cv::plist::Value& v) {
    std::size_t n = 0;
    if (const auto* a = v.as_array()) {
        for (const auto& item : *a) {
            n += entries_of(item);
        }
    } else if (const auto* d = v.as_dict()) {
        n += d->size();
        for (const auto& [key, item] : *d) {
            n += entries_of(item);
        }
    }
    return n;
}

std::size_t entries_of(plist_t node) {
    std::size_t n = 0;
    if (plist_get_node_type(node) == PLIST_DICT) {
        n += plist_dict_get_size(node);
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (plist_t child = nullptr;;) {
            plist_dict_next_item(node, iter, nullptr, &child);
            if (child == nullptr) {
                break;
            }
            n += entries_of(child);
        }
        std::free(iter);
    }
    return n;
}

// work(i) for every list, spread over the threads.
void spread(unsigned threads, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    const auto drain = [&] {
        for (std::size_t i = next++; i < static_cast<std::size_t>(kLists); i = next++) {
            work(i);
        }
    };
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < threads; ++t) {
        pool.emplace_back(drain);
    }
    drain();
}

} // namespace

int main() {
    char folder[] = "/tmp/cv-bench-colliding-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string colliding = information_list(colliding_key);
    const std::string distinct = information_list(distinct_key);
    const Shape s = shape();
    std::vector<std::string> ours;
    std::vector<std::string> theirs;
    for (int i = 0; i < kLists; ++i) {
        for (auto [list, bytes, name] : {std::tuple{&ours, &colliding, "Colliding"},
                                         std::tuple{&theirs, &distinct, "Plain"}}) {
            const std::string bundle =
                std::string(folder) + "/" + name + std::to_string(i) + ".app";
            std::filesystem::create_directories(bundle + "/Contents");
            std::ofstream(bundle + "/Contents/Info.plist", std::ios::binary) << *bytes;
            list->push_back(bundle);
        }
    }

    const unsigned threads = cv::work_threads();
    std::atomic<std::size_t> whole{0};
    // A launch job's reading, and a process's: the whole value tree, counted.
    const auto values = [&] {
        spread(threads, [&](std::size_t i) {
            const auto v = cv::plist::load_file(ours[i] + "/Contents/Info.plist");
            if (v && entries_of(*v) == s.entries) {
                ++whole;
            }
        });
    };
    // The scanner's and the claims' reading: the document, asked for a few keys.
    const auto documents = [&] {
        spread(threads, [&](std::size_t i) {
            const auto doc = cv::bundle::info_document(ours[i]);
            if (doc && doc->find_strings({"CFBundleName", "CFBundleIdentifier"})[0]) {
                ++whole;
            }
        });
    };
    const auto libplist = [&] {
        spread(threads, [&](std::size_t i) {
            const std::string bytes = cv::bench::read_all(theirs[i] + "/Contents/Info.plist");
            plist_t root = nullptr;
            plist_from_xml(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
            if (root != nullptr && entries_of(root) == s.entries) {
                ++whole;
            }
            plist_free(root);
        });
    };
    // The document holds every entry too.
    const auto one = cv::bundle::info_document(ours.front());
    const auto as_value = one ? one->to_value() : std::nullopt;
    const bool document_whole = as_value && entries_of(*as_value) == s.entries;

    values();
    documents();
    libplist();
    whole = 0;
    const int rounds = cv::bench::rounds(9);
    const auto [values_s, ref_values_s] =
        cv::bench::paired_median_seconds(rounds, values, libplist);
    const auto [documents_s, ref_documents_s] =
        cv::bench::paired_median_seconds(rounds, documents, libplist);
    std::filesystem::remove_all(folder);

    std::printf("%d lists of %zu KB, %zu dictionaries of %zu keys, %zu entries each; on %u "
                "thread%s\n",
                kLists, colliding.size() >> 10, s.blocks, s.per_block, s.entries, threads,
                threads == 1 ? "" : "s");
    const std::size_t wanted =
        static_cast<std::size_t>(rounds) * 4 * static_cast<std::size_t>(kLists);
    if (whole != wanted || !document_whole || colliding.size() != distinct.size()) {
        char why[160];
        std::snprintf(why, sizeof why,
                      "a read did not take every entry: %zu of %zu reads whole, the document %s",
                      whole.load(), wanted, document_whole ? "whole" : "not whole");
        cv::bench::check_failed(why);
        return 1;
    }
    // One name for both runs, so that tools/bench puts them side by side.
    const std::string what = "read of " + cv::bench::count(kLists) + " lists with colliding keys";
    const std::string as_values = what + ", value tree";
    const std::string as_documents = what + ", document";
    const char* reference = "libplist read and parse, distinct keys";
    bool ok = cv::bench::report(as_values.c_str(), values_s, reference, ref_values_s, 4.0);
    ok &= cv::bench::report(as_documents.c_str(), documents_s, reference, ref_documents_s, 4.0);
    cv::bench::unit_cost("read of a list with colliding keys, value tree", kLists, "list", values_s,
                         reference, ref_values_s);
    cv::bench::unit_cost("read of a list with colliding keys, document", kLists, "list",
                         documents_s, reference, ref_documents_s);
    return ok ? 0 : 1;
}
