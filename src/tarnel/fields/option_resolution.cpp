/*
 * Matches a composed identifier's named and positional options to a metric's parameters, one
 * parameter at a time. The matcher copies the named options into a map and marks positional slots
 * as they are consumed. take must be called for each parameter in turn before finish, which
 * reports whatever was not consumed. Error messages are rendered from the error variant.
 */
#include "tarnel/fields/option_resolution.hpp"

#include <fmt/format.h>

namespace tarnel::fields {

std::string FromOptionError::message() const {
    struct Visitor {
        std::string operator()(const UnknownPositionalParameter& e) const {
            return fmt::format("Unknown positional parameter {}: {}", e.position, e.value);
        }
        std::string operator()(const UnknownNamedParameter& e) const {
            return fmt::format("Unknown named parameter {}: {}", e.name, e.value);
        }
        std::string operator()(const MissingNamedParameter& e) const {
            return fmt::format("Missing named parameter {}", e.name);
        }
        std::string operator()(const MissingNamedPosParameter& e) const {
            return fmt::format("Missing named positional parameter {}({})", e.name, e.position);
        }
        std::string operator()(const DuplicateParameter& e) const {
            return fmt::format("Duplicate parameter {}: {} and {} at position {}", e.name, e.named_value,
                               e.positional_value, e.position);
        }
    };
    return std::visit(Visitor{}, error);
}

OptionMatcher::OptionMatcher(const names::ComposedIdentifierRef& identifier)
    : identifier_(identifier), consumed_(identifier.positional.size(), false) {
    // insert_or_assign keeps the last value of a repeated key: a=1 followed by a=2 leaves a=2.
    for (const auto& [key, value] : identifier.named) named_.insert_or_assign(key, value);
}

std::expected<std::optional<std::string_view>, FromOptionError> OptionMatcher::take(std::size_t position,
                                                                                     std::string_view name,
                                                                                     bool positional, bool required) {
    std::optional<std::string_view> named;
    if (auto it = named_.find(name); it != named_.end()) {
        named = it->second;
        // Erasing the named entry is what lets finish tell consumed names from leftovers.
        named_.erase(it);
    }
    std::optional<std::string_view> given = named;
    // A positional parameter takes the slot at its own index; when the identifier has fewer
    // positional options than that, only a named value can supply it.
    if (positional && position < identifier_.positional.size()) {
        consumed_[position] = true;
        const std::string_view value = identifier_.positional[position];
        // Giving a parameter both by name and at its position is a duplicate, even when both texts
        // are equal.
        if (named) {
            return std::unexpected(FromOptionError{FromOptionError::DuplicateParameter{
                std::string(name), std::string(*named), std::string(value), position}});
        }
        given = value;
    }
    // A required parameter that is given neither way is reported with its name and position,
    // whether or not it is positional.
    if (!given && required) {
        return std::unexpected(FromOptionError{FromOptionError::MissingNamedPosParameter{std::string(name), position}});
    }
    return given;
}

std::expected<void, FromOptionError> OptionMatcher::finish() const {
    if (!named_.empty()) {
        // Only the first leftover name in key order is reported; positional leftovers are checked
        // only once no named ones remain.
        const auto& [key, value] = *named_.begin();
        return std::unexpected(
            FromOptionError{FromOptionError::UnknownNamedParameter{std::string(key), std::string(value)}});
    }
    for (std::size_t k = 0; k < consumed_.size(); ++k) {
        if (!consumed_[k]) {
            return std::unexpected(FromOptionError{
                FromOptionError::UnknownPositionalParameter{k, std::string(identifier_.positional[k])}});
        }
    }
    return {};
}

util::Status reject_options(const names::ComposedIdentifierRef& identifier) {
    if (auto rest = OptionMatcher(identifier).finish(); !rest) return util::fail(rest.error().to_error());
    return {};
}

}  // namespace tarnel::fields
