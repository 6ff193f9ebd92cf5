#pragma once
// The one data model every persisted structure is written against. JSON and
// MessagePack codecs encode it; YAML documents are read into it.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tarnel::persist {

struct Value;
struct Bytes {
    std::vector<std::uint8_t> data;
    bool operator==(const Bytes&) const = default;
};
using Array = std::vector<Value>;
// Maps keep their entries in written order; keys may be of any kind.
using Map = std::vector<std::pair<Value, Value>>;

struct Null {
    bool operator==(const Null&) const = default;
};

// An array or map of a decoded document (JSON, MessagePack or YAML) that is
// decoded when first looked into, so that what readers skip (unknown keys of
// a record) is never built. It shares the document, which keeps the text or
// bytes and where the larger containers end (lazy_document.hpp).
struct LazyDocument;
struct Deferred {
    std::shared_ptr<const LazyDocument> document;
    std::uint32_t offset = 0;  // of the container's first byte
    bool map = false;
    bool operator==(const Deferred&) const = default;
};

struct Value {
    using Storage =
        std::variant<Null, bool, std::int64_t, std::uint64_t, double, std::string, Bytes, Array, Map, Deferred>;
    // Mutable so that a deferred container can be decoded on first access
    // through a const value (values live within one call, on one thread);
    // get_if and is see only the decoded kinds.
    mutable Storage data;
    // Line and column (1-based) of the node's last character when read from
    // JSON; 0 when unknown. Not part of equality.
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    Value() = default;
    // Copies, moves and comparisons recurse; destruction does not, so that a
    // value at the decoders' depth bound can always be released.
    Value(const Value&) = default;
    Value(Value&&) noexcept = default;
    Value& operator=(const Value&) = default;
    Value& operator=(Value&&) noexcept = default;
    ~Value();
    Value(Null) {}                                   // NOLINT
    Value(bool b) : data(b) {}                       // NOLINT
    Value(std::int64_t i) : data(i) {}               // NOLINT
    Value(std::uint64_t u) : data(u) {}              // NOLINT
    Value(int i) : data(static_cast<std::int64_t>(i)) {}  // NOLINT
    Value(double d) : data(d) {}                     // NOLINT
    Value(std::string s) : data(std::move(s)) {}     // NOLINT
    Value(const char* s) : data(std::string(s)) {}   // NOLINT
    Value(Bytes b) : data(std::move(b)) {}           // NOLINT
    Value(Array a) : data(std::move(a)) {}           // NOLINT
    Value(Map m) : data(std::move(m)) {}             // NOLINT

    template <class T>
    [[nodiscard]] bool is() const {
        if (const auto* d = std::get_if<Deferred>(&data)) {
            if constexpr (std::is_same_v<T, Array>) return !d->map;
            if constexpr (std::is_same_v<T, Map>) return d->map;
            return false;
        }
        return std::holds_alternative<T>(data);
    }
    template <class T>
    [[nodiscard]] const T* get_if() const {
        if constexpr (std::is_same_v<T, Array> || std::is_same_v<T, Map>) decode_deferred();
        return std::get_if<T>(&data);
    }
    template <class T>
    [[nodiscard]] T* get_if() {
        if constexpr (std::is_same_v<T, Array> || std::is_same_v<T, Map>) decode_deferred();
        return std::get_if<T>(&data);
    }
    // Elements of an array, entries of a map (a deferred one stays
    // undecoded: readers check a count before looking in); 0 for other kinds.
    [[nodiscard]] std::size_t container_size() const;
    // Decodes a deferred container in place (its own elements, not theirs);
    // other values are left alone.
    void decode_deferred() const;

    // Integers compare by value whichever width holds them (codecs store
    // non-negative integers as unsigned).
    bool operator==(const Value& o) const;
};

// The elements of a deferred container, nested containers deferred in turn.
Value::Storage decode_level(const Deferred& d);
// The element or entry count in a deferred container's header.
std::size_t deferred_size(const Deferred& d);

}  // namespace tarnel::persist
