// Remembering failed sub-parses must not change any result or report: compare
// with plain backtracking on random programs, broken ones and tight limits.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tarnel/grammar/parser_testing.hpp"

namespace tarnel::grammar {
namespace {

// Builds random conditions, expressions and function bodies. Depth caps make the recursion stop,
// and names such as "NOT", "not", "of", "true" and "t" sit where a keyword could also be read,
// which makes the parser try one reading and then fall back to another.
class ProgramGenerator {
public:
    explicit ProgramGenerator(unsigned seed) : rng_(seed) {}

    std::string condition() { return boolean(0); }
    std::string expression() { return number(0); }
    // The header is always f(a, b), followed by zero to two statements.
    std::string function() { return "function f(a, b) {" + ws() + statements(0) + ws() + "}"; }

    // Truncates, drops or inserts a token at a random place (or leaves the text).
    std::string mutate(std::string text) {
        // The inserted tokens are mostly fragments of the grammar: brackets, operators, keywords,
        // an unclosed quote and an option opener. They can turn a valid input into one that fails
        // at any depth.
        static const std::vector<std::string> tokens{"(", ")", "NOT ", "not", ",", ">", "=", "<=", " AND ", "or",
                                                     "x", "1", "{", "}", ";", "f(", ".", ":{", "\"", "t=t-"};
        // Empty text is returned at once, because pick(text.size()) needs a size of at least 1.
        if (text.empty()) return text;
        std::size_t at = pick(text.size());
        // Case 0 may cut everything after position 0 and leave empty text. Case 3 keeps the text
        // whole, so about a quarter of the inputs stay as generated.
        switch (pick(4)) {
            case 0: return text.substr(0, at);
            case 1: return text.erase(at, 1);
            case 2: return text.insert(at, tokens[pick(tokens.size())]);
            default: return text;
        }
    }

private:
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    std::string ws() { return pick(3) == 0 ? " " : ""; }
    std::string sp() { return pick(4) == 0 ? "\n" : " "; }

    std::string number(int depth) {
        // Past depth 5, only the three leaf forms (cases 0-2) can be drawn, so the recursion ends.
        // Below that depth, cases 6-8 (three of nine) build a binary operation, so trees stay
        // shallow on average.
        std::size_t choice = depth > 5 ? pick(3) : pick(9);
        switch (choice) {
            case 0: {
                static const char* literals[] = {"1", "2.5", "-3", "0", "1e2", "7."};
                return literals[pick(std::size(literals))];
            }
            case 1: {
                static const char* names[] = {"x", "NOT", "not", "a.b", "@p.q:{k=v}", "true", "of", "t"};
                return names[pick(std::size(names))];
            }
            // A fixed longer form using the "of" and "between" words, a call inside an option and
            // a subtraction.
            case 2: return "m of a.b between t=t-days(1) and t";
            case 3:
            case 4: return "(" + ws() + number(depth + 1) + ws() + ")";
            case 5: {
                std::string out = pick(2) ? "f(" : "NOT (";
                std::size_t n = pick(3);
                for (std::size_t i = 0; i < n; ++i) out += (i ? "," + ws() : "") + number(depth + 1);
                return out + ")";
            }
            default: {
                static const char* ops[] = {"+", "-", "*", "/", "**", "^"};
                return number(depth + 1) + ws() + ops[pick(std::size(ops))] + ws() + number(depth + 1);
            }
        }
    }

    std::string boolean(int depth) {
        // Past depth 5, only a comparison or a boolean literal can be drawn; a comparison recurses
        // only into number, which has its own cap.
        std::size_t choice = depth > 5 ? pick(2) : pick(8);
        switch (choice) {
            case 0: {
                static const char* ops[] = {"=", "<", "<=", ">", ">="};
                return number(depth + 1) + ws() + ops[pick(std::size(ops))] + ws() + number(depth + 1);
            }
            case 1: return pick(2) ? "true" : "false";
            case 2:
            // The separator before the parenthesis is a space or a newline, so line breaks after
            // NOT are covered too.
            case 3: return (pick(2) ? "NOT" : "not") + sp() + "(" + boolean(depth + 1) + ")";
            case 4: return "NOT " + boolean(depth + 1);
            case 5:
            case 6: return "(" + ws() + boolean(depth + 1) + ws() + ")";
            default: {
                static const char* ops[] = {"AND", "and", "OR", "or"};
                return boolean(depth + 1) + sp() + ops[pick(std::size(ops))] + sp() + boolean(depth + 1);
            }
        }
    }

    std::string statements(int depth) {
        std::string out;
        std::size_t n = pick(3);
        for (std::size_t i = 0; i < n; ++i) {
            if (i) out += ";" + ws();
            // Past depth 3, no if statement is drawn, which bounds how deeply the blocks can nest.
            switch (depth > 3 ? pick(2) : pick(3)) {
                case 0: out += "v = " + number(depth + 1); break;
                case 1: out += "return " + number(depth + 1); break;
                default:
                    out += "if " + boolean(depth + 1) + " {" + statements(depth + 1) + "} else {" + statements(depth + 1) + "}";
            }
        }
        return out;
    }

    std::mt19937 rng_;
};

// Turns any parse result into one string so the two parsers can be compared with one ASSERT_EQ. A
// failure compares by its message only.
template <class R>
std::string outcome(const R& r) {
    if (!r) return "error: " + r.error().message;
    // For a FunctionDefinition, the string is its name followed by debug_statements of its body;
    // every other result uses its own debug().
    if constexpr (std::is_same_v<std::decay_t<decltype(*r)>, FunctionDefinition>) {
        return r->name + debug_statements(r->statements);
    } else {
        return r->debug();
    }
}

// Starts from a default-built Limits and changes only the two depth fields.
util::Limits limits_of(std::size_t nesting, std::size_t tree) {
    util::Limits l;
    l.max_nesting_depth = nesting;
    l.max_tree_depth = tree;
    return l;
}

TEST(RememberedFailures, ChangeNoResultAndNoReport) {
    // The smaller limit sets make depth limits fail at different points of the same text, so
    // errors raised by a limit are compared as well as ordinary syntax errors.
    const util::Limits limit_sets[] = {util::default_limits, limits_of(3, 6), limits_of(5, 9), limits_of(8, 30)};
    ProgramGenerator gen(7);
    for (int i = 0; i < 3000; ++i) {
        std::string c = gen.mutate(gen.condition());
        std::string e = gen.mutate(gen.expression());
        std::string f = gen.mutate(gen.function());
        for (const auto& limits : limit_sets) {
            // Each input goes through all three entry points under every limit set. The first
            // mismatch stops the test and prints the text that caused it.
            ASSERT_EQ(outcome(parse_condition(c, limits)), outcome(plain_backtracking::parse_condition(c, limits))) << c;
            ASSERT_EQ(outcome(parse_expression(e, limits)), outcome(plain_backtracking::parse_expression(e, limits))) << e;
            ASSERT_EQ(outcome(parse_function(f, limits)), outcome(plain_backtracking::parse_function(f, limits))) << f;
        }
    }
}

}  // namespace
}  // namespace tarnel::grammar
