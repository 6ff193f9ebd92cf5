/*
 * Parses an entire string as one composed identifier: an optional leading "@", dot-separated
 * components, then an optional option block that takes numbers as words. Nothing may follow. Every
 * expectation is recorded in a ParseReport, which forms the error message on failure.
 */
#include "tarnel/grammar/composed_identifier.hpp"

#include "tarnel/grammar/lexical.hpp"
#include "tarnel/grammar/option_block.hpp"
#include "tarnel/grammar/parse_report.hpp"

namespace tarnel::grammar {

namespace {

namespace lx = lexical;
using names::ComposedIdentifierRef;

class ComposedIdentifierParser {
public:
    explicit ComposedIdentifierParser(std::string_view text) : t_(text) {}

    util::Result<ComposedIdentifierRef> run() {
        // The "@" is skipped and kept out of the components.
        std::size_t p = lx::at(t_, 0, "@") ? 1 : 0;
        std::vector<std::string_view> components;
        if (!parse_components(p, components)) return util::fail(report_.error(t_));
        std::vector<OptionText> options;
        // Optional: without a well-formed block the identifier ends before ":{".
        if (!option_block(t_, p, OptionValues::words_and_numbers, report_, options)) options.clear();
        if (p != t_.size()) {
            report_.mark(p, "EOF");
            return util::fail(report_.error(t_));
        }
        return ComposedIdentifierRef::make(std::move(components), options);
    }

private:
    // One component is enough here, unlike the program parser, which requires at least two.
    bool parse_components(std::size_t& p, std::vector<std::string_view>& out) {
        std::size_t e = lx::component(t_, p);
        if (e == lx::no_match) {
            report_.mark(p, "composed identifier");
            return false;
        }
        out.push_back(t_.substr(p, e - p));
        p = e;
        // A dot not followed by a component stays unconsumed.
        while (lx::at(t_, p, ".") && (e = lx::component(t_, p + 1)) != lx::no_match) {
            out.push_back(t_.substr(p + 1, e - p - 1));
            p = e;
        }
        return true;
    }

    std::string_view t_;
    ParseReport report_;
};

}  // namespace

util::Result<ComposedIdentifierRef> composed_identifier_with_options(std::string_view text) {
    return ComposedIdentifierParser(text).run();
}

}  // namespace tarnel::grammar
