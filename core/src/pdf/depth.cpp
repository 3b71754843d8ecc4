// How deep qpdf would recurse over a document, measured with explicit stacks before it does.

#include <qpdf/QPDF.hh>
#include <set>
#include <vector>

#include "pdf/pdf_internal.hpp"

namespace tamrik {

bool page_tree_deeper_than(QPDF& pdf, std::size_t limit) {
    // qpdf starts at the catalog's /Pages, climbs /Parent links to the top, and goes down into
    // every kid that has /Kids of its own, one call a level.
    QPDFObjectHandle top = pdf.getRoot().getKey("/Pages");
    std::set<QPDFObjGen> seen;
    while (top.isDictionary() && top.hasKey("/Parent") && seen.insert(top.getObjGen()).second) {
        top = top.getKey("/Parent");
    }
    if (!top.hasKey("/Kids")) return false;
    struct Node {
        QPDFObjectHandle node;
        std::size_t depth;
    };
    std::vector<Node> pending{{top, 1}};
    // A node met twice is a loop, which qpdf refuses by itself.
    std::set<QPDFObjGen> visited;
    while (!pending.empty()) {
        Node at = std::move(pending.back());
        pending.pop_back();
        if (at.depth > limit) return true;
        if (at.node.isIndirect() && !visited.insert(at.node.getObjGen()).second) continue;
        QPDFObjectHandle kids = at.node.getKey("/Kids");
        const int n = kids.getArrayNItems();
        for (int i = 0; i < n; ++i) {
            QPDFObjectHandle kid = kids.getArrayItem(i);
            if (kid.hasKey("/Kids")) pending.push_back({kid, at.depth + 1});
        }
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
        if (o.isReserved() || o.isPagesObject() || (!top && o.isPageObject())) return;
        if (o.isIndirect() && !met_.insert(o.getObjGen()).second) return;
        Frame frame;
        if (o.isArray()) {
            frame.inside = o.getArrayAsVector();
        } else if (o.isDictionary()) {
            for (const std::string& key : o.getKeys()) frame.inside.push_back(o.getKey(key));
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

}  // namespace tamrik
