// JSON and YAML documents hand out their containers deferred: a reader that
// skips a key never builds what it holds, learns a container's count and
// position before decoding it, and values outlive the text they came from.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stdexcept>

#include <fmt/format.h>

#include "tarnel/persist/codecs.hpp"
#include "tarnel/persist/reader.hpp"

using namespace tarnel::persist;

namespace {

bool deferred(const Value& v) { return std::holds_alternative<Deferred>(v.data); }

// A container's elements, decoded; a test fails on another kind.
const Array& items(const Value& v) {
    if (const auto* a = v.get_if<Array>()) return *a;
    throw std::runtime_error("not a sequence");
}
const Map& entries(const Value& v) {
    if (const auto* m = v.get_if<Map>()) return *m;
    throw std::runtime_error("not a map");
}

struct Format {
    const char* name;
    // {"a": 1, "skip": [[null] * n]} in this format.
    std::function<std::string(std::size_t)> skipped_key;
    // A list of n nulls, and a map of n entries.
    std::function<std::string(std::size_t)> list;
    std::function<std::string(std::size_t)> map;
    std::function<tarnel::util::Result<Value>(std::string_view)> decode;
    // What read errors at the root of `list(1000)` and `map(1000)` end with.
    std::string list_position;
    std::string map_position;
};

// `item` n times between `open` and `close`.
std::string repeated(std::string_view open, std::string_view item, std::size_t n, std::string_view separator,
                     std::string_view close) {
    std::string out(open);
    for (std::size_t k = 0; k < n; ++k) {
        if (k > 0) out += separator;
        out += item;
    }
    out += close;
    return out;
}

const Format json{
    "json",
    [](std::size_t n) { return repeated("{\"a\": 1,\n \"skip\": [", "[null]", n, ",\n", "]}"); },
    [](std::size_t n) { return repeated("[", "null", n, ", ", "]"); },
    [](std::size_t n) {
        std::string out = "{";
        for (std::size_t k = 0; k < n; ++k) out += fmt::format("{}\n\"k{}\": null", k > 0 ? "," : "", k);
        out += "}";
        return out;
    },
    [](std::string_view text) { return from_json(text); },
    " at line 1 column 6000",
    " at line 1001 column 13"};

const Format yaml{
    "yaml",
    [](std::size_t n) { return repeated("a: 1\nskip:\n", "  - [~]\n", n, "", ""); },
    [](std::size_t n) { return repeated("[", "~", n, ", ", "]"); },
    [](std::size_t n) {
        std::string out;
        for (std::size_t k = 0; k < n; ++k) out += fmt::format("k{}: ~\n", k);
        return out;
    },
    [](std::string_view text) { return from_yaml(text); },
    "",
    ""};

class LazyDocument : public ::testing::TestWithParam<Format> {};

TEST_P(LazyDocument, SkippedKeysAreNeverDecoded) {
    const auto& f = GetParam();
    auto v = f.decode(f.skipped_key(1000));
    ASSERT_TRUE(v) << v.error().message;
    static constexpr std::array<std::string_view, 1> fields{"a"};
    auto record = RecordReader::open(*v, "struct A with 1 element", fields);
    ASSERT_TRUE(record);
    EXPECT_EQ(read_u64(*record->required("a").value()).value(), 1u);
    const auto& skipped = entries(*v).at(1).second;
    EXPECT_TRUE(deferred(skipped));
    EXPECT_TRUE(skipped.is<Array>());
    EXPECT_EQ(skipped.container_size(), 1000u);
    EXPECT_EQ(describe(skipped), "sequence");
    EXPECT_TRUE(deferred(skipped)) << "counting and describing must not decode";
        EXPECT_EQ(items(skipped).size(), 1000u);
    EXPECT_TRUE(deferred(items(skipped).back()));
    EXPECT_EQ(items(skipped).back(), Value(Array{Null{}}));
}

// A reader that expects a few elements learns the count first and refuses a
// long container without decoding it; the error names the container's end.
TEST_P(LazyDocument, CountsAreCheckedBeforeDecoding) {
    const auto& f = GetParam();
    static constexpr std::array<std::string_view, 2> fields{"a", "b"};
    static constexpr std::array<std::string_view, 2> variants{"A", "B"};
    auto v = f.decode(f.list(1000));
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(v->container_size(), 1000u);
    EXPECT_EQ(RecordReader::open(*v, "struct S with 2 elements", fields).error().message,
              "invalid length 1000, expected struct S with 2 elements" + f.list_position);
    EXPECT_EQ(read_tuple(*v, 2, "tuple variant E::A with 2 elements").error().message,
              "invalid length 1000, expected tuple variant E::A with 2 elements" + f.list_position);
    EXPECT_TRUE(deferred(*v));

    auto m = f.decode(f.map(1000));
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(read_enum(*m, "E", variants).error().message,
              "invalid length 1000, expected map with a single key" + f.map_position);
    EXPECT_TRUE(deferred(*m));
}

TEST_P(LazyDocument, ValuesOutliveTheText) {
    const auto& f = GetParam();
    Value copy;
    Value decoded_late;
    {
        std::string text = f.skipped_key(3);
        auto v = f.decode(text);
        ASSERT_TRUE(v) << v.error().message;
        copy = *v;
        decoded_late = entries(*v).at(1).second;
        text.assign(text.size(), '#');
    }
    const Value expected(Map{{"a", std::uint64_t{1}}, {"skip", Array{Array{Null{}}, Array{Null{}}, Array{Null{}}}}});
    EXPECT_EQ(copy, expected);
    EXPECT_EQ(decoded_late, entries(expected).at(1).second);
}

INSTANTIATE_TEST_SUITE_P(Formats, LazyDocument, ::testing::Values(json, yaml),
                         [](const auto& p) { return std::string(p.param.name); });

// Positions of nodes decoded late are those of the reader that built
// everything at once: line and column of each node's last character, here
// deep in a container far larger than the noted extents' threshold.
TEST(JsonLazyPositions, NodesDecodedLateNameTheirLastCharacter) {
    std::string text = "{\"pad\": \"" + std::string(300, 'x') + "\",\n \"list\": [\n";
    for (int k = 0; k < 50; ++k) text += fmt::format("  {{\"k\": [{}, true]}},\n", k);
    text += "  \"last\"\n ]\n}";
    auto v = from_json(text);
    ASSERT_TRUE(v);
    const auto& list = entries(*v).at(1).second;
    EXPECT_EQ(list.line, 54u);
    EXPECT_EQ(list.column, 2u);
    const auto& item = items(list).at(7);
    EXPECT_EQ(read_string(item).error().message, "invalid type: map, expected a string at line 10 column 18");
    const auto& flag = items(entries(item).at(0).second).at(1);
    EXPECT_EQ(read_u64(flag).error().message, "invalid type: boolean `true`, expected u64 at line 10 column 16");
    EXPECT_EQ(read_u64(items(list).back()).error().message,
              "invalid type: string \"last\", expected u64 at line 53 column 8");
}

// An alias is its anchor's node, decoded when looked into, as often as it is
// used; an alias under a skipped key is never expanded.
TEST(YamlLazyAliases, AliasesDecodeTheirAnchorsNodeWhenLookedInto) {
    std::string text = "base: &b {k: [1, 2], s: 'x'}\nused: [*b, *b]\nskip: &s [";
    for (int k = 0; k < 200; ++k) text += "[~], ";
    text += "]\nmore: [*s, *s, *s]\n";
    auto v = from_yaml(text);
    ASSERT_TRUE(v) << v.error().message;
    const auto& root = entries(*v);
    const auto& used = root.at(1).second;
    ASSERT_EQ(used.container_size(), 2u);
    const auto& first = items(used).at(0);
    EXPECT_TRUE(deferred(first));
    EXPECT_EQ(first.container_size(), 2u);
    const Value base(Map{{"k", Array{std::uint64_t{1}, std::uint64_t{2}}}, {"s", "x"}});
    EXPECT_EQ(first, base);
    EXPECT_EQ(items(used).at(1), base);
    EXPECT_EQ(root.at(0).second, base);
    const auto& more = root.at(3).second;
    ASSERT_EQ(more.container_size(), 3u);
    for (const auto& alias : items(more)) {
        EXPECT_TRUE(deferred(alias));
        EXPECT_EQ(alias.container_size(), 200u);
    }
    EXPECT_EQ(items(items(more).at(2)).at(199), Value(Array{Null{}}));
}

}  // namespace
