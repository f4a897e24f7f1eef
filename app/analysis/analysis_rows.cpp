/*
 * Walks a folder tree with one or more workers and turns it into a flat row table in which files
 * share their folder's path and name text. Workers take folders from a shared stack, read each
 * into a node of its own and push the sub-folders back as new tasks. Once all workers have ended,
 * the folder texts move to the table and the node tree is flattened, so the order of rows follows
 * the reading order within folders and not the timing of threads. Rows point into the folder
 * texts, so both must live and be cleared together.
 */
#include "app/analysis/analysis_rows.h"

#include "app/lib_funs_util.h"
#include "platform/diskio/diskio.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace cv {

// Swapping with an empty vector gives the memory back, which clear() on the vectors would not.
// Views from FileName and references from FilePath end here.
void AnalysisRows::clear() {
    std::vector<Row>().swap(rows_);
    std::vector<std::unique_ptr<Folder>>().swap(folders_);
}

// The view points into the folder's joined names and is not null-terminated there. The row must be
// in range; nothing checks it. With names "abcde", a row with name_at 2 and name_length 3 gives
// "cde".
std::string_view AnalysisRows::FileName(std::size_t row) const {
    const Row& r = rows_[row];
    return std::string_view(r.folder->names).substr(r.name_at, r.name_length);
}

std::string AnalysisRows::FileSize(std::size_t row) const {
    const std::uint64_t n = rows_[row].size;
    // An empty file shows a blank size, not a zero.
    return n == 0 ? std::string() : lib_funs_util::fun_File_SizeToStr(n);
}

const std::string& AnalysisRows::FilePath(std::size_t row) const {
    return rows_[row].folder->path_text;
}

std::string AnalysisRows::valueForKey(std::size_t row, std::string_view key) const {
    if (key == "FileName") {
        return std::string(FileName(row));
    }
    if (key == "FileSize") {
        return FileSize(row);
    }
    if (key == "FilePath") {
        return FilePath(row);
    }
    // An unknown column gives an empty text, not an error.
    return {};
}

// An estimate from capacities, not lengths, since the reserved space is what is held.
std::size_t AnalysisRows::memory_bytes() const {
    std::size_t total =
        rows_.capacity() * sizeof(Row) + folders_.capacity() * sizeof(std::unique_ptr<Folder>);
    // Heap blocks carry about 16 bytes of allocator overhead each.
    constexpr std::size_t kBlock = 16;
    for (const auto& f : folders_) {
        total += sizeof(Folder) + kBlock;
        // Assumes that strings of up to 15 characters sit inside the object, already counted by
        // sizeof(Folder). A capacity of 40 adds 40 + 1 + 16 = 57 bytes.
        if (f->path_text.capacity() > 15) {
            total += f->path_text.capacity() + 1 + kBlock;
        }
        if (f->names.capacity() > 15) {
            total += f->names.capacity() + 1 + kBlock;
        }
    }
    return total;
}

namespace {

using Row = AnalysisRows::Row;
using FolderText = AnalysisRows::Folder;

// One folder of the tree while the walk runs: its files' rows and, between them, where each of
// its sub-folders' contents go.
struct Node {
    FolderText* text = nullptr;
    std::vector<Row> rows;
    // For files a, b, then sub-folder X, then file c, the entry for X is 2: its contents go after
    // the first two rows.
    std::vector<std::pair<std::size_t, Node*>> children; // rows before the child, child
};

struct Task {
    // Shared by the tasks of all sub-folders, so the opened parent lives until the last of them
    // has been opened through it.
    std::shared_ptr<const diskio::Folder> parent; // none for the root
    std::string name;                             // the root's path for the root
    Node* node;
};

// The stack and the busy count are guarded by the mutex; nodes and texts are kept per worker and
// need no lock. The counts, progress and stopped references must outlive the walk, and both
// functions may be called from several workers at once.
class Walker {
public:
    Walker(AnalysisCounts& counts, const std::function<void()>& progress,
           const std::function<bool()>& stopped, unsigned threads)
        : threads_(threads == 0 ? 1 : threads), local_nodes_(threads_), local_texts_(threads_),
          counts_(counts), progress_(progress), stopped_(stopped) {}

    bool stopped() const { return stop_.load(std::memory_order_relaxed); }

    void run(Task root) {
        stack_.push_back(std::move(root));
        // A single worker runs on the calling thread, with no thread to start or join.
        if (threads_ == 1) {
            work(local_nodes_[0]);
            return;
        }
        std::vector<std::thread> pool;
        pool.reserve(threads_);
        for (unsigned i = 0; i < threads_; ++i) {
            pool.emplace_back([this, i] { work(local_nodes_[i]); });
        }
        for (std::thread& t : pool) {
            t.join();
        }
    }

    // Must stay declared before the two vectors below: members are initialised in declaration
    // order and both are sized from it.
    const unsigned threads_;
    // Nodes made by each worker; texts go to the rows' owner once the walk is done.
    std::vector<std::vector<std::unique_ptr<Node>>> local_nodes_;
    std::vector<std::vector<std::unique_ptr<FolderText>>> local_texts_;

private:
    void work(std::vector<std::unique_ptr<Node>>& nodes) {
        // The worker's number is its vector's position in local_nodes_, so the argument must be an
        // element of that vector; the third element gives 2 and pairs with local_texts_[2].
        const std::size_t worker = static_cast<std::size_t>(&nodes - local_nodes_.data());
        for (;;) {
            std::optional<Task> task;
            {
                std::unique_lock lock(mutex_);
                // An empty stack alone does not end the walk: a busy worker may still push
                // sub-folders. Only an empty stack with nobody busy does.
                ready_.wait(lock, [&] { return !stack_.empty() || busy_ == 0; });
                if (stack_.empty()) {
                    return;
                }
                task = std::move(stack_.back());
                stack_.pop_back();
                // Raised under the same lock as the pop, so no other worker can see an empty stack
                // and a zero count while this folder is still unread.
                ++busy_;
            }
            std::vector<Task> children = visit(std::move(*task), nodes, local_texts_[worker]);
            bool finished = false;
            {
                std::lock_guard lock(mutex_);
                // A stop leaves nothing to take: the others end once they are done too.
                if (stopped()) {
                    children.clear();
                    stack_.clear();
                }
                // Reversed, so that the first sub-folder comes off the stack first.
                for (auto it = children.rbegin(); it != children.rend(); ++it) {
                    stack_.push_back(std::move(*it));
                }
                // Lowered only after the sub-folders are on the stack; the other way round, in
                // separate locks, waiting workers could leave too early.
                --busy_;
                finished = busy_ == 0 && stack_.empty();
            }
            // The end must wake all waiters so that they return. The moved-from tasks still count
            // in children.size(), which is why it can be tested here.
            if (finished || children.size() > 1) {
                ready_.notify_all();
            } else if (!children.empty()) {
                ready_.notify_one();
            }
        }
    }

    std::vector<Task> visit(Task task, std::vector<std::unique_ptr<Node>>& nodes,
                            std::vector<std::unique_ptr<FolderText>>& texts) {
        std::vector<Task> children;
        std::optional<diskio::Folder> opened =
            task.parent ? task.parent->open_child(task.name) : diskio::Folder::open(task.name);
        task.parent.reset();
        if (!opened) {
            return children; // counted by its parent; its contents cannot be read
        }
        auto self = std::make_shared<const diskio::Folder>(std::move(*opened));
        Node& node = *task.node;
        FolderText& text = *node.text;
        std::uint64_t folders = 0;
        std::uint64_t bytes = 0;
        self->read_while([&](const diskio::Entry& entry) {
            // The flag is tested first, so once one worker has seen the stop the others need not
            // ask the callback again.
            if (stopped_ && (stopped() || stopped_())) {
                stop_.store(true, std::memory_order_relaxed);
                return false;
            }
            if (entry.kind == diskio::EntryKind::Folder) {
                ++folders;
                auto child_text = std::make_unique<FolderText>();
                child_text->path_text.reserve(text.path_text.size() + 1 + entry.name.size());
                child_text->path_text.append(text.path_text).append("/").append(entry.name);
                auto child = std::make_unique<Node>();
                child->text = child_text.get();
                // Records the number of rows read so far, before later files are added, which is
                // what fixes the place of the child's contents.
                node.children.emplace_back(node.rows.size(), child.get());
                children.push_back(Task{self, std::string(entry.name), child.get()});
                // Moving the unique_ptr leaves the text itself where it is, so the child node's
                // pointer stays valid.
                texts.push_back(std::move(child_text));
                nodes.push_back(std::move(child));
                return true;
            }
            // The offset is the length of names before the append below; swapping the two steps
            // would make each row point past its own name.
            node.rows.push_back(Row{&text, entry.size,
                                    static_cast<std::uint32_t>(text.names.size()),
                                    static_cast<std::uint32_t>(entry.name.size())});
            text.names.append(entry.name);
            bytes += entry.size;
            return true;
        });
        // Rows hold offsets into names, not pointers, so the reallocation here cannot break them.
        text.names.shrink_to_fit();
        node.rows.shrink_to_fit();
        counts_.folders.fetch_add(folders, std::memory_order_relaxed);
        counts_.bytes.fetch_add(bytes, std::memory_order_relaxed);
        // Added last and with release: a thread that reads files with acquire also sees the
        // folders and bytes that were added before it.
        counts_.files.fetch_add(node.rows.size(), std::memory_order_release);
        if (progress_) {
            progress_();
        }
        return children;
    }

    AnalysisCounts& counts_;
    const std::function<void()>& progress_;
    const std::function<bool()>& stopped_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<Task> stack_;
    unsigned busy_ = 0;
};

// The rows of node and of everything below it, in depth-first order.
void flatten(Node& root, std::vector<Row>& out) {
    struct Frame {
        Node* node;
        std::size_t row;
        std::size_t child;
    };
    // An explicit stack instead of recursion, so a deeply nested tree does not use up the thread's
    // own stack.
    std::vector<Frame> stack{{&root, 0, 0}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        Node& n = *f.node;
        // Rows are copied up to the next child's place, or to the end when no child is left. With
        // rows a, b, c and a child at 2, the output is a, b, the child's rows, then c.
        const std::size_t until =
            f.child < n.children.size() ? n.children[f.child].first : n.rows.size();
        out.insert(out.end(), n.rows.begin() + static_cast<std::ptrdiff_t>(f.row),
                   n.rows.begin() + static_cast<std::ptrdiff_t>(until));
        f.row = until;
        if (f.child < n.children.size()) {
            // The child index advances before the push, which may reallocate the stack and leave f
            // dangling; f is not used after it.
            Node* next = n.children[f.child++].second;
            stack.push_back({next, 0, 0});
        } else {
            // A finished node frees its rows at once, so the copies do not pile up beside the
            // growing output.
            std::vector<Row>().swap(n.rows);
            stack.pop_back();
        }
    }
}

} // namespace

bool AnalysisWalk::run(const std::string& install_path, AnalysisRows& rows, AnalysisCounts& counts,
                       unsigned threads, const std::function<void()>& progress,
                       const std::function<bool()>& stopped) {
    auto root_text = std::make_unique<FolderText>();
    // Paths are shown relative to the bundle: a sub-folder Contents becomes "../Contents", while
    // the real path is used only to open the root.
    root_text->path_text = "..";
    Node root;
    root.text = root_text.get();

    // Owns the nodes of all sub-folders, so it must live until flatten has run.
    Walker walker(counts, progress, stopped, threads);
    walker.run(Task{nullptr, install_path, &root});
    // Leaves before rows is touched; the texts and nodes gathered so far are freed with the
    // walker.
    if (walker.stopped()) {
        return false;
    }
    rows.folders_.push_back(std::move(root_text));

    std::size_t total = 0;
    for (const auto& texts : walker.local_texts_) {
        total += texts.size();
    }
    rows.folders_.reserve(rows.folders_.size() + total);
    for (auto& texts : walker.local_texts_) {
        for (auto& t : texts) {
            rows.folders_.push_back(std::move(t));
        }
    }
    // Exact when counts started at zero; a larger count would only reserve more than needed.
    rows.rows_.reserve(rows.rows_.size() + counts.files.load(std::memory_order_acquire));
    flatten(root, rows.rows_);
    return true;
}

} // namespace cv
