// How deep qpdf would recurse over a document, measured with explicit stacks before it does.

#include <qpdf/QPDF.hh>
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
