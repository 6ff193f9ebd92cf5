/*
 * Stores locals in insertion order and keeps a name-to-position index once the list outgrows the
 * threshold. After that, every new name is added to the index as well. Lookups use the index when
 * it exists and a linear scan otherwise.
 */
#include "tarnel/eval/local_variable_registry.hpp"

namespace tarnel::eval {

std::size_t LocalVariableRegistry::find(std::string_view name) const {
    if (!index_.empty()) {
        auto it = index_.find(name);
        // Not found is reported as entries_.size(), the position a new entry would take.
        return it == index_.end() ? entries_.size() : it->second;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].first == name) return i;
    return entries_.size();
}

void LocalVariableRegistry::insert(std::string_view name, decimal::Decimal value) {
    const std::size_t i = find(name);
    if (i < entries_.size()) {
        entries_[i].second = value;
        return;
    }
    // `i` was the not-found value, which equals the new entry's position, so it is the right index
    // value.
    entries_.emplace_back(std::string(name), value);
    if (!index_.empty()) {
        index_.emplace(entries_.back().first, i);
    } else if (entries_.size() > index_threshold) {
        index_.reserve(entries_.size() * 2);
        for (std::size_t k = 0; k < entries_.size(); ++k) index_.emplace(entries_[k].first, k);
    }
}

// The pointer refers into the vector and is invalidated when a later insert of a new name
// reallocates it.
const decimal::Decimal* LocalVariableRegistry::get(std::string_view name) const {
    const std::size_t i = find(name);
    return i < entries_.size() ? &entries_[i].second : nullptr;
}

}  // namespace tarnel::eval
