/*
 * Checks the parameter signature, a SipHash-1-3 digest over a byte stream. The stream holds the
 * start date as a day code, the second of the day and the nanosecond. It then holds each custom
 * function in byte order of its key: the key, the name, the parameter count and names, the
 * statement count, and each statement's structural hash. Stream rebuilds that byte stream by hand,
 * with integers little-endian and each string closed by a 0xFF byte, so the expected digests do
 * not depend on the code under test. The comparison table then shows which differences between two
 * Parameters change the signature and which leave it equal.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sealed_helpers.hpp"
#include "tarnel/parameters/sealed_parameters.hpp"
#include "tarnel/parameters/signature.hpp"
#include "tarnel/util/siphash.hpp"

namespace tarnel::parameters {
namespace {

using testing::define;
using testing::instant;

// ---- Date code: days since 0000-03-01, one apart for consecutive days.

struct DateCodeCase {
    // Start instant in RFC 3339 form, parsed by instant().
    const char* date;
    // Expected day code, where consecutive calendar days differ by exactly one.
    std::uint32_t code;
};

class DateCode : public ::testing::TestWithParam<DateCodeCase> {};

TEST_P(DateCode, DaysSinceMarchFirstOfYearZero) {
    EXPECT_EQ(date_code(instant(GetParam().date)), GetParam().code);
}

// The leap-day pairs pin the calendar rules: 2000-02-29 and 2000-03-01 are one apart, and so are
// 1900-02-28 and 1900-03-01, because 1900 has no 29 February. One nanosecond before 1970 lands on
// the previous day, so the code floors rather than truncating toward zero. 0001-01-01 gives 306,
// the days of March through December of year zero. The 1677 and 2262 rows sit on both sides of the
// span that a signed 64-bit nanosecond count from 1970 can hold.
INSTANTIATE_TEST_SUITE_P(Table, DateCode,
                         ::testing::Values(DateCodeCase{"1970-01-01T00:00:00Z", 719468},
                                           DateCodeCase{"1969-12-31T23:59:59.999999999Z", 719467},
                                           DateCodeCase{"2000-03-01T00:00:00Z", 730485},
                                           DateCodeCase{"2000-02-29T12:00:00Z", 730484},
                                           DateCodeCase{"1900-03-01T00:00:00Z", 693960},
                                           DateCodeCase{"1900-02-28T00:00:00Z", 693959},
                                           DateCodeCase{"2024-01-01T00:00:00Z", 739191},
                                           DateCodeCase{"1677-09-22T00:00:00Z", 612717},
                                           DateCodeCase{"2262-04-11T00:00:00Z", 826219},
                                           // The whole range of start dates stays positive and below 2^32.
                                           DateCodeCase{"0001-01-01T00:00:00Z", 306},
                                           DateCodeCase{"0001-03-01T00:00:00Z", 365},
                                           DateCodeCase{"1677-09-20T23:59:59Z", 612715},
                                           DateCodeCase{"2262-04-12T00:00:00Z", 826220},
                                           DateCodeCase{"9999-12-31T23:59:59.999999999Z", 3652364}));

// ---- The byte stream, spelled out independently of the hasher's callers.

class Stream {
public:
    // Writes the low byte first. For example, 719468 (0x000AFA6C) becomes 6C FA 0A 00.
    Stream& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::byte>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Stream& u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::byte>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    // The 0xFF terminator keeps adjacent strings apart, so "a" followed by "b" feeds different
    // bytes from "ab" followed by "".
    Stream& str(std::string_view s) {
        for (char c : s) bytes_.push_back(static_cast<std::byte>(c));
        bytes_.push_back(std::byte{0xFF});
        return *this;
    }
    [[nodiscard]] std::uint64_t digest() const { return util::siphash13(bytes_); }

private:
    std::vector<std::byte> bytes_;
};

struct StartDateStreamCase {
    const char* date;
    // The second of the day runs from 0 to 86399, and the nanosecond within that second from 0 to
    // 999999999.
    std::uint32_t code, second, nanosecond;
};

class StartDateStream : public ::testing::TestWithParam<StartDateStreamCase> {};

TEST_P(StartDateStream, StartDateAloneIsDateSecondAndNanosecond) {
    const auto& c = GetParam();
    Parameters p(instant(c.date));
    // With no functions defined, the stream is only the three date words.
    EXPECT_EQ(seal(p).signature().value, Stream().u32(c.code).u32(c.second).u32(c.nanosecond).digest());
}

// For 01:02:03.000000456 the second is 3600 + 120 + 3 = 3723 and the nanosecond is 456. A
// microsecond fraction such as .999999 becomes 999999000 nanoseconds.
INSTANTIATE_TEST_SUITE_P(Table, StartDateStream,
                         ::testing::Values(StartDateStreamCase{"2024-01-01T01:02:03.000000456Z", 739191, 3723, 456},
                                           StartDateStreamCase{"0001-01-01T00:00:00.000001Z", 306, 0, 1000},
                                           StartDateStreamCase{"1677-09-20T23:59:59.999999999Z", 612715, 86399,
                                                               999999999},
                                           StartDateStreamCase{"2262-04-12T00:00:01Z", 826220, 1, 0},
                                           StartDateStreamCase{"9999-12-31T23:59:59.999999Z", 3652364, 86399,
                                                               999999000}));

// Start dates a 64-bit nanosecond count holds keep the digest they always
// had: the stream is what the narrow calendar arithmetic gives.
TEST(SignatureStream, OrdinaryStartDatesKeepTheirDigests) {
    using namespace std::chrono;
    // A fixed seed makes the 2000 random instants the same on every run.
    std::mt19937_64 rng(20240101);
    for (int i = 0; i < 2000; ++i) {
        // Any signed 64-bit nanosecond count is drawn, so roughly half the instants fall before
        // 1970.
        const timeseries::Instant t{timeseries::Duration(static_cast<std::int64_t>(rng()))};
        // floor keeps the second and nanosecond non-negative for negative instants. For example,
        // -1 ns gives day -1, second 86399 and nanosecond 999999999.
        const auto day = floor<days>(t);
        const auto second = floor<seconds>(t - day);
        const auto nanosecond = t - day - second;
        Stream expected;
        // Adding 719468 turns days since 1970-01-01 into the day code, matching the first table
        // row.
        expected.u32(static_cast<std::uint32_t>(day.time_since_epoch().count() + 719468))
            .u32(static_cast<std::uint32_t>(second.count()))
            .u32(static_cast<std::uint32_t>(nanosecond.count()));
        ASSERT_EQ(seal(Parameters(t)).signature().value, expected.digest()) << timeseries::format_rfc3339(t);
    }
}

// The functions are defined as b, ab, a but must be fed as a, ab, b, because a key that is a
// prefix of another sorts first.
TEST(SignatureStream, FunctionsFollowInByteOrderOfTheirKeys) {
    Parameters p(instant("1970-01-01T00:00:00Z"));
    define(p, "function b() {}");
    define(p, "function ab(x, y) {}");
    define(p, "function a() {}");
    const auto expected = Stream()
                              .u32(719468)
                              .u32(0)
                              .u32(0)
                              .str("a").str("a").u64(0).u64(0)
                              .str("ab").str("ab").u64(2).str("x").str("y").u64(0)
                              .str("b").str("b").u64(0).u64(0)
                              .digest();
    EXPECT_EQ(seal(p).signature().value, expected);
}

TEST(SignatureStream, KeysCompareAsBytes) {
    // 0xC3 sorts after every ASCII letter when bytes are unsigned.
    Parameters p(instant("1970-01-01T00:00:00Z"));
    // Inserting directly, without define, lets the name "e" differ from the key, which shows that
    // the key is fed first and the name second.
    p.custom_functions().emplace("\xC3\xA9", CustomFunction{"e", {}, {}});
    p.custom_functions().emplace("z", CustomFunction{"z", {}, {}});
    // "z" comes before the two-byte key because 0xC3 is above 'z' (0x7A).
    const auto expected =
        Stream().u32(719468).u32(0).u32(0).str("z").str("z").u64(0).u64(0).str("\xC3\xA9").str("e").u64(0).u64(0).digest();
    EXPECT_EQ(seal(p).signature().value, expected);
}

TEST(SignatureStream, KeyAndNameAreFedSeparately) {
    // Nothing checks that the name equals its key; both enter the digest.
    Parameters same(instant("1970-01-01T00:00:00Z"));
    same.custom_functions().emplace("f", CustomFunction{"f", {}, {}});
    Parameters renamed(instant("1970-01-01T00:00:00Z"));
    renamed.custom_functions().emplace("f", CustomFunction{"g", {}, {}});
    EXPECT_NE(seal(same).signature(), seal(renamed).signature());
}

TEST(SignatureStream, BodyEntersThroughTheStructuralHash) {
    Parameters p(instant("1970-01-01T00:00:00Z"));
    define(p, "function f() { return 1 }");
    // define has parsed the body into statements; "return 1" yields one statement.
    const auto& statements = p.custom_functions().at("f").statements;
    util::SipHasher13 h;
    h.write_u32(719468);
    h.write_u32(0);
    h.write_u32(0);
    h.write_str("f");
    h.write_str("f");
    h.write_u64(0);
    // The statement count goes in as a u64, after the parameter count of zero, and each
    // statement's hash_feed follows it.
    h.write_u64(statements.size());
    statements[0].hash_feed(h);
    EXPECT_EQ(seal(p).signature().value, h.finish());
}

// ---- What changes the signature and what does not.

struct Variant {
    const char* name;
    const char* start;
    std::vector<const char*> functions;
    bool with_protocols;
};

// Every protocol, agent, variable and token call must succeed, so a variant that includes
// protocols differs from one without them only in that data. Functions are defined in the order
// listed, and then the Parameters are sealed.
Signature signature_of(const Variant& v) {
    Parameters p(instant(v.start));
    if (v.with_protocols) {
        EXPECT_TRUE(p.add_uniswap_v3_protocol("pool", "WETH", "USDC").has_value());
        EXPECT_TRUE(p.add_agents(std::vector<std::string>{"bot"}).has_value());
        EXPECT_TRUE(p.add_agent_variables("bot", std::vector<std::string>{"risk"}).has_value());
        EXPECT_TRUE(p.add_common(std::vector<std::string>{"WETH", "USDC"}).has_value());
    }
    for (const char* f : v.functions) define(p, f);
    return seal(p).signature();
}

struct PairCase {
    const char* name;
    Variant a;
    Variant b;
    bool equal;
};

class SignatureComparison : public ::testing::TestWithParam<PairCase> {};

// Each row asserts equality or inequality, so every row tests one difference in one direction
// only.
TEST_P(SignatureComparison, EqualExactlyWhenDateAndFunctionsAre) {
    const auto& c = GetParam();
    if (c.equal)
        EXPECT_EQ(signature_of(c.a), signature_of(c.b));
    else
        EXPECT_NE(signature_of(c.a), signature_of(c.b));
}

constexpr const char* day = "2024-01-01T00:00:00Z";
constexpr const char* f1 = "function f(a) { return a }";
constexpr const char* g1 = "function g(a, b) { if a > b { return a } else { return b } }";

INSTANTIATE_TEST_SUITE_P(
    Table, SignatureComparison,
    ::testing::Values(
        PairCase{"protocols_agents_variables_tokens_ignored", {"", day, {}, false}, {"", day, {}, true}, true},
        PairCase{"protocols_ignored_with_functions", {"", day, {f1}, false}, {"", day, {f1}, true}, true},
        PairCase{"insertion_order_ignored", {"", day, {f1, g1}, false}, {"", day, {g1, f1}, false}, true},
        PairCase{"same_instant_other_offset", {"", day, {}, false}, {"", "2024-01-01T02:00:00+02:00", {}, false}, true},
        PairCase{"one_nanosecond_later", {"", day, {}, false}, {"", "2024-01-01T00:00:00.000000001Z", {}, false}, false},
        PairCase{"one_second_later", {"", day, {}, false}, {"", "2024-01-01T00:00:01Z", {}, false}, false},
        PairCase{"next_day_same_time", {"", day, {}, false}, {"", "2024-01-02T00:00:00Z", {}, false}, false},
        PairCase{"function_added", {"", day, {}, false}, {"", day, {f1}, false}, false},
        PairCase{"second_function_added", {"", day, {f1}, false}, {"", day, {f1, g1}, false}, false},
        PairCase{"body_differs", {"", day, {f1}, false}, {"", day, {"function f(a) { return a + 0 }"}, false}, false},
        PairCase{"parameter_renamed", {"", day, {f1}, false}, {"", day, {"function f(b) { return a }"}, false}, false},
        PairCase{"literal_scale_differs",
                 {"", day, {"function f() { return 1.5 }"}, false},
                 {"", day, {"function f() { return 1.50 }"}, false}, true},
        PairCase{"identifier_moved",
                 {"", day, {"function f() { return x }"}, false},
                 {"", day, {"function f() { return  x }"}, false}, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Sealing, TwiceGivesEqualSignatures) {
    Parameters p(instant(day));
    define(p, f1);
    // Sealing the same Parameters twice yields equal signatures.
    EXPECT_EQ(seal(p).signature(), seal(p).signature());
}

}  // namespace
}  // namespace tarnel::parameters
