/*
 * Converts grammar trees (numeric and boolean expressions, statements, identifiers, windows,
 * bounds and durations) to and from the generic persisted Value form, and wraps whole Expression
 * and Condition programs in MessagePack bytes. The to_persisted overloads write each enum variant
 * as a one-entry map from its name to its payload; a unit variant becomes a bare string and a
 * struct becomes a record map. On the read side, TreeReader handles the recursive node kinds and
 * counts their nesting against max_tree_depth through one shared counter, while free functions
 * read the leaves. Both directions take variant names from the same tables, so each table's order
 * must match its type's variant index order. Each reader stops at the first failing piece and
 * returns that error instead of throwing.
 */
#include "tarnel/grammar/tree_persist.hpp"

#include <array>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "tarnel/persist/codecs.hpp"
#include "tarnel/persist/reader.hpp"
#include "tarnel/util/depth_guard.hpp"

namespace tarnel::grammar {
namespace {

using persist::Array;
using persist::Map;
using persist::Value;

// Used in decimal read errors in two cases: a string that does not parse, and a value whose type
// cannot hold a number.
constexpr std::string_view decimal_expectation = "a Decimal type representing a fixed-point number";

// Indexed by NumExpr::index() when writing and matched against read_enum's index when reading, so
// the order must follow NumExpr's variant order. Moving an entry would change which node kind a
// stored tag stands for.
constexpr std::array<std::string_view, 9> num_variants = {"Literal", "Identifier", "Add", "Sub", "Mul",
                                                          "Div", "Pow", "Call", "Aggregation"};
// Same rule for BoolExpr. Literal comes last here, so it is the default case in
// TreeReader::boolean (index 9).
constexpr std::array<std::string_view, 10> bool_variants = {"Eq", "Ne", "Lt", "Le", "Gt",
                                                            "Ge", "And", "Or", "Not", "Literal"};
// Only the reader uses this table's order. The writer names the two VecExpr variants directly.
constexpr std::array<std::string_view, 2> vec_variants = {"Identifier", "Call1"};
// LastUpdate and CurrentTime carry no payload. DelayedCurrentTime carries a TimeExpr and ExactTime
// carries a decimal.
constexpr std::array<std::string_view, 4> bound_variants = {"LastUpdate", "CurrentTime", "DelayedCurrentTime",
                                                            "ExactTime"};
// Every TimeExpr variant carries a single signed count.
constexpr std::array<std::string_view, 4> time_variants = {"Weeks", "Days", "Hours", "Minutes"};
// Assign and IfElse carry tuples, and Return carries a single NumExpr.
constexpr std::array<std::string_view, 3> statement_variants = {"Assign", "IfElse", "Return"};
constexpr std::array<std::string_view, 3> identifier_variants = {"Unchecked", "Field", "Local"};
// Positional is a unit variant. Named carries its key string.
constexpr std::array<std::string_view, 2> option_name_variants = {"Positional", "Named"};
constexpr std::array<std::string_view, 1> option_value_variants = {"String"};

// Field names that RecordReader::open accepts for a Window record. The fields are then looked up
// one by one through read_field.
constexpr std::array<std::string_view, 2> window_fields = {"begin", "end"};
constexpr std::array<std::string_view, 3> raw_identifier_fields = {"name", "options", "position"};
// Shared by the Expression and Condition records, which differ only in the tree type.
constexpr std::array<std::string_view, 2> program_fields = {"tree", "parameter_signature"};

// For example, Days(7) becomes {"Days": 7}, and Not(x) becomes {"Not": x}.
Value tagged(std::string_view variant, Value payload) {
    Map m;
    m.emplace_back(Value(std::string(variant)), std::move(payload));
    return Value(std::move(m));
}

// A two-element array for tuple payloads. For example, Add(l, r) becomes {"Add": [l, r]}.
Value pair(Value a, Value b) {
    Array items;
    items.push_back(std::move(a));
    items.push_back(std::move(b));
    return Value(std::move(items));
}

// Writes each element with its matching to_persisted overload and keeps their order. An empty
// vector gives an empty array.
template <class T>
Value list(const std::vector<T>& items) {
    Array out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(to_persisted(item));
    return Value(std::move(out));
}

// Matches every node type with left and right members, so the writers cover Add through Pow and
// the comparisons plus And and Or in a single branch.
template <class T>
concept BinaryNode = requires(const T& node) {
    node.left;
    node.right;
};

// Reads payloads of several values as a tuple of exactly `n` elements.
util::Result<std::span<const Value>> tuple_payload(const persist::EnumValue& e, std::size_t n,
                                                   std::string_view expected) {
    // require_payload rejects a variant written without a payload. read_tuple then enforces
    // exactly n elements and uses `expected` to name the variant in its error.
    auto payload = persist::require_payload(e, "tuple variant");
    if (!payload) return std::unexpected(std::move(payload.error()));
    return persist::read_tuple(**payload, n, expected);
}

// The single payload of a one-value variant. No arity check is made, because the payload may
// itself be any value.
util::Result<const Value*> newtype_payload(const persist::EnumValue& e) { return persist::require_payload(e); }

// Reads the recursive node types, counting nesting like tree_depth so that
// a hostile state is refused before it can exhaust the stack.
class TreeReader {
public:
    // The limits are held by reference, so the reader must not outlive them. Every use in this
    // file builds a temporary reader and drops it within the same call.
    explicit TreeReader(const util::Limits& limits) : limits_(limits) {}

    util::Result<NumExpr> num(const Value& v);
    util::Result<BoolExpr> boolean(const Value& v);
    util::Result<Statement> statement(const Value& v);
    util::Result<std::vector<Statement>> statements(const Value& v);

private:
    // Reports a failed guard entry as a read error that points at the value where the nesting went
    // too deep.
    [[nodiscard]] util::Status check_depth(const util::DepthGuard& level, const Value& at) const {
        if (level.entered()) return {};
        return util::fail(persist::read_error(at, fmt::format("syntax tree deeper than {} levels", limits_.max_tree_depth)));
    }

    template <class Op>
    util::Result<NumExpr> binary_num(const persist::EnumValue& e, std::string_view expected);
    template <class Op>
    util::Result<BoolExpr> comparison(const persist::EnumValue& e, std::string_view expected);
    template <class Op>
    util::Result<BoolExpr> connective(const persist::EnumValue& e, std::string_view expected);
    util::Result<NumExpr> call(const persist::EnumValue& e);
    util::Result<NumExpr> aggregation(const persist::EnumValue& e);
    util::Result<Statement> if_else(const persist::EnumValue& e);

    // Compared with depth_ by every DepthGuard this reader creates.
    const util::Limits& limits_;
    // Shared by num, boolean and statement. Nesting across kinds therefore adds up: a NumExpr
    // inside a BoolExpr inside a Statement counts all three levels.
    std::size_t depth_ = 0;
};

// The left operand is read before the right, so when both are malformed the left one's error is
// reported. A failed operand is returned as is, because it already has the type Result<NumExpr>.
template <class Op>
util::Result<NumExpr> TreeReader::binary_num(const persist::EnumValue& e, std::string_view expected) {
    auto items = tuple_payload(e, 2, expected);
    if (!items) return std::unexpected(std::move(items.error()));
    auto left = num((*items)[0]);
    if (!left) return left;
    auto right = num((*items)[1]);
    if (!right) return right;
    return make_binary<Op>(std::move(*left), std::move(*right));
}

// The payload is [name, [args...]]. Each argument goes through num, so deep argument trees count
// toward the depth limit. The argument count is whatever the array holds: an empty array gives a
// call with no arguments.
util::Result<NumExpr> TreeReader::call(const persist::EnumValue& e) {
    auto items = tuple_payload(e, 2, "tuple variant NumExpr::Call with 2 elements");
    if (!items) return std::unexpected(std::move(items.error()));
    auto name = persist::read_string((*items)[0]);
    if (!name) return std::unexpected(std::move(name.error()));
    auto arg_values = persist::read_array((*items)[1]);
    if (!arg_values) return std::unexpected(std::move(arg_values.error()));
    std::vector<NumExpr> args;
    args.reserve(arg_values->size());
    for (const Value& a : *arg_values) {
        auto arg = num(a);
        if (!arg) return arg;
        args.push_back(std::move(*arg));
    }
    return NumExpr::call(std::move(*name), std::move(args));
}

// The payload is [name, series, window]. The series and window hold no nested expressions, so free
// functions read them without touching depth_.
util::Result<NumExpr> TreeReader::aggregation(const persist::EnumValue& e) {
    auto items = tuple_payload(e, 3, "tuple variant NumExpr::Aggregation with 3 elements");
    if (!items) return std::unexpected(std::move(items.error()));
    auto name = persist::read_string((*items)[0]);
    if (!name) return std::unexpected(std::move(name.error()));
    auto series = vec_expr_from_persisted((*items)[1]);
    if (!series) return std::unexpected(std::move(series.error()));
    auto window = window_from_persisted((*items)[2]);
    if (!window) return std::unexpected(std::move(window.error()));
    return NumExpr::Aggregation{std::move(*name), std::move(*series), std::move(*window)};
}

// The guard is entered before the tag is inspected. A node past the depth limit is therefore
// refused even if it is otherwise malformed.
util::Result<NumExpr> TreeReader::num(const Value& v) {
    util::DepthGuard level(depth_, limits_.max_tree_depth);
    if (auto ok = check_depth(level, v); !ok) return std::unexpected(std::move(ok.error()));
    auto e = persist::read_enum(v, "NumExpr", num_variants);
    if (!e) return std::unexpected(std::move(e.error()));
    // The cases follow num_variants. The default branch covers the last table entry, Aggregation
    // (index 8).
    switch (e->index) {
        case 0: {
            auto payload = newtype_payload(*e);
            if (!payload) return std::unexpected(std::move(payload.error()));
            // Accepts every shape decimal_from_persisted reads: decimal strings, signed and
            // unsigned integers, and doubles.
            auto d = decimal_from_persisted(**payload);
            if (!d) return std::unexpected(std::move(d.error()));
            return NumExpr::literal(*d);
        }
        case 1: {
            auto payload = newtype_payload(*e);
            if (!payload) return std::unexpected(std::move(payload.error()));
            auto id = identifier_from_persisted(**payload);
            if (!id) return std::unexpected(std::move(id.error()));
            return NumExpr::identifier(std::move(*id));
        }
        case 2: return binary_num<NumExpr::Add>(*e, "tuple variant NumExpr::Add with 2 elements");
        case 3: return binary_num<NumExpr::Sub>(*e, "tuple variant NumExpr::Sub with 2 elements");
        case 4: return binary_num<NumExpr::Mul>(*e, "tuple variant NumExpr::Mul with 2 elements");
        case 5: return binary_num<NumExpr::Div>(*e, "tuple variant NumExpr::Div with 2 elements");
        case 6: return binary_num<NumExpr::Pow>(*e, "tuple variant NumExpr::Pow with 2 elements");
        case 7: return call(*e);
        default: return aggregation(*e);
    }
}

// The operands are NumExprs, so a failed operand must be rewrapped with std::unexpected before it
// can be returned as Result<BoolExpr>.
template <class Op>
util::Result<BoolExpr> TreeReader::comparison(const persist::EnumValue& e, std::string_view expected) {
    auto items = tuple_payload(e, 2, expected);
    if (!items) return std::unexpected(std::move(items.error()));
    auto left = num((*items)[0]);
    if (!left) return std::unexpected(std::move(left.error()));
    auto right = num((*items)[1]);
    if (!right) return std::unexpected(std::move(right.error()));
    return make_comparison<Op>(std::move(*left), std::move(*right));
}

// Unlike comparison, the operands here have the same type as the result, so a failed operand is
// returned directly.
template <class Op>
util::Result<BoolExpr> TreeReader::connective(const persist::EnumValue& e, std::string_view expected) {
    auto items = tuple_payload(e, 2, expected);
    if (!items) return std::unexpected(std::move(items.error()));
    auto left = boolean((*items)[0]);
    if (!left) return left;
    auto right = boolean((*items)[1]);
    if (!right) return right;
    return make_connective<Op>(std::move(*left), std::move(*right));
}

util::Result<BoolExpr> TreeReader::boolean(const Value& v) {
    util::DepthGuard level(depth_, limits_.max_tree_depth);
    if (auto ok = check_depth(level, v); !ok) return std::unexpected(std::move(ok.error()));
    auto e = persist::read_enum(v, "BoolExpr", bool_variants);
    if (!e) return std::unexpected(std::move(e.error()));
    // The cases follow bool_variants. Not (8) recurses through boolean on its single payload. The
    // default (9) is Literal, whose payload must be a bool.
    switch (e->index) {
        case 0: return comparison<BoolExpr::Eq>(*e, "tuple variant BoolExpr::Eq with 2 elements");
        case 1: return comparison<BoolExpr::Ne>(*e, "tuple variant BoolExpr::Ne with 2 elements");
        case 2: return comparison<BoolExpr::Lt>(*e, "tuple variant BoolExpr::Lt with 2 elements");
        case 3: return comparison<BoolExpr::Le>(*e, "tuple variant BoolExpr::Le with 2 elements");
        case 4: return comparison<BoolExpr::Gt>(*e, "tuple variant BoolExpr::Gt with 2 elements");
        case 5: return comparison<BoolExpr::Ge>(*e, "tuple variant BoolExpr::Ge with 2 elements");
        case 6: return connective<BoolExpr::And>(*e, "tuple variant BoolExpr::And with 2 elements");
        case 7: return connective<BoolExpr::Or>(*e, "tuple variant BoolExpr::Or with 2 elements");
        case 8: {
            auto payload = newtype_payload(*e);
            if (!payload) return std::unexpected(std::move(payload.error()));
            auto operand = boolean(**payload);
            if (!operand) return operand;
            return BoolExpr::negation(std::move(*operand));
        }
        default: {
            auto payload = newtype_payload(*e);
            if (!payload) return std::unexpected(std::move(payload.error()));
            auto b = persist::read_bool(**payload);
            if (!b) return std::unexpected(std::move(b.error()));
            return BoolExpr::literal(*b);
        }
    }
}

// The payload is [condition, then, else]. Each branch is an array of statements, and either branch
// may be empty.
util::Result<Statement> TreeReader::if_else(const persist::EnumValue& e) {
    auto items = tuple_payload(e, 3, "tuple variant Statement::IfElse with 3 elements");
    if (!items) return std::unexpected(std::move(items.error()));
    auto condition = boolean((*items)[0]);
    if (!condition) return std::unexpected(std::move(condition.error()));
    auto then_branch = statements((*items)[1]);
    if (!then_branch) return std::unexpected(std::move(then_branch.error()));
    auto else_branch = statements((*items)[2]);
    if (!else_branch) return std::unexpected(std::move(else_branch.error()));
    return Statement::IfElse{std::move(*condition), std::move(*then_branch), std::move(*else_branch)};
}

util::Result<Statement> TreeReader::statement(const Value& v) {
    util::DepthGuard level(depth_, limits_.max_tree_depth);
    if (auto ok = check_depth(level, v); !ok) return std::unexpected(std::move(ok.error()));
    auto e = persist::read_enum(v, "Statement", statement_variants);
    if (!e) return std::unexpected(std::move(e.error()));
    // Assign takes [name, value]. IfElse is delegated. The default branch is Return (index 2),
    // whose payload is the returned NumExpr itself.
    switch (e->index) {
        case 0: {
            auto items = tuple_payload(*e, 2, "tuple variant Statement::Assign with 2 elements");
            if (!items) return std::unexpected(std::move(items.error()));
            auto name = persist::read_string((*items)[0]);
            if (!name) return std::unexpected(std::move(name.error()));
            auto value = num((*items)[1]);
            if (!value) return std::unexpected(std::move(value.error()));
            return Statement::Assign{std::move(*name), std::move(*value)};
        }
        case 1: return if_else(*e);
        default: {
            auto payload = newtype_payload(*e);
            if (!payload) return std::unexpected(std::move(payload.error()));
            auto value = num(**payload);
            if (!value) return std::unexpected(std::move(value.error()));
            return Statement::Return{std::move(*value)};
        }
    }
}

// This function has no depth guard of its own. Each element is guarded when statement reads it, so
// a list adds no level beyond its statements. An empty array gives an empty vector.
util::Result<std::vector<Statement>> TreeReader::statements(const Value& v) {
    auto items = persist::read_array(v);
    if (!items) return std::unexpected(std::move(items.error()));
    std::vector<Statement> out;
    out.reserve(items->size());
    for (const Value& item : *items) {
        auto s = statement(item);
        if (!s) return std::unexpected(std::move(s.error()));
        out.push_back(std::move(*s));
    }
    return out;
}

// Reads a field when present; fields are read in declaration order and a
// missing one is reported only after the present ones were read.
template <class Read>
auto read_field(const persist::RecordReader& record, std::string_view name, Read read)
    -> util::Result<std::optional<typename std::invoke_result_t<Read, const Value&>::value_type>> {
    using T = typename std::invoke_result_t<Read, const Value&>::value_type;
    const Value* value = record.optional(name);
    if (value == nullptr) return std::optional<T>();
    // A field that is present but malformed fails at once, before any later field is looked up.
    auto result = read(*value);
    if (!result) return std::unexpected(std::move(result.error()));
    return std::optional<T>(std::move(*result));
}

// Reads a {tree, parameter_signature} record. read_tree decides whether the tree is a NumExpr or a
// BoolExpr. A bad tree is reported before a bad signature.
template <class Program, class Read>
util::Result<Program> program_from_persisted(const Value& v, std::string_view expected, Read read_tree) {
    auto record = persist::RecordReader::open(v, expected, program_fields);
    if (!record) return std::unexpected(std::move(record.error()));
    auto tree = read_field(*record, "tree", read_tree);
    if (!tree) return std::unexpected(std::move(tree.error()));
    // The signature must be an unsigned 64-bit integer.
    auto signature = read_field(*record, "parameter_signature", [](const Value& s) { return persist::read_u64(s); });
    if (!signature) return std::unexpected(std::move(signature.error()));
    // Missing fields are checked only after both read attempts, and a missing tree is reported
    // before a missing signature.
    if (!*tree) return util::fail(persist::missing_field(v, "tree"));
    if (!*signature) return util::fail(persist::missing_field(v, "parameter_signature"));
    return Program{std::move(**tree), **signature};
}

// An absent program is stored as Null, so an empty optional round-trips through
// state_from_msgpack.
template <class Program>
util::Result<std::vector<std::uint8_t>> state_to_msgpack(const std::optional<Program>& program) {
    return persist::to_msgpack(program ? to_persisted(*program) : Value(persist::Null{}));
}

// The limits go both to the MessagePack decoder and to the tree reader. A top-level Null reads
// back as an empty optional, not as an error. Any other value must decode as a complete program.
template <class Program, class Read>
util::Result<std::optional<Program>> state_from_msgpack(std::span<const std::uint8_t> bytes,
                                                        const util::Limits& limits, Read read) {
    auto value = persist::from_msgpack(bytes, limits);
    if (!value) return std::unexpected(std::move(value.error()));
    if (value->is<persist::Null>()) return std::optional<Program>();
    auto program = read(*value, limits);
    if (!program) return std::unexpected(std::move(program.error()));
    return std::optional<Program>(std::move(*program));
}

// Options are stored as an array of [name, value] pairs and read back in the same order. An empty
// array gives no options.
util::Result<std::vector<IdentifierOption>> read_options(const Value& v) {
    auto items = persist::read_array(v);
    if (!items) return std::unexpected(std::move(items.error()));
    std::vector<IdentifierOption> options;
    options.reserve(items->size());
    for (const Value& item : *items) {
        auto entry = persist::read_tuple(item, 2, "a tuple of size 2");
        if (!entry) return std::unexpected(std::move(entry.error()));
        auto option_name = option_name_from_persisted((*entry)[0]);
        if (!option_name) return std::unexpected(std::move(option_name.error()));
        auto option_value = option_value_from_persisted((*entry)[1]);
        if (!option_value) return std::unexpected(std::move(option_value.error()));
        options.emplace_back(std::move(*option_name), std::move(*option_value));
    }
    return options;
}

}  // namespace

// Written as the text from Decimal::to_string, which decimal_from_persisted reads back through
// from_str.
Value decimal_to_persisted(const decimal::Decimal& d) { return Value(d.to_string()); }

// Accepts four shapes: a string parsed by from_str, a signed integer, an unsigned integer, and a
// double. For example, both the integer 5 and the string "5" are accepted. A string that fails to
// parse gives invalid_value; any other value type gives invalid_type.
util::Result<decimal::Decimal> decimal_from_persisted(const Value& v) {
    if (const auto* s = v.get_if<std::string>()) {
        if (auto d = decimal::Decimal::from_str(*s)) return *d;
        return util::fail(persist::invalid_value(v, decimal_expectation));
    }
    if (const auto* i = v.get_if<std::int64_t>()) return decimal::Decimal(decimal::DecimalValue::from_i64(*i));
    // The unsigned value is handed to from_parts without first being cast to a signed integer.
    if (const auto* u = v.get_if<std::uint64_t>())
        return decimal::Decimal(decimal::DecimalValue::from_parts(*u, 0, false));
    if (const auto* f = v.get_if<double>()) return decimal::Decimal(decimal::DecimalValue::from_double(*f));
    return util::fail(persist::invalid_type(v, decimal_expectation));
}

// The tag comes from num_variants by index. The payload shapes match what TreeReader::num expects:
// binary nodes become [left, right], a literal becomes decimal text, an identifier uses its own
// encoding, and a call becomes [name, [args]].
Value to_persisted(const NumExpr& e) {
    const std::string_view name = num_variants[e.index()];
    return std::visit(
        [name](const auto& node) -> Value {
            using T = std::decay_t<decltype(node)>;
            if constexpr (BinaryNode<T>) {
                return tagged(name, pair(to_persisted(*node.left), to_persisted(*node.right)));
            } else if constexpr (std::is_same_v<T, NumExpr::Literal>) {
                return tagged(name, decimal_to_persisted(node.value));
            } else if constexpr (std::is_same_v<T, NumExpr::Identifier>) {
                return tagged(name, to_persisted(node.identifier));
            } else if constexpr (std::is_same_v<T, NumExpr::Call>) {
                return tagged(name, pair(Value(node.name), list(node.args)));
            } else {
                // The remaining alternative is Aggregation, written as [name, series, window] to
                // match TreeReader::aggregation.
                Array items;
                items.emplace_back(node.name);
                items.push_back(to_persisted(node.series));
                items.push_back(to_persisted(node.window));
                return tagged(name, Value(std::move(items)));
            }
        },
        e.variant());
}

// Binary nodes become [left, right], Not wraps its single operand, and the remaining alternative,
// Literal, is written as a plain bool.
Value to_persisted(const BoolExpr& e) {
    const std::string_view name = bool_variants[e.index()];
    return std::visit(
        [name](const auto& node) -> Value {
            using T = std::decay_t<decltype(node)>;
            if constexpr (BinaryNode<T>) {
                return tagged(name, pair(to_persisted(*node.left), to_persisted(*node.right)));
            } else if constexpr (std::is_same_v<T, BoolExpr::Not>) {
                return tagged(name, to_persisted(*node.operand));
            } else {
                return tagged(name, Value(node.value));
            }
        },
        e.variant());
}

// Call1 is written as [name, identifier]. Every other VecExpr is written as Identifier, using the
// value of e.identifier().
Value to_persisted(const VecExpr& e) {
    if (const auto* call1 = e.get_if<VecExpr::Call1>())
        return tagged("Call1", pair(Value(call1->name), to_persisted(call1->identifier)));
    return tagged("Identifier", to_persisted(e.identifier()));
}

// A record map with begin and end keys, the names window_fields accepts on reading.
Value to_persisted(const Window& w) {
    Map m;
    m.emplace_back(Value("begin"), to_persisted(w.begin));
    m.emplace_back(Value("end"), to_persisted(w.end));
    return Value(std::move(m));
}

// Only DelayedCurrentTime and ExactTime carry payloads. The other two are written as a bare
// variant name, and the reader checks with require_unit that they carry nothing.
Value to_persisted(const BoundExpr& b) {
    const std::string_view name = bound_variants[b.index()];
    if (const auto* delayed = b.get_if<BoundExpr::DelayedCurrentTime>())
        return tagged(name, to_persisted(delayed->delay));
    if (const auto* exact = b.get_if<BoundExpr::ExactTime>()) return tagged(name, decimal_to_persisted(exact->time));
    return Value(std::string(name));
}

// For example, Hours(3) becomes {"Hours": 3}. Reading takes the count back as an i64.
Value to_persisted(const TimeExpr& t) { return tagged(time_variants[t.index()], Value(t.count())); }

// Assign becomes [name, value], IfElse becomes [condition, then, else], and Return wraps its value
// directly.
Value to_persisted(const Statement& s) {
    const std::string_view name = statement_variants[s.index()];
    if (const auto* assign = s.get_if<Statement::Assign>())
        return tagged(name, pair(Value(assign->name), to_persisted(assign->value)));
    if (const auto* branch = s.get_if<Statement::IfElse>()) {
        Array items;
        items.push_back(to_persisted(branch->condition));
        items.push_back(list(branch->then_branch));
        items.push_back(list(branch->else_branch));
        return tagged(name, Value(std::move(items)));
    }
    // Return is the only alternative left once the two checks above have failed.
    return tagged(name, to_persisted(std::get<Statement::Return>(s.variant()).value));
}

Value to_persisted(const std::vector<Statement>& statements) { return list(statements); }

// Unchecked is written as its raw identifier record, Field as SimulationField's own encoding, and
// Local as its name string.
Value to_persisted(const Identifier& id) {
    const std::string_view name = identifier_variants[id.index()];
    if (const auto* unchecked = id.get_if<Identifier::Unchecked>()) return tagged(name, to_persisted(unchecked->raw));
    if (const auto* field = id.get_if<Identifier::Field>()) return tagged(name, field->field.to_persisted());
    return tagged(name, Value(std::get<Identifier::Local>(id.variant()).name));
}

// Each option becomes a [name, value] pair, in order. The position is widened to u64 and cast back
// to size_t when read.
Value to_persisted(const RawIdentifier& raw) {
    Array options;
    options.reserve(raw.options.size());
    for (const auto& [option_name, option_value] : raw.options)
        options.push_back(pair(to_persisted(option_name), to_persisted(option_value)));
    Map m;
    m.emplace_back(Value("name"), Value(raw.name));
    m.emplace_back(Value("options"), Value(std::move(options)));
    m.emplace_back(Value("position"), Value(static_cast<std::uint64_t>(raw.position)));
    return Value(std::move(m));
}

// A name with a key is written as Named with the key. Any other name is the unit variant
// Positional, written as a bare string.
Value to_persisted(const OptionName& n) {
    if (const std::string* key = n.key()) return tagged("Named", Value(*key));
    return Value("Positional");
}

Value to_persisted(const OptionValue& v) { return tagged("String", Value(v.text())); }

// Condition below uses the same record shape; the two differ only in the type of the tree.
Value to_persisted(const Expression& e) {
    Map m;
    m.emplace_back(Value("tree"), to_persisted(e.tree));
    m.emplace_back(Value("parameter_signature"), Value(e.parameter_signature));
    return Value(std::move(m));
}

Value to_persisted(const Condition& c) {
    Map m;
    m.emplace_back(Value("tree"), to_persisted(c.tree));
    m.emplace_back(Value("parameter_signature"), Value(c.parameter_signature));
    return Value(std::move(m));
}

// Each entry point builds a fresh TreeReader, so the depth count starts at zero for every call.
util::Result<NumExpr> num_expr_from_persisted(const Value& v, const util::Limits& limits) {
    return TreeReader(limits).num(v);
}

util::Result<BoolExpr> bool_expr_from_persisted(const Value& v, const util::Limits& limits) {
    return TreeReader(limits).boolean(v);
}

util::Result<Statement> statement_from_persisted(const Value& v, const util::Limits& limits) {
    return TreeReader(limits).statement(v);
}

util::Result<std::vector<Statement>> statements_from_persisted(const Value& v, const util::Limits& limits) {
    return TreeReader(limits).statements(v);
}

// The expected text appears in errors when the value is not a record with the two program fields.
util::Result<Expression> expression_from_persisted(const Value& v, const util::Limits& limits) {
    return program_from_persisted<Expression>(v, "struct Expression with 2 elements",
                                              [&limits](const Value& t) { return TreeReader(limits).num(t); });
}

util::Result<Condition> condition_from_persisted(const Value& v, const util::Limits& limits) {
    return program_from_persisted<Condition>(v, "struct Condition with 2 elements",
                                             [&limits](const Value& t) { return TreeReader(limits).boolean(t); });
}

// Index 0 is Identifier, which carries a single payload. Any other index is Call1, which carries
// [name, identifier]. There is no depth guard here because a VecExpr contains no nested
// expressions.
util::Result<VecExpr> vec_expr_from_persisted(const Value& v) {
    auto e = persist::read_enum(v, "VecExpr", vec_variants);
    if (!e) return std::unexpected(std::move(e.error()));
    if (e->index == 0) {
        auto payload = newtype_payload(*e);
        if (!payload) return std::unexpected(std::move(payload.error()));
        auto id = identifier_from_persisted(**payload);
        if (!id) return std::unexpected(std::move(id.error()));
        return VecExpr::Identifier{std::move(*id)};
    }
    auto items = tuple_payload(*e, 2, "tuple variant VecExpr::Call1 with 2 elements");
    if (!items) return std::unexpected(std::move(items.error()));
    auto name = persist::read_string((*items)[0]);
    if (!name) return std::unexpected(std::move(name.error()));
    auto id = identifier_from_persisted((*items)[1]);
    if (!id) return std::unexpected(std::move(id.error()));
    return VecExpr::Call1{std::move(*name), std::move(*id)};
}

// Both fields are required. begin is read before end, and a missing begin is reported before a
// missing end.
util::Result<Window> window_from_persisted(const Value& v) {
    auto record = persist::RecordReader::open(v, "struct Window with 2 elements", window_fields);
    if (!record) return std::unexpected(std::move(record.error()));
    auto begin = read_field(*record, "begin", bound_expr_from_persisted);
    if (!begin) return std::unexpected(std::move(begin.error()));
    auto end = read_field(*record, "end", bound_expr_from_persisted);
    if (!end) return std::unexpected(std::move(end.error()));
    if (!*begin) return util::fail(persist::missing_field(v, "begin"));
    if (!*end) return util::fail(persist::missing_field(v, "end"));
    return Window{**begin, **end};
}

// LastUpdate and CurrentTime share one unit check and are then told apart by index.
// DelayedCurrentTime reads a TimeExpr payload, and the default (ExactTime) reads a decimal.
util::Result<BoundExpr> bound_expr_from_persisted(const Value& v) {
    auto e = persist::read_enum(v, "BoundExpr", bound_variants);
    if (!e) return std::unexpected(std::move(e.error()));
    switch (e->index) {
        case 0:
        case 1: {
            if (auto ok = persist::require_unit(*e); !ok) return std::unexpected(std::move(ok.error()));
            if (e->index == 0) return BoundExpr::LastUpdate{};
            return BoundExpr::CurrentTime{};
        }
        case 2: {
            auto payload = newtype_payload(*e);
            if (!payload) return std::unexpected(std::move(payload.error()));
            auto delay = time_expr_from_persisted(**payload);
            if (!delay) return std::unexpected(std::move(delay.error()));
            return BoundExpr::DelayedCurrentTime{*delay};
        }
        default: {
            auto payload = newtype_payload(*e);
            if (!payload) return std::unexpected(std::move(payload.error()));
            auto time = decimal_from_persisted(**payload);
            if (!time) return std::unexpected(std::move(time.error()));
            return BoundExpr::ExactTime{*time};
        }
    }
}

// The count is read as an i64 before the switch, so all four variants share one check. For
// example, {"Weeks": 2} gives Weeks{2}.
util::Result<TimeExpr> time_expr_from_persisted(const Value& v) {
    auto e = persist::read_enum(v, "TimeExpr", time_variants);
    if (!e) return std::unexpected(std::move(e.error()));
    auto payload = newtype_payload(*e);
    if (!payload) return std::unexpected(std::move(payload.error()));
    auto count = persist::read_i64(**payload);
    if (!count) return std::unexpected(std::move(count.error()));
    switch (e->index) {
        case 0: return TimeExpr::Weeks{*count};
        case 1: return TimeExpr::Days{*count};
        case 2: return TimeExpr::Hours{*count};
        default: return TimeExpr::Minutes{*count};
    }
}

// All three variants carry a single payload, so it is fetched once before the switch chooses how
// to read it.
util::Result<Identifier> identifier_from_persisted(const Value& v) {
    auto e = persist::read_enum(v, "Identifier", identifier_variants);
    if (!e) return std::unexpected(std::move(e.error()));
    auto payload = newtype_payload(*e);
    if (!payload) return std::unexpected(std::move(payload.error()));
    switch (e->index) {
        case 0: {
            auto raw = raw_identifier_from_persisted(**payload);
            if (!raw) return std::unexpected(std::move(raw.error()));
            return Identifier::unchecked(std::move(*raw));
        }
        case 1: {
            auto field = fields::SimulationField::from_persisted(**payload);
            if (!field) return std::unexpected(std::move(field.error()));
            return Identifier::field(std::move(*field));
        }
        default: {
            auto name = persist::read_string(**payload);
            if (!name) return std::unexpected(std::move(name.error()));
            return Identifier::local(std::move(*name));
        }
    }
}

// The position is read as a u64 with "usize" named in any error, then cast to size_t.
util::Result<RawIdentifier> raw_identifier_from_persisted(const Value& v) {
    auto record = persist::RecordReader::open(v, "struct RawIdentifier with 3 elements", raw_identifier_fields);
    if (!record) return std::unexpected(std::move(record.error()));
    auto name = read_field(*record, "name", [](const Value& n) { return persist::read_string(n); });
    if (!name) return std::unexpected(std::move(name.error()));
    auto options = read_field(*record, "options", read_options);
    if (!options) return std::unexpected(std::move(options.error()));
    auto position = read_field(*record, "position", [](const Value& p) { return persist::read_u64(p, "usize"); });
    if (!position) return std::unexpected(std::move(position.error()));
    if (!*name) return util::fail(persist::missing_field(v, "name"));
    if (!*options) return util::fail(persist::missing_field(v, "options"));
    if (!*position) return util::fail(persist::missing_field(v, "position"));
    return RawIdentifier{std::move(**name), std::move(**options), static_cast<std::size_t>(**position)};
}

// Positional (index 0) must carry no payload. Named must carry a string key.
util::Result<OptionName> option_name_from_persisted(const Value& v) {
    auto e = persist::read_enum(v, "OptionName", option_name_variants);
    if (!e) return std::unexpected(std::move(e.error()));
    if (e->index == 0) {
        if (auto ok = persist::require_unit(*e); !ok) return std::unexpected(std::move(ok.error()));
        return OptionName::positional();
    }
    auto payload = newtype_payload(*e);
    if (!payload) return std::unexpected(std::move(payload.error()));
    auto key = persist::read_string(**payload);
    if (!key) return std::unexpected(std::move(key.error()));
    return OptionName::named(std::move(*key));
}

// String is the only variant, so every option value is read as text.
util::Result<OptionValue> option_value_from_persisted(const Value& v) {
    auto e = persist::read_enum(v, "OptionValue", option_value_variants);
    if (!e) return std::unexpected(std::move(e.error()));
    auto payload = newtype_payload(*e);
    if (!payload) return std::unexpected(std::move(payload.error()));
    auto text = persist::read_string(**payload);
    if (!text) return std::unexpected(std::move(text.error()));
    return OptionValue::string(std::move(*text));
}

// Null stands for an absent expression.
util::Result<std::vector<std::uint8_t>> expression_to_msgpack(const std::optional<Expression>& e) {
    return state_to_msgpack(e);
}

// Bytes that decode to Null give an empty optional.
util::Result<std::optional<Expression>> expression_from_msgpack(std::span<const std::uint8_t> bytes,
                                                                const util::Limits& limits) {
    return state_from_msgpack<Expression>(
        bytes, limits, [](const Value& v, const util::Limits& l) { return expression_from_persisted(v, l); });
}

// Null stands for an absent condition.
util::Result<std::vector<std::uint8_t>> condition_to_msgpack(const std::optional<Condition>& c) {
    return state_to_msgpack(c);
}

// Same as expression_from_msgpack, but the tree is read as a BoolExpr.
util::Result<std::optional<Condition>> condition_from_msgpack(std::span<const std::uint8_t> bytes,
                                                              const util::Limits& limits) {
    return state_from_msgpack<Condition>(
        bytes, limits, [](const Value& v, const util::Limits& l) { return condition_from_persisted(v, l); });
}

}  // namespace tarnel::grammar
