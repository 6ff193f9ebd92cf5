/*
 * Renders the record into one owned string by copying from its views, so the result stays usable
 * after the source text is gone.
 */
#include "tarnel/names/composed_identifier_ref.hpp"

#include <algorithm>

namespace tarnel::names {

std::string ComposedIdentifierRef::canonical_text() const {
    std::string out;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i != 0) out += '.';
        out += components[i];
    }
    if (positional.empty() && named.empty()) return out;
    auto sorted = named;
    // Sorts a copy, so the record keeps its own option order; stable sorting keeps repeated keys
    // in input order, e.g. b, a="1", a="3" renders as a="1", a="3", b.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out += ":{";
    bool first = true;
    // One shared flag across both loops, so the comma goes between positional and named options as
    // well as within each group.
    auto separate = [&] {
        if (!first) out += ", ";
        first = false;
    };
    for (std::string_view v : positional) {
        separate();
        out += '"';
        out += v;
        out += '"';
    }
    for (const auto& [key, value] : sorted) {
        separate();
        out += key;
        out += "=\"";
        out += value;
        out += '"';
    }
    out += '}';
    return out;
}

}  // namespace tarnel::names
