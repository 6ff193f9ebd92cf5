#pragma once
// Documents in MessagePack form, decoded one container level at a time (see
// Deferred): a MessagePack document once checked, or a YAML document
// recorded from the parser's events in the same form. A YAML record differs
// in three ways: a plain scalar is a string of its text, resolved by the core
// schema when decoded, and a scalar that stays a string (quoted, or tagged
// !!str) is bytes; an alias is a reference to the node of its anchor (marker
// 0xC1, which MessagePack never uses, then the anchor's number); and every
// container header has a 32-bit count, written when the container ends.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "tarnel/persist/container_extents.hpp"
#include "tarnel/persist/value.hpp"

namespace tarnel::persist {

struct PackedDocument {
    std::vector<std::uint8_t> bytes;
    ContainerExtents extents;
    bool yaml = false;
    std::vector<std::uint32_t> anchors;  // YAML: the node of each anchor, by number
};

// What starts at a byte of a packed document.
struct PackedItem {
    enum Kind : std::uint8_t { Scalar, Array, Map, Alias } kind;
    std::uint8_t header;  // bytes of the marker and its length or number
    // Scalar: bytes after the header; container: entries; alias: the anchor.
    std::uint64_t count;
    [[nodiscard]] std::uint64_t elements() const { return kind == Map ? 2 * count : kind == Array ? count : 0; }
};
PackedItem packed_item(const std::uint8_t* p);

// The node at `pos`, which moves past it: a scalar decoded, a non-empty
// container deferred, an alias resolved to its anchor's node.
Value packed_node(const std::shared_ptr<const LazyDocument>& owner, const PackedDocument& doc, std::size_t& pos);
// The elements of the container at `offset`, nested containers deferred.
Value::Storage packed_level(const std::shared_ptr<const LazyDocument>& owner, const PackedDocument& doc,
                            std::uint32_t offset);
// Where the item at `pos` ends.
std::size_t packed_end(const PackedDocument& doc, std::size_t pos);

// Notes the extents of a checked MessagePack document's containers.
void index_packed(PackedDocument& doc);

// Writing a YAML record.
inline constexpr std::uint8_t alias_marker = 0xC1;
void append_nil(std::vector<std::uint8_t>& out);
// `plain`: text to resolve when decoded; otherwise a string as it is.
void append_scalar(std::vector<std::uint8_t>& out, bool plain, std::string_view text);
void append_alias(std::vector<std::uint8_t>& out, std::uint32_t anchor);
// A header whose count is written by `finish_container`.
void append_container(std::vector<std::uint8_t>& out, bool map);
void finish_container(std::vector<std::uint8_t>& out, std::size_t header, std::uint32_t entries);

}  // namespace tarnel::persist
