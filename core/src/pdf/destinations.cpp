// Named destinations: found in a document by the page they lead to, and given to a new one.

#include <algorithm>
#include <map>
#include <optional>
#include <qpdf/QPDF.hh>
#include <tuple>
#include <unordered_set>

#include "pdf/pdf_internal.hpp"
#include "tamrik/core/stack.hpp"

namespace tamrik {
namespace {

// The page of the document a destination leads to, if any: an array [page ...] or a dictionary
// whose /D is one.
std::optional<QPDFObjGen> destination_page(QPDFObjectHandle destination) {
    if (destination.isDictionary()) destination = destination.getKey("/D");
    if (!destination.isArray() || destination.getArrayNItems() < 1) return std::nullopt;
    QPDFObjectHandle page = destination.getArrayItem(0);
    if (!page.isIndirect()) return std::nullopt;
    return page.getObjGen();
}

// A value a copy can take as it is: a number, a name, a boolean or null of its own.
bool plain(QPDFObjectHandle value) {
    return !value.isIndirect() &&
           (value.isNumber() || value.isName() || value.isNull() || value.isBool());
}

// The pages that destinations lead to and their copies, each looked up once.
class PageCopies {
public:
    PageCopies(QPDF& to) : to_(to) {}

    QPDFObjectHandle operator()(QPDFObjectHandle page) {
        auto [at, added] = copies_.try_emplace(page.getObjGen());
        if (added) at->second = to_.copyForeignObject(page);
        return at->second;
    }

private:
    QPDF& to_;
    std::map<QPDFObjGen, QPDFObjectHandle> copies_;
};

// A destination as nearly every writer makes it, an array of its page and plain values of its
// own, made anew for the page's copy; nothing if it is not one.
std::optional<QPDFObjectHandle> plain_destination(QPDFObjectHandle value, PageCopies& copies) {
    if (value.isIndirect() || !value.isArray()) return std::nullopt;
    std::vector<QPDFObjectHandle> items = value.getArrayAsVector();
    if (items.empty() || !items[0].isIndirect()) return std::nullopt;
    if (!std::all_of(items.begin() + 1, items.end(), plain)) return std::nullopt;
    items[0] = copies(items[0]);
    for (auto item = items.begin() + 1; item != items.end(); ++item) *item = item->shallowCopy();
    return QPDFObjectHandle::newArray(items);
}

// The same for a destination that is a dictionary of its own whose /D is such an array and
// whose other values are plain.
std::optional<QPDFObjectHandle> plain_copy(QPDFObjectHandle value, PageCopies& copies) {
    if (value.isIndirect() || !value.isDictionary()) return plain_destination(value, copies);
    QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
    for (auto [key, item] : value.getDictAsMap()) {
        if (key == "/D") {
            auto destination = plain_destination(item, copies);
            if (!destination) return std::nullopt;
            copy.replaceKey(key, *destination);
        } else if (plain(item)) {
            copy.replaceKey(key, item.shallowCopy());
        } else {
            return std::nullopt;
        }
    }
    return copy;
}

}  // namespace

bool copy_destinations(QPDF& from, QPDF& to, std::vector<NamedDestination>& destinations,
                       CopyDepth& depth) {
    PageCopies copies(to);
    // Any other destination goes through qpdf's copy, all of them at once so that what they
    // share stays shared in the copy.
    std::vector<std::size_t> others;
    std::vector<QPDFObjectHandle> values;
    for (std::size_t i = 0; i < destinations.size(); ++i) {
        if (auto copy = plain_copy(destinations[i].value, copies)) {
            destinations[i].value = std::move(*copy);
        } else {
            others.push_back(i);
            values.push_back(destinations[i].value);
        }
    }
    if (others.empty()) return true;
    QPDFObjectHandle held = from.makeIndirectObject(QPDFObjectHandle::newArray(values));
    if (depth.deeper_than(held, MAX_COPY_DEPTH)) return false;
    QPDFObjectHandle copied = to.copyForeignObject(held);
    for (std::size_t i = 0; i < others.size(); ++i) {
        destinations[others[i]].value = copied.getArrayItem(static_cast<int>(i));
    }
    return true;
}

DestinationsByPage named_destinations(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages) {
    std::set<QPDFObjGen> own;
    for (const QPDFObjectHandle& page : pages) own.insert(page.getObjGen());
    DestinationsByPage found;
    // The names met so far, of the dictionary and of the tree.
    std::unordered_set<std::string> named[2];
    auto file = [&](bool in_tree, std::string key, QPDFObjectHandle value) {
        if (!named[in_tree].insert(key).second) return;
        const auto page = destination_page(value);
        if (page && own.contains(*page)) found[*page].push_back({in_tree, std::move(key), value});
    };
    QPDFObjectHandle catalog = pdf.getRoot();
    QPDFObjectHandle dictionary = catalog.getKey("/Dests");
    if (dictionary.isDictionary()) {
        for (const auto& [key, value] : dictionary.getDictAsMap()) file(false, key, value);
    }
    // The tree is walked in its order without recursion; a node or an array of leaves met again
    // is not read again, so that nodes sharing one long array cost it once.
    QPDFObjectHandle names = catalog.getKey("/Names");
    std::vector<QPDFObjectHandle> ahead;
    if (names.isDictionary()) ahead.push_back(names.getKey("/Dests"));
    std::set<QPDFObjGen> met;
    auto met_before = [&](const QPDFObjectHandle& object) {
        return object.isIndirect() && !met.insert(object.getObjGen()).second;
    };
    while (!ahead.empty()) {
        QPDFObjectHandle node = ahead.back();
        ahead.pop_back();
        if (met_before(node) || !node.isDictionary()) continue;
        if (QPDFObjectHandle leaves = node.getKey("/Names");
            leaves.isArray() && !met_before(leaves)) {
            const int n = leaves.getArrayNItems();
            for (int i = 0; i + 1 < n; i += 2) {
                QPDFObjectHandle key = leaves.getArrayItem(i);
                if (key.isString()) file(true, key.getStringValue(), leaves.getArrayItem(i + 1));
            }
        }
        if (QPDFObjectHandle kids = node.getKey("/Kids"); kids.isArray() && !met_before(kids)) {
            for (int i = kids.getArrayNItems(); i-- > 0;) ahead.push_back(kids.getArrayItem(i));
        }
    }
    return found;
}

void set_named_destinations(QPDF& pdf, std::vector<NamedDestination> destinations) {
    if (destinations.empty()) return;
    std::vector<const NamedDestination*> sorted;
    sorted.reserve(destinations.size());
    for (const NamedDestination& d : destinations) sorted.push_back(&d);
    std::sort(sorted.begin(), sorted.end(),
              [](const NamedDestination* a, const NamedDestination* b) {
                  return std::tie(a->in_tree, a->key) < std::tie(b->in_tree, b->key);
              });
    QPDFObjectHandle dictionary = QPDFObjectHandle::newDictionary();
    std::vector<QPDFObjectHandle> tree;
    tree.reserve(2 * destinations.size());
    for (const NamedDestination* d : sorted) {
        if (d->in_tree) {
            tree.push_back(QPDFObjectHandle::newString(d->key));
            tree.push_back(d->value);
        } else {
            dictionary.replaceKey(d->key, d->value);
        }
    }
    QPDFObjectHandle root = pdf.getRoot();
    if (!dictionary.getKeys().empty()) root.replaceKey("/Dests", pdf.makeIndirectObject(dictionary));
    if (!tree.empty()) {
        QPDFObjectHandle node = QPDFObjectHandle::newDictionary();
        node.replaceKey("/Names", QPDFObjectHandle::newArray(tree));
        QPDFObjectHandle names = QPDFObjectHandle::newDictionary();
        names.replaceKey("/Dests", pdf.makeIndirectObject(node));
        root.replaceKey("/Names", names);
    }
}

}  // namespace tamrik
