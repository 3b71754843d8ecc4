#pragma once
// The new folder of an extraction and the record of what was written there, by the names the
// entries give and the names written for them, compared as the target file system compares
// names (without regard to case on Windows).
//
// Everything inside was made by this extraction, so a later entry of a name taken already
// replaces what an earlier one wrote, as GNU tar and bsdtar let the later entry win: a file
// replaces a file or an empty folder, a folder replaces a file. As with them, a file where a
// folder holds entries already, and an entry whose path goes through a file, are left out.
// Where the file system takes two names for one that the archive tells apart (a.txt and A.txt
// on Windows), the later file, or a folder where a file of the other spelling stands, is
// written under a free name ("A (2).txt"), so that nothing is lost without a word; folders of
// such names are one folder. Only a later entry of the same path, spelled the same all the way,
// replaces an earlier one: a.txt/x and A.txt/x are two files in that one folder. A free name
// is given up to an entry whose own name it is, and what held it moves to the next. A hard
// link is a hard link to the file written for its target's exact path.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "archive/extraction.hpp"

namespace tamrik {

// The form in which a file system compares a name: two names of one key name one entry.
using NameKey = std::string (*)(std::string_view name);
// Makes `link` a hard link to `existing`.
using LinkMaker = std::error_code (*)(const std::filesystem::path& existing,
                                      const std::filesystem::path& link);

// While it lives, new folders made on this thread compare names by `key` and make hard links by
// `link` (each where given) instead of the system's ways: for tests of a case-insensitive file
// system, or of one without hard links, on a system whose file system is neither.
class ScopedFolderRules {
public:
    ScopedFolderRules(NameKey key, LinkMaker link);
    ~ScopedFolderRules();
    ScopedFolderRules(const ScopedFolderRules&) = delete;
    ScopedFolderRules& operator=(const ScopedFolderRules&) = delete;

private:
    NameKey key_;
    LinkMaker link_;
};

class NewFolder {
public:
    NewFolder(const std::filesystem::path& root, Budget& budget, LeftOut& left_out);
    ~NewFolder();
    NewFolder(const NewFolder&) = delete;
    NewFolder& operator=(const NewFolder&) = delete;

    // The entry `name` at `relative` as a file holding `data`; `size` is what its header says
    // the file holds, checked against the byte limit before anything is written.
    OpResult<void> file(const std::filesystem::path& relative, std::string_view name,
                        const EntryData& data, std::optional<std::uint64_t> size = {});
    // The entry `name` at `relative` as a folder.
    OpResult<void> folder(const std::filesystem::path& relative, std::string_view name);
    // The hard link `name` at `relative` to `target`: a hard link to the file that an entry
    // wrote there, where the file system makes one, else a copy; left out where no entry did.
    OpResult<void> hard_link(const std::filesystem::path& relative, std::string_view name,
                             const std::filesystem::path& target);

private:
    struct Node;
    // The folder path as an entry spelled it, which tells apart the entries that reach one
    // folder by different spellings (a.txt/x and A.txt/x, where a.txt and A.txt are one folder):
    // the folder's node where the entries' spellings are the node's own, else a record of
    // `routes_`.
    using Route = const void*;
    // A child reached by an entry's spelling, and the route of what lies inside it.
    struct Step {
        Node* node;
        Route route;
    };
    // Where a file goes: its folder's node and route, and its path in the new folder.
    struct Spot {
        Node* node;
        Route route;
        std::filesystem::path path;
    };
    struct RouteName {
        Route route;
        std::string name;
        bool operator==(const RouteName&) const = default;
    };
    struct RouteHash {
        std::size_t operator()(const RouteName& r) const noexcept;
    };

    Node* child_of_key(Node& folder, const std::string& name) const;
    std::optional<Step> reached(Node& folder, Route route, const std::string& name) const;
    Route route_to(Route route, const std::string& name, Node& node);
    Node& add(Node& folder, const std::string& spelling, bool aside);
    std::string free_spelling(Node& folder, const std::filesystem::path& at,
                              const std::string& name, bool folder_name);
    bool move_aside(Node& folder, const std::filesystem::path& at, Node& node);
    Step new_child(Node& folder, Route route, const std::filesystem::path& at,
                   const std::string& name, bool as_folder);
    std::filesystem::path path_to(const Node& node) const;
    OpResult<std::optional<Spot>> folders_to(const std::filesystem::path& relative,
                                             std::string_view name, bool with_last);
    OpResult<std::optional<Spot>> spot_for_file(const std::filesystem::path& relative,
                                                std::string_view name);
    std::optional<Step> written_file(const std::filesystem::path& relative) const;
    OpResult<void> copy_of(const Node& source, const Spot& target, std::string_view name);

    std::filesystem::path root_;
    Budget& budget_;
    LeftOut& left_out_;
    NameKey key_;
    LinkMaker link_;
    std::unique_ptr<Node> top_;
    std::uint64_t writes_ = 0;
    // The children that entries reach by spellings other than the nodes' own, by route and
    // spelling; a record's address is the route of what lies inside the child it leads to.
    std::unordered_map<RouteName, Node*, RouteHash> routes_;
    // Of each child written under a free name, the entry's own name it was made from.
    std::unordered_map<const Node*, std::string> made_from_;
    // By folder and by the key of an entry's name, the number a free name for it tries next, so
    // that many spellings of one name cost one try each.
    std::unordered_map<const Node*, std::unordered_map<std::string, std::uint64_t>> next_free_;
    // Where the file system took no more links to a file: a copy to link to instead, and the
    // write that made it.
    struct Copy {
        Node* node;
        std::uint64_t write;
    };
    std::unordered_map<const Node*, Copy> copies_;
};

}  // namespace tamrik
