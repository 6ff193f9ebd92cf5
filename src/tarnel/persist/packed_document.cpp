/*
 * Reads and writes packed documents. packed_item decodes the header at a byte into kind, header
 * size and count, which every walk here builds on. index_packed notes each container's end in one
 * pass, so packed_node can skip a non-empty container without walking it and leave it deferred;
 * packed_level later decodes one level of it. The append functions build a YAML record, where
 * containers get a placeholder count that finish_container fills in.
 */
#include "tarnel/persist/packed_document.hpp"

#include <msgpack.hpp>

#include <limits>
#include <string>

#include "tarnel/persist/utf8.hpp"
#include "tarnel/persist/yaml_scalar.hpp"

namespace tarnel::persist {
namespace {

// One MessagePack scalar, as the library's parser reads it.
class ScalarReader : public msgpack::null_visitor {
public:
    bool visit_nil() { return take(Value(Null{})); }
    bool visit_boolean(bool v) { return take(Value(v)); }
    bool visit_positive_integer(std::uint64_t v) { return take(Value(v)); }
    bool visit_negative_integer(std::int64_t v) { return take(Value(v)); }
    bool visit_float32(float v) { return take(Value(static_cast<double>(v))); }
    bool visit_float64(double v) { return take(Value(v)); }
    bool visit_str(const char* v, std::uint32_t size) {
        // An empty string may arrive with a null pointer, which is read as empty text.
        std::string_view text(v == nullptr ? "" : v, v == nullptr ? 0 : size);
        // Text that is not UTF-8 is kept as bytes; string readers report it.
        if (utf8_error(text)) return take(Value(bytes_of(v, size)));
        return take(Value(std::string(text)));
    }
    bool visit_bin(const char* v, std::uint32_t size) { return take(Value(bytes_of(v, size))); }
    // Errors are ignored; packed_node does not look at the parse result, so value stays as it was.
    void parse_error(std::size_t, std::size_t) {}
    void insufficient_bytes(std::size_t, std::size_t) {}

    Value value;

private:
    static Bytes bytes_of(const char* v, std::uint32_t size) {
        Bytes b;
        if (v != nullptr) b.data.assign(v, v + size);
        return b;
    }
    bool take(Value v) {
        value = std::move(v);
        return true;
    }
};

std::uint64_t big_endian(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < n; ++k) v = (v << 8) | p[k];
    return v;
}

void append_big_endian(std::vector<std::uint8_t>& out, std::uint64_t v, std::size_t n) {
    // Writes the low n bytes of v, most significant first: 300 in 2 bytes gives 01 2C.
    for (std::size_t k = n; k > 0; --k) out.push_back(static_cast<std::uint8_t>(v >> (8 * (k - 1))));
}

// A scalar of a YAML record: nil, plain text (a string) or a kept string (bytes).
Value yaml_scalar(const std::uint8_t* p, const PackedItem& item) {
    if (*p == 0xC0) return Value(Null{});
    std::string text(reinterpret_cast<const char*>(p + item.header), static_cast<std::size_t>(item.count));
    // Bin markers mark a string kept as it is; string markers hold plain text, resolved by the
    // core schema.
    const bool kept = *p == 0xC4 || *p == 0xC5 || *p == 0xC6;
    return kept ? Value(std::move(text)) : resolve_plain_scalar(text);
}

// Where a container of the document ends: noted, or found by reading it.
std::size_t container_end(const PackedDocument& doc, std::size_t pos) {
    // Falls back to walking the container when no end was noted for this offset.
    if (auto end = doc.extents.end_of(static_cast<std::uint32_t>(pos))) return *end;
    return packed_end(doc, pos);
}

}  // namespace

PackedItem packed_item(const std::uint8_t* p) {
    const std::uint8_t m = *p;
    // Positive and negative fixints: the whole value is in the marker.
    if (m <= 0x7F || m >= 0xE0) return {PackedItem::Scalar, 1, 0};
    if (m <= 0x8F) return {PackedItem::Map, 1, m & 0x0Fu};
    if (m <= 0x9F) return {PackedItem::Array, 1, m & 0x0Fu};
    // Fixstr: the low five bits are the length, so 0xA5 is followed by 5 bytes.
    if (m <= 0xBF) return {PackedItem::Scalar, 1, m & 0x1Fu};
    switch (m) {
        case alias_marker: return {PackedItem::Alias, 5, big_endian(p + 1, 4)};
        case 0xC4: case 0xD9: return {PackedItem::Scalar, 2, big_endian(p + 1, 1)};
        case 0xC5: case 0xDA: return {PackedItem::Scalar, 3, big_endian(p + 1, 2)};
        case 0xC6: case 0xDB: return {PackedItem::Scalar, 5, big_endian(p + 1, 4)};
        case 0xCA: return {PackedItem::Scalar, 1, 4};
        case 0xCB: return {PackedItem::Scalar, 1, 8};
        case 0xCC: case 0xD0: return {PackedItem::Scalar, 1, 1};
        case 0xCD: case 0xD1: return {PackedItem::Scalar, 1, 2};
        case 0xCE: case 0xD2: return {PackedItem::Scalar, 1, 4};
        case 0xCF: case 0xD3: return {PackedItem::Scalar, 1, 8};
        case 0xDC: return {PackedItem::Array, 3, big_endian(p + 1, 2)};
        case 0xDD: return {PackedItem::Array, 5, big_endian(p + 1, 4)};
        case 0xDE: return {PackedItem::Map, 3, big_endian(p + 1, 2)};
        case 0xDF: return {PackedItem::Map, 5, big_endian(p + 1, 4)};
        default: return {PackedItem::Scalar, 1, 0};  // nil, false, true
    }
}

std::size_t packed_end(const PackedDocument& doc, std::size_t pos) {
    // remaining counts the items still to skip, and a container adds its elements. For 92 01 02:
    // the array adds 2, each fixint moves one byte, and the end is pos + 3.
    std::uint64_t remaining = 1;
    while (remaining > 0) {
        --remaining;
        const PackedItem item = packed_item(doc.bytes.data() + pos);
        pos += item.header + (item.kind == PackedItem::Scalar ? item.count : 0);
        remaining += item.elements();
    }
    return pos;
}

Value packed_node(const std::shared_ptr<const LazyDocument>& owner, const PackedDocument& doc, std::size_t& pos) {
    const std::uint8_t* p = doc.bytes.data() + pos;
    const PackedItem item = packed_item(p);
    switch (item.kind) {
        case PackedItem::Alias: {
            pos += item.header;
            // A copy, so following the anchor does not move pos.
            std::size_t node = doc.anchors[static_cast<std::size_t>(item.count)];
            return packed_node(owner, doc, node);  // an anchor's node is never an alias
        }
        case PackedItem::Scalar: {
            if (doc.yaml) {
                pos += item.header + item.count;
                return yaml_scalar(p, item);
            }
            ScalarReader reader;
            (void)msgpack::parse(reinterpret_cast<const char*>(doc.bytes.data()), doc.bytes.size(), pos, reader);
            return std::move(reader.value);
        }
        case PackedItem::Array:
        case PackedItem::Map: {
            const bool map = item.kind == PackedItem::Map;
            // Empty containers are built at once rather than deferred.
            if (item.count == 0) {
                pos += item.header;
                return map ? Value(Map{}) : Value(Array{});
            }
            Value v(Null{});
            // The Deferred holds the shared document, keeping its bytes alive while any deferred
            // value refers to them; 32-bit offsets fit MessagePack input because from_msgpack
            // bounds its size to that range.
            v.data = Deferred{owner, static_cast<std::uint32_t>(pos), map};
            pos = container_end(doc, pos);
            return v;
        }
    }
    return Value(Null{});
}

Value::Storage packed_level(const std::shared_ptr<const LazyDocument>& owner, const PackedDocument& doc,
                            std::uint32_t offset) {
    const PackedItem item = packed_item(doc.bytes.data() + offset);
    std::size_t pos = offset + item.header;
    // The count was bounded by the input's size when the document was read.
    const auto n = static_cast<std::size_t>(item.count);
    // Anything not an array is read as a map; offset must start a container.
    if (item.kind == PackedItem::Array) {
        Array items;
        items.reserve(n);
        for (std::size_t k = 0; k < n; ++k) items.push_back(packed_node(owner, doc, pos));
        return items;
    }
    Map entries;
    entries.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        // The key is read into its own variable first: both calls advance pos, and the order of
        // evaluating emplace_back's arguments is unspecified.
        Value key = packed_node(owner, doc, pos);
        entries.emplace_back(std::move(key), packed_node(owner, doc, pos));
    }
    return entries;
}

// Keeps a stack of open containers with their unread elements; each leaf item (a scalar, alias or
// empty container) completes one element. For 91 91 01, the scalar ends both arrays, closing each
// at offset 3.
void index_packed(PackedDocument& doc) {
    struct Open {
        std::uint64_t remaining;
        std::size_t slot;
    };
    std::vector<Open> open;
    std::size_t pos = 0;
    // A do-while, so a root scalar is read once and the loop ends with nothing open.
    do {
        const PackedItem item = packed_item(doc.bytes.data() + pos);
        if (item.elements() > 0) {
            open.push_back(Open{item.elements(), doc.extents.open(static_cast<std::uint32_t>(pos))});
            pos += item.header;
            continue;
        }
        pos += item.header + (item.kind == PackedItem::Scalar ? item.count : 0);
        // One element done; it may complete its container, and so on upwards.
        while (!open.empty() && --open.back().remaining == 0) {
            doc.extents.close(open.back().slot, static_cast<std::uint32_t>(pos));
            open.pop_back();
        }
    } while (!open.empty());
}

void append_nil(std::vector<std::uint8_t>& out) { out.push_back(0xC0); }

void append_scalar(std::vector<std::uint8_t>& out, bool plain, std::string_view text) {
    const std::size_t n = text.size();
    // Markers of a string or bytes with a length of 1, 2 or 4 bytes.
    static constexpr std::uint8_t string_markers[] = {0xD9, 0xDA, 0xDB};
    static constexpr std::uint8_t bytes_markers[] = {0xC4, 0xC5, 0xC6};
    const std::uint8_t* markers = plain ? string_markers : bytes_markers;
    // Only plain text uses fixstr; kept text always takes a bin marker so decoding can tell the
    // two apart. For example, 300 bytes of plain text give width 1, marker 0xDA and a 2-byte
    // length.
    if (plain && n < 32) {
        out.push_back(static_cast<std::uint8_t>(0xA0 | n));
    } else {
        const int width = n <= 0xFF ? 0 : n <= 0xFFFF ? 1 : 2;
        out.push_back(markers[width]);
        append_big_endian(out, n, std::size_t{1} << width);
    }
    out.insert(out.end(), text.begin(), text.end());
}

void append_alias(std::vector<std::uint8_t>& out, std::uint32_t anchor) {
    out.push_back(alias_marker);
    append_big_endian(out, anchor, 4);
}

void append_container(std::vector<std::uint8_t>& out, bool map) {
    // Always the 32-bit form with a zero count, so finish_container can overwrite the same four
    // bytes whatever the final count is.
    out.push_back(map ? 0xDF : 0xDD);
    append_big_endian(out, 0, 4);
}

void finish_container(std::vector<std::uint8_t>& out, std::size_t header, std::uint32_t entries) {
    // header is the offset of the marker; the count goes big-endian into the four bytes after it.
    for (std::size_t k = 0; k < 4; ++k) out[header + 1 + k] = static_cast<std::uint8_t>(entries >> (8 * (3 - k)));
}

}  // namespace tarnel::persist
