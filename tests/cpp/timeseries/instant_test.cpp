/*
 * Pins down the time primitives. It covers truncating duration conversions, split and checked
 * arithmetic on Instant and Duration, and debug and RFC 3339 text in both directions. Parsing is
 * checked for accepted forms, exact error messages and round trips through formatting. WideInstant
 * reaches beyond the 64-bit nanosecond Instant range; its tests compare text, day split and
 * narrowing on each side of that range's ends. A final sweep checks days_from_civil against
 * std::chrono's calendar and sends four-digit years through text and back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "tarnel/timeseries/instant.hpp"

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using tarnel::timeseries::Duration;
using tarnel::timeseries::Instant;
using tarnel::timeseries::WideInstant;
namespace ts = tarnel::timeseries;

// Midnight UTC of a civil date as an Instant, used for most expected values below.
constexpr Instant day(year_month_day d) { return Instant(sys_days(d)); }

struct TruncationCase {
    Duration d;
    std::int64_t ms;
    std::int64_t s;
};
class Truncation : public testing::TestWithParam<TruncationCase> {};
// Truncation goes toward zero, not down: -1.5 s gives -1 whole second, and -1'999'999 ns gives -1
// ms rather than -2.
TEST_P(Truncation, TowardZero) {
    EXPECT_EQ(ts::whole_milliseconds(GetParam().d), GetParam().ms);
    EXPECT_EQ(ts::whole_seconds(GetParam().d), GetParam().s);
}
INSTANTIATE_TEST_SUITE_P(Durations, Truncation,
                         testing::Values(TruncationCase{1500ms, 1500, 1}, TruncationCase{-1500ms, -1500, -1},
                                         TruncationCase{Duration(1'999'999), 1, 0},
                                         TruncationCase{Duration(-1'999'999), -1, 0},
                                         TruncationCase{Duration(-999'999'999), -999, 0},
                                         TruncationCase{86400s, 86'400'000, 86400}));

TEST(MillisecondsBetween, TruncatesAndSpansTheWholeRange) {
    const Instant t0 = day(2024y / 1 / 1);
    EXPECT_EQ(ts::whole_milliseconds_between(t0, t0 + 12h), 43'200'000);
    // Going 1.5 ms backwards truncates to -1, not -2.
    EXPECT_EQ(ts::whole_milliseconds_between(t0 + Duration(1'500'000), t0), -1);
    EXPECT_EQ(ts::whole_milliseconds_between(t0, t0 - Duration(2'500'000)), -2);
    // The two ends of the range are more than 2^63 ns apart; milliseconds still fit.
    EXPECT_EQ(ts::whole_milliseconds_between(Instant::min(), Instant::max()),
              static_cast<std::int64_t>((static_cast<__int128>(INT64_MAX) - INT64_MIN) / 1'000'000));
}

// Seconds are floored so the nanosecond part stays in [0, 1e9): -1.5 s becomes -2 s plus
// 500'000'000 ns.
TEST(SplitDuration, NanosecondsStayNonNegative) {
    EXPECT_EQ(ts::split_duration(Duration(1'500'000'000)), (ts::DurationParts{1, 500'000'000}));
    EXPECT_EQ(ts::split_duration(Duration(-1'500'000'000)), (ts::DurationParts{-2, 500'000'000}));
    // An exact negative second leaves no remainder, so nanoseconds stay 0 and seconds are not
    // pushed down further.
    EXPECT_EQ(ts::split_duration(-1s), (ts::DurationParts{-1, 0}));
}

TEST(CheckedArithmetic, ReportsLeavingTheRange) {
    const Instant t0 = day(2024y / 1 / 1);
    EXPECT_EQ(ts::checked_add(t0, 1h).value(), t0 + 1h);
    EXPECT_EQ(ts::checked_sub(t0, 1h).value(), t0 - 1h);
    EXPECT_EQ(ts::checked_difference(t0 + 1h, t0).value(), 1h);
    // A negative factor is allowed and flips the sign: 60 s times -3 is -180 s.
    EXPECT_EQ(ts::checked_mul(Duration(60s), -3).value(), -180s);
    EXPECT_EQ(ts::checked_add(Duration(1s), Duration(2s)).value(), 3s);

    // Stepping past either end gives an error value with a fixed message instead of wrapping.
    EXPECT_EQ(ts::checked_add(Instant::max(), Duration(1)).error().message, "Instant out of the representable range");
    EXPECT_EQ(ts::checked_sub(Instant::min(), Duration(1)).error().message, "Instant out of the representable range");
    // max - min is larger than any Duration, so even the difference fails.
    EXPECT_FALSE(ts::checked_difference(Instant::max(), Instant::min()).has_value());
    // One minute is 6e10 ns; times 2^40 that is far past the roughly 9.2e18 ns a Duration holds.
    EXPECT_EQ(ts::checked_mul(Duration(minutes(1)), std::int64_t{1} << 40).error().message,
              "Duration out of the representable range");
    EXPECT_FALSE(ts::checked_add(Duration::max(), Duration(1)).has_value());
}

struct DebugCase {
    std::optional<Duration> d;
    const char* text;
};
class DebugNotation : public testing::TestWithParam<DebugCase> {};
// Whole seconds print with no fraction; any other value always shows nine fraction digits, as
// 0.500000000s does.
TEST_P(DebugNotation, ShowsNoneOrSecondsAndNanoseconds) {
    EXPECT_EQ(ts::debug_duration(GetParam().d), GetParam().text);
}
// Duration::min prints as -9223372036.854775808s, so the sign goes on the whole magnitude, not on
// a floored seconds split.
INSTANTIATE_TEST_SUITE_P(Durations, DebugNotation,
                         testing::Values(DebugCase{std::nullopt, "none"}, DebugCase{Duration(86400s), "86400s"},
                                         DebugCase{Duration(0), "0s"}, DebugCase{Duration(500ms), "0.500000000s"},
                                         DebugCase{Duration(-1250ms), "-1.250000000s"},
                                         DebugCase{Duration(3600s) + Duration(7), "3600.000000007s"},
                                         DebugCase{Duration::min(), "-9223372036.854775808s"}));

// Every uint32 second count lies inside the Instant range, so even the maximum converts. An empty
// input gives an empty output.
TEST(EpochSeconds, EveryUnsignedValueMaps) {
    const std::uint32_t seconds[] = {0, 86399, 86400, 1'704'067'200, std::numeric_limits<std::uint32_t>::max()};
    auto out = ts::generate_datetimes_from_epoch(seconds);
    ASSERT_EQ(out.size(), 5U);
    EXPECT_EQ(ts::format_rfc3339(out[0]), "1970-01-01T00:00:00Z");
    EXPECT_EQ(ts::format_rfc3339(out[1]), "1970-01-01T23:59:59Z");
    EXPECT_EQ(ts::format_rfc3339(out[2]), "1970-01-02T00:00:00Z");
    EXPECT_EQ(ts::format_rfc3339(out[3]), "2024-01-01T00:00:00Z");
    // The largest uint32, 4'294'967'295 s, lands in 2106, well before Instant::max in 2262.
    EXPECT_EQ(ts::format_rfc3339(out[4]), "2106-02-07T06:28:15Z");
    EXPECT_TRUE(ts::generate_datetimes_from_epoch({}).empty());
}

struct FormatCase {
    Instant t;
    const char* text;
};
class Format : public testing::TestWithParam<FormatCase> {};
// The fraction is printed in groups of three digits, using the fewest groups that show it exactly:
// 500 ms gives .500, 1 µs gives .000001, and 123'456'700 ns keeps all nine digits.
TEST_P(Format, FewestExactFractionDigits) { EXPECT_EQ(ts::format_rfc3339(GetParam().t), GetParam().text); }
// Instants before the epoch still count forward within their second: 1 ms before midnight shows
// .999 of the previous second.
INSTANTIATE_TEST_SUITE_P(
    Instants, Format,
    testing::Values(FormatCase{day(2024y / 1 / 1), "2024-01-01T00:00:00Z"},
                    FormatCase{day(2024y / 1 / 1) + 500ms, "2024-01-01T00:00:00.500Z"},
                    FormatCase{day(2024y / 1 / 1) + 1us, "2024-01-01T00:00:00.000001Z"},
                    FormatCase{day(2024y / 1 / 1) + 123'456'700ns, "2024-01-01T00:00:00.123456700Z"},
                    FormatCase{day(2024y / 2 / 29) + 23h + 59min + 59s, "2024-02-29T23:59:59Z"},
                    FormatCase{day(1969y / 12 / 31) + 23h + 59min + 59s + 999ms, "1969-12-31T23:59:59.999Z"},
                    FormatCase{Instant::min(), "1677-09-21T00:12:43.145224192Z"},
                    FormatCase{Instant::max(), "2262-04-11T23:47:16.854775807Z"}));

struct ParseCase {
    const char* text;
    Instant t;
};
class Parse : public testing::TestWithParam<ParseCase> {};
// Accepts lowercase t and z, a space in place of T, and signed offsets including -00:00, and
// converts all of them to UTC.
TEST_P(Parse, ConvertsToUtc) {
    auto got = ts::parse_rfc3339(GetParam().text);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, GetParam().t) << ts::format_rfc3339(*got);
}
// 23:59:60 is accepted and becomes the first second of the next day. Fractions beyond nine digits
// are cut, not rounded, as .123456789987 shows.
INSTANTIATE_TEST_SUITE_P(
    Texts, Parse,
    testing::Values(ParseCase{"2024-01-01T00:00:00Z", day(2024y / 1 / 1)},
                    ParseCase{"2024-01-01t00:00:00z", day(2024y / 1 / 1)},
                    ParseCase{"2024-01-01 00:00:00Z", day(2024y / 1 / 1)},
                    ParseCase{"2024-01-01T02:00:00+02:00", day(2024y / 1 / 1)},
                    ParseCase{"2023-12-31T19:30:00-04:30", day(2024y / 1 / 1)},
                    ParseCase{"2024-01-01T00:00:00-00:00", day(2024y / 1 / 1)},
                    ParseCase{"2024-01-01T00:00:00.5Z", day(2024y / 1 / 1) + 500ms},
                    ParseCase{"2024-01-01T00:00:00.123456789987Z", day(2024y / 1 / 1) + 123'456'789ns},
                    ParseCase{"2016-12-31T23:59:60Z", day(2017y / 1 / 1)},
                    ParseCase{"1970-01-01T00:00:00+23:59", day(1970y / 1 / 1) - 23h - 59min},
                    ParseCase{"2262-04-11T23:47:16.854775807Z", Instant::max()},
                    ParseCase{"1677-09-21T00:12:43.145224192Z", Instant::min()}));

// Values include 1 ns on either side of a midnight and both ends of the Instant range, where
// formatting and parsing must not lose a nanosecond.
class RoundTrip : public testing::TestWithParam<Instant> {};
TEST_P(RoundTrip, FormatThenParse) {
    auto back = ts::parse_rfc3339(ts::format_rfc3339(GetParam()));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, GetParam());
}
INSTANTIATE_TEST_SUITE_P(Instants, RoundTrip,
                         testing::Values(day(2024y / 1 / 1), day(2024y / 1 / 1) + 1ns, day(2024y / 1 / 1) - 1ns,
                                         day(1900y / 3 / 1) + 17ms, day(2106y / 2 / 7) + 6h + 28min + 15s,
                                         Instant::min(), Instant::max()));

struct BadCase {
    const char* text;
    const char* message;
};
class Rejects : public testing::TestWithParam<BadCase> {};
// Each message quotes the input and names the first part that failed to match. Range failures use
// a different opening phrase.
TEST_P(Rejects, WithAClearMessage) {
    auto got = ts::parse_rfc3339(GetParam().text);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, GetParam().message);
}
// The accepted offsets top out at 23:59, so +24:00 is out of range. A +00:01 offset on 0001-01-01
// puts the UTC instant one minute before the first allowed one.
INSTANTIATE_TEST_SUITE_P(
    Texts, Rejects,
    testing::Values(
        BadCase{"", "Invalid RFC 3339 date-time '': expected a date YYYY-MM-DD"},
        BadCase{"2024-1-01T00:00:00Z", "Invalid RFC 3339 date-time '2024-1-01T00:00:00Z': expected a date YYYY-MM-DD"},
        BadCase{"2024-01-01X00:00:00Z",
                "Invalid RFC 3339 date-time '2024-01-01X00:00:00Z': expected 'T' between date and time"},
        BadCase{"2024-01-01T00:00Z", "Invalid RFC 3339 date-time '2024-01-01T00:00Z': expected a time hh:mm:ss"},
        BadCase{"2024-01-01T00:00:00", "Invalid RFC 3339 date-time '2024-01-01T00:00:00': expected an offset 'Z', "
                                       "'+hh:mm' or '-hh:mm'"},
        BadCase{"2024-01-01T00:00:00.Z", "Invalid RFC 3339 date-time '2024-01-01T00:00:00.Z': expected digits after '.'"},
        BadCase{"2024-01-01T00:00:00+0200",
                "Invalid RFC 3339 date-time '2024-01-01T00:00:00+0200': expected an offset +hh:mm or -hh:mm"},
        BadCase{"2024-01-01T00:00:00+24:00", "Invalid RFC 3339 date-time '2024-01-01T00:00:00+24:00': offset out of range"},
        BadCase{"2024-01-01T00:00:00Z ",
                "Invalid RFC 3339 date-time '2024-01-01T00:00:00Z ': unexpected text after the offset"},
        BadCase{"2023-02-29T00:00:00Z", "Invalid RFC 3339 date-time '2023-02-29T00:00:00Z': no such calendar date"},
        BadCase{"2024-13-01T00:00:00Z", "Invalid RFC 3339 date-time '2024-13-01T00:00:00Z': no such calendar date"},
        BadCase{"2024-01-01T24:00:00Z", "Invalid RFC 3339 date-time '2024-01-01T24:00:00Z': time of day out of range"},
        BadCase{"2024-01-01T00:00:61Z", "Invalid RFC 3339 date-time '2024-01-01T00:00:61Z': time of day out of range"},
        BadCase{"0000-01-01T00:00:00Z",
                "RFC 3339 date-time '0000-01-01T00:00:00Z' is outside the representable range "
                "0001-01-01T00:00:00Z to 9999-12-31T23:59:59.999999999Z"},
        BadCase{"0000-12-31T23:59:59.999999999Z",
                "RFC 3339 date-time '0000-12-31T23:59:59.999999999Z' is outside the representable range "
                "0001-01-01T00:00:00Z to 9999-12-31T23:59:59.999999999Z"},
        // The range holds for the instant in UTC, not for the text's own date.
        BadCase{"0001-01-01T00:00:00+00:01",
                "RFC 3339 date-time '0001-01-01T00:00:00+00:01' is outside the representable range "
                "0001-01-01T00:00:00Z to 9999-12-31T23:59:59.999999999Z"},
        BadCase{"9999-12-31T23:59:59-00:01",
                "RFC 3339 date-time '9999-12-31T23:59:59-00:01' is outside the representable range "
                "0001-01-01T00:00:00Z to 9999-12-31T23:59:59.999999999Z"}));

// 10'000 characters of input still give a message under 200 characters, because only the start is
// quoted.
TEST(Parse, QuotesOnlyTheStartOfLongInput) {
    std::string junk(10'000, 'x');
    auto got = ts::parse_rfc3339(junk);
    ASSERT_FALSE(got.has_value());
    EXPECT_LT(got.error().message.size(), 200U);
}

// 5000 nines after the point truncate to 999'999'999 ns rather than rounding up into the next
// second.
TEST(Parse, FractionOfAnyLengthIsTruncated) {
    std::string text = "2024-01-01T00:00:00." + std::string(5000, '9') + "Z";
    auto got = ts::parse_rfc3339(text);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, day(2024y / 1 / 1) + 999'999'999ns);
}

// ---- Wide instants: every date a caller can name, across the narrow range's ends.

constexpr WideInstant::Count nanos_per_day = WideInstant::Count{86'400} * 1'000'000'000;

// Builds a WideInstant from a day count and a time of day. An out-of-range value fails the current
// test through EXPECT and yields a default WideInstant, so the caller can go on.
WideInstant wide(std::int64_t days, std::int64_t nanos_of_day) {
    auto t = WideInstant::from_nanoseconds(nanos_per_day * days + nanos_of_day);
    EXPECT_TRUE(t.has_value());
    return t ? *t : WideInstant();
}

// Times of day of Instant::min and Instant::max in nanoseconds since midnight, matching their
// formatted texts above.
constexpr std::int64_t narrow_min_time = 763'145'224'192;     // 00:12:43.145224192
constexpr std::int64_t narrow_max_time = 85'636'854'775'807;  // 23:47:16.854775807

struct WideCase {
    const char* text;
    std::int64_t days;  // since 1970-01-01
    std::int64_t nanos_of_day;
    bool narrow;  // an Instant holds it too
};
class WideText : public testing::TestWithParam<WideCase> {};
// Parse, format and split_days must agree on each value, and narrow() must succeed only inside the
// Instant range.
TEST_P(WideText, ReadWriteAndSplitAgree) {
    const auto& c = GetParam();
    const WideInstant t = wide(c.days, c.nanos_of_day);
    auto read = ts::parse_rfc3339(c.text);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_TRUE(*read == t);
    EXPECT_EQ(ts::format_rfc3339(t), c.text);
    EXPECT_EQ(ts::split_days(t).days, c.days);
    EXPECT_EQ(ts::split_days(t).nanoseconds_of_day, c.nanos_of_day);
    EXPECT_EQ(t.narrow().has_value(), c.narrow);
    if (c.narrow) {
        EXPECT_EQ(ts::format_rfc3339(*t.narrow()), c.text);
    }
}
// Rows step one day or one nanosecond across each end of the narrow range. On day -106'752, one
// nanosecond before narrow_min_time is already outside, while narrow_min_time itself narrows.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, WideText,
    testing::Values(WideCase{"0001-01-01T00:00:00Z", -719'162, 0, false},
                    WideCase{"1677-09-20T00:12:43.145224192Z", -106'753, narrow_min_time, false},
                    WideCase{"1677-09-21T00:12:43.145224191Z", -106'752, narrow_min_time - 1, false},
                    WideCase{"1677-09-21T00:12:43.145224192Z", -106'752, narrow_min_time, true},
                    WideCase{"1677-09-22T00:12:43.145224192Z", -106'751, narrow_min_time, true},
                    WideCase{"1969-12-31T23:59:59.999999999Z", -1, nanos_per_day - 1, true},
                    WideCase{"2262-04-10T23:47:16.854775807Z", 106'750, narrow_max_time, true},
                    WideCase{"2262-04-11T23:47:16.854775807Z", 106'751, narrow_max_time, true},
                    WideCase{"2262-04-11T23:47:16.854775808Z", 106'751, narrow_max_time + 1, false},
                    WideCase{"2262-04-12T23:47:16.854775807Z", 106'752, narrow_max_time, false},
                    WideCase{"9999-12-31T23:59:59.999999Z", 2'932'896, nanos_per_day - 1000, false},
                    WideCase{"9999-12-31T23:59:59.999999999Z", 2'932'896, nanos_per_day - 1, false}));

TEST(WideInstant, NarrowInstantsConvertExactly) {
    for (Instant t : {Instant::min(), Instant::max(), Instant(), day(2024y / 2 / 29) + 1ns}) {
        EXPECT_TRUE(WideInstant(t).narrow() == t);
        EXPECT_EQ(ts::format_rfc3339(WideInstant(t)), ts::format_rfc3339(t));
    }
    // Instant::min is INT64_MIN ns, so a wide count one below it must compare smaller; the wide
    // Count goes past int64.
    EXPECT_TRUE(WideInstant(Instant::min()) > *WideInstant::from_nanoseconds(WideInstant::Count{INT64_MIN} - 1));
}

// limit is the largest magnitude from_nanoseconds accepts, for either sign; one more fails with
// the range message.
TEST(WideInstant, ReachIsAbout146MillionYearsAndSpansFitInMilliseconds) {
    EXPECT_TRUE(WideInstant::from_nanoseconds(WideInstant::limit).has_value());
    EXPECT_TRUE(WideInstant::from_nanoseconds(-WideInstant::limit).has_value());
    for (auto beyond : {WideInstant::limit + 1, -WideInstant::limit - 1}) {
        auto t = WideInstant::from_nanoseconds(beyond);
        ASSERT_FALSE(t.has_value());
        EXPECT_EQ(t.error().message, "Instant out of the representable range");
    }
    // The full span from min to max comes out as exactly INT64_MAX milliseconds, and the reverse
    // as -INT64_MAX.
    EXPECT_EQ(ts::whole_milliseconds_between(WideInstant::min(), WideInstant::max()), INT64_MAX);
    EXPECT_EQ(ts::whole_milliseconds_between(WideInstant::max(), WideInstant::min()), -INT64_MAX);
    EXPECT_FALSE(ts::checked_add(WideInstant::max(), 1).has_value());
    // A 2^126 ns step exceeds limit from the epoch, so it fails rather than wrapping the Count.
    EXPECT_FALSE(ts::checked_add(WideInstant(), WideInstant::Count{1} << 126).has_value());
    EXPECT_TRUE(*ts::checked_add(WideInstant::max(), -1) < WideInstant::max());
}

// Years outside 0000..9999 take an explicit sign and at least four digits. Year 0 is written
// plainly, and 0000-02-29 exists because year 0 is a leap year.
TEST(WideInstant, YearsOutsideFourDigitsShowASign) {
    EXPECT_EQ(ts::format_rfc3339(wide(ts::days_from_civil(10'000, 1, 1), 0)), "+10000-01-01T00:00:00Z");
    EXPECT_EQ(ts::format_rfc3339(wide(ts::days_from_civil(-1, 12, 31), 1'000'000)), "-0001-12-31T00:00:00.001Z");
    EXPECT_EQ(ts::format_rfc3339(wide(ts::days_from_civil(0, 2, 29), 0)), "0000-02-29T00:00:00Z");
}

// The calendar arithmetic against the standard library's, over every year it
// can name, the first and last day of each month.
TEST(DaysFromCivil, AgreesWithTheStandardCalendar) {
    // Steps by 3 across std::chrono's year range. Since 3 shares no factor with 400, the sweep
    // still hits every residue mod 4, 100 and 400.
    for (int y = -32'767; y <= 32'767; y += 3) {
        for (unsigned m = 1; m <= 12; ++m) {
            const year_month_day first{year(y), month(m), std::chrono::day(1)};
            const year_month_day last{year_month_day_last{year(y), month_day_last{month(m)}}};
            for (const auto& d : {first, last}) {
                // sys_days counts days since 1970-01-01, the same origin days_from_civil is
                // compared against.
                const std::int64_t expected = sys_days(d).time_since_epoch().count();
                ASSERT_EQ(ts::days_from_civil(y, m, static_cast<unsigned>(d.day())), expected) << y << "-" << m;
                // Only years 1 to 9999 go through text, the range parse_rfc3339 accepts.
                if (y >= 1 && y <= 9999) {
                    // Written and read back through the text form.
                    const WideInstant t = wide(expected, 0);
                    auto back = ts::parse_rfc3339(ts::format_rfc3339(t));
                    ASSERT_TRUE(back.has_value()) << ts::format_rfc3339(t);
                    ASSERT_TRUE(*back == t);
                    const auto text = ts::format_rfc3339(t);
                    // Those years print as four digits, so the fixed offsets 0, 5 and 8 pick out
                    // year, month and day.
                    ASSERT_EQ(std::stoi(text.substr(0, 4)), y);
                    ASSERT_EQ(std::stoi(text.substr(5, 2)), static_cast<int>(m));
                    ASSERT_EQ(std::stoul(text.substr(8, 2)), static_cast<unsigned>(d.day()));
                }
            }
        }
    }
}

}  // namespace
