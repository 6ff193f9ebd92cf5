/*
 * Implements the time arithmetic declared alongside. 64-bit Instant and Duration operations detect
 * overflow with compiler builtins and report it as the range error through two small helpers,
 * while WideInstant values carry 128-bit counts bounded by WideInstant::limit. Floor divisions
 * split durations and wide instants into seconds or days plus a non-negative remainder.
 * days_from_civil maps calendar dates onto that same day count.
 */
#include "tarnel/timeseries/instant.hpp"

#include <fmt/format.h>

namespace tarnel::timeseries {

namespace {

constexpr std::int64_t nanos_per_second = 1'000'000'000;
constexpr std::int64_t nanos_per_milli = 1'000'000;

util::Result<Instant> instant_from_count(bool overflowed, std::int64_t count) {
    if (overflowed) return util::fail("Instant out of the representable range");
    return Instant(Duration(count));
}

util::Result<Duration> duration_from_count(bool overflowed, std::int64_t count) {
    if (overflowed) return util::fail("Duration out of the representable range");
    return Duration(count);
}

}  // namespace

DurationParts split_duration(Duration d) {
    auto n = d.count();
    auto seconds = n / nanos_per_second;
    auto nanos = n % nanos_per_second;
    // Floors toward minus infinity: -1.5 s gives seconds -1 and nanos -500 000 000, which this
    // corrects to {-2, 500 000 000}.
    if (nanos < 0) {
        nanos += nanos_per_second;
        seconds -= 1;
    }
    return {seconds, static_cast<std::int32_t>(nanos)};
}

util::Result<WideInstant> WideInstant::from_nanoseconds(Count ns) {
    if (ns < -limit || ns > limit) return util::fail("Instant out of the representable range");
    return WideInstant(ns);
}

std::optional<Instant> WideInstant::narrow() const {
    // Both int64 bounds widen to 128 bits for the comparison, so only values that fit reach the
    // cast.
    if (ns_ < INT64_MIN || ns_ > INT64_MAX) return std::nullopt;
    return Instant(Duration(static_cast<std::int64_t>(ns_)));
}

util::Result<WideInstant> checked_add(WideInstant t, WideInstant::Count nanoseconds) {
    // Both terms lie far inside 128 bits whenever the sum can be in range.
    constexpr WideInstant::Count bound = WideInstant::Count{1} << 120;
    // limit is below 2^82, so with the step capped at 2^120 the 128-bit sum cannot overflow before
    // from_nanoseconds checks it. Any larger step is already out of range.
    if (nanoseconds < -bound || nanoseconds > bound) return util::fail("Instant out of the representable range");
    return WideInstant::from_nanoseconds(t.nanoseconds() + nanoseconds);
}

DaySplit split_days(WideInstant t) {
    constexpr WideInstant::Count nanos_per_day = WideInstant::Count{86'400} * nanos_per_second;
    WideInstant::Count days = t.nanoseconds() / nanos_per_day;
    WideInstant::Count rest = t.nanoseconds() % nanos_per_day;
    // Same floor correction as split_duration: one nanosecond before the epoch gives day -1 and 86
    // 399 999 999 999 nanoseconds.
    if (rest < 0) {
        rest += nanos_per_day;
        days -= 1;
    }
    return {static_cast<std::int64_t>(days), static_cast<std::int64_t>(rest)};
}

// The proleptic Gregorian calendar in 400-year eras of 146 097 days,
// counted from 0000-03-01 so that a leap day ends each year.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    // Trace for 1970-01-01: the year becomes 1969, era 4, year of era 369, day of year 306
    // (January counts as month 10 from March), day of era 135 080, and 4 * 146 097 + 135 080 - 719
    // 468 = 0.
    year -= month <= 2 ? 1 : 0;
    // Subtracting 399 first makes the division floor for negative years, so year -1 falls in era
    // -1.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<std::int64_t>(year - era * 400);
    const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146'097 + day_of_era - 719'468;
}

// The difference is at most 2 * limit, under 2^63 * 10^6 ns, so the truncated quotient is at most
// 2^63 - 1.
std::int64_t whole_milliseconds_between(WideInstant from, WideInstant to) {
    // Both lie within 2^62 ms of the epoch, so the quotient fits.
    return static_cast<std::int64_t>((to.nanoseconds() - from.nanoseconds()) / nanos_per_milli);
}

util::Result<Instant> checked_add(Instant t, Duration d) {
    std::int64_t out = 0;
    // The builtin returns true on overflow, and instant_from_count then ignores the wrapped value
    // it stored.
    bool o = __builtin_add_overflow(t.time_since_epoch().count(), d.count(), &out);
    return instant_from_count(o, out);
}

util::Result<Instant> checked_sub(Instant t, Duration d) {
    std::int64_t out = 0;
    bool o = __builtin_sub_overflow(t.time_since_epoch().count(), d.count(), &out);
    return instant_from_count(o, out);
}

util::Result<Duration> checked_difference(Instant to, Instant from) {
    std::int64_t out = 0;
    bool o = __builtin_sub_overflow(to.time_since_epoch().count(), from.time_since_epoch().count(), &out);
    return duration_from_count(o, out);
}

util::Result<Duration> checked_add(Duration a, Duration b) {
    std::int64_t out = 0;
    bool o = __builtin_add_overflow(a.count(), b.count(), &out);
    return duration_from_count(o, out);
}

util::Result<Duration> checked_mul(Duration d, std::int64_t factor) {
    std::int64_t out = 0;
    bool o = __builtin_mul_overflow(d.count(), factor, &out);
    return duration_from_count(o, out);
}

std::string debug_duration(std::optional<Duration> d) {
    if (!d) return "none";
    auto n = d->count();
    // Negating through unsigned 128 bits keeps INT64_MIN representable. Example: -1 250 000 000 ns
    // gives 1 s and 250 000 000 ns, printed "-1.250000000s".
    auto magnitude = n < 0 ? -static_cast<unsigned __int128>(n) : static_cast<unsigned __int128>(n);
    auto seconds = static_cast<std::uint64_t>(magnitude / nanos_per_second);
    auto nanos = static_cast<std::uint64_t>(magnitude % nanos_per_second);
    const char* sign = n < 0 ? "-" : "";
    if (nanos == 0) return fmt::format("{}{}s", sign, seconds);
    return fmt::format("{}{}.{:09}s", sign, seconds, nanos);
}

std::vector<Instant> generate_datetimes_from_epoch(std::span<const std::uint32_t> seconds) {
    // Sized up front: a plain indexed loop vectorizes, growth checks do not.
    std::vector<Instant> out(seconds.size());
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        // The largest uint32 value times 10^9 is about 4.3e18, below INT64_MAX, so the product
        // cannot overflow.
        out[i] = Instant(std::chrono::nanoseconds(std::int64_t{seconds[i]} * 1'000'000'000));
    }
    return out;
}

}  // namespace tarnel::timeseries
