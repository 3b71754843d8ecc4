#include "archive/new_folder.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "tamrik/core/workers.hpp"

namespace tamrik {

namespace fs = std::filesystem;

namespace {

thread_local NameKey NAME_KEY = nullptr;
thread_local LinkMaker LINK_MAKER = nullptr;

// Writes a large file on a thread of its own while the reader unpacks the next block, so that
// the copying into the system's file cache overlaps with the decoding. The writer takes a copy of
// one block at a time; the first failure to write is kept and ends the entry. Where no thread
// can be started (the system refuses it, or memory for it runs out), the blocks are written on
// the calling thread.
class OverlappedWriter {
public:
    explicit OverlappedWriter(os::ArchiveFile& file) : file_(file) {
        try {
            thread_ = start_worker([this] { run(); });
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
    }
    ~OverlappedWriter() { (void)finish(); }
    OverlappedWriter(const OverlappedWriter&) = delete;
    OverlappedWriter& operator=(const OverlappedWriter&) = delete;

    // Hands a copy of `bytes` over; the failure of an earlier write, once one has happened.
    std::error_code write(std::span<const std::uint8_t> bytes) {
        if (!thread_.joinable()) {
            if (!failed_) failed_ = file_.write(bytes);
            return failed_;
        }
        std::unique_lock hold(lock_);
        changed_.wait(hold, [&] { return !pending_full_ || failed_; });
        if (failed_) return failed_;
        pending_.assign(bytes.begin(), bytes.end());
        pending_full_ = true;
        hold.unlock();
        changed_.notify_all();
        return {};
    }

    // Waits until everything handed over is written; the first failure.
    std::error_code finish() {
        if (thread_.joinable()) {
            {
                const std::lock_guard hold(lock_);
                closing_ = true;
            }
            changed_.notify_all();
            thread_.join();
        }
        return failed_;
    }

private:
    void run() {
        std::vector<std::uint8_t> writing;
        for (;;) {
            {
                std::unique_lock hold(lock_);
                changed_.wait(hold, [&] { return pending_full_ || closing_; });
                if (!pending_full_) return;
                std::swap(writing, pending_);
                pending_full_ = false;
            }
            changed_.notify_all();
            if (const auto failed = file_.write(writing)) {
                {
                    const std::lock_guard hold(lock_);
                    failed_ = failed;
                }
                changed_.notify_all();
                return;
            }
        }
    }

    os::ArchiveFile& file_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::uint8_t> pending_;
    bool pending_full_ = false;
    bool closing_ = false;
    std::error_code failed_;
    std::thread thread_;
};

// Where a file's writing moves to a thread of its own.
constexpr std::uint64_t OVERLAP_FROM = 1u << 20;

// Copies `data` into the new `file` within the room the budget leaves, and adds its size to the
// budget; fails once the bytes would pass the room.
OpResult<void> write_entry(Budget& budget, const EntryData& data, os::ArchiveFile& file) {
    const std::uint64_t limit = budget.limits.bytes;
    const std::uint64_t room = budget.written > limit ? 0 : limit - budget.written;
    std::uint64_t written = 0;
    std::optional<OverlappedWriter> overlapped;
    // One byte beyond the room tells a file that crosses the line from one that meets it.
    while (written <= room) {
        const auto piece = data();
        if (!piece) return std::unexpected(io(piece.error()));
        if (piece->empty()) break;
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece->size(), room + 1 - written));
        // The first megabyte of a file is written here: most files are smaller, and a thread
        // for each, woken for each block, costs more than it saves.
        if (written >= OVERLAP_FROM && !overlapped) overlapped.emplace(file);
        const auto failed =
            overlapped ? overlapped->write(piece->first(n)) : file.write(piece->first(n));
        if (failed) return std::unexpected(io(failed));
        written += n;
    }
    if (overlapped) {
        if (const auto failed = overlapped->finish()) return std::unexpected(io(failed));
    }
    if (written > room) return std::unexpected(archive_failure(too_large(limit)));
    budget.written += written;
    return {};
}

// Whether `size` bytes more would pass the byte limit.
bool beyond_room(const Budget& budget, std::uint64_t size) {
    const std::uint64_t limit = budget.limits.bytes;
    return budget.written > limit || size > limit - budget.written;
}

// The data of a file already written, read back a block at a time.
EntryData file_data(os::ArchiveFile& file, std::vector<std::uint8_t>& buffer) {
    return [&file, &buffer]() -> std::expected<std::span<const std::uint8_t>, std::error_code> {
        buffer.resize(WRITE_BLOCK);
        const auto got = file.read(buffer);
        if (!got) return std::unexpected(got.error());
        return std::span<const std::uint8_t>(buffer.data(), *got);
    };
}

std::string text_of(const fs::path& part) {
    const std::u8string text = part.u8string();
    return std::string(text.begin(), text.end());
}

fs::path path_of(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

ScopedFolderRules::ScopedFolderRules(NameKey key, LinkMaker link)
    : key_(std::exchange(NAME_KEY, key)), link_(std::exchange(LINK_MAKER, link)) {}
ScopedFolderRules::~ScopedFolderRules() {
    NAME_KEY = key_;
    LINK_MAKER = link_;
}

// One file or folder written. Kept small: an archive may hold 200000 entries.
struct NewFolder::Node {
    bool folder = true;
    // No entry reaches it by the spellings of its path (it was written under a free name, or
    // inside a folder that entries spelled otherwise): entries find it through routes_.
    bool aside = false;
    // Its name is a free name made up for it, which an entry of that name takes over.
    bool made_up = false;
    // A folder that stands on the disk, made by this extraction.
    bool made = false;
    // Which write made the file, so that a copy made for links is known to be the same file.
    std::uint64_t write = 0;
    Node* parent = nullptr;
    // Its key among its folder's children (the map's own string, which stays put), and its name
    // as written where that is not its key (where the file system ignores case).
    const std::string* key = nullptr;
    std::string other_spelling;
    // A folder's children by their keys; none before it has any.
    std::unique_ptr<std::unordered_map<std::string, Node>> children;

    const std::string& spelling() const { return other_spelling.empty() ? *key : other_spelling; }
    bool empty() const { return !children || children->empty(); }
};

namespace {

const std::string TOP_KEY;

}  // namespace

std::size_t NewFolder::RouteHash::operator()(const RouteName& r) const noexcept {
    return std::hash<std::string>()(r.name) ^ (std::hash<const void*>()(r.route) * 31);
}

NewFolder::NewFolder(const fs::path& root, Budget& budget, LeftOut& left_out)
    : root_(root),
      budget_(budget),
      left_out_(left_out),
      key_(NAME_KEY ? NAME_KEY : os::name_key),
      link_(LINK_MAKER ? LINK_MAKER : os::make_hard_link),
      top_(std::make_unique<Node>()) {
    top_->key = &TOP_KEY;
    top_->made = true;
}

NewFolder::~NewFolder() = default;

NewFolder::Node* NewFolder::child_of_key(Node& folder, const std::string& name) const {
    if (!folder.children) return nullptr;
    const auto child = folder.children->find(key_(name));
    return child == folder.children->end() ? nullptr : &child->second;
}

// The child of `folder` that an entry's spelling `name` reaches by `route`, the entry's spelling
// of the folder; none where no entry of that path was written.
std::optional<NewFolder::Step> NewFolder::reached(Node& folder, Route route,
                                                  const std::string& name) const {
    if (route == &folder) {
        Node* child = child_of_key(folder, name);
        if (child && !child->aside && child->spelling() == name) return Step{child, child};
    }
    if (routes_.empty()) return std::nullopt;
    const auto found = routes_.find(RouteName{route, name});
    if (found == routes_.end()) return std::nullopt;
    return Step{found->second, &*found};
}

// Records that `name` by `route` reaches `node`; the route of what lies inside it.
NewFolder::Route NewFolder::route_to(Route route, const std::string& name, Node& node) {
    const auto at = routes_.insert_or_assign(RouteName{route, name}, &node).first;
    return &*at;
}

NewFolder::Node& NewFolder::add(Node& folder, const std::string& spelling, bool aside) {
    if (!folder.children)
        folder.children = std::make_unique<std::unordered_map<std::string, Node>>();
    const auto [at, added] = folder.children->try_emplace(key_(spelling));
    Node& child = at->second;
    child.key = &at->first;
    child.parent = &folder;
    if (at->first != spelling) child.other_spelling = spelling;
    child.aside = aside;
    return child;
}

// "{stem} ({n}).{ext}" for a file, "{name} ({n})" for a folder, from n = 2: the first that
// neither the record nor the file system holds in the folder at `at`. The numbers tried for a
// name are not tried again for another of its spellings.
std::string NewFolder::free_spelling(Node& folder, const fs::path& at, const std::string& name,
                                     bool folder_name) {
    const std::size_t dot = name.rfind('.');
    const bool split = !folder_name && dot != std::string::npos && dot > 0;
    const std::string stem = split ? name.substr(0, dot) : name;
    const std::string ending = split ? name.substr(dot) : std::string();
    // A folder's free names and a file's of one name differ: "a.txt (2)" and "a (2).txt".
    std::uint64_t& next = next_free_[&folder][key_(name) + (folder_name ? "/" : "")];
    for (next = std::max<std::uint64_t>(next, 2);; ++next) {
        std::string spelling = stem + " (" + std::to_string(next) + ")" + ending;
        if (!child_of_key(folder, spelling) && !os::entry_info(root_ / at / path_of(spelling))) {
            ++next;
            return spelling;
        }
    }
}

// Moves `node`, a child of `folder` (at `at`) under a free name, to the next free name, so that
// an entry of its present name gets that name; false where it can't be moved.
bool NewFolder::move_aside(Node& folder, const fs::path& at, Node& node) {
    const std::string spelling = free_spelling(folder, at, made_from_.at(&node), node.folder);
    if (os::file_system().move_no_replace(root_ / at / path_of(node.spelling()),
                                          root_ / at / path_of(spelling))) {
        return false;
    }
    auto moved = folder.children->extract(*node.key);
    moved.key() = key_(spelling);
    node.other_spelling = moved.key() == spelling ? std::string() : spelling;
    folder.children->insert(std::move(moved));
    return true;
}

// The child of `folder` (at `at`) for the entry `name`, which reaches it by `route` and has no
// child yet: a new one under that name; the folder of a spelling the file system takes for the
// same, for a folder; else one under a free name, counted.
NewFolder::Step NewFolder::new_child(Node& folder, Route route, const fs::path& at,
                                     const std::string& name, bool as_folder) {
    Node* same = child_of_key(folder, name);
    // A free name given earlier is no entry's: the entry whose name it is takes it over.
    if (same && same->made_up && move_aside(folder, at, *same)) same = nullptr;
    if (same && same->folder && as_folder) return Step{same, route_to(route, name, *same)};
    Node* child = nullptr;
    if (same) {
        child = &add(folder, free_spelling(folder, at, name, as_folder), true);
        child->made_up = true;
        made_from_[child] = name;
        ++left_out_.renamed;
        if (as_folder) ++left_out_.renamed_folders;
    } else {
        child = &add(folder, name, route != &folder);
    }
    child->folder = as_folder;
    return Step{child, child->aside ? route_to(route, name, *child) : child};
}

// The path of `node` in the new folder, as it stands now.
fs::path NewFolder::path_to(const Node& node) const {
    std::vector<const Node*> way;
    for (const Node* at = &node; at->parent; at = at->parent) way.push_back(at);
    fs::path path;
    for (auto at = way.rbegin(); at != way.rend(); ++at) path /= path_of((*at)->spelling());
    return path;
}

// Makes the folders on the way to `relative` (with its last part where `with_last`), and gives
// the last folder's node, route and path; none where the way goes through a file an entry wrote
// under that very path.
OpResult<std::optional<NewFolder::Spot>> NewFolder::folders_to(const fs::path& relative,
                                                               std::string_view name,
                                                               bool with_last) {
    Node* at = top_.get();
    Route route = at;
    fs::path path;
    const fs::path folders = with_last ? relative : relative.parent_path();
    const auto parts = static_cast<std::size_t>(std::distance(folders.begin(), folders.end()));
    std::size_t done = 0;
    for (const auto& part : folders) {
        const std::string text = text_of(part);
        auto step = reached(*at, route, text);
        const bool last = with_last && ++done == parts;
        if (step && !step->node->folder) {
            // The entry's own path for a file: a folder entry replaces it, a path through it is
            // left out.
            if (!last) return std::optional<Spot>();
            os::remove_tree(root_ / path / path_of(step->node->spelling()));
            step->node->folder = true;
            step->node->made = false;
            copies_.erase(step->node);
        } else if (!step) {
            step = new_child(*at, route, path, text, true);
        }
        path /= path_of(step->node->spelling());
        at = step->node;
        route = step->route;
    }
    // Most entries go into a folder made already: asking the system again costs a call each.
    if (!at->made) {
        if (const auto failed = os::make_folders(root_ / path)) {
            return std::unexpected(io(failed, name));
        }
        for (Node* made = at; made && !made->made; made = made->parent) made->made = true;
    }
    return std::optional<Spot>(Spot{at, route, path});
}

// Where the file entry `name` at `relative` is written, made free of what an earlier entry wrote
// under the same path; none where it is left out.
OpResult<std::optional<NewFolder::Spot>> NewFolder::spot_for_file(const fs::path& relative,
                                                                  std::string_view name) {
    auto folder = folders_to(relative, name, false);
    if (!folder || !*folder) {
        if (folder) ++left_out_.names;
        return folder;
    }
    Node& at = *(*folder)->node;
    const fs::path& path = (*folder)->path;
    const std::string last = text_of(relative.filename());
    Node* node = nullptr;
    if (const auto step = reached(at, (*folder)->route, last)) {
        node = step->node;
        const fs::path target = root_ / path / path_of(node->spelling());
        if (node->folder) {
            // A folder that holds entries keeps them.
            if (!node->empty() || os::remove_empty_folder(target)) {
                ++left_out_.names;
                return std::optional<Spot>();
            }
            node->children.reset();
        } else {
            os::remove_tree(target);
        }
    } else {
        node = new_child(at, (*folder)->route, path, last, false).node;
    }
    node->folder = false;
    node->write = ++writes_;
    copies_.erase(node);
    return std::optional<Spot>(Spot{node, nullptr, path / path_of(node->spelling())});
}

OpResult<void> NewFolder::file(const fs::path& relative, std::string_view name,
                               const EntryData& data, std::optional<std::uint64_t> size) {
    // An entry larger than what is left fails before a byte of it is written.
    if (size && beyond_room(budget_, *size)) {
        return std::unexpected(archive_failure(too_large(budget_.limits.bytes)));
    }
    const auto spot = spot_for_file(relative, name);
    if (!spot || !*spot) return spot ? OpResult<void>() : std::unexpected(spot.error());
    auto file = os::ArchiveFile::create_new(root_ / (*spot)->path);
    if (!file) return std::unexpected(io(file.error(), name));
    return write_entry(budget_, data, *file);
}

OpResult<void> NewFolder::folder(const fs::path& relative, std::string_view name) {
    const auto made = folders_to(relative, name, true);
    if (made && !*made) ++left_out_.names;
    return made ? OpResult<void>() : std::unexpected(made.error());
}

// The file an entry wrote under the exact path `relative`, as it stands now.
std::optional<NewFolder::Step> NewFolder::written_file(const fs::path& relative) const {
    Node* at = top_.get();
    Route route = at;
    for (const auto& part : relative) {
        const auto step = at->folder ? reached(*at, route, text_of(part)) : std::nullopt;
        if (!step) return std::nullopt;
        at = step->node;
        route = step->route;
    }
    if (at->folder) return std::nullopt;
    return Step{at, route};
}

// The file `source` copied to `target`, counted against the byte limit before its first byte.
OpResult<void> NewFolder::copy_of(const Node& source, const Spot& target, std::string_view name) {
    const fs::path from_path = root_ / path_to(source);
    auto from = os::ArchiveFile::open_read(from_path);
    if (!from) return std::unexpected(io(from.error(), name));
    const auto info = os::entry_info(from_path);
    if (info && beyond_room(budget_, info->size)) {
        return std::unexpected(archive_failure(too_large(budget_.limits.bytes)));
    }
    auto file = os::ArchiveFile::create_new(root_ / target.path);
    if (!file) return std::unexpected(io(file.error(), name));
    std::vector<std::uint8_t> buffer;
    return write_entry(budget_, file_data(*from, buffer), *file);
}

OpResult<void> NewFolder::hard_link(const fs::path& relative, std::string_view name,
                                    const fs::path& target) {
    const auto written = written_file(target);
    if (!written) {
        ++left_out_.links;
        return {};
    }
    Node* linked = written->node;
    const auto self = written_file(relative);
    // A link to itself names a file that is there already.
    if (self && self->node == linked) return {};
    Node* source = linked;
    // Past the most links the file system takes to one file, the links go to a copy of it,
    // unless that copy is what the link replaces: the file itself stands still.
    if (const auto copy = copies_.find(linked); copy != copies_.end()) {
        const Copy& made = copy->second;
        if (made.node->write == made.write && !made.node->folder &&
            !(self && self->node == made.node)) {
            source = made.node;
        }
    }
    const auto spot = spot_for_file(relative, name);
    if (!spot || !*spot) return spot ? OpResult<void>() : std::unexpected(spot.error());
    // The source was written before the link's place was made free; its path is taken after,
    // as a free name it held may have moved on to make room for the link.
    if (!link_(root_ / path_to(*source), root_ / (*spot)->path)) return {};
    // A file system without hard links (FAT, exFAT), or with no more for this file: a copy.
    if (auto copied = copy_of(*source, **spot, name); !copied) return copied;
    copies_[linked] = Copy{(*spot)->node, (*spot)->node->write};
    return {};
}

}  // namespace tamrik
