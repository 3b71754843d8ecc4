// The parsers of typed texts and stored names: page ranges, page numbers, durations and archive
// entry names. The first byte picks the parser, the rest is the text. Whatever the text, each
// parser gives a value within its promises or refuses it.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "tamrik/core/archive.hpp"
#include "tamrik/core/media_plan.hpp"
#include "tamrik/core/page_ranges.hpp"

using namespace tamrik;
using namespace tamrik::fuzz;
namespace fs = std::filesystem;

namespace {

void page_ranges(std::string_view text, bool one_file) {
    const auto parsed = parse_page_ranges(text, one_file);
    if (!parsed) {
        // A refusal has to carry a non-empty message.
        check(!parsed.error().empty(), "a refusal is a sentence");
        return;
    }
    const PageRanges& r = *parsed;
    check(r.len >= 1 && r.len <= PageRanges::CAPACITY, "between 1 and 32 ranges");
    check(r.one_file == one_file, "the one-file choice is kept");
    // Every slot up to CAPACITY is checked, not just the first len, so the slots past len must be
    // (0, 0).
    for (std::size_t i = 0; i < PageRanges::CAPACITY; ++i) {
        const auto [first, last] = r.ranges[i];
        if (i < r.len)
            check(first >= 1 && last >= 1, "pages count from 1");
        else
            check(first == 0 && last == 0, "unused ranges are (0, 0)");
    }
    check(page_ranges_label(r).size() <= 40, "a range label fits in 40 bytes");
    // A refusal for a given page count is skipped. A success must give at least one list and no
    // more lists than there are used ranges, with each page inside 1..count.
    for (const std::uint32_t count : {1u, 7u, 1000u}) {
        const auto lists = resolve_page_ranges(r, count);
        if (!lists) continue;
        check(!lists->empty() && lists->size() <= r.len, "one page list per used range");
        for (const auto& list : *lists) {
            check(!list.empty(), "a resolved range has pages");
            for (const auto page : list) check(page >= 1 && page <= count, "pages exist");
        }
    }
}

void page_number(std::string_view text) {
    const auto parsed = parse_page_number(text, text);
    if (parsed)
        check(*parsed >= 1, "a page number is at least 1");
    else
        check(!parsed.error().empty(), "a refusal is a sentence");
}

void duration(std::string_view text) {
    const auto parsed = parse_duration(text);
    if (!parsed) return;
    // The same time written back as whole seconds reads the same, when it is whole.
    if (*parsed % 1000 == 0) {
        const auto again = parse_duration(std::to_string(*parsed / 1000));
        check(again == parsed, "whole seconds read back the same", std::string(text));
    }
}

// The name is taken by value because it is changed here. It is lowercased, cut at the first dot
// and stripped of trailing spaces, so "CON .txt" becomes "con". A device number is one digit:
// "com1" matches, but "com10" has five characters and does not.
bool is_device(std::string name) {
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name == "con" || name == "prn" || name == "aux" || name == "nul" || name == "conin$" ||
        name == "conout$") {
        return true;
    }
    return name.size() == 4 && (name.starts_with("com") || name.starts_with("lpt")) &&
           name[3] >= '0' && name[3] <= '9';
}

void entry_name(std::string_view text) {
    const auto path = safe_entry_path(text);
    if (!path) return;
    check(!path->empty() && path->is_relative() && !path->has_root_name() &&
              !path->has_root_directory(),
          "an entry path is relative", std::string(text));
    for (const auto& part : *path) {
        const auto name = tamrik::fuzz::text(part);
        // find_first_not_of returns npos when a name is only dots and spaces, so ".", ".." and "
        // " all fail this check.
        check(!name.empty() && name.find_first_not_of(". ") != std::string::npos,
              "no component is empty, \".\", \"..\" or dots and spaces", std::string(text));
        check(name.find('\0') == std::string::npos && name.find('/') == std::string::npos &&
                  name.find('\\') == std::string::npos,
              "no component holds a separator or NUL", std::string(text));
        check(!is_device(name), "no component names a device", std::string(text));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty input has no selector byte, so it is skipped.
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Modulo 5 lets every byte value pick a parser. For example, 0xff is 255 % 5 = 0 and selects
    // page ranges, and 4, 9 and similar values fall to entry names.
    switch (data[0] % 5) {
        case 0:
            page_ranges(text, false);
            break;
        case 1:
            page_ranges(text, true);
            break;
        case 2:
            page_number(text);
            break;
        case 3:
            duration(text);
            break;
        default:
            entry_name(text);
            break;
    }
    return 0;
}
