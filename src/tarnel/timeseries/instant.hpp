#pragma once
// UTC instants with nanosecond precision and signed durations, with checked
// arithmetic, and the RFC 3339 text form.
//
// Two widths. `Instant` (64-bit nanoseconds, about 1677-09-21 to 2262-04-11)
// stamps the points of a series: those come from unsigned 32-bit epoch
// seconds (1970 to 2106), so the narrow form always holds them and keeps
// series, resampling and windowing at 8 bytes a timestamp. `WideInstant`
// (128-bit nanoseconds) holds what a caller names: start dates, evaluation
// times (any Python datetime, years 1 to 9999) and the window bounds
// computed from them.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel/util/error.hpp"

namespace tarnel::timeseries {

using Duration = std::chrono::nanoseconds;
using Instant = std::chrono::sys_time<Duration>;

// A 128-bit count of nanoseconds since 1970-01-01T00:00:00Z, within
// +-(2^62 ms - 1 ns), about 146 million years either way: the span between
// two wide instants always fits in 64-bit milliseconds. Every `Instant`
// converts to one implicitly and exactly.
class WideInstant {
public:
    using Count = __int128;
    static constexpr Count limit = (Count{1} << 62) * 1'000'000 - 1;

    constexpr WideInstant() = default;
    constexpr WideInstant(Instant t) : ns_(t.time_since_epoch().count()) {}  // NOLINT(google-explicit-constructor)

    // An error "Instant out of the representable range" beyond the limit.
    static util::Result<WideInstant> from_nanoseconds(Count ns);
    static constexpr WideInstant min() { return WideInstant(-limit); }
    static constexpr WideInstant max() { return WideInstant(limit); }

    [[nodiscard]] constexpr Count nanoseconds() const { return ns_; }
    // The narrow instant, when the value is one.
    [[nodiscard]] std::optional<Instant> narrow() const;

    friend constexpr bool operator==(WideInstant, WideInstant) = default;
    friend constexpr auto operator<=>(WideInstant, WideInstant) = default;

private:
    constexpr explicit WideInstant(Count ns) : ns_(ns) {}
    Count ns_ = 0;
};

// `t` moved by a count of nanoseconds, or the range error.
util::Result<WideInstant> checked_add(WideInstant t, WideInstant::Count nanoseconds);

// Days since 1970-01-01 (rounded toward minus infinity) and the nanoseconds
// within that day.
struct DaySplit {
    std::int64_t days = 0;
    std::int64_t nanoseconds_of_day = 0;
};
[[nodiscard]] DaySplit split_days(WideInstant t);
// Days since 1970-01-01 of a proleptic Gregorian date (any year).
[[nodiscard]] std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

// Conversions truncate toward zero (-1.5 s gives -1 s and -1500 ms).
[[nodiscard]] constexpr std::int64_t whole_milliseconds(Duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}
[[nodiscard]] constexpr std::int64_t whole_seconds(Duration d) {
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

// Seconds and nanoseconds 0..999 999 999 (seconds rounded toward minus infinity).
struct DurationParts {
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0;
    bool operator==(const DurationParts&) const = default;
};
[[nodiscard]] DurationParts split_duration(Duration d);

// Whole milliseconds from `from` to `to`, truncated toward zero. Never
// overflows: the span of two instants always fits in milliseconds.
[[nodiscard]] std::int64_t whole_milliseconds_between(WideInstant from, WideInstant to);

// Checked arithmetic: an error instead of leaving the representable range.
util::Result<Instant> checked_add(Instant t, Duration d);
util::Result<Instant> checked_sub(Instant t, Duration d);
util::Result<Duration> checked_difference(Instant to, Instant from);  // to - from
util::Result<Duration> checked_add(Duration a, Duration b);
util::Result<Duration> checked_mul(Duration d, std::int64_t factor);

// Debug notation of an optional duration: "none", "86400s", "0.500000000s",
// "-1.250000000s" (nine fractional digits whenever nanoseconds are present).
[[nodiscard]] std::string debug_duration(std::optional<Duration> d);

// Unsigned 32-bit epoch seconds to instants, in order; every value maps.
[[nodiscard]] std::vector<Instant> generate_datetimes_from_epoch(std::span<const std::uint32_t> seconds);

// RFC 3339 in UTC with suffix Z; a fraction only when nanoseconds are
// non-zero, with the fewest of 3, 6 or 9 digits that is exact. Years 0 to
// 9999 have four digits; others (no text read or written holds one) are
// shown with a sign, as ISO 8601 extends years.
[[nodiscard]] std::string format_rfc3339(WideInstant t);

// Any RFC 3339 date-time: 'T', 't' or ' ' between date and time, fraction of
// any length (digits beyond nanoseconds are dropped), offset Z, z or +-hh:mm,
// converted to UTC. A leap second (:60) counts as the next second's start.
// The instant must lie in years 0001 to 9999 (those of a Python datetime).
util::Result<WideInstant> parse_rfc3339(std::string_view text);

}  // namespace tarnel::timeseries
