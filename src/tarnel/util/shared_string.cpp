/*
 * Shares one empty string among all default-constructed values and renders the diagnostic form
 * through debug_quote.
 */
#include "tarnel/util/shared_string.hpp"

namespace tarnel::util {

const std::shared_ptr<const std::string>& SharedString::empty_text() {
    static const auto empty = std::make_shared<const std::string>();
    return empty;
}

std::string SharedString::debug() const { return "SharedString(" + debug_quote(view()) + ")"; }

}  // namespace tarnel::util
