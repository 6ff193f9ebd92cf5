// The option block is read by one rule for programs and for composed
// identifiers. Random blocks go through it and through the two rules it
// replaced, kept here as they were: same end, same options, same report.
// The report may already hold failures from earlier in the text, as it does
// inside a program, so the rule is compared from random report states.
#include "tarnel/grammar/option_block.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tarnel/grammar/composed_identifier.hpp"
#include "tarnel/grammar/lexical.hpp"
#include "tarnel/grammar/parser.hpp"

namespace tarnel::grammar {
namespace {

namespace lx = lexical;

// ---- the rules before they were merged ---------------------------------------

// The composed-identifier parser's rule; numbers are values.
class ComposedRuleBefore {
public:
    // The report is held by reference, so the marks this rule makes add to whatever the caller
    // already marked there.
    ComposedRuleBefore(std::string_view text, ParseReport& report) : t_(text), report_(report) {}

    // The block is parsed into a local vector and from a copy of p. Only on success are p and out
    // set; on failure p stays at the block's start, out is untouched, and "metric options" is
    // marked at that start.
    void parse_option_block(std::size_t& p, std::vector<OptionText>& out) {
        std::vector<OptionText> options;
        std::size_t q = p;
        if (try_block(q, options)) {
            p = q;
            out = std::move(options);
            return;
        }
        report_.mark(p, "metric options");
    }

private:
    bool try_block(std::size_t& q, std::vector<OptionText>& options) {
        // A missing ":{" is marked at q before giving up, which is how an absent block adds ":{"
        // to the expected items.
        if (!lx::at(t_, q, ":{")) {
            report_.mark(q, "\":{\"");
            return false;
        }
        q = lx::skip_ws(t_, q + 2);
        // The first option is optional, so "{}" skips the loop and goes straight to the closing
        // brace. After each option, the loop marks "option separator ','" where no comma follows,
        // and that mark stays in the report even when the block succeeds.
        if (parse_option(q, options)) {
            for (;;) {
                std::size_t r = lx::skip_ws(t_, q);
                if (!lx::at(t_, r, ",")) {
                    report_.mark(r, "option separator ','");
                    break;
                }
                r = lx::skip_ws(t_, r + 1);
                // A comma with no option after it breaks without moving q. The brace check below
                // then fails at the comma, but the report keeps the furthest failure. In
                // "a.b:{"x", }", that is "metric option" at column 11, not "}" at column 9.
                if (!parse_option(r, options)) break;
                q = r;
            }
        }
        q = lx::skip_ws(t_, q);
        if (!lx::at(t_, q, "}")) {
            report_.mark(q, "end of option '}'");
            return false;
        }
        ++q;
        return true;
    }

    bool parse_option(std::size_t& p, std::vector<OptionText>& out) {
        // The named form is tried first: an identifier, '=' and a value. If any part is missing,
        // parsing restarts from p as a bare value, so "k" alone becomes the positional value "k".
        std::size_t key_end = lx::identifier(t_, p);
        if (key_end != lx::no_match) {
            std::size_t q = lx::skip_ws(t_, key_end);
            if (lx::at(t_, q, "=")) {
                q = lx::skip_ws(t_, q + 1);
                std::string_view value;
                if (parse_value(q, value)) {
                    out.emplace_back(t_.substr(p, key_end - p), value);
                    p = q;
                    return true;
                }
            }
        }
        // No mark is made when the named form fails part-way. Only a failure of both forms marks
        // "metric option" at p.
        std::string_view value;
        if (parse_value(p, value)) {
            out.emplace_back(std::nullopt, value);
            return true;
        }
        report_.mark(p, "metric option");
        return false;
    }

    bool parse_value(std::size_t& p, std::string_view& value) {
        std::size_t e = lx::quoted(t_, p);
        if (e != lx::no_match) {
            // The value leaves out both quotes: a quoted "v" starting at p ends at e = p + 3, so
            // substr(p + 1, 1) gives v.
            value = t_.substr(p + 1, e - p - 2);
            p = e;
            return true;
        }
        e = lx::identifier(t_, p);
        // Identifier is tried before float_number. Unquoted numbers such as 1 or -1.5e3 are values
        // in this rule but not in ProgramRuleBefore.
        if (e == lx::no_match) e = lx::float_number(t_, p);
        if (e == lx::no_match) return false;
        value = t_.substr(p, e - p);
        p = e;
        return true;
    }

    std::string_view t_;
    ParseReport& report_;
};

// The composed-identifier parser around its rule; gives the canonical text or the error.
class ComposedParserBefore {
public:
    explicit ComposedParserBefore(std::string_view text) : t_(text) {}

    std::string run() {
        // A leading '@' is skipped and is not part of any component.
        std::size_t p = lx::at(t_, 0, "@") ? 1 : 0;
        std::vector<std::string_view> components;
        if (!parse_components(p, components)) return "error: " + report_.error(t_).message;
        std::vector<OptionText> options;
        // The block is optional. If it fails, p stays where it was and the EOF check below marks
        // the same spot, which already holds ":{" and "metric options". This gives messages such
        // as expected one of ":{", EOF, metric options.
        ComposedRuleBefore(t_, report_).parse_option_block(p, options);
        if (p != t_.size()) {
            report_.mark(p, "EOF");
            return "error: " + report_.error(t_).message;
        }
        return names::ComposedIdentifierRef::make(std::move(components), options).canonical_text();
    }

private:
    bool parse_components(std::size_t& p, std::vector<std::string_view>& out) {
        std::size_t e = lx::component(t_, p);
        if (e == lx::no_match) {
            report_.mark(p, "composed identifier");
            return false;
        }
        out.push_back(t_.substr(p, e - p));
        p = e;
        // A dot is consumed only when a component follows it, so "a..b" stops after "a" and the
        // error lands at column 2.
        while (lx::at(t_, p, ".") && (e = lx::component(t_, p + 1)) != lx::no_match) {
            out.push_back(t_.substr(p + 1, e - p - 1));
            p = e;
        }
        return true;
    }

    std::string_view t_;
    // Unlike the two rule classes, this parser owns its report, and run() is meant to be called
    // once on a fresh one.
    ParseReport report_;
};

// The program parser's rule; numbers must be quoted. Its options were built
// as identifier options straight away.
class ProgramRuleBefore {
public:
    // This follows the same steps as ComposedRuleBefore, except that bare values may be
    // identifiers only and options are built as IdentifierOption at once.
    ProgramRuleBefore(std::string_view text, ParseReport& report) : t_(text), report_(report) {}

    void option_block(std::size_t& p, std::vector<IdentifierOption>& out) {
        std::size_t q = p;
        std::vector<IdentifierOption> options;
        if (option_block_body(q, options)) {
            p = q;
            out = std::move(options);
            return;
        }
        report_.mark(p, "metric options");
    }

private:
    // The ":{" check is split out here but marks exactly as try_block does in the composed rule.
    bool lit_options(std::size_t& p) {
        if (lx::at(t_, p, ":{")) {
            p += 2;
            return true;
        }
        report_.mark(p, "\":{\"");
        return false;
    }

    std::size_t ws(std::size_t p) const { return lx::skip_ws(t_, p); }

    bool option_block_body(std::size_t& q, std::vector<IdentifierOption>& options) {
        if (!lit_options(q)) return false;
        q = ws(q);
        if (option(q, options)) {
            for (;;) {
                std::size_t r = ws(q);
                if (!lx::at(t_, r, ",")) {
                    report_.mark(r, "option separator ','");
                    break;
                }
                r = ws(r + 1);
                if (!option(r, options)) break;
                q = r;
            }
        }
        q = ws(q);
        if (!lx::at(t_, q, "}")) {
            report_.mark(q, "end of option '}'");
            return false;
        }
        ++q;
        return true;
    }

    bool option(std::size_t& p, std::vector<IdentifierOption>& out) {
        std::size_t key_end = lx::identifier(t_, p);
        if (key_end != lx::no_match) {
            std::size_t q = ws(key_end);
            if (lx::at(t_, q, "=")) {
                q = ws(q + 1);
                if (auto value = option_value(q)) {
                    out.emplace_back(OptionName::named(std::string(t_.substr(p, key_end - p))),
                                     OptionValue::string(std::string(*value)));
                    p = q;
                    return true;
                }
            }
        }
        if (auto value = option_value(p)) {
            out.emplace_back(OptionName::positional(), OptionValue::string(std::string(*value)));
            return true;
        }
        report_.mark(p, "metric option");
        return false;
    }

    // Only a quoted string or an identifier counts as a value here, so a bare 1 or -1.5e3 fails
    // and is reported as "metric option".
    std::optional<std::string_view> option_value(std::size_t& p) {
        std::size_t e = lx::quoted(t_, p);
        if (e != lx::no_match) {
            std::string_view v = t_.substr(p + 1, e - p - 2);
            p = e;
            return v;
        }
        e = lx::identifier(t_, p);
        if (e == lx::no_match) return std::nullopt;
        std::string_view v = t_.substr(p, e - p);
        p = e;
        return v;
    }

    std::string_view t_;
    ParseReport& report_;
};

// ---- comparison ---------------------------------------------------------------

std::string summary(const std::vector<OptionText>& options) {
    std::string out;
    // OptionText renders as [key=value] or [value], the same form for both rules, so their outputs
    // compare as strings.
    for (const auto& [name, value] : options) {
        out += '[';
        if (name) {
            out += *name;
            out += '=';
        }
        out += value;
        out += ']';
    }
    return out;
}

std::string summary(const std::vector<IdentifierOption>& options) {
    std::vector<OptionText> views;
    // IdentifierOption is turned into views so both option types render through one summary. The
    // views point into options, which outlives this call.
    for (const auto& [name, value] : options)
        views.emplace_back(name.key() ? std::optional<std::string_view>(*name.key()) : std::nullopt, value.text());
    return summary(views);
}

// Stop position, options and report are compared as one value, so any difference prints all three
// through PrintTo.
struct Outcome {
    std::size_t end;
    std::string options;
    std::string report;
    bool operator==(const Outcome&) const = default;
};
void PrintTo(const Outcome& o, std::ostream* os) { *os << o.end << " " << o.options << " | " << o.report; }

std::string report_text(const ParseReport& report, std::string_view text) {
    // The report text holds the furthest failure position and the message, so two reports must
    // agree on both.
    return std::to_string(report.furthest()) + " " + report.error(text).message;
}

class BlockGenerator {
public:
    explicit BlockGenerator(unsigned seed) : rng_(seed) {}

    // Mostly a block, often a slightly broken one, after a little text.
    std::string text() {
        // The pieces mix valid syntax with broken syntax: an unclosed quote, number forms that are
        // accepted only as words and numbers ("1", "-1.5e3") or are partial ("1e", "7.", "007",
        // "+2"), stray braces and separators.
        static const std::vector<std::string> pieces{
            "k", "key_2", "=", " = ", ",", ", ", " ", "\n", "\t", "\"v\"", "\"a, b}\"", "\"\"", "\"", "1", "-1.5e3",
            "007", "+2", "0x", ".", "}", "{", ":{", ":", "x", "@", "1e", "7."};
        // A quarter of texts start with one stray piece and five in six open a block. Zero to
        // seven pieces follow, two in three close the brace, and a quarter end with a trailing
        // piece.
        std::string out = pick(4) == 0 ? pieces[pick(pieces.size())] : "";
        if (pick(6) != 0) out += ":{";
        std::size_t n = pick(8);
        for (std::size_t i = 0; i < n; ++i) out += pieces[pick(pieces.size())];
        if (pick(3) != 0) out += "}";
        if (pick(4) == 0) out += pieces[pick(pieces.size())];
        return out;
    }

    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

    // Failures a report has seen before the block, as in a program.
    std::vector<std::pair<std::size_t, std::string_view>> earlier_failures(std::size_t text_size) {
        static constexpr std::string_view names[] = {"expression", "\"+\"", "metric option", "EOF"};
        std::vector<std::pair<std::size_t, std::string_view>> out;
        // Positions go up to text_size + 1, one past the end. The names include "metric option",
        // which the rules mark themselves, so seeded and new marks can meet at the same place with
        // the same name.
        for (std::size_t i = pick(3); i > 0; --i) out.emplace_back(pick(text_size + 2), names[pick(std::size(names))]);
        return out;
    }

private:
    std::mt19937 rng_;
};

TEST(OptionBlockRule, ReadsBlocksAsBothFormerRulesDid) {
    BlockGenerator gen(11);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = gen.text();
        // One run in three starts at some position inside the text, or at its very end, rather
        // than at 0.
        const std::size_t start = gen.pick(3) == 0 ? gen.pick(text.size() + 1) : 0;
        const auto earlier = gen.earlier_failures(text.size());
        // Both reports get the same seeded marks before their rule runs, so any difference comes
        // from the rules themselves.
        auto seeded = [&](ParseReport& report) {
            for (const auto& [pos, name] : earlier) report.mark(pos, name);
        };

        // Composed identifiers: numbers are values.
        {
            ParseReport before_report;
            seeded(before_report);
            std::size_t before_p = start;
            std::vector<OptionText> before_out;
            ComposedRuleBefore(text, before_report).parse_option_block(before_p, before_out);

            ParseReport report;
            seeded(report);
            std::size_t p = start;
            std::vector<OptionText> out;
            // out is cleared on a false result, which matches the reference rule, whose out stays
            // empty when the block fails.
            if (!option_block(text, p, OptionValues::words_and_numbers, report, out)) out.clear();

            ASSERT_EQ((Outcome{p, summary(out), report_text(report, text)}),
                      (Outcome{before_p, summary(before_out), report_text(before_report, text)}))
                << "composed, at " << start << ": " << text;
        }
        // Programs: numbers must be quoted.
        {
            ParseReport before_report;
            seeded(before_report);
            std::size_t before_p = start;
            std::vector<IdentifierOption> before_out;
            ProgramRuleBefore(text, before_report).option_block(before_p, before_out);

            ParseReport report;
            seeded(report);
            std::size_t p = start;
            std::vector<OptionText> out;
            // OptionValues::words gives the quoted-or-identifier value rule of ProgramRuleBefore,
            // while its results are rendered through the OptionText summary.
            if (!option_block(text, p, OptionValues::words, report, out)) out.clear();

            ASSERT_EQ((Outcome{p, summary(out), report_text(report, text)}),
                      (Outcome{before_p, summary(before_out), report_text(before_report, text)}))
                << "program, at " << start << ": " << text;
        }
    }
}

// Through the composed-identifier entry point, whose own names surround the block.
TEST(OptionBlockRule, ComposedIdentifiersReadAsBefore) {
    BlockGenerator gen(12);
    // Some heads are broken ("a..b", "", "1a", "a.b "), so errors that arise before the block or
    // around it are compared too.
    static const char* heads[] = {"a.b", "@pool.dex_spot", "x", "a..b", "", "1a", "a.b "};
    for (int i = 0; i < 5000; ++i) {
        const std::string text = heads[gen.pick(std::size(heads))] + gen.text();

        const std::string expected = ComposedParserBefore(text).run();

        auto r = composed_identifier_with_options(text);
        // The parser under test and the reference are compared on canonical text when they
        // succeed, or on the error message when they fail.
        ASSERT_EQ(r ? r->canonical_text() : "error: " + r.error().message, expected) << text;
    }
}

// Through the program parser: a block it reads in full gives the options the
// former rule gave, and a broken one leaves the identifier before ":{".
TEST(OptionBlockRule, ProgramsTakeTheOptionsOfTheFormerRule) {
    BlockGenerator gen(13);
    for (int i = 0; i < 5000; ++i) {
        const std::string block = gen.text();
        if (!block.starts_with(":")) continue;  // anything else would lengthen the name
        const std::string text = "a.b" + block;
        ParseReport report;
        // Position 3 is just after "a.b", where the block begins.
        std::size_t p = 3;
        std::vector<IdentifierOption> options;
        ProgramRuleBefore(text, report).option_block(p, options);

        auto e = parse_expression(text);
        if (p == 3) {
            // Nothing after a leaf starts with ':'.
            ASSERT_FALSE(e.has_value()) << text;
            continue;
        }
        // Blocks that end before the end of the text are skipped, since the program parser would
        // then have to read what follows.
        if (p != text.size()) continue;
        ASSERT_TRUE(e.has_value()) << text << ": " << e.error().message;
        const auto* id = e->get_if<NumExpr::Identifier>();
        ASSERT_NE(id, nullptr) << text;
        const auto* raw = id->identifier.get_if<Identifier::Unchecked>();
        ASSERT_NE(raw, nullptr) << text;
        // Both option lists are rendered through the same summary, so keys, values and order must
        // all match.
        EXPECT_EQ(summary(raw->raw.options), summary(options)) << text;
    }
}

}  // namespace
}  // namespace tarnel::grammar
