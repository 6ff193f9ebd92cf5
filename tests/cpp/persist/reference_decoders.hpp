#pragma once
// Straightforward decoders kept as references for differential tests.
#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <string_view>

#include "tarnel/persist/value.hpp"
#include "tarnel/util/error.hpp"
#include "tarnel/util/limits.hpp"

namespace tarnel::persist::reference {

// Builds the whole value while the library's event parser reads the bytes.
util::Result<Value> eager_from_msgpack(std::span<const std::uint8_t> bytes,
                                       const util::Limits& limits = util::default_limits);
// Builds every value, and the position of each, while reading the text.
util::Result<Value> eager_from_json(std::string_view text, const util::Limits& limits = util::default_limits);
// Loads yaml-cpp's node graph, then walks it.
util::Result<Value> node_graph_from_yaml(std::string_view text, const util::Limits& limits = util::default_limits);

// Same kind, content and position all the way down: integers of the two
// widths and doubles by their bits are told apart, deferred containers
// decoded.
bool identical(const Value& a, const Value& b);

// Looks into `v` as readers do, in an order drawn from `seed`: nodes visited
// in random order, each container's kind, size and position read before it
// is decoded, some decoded and some left alone, some copied before they are
// decoded. Every node looked at must match the node at the same place in
// `expected`, and at the end `v` as a whole (and every copy) must be
// identical to it. The first difference, described; nullopt when none.
std::optional<std::string> random_access_mismatch(const Value& v, const Value& expected, std::uint32_t seed);

}  // namespace tarnel::persist::reference
