/*
 * Turns the text of a plain YAML scalar into a Value by trying each kind in a fixed order: null
 * and boolean spellings, 0o octal and 0x hexadecimal integers, signed decimal integers, float
 * syntax, then infinities and NaN. If none of these match, it returns the original string. The
 * character-class helpers and the float grammar check the text before std::from_chars parses it.
 * Whether from_chars fails or overflows then decides if a later kind still gets a try.
 */
#include "tarnel/persist/yaml_scalar.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace tarnel::persist {
namespace {

// Empty text fails here, so a bare prefix such as "0x" or a lone sign is never taken for a number.
bool all_of(std::string_view s, bool (*pred)(char)) {
    if (s.empty()) return false;
    for (char c : s)
        if (!pred(c)) return false;
    return true;
}
bool is_dec(char c) { return c >= '0' && c <= '9'; }
bool is_oct(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return is_dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_float_text(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t int_digits = 0;
    while (i < s.size() && is_dec(s[i])) ++i, ++int_digits;
    std::size_t frac_digits = 0;
    bool point = false;
    if (i < s.size() && s[i] == '.') {
        point = true;
        ++i;
        while (i < s.size() && is_dec(s[i])) ++i, ++frac_digits;
    }
    // Rejects text with no digit on either side of the point, such as ".", "-" or "e5".
    if (int_digits == 0 && (!point || frac_digits == 0)) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && is_dec(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == s.size();
}

// The magnitude is parsed unsigned and the sign applied afterwards, so "-9223372036854775808"
// yields 2^63 here and becomes INT64_MIN, while any larger negative magnitude gives nullopt.
// Positive values up to UINT64_MAX stay unsigned.
std::optional<Value> integer(std::string_view digits, bool negative, int base) {
    std::uint64_t magnitude = 0;
    auto res = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (res.ec != std::errc{} || res.ptr != digits.data() + digits.size()) return std::nullopt;
    if (!negative) return Value(magnitude);
    constexpr auto min_magnitude = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    if (magnitude > min_magnitude) return std::nullopt;
    if (magnitude == min_magnitude) return Value(std::numeric_limits<std::int64_t>::min());
    return Value(-static_cast<std::int64_t>(magnitude));
}

std::optional<Value> float_value(std::string_view s) {
    // std::from_chars for double does not accept a leading '+', hence the strip.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    double d = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), d);
    if (res.ptr != s.data() + s.size()) return std::nullopt;
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow becomes an infinity, underflow zero.
        const bool negative = !s.empty() && s[0] == '-';
        const auto e = s.find_first_of("eE");
        // A '-' after the exponent marker means a negative exponent, so an out-of-range result
        // counts as underflow: "1e-400" gives 0.0, "-1e400" gives minus infinity.
        const bool tiny = e != std::string_view::npos && s.find('-', e) != std::string_view::npos;
        d = tiny ? (negative ? -0.0 : 0.0)
                 : (negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
    } else if (res.ec != std::errc{}) {
        return std::nullopt;
    }
    return Value(d);
}

}  // namespace

Value resolve_plain_scalar(const std::string& s) {
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Value(Null{});
    if (s == "true" || s == "True" || s == "TRUE") return Value(true);
    if (s == "false" || s == "False" || s == "FALSE") return Value(false);
    std::string_view v = s;
    if (v.size() > 2 && v.starts_with("0o") && all_of(v.substr(2), is_oct))
        if (auto i = integer(v.substr(2), false, 8)) return *i;
    if (v.size() > 2 && v.starts_with("0x") && all_of(v.substr(2), is_hex))
        if (auto i = integer(v.substr(2), false, 16)) return *i;
    {
        const bool negative = v[0] == '-';
        // Example: "-12" gives digits "12" with negative set, while "+" alone gives empty digits,
        // which all_of rejects.
        std::string_view digits = (v[0] == '-' || v[0] == '+') ? v.substr(1) : v;
        if (all_of(digits, is_dec)) {
            if (auto i = integer(digits, negative, 10)) return *i;
            // Too wide for 64 bits: still a number.
            if (auto f = float_value(v)) return *f;
        }
    }
    // Decimal text with a point or exponent, such as "1.5", ".5" or "2e3", lands here. Forms like
    // "1_000" fail the grammar and fall through to the string case.
    if (is_float_text(v))
        if (auto f = float_value(v)) return *f;
    std::string_view body = v;
    const bool negative = body[0] == '-';
    if (body[0] == '-' || body[0] == '+') body.remove_prefix(1);
    // Only infinity takes a sign; NaN is matched on the unsigned text alone, so "-.nan" stays a
    // string.
    if (body == ".inf" || body == ".Inf" || body == ".INF")
        return Value(negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
    if (v == ".nan" || v == ".NaN" || v == ".NAN") return Value(std::numeric_limits<double>::quiet_NaN());
    return Value(s);
}

}  // namespace tarnel::persist
