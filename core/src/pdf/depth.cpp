// How deep qpdf would recurse over a document, measured with explicit stacks before it does.

#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QUtil.hh>
#include <set>
#include <vector>

#include "pdf/pdf_internal.hpp"

namespace tamrik {

bool page_tree_deeper_than(QPDF& pdf, std::size_t limit) {
    // qpdf starts at the catalog's /Pages and climbs /Parent links to the top, stopping at a
    // node it has climbed through before.
    QPDFObjectHandle top = pdf.getRoot().getKey("/Pages");
    std::set<QPDFObjGen> climbed;
    while (top.isDictionary() && top.hasKey("/Parent") && climbed.insert(top.getObjGen()).second) {
        top = top.getKey("/Parent");
    }
    if (!top.hasKey("/Kids")) return false;
    // From there it makes one call a node, goes into the kids in order, first kid first, into
    // every kid that has /Kids, and fails at once in a call for a node that any call met before
    // (direct nodes all count as the same one). The same questions in the same order, each
    // call a frame here.
    struct Call {
        QPDFObjectHandle kids;
        int count;
        int next = 0;
    };
    std::vector<Call> calls;
    std::set<QPDFObjGen> met;
    // Whether the call for `node` goes on; one for a node met before is qpdf's own failure.
    auto call = [&](QPDFObjectHandle node) {
        if (!met.insert(node.getObjGen()).second) return false;
        QPDFObjectHandle kids = node.getKey("/Kids");
        calls.push_back({kids, kids.getArrayNItems()});
        return true;
    };
    if (limit == 0) return true;
    call(top);
    while (!calls.empty()) {
        Call& at = calls.back();
        if (at.next == at.count) {
            calls.pop_back();
            continue;
        }
        QPDFObjectHandle kid = at.kids.getArrayItem(at.next++);
        if (!kid.hasKey("/Kids")) continue;
        if (calls.size() + 1 > limit) return true;
        if (!call(kid)) return false;
    }
    return false;
}

// The steps of QPDF::copyForeignObject's reservation, which is what recurses: from the object
// it goes into every array item, dictionary value (keys in order) and stream dictionary, and
// into each indirect object that it has not met before in any copy from the same document,
// never into a page-tree node, nor into a page but the one being copied. Every step is a call.
bool CopyDepth::deeper_than(QPDFObjectHandle object, std::size_t limit) {
    struct Frame {
        std::vector<QPDFObjectHandle> inside;
        std::size_t next = 0;
    };
    std::vector<Frame> calls;
    auto enter = [&](QPDFObjectHandle o, bool top) {
        // An object met before is passed by first, whatever it is: the references to one
        // object are most of what a large document's walk meets. Only dictionaries are pages
        // or page-tree nodes.
        const bool indirect = o.isIndirect();
        if (indirect && met_.contains(o.getObjGen())) return;
        const bool dictionary = o.isDictionary();
        if (o.isReserved() ||
            (dictionary && (o.isPagesObject() || (!top && o.isPageObject())))) {
            return;
        }
        if (indirect) met_.insert(o.getObjGen());
        Frame frame;
        if (o.isArray()) {
            frame.inside = o.getArrayAsVector();
        } else if (dictionary) {
            // qpdf goes into the values that are not null, in the order of their keys.
            for (auto& [key, value] : o.getDictAsMap()) {
                if (!value.isNull()) frame.inside.push_back(value);
            }
        } else if (o.isStream()) {
            frame.inside.push_back(o.getDict());
        }
        calls.push_back(std::move(frame));
    };
    enter(object, true);
    while (!calls.empty()) {
        // The calls under way, and the one each makes next.
        if (calls.size() + 1 > limit) return true;
        Frame& frame = calls.back();
        if (frame.next == frame.inside.size()) {
            calls.pop_back();
            continue;
        }
        enter(frame.inside[frame.next++], false);
    }
    return false;
}

namespace {

// What reading one object from the file shows before qpdf resolves anything: whether it is a
// stream, the reference its stream dictionary gives for /Length, and every reference anywhere
// in that dictionary. Read with qpdf's own tokenizer and by the rules of its parser (an
// explicit stack of containers, never recursion), so the answer is the one qpdf reaches.
struct Definition {
    QPDFObjGen og;  // as its "n g obj" says
    bool stream = false;
    std::optional<QPDFObjGen> length;
    std::vector<QPDFObjGen> references;
    // The stream's /Filter: how many filters a direct one names, or the object holding them.
    std::size_t filters = 0;
    std::optional<QPDFObjGen> filter_list;
    // For an object that is an array rather than a stream, its number of items.
    std::optional<std::size_t> array_items;
};

class DefinitionReader {
public:
    explicit DefinitionReader(Buffer& file)
        : input_(std::make_shared<BufferInputSource>("depth check", &file, false)) {
        tokenizer_.allowEOF();
    }

    // The object at `offset` after its "n g obj", or nothing when no object starts there.
    std::optional<Definition> read(qpdf_offset_t offset) {
        input_->seek(offset, SEEK_SET);
        const QPDFTokenizer::Token number = next();
        const QPDFTokenizer::Token generation = next();
        if (!number.isInteger() || !generation.isInteger() || !next().isWord("obj")) {
            return std::nullopt;
        }
        Definition found;
        try {
            found.og = QPDFObjGen(QUtil::string_to_int(number.getValue().c_str()),
                                  QUtil::string_to_int(generation.getValue().c_str()));
        } catch (const std::exception&) {
            return std::nullopt;
        }
        try {
            if (container(found)) found.stream = next().isWord("stream");
        } catch (const std::exception&) {
            // qpdf's parser fails on the same token (an integer out of range), and the object
            // is not read at all.
            found.stream = false;
            found.array_items.reset();
        }
        if (!found.stream) return Definition{found.og, false, {}, {}, 0, {}, found.array_items};
        return found;
    }

private:
    QPDFTokenizer::Token next() { return tokenizer_.readToken(input_, "", true); }

    struct Item {
        enum Kind { Null, Name, Integer, Reference, Array, Other } kind = Null;
        std::string name;
        long long value = 0;
        QPDFObjGen reference;
    };
    struct Container {
        bool dictionary;
        std::vector<Item> items;
    };

    // Whether the object is a dictionary that qpdf's parser completes; fills in its /Length,
    // its filters and its references, or for an array, its number of items.
    bool container(Definition& found) {
        const QPDFTokenizer::Token first = next();
        if (first.getType() != QPDFTokenizer::tt_dict_open &&
            first.getType() != QPDFTokenizer::tt_array_open) {
            return false;
        }
        std::vector<Container> open{{first.getType() == QPDFTokenizer::tt_dict_open, {}}};
        int bad_count = 0;
        int good_count = 0;
        while (true) {
            const QPDFTokenizer::Token token = next();
            Container& in = open.back();
            bool bad = false;
            std::optional<Item> item;
            switch (token.getType()) {
                case QPDFTokenizer::tt_eof:
                    return false;
                case QPDFTokenizer::tt_array_open:
                case QPDFTokenizer::tt_dict_open:
                    // qpdf gives up on the whole object past 500 levels, its top one included.
                    if (open.size() + 1 > 500) return false;
                    open.push_back({token.getType() == QPDFTokenizer::tt_dict_open, {}});
                    break;
                case QPDFTokenizer::tt_array_close:
                case QPDFTokenizer::tt_dict_close:
                    if (in.dictionary == (token.getType() == QPDFTokenizer::tt_dict_close)) {
                        Container done = std::move(open.back());
                        open.pop_back();
                        if (open.empty() && !done.dictionary) {
                            found.array_items = done.items.size();
                            return false;
                        }
                        if (open.empty()) {
                            if (const Item* length = value_of(done.items, "/Length");
                                length && length->kind == Item::Reference) {
                                found.length = length->reference;
                            }
                            if (const Item* filter = value_of(done.items, "/Filter")) {
                                if (filter->kind == Item::Reference) {
                                    found.filter_list = filter->reference;
                                } else {
                                    found.filters = filter->kind == Item::Array
                                                        ? static_cast<std::size_t>(filter->value)
                                                        : 1;
                                }
                            }
                            return true;
                        }
                        open.back().items.push_back({done.dictionary ? Item::Other : Item::Array,
                                                     {},
                                                     static_cast<long long>(done.items.size())});
                    } else {
                        bad = true;
                        item = Item{};
                    }
                    break;
                case QPDFTokenizer::tt_integer:
                    item = Item{Item::Integer, {}, QUtil::string_to_ll(token.getValue().c_str())};
                    break;
                case QPDFTokenizer::tt_name:
                    item = Item{Item::Name, token.getValue()};
                    break;
                case QPDFTokenizer::tt_null:
                    item = Item{};
                    break;
                case QPDFTokenizer::tt_real:
                case QPDFTokenizer::tt_string:
                case QPDFTokenizer::tt_bool:
                    item = Item{Item::Other};
                    break;
                case QPDFTokenizer::tt_word:
                    if (token.getValue() == "R" && in.items.size() >= 2 &&
                        in.items.back().kind == Item::Integer &&
                        in.items[in.items.size() - 2].kind == Item::Integer) {
                        const QPDFObjGen og(clamp_int(in.items[in.items.size() - 2].value),
                                            clamp_int(in.items.back().value));
                        in.items.resize(in.items.size() - 2);
                        item = Item{};
                        if (og.isIndirect()) {
                            item = Item{Item::Reference, {}, 0, og};
                            found.references.push_back(og);
                        }
                    } else {
                        bad = true;
                        item = Item{Item::Other};
                    }
                    break;
                default:
                    bad = true;
                    item = Item{};
                    break;
            }
            if (item) in.items.push_back(std::move(*item));
            if (bad) {
                ++bad_count;
                good_count = 0;
            } else if (++good_count > 3) {
                bad_count = 0;
            }
            // Too many errors in a row: qpdf gives up on the object.
            if (bad_count > 5) return false;
        }
    }

    static int clamp_int(long long v) {
        return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
    }

    // A dictionary's items pair up as qpdf pairs them: a name is a key, anything else in a
    // key's place gets a made-up key and is itself the value, and the last value of a key wins.
    // The value of `key`, nothing when the key is missing or null.
    static const Item* value_of(const std::vector<Item>& items, std::string_view key) {
        const Item* found = nullptr;
        for (std::size_t i = 0; i < items.size();) {
            bool is_key = false;
            if (items[i].kind == Item::Name) {
                is_key = items[i].name == key;
                ++i;
            }
            const Item* value = i < items.size() ? &items[i++] : nullptr;
            if (is_key) found = value && value->kind != Item::Null ? value : nullptr;
        }
        return found;
    }

    std::shared_ptr<InputSource> input_;
    QPDFTokenizer tokenizer_;
};

}  // namespace

ResolveCheck resolving_deeper_than(QPDF& pdf, Buffer& file, std::size_t limit,
                                   std::size_t filter_limit) {
    const std::map<QPDFObjGen, QPDFXRefEntry> table = pdf.getXRefTable();
    // Nodes are the objects, and for each object stream a second node: unpacking it.
    std::map<std::pair<QPDFObjGen, bool>, std::size_t> ids;
    std::vector<std::vector<std::size_t>> edges;
    auto node = [&](QPDFObjGen og, bool unpacking) {
        auto [at, added] = ids.try_emplace({og, unpacking}, edges.size());
        if (added) edges.emplace_back();
        return at->second;
    };
    std::set<int> object_streams;
    for (const auto& [og, entry] : table) {
        if (entry.getType() == 2) object_streams.insert(entry.getObjStreamNumber());
    }

    DefinitionReader reader(file);
    // How many filters decode an object stream: each is one more call as the data passes
    // from filter to filter. A list kept where it cannot be read without decoding another
    // stream counts as too many.
    auto filters_of = [&](const Definition& stream) -> std::size_t {
        if (!stream.filter_list) return stream.filters;
        const auto list = table.find(*stream.filter_list);
        if (list == table.end()) return 0;
        if (list->second.getType() != 1) return SIZE_MAX;
        const auto found = reader.read(list->second.getOffset());
        if (!found || found->og != list->first) return SIZE_MAX;
        return found->array_items.value_or(1);
    };
    // What reading object `og` from `found` leads to.
    auto read_as = [&](QPDFObjGen og, const Definition& found) {
        // Reading a stream resolves its /Length first.
        if (found.length) {
            const std::size_t object = node(og, false);
            const std::size_t length = node(*found.length, false);
            edges[object].push_back(length);
        }
        if (og.getGen() != 0 || !object_streams.count(og.getObj())) return ResolveCheck::Shallow;
        if (found.length) {
            const auto target = table.find(*found.length);
            if (target != table.end() && target->second.getType() == 2) {
                return ResolveCheck::LengthInObjectStream;
            }
        }
        if (filters_of(found) > filter_limit) return ResolveCheck::TooManyFilters;
        const std::size_t unpack = node(og, true);
        for (QPDFObjGen reference : found.references) {
            const std::size_t referred = node(reference, false);
            edges[unpack].push_back(referred);
        }
        return ResolveCheck::Shallow;
    };

    bool misplaced = false;
    for (const auto& [og, entry] : table) {
        if (entry.getType() == 2) {
            // Resolving an object of an object stream unpacks the stream: it resolves the
            // stream, then whatever its dictionary refers to (its /N, /First, filters).
            const QPDFObjGen stream(entry.getObjStreamNumber(), 0);
            const std::size_t object = node(og, false);
            const std::size_t unpack = node(stream, true);
            const std::size_t unpacked = node(stream, false);
            edges[object].push_back(unpack);
            edges[unpack].push_back(unpacked);
            continue;
        }
        if (entry.getType() != 1) continue;
        const auto found = reader.read(entry.getOffset());
        // qpdf reads nothing where the entry points elsewhere: it rebuilds the table instead.
        if (!found || found->og != og) {
            misplaced = true;
        } else if (const ResolveCheck read = read_as(og, *found); read != ResolveCheck::Shallow) {
            return read;
        }
    }
    if (misplaced) {
        // Rebuilding, qpdf takes each "n g obj" that starts a line for object n's place;
        // every one of them counts here.
        const std::size_t size = file.getSize();
        const unsigned char* bytes = file.getBuffer();
        for (std::size_t at = 0; at < size; ++at) {
            if (at > 0 && !(bytes[at - 1] == '\n' || bytes[at - 1] == '\r')) continue;
            if (bytes[at] == '\n' || bytes[at] == '\r') continue;
            const auto found = reader.read(static_cast<qpdf_offset_t>(at));
            if (!found) continue;
            if (const ResolveCheck read = read_as(found->og, *found);
                read != ResolveCheck::Shallow) {
                return read;
            }
        }
    }

    // The longest path, in nodes, each a nested call in qpdf; a path back to a node under way
    // is a loop, which qpdf meets only after going round it.
    enum State : unsigned char { Fresh, Open, Done };
    std::vector<State> state(edges.size(), Fresh);
    std::vector<std::size_t> longest(edges.size(), 0);
    struct Visit {
        std::size_t node;
        std::size_t next = 0;
    };
    std::vector<Visit> path;
    for (std::size_t start = 0; start < edges.size(); ++start) {
        if (state[start] != Fresh) continue;
        path.push_back({start});
        state[start] = Open;
        while (!path.empty()) {
            Visit& at = path.back();
            if (at.next == edges[at.node].size()) {
                std::size_t deepest = 0;
                for (std::size_t to : edges[at.node]) deepest = std::max(deepest, longest[to]);
                longest[at.node] = deepest + 1;
                if (longest[at.node] > limit) return ResolveCheck::TooDeep;
                state[at.node] = Done;
                path.pop_back();
                continue;
            }
            const std::size_t to = edges[at.node][at.next++];
            if (state[to] == Open) return ResolveCheck::Loop;
            if (state[to] == Fresh) {
                state[to] = Open;
                path.push_back({to});
            }
        }
    }
    return ResolveCheck::Shallow;
}

// Before it writes, qpdf makes an indirect /ADBE of the catalog's /Extensions direct: one call
// for the object and one for each array item and dictionary value (keys in order), into every
// indirect object again on each path that leads to it, failing at once on one that is already
// on the path. The calls are counted in that order; an indirect object's count is taken once,
// which is never fewer than qpdf makes for it again.
bool extensions_deeper_than(QPDF& pdf, std::size_t limit) {
    QPDFObjectHandle extensions = pdf.getRoot().getKey("/Extensions");
    if (!extensions.isDictionary() || !extensions.hasKey("/ADBE")) return false;
    QPDFObjectHandle adbe = extensions.getKey("/ADBE");
    if (!adbe.isIndirect()) return false;
    struct Call {
        QPDFObjectHandle object;
        std::vector<QPDFObjectHandle> inside;
        std::size_t next = 0;
        std::size_t calls = 1;
    };
    std::vector<Call> path;
    std::set<QPDFObjGen> on_path;
    std::map<QPDFObjGen, std::size_t> counted;
    std::size_t calls = 0;
    // Whether the call goes on; for an object already counted, its count is added instead.
    auto call = [&](QPDFObjectHandle o) {
        const QPDFObjGen og = o.getObjGen();
        if (o.isIndirect()) {
            if (on_path.count(og)) return false;
            if (const auto at = counted.find(og); at != counted.end()) {
                calls += at->second;
                path.back().calls += at->second;
                return true;
            }
            on_path.insert(og);
        }
        ++calls;
        Call frame{o, {}};
        if (o.isArray()) {
            frame.inside = o.getArrayAsVector();
        } else if (o.isDictionary()) {
            for (const std::string& key : o.getKeys()) frame.inside.push_back(o.getKey(key));
        } else if (o.isStream()) {
            return false;
        }
        path.push_back(std::move(frame));
        return true;
    };
    call(adbe);
    while (!path.empty()) {
        if (calls > limit) return true;
        Call& at = path.back();
        if (at.next < at.inside.size()) {
            // A loop or a stream ends qpdf's copy with its own failure.
            if (!call(at.inside[at.next++])) return false;
            continue;
        }
        Call done = std::move(path.back());
        path.pop_back();
        if (done.object.isIndirect()) {
            on_path.erase(done.object.getObjGen());
            counted[done.object.getObjGen()] = done.calls;
        }
        if (!path.empty()) path.back().calls += done.calls;
    }
    return calls > limit;
}

}  // namespace tamrik
