// Text form of instants (declared in instant.hpp).
#include <fmt/format.h>

#include <cstdint>

#include "tarnel/timeseries/instant.hpp"

namespace tarnel::timeseries {

namespace {

constexpr std::size_t max_quoted = 64;

// Long inputs are cut to their first 64 characters plus '...' so an error message stays short.
std::string quoted(std::string_view text) {
    if (text.size() <= max_quoted) return fmt::format("'{}'", text);
    return fmt::format("'{}...'", text.substr(0, max_quoted));
}

util::Error syntax_error(std::string_view text, std::string_view why) {
    return util::Error(fmt::format("Invalid RFC 3339 date-time {}: {}", quoted(text), why));
}

// Reads exactly `width` ASCII digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t width) {
    // Fails when the text ends before the field or holds any non-digit, so a sign or space inside
    // a field is rejected; the widths used here (4 and 2) keep the value far inside int.
    if (pos + width > text.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = pos; i < pos + width; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// This bounds-checked test lets scan probe fixed positions past the end of a short text without
// reading out of range.
bool at(std::string_view text, std::size_t pos, char c) { return pos < text.size() && text[pos] == c; }

struct Fields {
    int year, month, day, hour, minute, second;
    std::int64_t nanos = 0;
    int offset_seconds = 0;
};

// Fixed-width layout: YYYY-MM-DD?hh:mm:ss[.f+](Z|+hh:mm|-hh:mm)
util::Result<Fields> scan(std::string_view text) {
    // Each field sits at a fixed offset; every separator is checked before its digits are read,
    // and a missing one reports the whole date or time group as malformed.
    Fields f{};
    auto year = digits(text, 0, 4);
    auto month = at(text, 4, '-') ? digits(text, 5, 2) : std::nullopt;
    auto day = at(text, 7, '-') ? digits(text, 8, 2) : std::nullopt;
    if (!year || !month || !day) return util::fail(syntax_error(text, "expected a date YYYY-MM-DD"));
    // A lowercase 't' or a space is accepted in place of 'T'.
    if (!(at(text, 10, 'T') || at(text, 10, 't') || at(text, 10, ' ')))
        return util::fail(syntax_error(text, "expected 'T' between date and time"));
    auto hour = digits(text, 11, 2);
    auto minute = at(text, 13, ':') ? digits(text, 14, 2) : std::nullopt;
    auto second = at(text, 16, ':') ? digits(text, 17, 2) : std::nullopt;
    if (!hour || !minute || !second) return util::fail(syntax_error(text, "expected a time hh:mm:ss"));
    f.year = *year, f.month = *month, f.day = *day, f.hour = *hour, f.minute = *minute, f.second = *second;

    // The fraction may have any length: only its first nine digits count, later ones are dropped
    // without rounding, and the kept digits are scaled to nanoseconds, so '.5' gives 500000000 and
    // '.1234567891' gives 123456789.
    std::size_t pos = 19;
    if (at(text, pos, '.')) {
        ++pos;
        std::size_t start = pos;
        int kept = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (kept < 9) {
                f.nanos = f.nanos * 10 + (text[pos] - '0');
                ++kept;
            }
            ++pos;
        }
        if (pos == start) return util::fail(syntax_error(text, "expected digits after '.'"));
        for (; kept < 9; ++kept) f.nanos *= 10;
    }

    // An offset is required; 'Z' or 'z' means UTC.
    if (at(text, pos, 'Z') || at(text, pos, 'z')) {
        ++pos;
    } else if (at(text, pos, '+') || at(text, pos, '-')) {
        int sign = text[pos] == '-' ? -1 : 1;
        auto oh = digits(text, pos + 1, 2);
        auto om = at(text, pos + 3, ':') ? digits(text, pos + 4, 2) : std::nullopt;
        if (!oh || !om) return util::fail(syntax_error(text, "expected an offset +hh:mm or -hh:mm"));
        if (*oh > 23 || *om > 59) return util::fail(syntax_error(text, "offset out of range"));
        // '-05:30' gives -19800 here, and to_instant subtracts it, so 10:00-05:30 becomes 15:30
        // UTC.
        f.offset_seconds = sign * (*oh * 3600 + *om * 60);
        pos += 6;
    } else {
        return util::fail(syntax_error(text, "expected an offset 'Z', '+hh:mm' or '-hh:mm'"));
    }
    // Nothing may follow the offset, not even whitespace.
    if (pos != text.size()) return util::fail(syntax_error(text, "unexpected text after the offset"));
    return f;
}

// The instants a text may name: years 0001 to 9999 in UTC.
constexpr WideInstant::Count nanos_per_day = WideInstant::Count{86'400} * 1'000'000'000;
// Bounds in nanoseconds; latest is the last nanosecond before year 10000.
const WideInstant::Count earliest = days_from_civil(1, 1, 1) * nanos_per_day;
const WideInstant::Count latest = (days_from_civil(10'000, 1, 1)) * nanos_per_day - 1;

util::Result<WideInstant> to_instant(std::string_view text, const Fields& f) {
    std::chrono::year_month_day date{std::chrono::year(f.year), std::chrono::month(static_cast<unsigned>(f.month)),
                                     std::chrono::day(static_cast<unsigned>(f.day))};
    // year_month_day::ok rejects month 0 or 13 and days past the month's end, including 29
    // February outside leap years; year 0000 passes here and is caught by the range check below.
    if (!date.ok()) return util::fail(syntax_error(text, "no such calendar date"));
    // An hour of 24 is rejected, but a second of 60 is accepted and carries into the next minute
    // through the sum below.
    if (f.hour > 23 || f.minute > 59 || f.second > 60) return util::fail(syntax_error(text, "time of day out of range"));

    // Subtracting the offset turns the local fields into UTC.
    const std::int64_t secs = days_from_civil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day)) * 86400 +
                              f.hour * 3600 + f.minute * 60 + f.second - f.offset_seconds;
    // The range check comes after the offset is applied, so 0001-01-01T00:00:00+01:00, an hour
    // before earliest, fails although its fields are valid.
    const WideInstant::Count nanos = WideInstant::Count{secs} * 1'000'000'000 + f.nanos;
    if (nanos < earliest || nanos > latest) {
        return util::fail(fmt::format(
            "RFC 3339 date-time {} is outside the representable range 0001-01-01T00:00:00Z to "
            "9999-12-31T23:59:59.999999999Z",
            quoted(text)));
    }
    return WideInstant::from_nanoseconds(nanos);
}

struct CivilDate {
    std::int64_t year;
    unsigned month, day;
};

// The inverse of days_from_civil.
CivilDate civil_from_days(std::int64_t days) {
    // The count is shifted and split into 400-year cycles whose years start in March, so the leap
    // day ends each year; January and February therefore belong to the next civil year, which is
    // what the month <= 2 term adds back.
    days += 719'468;
    // Floor division, since plain / would round negative day counts toward zero.
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const std::int64_t day_of_era = days - era * 146'097;
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    const auto day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::string format_year(std::int64_t year) {
    // Years 0 to 9999 get four digits; others get a sign and at least four digits, so -5 gives
    // '-0005' and 12345 gives '+12345'.
    if (year >= 0 && year <= 9999) return fmt::format("{:04}", year);
    return fmt::format("{}{:04}", year < 0 ? '-' : '+', year < 0 ? -year : year);
}

}  // namespace

std::string format_rfc3339(WideInstant t) {
    const DaySplit split = split_days(t);
    const CivilDate date = civil_from_days(split.days);
    const std::int64_t secs = split.nanoseconds_of_day / 1'000'000'000;
    const std::int64_t nanos = split.nanoseconds_of_day % 1'000'000'000;
    std::string out = fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}", format_year(date.year), date.month, date.day,
                                  secs / 3600, secs / 60 % 60, secs % 60);
    // The fraction takes the shortest exact width of 3, 6 or 9 digits: 250000000 ns gives '.250',
    // 1500000 gives '.001500', and a whole second prints no fraction.
    if (nanos != 0) {
        if (nanos % 1'000'000 == 0)
            out += fmt::format(".{:03}", nanos / 1'000'000);
        else if (nanos % 1000 == 0)
            out += fmt::format(".{:06}", nanos / 1000);
        else
            out += fmt::format(".{:09}", nanos);
    }
    // The output is always written in UTC, whatever offset a parsed text had.
    out += 'Z';
    return out;
}

util::Result<WideInstant> parse_rfc3339(std::string_view text) {
    // Syntax is checked in full before any range check, so a malformed text reports its syntax
    // error first.
    auto fields = scan(text);
    if (!fields) return util::fail(std::move(fields.error()));
    return to_instant(text, *fields);
}

}  // namespace tarnel::timeseries
