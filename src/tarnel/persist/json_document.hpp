#pragma once
// A checked JSON text whose containers are decoded one level at a time (see
// Deferred) by the reader's own lexer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tarnel/persist/container_extents.hpp"
#include "tarnel/persist/line_index.hpp"
#include "tarnel/persist/value.hpp"

namespace tarnel::persist {

struct JsonDocument {
    std::string text;
    ContainerExtents extents;
    LineIndex lines;
};

// The elements of the container at `offset`, nested containers deferred.
Value::Storage json_level(const std::shared_ptr<const LazyDocument>& owner, const JsonDocument& doc,
                          std::uint32_t offset);
// The element or entry count of the container at `offset`.
std::size_t json_size(const JsonDocument& doc, std::uint32_t offset);

}  // namespace tarnel::persist
