// Named destinations: found in a document by the page they lead to, and given to a new one.

#include <algorithm>
#include <qpdf/QPDF.hh>
#include <tuple>

#include "pdf/pdf_internal.hpp"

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

}  // namespace

DestinationsByPage named_destinations(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages) {
    std::set<QPDFObjGen> own;
    for (const QPDFObjectHandle& page : pages) own.insert(page.getObjGen());
    DestinationsByPage found;
    std::set<std::pair<bool, std::string>> named;
    auto file = [&](bool in_tree, std::string key, QPDFObjectHandle value) {
        if (!named.emplace(in_tree, key).second) return;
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
    std::sort(destinations.begin(), destinations.end(),
              [](const NamedDestination& a, const NamedDestination& b) {
                  return std::tie(a.in_tree, a.key) < std::tie(b.in_tree, b.key);
              });
    QPDFObjectHandle dictionary = QPDFObjectHandle::newDictionary();
    std::vector<QPDFObjectHandle> tree;
    for (const NamedDestination& d : destinations) {
        if (d.in_tree) {
            tree.push_back(QPDFObjectHandle::newString(d.key));
            tree.push_back(d.value);
        } else {
            dictionary.replaceKey(d.key, d.value);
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
