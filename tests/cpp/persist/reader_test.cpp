/*
 * Checks the persist reader's helpers against hand-built Value trees, mostly through parameterized
 * gtest tables whose `name` field becomes the test suffix. The tests cover how errors are worded:
 * `describe`, `invalid_type`, `unknown_variant` and the rest, with a position suffix added only
 * once a value carries a line and column. They also cover records read from map or array form, and
 * the order in which missing and malformed fields are reported under three reading orders. Further
 * tests cover lists and pairs, enums, variant tables, scalar readers and UTF-8 validation. Each
 * case holds either an expected result or the exact error text, and an empty error string means
 * success.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tarnel/persist/reader.hpp"
#include "tarnel/persist/utf8.hpp"

using namespace tarnel::persist;
using tarnel::util::Result;

namespace {

// One row of the describe table: `text` is the exact string `describe` must return for `value`.
struct DescribeCase {
    const char* name;
    Value value;
    const char* text;
};

class Describe : public ::testing::TestWithParam<DescribeCase> {};

// From the table: booleans and numbers are shown in backticks after a kind word, strings are
// quoted and escaped, and byte arrays, sequences, maps and null are shown by kind alone.
TEST_P(Describe, NamesKindAndValue) { EXPECT_EQ(describe(GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Table, Describe,
    ::testing::Values(
        DescribeCase{"null", Value(Null{}), "unit value"}, DescribeCase{"true", Value(true), "boolean `true`"},
        DescribeCase{"false", Value(false), "boolean `false`"},
        DescribeCase{"negative", Value(std::int64_t{-5}), "integer `-5`"},
        DescribeCase{"u64_max", Value(std::numeric_limits<std::uint64_t>::max()), "integer `18446744073709551615`"},
        DescribeCase{"fraction", Value(1.5), "floating point `1.5`"},
        DescribeCase{"whole_double_keeps_point", Value(2.0), "floating point `2.0`"},
        DescribeCase{"tiny_double_without_exponent", Value(1e-7), "floating point `0.0000001`"},
        DescribeCase{"negative_zero", Value(-0.0), "floating point `-0.0`"},
        DescribeCase{"nan", Value(std::numeric_limits<double>::quiet_NaN()), "floating point `NaN`"},
        DescribeCase{"minus_infinity", Value(-std::numeric_limits<double>::infinity()), "floating point `-inf`"},
        DescribeCase{"string", Value("x"), "string \"x\""},
        DescribeCase{"string_escapes", Value("a\"b\\c\nd"), "string \"a\\\"b\\\\c\\nd\""},
        DescribeCase{"string_controls_by_byte", Value(std::string("\0\x01\x7f\xc2\x85", 5)),
                     "string \"\\0\\u{1}\\u{7f}\xc2\x85\""},
        DescribeCase{"bytes", Value(Bytes{{1, 2}}), "byte array"},
        DescribeCase{"array", Value(Array{}), "sequence"}, DescribeCase{"map", Value(Map{}), "map"}),
    [](const auto& p) { return std::string(p.param.name); });

// One row of the unknown-variant table: `expected` is the list of accepted names, and `message` is
// the whole error text.
struct UnknownVariantCase {
    const char* name;
    std::vector<std::string_view> expected;
    const char* message;
};

class UnknownVariant : public ::testing::TestWithParam<UnknownVariantCase> {};

// The wording depends on how many names are accepted: none, a single `A`, two joined by "or", or
// three and more as a comma list after "one of".
TEST_P(UnknownVariant, ListsTheAcceptedNames) {
    const auto& c = GetParam();
    EXPECT_EQ(unknown_variant(Value("x"), "x", c.expected).message, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnknownVariant,
    ::testing::Values(UnknownVariantCase{"none", {}, "unknown variant `x`, there are no variants"},
                      UnknownVariantCase{"one", {"A"}, "unknown variant `x`, expected `A`"},
                      UnknownVariantCase{"two", {"A", "B"}, "unknown variant `x`, expected `A` or `B`"},
                      UnknownVariantCase{"three",
                                         {"Literal", "Identifier", "Add"},
                                         "unknown variant `x`, expected one of `Literal`, `Identifier`, `Add`"}),
    [](const auto& p) { return std::string(p.param.name); });

// The first `invalid_type` call runs before line and column are set, so it has no " at line L
// column C" suffix. The second call runs after they are set and has one.
TEST(ReadError, AppendsThePositionOnlyWhenKnown) {
    Value v(true);
    EXPECT_EQ(invalid_type(v, "a string").message, "invalid type: boolean `true`, expected a string");
    v.line = 2;
    v.column = 7;
    EXPECT_EQ(invalid_type(v, "a string").message, "invalid type: boolean `true`, expected a string at line 2 column 7");
    EXPECT_EQ(invalid_value(Value("x"), "a Decimal type representing a fixed-point number").message,
              "invalid value: string \"x\", expected a Decimal type representing a fixed-point number");
    // The length in the message is the count passed in, not the size of the value: an empty Array
    // with 1 reports "invalid length 1".
    EXPECT_EQ(invalid_length(Value(Array{}), 1, "struct Window with 2 elements").message,
              "invalid length 1, expected struct Window with 2 elements");
    // `missing_field` and `duplicate_field` name only the field; the value passed in does not
    // appear in the text.
    EXPECT_EQ(missing_field(Value(Map{}), "end").message, "missing field `end`");
    EXPECT_EQ(duplicate_field(Value("tree"), "tree").message, "duplicate field `tree`");
}

// --- records -------------------------------------------------------------

constexpr std::string_view window_fields[] = {"begin", "end"};

// One record case: `input` is read as a Window, and `error` is the first failure the test sees.
struct RecordCase {
    const char* name;
    Value input;
    const char* error;  // empty: reads begin=1, end=2
};

class Record : public ::testing::TestWithParam<RecordCase> {};

// `begin` is read before `end`, so when both fail the table compares the error for `begin`.
TEST_P(Record, ReadsMapOrArrayForm) {
    const auto& c = GetParam();
    // The expected text is also used for type errors, cut before " with": the `not_a_record` row
    // expects "expected struct Window".
    auto r = RecordReader::open(c.input, "struct Window with 2 elements", window_fields);
    std::string error;
    if (!r) {
        error = r.error().message;
    } else {
        auto begin = r->required("begin");
        auto end = r->required("end");
        if (!begin)
            error = begin.error().message;
        else if (!end)
            error = end.error().message;
        else {
            // `required` yields a pointer to the field's value, hence the double dereference.
            EXPECT_EQ(**begin, Value(1));
            EXPECT_EQ(**end, Value(2));
        }
    }
    EXPECT_EQ(error, c.error);
}

// Builds a Map from pairs in the order they are listed, so the tables can set key order and repeat
// keys.
Value map(std::initializer_list<std::pair<Value, Value>> entries) { return Value(Map(entries)); }

// Keys can name a field by string or by bytes, or by index as u64 (0 is begin, 1 is end). Unknown
// names and integer keys are skipped, but a boolean key is a type error. A field named once by
// name and once by index counts as a duplicate. The array form must have exactly as many items as
// there are fields.
INSTANTIATE_TEST_SUITE_P(
    Table, Record,
    ::testing::Values(
        RecordCase{"map_in_order", map({{"begin", 1}, {"end", 2}}), ""},
        RecordCase{"map_any_order", map({{"end", 2}, {"begin", 1}}), ""},
        RecordCase{"unknown_keys_skipped", map({{"x", Null{}}, {"begin", 1}, {5, true}, {"end", 2}}), ""},
        RecordCase{"field_indices_as_keys", map({{std::uint64_t{1}, 2}, {std::uint64_t{0}, 1}}), ""},
        RecordCase{"name_as_bytes", map({{Bytes{{'b', 'e', 'g', 'i', 'n'}}, 1}, {"end", 2}}), ""},
        RecordCase{"array_form", Value(Array{1, 2}), ""},
        RecordCase{"missing_field", map({{"begin", 1}}), "missing field `end`"},
        RecordCase{"duplicate_field", map({{"begin", 1}, {"end", 2}, {"begin", 3}}), "duplicate field `begin`"},
        RecordCase{"duplicate_by_index", map({{"begin", 1}, {std::uint64_t{0}, 1}, {"end", 2}}), "duplicate field `begin`"},
        RecordCase{"array_too_short", Value(Array{1}), "invalid length 1, expected struct Window with 2 elements"},
        RecordCase{"array_too_long", Value(Array{1, 2, 3}), "invalid length 3, expected struct Window with 2 elements"},
        RecordCase{"not_a_record", Value(true), "invalid type: boolean `true`, expected struct Window"},
        RecordCase{"bad_key_kind", map({{true, 1}}), "invalid type: boolean `true`, expected field identifier"}),
    [](const auto& p) { return std::string(p.param.name); });

// `optional` gives nullptr for an absent field and a pointer into the input for a present one.
TEST(Record, OptionalFieldIsNullWhenAbsent) {
    Value v = map({{"begin", 1}});
    auto r = RecordReader::open(v, "struct Window with 2 elements", window_fields);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->optional("end"), nullptr);
    ASSERT_NE(r->optional("begin"), nullptr);
    EXPECT_EQ(*r->optional("begin"), Value(1));
}

// Reads begin and end as integers the way a record reader of each order does.
Result<std::pair<std::int64_t, std::int64_t>> present_first(const RecordReader& r) {
    auto read_int = [](const Value& v) { return read_i64(v); };
    // `read_optional` parses a field only if it is present and yields nullopt otherwise. Missing
    // fields are reported afterwards by `require_all`, so a malformed field that is present wins
    // over one that is missing.
    TARNEL_ASSIGN_OR_RETURN(auto begin, r.read_optional("begin", read_int));
    TARNEL_ASSIGN_OR_RETURN(auto end, r.read_optional("end", read_int));
    TARNEL_TRY(r.require_all());
    // This line is reached only after `require_all` passes, which in these tables happens only
    // when both fields exist.
    return std::pair(*begin, *end);
}

Result<std::pair<std::int64_t, std::int64_t>> in_order(const RecordReader& r) {
    auto read_int = [](const Value& v) { return read_i64(v); };
    // The first field in reading order fails first, whether it is missing or malformed.
    TARNEL_ASSIGN_OR_RETURN(auto begin, r.read("begin", read_int));
    TARNEL_ASSIGN_OR_RETURN(auto end, r.read("end", read_int));
    return std::pair(begin, end);
}

Result<std::pair<std::int64_t, std::int64_t>> missing_first(const RecordReader& r) {
    // Presence of all fields is checked before any field is parsed, so a missing field wins over a
    // bad one.
    TARNEL_TRY(r.require_all());
    return in_order(r);
}

// One input with three expected outcomes, one for each reading order; an empty string means (1, 2)
// was read.
struct FieldOrderCase {
    const char* name;
    Value input;
    const char* present_first;  // empty: reads begin=1, end=2
    const char* in_order;
    const char* missing_first;
};

class FieldOrder : public ::testing::TestWithParam<FieldOrderCase> {};

// Which error wins when one field is bad and another missing depends on the
// order a record reports them in; each order is kept by some persisted type.
TEST_P(FieldOrder, ReportsTheFirstErrorOfItsOrder) {
    const auto& c = GetParam();
    auto r = RecordReader::open(c.input, "struct Window with 2 elements", window_fields);
    ASSERT_TRUE(r) << r.error().message;
    // All three orders run on the same reader through a const reference, so one run cannot change
    // what the next one sees.
    const std::pair<const char*, Result<std::pair<std::int64_t, std::int64_t>>> runs[] = {
        {c.present_first, present_first(*r)}, {c.in_order, in_order(*r)}, {c.missing_first, missing_first(*r)}};
    for (const auto& [error, result] : runs) {
        // The leading NUL test detects the empty-string marker, which means success.
        if (*error == '\0') {
            ASSERT_TRUE(result) << result.error().message;
            EXPECT_EQ(*result, (std::pair<std::int64_t, std::int64_t>(1, 2)));
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, error);
        }
    }
}

// Take {"end": "x"}. `present_first` reads `end` first and fails on its type, while the other two
// orders hit the missing `begin`. Take {"begin": "x"}. Both parsing orders fail on the type of
// `begin`, and only `missing_first` reports the missing `end`.
INSTANTIATE_TEST_SUITE_P(Table, FieldOrder,
                         ::testing::Values(FieldOrderCase{"complete", map({{"end", 2}, {"begin", 1}}), "", "", ""},
                                           FieldOrderCase{"both_missing", Value(Map{}), "missing field `begin`",
                                                          "missing field `begin`", "missing field `begin`"},
                                           FieldOrderCase{"missing_before_bad", map({{"end", "x"}}),
                                                          "invalid type: string \"x\", expected i64",
                                                          "missing field `begin`", "missing field `begin`"},
                                           FieldOrderCase{"bad_before_missing", map({{"begin", "x"}}),
                                                          "invalid type: string \"x\", expected i64",
                                                          "invalid type: string \"x\", expected i64",
                                                          "missing field `end`"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Record, ReadOptionalGivesNulloptWhenAbsent) {
    Value v = map({{"begin", 1}});
    auto r = RecordReader::open(v, "struct Window with 2 elements", window_fields);
    ASSERT_TRUE(r);
    auto read_int = [](const Value& x) { return read_i64(x); };
    // An absent field is a successful Result holding nullopt, not an error.
    EXPECT_EQ(r->read_optional("end", read_int), Result<std::optional<std::int64_t>>(std::nullopt));
    EXPECT_EQ(r->read_optional("begin", read_int), Result<std::optional<std::int64_t>>(1));
}

// --- lists and pairs -----------------------------------------------------

Result<std::int64_t> small_int(const Value& v) {
    // Only the upper bound is checked here, so negative numbers pass.
    TARNEL_ASSIGN_OR_RETURN(const std::int64_t n, read_i64(v));
    // The error carries the original value, so its message quotes the integer that was read.
    if (n > 9) return tarnel::util::fail(invalid_value(v, "a digit"));
    return n;
}

// `read_list` stops at the first item that fails. In {1, 10, "x"} the 10 fails, so the "x" is
// never read.
TEST(List, ReadsEveryItemOrTheFirstFailure) {
    EXPECT_EQ(read_list(Value(Array{1, 2, 3}), small_int),
              Result<std::vector<std::int64_t>>(std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(read_list(Value(Array{}), small_int), Result<std::vector<std::int64_t>>(std::vector<std::int64_t>{}));
    EXPECT_EQ(read_list(Value(Array{1, 10, "x"}), small_int).error().message,
              "invalid value: integer `10`, expected a digit");
    EXPECT_EQ(read_list(Value(Map{}), small_int).error().message, "invalid type: map, expected a sequence");
    // `list_of` wraps the item reader into a reader for a whole list.
    EXPECT_EQ(list_of(small_int)(Value(Array{4})), Result<std::vector<std::int64_t>>(std::vector<std::int64_t>{4}));
}

// `read_pair` requires an array of exactly two items and reports against the fixed text "a tuple
// of size 2". Each item goes to its own reader, and the first item is read before the second.
TEST(Pair, ReadsTwoItemsWithTheirReaders) {
    auto name = [](const Value& v) { return read_string(v); };
    EXPECT_EQ(read_pair(Value(Array{"a", 5}), name, small_int),
              (Result<std::pair<std::string, std::int64_t>>(std::pair(std::string("a"), 5))));
    EXPECT_EQ(read_pair(Value(Array{"a"}), name, small_int).error().message,
              "invalid length 1, expected a tuple of size 2");
    EXPECT_EQ(read_pair(Value("a"), name, small_int).error().message,
              "invalid type: string \"a\", expected a tuple of size 2");
    EXPECT_EQ(read_pair(Value(Array{1, 5}), name, small_int).error().message,
              "invalid type: integer `1`, expected a string");
    EXPECT_EQ(read_pair(Value(Array{"a", 50}), name, small_int).error().message,
              "invalid value: integer `50`, expected a digit");
}

// --- enumerations --------------------------------------------------------

constexpr std::string_view expr_variants[] = {"Literal", "Identifier", "Add"};

// One enum case. `index` and `payload` are checked only when `error` is empty, and a `payload` of
// nullopt means the bare form with no payload.
struct EnumCase {
    const char* name;
    Value input;
    std::size_t index;
    std::optional<Value> payload;  // nullopt: bare name
    const char* error;
};

class Enum : public ::testing::TestWithParam<EnumCase> {};

// `read_enum` returns the variant index, the node it read and a pointer to the payload, or null in
// the bare form.
TEST_P(Enum, ReadsNamesIndicesAndOneEntryMaps) {
    const auto& c = GetParam();
    auto e = read_enum(c.input, "NumExpr", expr_variants);
    if (*c.error != '\0') {
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().message, c.error);
        return;
    }
    ASSERT_TRUE(e) << e.error().message;
    EXPECT_EQ(e->index, c.index);
    // `node` must be the very address of the input value, not a copy of it.
    EXPECT_EQ(e->node, &c.input);
    if (c.payload) {
        ASSERT_NE(e->payload, nullptr);
        EXPECT_EQ(*e->payload, *c.payload);
    } else {
        EXPECT_EQ(e->payload, nullptr);
    }
}

// The bare form can be a string, a byte string or a u64 index. The map form must have exactly one
// entry, keyed by name or by index. Indices outside 0 <= i < 3, including a negative integer, get
// the same range message. Sequences are rejected, and a float key gives a "variant identifier"
// error.
INSTANTIATE_TEST_SUITE_P(
    Table, Enum,
    ::testing::Values(
        EnumCase{"bare_name", Value("Identifier"), 1, std::nullopt, ""},
        EnumCase{"bare_bytes", Value(Bytes{{'A', 'd', 'd'}}), 2, std::nullopt, ""},
        EnumCase{"bare_index", Value(std::uint64_t{2}), 2, std::nullopt, ""},
        EnumCase{"map_by_name", map({{"Add", Array{1, 2}}}), 2, Value(Array{1, 2}), ""},
        EnumCase{"map_by_index", map({{std::uint64_t{0}, "1.5"}}), 0, Value("1.5"), ""},
        EnumCase{"unknown_name", Value("Foo"), 0, std::nullopt,
                 "unknown variant `Foo`, expected one of `Literal`, `Identifier`, `Add`"},
        EnumCase{"unknown_key", map({{"Foo", 1}}), 0, std::nullopt,
                 "unknown variant `Foo`, expected one of `Literal`, `Identifier`, `Add`"},
        EnumCase{"index_out_of_range", Value(std::uint64_t{3}), 0, std::nullopt,
                 "invalid value: integer `3`, expected variant index 0 <= i < 3"},
        EnumCase{"key_index_out_of_range", map({{std::uint64_t{9}, 1}}), 0, std::nullopt,
                 "invalid value: integer `9`, expected variant index 0 <= i < 3"},
        EnumCase{"negative_index", Value(std::int64_t{-1}), 0, std::nullopt,
                 "invalid value: integer `-1`, expected variant index 0 <= i < 3"},
        EnumCase{"empty_map", Value(Map{}), 0, std::nullopt, "invalid length 0, expected map with a single key"},
        EnumCase{"two_entries", map({{"Literal", 1}, {"Add", 2}}), 0, std::nullopt,
                 "invalid length 2, expected map with a single key"},
        EnumCase{"wrong_kind", Value(true), 0, std::nullopt, "invalid type: boolean `true`, expected enum NumExpr"},
        EnumCase{"sequence", Value(Array{}), 0, std::nullopt, "invalid type: sequence, expected enum NumExpr"},
        EnumCase{"bad_key_kind", map({{1.5, 1}}), 0, std::nullopt,
                 "invalid type: floating point `1.5`, expected variant identifier"}),
    [](const auto& p) { return std::string(p.param.name); });

// `require_payload` fails on the bare form, and its default expectation "newtype variant" can be
// replaced. `require_unit` accepts the bare form or a one-entry map whose value is null, and
// rejects any other payload by describing it.
TEST(Enum, PayloadAndUnitChecks) {
    Value bare("Add");
    auto e = read_enum(bare, "NumExpr", expr_variants);
    ASSERT_TRUE(e);
    EXPECT_EQ(require_payload(*e).error().message, "invalid type: unit variant, expected newtype variant");
    EXPECT_EQ(require_payload(*e, "tuple variant").error().message, "invalid type: unit variant, expected tuple variant");
    EXPECT_TRUE(require_unit(*e));

    Value with_null = map({{"Literal", Null{}}});
    auto n = read_enum(with_null, "NumExpr", expr_variants);
    ASSERT_TRUE(n);
    EXPECT_TRUE(require_unit(*n));

    Value with_payload = map({{"Literal", 5}});
    auto p = read_enum(with_payload, "NumExpr", expr_variants);
    ASSERT_TRUE(p);
    EXPECT_EQ(require_unit(*p).error().message, "invalid type: integer `5`, expected unit");
    ASSERT_TRUE(require_payload(*p));
    EXPECT_EQ(**require_payload(*p), Value(5));
}

// --- variant tables ------------------------------------------------------

struct Counter {
    int calls = 0;
};

using ShapeRead = Result<std::string> (*)(Counter&, const EnumValue&);

// Reads the payload as an integer; it fails through `require_payload` when there is no payload.
Result<std::string> read_circle(Counter& counter, const EnumValue& e) {
    ++counter.calls;
    TARNEL_ASSIGN_OR_RETURN(const Value* radius, require_payload(e));
    TARNEL_ASSIGN_OR_RETURN(const std::int64_t r, read_i64(*radius));
    return "circle " + std::to_string(r);
}

// Accepts only a payload-free variant.
Result<std::string> read_point(Counter& counter, const EnumValue& e) {
    ++counter.calls;
    TARNEL_TRY(require_unit(e));
    return std::string("point");
}

// Each entry's index is its position, so "Circle" is 0 and "Point" is 1. `read` resolves the
// variant and then calls that entry with the extra arguments, here the counter.
constexpr auto shapes = variant_table<ShapeRead>({{"Circle", &read_circle}, {"Point", &read_point}});

struct VariantCase {
    const char* name;
    Value input;
    const char* result;  // or the error
    int calls;
};

class Variants : public ::testing::TestWithParam<VariantCase> {};

TEST_P(Variants, DispatchesByNameOrIndex) {
    const auto& c = GetParam();
    Counter counter;
    auto r = shapes.read(c.input, "Shape", counter);
    // The result text and the error text are compared against the same field.
    EXPECT_EQ(r ? *r : r.error().message, c.result);
    EXPECT_EQ(counter.calls, c.calls);
}

// An unknown name or a wrong kind fails before any reader runs, so the count is 0. The
// `reader_error` row shows that a reader's own error is passed on unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, Variants,
    ::testing::Values(VariantCase{"payload_by_name", map({{"Circle", 3}}), "circle 3", 1},
                      VariantCase{"payload_by_index", map({{std::uint64_t{0}, 4}}), "circle 4", 1},
                      VariantCase{"unit_by_name", Value("Point"), "point", 1},
                      VariantCase{"unit_by_index", Value(std::uint64_t{1}), "point", 1},
                      VariantCase{"reader_error", Value("Circle"),
                                  "invalid type: unit variant, expected newtype variant", 1},
                      VariantCase{"unknown_name", Value("Square"),
                                  "unknown variant `Square`, expected `Circle` or `Point`", 0},
                      VariantCase{"wrong_kind", Value(true), "invalid type: boolean `true`, expected enum Shape", 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Variants, NamesInIndexOrder) {
    // `name` is usable in a constant expression, so the table can be checked at compile time.
    static_assert(shapes.name(0) == "Circle" && shapes.name(1) == "Point");
    EXPECT_EQ(std::vector<std::string_view>(shapes.names().begin(), shapes.names().end()),
              (std::vector<std::string_view>{"Circle", "Point"}));
}

// Yields only the index. A map whose payload is null counts as a unit variant, and any other
// payload is a type error.
TEST(UnitVariant, GivesTheIndexOfAVariantWithoutPayload) {
    EXPECT_EQ(read_unit_variant(Value("Add"), "NumExpr", expr_variants), Result<std::size_t>(2));
    EXPECT_EQ(read_unit_variant(map({{"Identifier", Null{}}}), "NumExpr", expr_variants), Result<std::size_t>(1));
    EXPECT_EQ(read_unit_variant(map({{"Add", 1}}), "NumExpr", expr_variants).error().message,
              "invalid type: integer `1`, expected unit");
    EXPECT_EQ(read_unit_variant(Value("Sub"), "NumExpr", expr_variants).error().message,
              "unknown variant `Sub`, expected one of `Literal`, `Identifier`, `Add`");
}

// `read_tuple` needs an array of exactly n items. The length error keeps the full expected text,
// while the type error drops the " with N elements" part.
TEST(Tuple, ExactLengthRequired) {
    const char* expected = "tuple variant NumExpr::Add with 2 elements";
    Value pair(Array{1, 2});
    auto ok = read_tuple(pair, 2, expected);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->size(), 2u);
    EXPECT_EQ(read_tuple(Value(Array{1}), 2, expected).error().message,
              "invalid length 1, expected tuple variant NumExpr::Add with 2 elements");
    EXPECT_EQ(read_tuple(Value(Array{1, 2, 3}), 2, expected).error().message,
              "invalid length 3, expected tuple variant NumExpr::Add with 2 elements");
    EXPECT_EQ(read_tuple(Value("x"), 2, expected).error().message,
              "invalid type: string \"x\", expected tuple variant NumExpr::Add");
}

// --- scalars -------------------------------------------------------------

struct ScalarCase {
    // `read` turns the input into its value as text, or into "error: " followed by the message.
    const char* name;
    std::function<std::string(const Value&)> read;  // the value as text, or the error
    Value input;
    const char* result;
};

// Adapts a scalar reader that takes (value, expected text) into a function that returns text, with
// the expected text bound in.
template <class T>
std::function<std::string(const Value&)> reading(tarnel::util::Result<T> (*f)(const Value&, std::string_view),
                                                 std::string_view expected) {
    return [f, expected](const Value& v) -> std::string {
        auto r = f(v, expected);
        if (!r) return "error: " + r.error().message;
        // `if constexpr` picks the formatting at compile time for T: strings as they are, booleans
        // as words, numbers through `to_string`, and other results such as arrays and maps as
        // "ok".
        if constexpr (std::is_same_v<T, std::string>)
            return *r;
        else if constexpr (std::is_same_v<T, bool>)
            return *r ? "true" : "false";
        else if constexpr (std::is_arithmetic_v<T>)
            return std::to_string(*r);
        else
            return "ok";
    };
}

class Scalar : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(Scalar, AcceptsOrNamesTheExpectation) {
    const auto& c = GetParam();
    EXPECT_EQ(c.read(c.input), c.result);
}

// `read_u64` accepts signed integers that are not negative, and `read_i64` accepts unsigned ones
// up to the int64 maximum. 9223372036854775808 is one past that maximum, so it is an invalid value
// rather than an invalid type. Floats and strings are type errors. `read_string` accepts bytes
// that hold valid UTF-8, and bad bytes give the plain UTF-8 message with no "invalid type" prefix.
INSTANTIATE_TEST_SUITE_P(
    Table, Scalar,
    ::testing::Values(
        ScalarCase{"u64_from_unsigned", reading(read_u64, "u64"), Value(std::numeric_limits<std::uint64_t>::max()),
                   "18446744073709551615"},
        ScalarCase{"u64_from_nonnegative_signed", reading(read_u64, "u64"), Value(std::int64_t{7}), "7"},
        ScalarCase{"u64_refuses_negative", reading(read_u64, "u64"), Value(std::int64_t{-1}),
                   "error: invalid value: integer `-1`, expected u64"},
        ScalarCase{"u64_refuses_float", reading(read_u64, "u64"), Value(1.5),
                   "error: invalid type: floating point `1.5`, expected u64"},
        ScalarCase{"u64_refuses_string", reading(read_u64, "u64"), Value("7"),
                   "error: invalid type: string \"7\", expected u64"},
        ScalarCase{"i64_from_small_unsigned", reading(read_i64, "i64"), Value(std::uint64_t{9}), "9"},
        ScalarCase{"i64_refuses_large_unsigned", reading(read_i64, "i64"),
                   Value(std::uint64_t{9223372036854775808ull}),
                   "error: invalid value: integer `9223372036854775808`, expected i64"},
        ScalarCase{"i64_negative", reading(read_i64, "i64"), Value(std::int64_t{-3}), "-3"},
        ScalarCase{"string", reading(read_string, "a string"), Value("abc"), "abc"},
        ScalarCase{"string_from_bytes", reading(read_string, "a string"), Value(Bytes{{0xC3, 0xA9}}), "\xC3\xA9"},
        ScalarCase{"string_from_bad_bytes", reading(read_string, "a string"), Value(Bytes{{'a', 0xFF}}),
                   "error: invalid utf-8 sequence of 1 bytes from index 1"},
        ScalarCase{"string_refuses_null", reading(read_string, "a string"), Value(Null{}),
                   "error: invalid type: unit value, expected a string"},
        ScalarCase{"bool", reading(read_bool, "a boolean"), Value(false), "false"},
        ScalarCase{"bool_refuses_integer", reading(read_bool, "a boolean"), Value(1),
                   "error: invalid type: integer `1`, expected a boolean"},
        ScalarCase{"array", reading(read_array, "a sequence"), Value(Array{}), "ok"},
        ScalarCase{"array_refuses_map", reading(read_array, "a sequence"), Value(Map{}),
                   "error: invalid type: map, expected a sequence"},
        ScalarCase{"map", reading(read_map, "a map"), Value(Map{}), "ok"},
        ScalarCase{"map_refuses_bytes", reading(read_map, "a map"), Value(Bytes{}),
                   "error: invalid type: byte array, expected a map"}),
    [](const auto& p) { return std::string(p.param.name); });

// One UTF-8 case: an empty `error` means `bytes` is valid.
struct Utf8Case {
    const char* name;
    std::string bytes;
    const char* error;  // empty: valid
};

class Utf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, FindsTheFirstBadSequence) {
    // `utf8_error` returns the message for the first bad sequence, or nothing when the input is
    // valid.
    auto e = utf8_error(GetParam().bytes);
    EXPECT_EQ(e.value_or(""), GetParam().error);
}

// The message gives the start index of the bad sequence and how many bytes of it were consumed. In
// "\xE2\x82x" the lead byte and one continuation byte come before the 'x', so it reports 2 bytes.
// The overlong, surrogate and above-Unicode rows are rejected at the lead byte, so each reports 1
// byte. A sequence cut off at the end of input gets the "incomplete" message with its start index.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8,
    ::testing::Values(Utf8Case{"ascii_and_multibyte", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", ""},
                      Utf8Case{"stray_continuation", "\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
                      Utf8Case{"bad_lead", "ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
                      Utf8Case{"overlong", "\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
                      Utf8Case{"surrogate", "\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
                      Utf8Case{"above_unicode", "\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
                      Utf8Case{"broken_third_byte", "\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
                      Utf8Case{"broken_fourth_byte", "\xF0\x9F\x98x", "invalid utf-8 sequence of 3 bytes from index 0"},
                      Utf8Case{"truncated", "a\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 1"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
