/*
 * Derives the step of a NumPy datetime64 dtype by parsing the unit in its "str" text, such as
 * "<M8[5ms]". An optional leading count multiplies the unit. Y and M give a step in months, W down
 * to s a whole number of seconds, and ms down to as a count over a power-of-ten per_second.
 */
#include "datetime64_unit.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace py = pybind11;

namespace tarnel::python {

std::optional<Datetime64Unit> datetime64_unit(const py::dtype& dtype) {
    // The dtype's text is "<M8[unit]" or "<M8[countunit]", "<M8" without a unit.
    const auto text = py::str(dtype.attr("str")).cast<std::string>();
    const auto open = text.find('[');
    const auto close = text.rfind(']');
    // "<M8" has no brackets and gives nullopt.
    if (open == std::string::npos || close == std::string::npos || close <= open) return std::nullopt;
    std::string_view inside = std::string_view(text).substr(open + 1, close - open - 1);
    std::int64_t count = 0;
    while (!inside.empty() && inside.front() >= '0' && inside.front() <= '9') {
        count = count * 10 + (inside.front() - '0');
        inside.remove_prefix(1);
    }
    // No digits means a count of one, so "[ms]" is one millisecond.
    if (count == 0) count = 1;
    Datetime64Unit u;
    if (inside == "Y" || inside == "M") {
        u.months = true;
        // "[3Y]" gives months set and seconds 36.
        u.seconds = static_cast<decimal::i128>(count) * (inside == "Y" ? 12 : 1);
        return u;
    }
    static constexpr std::pair<std::string_view, std::int64_t> whole[] = {
        {"W", 604'800}, {"D", 86'400}, {"h", 3600}, {"m", 60}, {"s", 1}};
    static constexpr std::pair<std::string_view, std::int64_t> finer[] = {
        {"ms", 1'000}, {"us", 1'000'000}, {"ns", 1'000'000'000}, {"ps", 1'000'000'000'000},
        {"fs", 1'000'000'000'000'000}, {"as", 1'000'000'000'000'000'000}};
    for (const auto& [name, seconds] : whole) {
        if (inside == name) {
            // "[2h]" gives seconds 7200.
            u.seconds = static_cast<decimal::i128>(count) * seconds;
            return u;
        }
    }
    for (const auto& [name, steps] : finer) {
        if (inside == name) {
            // "[5ms]" gives seconds 5 and per_second 1000, a step of 5/1000 s.
            u.seconds = count;
            u.per_second = steps;
            return u;
        }
    }
    return std::nullopt;
}

}  // namespace tarnel::python
