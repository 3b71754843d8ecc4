// PdfMerge: every page of every input, in drop order, in one new document.

#include <algorithm>
#include <exception>
#include <iterator>
#include <map>
#include <optional>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "pdf/pdf_internal.hpp"
#include "pdf/pdf_worker.hpp"
#include "tamrik/core/jpeg_pdf.hpp"
#include "tamrik/core/kinds.hpp"
#include "tamrik/core/path_text.hpp"
#include "tamrik/core/picture_io.hpp"
#include "tamrik/core/progress.hpp"
#include "tamrik/core/save.hpp"
#include "tamrik/core/stack.hpp"

namespace fs = std::filesystem;

namespace tamrik {
namespace {

// A picture goes in as the one-page PDF that converting it would write, which the worker opens
// like any other input.
OpResult<PdfInput> picture_page(const fs::path& path, Platform& platform) {
    auto picture = load_picture(path, picture_kind(path), platform);
    if (!picture) return std::unexpected(std::move(picture.error()));
    auto page = encode_jpeg_default(*picture);
    if (!page) return std::unexpected(std::move(page.error()));
    std::vector<std::uint8_t> bytes;
    build_jpeg_pdf({&*page, 1}, 0.75f, bytes);
    return PdfInput{path, std::string(bytes.begin(), bytes.end()), true};
}

OpResult<PdfInput> merge_input(const fs::path& path, Platform& platform) {
    if (!is_pdf(path)) return picture_page(path, platform);
    auto request = pdf_request(PdfWork::Merge, path);
    if (!request) return std::unexpected(std::move(request.error()));
    return std::move(request->inputs.front());
}

// Spells what `o` says onto `key`, as a viewer that compares objects by value reads it: two
// objects spell the same exactly when they say the same, what they refer to counted by its
// number and a dictionary's null entries as missing. Names and strings are spelt with their
// lengths, so that no two values spell the same. What lies deeper than qpdf's parser lets
// direct objects go is spelt as qpdf writes it.
void spell_value(QPDFObjectHandle& o, std::string& key, bool top, int depth) {
    auto counted = [&](char kind, const std::string& text) {
        key += kind;
        key += std::to_string(text.size());
        key += ':';
        key += text;
    };
    if (!top && o.isIndirect()) {
        key += 'R';
        key += std::to_string(o.getObjectID());
        key += ' ';
        key += std::to_string(o.getGeneration());
        return;
    }
    constexpr int DEEPEST = 500;
    switch (depth > DEEPEST ? ::ot_uninitialized : o.getTypeCode()) {
        case ::ot_null:
            key += 'n';
            return;
        case ::ot_boolean:
            key += o.getBoolValue() ? 't' : 'f';
            return;
        case ::ot_integer:
            key += 'i';
            key += std::to_string(o.getIntValue());
            key += ';';
            return;
        case ::ot_real:
            return counted('r', o.getRealValue());
        case ::ot_name:
            return counted('/', o.getName());
        case ::ot_string:
            return counted('s', o.getStringValue());
        case ::ot_array:
            key += '[';
            for (QPDFObjectHandle item : o.getArrayAsVector()) {
                spell_value(item, key, false, depth + 1);
            }
            key += ']';
            return;
        case ::ot_dictionary:
            key += '<';
            for (auto& [name, value] : o.getDictAsMap()) {
                if (value.isNull()) continue;
                counted('/', name);
                spell_value(value, key, false, depth + 1);
            }
            key += '>';
            return;
        default:
            // Streams are only ever referred to; what else there is spells itself.
            return counted('?', o.unparse());
    }
}

std::string value_key(QPDFObjectHandle object) {
    std::string key;
    spell_value(object, key, true, 0);
    return key;
}

// What the merged catalog gathers from the inputs' catalogs: the form fields of their pages
// (OutputForm: one field for the widgets of one field, renamed where an earlier input took its
// name; the form's defaults, resources and calculation order come along, and its asking viewers
// to draw the fields anew),
// their named destinations (a name an earlier input took is renamed, with the links that use
// it), and their layers with the state each input shows them in. Everything else of a catalog
// stays out of the merge.
class CatalogParts {
public:
    explicit CatalogParts(QPDF& merged) : merged_(merged), form_(merged) {}

    // Copies the annotations of `pages`, already copied without them, so that a link to another
    // of the input's pages leads to that page's copy, and takes the input's form and layers;
    // before the input's catalog goes.
    OpResult<void> take(QPDF& input, std::vector<QPDFObjectHandle>& pages,
                        std::vector<QPDFObjectHandle>& annotations, CopyDepth& depth) {
        QPDFObjectHandle catalog = input.getRoot();
        QPDFObjectHandle form = catalog.getKey("/AcroForm");
        QPDFObjectHandle copied;
        {
            FieldTree tree(input);
            KeptFields fields(tree, annotations);
            std::vector<QPDFObjectHandle> held = annotations;
            held.push_back(catalog.getKey("/OCProperties"));
            // what qpdf copies of the form besides the fields, measured with them
            held.push_back(form.isDictionary() ? form.getKey("/DR") : QPDFObjectHandle::newNull());
            QPDFObjectHandle holder = input.makeIndirectObject(QPDFObjectHandle::newArray(held));
            if (depth.deeper_than(holder, MAX_COPY_DEPTH)) return std::unexpected(damaged_page());
            copied = merged_.copyForeignObject(holder);
            for (std::size_t i = 0; i < pages.size(); ++i) {
                if (annotations[i].isNull()) continue;
                QPDFObjectHandle copy = merged_.copyForeignObject(pages[i]);
                copy.replaceKey("/Annots", copied.getArrayItem(static_cast<int>(i)));
            }
            if (auto taken = form_.take(fields, depth); !taken) return taken;
        }
        take_layers(copied.getArrayItem(static_cast<int>(pages.size())));
        return take_destinations(input, pages, depth);
    }

    // Puts the named destinations and the layers into the merged catalog; the form is there
    // already.
    void finish() {
        set_named_destinations(merged_, std::move(destinations_));
        if (!layers_) return;
        QPDFObjectHandle state = QPDFObjectHandle::newDictionary();
        for (const auto& [key, list] : {std::pair{"/Order", &order_},
                                        {"/ON", &on_},
                                        {"/OFF", &off_},
                                        {"/RBGroups", &radio_groups_},
                                        {"/Locked", &locked_},
                                        {"/AS", &auto_states_}}) {
            if (!list->empty()) state.replaceKey(key, QPDFObjectHandle::newArray(*list));
        }
        tell_equal_groups_apart();
        QPDFObjectHandle layers = QPDFObjectHandle::newDictionary();
        layers.replaceKey("/OCGs", QPDFObjectHandle::newArray(groups_));
        layers.replaceKey("/D", state);
        merged_.getRoot().replaceKey("/OCProperties", layers);
    }

private:
    static void append(std::vector<QPDFObjectHandle>& list, QPDFObjectHandle array) {
        if (!array.isArray()) return;
        for (const QPDFObjectHandle& item : array.getArrayAsVector()) list.push_back(item);
    }

    // Some viewers (MuPDF) find a group by its value, not by its object: of two groups that say
    // the same, as the copies of one file's groups do, they switch only the first on or off
    // and draw the content of both as the first. Every group equal to one before it gets a key
    // of its own that viewers ignore, the number of the copy it is, so that each is its own.
    void tell_equal_groups_apart() {
        std::unordered_set<std::string> values;
        // For each value met, the copy number to try next.
        std::unordered_map<std::string, long long> next;
        for (QPDFObjectHandle& group : groups_) {
            if (!group.isDictionary() || !group.isIndirect()) continue;
            std::string value = value_key(group);
            if (values.insert(value).second) continue;
            long long& copy = next.try_emplace(std::move(value), 2).first->second;
            for (;; ++copy) {
                group.replaceKey("/TamrikCopy", QPDFObjectHandle::newInteger(copy));
                if (values.insert(value_key(group)).second) break;
            }
            ++copy;
        }
    }

    // The input's groups and the state its default configuration gives them: a group is off
    // in the merge where it was off in the input (listed so, or left out of /ON where
    // everything starts off); its order, radio groups, locks and usage states are kept.
    // Alternative configurations would name the groups of one input only and are left out.
    void take_layers(QPDFObjectHandle layers) {
        if (!layers.isDictionary() || !layers.getKey("/OCGs").isArray()) return;
        layers_ = true;
        QPDFObjectHandle groups = layers.getKey("/OCGs");
        append(groups_, groups);
        QPDFObjectHandle state = layers.getKey("/D");
        if (!state.isDictionary()) return;
        append(on_, state.getKey("/ON"));
        if (state.getKey("/BaseState").isNameAndEquals("/OFF")) {
            std::set<QPDFObjGen> on;
            QPDFObjectHandle listed = state.getKey("/ON");
            if (listed.isArray()) {
                for (const QPDFObjectHandle& group : listed.getArrayAsVector()) {
                    on.insert(group.getObjGen());
                }
            }
            for (const QPDFObjectHandle& group : groups.getArrayAsVector()) {
                if (!on.contains(group.getObjGen())) off_.push_back(group);
            }
        } else {
            append(off_, state.getKey("/OFF"));
        }
        append(order_, state.getKey("/Order"));
        append(radio_groups_, state.getKey("/RBGroups"));
        append(locked_, state.getKey("/Locked"));
        append(auto_states_, state.getKey("/AS"));
    }

    // The input's named destinations that lead to its pages, copied after its pages so that
    // they lead to the copies: a name an earlier input took is renamed, and the links of the
    // input's pages that use it with it. Fails when a copy would recurse too deep.
    OpResult<void> take_destinations(QPDF& input, const std::vector<QPDFObjectHandle>& pages,
                                     CopyDepth& depth) {
        DestinationsByPage found = named_destinations(input, pages);
        std::vector<NamedDestination> own;
        for (const QPDFObjectHandle& page : pages) {
            const auto at = found.find(page.getObjGen());
            if (at == found.end()) continue;
            std::move(at->second.begin(), at->second.end(), std::back_inserter(own));
            found.erase(at);
        }
        if (own.empty()) return {};
        std::unordered_set<std::string> own_names;
        for (const NamedDestination& d : own) own_names.insert(name_text(d));
        std::unordered_map<std::string, std::string> renamed;
        for (const NamedDestination& d : own) {
            std::string text = name_text(d);
            if (names_taken_.contains(text) && !renamed.contains(text)) {
                std::string to = free_name(text, own_names);
                renamed.emplace(std::move(text), std::move(to));
            }
        }
        if (!copy_destinations(input, merged_, own, depth)) {
            return std::unexpected(damaged_page());
        }
        for (NamedDestination& d : own) {
            if (const auto to = renamed.find(name_text(d)); to != renamed.end()) {
                d.key = d.in_tree ? to->second : "/" + to->second;
            }
            names_taken_.insert(name_text(d));
            destinations_.push_back(std::move(d));
        }
        if (!renamed.empty()) {
            for (const QPDFObjectHandle& page : pages) {
                rename_links(merged_.copyForeignObject(page).getKey("/Annots"), renamed);
            }
        }
        return {};
    }

    // A destination's name as a link spells it, a name without its slash or a string.
    static std::string name_text(const NamedDestination& d) {
        return d.in_tree ? d.key : d.key.substr(1);
    }

    // `text` with the first suffix "_n" that names nothing taken, of this input or an earlier
    // one; each name's count goes on from where it stopped.
    std::string free_name(const std::string& text,
                          const std::unordered_set<std::string>& own_names) {
        std::size_t& n = next_suffix_[text];
        for (;;) {
            std::string candidate = text + "_" + std::to_string(++n);
            if (!names_taken_.contains(candidate) && !own_names.contains(candidate) &&
                !new_names_.contains(candidate)) {
                new_names_.insert(candidate);
                return candidate;
            }
        }
    }

    // Gives the links among `annotations` that lead by a renamed name their new one: a /Dest,
    // or the /D of a GoTo action and of those it goes on to (/Next), each action once.
    static void rename_links(QPDFObjectHandle annotations,
                             const std::unordered_map<std::string, std::string>& renamed) {
        if (!annotations.isArray()) return;
        auto rename = [&](QPDFObjectHandle holder, const char* key) {
            QPDFObjectHandle name = holder.getKey(key);
            const bool is_name = name.isName();
            if (!is_name && !name.isString()) return;
            const auto to =
                renamed.find(is_name ? name.getName().substr(1) : name.getStringValue());
            if (to == renamed.end()) return;
            holder.replaceKey(key, is_name ? QPDFObjectHandle::newName("/" + to->second)
                                           : QPDFObjectHandle::newString(to->second));
        };
        std::set<QPDFObjGen> met;
        std::vector<QPDFObjectHandle> actions;
        for (QPDFObjectHandle annotation : annotations.getArrayAsVector()) {
            if (!annotation.isDictionary() ||
                (annotation.isIndirect() && !met.insert(annotation.getObjGen()).second)) {
                continue;
            }
            rename(annotation, "/Dest");
            actions.push_back(annotation.getKey("/A"));
            while (!actions.empty()) {
                QPDFObjectHandle action = actions.back();
                actions.pop_back();
                if (!action.isDictionary() ||
                    (action.isIndirect() && !met.insert(action.getObjGen()).second)) {
                    continue;
                }
                if (action.getKey("/S").isNameAndEquals("/GoTo")) rename(action, "/D");
                QPDFObjectHandle next = action.getKey("/Next");
                if (next.isArray()) {
                    for (const QPDFObjectHandle& item : next.getArrayAsVector()) {
                        actions.push_back(item);
                    }
                } else {
                    actions.push_back(next);
                }
            }
        }
    }

    QPDF& merged_;
    OutputForm form_;
    std::vector<NamedDestination> destinations_;
    // The names the merged destinations have, as links spell them, and those given to renamed
    // ones so far.
    std::unordered_set<std::string> names_taken_, new_names_;
    std::unordered_map<std::string, std::size_t> next_suffix_;
    bool layers_ = false;
    std::vector<QPDFObjectHandle> groups_, on_, off_, order_, radio_groups_, locked_, auto_states_;
};

}  // namespace

OpResult<void> merge_documents(std::vector<PdfDocument>& inputs, PdfOutputs& out) {
    PdfDocument merged;
    merged.version = "1.7";
    std::size_t page_count = 0;
    try {
        merged.pdf = QPDF::create();
        merged.pdf->setSuppressWarnings(true);
        merged.pdf->emptyPDF();
        QPDFPageDocumentHelper pages(*merged.pdf);
        CatalogParts catalog(*merged.pdf);
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            PdfDocument& input = inputs[i];
            out.working_on(i);
            report_progress(static_cast<float>(i) / static_cast<float>(inputs.size()));
            // Copying reads nothing from the page's own tree: all it inherits is set on it
            // first, as the tree gives it walked from its root (a page's /Parent may name
            // another node, or lead round in a loop), which qpdf also does before it copies the
            // first page. A page with no resources anywhere gets empty ones.
            std::vector<QPDFObjectHandle> own = input.pdf->getAllPages();
            for (QPDFObjectHandle page : own) {
                if (!page.isDictionary()) return std::unexpected(damaged_page());
            }
            input.pdf->pushInheritedAttributesToPage();
            for (QPDFObjectHandle page : own) {
                if (!page.hasKey("/Resources")) {
                    page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
                }
            }
            // Copying recurses through what a page leads to: a path longer than any real
            // file's would run the thread out of stack.
            CopyDepth depth;
            for (QPDFObjectHandle page : own) {
                if (depth.deeper_than(page, MAX_COPY_DEPTH)) return std::unexpected(damaged_page());
            }
            // The pages go first and their annotations after, so that a link to a later page
            // leads to its copy rather than becoming null.
            std::vector<QPDFObjectHandle> annotations;
            for (QPDFObjectHandle page : own) {
                annotations.push_back(page.getKey("/Annots"));
                page.removeKey("/Annots");
                pages.addPage(QPDFPageObjectHelper(page), false);
                if (!annotations.back().isNull()) page.replaceKey("/Annots", annotations.back());
                ++page_count;
            }
            if (auto taken = catalog.take(*input.pdf, own, annotations, depth); !taken) {
                return std::unexpected(std::move(taken.error()));
            }
            merged.sources.push_back(input.pdf);
        }
        catalog.finish();
    } catch (const std::exception& e) {
        return std::unexpected(OpError::Write{e.what()});
    }
    if (page_count == 0) return std::unexpected(OpError::Write{"there were no pages to merge"});
    auto written = out.pdf(merged, "Merged");
    // It goes with the inputs, which a worker of its own leaves to its end rather than taking
    // them apart object by object.
    inputs.push_back(std::move(merged));
    return written;
}

OpResult<fs::path> merge_pdfs(std::span<const fs::path> paths, Platform& platform) {
    if (paths.empty()) return std::unexpected(OpError::Write{"there were no pages to merge"});
    PdfRequest request;
    request.work = PdfWork::Merge;
    request.stem = "Merged";
    for (const fs::path& path : paths) {
        auto input = merge_input(path, platform);
        if (!input) return std::unexpected(std::move(input.error()));
        request.inputs.push_back(std::move(*input));
    }
    auto merged = run_pdf_work(request, paths.front());
    if (!merged) return std::unexpected(std::move(merged.error()));
    return std::move(merged->made);
}

}  // namespace tamrik
