// Form fields of an output made from pages of one or more inputs: the fields that have a widget
// on a page that was copied, each field once however many of its widgets came along.

#include <algorithm>
#include <exception>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include "pdf/pdf_internal.hpp"
#include "tamrik/core/stack.hpp"

namespace tamrik {
namespace {

constexpr std::size_t NO_NODE = static_cast<std::size_t>(-1);

// Visits the fields under `tops` in their order, tops first, each node once, and goes into the
// /Kids of those for which `visit` says so.
template <typename Visit>
void walk_fields(const std::vector<QPDFObjectHandle>& tops, Visit visit) {
    std::set<QPDFObjGen> met;
    std::vector<QPDFObjectHandle> ahead(tops.rbegin(), tops.rend());
    while (!ahead.empty()) {
        QPDFObjectHandle node = ahead.back();
        ahead.pop_back();
        if (!node.isDictionary() || (node.isIndirect() && !met.insert(node.getObjGen()).second)) {
            continue;
        }
        if (!visit(node)) continue;
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (!kids.isArray()) continue;
        std::vector<QPDFObjectHandle> list = kids.getArrayAsVector();
        ahead.insert(ahead.end(), list.rbegin(), list.rend());
    }
}

bool is_widget(QPDFObjectHandle annotation) {
    return annotation.isDictionary() && annotation.getKey("/Subtype").isNameAndEquals("/Widget");
}

// `appearance` (a /DA: "/Helv 12 Tf 0 g") with the fonts it selects renamed as `fonts` says.
std::string renamed_fonts(const std::string& appearance,
                          const std::map<std::string, std::string>& fonts) {
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    tokenizer.includeIgnorable();
    auto input = std::make_shared<BufferInputSource>("appearance", appearance);
    std::vector<QPDFTokenizer::Token> tokens;
    for (;;) {
        QPDFTokenizer::Token token = tokenizer.readToken(input, "appearance", true);
        if (token.getType() == QPDFTokenizer::tt_eof) break;
        tokens.push_back(std::move(token));
    }
    // The name before the size before each Tf.
    std::vector<std::size_t> meaningful;
    std::set<std::size_t> font_names;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const auto type = tokens[i].getType();
        if (type == QPDFTokenizer::tt_space || type == QPDFTokenizer::tt_comment) continue;
        if (tokens[i].isWord("Tf") && meaningful.size() >= 2) {
            const std::size_t name = meaningful[meaningful.size() - 2];
            const auto size = tokens[meaningful.back()].getType();
            if (tokens[name].getType() == QPDFTokenizer::tt_name &&
                (size == QPDFTokenizer::tt_integer || size == QPDFTokenizer::tt_real)) {
                font_names.insert(name);
            }
        }
        meaningful.push_back(i);
    }
    std::string out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (font_names.contains(i)) {
            const std::string name = QPDFObjectHandle::newName(tokens[i].getValue()).getName();
            if (const auto to = fonts.find(name); to != fonts.end()) {
                out += QPDFObjectHandle::newName(to->second).unparse();
                continue;
            }
        }
        out += tokens[i].getRawValue();
    }
    return out;
}

}  // namespace

FieldTree::FieldTree(QPDF& pdf) : pdf_(pdf) {
    form_ = pdf.getRoot().getKey("/AcroForm");
    if (!form_.isDictionary()) return;
    // Walked from the form's list down its /Kids without recursion, each node once: a field is
    // where the form lists it first, whatever its /Parent says (a /Parent may lead round in a
    // loop), so that the tree is a tree and the walk linear in its nodes.
    std::vector<std::size_t> ahead;
    auto add = [&](QPDFObjectHandle object, std::size_t parent) {
        if (!object.isIndirect() || !object.isDictionary()) return;
        if (!index_.emplace(object.getObjGen(), nodes_.size()).second) return;
        nodes_.push_back({object, parent});
        ahead.push_back(nodes_.size() - 1);
    };
    QPDFObjectHandle fields = form_.getKey("/Fields");
    if (fields.isArray()) {
        for (const QPDFObjectHandle& field : fields.getArrayAsVector()) {
            add(field, NO_NODE);
            // Numbered as met: the kids of a node after it, in the order of its /Kids.
            while (!ahead.empty()) {
                const std::size_t n = ahead.back();
                ahead.pop_back();
                QPDFObjectHandle kids = nodes_[n].field.getKey("/Kids");
                if (!kids.isArray()) continue;
                for (const QPDFObjectHandle& kid : kids.getArrayAsVector()) add(kid, n);
            }
        }
    }
    QPDFObjectHandle order = form_.getKey("/CO");
    if (order.isArray()) {
        for (const QPDFObjectHandle& field : order.getArrayAsVector()) {
            if (!field.isIndirect()) continue;
            const auto at = index_.find(field.getObjGen());
            if (at != index_.end()) calculation_place_.emplace(at->second, calculation_place_.size());
        }
    }
}

OutputForm::OutputForm(QPDF& output)
    : output_(output), form_(output.getRoot().getKey("/AcroForm")) {}

KeptFields::KeptFields(FieldTree& source, std::span<const QPDFObjectHandle> annotations)
    : source_(source) {
    if (!source.form_.isDictionary()) return;
    const auto& nodes = source.nodes_;
    std::set<QPDFObjGen> unlisted_met;
    for (QPDFObjectHandle array : annotations) {
        if (!array.isArray()) continue;
        for (QPDFObjectHandle annotation : array.getArrayAsVector()) {
            if (!annotation.isIndirect()) continue;
            const auto at = source.index_.find(annotation.getObjGen());
            if (at == source.index_.end()) {
                if (is_widget(annotation) && unlisted_met.insert(annotation.getObjGen()).second) {
                    unlisted_.push_back(annotation);
                }
                continue;
            }
            for (std::size_t n = at->second; n != NO_NODE && kept_.insert(n).second;) {
                n = nodes[n].parent;
            }
        }
    }
    for (std::size_t n : kept_) {
        QPDFObjectHandle field = nodes[n].field;
        cut_.push_back({field, field.getKey("/Parent"), field.getKey("/Kids"),
                        field.hasKey("/Parent"), field.hasKey("/Kids")});
        field.removeKey("/Parent");
        field.removeKey("/Kids");
    }
}

KeptFields::~KeptFields() {
    for (Cut& cut : cut_) {
        if (cut.had_parent) cut.field.replaceKey("/Parent", cut.parent);
        if (cut.had_kids) cut.field.replaceKey("/Kids", cut.kids);
    }
}

OpResult<void> OutputForm::take(KeptFields& kept_fields, CopyDepth& depth) {
    FieldTree& source = kept_fields.source_;
    const auto& nodes = source.nodes_;
    const std::set<std::size_t>& kept = kept_fields.kept_;
    const std::vector<QPDFObjectHandle>& unlisted = kept_fields.unlisted_;
    if (kept.empty() && unlisted.empty()) return {};

    // Their copies, in the tree's order, made while the fields are cut loose: each node's kids
    // are the kept ones, its parent the node that lists it.
    std::map<std::size_t, QPDFObjectHandle> copies;
    for (std::size_t n : kept) {
        if (depth.deeper_than(nodes[n].field, MAX_COPY_DEPTH)) return std::unexpected(damaged_page());
        copies.emplace(n, output_.copyForeignObject(nodes[n].field));
    }
    std::map<std::size_t, std::vector<QPDFObjectHandle>> kept_kids;
    std::vector<QPDFObjectHandle> tops;
    for (auto& [n, copy] : copies) {
        if (nodes[n].parent == NO_NODE) {
            tops.push_back(copy);
            copy.removeKey("/Parent");
        } else {
            kept_kids[nodes[n].parent].push_back(copy);
            copy.replaceKey("/Parent", copies.at(nodes[n].parent));
        }
    }
    for (auto& [n, copy] : copies) {
        const auto kids = kept_kids.find(n);
        if (kids != kept_kids.end()) {
            copy.replaceKey("/Kids", QPDFObjectHandle::newArray(kids->second));
        } else {
            copy.removeKey("/Kids");
        }
    }
    // A widget the form does not list comes with the field its /Parent leads to at the top, as
    // it stands (up to a field the form lists), that field once.
    std::map<QPDFObjGen, QPDFObjectHandle> top_of;
    std::set<QPDFObjGen> unlisted_tops;
    for (QPDFObjectHandle widget : unlisted) {
        std::set<QPDFObjGen> climbed{widget.getObjGen()};
        QPDFObjectHandle top = widget;
        for (;;) {
            if (const auto known = top_of.find(top.getObjGen()); known != top_of.end()) {
                top = known->second;
                break;
            }
            QPDFObjectHandle parent = top.getKey("/Parent");
            if (!parent.isIndirect() || !parent.isDictionary() ||
                source.index_.contains(parent.getObjGen()) ||
                !climbed.insert(parent.getObjGen()).second) {
                break;
            }
            top = parent;
        }
        for (const QPDFObjGen& og : climbed) top_of.emplace(og, top);
        if (!unlisted_tops.insert(top.getObjGen()).second) continue;
        if (depth.deeper_than(top, MAX_COPY_DEPTH)) return std::unexpected(damaged_page());
        tops.push_back(output_.copyForeignObject(top));
    }
    if (!take_form_entries(source, tops, depth)) return std::unexpected(damaged_page());
    rename_across_inputs(tops);

    QPDFObjectHandle fields = form_.getKey("/Fields");
    for (const QPDFObjectHandle& top : tops) fields.appendItem(top);
    // The calculation order of the fields kept, in the input's order, after the earlier inputs'.
    std::vector<std::pair<std::size_t, QPDFObjectHandle>> calculated;
    for (auto& [n, copy] : copies) {
        const auto at = source.calculation_place_.find(n);
        if (at != source.calculation_place_.end()) calculated.emplace_back(at->second, copy);
    }
    std::sort(calculated.begin(), calculated.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    if (!calculated.empty()) {
        QPDFObjectHandle order = form_.getKey("/CO");
        if (!order.isArray()) order = form_.replaceKeyAndGetNew("/CO", QPDFObjectHandle::newArray());
        for (const auto& [place, copy] : calculated) order.appendItem(copy);
    }
    return {};
}

// The output's form, made by the first input that brings fields with the defaults of that
// input's form; a later input's fields keep the defaults of their own form written on them
// where they would otherwise take the output's, and its resources join the output's, a name an
// earlier input took renamed in its fields' default appearances. The appearances themselves
// keep the resources they have and need no change.
bool OutputForm::take_form_entries(FieldTree& source, const std::vector<QPDFObjectHandle>& tops,
                                   CopyDepth& depth) {
    QPDFObjectHandle from = source.form_;
    QPDFObjectHandle resources = from.getKey("/DR");
    if (resources.isDictionary()) {
        if (!resources.isIndirect()) resources = source.pdf_.makeIndirectObject(resources);
        if (depth.deeper_than(resources, MAX_COPY_DEPTH)) return false;
        resources = output_.copyForeignObject(resources);
    }
    QPDFObjectHandle appearance = from.getKey("/DA");
    QPDFObjectHandle quadding = from.getKey("/Q");
    if (from.getKey("/NeedAppearances").isBool() &&
        from.getKey("/NeedAppearances").getBoolValue()) {
        needs_appearances_ = true;
    }
    if (!form_.isDictionary()) {
        form_ = output_.makeIndirectObject(QPDFObjectHandle::newDictionary());
        form_.replaceKey("/Fields", QPDFObjectHandle::newArray());
        if (appearance.isString()) {
            form_.replaceKey("/DA", QPDFObjectHandle::newString(appearance.getStringValue()));
        }
        if (quadding.isInteger()) {
            form_.replaceKey("/Q", QPDFObjectHandle::newInteger(quadding.getIntValue()));
        }
        if (resources.isDictionary()) form_.replaceKey("/DR", resources);
        output_.getRoot().replaceKey("/AcroForm", form_);
    } else {
        // Where the input's default differs from the output's, the input's is written on its
        // top fields that lack one; the fields below inherit it from there.
        QPDFObjectHandle own_appearance = form_.getKey("/DA");
        const std::string from_text = appearance.isString() ? appearance.getUTF8Value() : "";
        const std::string own_text = own_appearance.isString() ? own_appearance.getUTF8Value() : "";
        const long long from_q = quadding.isInteger() ? quadding.getIntValue() : 0;
        QPDFObjectHandle own_quadding = form_.getKey("/Q");
        const long long own_q = own_quadding.isInteger() ? own_quadding.getIntValue() : 0;
        for (QPDFObjectHandle top : tops) {
            if (from_text != own_text && appearance.isString() && !top.hasKey("/DA")) {
                top.replaceKey("/DA", QPDFObjectHandle::newString(appearance.getStringValue()));
            }
            if (from_q != own_q && !top.hasKey("/Q")) {
                top.replaceKey("/Q", QPDFObjectHandle::newInteger(from_q));
            }
        }
        if (resources.isDictionary()) {
            QPDFObjectHandle own = form_.getKey("/DR");
            if (!own.isDictionary()) {
                form_.replaceKey("/DR", resources);
            } else {
                std::map<std::string, std::map<std::string, std::string>> renamed;
                own.makeResourcesIndirect(output_);
                resources.makeResourcesIndirect(output_);
                own.mergeResources(resources, &renamed);
                rename_fonts(tops, renamed["/Font"]);
            }
        }
    }
    if (needs_appearances_) form_.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(true));
    return true;
}

// Every default appearance under `tops` (each node once) selects its fonts by their new names.
void OutputForm::rename_fonts(const std::vector<QPDFObjectHandle>& tops,
                              const std::map<std::string, std::string>& fonts) {
    bool any = false;
    for (const auto& [from, to] : fonts) any = any || from != to;
    if (!any) return;
    walk_fields(tops, [&](QPDFObjectHandle node) {
        QPDFObjectHandle appearance = node.getKey("/DA");
        if (appearance.isString()) {
            node.replaceKey("/DA", QPDFObjectHandle::newString(
                                       renamed_fonts(appearance.getStringValue(), fonts)));
        }
        return true;
    });
}

// A field of this input whose name an earlier input's field took (the first part of its full
// name, as the topmost field with a name under each top field gives it) gets a new name, "+n"
// after it; within one input names stay as they are, so that fields of one name stay one.
void OutputForm::rename_across_inputs(const std::vector<QPDFObjectHandle>& tops) {
    std::vector<QPDFObjectHandle> named;
    walk_fields(tops, [&](QPDFObjectHandle node) {
        if (!node.getKey("/T").isString()) return true;
        named.push_back(node);
        return false;
    });
    std::set<std::string> own;
    for (QPDFObjectHandle node : named) own.insert(node.getKey("/T").getUTF8Value());
    std::map<std::string, std::string> renamed;
    for (QPDFObjectHandle node : named) {
        const std::string name = node.getKey("/T").getUTF8Value();
        if (!names_taken_.contains(name)) continue;
        auto at = renamed.find(name);
        if (at == renamed.end()) {
            std::size_t& n = next_suffix_[name];
            std::string candidate;
            do {
                candidate = name + "+" + std::to_string(++n);
            } while (names_taken_.contains(candidate) || own.contains(candidate));
            at = renamed.emplace(name, candidate).first;
        }
        node.replaceKey("/T", QPDFObjectHandle::newUnicodeString(at->second));
    }
    for (QPDFObjectHandle node : named) names_taken_.insert(node.getKey("/T").getUTF8Value());
}

}  // namespace tamrik
