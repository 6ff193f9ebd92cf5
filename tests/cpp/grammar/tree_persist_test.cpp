/*
 * Checks how parsed grammar trees and compiled Expression and Condition programs are turned into
 * persisted values and read back, through JSON text and MessagePack bytes. Table-driven suites pin
 * the exact written JSON, the exact bytes of a small program state, the looser inputs the readers
 * also accept, and the exact message of each read error. Most readers are checked through a
 * write-read-write loop: a value is read with a `*_from_persisted` function, written again with
 * `to_persisted`, and compared as JSON text. The last sections bound how deep a tree may nest,
 * both in raw bytes and in values already decoded.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel/fields/agent_variable.hpp"
#include "tarnel/fields/global_field.hpp"
#include "tarnel/grammar/parser.hpp"
#include "tarnel/grammar/tree_persist.hpp"
#include "tarnel/persist/codecs.hpp"

namespace tarnel::grammar {
namespace {

using decimal::Decimal;
using persist::Array;
using persist::Map;
using persist::Value;
using Bytes8 = std::vector<std::uint8_t>;

// Dereferences the parse result unchecked, so every text passed here must be a valid decimal.
Decimal dec(std::string_view text) { return *Decimal::from_str(text); }

// Parses JSON text into a value; on failure it records a test failure and returns an empty Value
// so the calling test can still run to its assertions.
Value json_value(std::string_view text) {
    auto v = persist::from_json(text);
    EXPECT_TRUE(v.has_value()) << text << ": " << v.error().message;
    return v ? std::move(*v) : Value();
}

// The JSON text as the MessagePack decoder would hand it over: no positions.
Value mp_value(std::string_view json_text) {
    // Encoding to MessagePack and decoding again drops the JSON line and column data, so read
    // errors on this value carry no location suffix.
    auto bytes = persist::to_msgpack(json_value(json_text));
    EXPECT_TRUE(bytes.has_value());
    auto v = persist::from_msgpack(*bytes);
    EXPECT_TRUE(v.has_value()) << v.error().message;
    return v ? std::move(*v) : Value();
}

// Returns an empty string on failure so comparisons fail visibly instead of throwing.
std::string json_text(const Value& v) {
    auto text = persist::to_json(v);
    EXPECT_TRUE(text.has_value());
    return text ? *text : std::string();
}

// Builds a single-key map, the externally tagged form in which a variant name maps to its payload.
Value tagged(std::string_view name, Value payload) {
    Map m;
    m.emplace_back(Value(std::string(name)), std::move(payload));
    return Value(std::move(m));
}

// Parse failures are reported and replaced by a default tree, so a bad table entry shows up as a
// failed expectation rather than a crash.
NumExpr expr(std::string_view text) {
    auto r = parse_expression(text);
    EXPECT_TRUE(r.has_value()) << text << ": " << r.error().message;
    return r ? std::move(*r) : NumExpr();
}

BoolExpr cond(std::string_view text) {
    auto r = parse_condition(text);
    EXPECT_TRUE(r.has_value()) << text << ": " << r.error().message;
    return r ? std::move(*r) : BoolExpr();
}

// Passes a read error through unchanged; on success writes the value read back out, so the caller
// can compare the rewritten form as JSON text against what was read.
template <class T>
util::Result<Value> again(util::Result<T> read) {
    // The error is moved out so its message reaches the test exactly as the reader produced it.
    if (!read) return std::unexpected(std::move(read.error()));
    return to_persisted(*read);
}

using Reread = std::function<util::Result<Value>(const Value&)>;
// One rereading function per persisted kind, so the table cases can name the reader they need as a
// plain value.
const Reread as_num = [](const Value& v) { return again(num_expr_from_persisted(v)); };
const Reread as_bool = [](const Value& v) { return again(bool_expr_from_persisted(v)); };
const Reread as_statement = [](const Value& v) { return again(statement_from_persisted(v)); };
const Reread as_window = [](const Value& v) { return again(window_from_persisted(v)); };
const Reread as_bound = [](const Value& v) { return again(bound_expr_from_persisted(v)); };
const Reread as_vec = [](const Value& v) { return again(vec_expr_from_persisted(v)); };
const Reread as_identifier = [](const Value& v) { return again(identifier_from_persisted(v)); };
const Reread as_raw = [](const Value& v) { return again(raw_identifier_from_persisted(v)); };
const Reread as_expression = [](const Value& v) { return again(expression_from_persisted(v)); };
const Reread as_condition = [](const Value& v) { return again(condition_from_persisted(v)); };

// ---- Written form: exact JSON, and the same value back from both encodings.

struct WrittenCase {
    // Case name, also used as the generated test name suffix.
    const char* name;
    // The value as produced by `to_persisted` on an in-memory tree.
    Value written;
    // The exact JSON text that value must print as, key order included.
    std::string json;
    // Reader for this kind; it must accept the JSON and yield a value that prints back as the same
    // text.
    Reread reread;
};

class WrittenForm : public ::testing::TestWithParam<WrittenCase> {};

// The writer and the JSON printer together must produce exactly the expected text, with keys in
// declared order.
TEST_P(WrittenForm, JsonTextIsExact) { EXPECT_EQ(json_text(GetParam().written), GetParam().json); }

// Reads the expected text, not the writer's output, so a reader that only accepted its own
// writer's quirks would still fail here.
TEST_P(WrittenForm, ReadsBackFromJson) {
    const auto& c = GetParam();
    auto back = c.reread(json_value(c.json));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(json_text(*back), c.json);
}

// Same loop over MessagePack, where values arrive without JSON positions and with MessagePack's
// own integer and string kinds.
TEST_P(WrittenForm, ReadsBackFromMessagePack) {
    const auto& c = GetParam();
    auto bytes = persist::to_msgpack(c.written);
    ASSERT_TRUE(bytes.has_value());
    auto decoded = persist::from_msgpack(*bytes);
    ASSERT_TRUE(decoded.has_value());
    auto back = c.reread(*decoded);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(json_text(*back), c.json);
}

// An unchecked identifier with one positional and one named option, in that order; the writer must
// keep the order, and the position 4 is written as a plain integer.
RawIdentifier usdc_fee() {
    return RawIdentifier{"pool.fee",
                         {{OptionName::positional(), OptionValue::string("usdc")},
                          {OptionName::named("fee"), OptionValue::string("0.3")}},
                         4};
}

// A false condition with two empty statement lists, so the writer must emit empty arrays for both
// branches instead of dropping them.
Statement empty_if_else() { return Statement::IfElse{BoolExpr::literal(false), {}, {}}; }

// Each case becomes three tests, named by the case's `name` through the lambda at the end.
INSTANTIATE_TEST_SUITE_P(
    Table, WrittenForm,
    ::testing::Values(
        WrittenCase{"window_last_update_to_now", to_persisted(Window{BoundExpr::LastUpdate{}, BoundExpr::CurrentTime{}}),
                    R"({"begin":"LastUpdate","end":"CurrentTime"})", as_window},
        WrittenCase{"window_from_one_day_ago",
                    to_persisted(Window{BoundExpr::DelayedCurrentTime{TimeExpr::Days{1}}, BoundExpr::CurrentTime{}}),
                    R"({"begin":{"DelayedCurrentTime":{"Days":1}},"end":"CurrentTime"})", as_window},
        WrittenCase{"negative_minutes", to_persisted(BoundExpr(BoundExpr::DelayedCurrentTime{TimeExpr::Minutes{-3}})),
                    R"({"DelayedCurrentTime":{"Minutes":-3}})", as_bound},
        WrittenCase{"exact_time", to_persisted(BoundExpr(BoundExpr::ExactTime{dec("-5.50")})), R"({"ExactTime":"-5.50"})",
                    as_bound},
        WrittenCase{"positional_then_named_option", to_persisted(usdc_fee()),
                    R"({"name":"pool.fee","options":[["Positional",{"String":"usdc"}],[{"Named":"fee"},{"String":"0.3"}]],"position":4})",
                    as_raw},
        WrittenCase{"literal_keeps_scale", to_persisted(NumExpr::literal(dec("1.50"))), R"({"Literal":"1.50"})", as_num},
        WrittenCase{"absent_literal", to_persisted(NumExpr::literal(Decimal::absent())), R"({"Literal":"NaN"})", as_num},
        WrittenCase{"bool_literal", to_persisted(BoolExpr::literal(true)), R"({"Literal":true})", as_bool},
        WrittenCase{"not", to_persisted(BoolExpr::negation(BoolExpr::literal(false))), R"({"Not":{"Literal":false}})",
                    as_bool},
        WrittenCase{"ne_has_no_text_form",
                    to_persisted(make_comparison<BoolExpr::Ne>(NumExpr::literal(dec("1")), NumExpr::literal(dec("2")))),
                    R"({"Ne":[{"Literal":"1"},{"Literal":"2"}]})", as_bool},
        WrittenCase{"pow_keeps_operand_order", to_persisted(expr("2 ^ 3")), R"({"Pow":[{"Literal":"2"},{"Literal":"3"}]})",
                    as_num},
        WrittenCase{"call_without_arguments", to_persisted(expr("f()")), R"({"Call":["f",[]]})", as_num},
        WrittenCase{"aggregation", to_persisted(expr("mean of pool.metric between t=t-days(7) and t")),
                    R"({"Aggregation":["mean",{"Identifier":{"Unchecked":{"name":"pool.metric","options":[],"position":8}}},{"begin":{"DelayedCurrentTime":{"Days":7}},"end":"CurrentTime"}]})",
                    as_num},
        WrittenCase{"call1_over_local", to_persisted(VecExpr(VecExpr::Call1{"abs", Identifier::local("x")})),
                    R"({"Call1":["abs",{"Local":"x"}]})", as_vec},
        WrittenCase{"local", to_persisted(Identifier::local("x")), R"({"Local":"x"})", as_identifier},
        WrittenCase{"assign", to_persisted(Statement(Statement::Assign{"x", NumExpr::literal(dec("1"))})),
                    R"({"Assign":["x",{"Literal":"1"}]})", as_statement},
        WrittenCase{"if_else_with_empty_branches", to_persisted(empty_if_else()),
                    R"({"IfElse":[{"Literal":false},[],[]]})", as_statement},
        WrittenCase{"return", to_persisted(Statement(Statement::Return{NumExpr::unchecked("a", 0)})),
                    R"({"Return":{"Identifier":{"Unchecked":{"name":"a","options":[],"position":0}}}})", as_statement},
        WrittenCase{"expression_with_full_signature",
                    to_persisted(Expression{NumExpr::literal(dec("1")), std::numeric_limits<std::uint64_t>::max()}),
                    R"({"tree":{"Literal":"1"},"parameter_signature":18446744073709551615})", as_expression},
        WrittenCase{"condition", to_persisted(Condition{BoolExpr::literal(true), 0}),
                    R"({"tree":{"Literal":true},"parameter_signature":0})", as_condition}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Pickling states of the compiled programs.

Bytes8 bytes_of(std::initializer_list<int> head, std::string_view text = {}) {
    // Pushes the given byte values first, then each character of `text` as one byte.
    Bytes8 out;
    for (int b : head) out.push_back(static_cast<std::uint8_t>(b));
    for (char c : text) out.push_back(static_cast<std::uint8_t>(c));
    return out;
}

// Joins byte runs in order.
Bytes8 concat(std::initializer_list<Bytes8> parts) {
    Bytes8 out;
    for (const auto& part : parts)
        for (std::uint8_t b : part) out.push_back(b);
    return out;
}

// Pins the full MessagePack state of a literal expression with signature 7, in both directions.
TEST(ProgramState, LiteralExpressionHasTheDocumentedBytes) {
    // The literal keeps its written scale, so the decimal is stored as the string "1.50" rather
    // than a number.
    const Expression e{NumExpr::literal(dec("1.50")), 7};
    // In MessagePack terms: a map of two entries, the key "tree" as a 4-byte short string, a
    // one-entry map from "Literal" to the string "1.50", the 19-character key
    // "parameter_signature", and 7 as a positive fixint. The string headers are 0xA0 plus the
    // length, e.g. 0xA0 + 19 = 0xB3.
    const Bytes8 expected = concat({bytes_of({0x82, 0xA4}, "tree"), bytes_of({0x81, 0xA7}, "Literal"),
                                    bytes_of({0xA4}, "1.50"), bytes_of({0xB3}, "parameter_signature"), bytes_of({0x07})});
    auto bytes = expression_to_msgpack(e);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, expected);
    // Reads the hand-built bytes, not the writer's, so the reader is checked independently.
    auto back = expression_from_msgpack(expected);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    // The outer result says decoding worked; the inner optional says the state held a program
    // rather than nil.
    ASSERT_TRUE(back->has_value());
    EXPECT_EQ(**back, e);
    // Debug text is compared too, which also covers the decimal's scale surviving the trip.
    EXPECT_EQ((*back)->debug(), e.debug());
}

TEST(ProgramState, BoolLiteralIsAMapToTrue) {
    // The same layout as the expression state, except the literal's payload is the MessagePack
    // true byte 0xC3 rather than a string.
    auto bytes = condition_to_msgpack(Condition{BoolExpr::literal(true), 1});
    ASSERT_TRUE(bytes.has_value());
    const Bytes8 expected = concat({bytes_of({0x82, 0xA4}, "tree"), bytes_of({0x81, 0xA7}, "Literal"), bytes_of({0xC3}),
                                    bytes_of({0xB3}, "parameter_signature"), bytes_of({0x01})});
    EXPECT_EQ(*bytes, expected);
}

// An absent program writes the single nil byte, and reading nil succeeds with an empty optional,
// which is distinct from a read error.
TEST(ProgramState, UninitialisedObjectsAreNil) {
    EXPECT_EQ(expression_to_msgpack(std::nullopt).value(), Bytes8{0xC0});
    EXPECT_EQ(condition_to_msgpack(std::nullopt).value(), Bytes8{0xC0});
    auto e = expression_from_msgpack(Bytes8{0xC0});
    ASSERT_TRUE(e.has_value());
    EXPECT_FALSE(e->has_value());
    auto c = condition_from_msgpack(Bytes8{0xC0});
    ASSERT_TRUE(c.has_value());
    EXPECT_FALSE(c->has_value());
}

// The two program states share their outer layout, so only the tree's payload tells them apart: an
// expression reader meets a boolean where it needs a decimal and must fail with this exact
// message.
TEST(ProgramState, ConditionStateIsNotAnExpressionState) {
    auto bytes = condition_to_msgpack(Condition{BoolExpr::literal(true), 1});
    ASSERT_TRUE(bytes.has_value());
    auto e = expression_from_msgpack(*bytes);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().message, "invalid type: boolean `true`, expected a Decimal type representing a fixed-point number");
}

// Each input is broken in a different way: empty, a map header and string header with nothing
// after them, a 32-bit map header announcing 4294967295 entries with none present, and 0xC1, which
// MessagePack leaves unassigned. Both readers must return an error for every one.
TEST(ProgramState, BrokenBytesFailCleanly) {
    for (const Bytes8& bytes : {Bytes8{}, Bytes8{0x82, 0xA4}, Bytes8{0xDF, 0xFF, 0xFF, 0xFF, 0xFF}, Bytes8{0xC1}}) {
        EXPECT_FALSE(expression_from_msgpack(bytes).has_value());
        EXPECT_FALSE(condition_from_msgpack(bytes).has_value());
    }
}

// ---- Parsed programs survive both encodings unchanged.

// The per-kind entry points of the two program kinds, for one table over both.
struct ExpressionKind {
    // The signature is a fixed value using all 64 bits, so the round trip checks that no high bits
    // are lost.
    static Expression make(std::string_view text) { return {expr(text), 0x0123456789ABCDEF}; }
    // The static members give `expect_round_trip` one interface over both program kinds.
    static auto to_msgpack(const Expression& p) { return expression_to_msgpack(p); }
    static auto from_msgpack(std::span<const std::uint8_t> bytes) { return expression_from_msgpack(bytes); }
    static auto from_persisted(const Value& v) { return expression_from_persisted(v); }
};
struct ConditionKind {
    // Conditions use a different fixed signature so the two kinds are not compared against the
    // same number.
    static Condition make(std::string_view text) { return {cond(text), 42}; }
    static auto to_msgpack(const Condition& p) { return condition_to_msgpack(p); }
    static auto from_msgpack(std::span<const std::uint8_t> bytes) { return condition_from_msgpack(bytes); }
    static auto from_persisted(const Value& v) { return condition_from_persisted(v); }
};

// Runs both encodings for one program parsed from text; the MessagePack leg must give an equal
// program, the JSON leg must give matching debug text.
template <class Kind>
void expect_round_trip(std::string_view text) {
    // `make` parses the text and attaches the kind's fixed signature.
    const auto program = Kind::make(text);
    auto bytes = Kind::to_msgpack(program);
    ASSERT_TRUE(bytes.has_value());
    auto back = Kind::from_msgpack(*bytes);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    // A program was written, so reading it must give a present optional, not nil.
    ASSERT_TRUE(back->has_value());
    EXPECT_EQ(**back, program);
    EXPECT_EQ((*back)->debug(), program.debug());

    // The JSON leg goes through printed text and a fresh parse, so the reader sees JSON values
    // with positions attached.
    auto from_json = Kind::from_persisted(json_value(json_text(to_persisted(program))));
    ASSERT_TRUE(from_json.has_value()) << from_json.error().message;
    EXPECT_EQ(from_json->debug(), program.debug());
}

// One table row; `condition` selects which kind parses and round-trips `text`.
struct RoundTripCase {
    bool condition;  // else an expression
    const char* text;
};
// Lets the test framework print a failing row as readable text instead of raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << (c.condition ? "condition " : "expression ") << c.text; }

class ParsedProgramRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ParsedProgramRoundTrip, MessagePackAndJson) {
    // Dispatches to the kind-specific instantiation of the shared round-trip check.
    if (GetParam().condition) expect_round_trip<ConditionKind>(GetParam().text);
    else expect_round_trip<ExpressionKind>(GetParam().text);
}

// Rows cover decimal scale, operator precedence, nested and empty calls, identifier options,
// aggregation windows with fractional, spaced and negative bounds, a product at the edge of
// decimal range, and conditions mixing connectives, negation, comparisons and aggregations.
INSTANTIATE_TEST_SUITE_P(Table, ParsedProgramRoundTrip,
                         ::testing::Values(RoundTripCase{false, "1.50"},
                                           RoundTripCase{false, "-0.001 + 2 * 3 - 4 / 5 ^ 6"},
                                           RoundTripCase{false, "f(g(1, 2), h(), @pool.x)"},
                                           RoundTripCase{false, "a.b:{\"WETH/USDC\", fee=\"0.3\"} + x"},
                                           RoundTripCase{false, "sharpe of @a.b:{k=v} between t=t-1/365 and last_update"},
                                           RoundTripCase{false, "m of a.b between t=t- weeks( 2 ) and t=5.5"},
                                           RoundTripCase{false, "m of a.b between t=t-hours(3) and t=-1"},
                                           RoundTripCase{false, "9223372036854775807 * 0.0000000000000000000000000001"},
                                           RoundTripCase{true, "1 < 2"},
                                           RoundTripCase{true, "a = b AND NOT (c >= 1 OR d <= 2)"},
                                           RoundTripCase{true, "x > 1 or y < 2 and z = 3"},
                                           RoundTripCase{true, "f(x) * 2 < mean of p.m between t=t-days(1) and t"}));

// Function bodies are persisted as plain statement lists; this one nests an if-else inside an else
// branch and ends with an empty else, so empty lists at depth must survive too.
TEST(FunctionBodies, StatementsRoundTripThroughJson) {
    auto f = parse_function(
        "function spread(a, b) { d = a - b; if d > 0 { return d } else { if d < 0 { return 0 - d } else { } } }");
    ASSERT_TRUE(f.has_value()) << f.error().message;
    // Only the JSON path is exercised for statements, through printed text and a fresh parse.
    const std::string text = json_text(to_persisted(f->statements));
    auto back = statements_from_persisted(json_value(text));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    // Equality and debug text are both compared, the latter to show the difference when equality
    // fails.
    EXPECT_EQ(*back, f->statements);
    EXPECT_EQ(debug_statements(*back), debug_statements(f->statements));
}

// ---- Bound trees: identifiers resolved to simulation fields.

fields::DynField current_time() {
    // A dynamic field that reads the simulation's current time, used as the innermost field of the
    // bound identifiers below.
    return fields::DynField(std::make_shared<fields::GlobalField>(fields::GlobalField::Kind::CurrentTime));
}

// Dereferences the parse result unchecked, so `name` must be a valid identifier.
fields::DynField variable(std::string_view name) {
    return fields::DynField(std::make_shared<fields::AgentVariable>(*names::Identifier::parse(name)));
}

// Wraps one field variant as a bound identifier, the form a tree has after its names are resolved.
Identifier field_id(fields::SimulationField::Variant f) { return Identifier::field(fields::SimulationField(std::move(f))); }

// Puts one of each field kind, plus an aggregation over a field, under a single call, so a single
// round trip covers every field encoder and decoder.
TEST(BoundTrees, EveryKindOfFieldRoundTrips) {
    // The mixed-case hex address exercises whatever form the address parser keeps, since the round
    // trip must reproduce it exactly.
    const auto pool = *names::IdentifierOrAddr::parse("0xAbCdEf0123456789abcdef0123456789ABCDEF01");
    const auto bot = *names::Identifier::parse("bot");
    NumExpr base = NumExpr::identifier(field_id(fields::BaseField{current_time()}));
    NumExpr protocol = NumExpr::identifier(field_id(fields::ProtocolField{current_time(), pool}));
    NumExpr agent = NumExpr::identifier(field_id(fields::AgentProtocolField{variable("risk"), pool, bot}));
    // The aggregation's window runs from a fixed time to the last update, so both bound kinds with
    // and without a payload are covered inside a bound tree.
    NumExpr series = NumExpr::Aggregation{
        "mean", VecExpr::Call1{"abs", field_id(fields::BaseField{current_time()})},
        Window{BoundExpr::ExactTime{dec("1700000000")}, BoundExpr::LastUpdate{}}};
    std::vector<NumExpr> args;
    args.push_back(std::move(base));
    args.push_back(std::move(protocol));
    args.push_back(std::move(agent));
    args.push_back(std::move(series));
    const Expression e{NumExpr::call("f", std::move(args)), 99};

    auto bytes = expression_to_msgpack(e);
    ASSERT_TRUE(bytes.has_value());
    auto back = expression_from_msgpack(*bytes);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    ASSERT_TRUE(back->has_value());
    EXPECT_EQ(**back, e);
    EXPECT_EQ((*back)->debug(), e.debug());
    // The structural hash must match as well, so fields read back are equal in every part the hash
    // covers, not only in their debug text.
    EXPECT_EQ(structural_hash((*back)->tree), structural_hash(e.tree));

    // The JSON leg must reproduce the program exactly, including the bound fields.
    auto from_json = expression_from_persisted(json_value(json_text(to_persisted(e))));
    ASSERT_TRUE(from_json.has_value()) << from_json.error().message;
    EXPECT_EQ(*from_json, e);
}

// Each nesting level of a field is its own single-key tag: identifier kind, field kind, inner
// field kind, then the global field's unit variant name as a string.
TEST(BoundTrees, FieldIdentifierIsTaggedByKind) {
    EXPECT_EQ(json_text(to_persisted(field_id(fields::BaseField{current_time()}))),
              R"({"Field":{"BaseField":{"field":{"GlobalField":"CurrentTime"}}}})");
}

// Field kinds are a closed set; an unknown tag must fail when read.
TEST(BoundTrees, UnknownFieldKindIsAReadError) {
    auto r = identifier_from_persisted(mp_value(R"({"Field":{"OtherField":{}}})"));
    ASSERT_FALSE(r.has_value());
    // `rfind(prefix, 0) == 0` checks only that the message starts with the prefix, so the list of
    // expected variants after it is not pinned here.
    EXPECT_EQ(r.error().message.rfind("unknown variant `OtherField`", 0), 0U) << r.error().message;
}

// ---- What the readers accept besides the written form.

struct AcceptedCase {
    // Case name, used as the generated test name suffix.
    const char* name;
    Value state;        // a decoded Expression state
    std::string tree;   // diagnostic text of the tree read
};

class AcceptedExpressionState : public ::testing::TestWithParam<AcceptedCase> {};

// Each accepted state is encoded to MessagePack first, so these checks run against the byte
// reader, not only the value reader.
TEST_P(AcceptedExpressionState, ReadsTheTree) {
    const auto& c = GetParam();
    auto bytes = persist::to_msgpack(c.state);
    ASSERT_TRUE(bytes.has_value());
    auto e = expression_from_msgpack(*bytes);
    ASSERT_TRUE(e.has_value()) << e.error().message;
    ASSERT_TRUE(e->has_value());
    EXPECT_EQ((*e)->tree.debug(), c.tree);
    // Every state in the table carries signature 7, whichever of the record forms holds it.
    EXPECT_EQ((*e)->parameter_signature, 7U);
}

// The standard record form of an Expression state: named keys in declared order, signature 7.
Value state_of(Value tree) {
    Map m;
    m.emplace_back(Value("tree"), std::move(tree));
    m.emplace_back(Value("parameter_signature"), Value(std::uint64_t{7}));
    return Value(std::move(m));
}

// A MessagePack array, used where records or tuples are given by position instead of by key.
Value array_of(std::initializer_list<Value> items) { return Value(Array(items)); }

// A variant written as a single-entry map keyed by its numeric index instead of its name.
Value indexed(std::uint64_t index, Value payload) {
    Map m;
    m.emplace_back(Value(index), std::move(payload));
    return Value(std::move(m));
}

// A variant tagged by its name as binary bytes instead of a string key.
Value bytes_name(std::string_view name, Value payload) {
    Map m;
    m.emplace_back(Value(persist::Bytes{std::vector<std::uint8_t>(name.begin(), name.end())}), std::move(payload));
    return Value(std::move(m));
}

// Expected debug text for the nested positional case below, with the option and window spelled
// out.
const std::string aggregation_text =
    "Aggregation(\"mean\", Identifier(Unchecked(RawIdentifier { name: \"p.m\", options: [(Positional, "
    "String(\"x\"))], position: 3 })), Window { begin: LastUpdate, end: CurrentTime })";

INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedExpressionState,
    ::testing::Values(
        AcceptedCase{"float_literal", state_of(tagged("Literal", Value(1.5))), "Literal(Normal(1.5))"},
        AcceptedCase{"integer_literal", state_of(tagged("Literal", Value(std::uint64_t{2}))), "Literal(Normal(2))"},
        AcceptedCase{"negative_integer_literal", state_of(tagged("Literal", Value(std::int64_t{-3}))),
                     "Literal(Normal(-3))"},
        AcceptedCase{"nan_in_capitals", state_of(tagged("Literal", Value("NAN"))), "Literal(NaN)"},
        AcceptedCase{"infinite_float", state_of(tagged("Literal", Value(std::numeric_limits<double>::infinity()))),
                     "Literal(NaN)"},
        AcceptedCase{"scientific_text", state_of(tagged("Literal", Value("12.5e-27"))),
                     "Literal(Normal(0.0000000000000000000000000125))"},
        AcceptedCase{"separators_in_text", state_of(tagged("Literal", Value("1_0.5"))), "Literal(Normal(10.5))"},
        AcceptedCase{"record_as_array", array_of({tagged("Literal", Value("1")), Value(std::uint64_t{7})}),
                     "Literal(Normal(1))"},
        AcceptedCase{"variant_indices",
                     state_of(indexed(2, array_of({indexed(0, Value("1")), indexed(0, Value("2"))}))),
                     "Add(Literal(Normal(1)), Literal(Normal(2)))"},
        AcceptedCase{"variant_name_as_bytes", state_of(bytes_name("Literal", Value("4"))), "Literal(Normal(4))"},
        AcceptedCase{"record_key_by_index",
                     [] {
                         // The signature key (index 1) comes before the tree key (index 0), so the
                         // reader must match record fields by index rather than by order of
                         // appearance.
                         Map m;
                         m.emplace_back(Value(std::uint64_t{1}), Value(std::uint64_t{7}));
                         m.emplace_back(Value(std::uint64_t{0}), tagged("Literal", Value("5")));
                         return Value(std::move(m));
                     }(),
                     "Literal(Normal(5))"},
        AcceptedCase{"unknown_record_keys_skipped",
                     [] {
                         // An extra key that is not a field of the record; the reader skips it
                         // without error.
                         Value v = state_of(tagged("Literal", Value("6")));
                         // `get_if<Map>` is known to succeed here because `state_of` always builds
                         // a map.
                         v.get_if<Map>()->emplace_back(Value("comment"), Value("ignored"));
                         return v;
                     }(),
                     "Literal(Normal(6))"},
        AcceptedCase{
            "nested_records_as_arrays_and_indices",
            array_of({indexed(8, array_of({Value("mean"),
                                           indexed(0, indexed(0, array_of({Value("p.m"),
                                                                           array_of({array_of({Value(std::uint64_t{0}),
                                                                                               indexed(0, Value("x"))})}),
                                                                           Value(std::uint64_t{3})}))),
                                           array_of({Value(std::uint64_t{0}), tagged("CurrentTime", Value())})})),
                      Value(std::uint64_t{7})}),
            aggregation_text}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Read errors: the reader's standard wording with this program's expectations.

struct RejectedCase {
    // Case name, used as the generated test name suffix.
    const char* name;
    // A value built with `mp_value`, so it has no JSON positions and messages carry no location
    // suffix.
    Value input;
    // The reader for the kind the input claims to be.
    Reread reader;
    // The full expected message, compared exactly.
    std::string message;
};

class RejectedValue : public ::testing::TestWithParam<RejectedCase> {};

// Each case must fail, and with exactly the stated message.
TEST_P(RejectedValue, FailsWithTheExactMessage) {
    const auto& c = GetParam();
    auto r = c.reader(c.input);
    // Reached only when the read unexpectedly succeeds, so `*r` is present and printed to show
    // what was read.
    ASSERT_FALSE(r.has_value()) << json_text(*r);
    EXPECT_EQ(r.error().message, c.message);
}

// Rows cover missing, duplicate and surplus record fields, short tuples, out-of-range variant
// indices, values of the wrong kind at every tree type, bad decimals and integers, unknown variant
// names and an error nested two operators deep, which must report the inner cause unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, RejectedValue,
    ::testing::Values(
        RejectedCase{"window_without_end", mp_value(R"({"begin":"LastUpdate"})"), as_window, "missing field `end`"},
        RejectedCase{"window_too_short", mp_value(R"(["LastUpdate"])"), as_window,
                     "invalid length 1, expected struct Window with 2 elements"},
        RejectedCase{"window_of_wrong_kind", mp_value("3"), as_window,
                     "invalid type: integer `3`, expected struct Window"},
        RejectedCase{"raw_identifier_too_short", mp_value(R"(["x",[]])"), as_raw,
                     "invalid length 2, expected struct RawIdentifier with 3 elements"},
        RejectedCase{"negative_position", mp_value(R"({"name":"x","options":[],"position":-1})"), as_raw,
                     "invalid value: integer `-1`, expected usize"},
        RejectedCase{"option_not_a_pair", mp_value(R"({"name":"x","options":[["Positional"]],"position":0})"), as_raw,
                     "invalid length 1, expected a tuple of size 2"},
        RejectedCase{"expression_too_short", mp_value(R"([{"Literal":"1"}])"), as_expression,
                     "invalid length 1, expected struct Expression with 2 elements"},
        RejectedCase{"condition_too_short", mp_value(R"([{"Literal":true}])"), as_condition,
                     "invalid length 1, expected struct Condition with 2 elements"},
        RejectedCase{"missing_signature", mp_value(R"({"tree":{"Literal":"1"}})"), as_expression,
                     "missing field `parameter_signature`"},
        RejectedCase{"duplicate_tree", mp_value(R"({"tree":{"Literal":"1"},"tree":{"Literal":"2"},"parameter_signature":1})"),
                     as_expression, "duplicate field `tree`"},
        RejectedCase{"negative_signature", mp_value(R"({"tree":{"Literal":"1"},"parameter_signature":-1})"),
                     as_expression, "invalid value: integer `-1`, expected u64"},
        RejectedCase{"unknown_num_variant", mp_value(R"({"Neg":{"Literal":"1"}})"), as_num,
                     "unknown variant `Neg`, expected one of `Literal`, `Identifier`, `Add`, `Sub`, `Mul`, `Div`, "
                     "`Pow`, `Call`, `Aggregation`"},
        RejectedCase{"num_variant_index_out_of_range", indexed(9, Value("1")), as_num,
                     "invalid value: integer `9`, expected variant index 0 <= i < 9"},
        RejectedCase{"bool_variant_index_out_of_range", indexed(10, Value(true)), as_bool,
                     "invalid value: integer `10`, expected variant index 0 <= i < 10"},
        RejectedCase{"num_of_wrong_kind", mp_value("true"), as_num, "invalid type: boolean `true`, expected enum NumExpr"},
        RejectedCase{"bool_of_wrong_kind", mp_value("[]"), as_bool, "invalid type: sequence, expected enum BoolExpr"},
        RejectedCase{"statement_of_wrong_kind", mp_value("1.5"), as_statement,
                     "invalid type: floating point `1.5`, expected enum Statement"},
        RejectedCase{"identifier_of_wrong_kind", mp_value("null"), as_identifier,
                     "invalid type: unit value, expected enum Identifier"},
        RejectedCase{"vec_of_wrong_kind", mp_value("false"), as_vec, "invalid type: boolean `false`, expected enum VecExpr"},
        RejectedCase{"bound_of_wrong_kind", mp_value("[]"), as_bound, "invalid type: sequence, expected enum BoundExpr"},
        RejectedCase{"add_with_one_operand", mp_value(R"({"Add":[{"Literal":"1"}]})"), as_num,
                     "invalid length 1, expected tuple variant NumExpr::Add with 2 elements"},
        RejectedCase{"pow_with_three_operands", mp_value(R"({"Pow":[{"Literal":"1"},{"Literal":"1"},{"Literal":"1"}]})"),
                     as_num, "invalid length 3, expected tuple variant NumExpr::Pow with 2 elements"},
        RejectedCase{"call_payload_not_a_list", mp_value(R"({"Call":"f"})"), as_num,
                     "invalid type: string \"f\", expected tuple variant NumExpr::Call"},
        RejectedCase{"aggregation_too_short", mp_value(R"({"Aggregation":["mean",{"Local":"x"}]})"), as_num,
                     "invalid length 2, expected tuple variant NumExpr::Aggregation with 3 elements"},
        RejectedCase{"or_with_one_operand", mp_value(R"({"Or":[{"Literal":true}]})"), as_bool,
                     "invalid length 1, expected tuple variant BoolExpr::Or with 2 elements"},
        RejectedCase{"ge_with_no_operand", mp_value(R"({"Ge":[]})"), as_bool,
                     "invalid length 0, expected tuple variant BoolExpr::Ge with 2 elements"},
        RejectedCase{"call1_too_short", mp_value(R"({"Call1":["abs"]})"), as_vec,
                     "invalid length 1, expected tuple variant VecExpr::Call1 with 2 elements"},
        RejectedCase{"assign_too_short", mp_value(R"({"Assign":["x"]})"), as_statement,
                     "invalid length 1, expected tuple variant Statement::Assign with 2 elements"},
        RejectedCase{"if_else_without_else", mp_value(R"({"IfElse":[{"Literal":true},[]]})"), as_statement,
                     "invalid length 2, expected tuple variant Statement::IfElse with 3 elements"},
        RejectedCase{"tuple_variant_without_payload", mp_value(R"("Add")"), as_num,
                     "invalid type: unit variant, expected tuple variant"},
        RejectedCase{"newtype_variant_without_payload", mp_value(R"("Literal")"), as_num,
                     "invalid type: unit variant, expected newtype variant"},
        RejectedCase{"unit_variant_with_payload", mp_value(R"({"CurrentTime":1})"), as_bound,
                     "invalid type: integer `1`, expected unit"},
        RejectedCase{"decimal_text", mp_value(R"({"Literal":"abc"})"), as_num,
                     "invalid value: string \"abc\", expected a Decimal type representing a fixed-point number"},
        RejectedCase{"decimal_with_leading_space", mp_value(R"({"Literal":" nan"})"), as_num,
                     "invalid value: string \" nan\", expected a Decimal type representing a fixed-point number"},
        RejectedCase{"decimal_of_wrong_kind", mp_value(R"({"ExactTime":null})"), as_bound,
                     "invalid type: unit value, expected a Decimal type representing a fixed-point number"},
        RejectedCase{"bool_literal_of_wrong_kind", mp_value(R"({"Literal":1})"), as_bool,
                     "invalid type: integer `1`, expected a boolean"},
        RejectedCase{"count_beyond_i64", mp_value(R"({"DelayedCurrentTime":{"Days":18446744073709551615}})"), as_bound,
                     "invalid value: integer `18446744073709551615`, expected i64"},
        RejectedCase{"unknown_time_unit", mp_value(R"({"DelayedCurrentTime":{"Months":1}})"), as_bound,
                     "unknown variant `Months`, expected one of `Weeks`, `Days`, `Hours`, `Minutes`"},
        RejectedCase{"unknown_identifier_variant", mp_value(R"({"Global":"x"})"), as_identifier,
                     "unknown variant `Global`, expected one of `Unchecked`, `Field`, `Local`"},
        RejectedCase{"unknown_option_name", mp_value(R"({"name":"x","options":[["Keyword",{"String":"v"}]],"position":0})"),
                     as_raw, "unknown variant `Keyword`, expected `Positional` or `Named`"},
        RejectedCase{"unknown_option_value", mp_value(R"({"name":"x","options":[["Positional",{"Int":1}]],"position":0})"),
                     as_raw, "unknown variant `Int`, expected `String`"},
        RejectedCase{"local_name_of_wrong_kind", mp_value(R"({"Local":1})"), as_identifier,
                     "invalid type: integer `1`, expected a string"},
        RejectedCase{"enum_map_with_two_keys", mp_value(R"({"Literal":"1","Add":[]})"), as_num,
                     "invalid length 2, expected map with a single key"},
        RejectedCase{"error_deep_inside", mp_value(R"({"Add":[{"Literal":"1"},{"Mul":[{"Literal":"x"},{"Literal":"2"}]}]})"),
                     as_num, "invalid value: string \"x\", expected a Decimal type representing a fixed-point number"}),
    [](const auto& p) { return std::string(p.param.name); });

// When the value comes from JSON text with positions, each error message gets a suffix locating
// the node at fault.
TEST(JsonPositions, ErrorsNameTheOffendingNode) {
    auto w = window_from_persisted(json_value("{\"begin\": \"LastUpdate\",\n \"x\": 1}"));
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(w.error().message, "missing field `end` at line 2 column 8");
    // Column 19 is the closing quote of the string "1.2.3", so the location marks the end of the
    // offending value.
    auto e = num_expr_from_persisted(json_value(R"({"Literal": "1.2.3"})"));
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().message,
              "invalid value: string \"1.2.3\", expected a Decimal type representing a fixed-point number at line 1 "
              "column 19");
}

// ---- Depth bound on trees read from untrusted input.

Value not_chain(std::size_t levels) {
    // The literal counts as one level, so `levels` produces levels - 1 Not wrappers and a tree of
    // depth `levels`; `not_chain(1)` is the bare literal.
    Value v = tagged("Literal", Value(true));
    for (std::size_t k = 1; k < levels; ++k) {
        // Builds the wrapper first and then moves it into `v`, so the old value is not moved while
        // still being wrapped.
        Value outer = tagged("Not", std::move(v));
        v = std::move(outer);
    }
    return v;
}

// The nesting is written straight as bytes and never built as a Value, so it is the byte decoder
// itself that must stop at the depth bound.
TEST(DepthBound, HundredThousandNestedNotsInAStateFailCleanly) {
    Bytes8 bytes = concat({bytes_of({0x82, 0xA4}, "tree")});
    for (int k = 0; k < 100000; ++k) {
        // Each level is a one-entry map whose key is the 3-byte string "Not".
        const Bytes8 level = bytes_of({0x81, 0xA3}, "Not");
        bytes.insert(bytes.end(), level.begin(), level.end());
    }
    // The innermost literal true and the signature key with 7 close the state after the 100000
    // nested levels.
    const Bytes8 tail = concat({bytes_of({0x81, 0xA7}, "Literal"), bytes_of({0xC3}),
                                bytes_of({0xB3}, "parameter_signature"), bytes_of({0x07})});
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    // Only failure is required here; the exact message is checked on the value path below.
    EXPECT_FALSE(condition_from_msgpack(bytes).has_value());
}

// The value already exists in memory at 100000 levels; the reader must measure it and refuse with
// the default bound in the message rather than recurse into it.
TEST(DepthBound, DeepValueIsRefusedBeforeDescending) {
    const Value deep = not_chain(100000);
    auto r = bool_expr_from_persisted(deep);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "syntax tree deeper than 1024 levels");
}

// The bound is inclusive: a chain at exactly the default maximum depth decodes, and its measured
// depth equals that maximum.
TEST(DepthBound, DeepestAllowedNotChainPassesTheDecoder) {
    Map m;
    m.emplace_back(Value("tree"), not_chain(util::default_limits.max_tree_depth));
    m.emplace_back(Value("parameter_signature"), Value(std::uint64_t{1}));
    auto bytes = persist::to_msgpack(Value(std::move(m)));
    ASSERT_TRUE(bytes.has_value());
    auto c = condition_from_msgpack(*bytes);
    ASSERT_TRUE(c.has_value()) << c.error().message;
    ASSERT_TRUE(c->has_value());
    // Ties `tree_depth` to the reader's own count, so the bound and the measurement agree on the
    // same tree.
    EXPECT_EQ(tree_depth((*c)->tree), util::default_limits.max_tree_depth);
}

// Trees of every recursive shape are accepted exactly when tree_depth stays
// within the bound.
struct ShapeCase {
    // Case name, used as the generated test name suffix.
    const char* name;
    // Builds the persisted tree for a given number of nesting steps.
    std::function<Value(std::size_t)> build;  // persisted tree with `n` nesting steps
    // Reads the value under the given limits and returns the depth of what was read, or the read
    // error.
    std::function<util::Result<std::size_t>(const Value&, const util::Limits&)> read_depth;
};

// Left-nested sums: each step adds another Add whose left operand is the tree so far, so `n` steps
// give `n` Add nodes.
NumExpr add_chain(std::size_t n) {
    NumExpr e = NumExpr::literal(dec("1"));
    for (std::size_t k = 0; k < n; ++k) e = make_binary<NumExpr::Add>(std::move(e), NumExpr::literal(dec("2")));
    return e;
}

// Each step wraps the tree so far as the second argument of a call to f, after an unchecked x.
NumExpr call_chain(std::size_t n) {
    NumExpr e = NumExpr::literal(dec("1"));
    for (std::size_t k = 0; k < n; ++k) {
        std::vector<NumExpr> args;
        args.push_back(NumExpr::unchecked("x", 0));
        args.push_back(std::move(e));
        e = NumExpr::call("f", std::move(args));
    }
    return e;
}

// Starts from a comparison over a two-step sum, then alternates Or with a true literal on even
// steps and Not on odd steps, so boolean depth rests on both connectives and the numeric trees
// beneath them.
BoolExpr mixed_chain(std::size_t n) {
    BoolExpr b = make_comparison<BoolExpr::Lt>(add_chain(2), NumExpr::literal(dec("0")));
    for (std::size_t k = 0; k < n; ++k)
        b = k % 2 == 0 ? make_connective<BoolExpr::Or>(BoolExpr::literal(true), std::move(b))
                       : BoolExpr::negation(std::move(b));
    return b;
}

// Each step puts an assignment before an if-else whose else branch is the previous body, with the
// assignment's sum 0, 1 or 2 steps long by k % 3, so the deepest path can run through statements
// or expressions.
std::vector<Statement> if_chain(std::size_t n) {
    std::vector<Statement> body{Statement::Return{NumExpr::literal(dec("1"))}};
    for (std::size_t k = 0; k < n; ++k) {
        std::vector<Statement> outer;
        outer.push_back(Statement::Assign{"x", add_chain(k % 3)});
        outer.push_back(Statement::IfElse{BoolExpr::literal(true), {}, std::move(body)});
        body = std::move(outer);
    }
    return body;
}

// Turns a read result into its tree depth, passing errors through unchanged.
template <class T>
util::Result<std::size_t> depth_of(util::Result<T> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return tree_depth(*r);
}

class DepthShape : public ::testing::TestWithParam<ShapeCase> {};

// For each shape and each step count, the unbounded read gives the true depth, and the bounded
// read must succeed exactly when that depth is at most 12.
TEST_P(DepthShape, AcceptedExactlyWithinTheBound) {
    const auto& c = GetParam();
    // The designated initializer sets only the tree depth; the other limits keep their member
    // defaults.
    const util::Limits limits{.max_tree_depth = 12};
    // Twenty steps are enough for every shape to cross 12 levels, so both outcomes are exercised.
    for (std::size_t n = 0; n < 20; ++n) {
        const Value v = c.build(n);
        auto unbounded = c.read_depth(v, util::default_limits);
        ASSERT_TRUE(unbounded.has_value()) << unbounded.error().message;
        auto bounded = c.read_depth(v, limits);
        if (*unbounded <= limits.max_tree_depth) {
            EXPECT_TRUE(bounded.has_value()) << "n=" << n << ": " << bounded.error().message;
        } else {
            ASSERT_FALSE(bounded.has_value()) << "n=" << n << " depth " << *unbounded;
            // The message must name the bound in force, 12, not the default.
            EXPECT_EQ(bounded.error().message, "syntax tree deeper than 12 levels");
        }
    }
}

// The last shape wraps a sum in an Expression record, checking that the bound also holds when the
// tree is read through the program record.
INSTANTIATE_TEST_SUITE_P(
    Table, DepthShape,
    ::testing::Values(
        ShapeCase{"add_chain", [](std::size_t n) { return to_persisted(add_chain(n)); },
                  [](const Value& v, const util::Limits& l) { return depth_of(num_expr_from_persisted(v, l)); }},
        ShapeCase{"call_chain", [](std::size_t n) { return to_persisted(call_chain(n)); },
                  [](const Value& v, const util::Limits& l) { return depth_of(num_expr_from_persisted(v, l)); }},
        ShapeCase{"connectives_over_comparison", [](std::size_t n) { return to_persisted(mixed_chain(n)); },
                  [](const Value& v, const util::Limits& l) { return depth_of(bool_expr_from_persisted(v, l)); }},
        ShapeCase{"nested_if_else", [](std::size_t n) { return to_persisted(if_chain(n)); },
                  [](const Value& v, const util::Limits& l) { return depth_of(statements_from_persisted(v, l)); }},
        ShapeCase{"expression_record",
                  [](std::size_t n) { return to_persisted(Expression{add_chain(n), 1}); },
                  [](const Value& v, const util::Limits& l) -> util::Result<std::size_t> {
                      auto e = expression_from_persisted(v, l);
                      if (!e) return std::unexpected(std::move(e.error()));
                      return tree_depth(e->tree);
                  }}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tarnel::grammar
