/*
 * A recursive-descent parser over a string_view that builds numeric expressions, conditions and
 * function definitions, each reached through a public function with or without a failure memo.
 * Rules take the position by reference and advance it only on success. Each failed literal or rule
 * marks the report with what was expected, and the report becomes the error message when no hard
 * error occurred. Hard errors (length, nesting, tree depth, out-of-range numbers) are kept in
 * hard_, and every caller checks it after a failure and stops. Binary operators of both grammars
 * go through one table-driven precedence climber. The nesting and ancestor counters enforce the
 * limits and also measure each memoized failure.
 */
#include "tarnel/grammar/parser.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "tarnel/grammar/lexical.hpp"
#include "tarnel/grammar/option_block.hpp"
#include "tarnel/grammar/parse_report.hpp"
#include "tarnel/grammar/parser_testing.hpp"
#include "tarnel/util/depth_guard.hpp"

namespace tarnel::grammar {

namespace {

namespace lx = lexical;

// A literal token and the name it is reported under.
struct Token {
    // The literal matched in the text.
    std::string_view text;
    // The same literal wrapped in double quotes, as the report shows it.
    std::string_view name;
};

// String-literal concatenation gives both fields from one literal: tok_le has the text <= and the
// name "<=" with its quotes.
#define TARNEL_TOKEN(ident, literal) constexpr Token ident{literal, "\"" literal "\""}
TARNEL_TOKEN(tok_open_paren, "(");
TARNEL_TOKEN(tok_close_paren, ")");
TARNEL_TOKEN(tok_comma, ",");
TARNEL_TOKEN(tok_open_brace, "{");
TARNEL_TOKEN(tok_close_brace, "}");
TARNEL_TOKEN(tok_semicolon, ";");
TARNEL_TOKEN(tok_eq, "=");
TARNEL_TOKEN(tok_lt, "<");
TARNEL_TOKEN(tok_le, "<=");
TARNEL_TOKEN(tok_gt, ">");
TARNEL_TOKEN(tok_ge, ">=");
TARNEL_TOKEN(tok_plus, "+");
TARNEL_TOKEN(tok_minus, "-");
TARNEL_TOKEN(tok_star, "*");
TARNEL_TOKEN(tok_slash, "/");
TARNEL_TOKEN(tok_star_star, "**");
TARNEL_TOKEN(tok_caret, "^");
TARNEL_TOKEN(tok_if, "if");
TARNEL_TOKEN(tok_else, "else");
TARNEL_TOKEN(tok_return, "return");
TARNEL_TOKEN(tok_function, "function");
TARNEL_TOKEN(tok_not_upper, "NOT");
TARNEL_TOKEN(tok_not_lower, "not");
TARNEL_TOKEN(tok_and_upper, "AND");
TARNEL_TOKEN(tok_and_lower, "and");
TARNEL_TOKEN(tok_or_upper, "OR");
TARNEL_TOKEN(tok_or_lower, "or");
TARNEL_TOKEN(tok_true, "true");
TARNEL_TOKEN(tok_false, "false");
TARNEL_TOKEN(tok_of, "of");
TARNEL_TOKEN(tok_between, "between");
TARNEL_TOKEN(tok_last_update, "last_update");
// These four overlap as prefixes; bound tries them from longest to shortest.
TARNEL_TOKEN(tok_one_day, "t=t-1/365");
TARNEL_TOKEN(tok_delayed, "t=t-");
TARNEL_TOKEN(tok_exact, "t=");
TARNEL_TOKEN(tok_t, "t");
// The opening parenthesis belongs to the token, so no space may come between the unit and "(", and
// no nesting level is opened for it.
TARNEL_TOKEN(tok_weeks, "weeks(");
TARNEL_TOKEN(tok_days, "days(");
TARNEL_TOKEN(tok_hours, "hours(");
TARNEL_TOKEN(tok_minutes, "minutes(");
#undef TARNEL_TOKEN

// A node with the number of tree levels it spans.
template <class T>
struct Parsed {
    T node;
    // 1 for a leaf; a parent is 1 plus its tallest child.
    std::size_t height;
};

// Numeric nodes travel through the parser boxed: the frames of the recursion
// stay small, and a binary node adopts its operands' boxes as they are.
using NumBox = Box<NumExpr>;

template <class Op>
NumBox make_boxed(NumBox left, NumBox right) {
    // Builds the operator node around both operand boxes and boxes the result.
    return NumBox(NumExpr(Op{std::move(left), std::move(right)}));
}
template <class Op>
BoolExpr make_boxed_comparison(NumBox left, NumBox right) {
    return Op{std::move(left), std::move(right)};
}

// Builds the node in a frame of its own, off the recursive path.
template <class Node, class Alternative>
[[gnu::noinline]] Box<Node> boxed(Alternative&& alternative) {
    return Box<Node>(Node(std::forward<Alternative>(alternative)));
}

// A binary operator of one precedence level and the node it builds.
template <class Node>
struct InfixOp {
    Token token;
    Node (*make)(Node, Node);
    // A right-associative operator parses its right operand at its own level.
    bool right_assoc;
};
template <class Node>
using InfixLevels = std::span<const std::span<const InfixOp<Node>>>;

// Levels from the loosest binding; within a level in the order they are tried.
constexpr InfixOp<NumBox> sum_ops[] = {{tok_plus, &make_boxed<NumExpr::Add>, false},
                                       {tok_minus, &make_boxed<NumExpr::Sub>, false}};
constexpr InfixOp<NumBox> product_ops[] = {{tok_star, &make_boxed<NumExpr::Mul>, false},
                                           {tok_slash, &make_boxed<NumExpr::Div>, false}};
// Both spellings of power are right-associative: 2 ** 3 ^ 2 is 2 ** (3 ^ 2).
constexpr InfixOp<NumBox> power_ops[] = {{tok_star_star, &make_boxed<NumExpr::Pow>, true},
                                         {tok_caret, &make_boxed<NumExpr::Pow>, true}};
// The index is the level, and 0 binds loosest. In 1 + 2 * 3 the right operand of + is read from
// level 1, which takes 2 * 3 whole.
constexpr std::span<const InfixOp<NumBox>> numeric_levels[] = {sum_ops, product_ops, power_ops};

// NOT is a prefix of an operand, not a level.
constexpr InfixOp<BoolExpr> or_ops[] = {{tok_or_upper, &make_connective<BoolExpr::Or>, false},
                                        {tok_or_lower, &make_connective<BoolExpr::Or>, false}};
constexpr InfixOp<BoolExpr> and_ops[] = {{tok_and_upper, &make_connective<BoolExpr::And>, false},
                                         {tok_and_lower, &make_connective<BoolExpr::And>, false}};
// OR binds loosest and AND tighter, so a or b and c is a or (b and c).
constexpr std::span<const InfixOp<BoolExpr>> connective_levels[] = {or_ops, and_ops};

struct ComparisonOp {
    Token token;
    BoolExpr (*make)(NumBox, NumBox);
};
// "<" comes before "<=". This works because a failing right operand lets comparison move on to the
// next operator.
constexpr ComparisonOp comparison_ops[] = {{tok_eq, &make_boxed_comparison<BoolExpr::Eq>},
                                           {tok_lt, &make_boxed_comparison<BoolExpr::Lt>},
                                           {tok_le, &make_boxed_comparison<BoolExpr::Le>},
                                           {tok_gt, &make_boxed_comparison<BoolExpr::Gt>},
                                           {tok_ge, &make_boxed_comparison<BoolExpr::Ge>}};

struct DurationUnit {
    Token token;
    TimeExpr (*make)(std::int64_t);
};
constexpr DurationUnit duration_units[] = {
    {tok_weeks, [](std::int64_t n) { return TimeExpr(TimeExpr::Weeks{n}); }},
    {tok_days, [](std::int64_t n) { return TimeExpr(TimeExpr::Days{n}); }},
    {tok_hours, [](std::int64_t n) { return TimeExpr(TimeExpr::Hours{n}); }},
    {tok_minutes, [](std::int64_t n) { return TimeExpr(TimeExpr::Minutes{n}); }},
};

class Parser {
public:
    // limits is held by reference and must outlive the parser; remember switches the failure memo
    // on.
    Parser(std::string_view text, const util::Limits& limits, bool remember) :
        t_(text), limits_(limits), remember_(remember) {}

    util::Result<NumExpr> expression_program() {
        if (auto e = check_length()) return util::fail(std::move(*e));
        std::size_t p = lx::skip_ws(t_, 0);
        auto e = inner_expression(p);
        if (!e) return finish(p, std::optional<NumExpr>());
        // The root node is moved out of its box.
        return finish(p, std::optional<NumExpr>(std::move(*e->node)));
    }

    util::Result<BoolExpr> condition_program() {
        if (auto e = check_length()) return util::fail(std::move(*e));
        std::size_t p = lx::skip_ws(t_, 0);
        auto c = climb<Connectives>(p, 0);
        return finish(p, std::move(c));
    }

    util::Result<FunctionDefinition> function_program() {
        if (auto e = check_length()) return util::fail(std::move(*e));
        // No whitespace skip here, because function_definition skips its own leading whitespace.
        std::size_t p = 0;
        auto f = function_definition(p);
        return finish(p, std::move(f));
    }

private:
    // ---- bookkeeping -------------------------------------------------------

    std::optional<util::Error> check_length() const {
        // The bound is inclusive: a text of exactly max_program_length bytes is parsed.
        if (t_.size() <= limits_.max_program_length) return std::nullopt;
        return util::Error(fmt::format("program text longer than {} bytes", limits_.max_program_length));
    }

    template <class T>
    util::Result<T> finish(std::size_t p, std::optional<T> result) {
        // A hard error wins over any result and over the report.
        if (hard_) return util::fail(std::move(*hard_));
        if (!result) return util::fail(report_.error(t_));
        // Trailing whitespace is allowed; anything else marks "EOF" as expected at its position.
        p = lx::skip_ws(t_, p);
        if (p != t_.size()) {
            report_.mark(p, "EOF");
            return util::fail(report_.error(t_));
        }
        return std::move(*result);
    }
    template <class T>
    util::Result<T> finish(std::size_t p, std::optional<Parsed<T>> result) {
        // Overload for rules that also carry a height, which is dropped here.
        if (!result) return finish<T>(p, std::optional<T>());
        return finish<T>(p, std::optional<T>(std::move(result->node)));
    }

    // Ends the whole parse with `message` located at `pos`.
    void abort(std::size_t pos, std::string_view message) {
        // Only the first hard error is kept, so the message points at the first limit hit.
        if (!hard_) hard_ = util::Error(error_location(t_, pos) + std::string(message));
    }

    bool lit(std::size_t& p, const Token& tok) {
        // p moves only on a match; a miss records the token's quoted name at p.
        if (lx::at(t_, p, tok.text)) {
            p += tok.text.size();
            return true;
        }
        report_.mark(p, tok.name);
        return false;
    }

    std::size_t ws(std::size_t p) const { return lx::skip_ws(t_, p); }

    // A node spanning `height` levels fits below the levels already open.
    bool fits(std::size_t height, std::size_t pos) {
        // With max_tree_depth 3 and two open ancestors, a leaf (height 1) fits but a binary node
        // of height 2 aborts. The peak feeds the reach of memoized failures.
        if (ancestors_ + height <= limits_.max_tree_depth) {
            peak_level_ = std::max(peak_level_, ancestors_ + height);
            return true;
        }
        abort(pos, fmt::format("syntax tree deeper than {} levels", limits_.max_tree_depth));
        return false;
    }

    // One level of parentheses, call arguments, NOT operand or statement block
    // was opened with `level`; past the bound the parse ends.
    bool opened(const util::DepthGuard& level, std::size_t pos) {
        // entered() is false past the bound. The peak is taken after entering, so it includes this
        // level.
        if (!level.entered()) {
            abort(pos, fmt::format("nesting deeper than {} levels", limits_.max_nesting_depth));
            return false;
        }
        peak_nesting_ = std::max(peak_nesting_, nesting_);
        return true;
    }

    // `open` inner `close` with the whitespace inside, one level of nesting.
    template <class Inner>
    auto enclosed(std::size_t& p, const Token& open, const Token& close, Inner inner) -> decltype(inner(p)) {
        // p commits only after the closing token. The nesting guard is checked against the opening
        // position and released on return, so the level covers only the inner rule.
        std::size_t q = p;
        if (!lit(q, open)) return std::nullopt;
        util::DepthGuard nesting(nesting_, limits_.max_nesting_depth);
        if (!opened(nesting, p)) return std::nullopt;
        q = ws(q);
        auto inside = inner(q);
        if (!inside) return std::nullopt;
        q = ws(q);
        if (!lit(q, close)) return std::nullopt;
        p = q;
        return inside;
    }

    // ---- lexical rules reported by name ------------------------------------

    std::optional<std::string_view> identifier(std::size_t& p) {
        // The name is a view into the text and lives as long as the text.
        std::size_t e = lx::identifier(t_, p);
        if (e == lx::no_match) {
            report_.mark(p, "identifier");
            return std::nullopt;
        }
        std::string_view name = t_.substr(p, e - p);
        p = e;
        return name;
    }

    // Converts the digits of an integer; a literal out of range ends the parse.
    std::optional<std::int64_t> convert(std::size_t begin, std::size_t end, std::string_view rule) {
        std::string_view digits = t_.substr(begin, end - begin);
        // from_chars accepts a leading '-' but not '+', hence the strip. The message still quotes
        // the digits as written.
        std::string_view number = digits;
        if (!number.empty() && number.front() == '+') number.remove_prefix(1);
        std::int64_t value = 0;
        auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        // Overflow or unread digits is a hard error, so the parse stops instead of trying other
        // alternatives. Any 20-digit integer ends it with "number out of range while parsing
        // integer number".
        if (ec != std::errc() || ptr != number.data() + number.size()) {
            abort(begin, fmt::format("number out of range while parsing {} number '{}'", rule, digits));
            return std::nullopt;
        }
        return value;
    }

    std::optional<std::int64_t> integer(std::size_t& p) {
        std::size_t e = lx::integer(t_, p);
        if (e == lx::no_match) {
            report_.mark(p, "integer");
            return std::nullopt;
        }
        auto v = convert(p, e, "integer");
        if (v) p = e;
        return v;
    }

    // Sign, then the integer converted on its own first.
    bool convert_relative_integer(std::size_t begin, std::size_t end) {
        // "-9223372036854775808" fits int64 but its digits alone do not, so it fails as an integer
        // before the signed conversion is tried.
        std::size_t digits = begin < end && (t_[begin] == '+' || t_[begin] == '-') ? begin + 1 : begin;
        return convert(digits, end, "integer") && convert(begin, end, "relative integer");
    }

    std::optional<decimal::Decimal> float_literal(std::size_t& p) {
        // A float is a relative integer, an optional fraction and an optional exponent. The
        // integer and the exponent must each fit int64 before Decimal parses the whole text.
        std::size_t integer_end = lx::relative_integer(t_, p);
        if (integer_end == lx::no_match) {
            report_.mark(p, "float");
            return std::nullopt;
        }
        if (!convert_relative_integer(p, integer_end)) return std::nullopt;
        std::size_t fraction_end = lx::fraction(t_, integer_end);
        std::size_t end = lx::exponent(t_, fraction_end);
        // end != fraction_end means an exponent was read; its sign and digits start one character
        // after its marker.
        if (end != fraction_end && !convert_relative_integer(fraction_end + 1, end)) return std::nullopt;
        std::string_view text = t_.substr(p, end - p);
        // Decimal may still refuse the value, and that is also a hard error.
        auto value = decimal::Decimal::from_str(text);
        if (!value) {
            abort(p, fmt::format("number out of range while parsing float number '{}'", text));
            return std::nullopt;
        }
        p = end;
        return *value;
    }

    // ---- composed identifiers ----------------------------------------------

    std::optional<RawIdentifier> composed_identifier(std::size_t& p) {
        // A leading "@" is skipped and left out of the stored name; components are counted without
        // being built.
        std::size_t start = lx::at(t_, p, "@") ? p + 1 : p;
        std::size_t q = lx::component(t_, start);
        std::size_t components = 0;
        if (q != lx::no_match) {
            components = 1;
            std::size_t e = 0;
            while (lx::at(t_, q, ".") && (e = lx::component(t_, q + 1)) != lx::no_match) {
                q = e;
                ++components;
            }
        }
        // At least two components are needed, so a single name falls through to the plain
        // identifier rule. The mark sits after any "@".
        if (components < 2) {
            report_.mark(start, "composed identifier");
            return std::nullopt;
        }
        // The third field keeps where the name starts, after the "@".
        RawIdentifier raw{std::string(t_.substr(start, q - start)), {}, start};
        // Optional; q moves past the block only when it is well formed.
        option_block(q, raw.options);
        p = q;
        return raw;
    }

    // Optional; when absent or malformed the identifier ends before ":{".
    void option_block(std::size_t& p, std::vector<IdentifierOption>& out) {
        // Programs take option values as words only, so a number must be quoted. option_text_ is a
        // buffer reused across blocks.
        if (!grammar::option_block(t_, p, OptionValues::words, report_, option_text_)) return;
        out.reserve(option_text_.size());
        // Each entry becomes named or positional, with its value kept as a string.
        for (const auto& [name, value] : option_text_)
            out.emplace_back(name ? OptionName::named(std::string(*name)) : OptionName::positional(),
                             OptionValue::string(std::string(value)));
    }

    // ---- binary operators ----------------------------------------------------

    // The two operator grammars: a table of levels and the rule for an operand.
    struct Arithmetic {
        using Node = NumBox;
        static constexpr InfixLevels<NumBox> levels{numeric_levels};
        static std::optional<Parsed<NumBox>> operand(Parser& parser, std::size_t& p) { return parser.atom(p); }
    };
    struct Connectives {
        using Node = BoolExpr;
        static constexpr InfixLevels<BoolExpr> levels{connective_levels};
        static std::optional<Parsed<BoolExpr>> operand(Parser& parser, std::size_t& p) {
            return parser.bool_operand(p);
        }
    };

    // Precedence climbing from `min_level`: a left-associative operator's
    // right operand binds one level tighter and the loop folds the chain, a
    // right-associative one's right operand recurses at its own level. An
    // operator whose right operand fails is left unconsumed and the next one
    // is tried, so each reports its token at the same position.
    template <class Grammar>
    std::optional<Parsed<typename Grammar::Node>> climb(std::size_t& p, std::size_t min_level) {
        using Node = typename Grammar::Node;
        auto left = Grammar::operand(*this, p);
        if (!left) return std::nullopt;
        for (;;) {
            bool applied = false;
            // Levels are tried from min_level toward the tighter ones. The first operator whose
            // right operand parses is applied, then the search restarts from min_level with the
            // grown left operand.
            for (std::size_t level = min_level; level < Grammar::levels.size() && !applied; ++level) {
                for (const InfixOp<Node>& op : Grammar::levels[level]) {
                    std::size_t q = ws(p);
                    std::size_t op_pos = q;
                    // In 2 ** 3 the "*" of level 1 matches first. Its right operand at "* 3"
                    // fails, so it is skipped, and "**" at level 2 is applied next.
                    if (!lit(q, op.token)) continue;
                    q = ws(q);
                    std::optional<Parsed<Node>> right;
                    {
                        // The guard counts this operator as an open ancestor while its right
                        // operand is parsed, so depth checks below include it.
                        util::DepthGuard child(ancestors_);
                        right = climb<Grammar>(q, op.right_assoc ? level : level + 1);
                    }
                    // A hard error in the right operand ends the climb at once.
                    if (hard_) return std::nullopt;
                    if (!right) continue;
                    // In 1 + 2 * 3 the left operand 1 has height 1 and the right operand 2 * 3 has
                    // height 2, so the sum has height 3.
                    std::size_t height = 1 + std::max(left->height, right->height);
                    if (!fits(height, op_pos)) return std::nullopt;
                    // Folding into left makes a left-associative chain grow leftward: 1 - 2 - 3
                    // becomes (1 - 2) - 3.
                    left->node = op.make(std::move(left->node), std::move(right->node));
                    left->height = height;
                    p = q;
                    applied = true;
                    break;
                }
            }
            if (!applied) return left;
        }
    }

    // ---- numeric expressions -----------------------------------------------

    std::optional<Parsed<NumBox>> inner_expression(std::size_t& p) {
        std::size_t start = p;
        // Checked before any Extent is made, so a skipped parse leaves the peaks as known_failure
        // set them.
        if (known_failure(Memo::expression, start)) return std::nullopt;
        Extent extent(*this);
        auto e = climb<Arithmetic>(p, 0);
        // Only soft failures are remembered; a hard error ends the parse anyway.
        if (!e && !hard_) {
            report_.mark(start, "expression");
            remember_failure(Memo::expression, start, extent);
        }
        return e;
    }

    // Conditions re-read the same text as numeric operands at every level of
    // parentheses; remembering which expressions and calls failed where keeps
    // that linear. Only the limits depend on the depth a sub-parse starts at,
    // so a failure repeats wherever the levels it reached beyond its start
    // stay within them; the names it recorded are already in the report, so
    // skipping it changes neither result nor report.
    enum class Memo : std::size_t { expression = 0, call = 1 };

    struct Reach {
        std::size_t nesting;  // levels opened beyond the start
        std::size_t level;    // tree levels used beyond the start
    };

    // Measures how far a sub-parse reaches beyond the levels it starts at.
    class Extent {
    public:
        // Saves the outer peaks and restarts them at the current depth, so reach counts only what
        // this sub-parse opens.
        explicit Extent(Parser& parser)
            : p_(parser), outer_nesting_(parser.peak_nesting_), outer_level_(parser.peak_level_) {
            p_.peak_nesting_ = p_.nesting_;
            p_.peak_level_ = p_.ancestors_;
        }
        // Merges back with the maximum, so the enclosing measurement still sees this sub-parse.
        ~Extent() {
            p_.peak_nesting_ = std::max(p_.peak_nesting_, outer_nesting_);
            p_.peak_level_ = std::max(p_.peak_level_, outer_level_);
        }
        Extent(const Extent&) = delete;
        Extent& operator=(const Extent&) = delete;
        [[nodiscard]] Reach reach() const {
            // Read after the sub-parse's guards are released, when nesting_ and ancestors_ are
            // back at their start values.
            return {p_.peak_nesting_ - p_.nesting_, p_.peak_level_ - p_.ancestors_};
        }

    private:
        Parser& p_;
        std::size_t outer_nesting_;
        std::size_t outer_level_;
    };

    bool known_failure(Memo rule, std::size_t pos) {
        // With remember off, every alternative is parsed again.
        if (!remember_) return false;
        auto it = failed_.find(memo_key(rule, pos));
        if (it == failed_.end()) return false;
        const Reach& r = it->second;
        // If replaying the stored reach from here would pass a limit, the real parse must run,
        // because there it would end in a hard error rather than a soft failure.
        if (nesting_ + r.nesting > limits_.max_nesting_depth || ancestors_ + r.level > limits_.max_tree_depth)
            return false;
        // The skipped parse would have reached this far.
        peak_nesting_ = std::max(peak_nesting_, nesting_ + r.nesting);
        peak_level_ = std::max(peak_level_, ancestors_ + r.level);
        return true;
    }
    void remember_failure(Memo rule, std::size_t pos, const Extent& extent) {
        // Overwrites any earlier entry for the same rule and position.
        if (remember_) failed_[memo_key(rule, pos)] = extent.reach();
    }
    // The rule goes in the low bit. Position 5 keys to 10 for an expression and 11 for a call, so
    // the two never collide.
    static std::size_t memo_key(Memo rule, std::size_t pos) { return pos * 2 + static_cast<std::size_t>(rule); }

    // The alternatives are kept out of line so that the frames on the
    // recursive path hold no locals of the alternatives not taken.
    std::optional<Parsed<NumBox>> atom(std::size_t& p) {
        // Every atom counts one level for itself.
        if (!fits(1, p)) return std::nullopt;
        // The order is parentheses, aggregation, call, leaf, and a hard error in any alternative
        // stops the rest. Aggregation and call come before leaf because all three may start with
        // an identifier.
        if (auto e = parenthesised(p); e || hard_) return e;
        if (auto e = aggregation(p); e || hard_) return e;
        if (auto e = call(p); e || hard_) return e;
        return leaf(p);
    }

    // Composed identifier, plain identifier or number.
    [[gnu::noinline]] std::optional<Parsed<NumBox>> leaf(std::size_t& p) {
        std::size_t q = p;
        // The composed form goes first so a.b is not read as the identifier a.
        if (auto raw = composed_identifier(q)) {
            p = q;
            return Parsed<NumBox>{NumBox(NumExpr::identifier(Identifier::unchecked(std::move(*raw)))), 1};
        }
        q = p;
        if (auto name = identifier(q)) {
            // The start position is kept with the name.
            NumExpr e = NumExpr::unchecked(std::string(*name), p);
            p = q;
            return Parsed<NumBox>{NumBox(std::move(e)), 1};
        }
        q = p;
        if (auto value = float_literal(q)) {
            p = q;
            return Parsed<NumBox>{NumBox(NumExpr::literal(*value)), 1};
        }
        return std::nullopt;
    }

    [[gnu::noinline]] std::optional<Parsed<NumBox>> parenthesised(std::size_t& p) {
        return enclosed(p, tok_open_paren, tok_close_paren, [this](std::size_t& q) { return inner_expression(q); });
    }

    // Reads name of series between bound and bound, for example sum of @a.b between t=t-days(7)
    // and t. Any miss returns without moving p.
    [[gnu::noinline]] std::optional<Parsed<NumBox>> aggregation(std::size_t& p) {
        std::size_t q = p;
        auto name = identifier(q);
        if (!name) return std::nullopt;
        q = ws(q);
        if (!lit(q, tok_of)) return std::nullopt;
        q = ws(q);
        auto series = composed_identifier(q);
        if (!series) return std::nullopt;
        q = ws(q);
        if (!lit(q, tok_between)) return std::nullopt;
        q = ws(q);
        auto begin = bound(q);
        if (!begin) return std::nullopt;
        q = ws(q);
        // Only the lowercase "and" separates the bounds here.
        if (!lit(q, tok_and_lower)) return std::nullopt;
        q = ws(q);
        auto end = bound(q);
        if (!end) return std::nullopt;
        p = q;
        NumExpr::Aggregation node{std::string(*name), VecExpr::Identifier{Identifier::unchecked(std::move(*series))},
                                  Window{std::move(*begin), std::move(*end)}};
        // The whole aggregation counts as a single level.
        return Parsed<NumBox>{boxed<NumExpr>(std::move(node)), 1};
    }

    [[gnu::noinline]] std::optional<Parsed<NumBox>> call(std::size_t& p) {
        // Memoized by position like inner_expression, because conditions retry calls at the same
        // places.
        if (known_failure(Memo::call, p)) return std::nullopt;
        Extent extent(*this);
        auto c = call_uncached(p);
        if (!c && !hard_) remember_failure(Memo::call, p, extent);
        return c;
    }

    std::optional<Parsed<NumBox>> call_uncached(std::size_t& p) {
        std::size_t q = p;
        auto name = identifier(q);
        if (!name) return std::nullopt;
        q = ws(q);
        // The nesting level is checked at the "(" position.
        std::size_t open = q;
        if (!lit(q, tok_open_paren)) return std::nullopt;
        util::DepthGuard nesting(nesting_, limits_.max_nesting_depth);
        if (!opened(nesting, open)) return std::nullopt;
        std::vector<NumExpr> args;
        std::size_t height = 0;
        {
            // Arguments are parsed one ancestor deeper than the call.
            util::DepthGuard child(ancestors_);
            std::size_t r = ws(q);
            // An empty list is allowed: f() has argument height 0 and height 1 in all.
            if (auto first = inner_expression(r)) {
                height = first->height;
                args.push_back(std::move(*first->node));
                q = ws(r);
                for (;;) {
                    r = q;
                    if (!lit(r, tok_comma)) break;
                    r = ws(r);
                    auto next = inner_expression(r);
                    // A failed argument after a comma ends the list, and ")" is then expected at
                    // the comma, so f(1,) fails.
                    if (!next) break;
                    height = std::max(height, next->height);
                    args.push_back(std::move(*next->node));
                    q = ws(r);
                }
            }
        }
        if (hard_ || !lit(q, tok_close_paren)) return std::nullopt;
        // The depth check comes after the arguments and is located at the call's start.
        if (!fits(height + 1, p)) return std::nullopt;
        p = q;
        return Parsed<NumBox>{boxed<NumExpr>(NumExpr::Call{std::string(*name), std::move(args)}), height + 1};
    }

    // ---- window ends and durations -----------------------------------------

    std::optional<BoundExpr> bound(std::size_t& p) {
        std::size_t q = p;
        if (lit(q, tok_last_update)) {
            p = q;
            return BoundExpr::LastUpdate{};
        }
        // The one-day form must come before "t=t-", whose duration rule cannot read 1/365.
        if (lit(q, tok_one_day)) {
            p = q;
            return BoundExpr::DelayedCurrentTime{TimeExpr::Days{1}};
        }
        if (lit(q, tok_delayed)) {
            q = ws(q);
            if (auto d = duration(q)) {
                p = q;
                return BoundExpr::DelayedCurrentTime{*d};
            }
            if (hard_) return std::nullopt;
            // Back to the start so the next alternative begins there.
            q = p;
        }
        if (lit(q, tok_exact)) {
            q = ws(q);
            if (auto v = float_literal(q)) {
                p = q;
                return BoundExpr::ExactTime{*v};
            }
            if (hard_) return std::nullopt;
            q = p;
        }
        // Plain "t" comes last because it is a prefix of every form above. Tried earlier, it would
        // match the start of t=... and stop there.
        if (lit(q, tok_t)) {
            p = q;
            return BoundExpr::CurrentTime{};
        }
        return std::nullopt;
    }

    std::optional<TimeExpr> duration(std::size_t& p) {
        // days( 7 ) gives Days{7}; whitespace may sit inside the parentheses.
        for (const DurationUnit& unit : duration_units) {
            std::size_t q = p;
            if (!lit(q, unit.token)) continue;
            q = ws(q);
            auto n = integer(q);
            // An integer out of range ends the whole parse.
            if (hard_) return std::nullopt;
            if (!n) continue;
            q = ws(q);
            if (!lit(q, tok_close_paren)) continue;
            p = q;
            return unit.make(*n);
        }
        return std::nullopt;
    }

    // ---- conditions ---------------------------------------------------------

    std::optional<Parsed<BoolExpr>> bool_operand(std::size_t& p) {
        if (!fits(1, p)) return std::nullopt;
        // A comparison is tried first because its left side may begin with "(". For (x > 1), the
        // numeric reading of "(x" fails at ">", that failure is memoized, and bool_parenthesised
        // then takes the text.
        if (auto c = comparison(p); c || hard_) return c;
        if (auto n = negation(p); n || hard_) return n;
        if (auto c = bool_parenthesised(p); c || hard_) return c;
        std::size_t q = p;
        if (lit(q, tok_true)) {
            p = q;
            return Parsed<BoolExpr>{BoolExpr::literal(true), 1};
        }
        if (lit(q, tok_false)) {
            p = q;
            return Parsed<BoolExpr>{BoolExpr::literal(false), 1};
        }
        return std::nullopt;
    }

    // Each operator is an alternative of its own over the same left operand;
    // parsing that operand once gives the same tree and the same recorded
    // failures as parsing it again for every operator.
    [[gnu::noinline]] std::optional<Parsed<BoolExpr>> comparison(std::size_t& p) {
        util::DepthGuard child(ancestors_);  // both operands; their own checks bound the comparison too
        std::size_t q = p;
        auto left = inner_expression(q);
        if (!left) return std::nullopt;
        q = ws(q);
        // For a <= b, "<" matches first but its right operand at "= b" fails, so "<=" is tried
        // next.
        for (const ComparisonOp& op : comparison_ops) {
            std::size_t r = q;
            if (!lit(r, op.token)) continue;
            r = ws(r);
            auto right = inner_expression(r);
            if (hard_) return std::nullopt;
            if (!right) continue;
            p = r;
            // Height as for a binary operator: 1 plus the taller operand.
            return Parsed<BoolExpr>{op.make(std::move(left->node), std::move(right->node)),
                                    1 + std::max(left->height, right->height)};
        }
        return std::nullopt;
    }

    [[gnu::noinline]] std::optional<Parsed<BoolExpr>> negation(std::size_t& p) {
        std::size_t q = p;
        // Both spellings are taken, and NOT opens a nesting level as parentheses do.
        if (!lit(q, tok_not_upper) && !lit(q, tok_not_lower)) return std::nullopt;
        util::DepthGuard nesting(nesting_, limits_.max_nesting_depth);
        if (!opened(nesting, p)) return std::nullopt;
        q = ws(q);
        std::optional<Parsed<BoolExpr>> operand;
        {
            util::DepthGuard child(ancestors_);
            // The operand is a single bool_operand, so NOT a and b negates only a.
            operand = bool_operand(q);
        }
        if (!operand) return std::nullopt;
        std::size_t height = operand->height + 1;
        if (!fits(height, p)) return std::nullopt;
        p = q;
        return Parsed<BoolExpr>{BoolExpr::negation(std::move(operand->node)), height};
    }

    [[gnu::noinline]] std::optional<Parsed<BoolExpr>> bool_parenthesised(std::size_t& p) {
        // Inside parentheses the connectives climb from the loosest level again.
        return enclosed(p, tok_open_paren, tok_close_paren, [this](std::size_t& q) { return climb<Connectives>(q, 0); });
    }

    // ---- statements -----------------------------------------------------------

    // statement ** ";" then an optional ";". Fails only when the parse ends.
    std::optional<Parsed<std::vector<Statement>>> statements(std::size_t& p) {
        // An empty list is allowed, with height 0.
        Parsed<std::vector<Statement>> out{{}, 0};
        if (auto first = statement(p)) {
            out.height = first->height;
            out.node.push_back(std::move(*first->node));
            for (;;) {
                std::size_t q = p;
                // p moves only after the next statement parses, so a final ";" is left for the
                // optional one.
                if (!lit(q, tok_semicolon)) break;
                auto next = statement(q);
                if (!next) break;
                out.height = std::max(out.height, next->height);
                out.node.push_back(std::move(*next->node));
                p = q;
            }
        }
        if (hard_) return std::nullopt;
        std::size_t q = p;
        if (lit(q, tok_semicolon)) p = q;
        return out;
    }

    [[gnu::noinline]] std::optional<Parsed<Box<Statement>>> statement(std::size_t& p) {
        // Each statement counts one level.
        if (!fits(1, p)) return std::nullopt;
        // Assignment first, then if-else, then return.
        if (auto s = assignment(p); s || hard_) return s;
        if (auto s = conditional(p); s || hard_) return s;
        return return_statement(p);
    }

    [[gnu::noinline]] std::optional<Parsed<Box<Statement>>> assignment(std::size_t& p) {
        // Statements skip their own leading whitespace and consume the trailing one.
        std::size_t q = ws(p);
        auto name = identifier(q);
        if (!name) return std::nullopt;
        q = ws(q);
        if (!lit(q, tok_eq)) return std::nullopt;
        q = ws(q);
        std::optional<Parsed<NumBox>> value;
        {
            util::DepthGuard child(ancestors_);
            value = inner_expression(q);
        }
        if (!value) return std::nullopt;
        p = ws(q);
        return Parsed<Box<Statement>>{boxed<Statement>(Statement::Assign{std::string(*name), std::move(*value->node)}),
                                      value->height + 1};
    }

    [[gnu::noinline]] std::optional<Parsed<Box<Statement>>> return_statement(std::size_t& p) {
        std::size_t q = ws(p);
        if (!lit(q, tok_return)) return std::nullopt;
        q = ws(q);
        std::optional<Parsed<NumBox>> value;
        {
            util::DepthGuard child(ancestors_);
            value = inner_expression(q);
        }
        if (!value) return std::nullopt;
        p = ws(q);
        return Parsed<Box<Statement>>{boxed<Statement>(Statement::Return{std::move(*value->node)}), value->height + 1};
    }

    // "{" statements "}" with the whitespace inside.
    [[gnu::noinline]] std::optional<Parsed<std::vector<Statement>>> block(std::size_t& p) {
        return enclosed(p, tok_open_brace, tok_close_brace, [this](std::size_t& q) { return statements(q); });
    }

    [[gnu::noinline]] std::optional<Parsed<Box<Statement>>> conditional(std::size_t& p) {
        // The guard spans the condition and both blocks, so all of them count this statement as
        // their ancestor.
        util::DepthGuard child(ancestors_);
        std::size_t q = ws(p);
        if (!lit(q, tok_if)) return std::nullopt;
        q = ws(q);
        auto condition = climb<Connectives>(q, 0);
        if (!condition) return std::nullopt;
        q = ws(q);
        auto then_branch = block(q);
        if (!then_branch) return std::nullopt;
        q = ws(q);
        // The else branch is required.
        if (!lit(q, tok_else)) return std::nullopt;
        q = ws(q);
        auto else_branch = block(q);
        if (!else_branch) return std::nullopt;
        // A condition of height 2 with blocks of heights 1 and 3 gives height 4.
        std::size_t height = 1 + std::max({condition->height, then_branch->height, else_branch->height});
        p = ws(q);
        return Parsed<Box<Statement>>{boxed<Statement>(Statement::IfElse{std::move(condition->node),
                                                                         std::move(then_branch->node),
                                                                         std::move(else_branch->node)}),
                                      height};
    }

    std::optional<FunctionDefinition> function_definition(std::size_t& p) {
        std::size_t q = ws(p);
        if (!lit(q, tok_function)) return std::nullopt;
        q = ws(q);
        auto name = identifier(q);
        if (!name) return std::nullopt;
        q = ws(q);
        if (!lit(q, tok_open_paren)) return std::nullopt;
        FunctionDefinition f{std::string(*name), {}, {}};
        std::size_t r = ws(q);
        // Zero parameters are allowed. As with calls, a comma without a following name leaves ")"
        // expected at the comma.
        if (auto first = identifier(r)) {
            f.args.emplace_back(*first);
            q = ws(r);
            for (;;) {
                r = q;
                if (!lit(r, tok_comma)) break;
                r = ws(r);
                auto next = identifier(r);
                if (!next) break;
                f.args.emplace_back(*next);
                q = ws(r);
            }
        }
        // The parameter parentheses open no nesting level.
        if (!lit(q, tok_close_paren)) return std::nullopt;
        q = ws(q);
        auto body = block(q);
        if (!body) return std::nullopt;
        f.statements = std::move(body->node);
        p = q;
        return f;
    }


    std::string_view t_;
    const util::Limits& limits_;
    bool remember_;
    ParseReport report_;
    // Once set, it stops every rule, since each checks it after a failure.
    std::optional<util::Error> hard_;
    // Open parentheses, call arguments, NOT operands and statement blocks.
    std::size_t nesting_ = 0;
    std::size_t ancestors_ = 0;  // nodes whose children are being parsed
    // Highest nesting seen since the current Extent began; known_failure also raises it.
    std::size_t peak_nesting_ = 0;
    // Highest tree level seen since the current Extent began; known_failure also raises it.
    std::size_t peak_level_ = 0;
    // Keyed by memo_key; each entry holds how far the failed parse reached.
    std::unordered_map<std::size_t, Reach> failed_;
    std::vector<OptionText> option_text_;  // reused by every option block
};

}  // namespace

util::Result<NumExpr> parse_expression(std::string_view text, const util::Limits& limits) {
    // The public entry points run with the failure memo on.
    return Parser(text, limits, true).expression_program();
}

util::Result<BoolExpr> parse_condition(std::string_view text, const util::Limits& limits) {
    return Parser(text, limits, true).condition_program();
}

util::Result<FunctionDefinition> parse_function(std::string_view text, const util::Limits& limits) {
    return Parser(text, limits, true).function_program();
}

namespace plain_backtracking {

util::Result<NumExpr> parse_expression(std::string_view text, const util::Limits& limits) {
    // The same parses with the memo off; the flag given to Parser is the only difference.
    return Parser(text, limits, false).expression_program();
}

util::Result<BoolExpr> parse_condition(std::string_view text, const util::Limits& limits) {
    return Parser(text, limits, false).condition_program();
}

util::Result<FunctionDefinition> parse_function(std::string_view text, const util::Limits& limits) {
    return Parser(text, limits, false).function_program();
}

}  // namespace plain_backtracking

}  // namespace tarnel::grammar
