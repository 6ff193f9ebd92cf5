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
#include "tarnel/util/try.hpp"

namespace tarnel::grammar {
namespace {

using persist::Array;
using persist::Map;
using persist::Value;

constexpr std::string_view decimal_expectation = "a Decimal type representing a fixed-point number";

constexpr std::array<std::string_view, 2> window_fields = {"begin", "end"};
constexpr std::array<std::string_view, 3> raw_identifier_fields = {"name", "options", "position"};
constexpr std::array<std::string_view, 2> program_fields = {"tree", "parameter_signature"};

Value tagged(std::string_view variant, Value payload) {
    Map m;
    m.emplace_back(Value(std::string(variant)), std::move(payload));
    return Value(std::move(m));
}

Value pair(Value a, Value b) {
    Array items;
    items.push_back(std::move(a));
    items.push_back(std::move(b));
    return Value(std::move(items));
}

template <class T>
Value list(const std::vector<T>& items) {
    Array out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(to_persisted(item));
    return Value(std::move(out));
}

template <class T>
concept BinaryNode = requires(const T& node) {
    node.left;
    node.right;
};

// Reads payloads of several values as a tuple of exactly `n` elements.
util::Result<std::span<const Value>> tuple_payload(const persist::EnumValue& e, std::size_t n,
                                                   std::string_view expected) {
    TARNEL_ASSIGN_OR_RETURN(const Value* payload, persist::require_payload(e, "tuple variant"));
    return persist::read_tuple(*payload, n, expected);
}

util::Result<std::string> read_name(const Value& v) { return persist::read_string(v); }

// Reads the recursive node types, counting nesting like tree_depth so that
// a hostile state is refused before it can exhaust the stack.
class TreeReader {
public:
    explicit TreeReader(const util::Limits& limits) : limits_(limits) {}

    util::Result<NumExpr> num(const Value& v);
    util::Result<BoolExpr> boolean(const Value& v);
    util::Result<Statement> statement(const Value& v);
    util::Result<std::vector<Statement>> statements(const Value& v);

    // Readers of one variant each (the tables below), given the tuple
    // expectation their errors name where they read a tuple.
    util::Result<NumExpr> literal(const persist::EnumValue& e, std::string_view);
    util::Result<NumExpr> num_identifier(const persist::EnumValue& e, std::string_view);
    template <class Op>
    util::Result<NumExpr> binary_num(const persist::EnumValue& e, std::string_view expected);
    util::Result<NumExpr> call(const persist::EnumValue& e, std::string_view expected);
    util::Result<NumExpr> aggregation(const persist::EnumValue& e, std::string_view expected);
    template <class Op>
    util::Result<BoolExpr> comparison(const persist::EnumValue& e, std::string_view expected);
    template <class Op>
    util::Result<BoolExpr> connective(const persist::EnumValue& e, std::string_view expected);
    util::Result<BoolExpr> negation(const persist::EnumValue& e, std::string_view);
    util::Result<BoolExpr> bool_literal(const persist::EnumValue& e, std::string_view);
    util::Result<Statement> assign(const persist::EnumValue& e, std::string_view expected);
    util::Result<Statement> if_else(const persist::EnumValue& e, std::string_view expected);
    util::Result<Statement> return_statement(const persist::EnumValue& e, std::string_view);

private:
    [[nodiscard]] util::Status check_depth(const util::DepthGuard& level, const Value& at) const {
        if (level.entered()) return {};
        return util::fail(
            persist::read_error(at, fmt::format("syntax tree deeper than {} levels", limits_.max_tree_depth)));
    }

    const util::Limits& limits_;
    std::size_t depth_ = 0;
};

// A variant reader of TreeReader with the expectation it names.
template <class T>
struct NodeRead {
    util::Result<T> (TreeReader::*read)(const persist::EnumValue&, std::string_view) = nullptr;
    std::string_view expected;

    util::Result<T> operator()(TreeReader& reader, const persist::EnumValue& e) const {
        return (reader.*read)(e, expected);
    }
};

// In the order of the alternatives of each node's variant.
constexpr auto num_variants = persist::variant_table<NodeRead<NumExpr>>({
    {"Literal", {&TreeReader::literal, {}}},
    {"Identifier", {&TreeReader::num_identifier, {}}},
    {"Add", {&TreeReader::binary_num<NumExpr::Add>, "tuple variant NumExpr::Add with 2 elements"}},
    {"Sub", {&TreeReader::binary_num<NumExpr::Sub>, "tuple variant NumExpr::Sub with 2 elements"}},
    {"Mul", {&TreeReader::binary_num<NumExpr::Mul>, "tuple variant NumExpr::Mul with 2 elements"}},
    {"Div", {&TreeReader::binary_num<NumExpr::Div>, "tuple variant NumExpr::Div with 2 elements"}},
    {"Pow", {&TreeReader::binary_num<NumExpr::Pow>, "tuple variant NumExpr::Pow with 2 elements"}},
    {"Call", {&TreeReader::call, "tuple variant NumExpr::Call with 2 elements"}},
    {"Aggregation", {&TreeReader::aggregation, "tuple variant NumExpr::Aggregation with 3 elements"}},
});

constexpr auto bool_variants = persist::variant_table<NodeRead<BoolExpr>>({
    {"Eq", {&TreeReader::comparison<BoolExpr::Eq>, "tuple variant BoolExpr::Eq with 2 elements"}},
    {"Ne", {&TreeReader::comparison<BoolExpr::Ne>, "tuple variant BoolExpr::Ne with 2 elements"}},
    {"Lt", {&TreeReader::comparison<BoolExpr::Lt>, "tuple variant BoolExpr::Lt with 2 elements"}},
    {"Le", {&TreeReader::comparison<BoolExpr::Le>, "tuple variant BoolExpr::Le with 2 elements"}},
    {"Gt", {&TreeReader::comparison<BoolExpr::Gt>, "tuple variant BoolExpr::Gt with 2 elements"}},
    {"Ge", {&TreeReader::comparison<BoolExpr::Ge>, "tuple variant BoolExpr::Ge with 2 elements"}},
    {"And", {&TreeReader::connective<BoolExpr::And>, "tuple variant BoolExpr::And with 2 elements"}},
    {"Or", {&TreeReader::connective<BoolExpr::Or>, "tuple variant BoolExpr::Or with 2 elements"}},
    {"Not", {&TreeReader::negation, {}}},
    {"Literal", {&TreeReader::bool_literal, {}}},
});

constexpr auto statement_variants = persist::variant_table<NodeRead<Statement>>({
    {"Assign", {&TreeReader::assign, "tuple variant Statement::Assign with 2 elements"}},
    {"IfElse", {&TreeReader::if_else, "tuple variant Statement::IfElse with 3 elements"}},
    {"Return", {&TreeReader::return_statement, {}}},
});

util::Result<NumExpr> TreeReader::literal(const persist::EnumValue& e, std::string_view) {
    TARNEL_ASSIGN_OR_RETURN(const decimal::Decimal d, persist::read_newtype(e, decimal_from_persisted));
    return NumExpr::literal(d);
}

util::Result<NumExpr> TreeReader::num_identifier(const persist::EnumValue& e, std::string_view) {
    TARNEL_ASSIGN_OR_RETURN(auto&& id, persist::read_newtype(e, identifier_from_persisted));
    return NumExpr::identifier(std::move(id));
}

template <class Op>
util::Result<NumExpr> TreeReader::binary_num(const persist::EnumValue& e, std::string_view expected) {
    TARNEL_ASSIGN_OR_RETURN(const std::span<const Value> items, tuple_payload(e, 2, expected));
    TARNEL_ASSIGN_OR_RETURN(auto&& left, num(items[0]));
    TARNEL_ASSIGN_OR_RETURN(auto&& right, num(items[1]));
    return make_binary<Op>(std::move(left), std::move(right));
}

util::Result<NumExpr> TreeReader::call(const persist::EnumValue& e, std::string_view expected) {
    TARNEL_ASSIGN_OR_RETURN(const std::span<const Value> items, tuple_payload(e, 2, expected));
    TARNEL_ASSIGN_OR_RETURN(auto&& name, read_name(items[0]));
    TARNEL_ASSIGN_OR_RETURN(auto&& args,
                            persist::read_list(items[1], [this](const Value& a) { return num(a); }));
    return NumExpr::call(std::move(name), std::move(args));
}

util::Result<NumExpr> TreeReader::aggregation(const persist::EnumValue& e, std::string_view expected) {
    TARNEL_ASSIGN_OR_RETURN(const std::span<const Value> items, tuple_payload(e, 3, expected));
    TARNEL_ASSIGN_OR_RETURN(auto&& name, read_name(items[0]));
    TARNEL_ASSIGN_OR_RETURN(auto&& series, vec_expr_from_persisted(items[1]));
    TARNEL_ASSIGN_OR_RETURN(auto&& window, window_from_persisted(items[2]));
    return NumExpr::Aggregation{std::move(name), std::move(series), std::move(window)};
}

util::Result<NumExpr> TreeReader::num(const Value& v) {
    util::DepthGuard level(depth_, limits_.max_tree_depth);
    TARNEL_TRY(check_depth(level, v));
    return num_variants.read(v, "NumExpr", *this);
}

template <class Op>
util::Result<BoolExpr> TreeReader::comparison(const persist::EnumValue& e, std::string_view expected) {
    TARNEL_ASSIGN_OR_RETURN(const std::span<const Value> items, tuple_payload(e, 2, expected));
    TARNEL_ASSIGN_OR_RETURN(auto&& left, num(items[0]));
    TARNEL_ASSIGN_OR_RETURN(auto&& right, num(items[1]));
    return make_comparison<Op>(std::move(left), std::move(right));
}

template <class Op>
util::Result<BoolExpr> TreeReader::connective(const persist::EnumValue& e, std::string_view expected) {
    TARNEL_ASSIGN_OR_RETURN(const std::span<const Value> items, tuple_payload(e, 2, expected));
    TARNEL_ASSIGN_OR_RETURN(auto&& left, boolean(items[0]));
    TARNEL_ASSIGN_OR_RETURN(auto&& right, boolean(items[1]));
    return make_connective<Op>(std::move(left), std::move(right));
}

util::Result<BoolExpr> TreeReader::negation(const persist::EnumValue& e, std::string_view) {
    TARNEL_ASSIGN_OR_RETURN(auto&& operand, persist::read_newtype(e, [this](const Value& p) { return boolean(p); }));
    return BoolExpr::negation(std::move(operand));
}

util::Result<BoolExpr> TreeReader::bool_literal(const persist::EnumValue& e, std::string_view) {
    TARNEL_ASSIGN_OR_RETURN(const bool b,
                            persist::read_newtype(e, [](const Value& p) { return persist::read_bool(p); }));
    return BoolExpr::literal(b);
}

util::Result<BoolExpr> TreeReader::boolean(const Value& v) {
    util::DepthGuard level(depth_, limits_.max_tree_depth);
    TARNEL_TRY(check_depth(level, v));
    return bool_variants.read(v, "BoolExpr", *this);
}

util::Result<Statement> TreeReader::assign(const persist::EnumValue& e, std::string_view expected) {
    TARNEL_ASSIGN_OR_RETURN(const std::span<const Value> items, tuple_payload(e, 2, expected));
    TARNEL_ASSIGN_OR_RETURN(auto&& name, read_name(items[0]));
    TARNEL_ASSIGN_OR_RETURN(auto&& value, num(items[1]));
    return Statement::Assign{std::move(name), std::move(value)};
}

util::Result<Statement> TreeReader::if_else(const persist::EnumValue& e, std::string_view expected) {
    TARNEL_ASSIGN_OR_RETURN(const std::span<const Value> items, tuple_payload(e, 3, expected));
    TARNEL_ASSIGN_OR_RETURN(auto&& condition, boolean(items[0]));
    TARNEL_ASSIGN_OR_RETURN(auto&& then_branch, statements(items[1]));
    TARNEL_ASSIGN_OR_RETURN(auto&& else_branch, statements(items[2]));
    return Statement::IfElse{std::move(condition), std::move(then_branch), std::move(else_branch)};
}

util::Result<Statement> TreeReader::return_statement(const persist::EnumValue& e, std::string_view) {
    TARNEL_ASSIGN_OR_RETURN(auto&& value, persist::read_newtype(e, [this](const Value& p) { return num(p); }));
    return Statement::Return{std::move(value)};
}

util::Result<Statement> TreeReader::statement(const Value& v) {
    util::DepthGuard level(depth_, limits_.max_tree_depth);
    TARNEL_TRY(check_depth(level, v));
    return statement_variants.read(v, "Statement", *this);
}

util::Result<std::vector<Statement>> TreeReader::statements(const Value& v) {
    return persist::read_list(v, [this](const Value& s) { return statement(s); });
}

// Present fields are read in declaration order; a missing one is reported after them.
template <class Program, class Read>
util::Result<Program> program_from_persisted(const Value& v, std::string_view expected, Read read_tree) {
    TARNEL_ASSIGN_OR_RETURN(const auto record, persist::RecordReader::open(v, expected, program_fields));
    TARNEL_ASSIGN_OR_RETURN(auto tree, record.read_optional("tree", read_tree));
    TARNEL_ASSIGN_OR_RETURN(auto signature, record.read_optional("parameter_signature",
                                                                 [](const Value& s) { return persist::read_u64(s); }));
    TARNEL_TRY(record.require_all());
    return Program{std::move(*tree), *signature};
}

template <class Program>
util::Result<std::vector<std::uint8_t>> state_to_msgpack(const std::optional<Program>& program) {
    return persist::to_msgpack(program ? to_persisted(*program) : Value(persist::Null{}));
}

template <class Program, class Read>
util::Result<std::optional<Program>> state_from_msgpack(std::span<const std::uint8_t> bytes,
                                                        const util::Limits& limits, Read read) {
    TARNEL_ASSIGN_OR_RETURN(const Value value, persist::from_msgpack(bytes, limits));
    if (value.is<persist::Null>()) return std::optional<Program>();
    TARNEL_ASSIGN_OR_RETURN(Program program, read(value, limits));
    return std::optional<Program>(std::move(program));
}

util::Result<std::vector<IdentifierOption>> read_options(const Value& v) {
    return persist::read_list(v, [](const Value& item) {
        return persist::read_pair(item, option_name_from_persisted, option_value_from_persisted);
    });
}

using VecRead = util::Result<VecExpr> (*)(const persist::EnumValue&);
using BoundRead = util::Result<BoundExpr> (*)(const persist::EnumValue&);
using TimeRead = util::Result<TimeExpr> (*)(const persist::EnumValue&);
using IdentifierRead = util::Result<Identifier> (*)(const persist::EnumValue&);
using OptionNameRead = util::Result<OptionName> (*)(const persist::EnumValue&);
using OptionValueRead = util::Result<OptionValue> (*)(const persist::EnumValue&);

util::Result<VecExpr> read_vec_identifier(const persist::EnumValue& e) {
    TARNEL_ASSIGN_OR_RETURN(auto&& id, persist::read_newtype(e, identifier_from_persisted));
    return VecExpr::Identifier{std::move(id)};
}

util::Result<VecExpr> read_call1(const persist::EnumValue& e) {
    TARNEL_ASSIGN_OR_RETURN(const std::span<const Value> items,
                            tuple_payload(e, 2, "tuple variant VecExpr::Call1 with 2 elements"));
    TARNEL_ASSIGN_OR_RETURN(auto&& name, read_name(items[0]));
    TARNEL_ASSIGN_OR_RETURN(auto&& id, identifier_from_persisted(items[1]));
    return VecExpr::Call1{std::move(name), std::move(id)};
}

constexpr auto vec_variants = persist::variant_table<VecRead>({
    {"Identifier", &read_vec_identifier},
    {"Call1", &read_call1},
});

template <class Bound>
util::Result<BoundExpr> read_unit_bound(const persist::EnumValue& e) {
    TARNEL_TRY(persist::require_unit(e));
    return Bound{};
}

util::Result<BoundExpr> read_delayed(const persist::EnumValue& e) {
    TARNEL_ASSIGN_OR_RETURN(const TimeExpr delay, persist::read_newtype(e, time_expr_from_persisted));
    return BoundExpr::DelayedCurrentTime{delay};
}

util::Result<BoundExpr> read_exact(const persist::EnumValue& e) {
    TARNEL_ASSIGN_OR_RETURN(const decimal::Decimal time, persist::read_newtype(e, decimal_from_persisted));
    return BoundExpr::ExactTime{time};
}

constexpr auto bound_variants = persist::variant_table<BoundRead>({
    {"LastUpdate", &read_unit_bound<BoundExpr::LastUpdate>},
    {"CurrentTime", &read_unit_bound<BoundExpr::CurrentTime>},
    {"DelayedCurrentTime", &read_delayed},
    {"ExactTime", &read_exact},
});

template <class Unit>
util::Result<TimeExpr> read_time(const persist::EnumValue& e) {
    TARNEL_ASSIGN_OR_RETURN(const std::int64_t count,
                            persist::read_newtype(e, [](const Value& p) { return persist::read_i64(p); }));
    return Unit{count};
}

constexpr auto time_variants = persist::variant_table<TimeRead>({
    {"Weeks", &read_time<TimeExpr::Weeks>},
    {"Days", &read_time<TimeExpr::Days>},
    {"Hours", &read_time<TimeExpr::Hours>},
    {"Minutes", &read_time<TimeExpr::Minutes>},
});

// A newtype variant: its payload read by `read`, then made a T by `make`.
template <class T, auto read, auto make>
util::Result<T> newtype(const persist::EnumValue& e) {
    TARNEL_ASSIGN_OR_RETURN(auto&& value, persist::read_newtype(e, read));
    return make(std::move(value));
}

constexpr auto identifier_variants = persist::variant_table<IdentifierRead>({
    {"Unchecked", &newtype<Identifier, raw_identifier_from_persisted, Identifier::unchecked>},
    {"Field", &newtype<Identifier, fields::SimulationField::from_persisted, Identifier::field>},
    {"Local", &newtype<Identifier, read_name, Identifier::local>},
});

util::Result<OptionName> read_positional(const persist::EnumValue& e) {
    TARNEL_TRY(persist::require_unit(e));
    return OptionName::positional();
}

constexpr auto option_name_variants = persist::variant_table<OptionNameRead>({
    {"Positional", &read_positional},
    {"Named", &newtype<OptionName, read_name, OptionName::named>},
});

constexpr auto option_value_variants = persist::variant_table<OptionValueRead>({
    {"String", &newtype<OptionValue, read_name, OptionValue::string>},
});

}  // namespace

Value decimal_to_persisted(const decimal::Decimal& d) { return Value(d.to_string()); }

util::Result<decimal::Decimal> decimal_from_persisted(const Value& v) {
    if (const auto* s = v.get_if<std::string>()) {
        if (auto d = decimal::Decimal::from_str(*s)) return *d;
        return util::fail(persist::invalid_value(v, decimal_expectation));
    }
    if (const auto* i = v.get_if<std::int64_t>()) return decimal::Decimal(decimal::DecimalValue::from_i64(*i));
    if (const auto* u = v.get_if<std::uint64_t>())
        return decimal::Decimal(decimal::DecimalValue::from_parts(*u, 0, false));
    if (const auto* f = v.get_if<double>()) return decimal::Decimal(decimal::DecimalValue::from_double(*f));
    return util::fail(persist::invalid_type(v, decimal_expectation));
}

Value to_persisted(const NumExpr& e) {
    const std::string_view name = num_variants.name(e.index());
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
                Array items;
                items.emplace_back(node.name);
                items.push_back(to_persisted(node.series));
                items.push_back(to_persisted(node.window));
                return tagged(name, Value(std::move(items)));
            }
        },
        e.variant());
}

Value to_persisted(const BoolExpr& e) {
    const std::string_view name = bool_variants.name(e.index());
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

Value to_persisted(const VecExpr& e) {
    if (const auto* call1 = e.get_if<VecExpr::Call1>())
        return tagged("Call1", pair(Value(call1->name), to_persisted(call1->identifier)));
    return tagged("Identifier", to_persisted(e.identifier()));
}

Value to_persisted(const Window& w) {
    Map m;
    m.emplace_back(Value("begin"), to_persisted(w.begin));
    m.emplace_back(Value("end"), to_persisted(w.end));
    return Value(std::move(m));
}

Value to_persisted(const BoundExpr& b) {
    const std::string_view name = bound_variants.name(b.index());
    if (const auto* delayed = b.get_if<BoundExpr::DelayedCurrentTime>())
        return tagged(name, to_persisted(delayed->delay));
    if (const auto* exact = b.get_if<BoundExpr::ExactTime>()) return tagged(name, decimal_to_persisted(exact->time));
    return Value(std::string(name));
}

Value to_persisted(const TimeExpr& t) { return tagged(time_variants.name(t.index()), Value(t.count())); }

Value to_persisted(const Statement& s) {
    const std::string_view name = statement_variants.name(s.index());
    if (const auto* assign = s.get_if<Statement::Assign>())
        return tagged(name, pair(Value(assign->name), to_persisted(assign->value)));
    if (const auto* branch = s.get_if<Statement::IfElse>()) {
        Array items;
        items.push_back(to_persisted(branch->condition));
        items.push_back(list(branch->then_branch));
        items.push_back(list(branch->else_branch));
        return tagged(name, Value(std::move(items)));
    }
    return tagged(name, to_persisted(std::get<Statement::Return>(s.variant()).value));
}

Value to_persisted(const std::vector<Statement>& statements) { return list(statements); }

Value to_persisted(const Identifier& id) {
    const std::string_view name = identifier_variants.name(id.index());
    if (const auto* unchecked = id.get_if<Identifier::Unchecked>()) return tagged(name, to_persisted(unchecked->raw));
    if (const auto* field = id.get_if<Identifier::Field>()) return tagged(name, field->field.to_persisted());
    return tagged(name, Value(std::get<Identifier::Local>(id.variant()).name));
}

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

Value to_persisted(const OptionName& n) {
    if (const std::string* key = n.key()) return tagged("Named", Value(*key));
    return Value("Positional");
}

Value to_persisted(const OptionValue& v) { return tagged("String", Value(v.text())); }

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

util::Result<Expression> expression_from_persisted(const Value& v, const util::Limits& limits) {
    return program_from_persisted<Expression>(v, "struct Expression with 2 elements",
                                              [&limits](const Value& t) { return TreeReader(limits).num(t); });
}

util::Result<Condition> condition_from_persisted(const Value& v, const util::Limits& limits) {
    return program_from_persisted<Condition>(v, "struct Condition with 2 elements",
                                             [&limits](const Value& t) { return TreeReader(limits).boolean(t); });
}

util::Result<VecExpr> vec_expr_from_persisted(const Value& v) { return vec_variants.read(v, "VecExpr"); }

util::Result<Window> window_from_persisted(const Value& v) {
    TARNEL_ASSIGN_OR_RETURN(const auto record,
                            persist::RecordReader::open(v, "struct Window with 2 elements", window_fields));
    TARNEL_ASSIGN_OR_RETURN(auto begin, record.read_optional("begin", bound_expr_from_persisted));
    TARNEL_ASSIGN_OR_RETURN(auto end, record.read_optional("end", bound_expr_from_persisted));
    TARNEL_TRY(record.require_all());
    return Window{*begin, *end};
}

util::Result<BoundExpr> bound_expr_from_persisted(const Value& v) { return bound_variants.read(v, "BoundExpr"); }

util::Result<TimeExpr> time_expr_from_persisted(const Value& v) { return time_variants.read(v, "TimeExpr"); }

util::Result<Identifier> identifier_from_persisted(const Value& v) { return identifier_variants.read(v, "Identifier"); }

util::Result<RawIdentifier> raw_identifier_from_persisted(const Value& v) {
    TARNEL_ASSIGN_OR_RETURN(const auto record, persist::RecordReader::open(v, "struct RawIdentifier with 3 elements",
                                                                           raw_identifier_fields));
    TARNEL_ASSIGN_OR_RETURN(auto name, record.read_optional("name", read_name));
    TARNEL_ASSIGN_OR_RETURN(auto options, record.read_optional("options", read_options));
    TARNEL_ASSIGN_OR_RETURN(
        auto position, record.read_optional("position", [](const Value& p) { return persist::read_u64(p, "usize"); }));
    TARNEL_TRY(record.require_all());
    return RawIdentifier{std::move(*name), std::move(*options), static_cast<std::size_t>(*position)};
}

util::Result<OptionName> option_name_from_persisted(const Value& v) {
    return option_name_variants.read(v, "OptionName");
}

util::Result<OptionValue> option_value_from_persisted(const Value& v) {
    return option_value_variants.read(v, "OptionValue");
}

util::Result<std::vector<std::uint8_t>> expression_to_msgpack(const std::optional<Expression>& e) {
    return state_to_msgpack(e);
}

util::Result<std::optional<Expression>> expression_from_msgpack(std::span<const std::uint8_t> bytes,
                                                                const util::Limits& limits) {
    return state_from_msgpack<Expression>(
        bytes, limits, [](const Value& v, const util::Limits& l) { return expression_from_persisted(v, l); });
}

util::Result<std::vector<std::uint8_t>> condition_to_msgpack(const std::optional<Condition>& c) {
    return state_to_msgpack(c);
}

util::Result<std::optional<Condition>> condition_from_msgpack(std::span<const std::uint8_t> bytes,
                                                              const util::Limits& limits) {
    return state_from_msgpack<Condition>(
        bytes, limits, [](const Value& v, const util::Limits& l) { return condition_from_persisted(v, l); });
}

}  // namespace tarnel::grammar
