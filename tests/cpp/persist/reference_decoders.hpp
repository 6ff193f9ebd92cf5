#pragma once
// Straightforward decoders kept as references for differential tests.
#include <cstdint>
#include <span>
#include <string_view>

#include "tarnel/persist/value.hpp"
#include "tarnel/util/error.hpp"
#include "tarnel/util/limits.hpp"

namespace tarnel::persist::reference {

// Builds the whole value while the library's event parser reads the bytes.
util::Result<Value> eager_from_msgpack(std::span<const std::uint8_t> bytes,
                                       const util::Limits& limits = util::default_limits);
// Loads yaml-cpp's node graph, then walks it.
util::Result<Value> node_graph_from_yaml(std::string_view text, const util::Limits& limits = util::default_limits);

// Same kind and same content all the way down: integers of the two widths
// and doubles by their bits are told apart, deferred containers decoded.
bool identical(const Value& a, const Value& b);

}  // namespace tarnel::persist::reference
