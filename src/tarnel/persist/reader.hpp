#pragma once
// Helpers that every persisted type's reader uses, so that all read errors
// share one wording:
//   missing field `end`
//   duplicate field `tree`
//   unknown variant `Foo`, expected one of `Literal`, `Identifier`
//   invalid length 1, expected struct Window with 2 elements
//   invalid type: boolean `true`, expected a string
//   invalid value: string "x", expected a Decimal type representing a fixed-point number
//   variant index 0 <= i < 9
// A node read from JSON carries its position; errors raised at that node end
// with " at line L column C".
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tarnel/persist/value.hpp"
#include "tarnel/util/error.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::persist {

// The value type `T` of a reader `Read`: a callable from `const Value&` to `util::Result<T>`.
template <class Read>
using read_value_t = typename std::invoke_result_t<Read&, const Value&>::value_type;

// "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
// "byte array", "unit value", "sequence", "map".
std::string describe(const Value& v);

// An error about node `at` (position appended when the node has one).
util::Error read_error(const Value& at, std::string message);
util::Error invalid_type(const Value& at, std::string_view expected);
util::Error invalid_value(const Value& at, std::string_view expected);
util::Error invalid_length(const Value& at, std::size_t length, std::string_view expected);
util::Error missing_field(const Value& at, std::string_view field);
util::Error duplicate_field(const Value& at, std::string_view field);
util::Error unknown_variant(const Value& at, std::string_view variant, std::span<const std::string_view> expected);

// A record: a map keyed by field name (unknown keys skipped, duplicates an
// error; in MessagePack a key may also be the field's index) or an array of
// the field values in order (another count: invalid length naming `expected`,
// e.g. "struct Window with 2 elements"). `v` and the field names must outlive
// the reader.
class RecordReader {
public:
    static util::Result<RecordReader> open(const Value& v, std::string_view expected,
                                           std::span<const std::string_view> fields);
    // The field's value, or "missing field `name`".
    util::Result<const Value*> required(std::string_view name) const;
    // The field's value or nullptr when absent.
    const Value* optional(std::string_view name) const;

    // The field read by `read`, or "missing field `name`" when absent.
    template <class Read>
    util::Result<read_value_t<Read>> read(std::string_view name, Read&& read) const {
        TARNEL_ASSIGN_OR_RETURN(const Value* value, required(name));
        return std::invoke(read, *value);
    }
    // The field read by `read`, or nullopt when absent.
    template <class Read>
    util::Result<std::optional<read_value_t<Read>>> read_optional(std::string_view name, Read&& read) const {
        const Value* value = optional(name);
        if (value == nullptr) return std::nullopt;
        TARNEL_ASSIGN_OR_RETURN(auto&& result, std::invoke(read, *value));
        return std::optional<read_value_t<Read>>(std::move(result));
    }
    // "missing field" for the first absent field, in declaration order. A
    // record that reports a bad field before a missing one reads its fields
    // with read_optional, then calls this.
    util::Status require_all() const;

private:
    const Value* node_ = nullptr;
    std::vector<std::string_view> fields_;
    std::vector<const Value*> values_;  // parallel to fields_
};

// An externally tagged enumeration value: a bare variant name (string, or
// bytes; in MessagePack also an integer index) or a one-entry map from the
// name/index to the payload. `payload` is nullptr for a bare name.
struct EnumValue {
    std::size_t index;
    const Value* payload;
    const Value* node;
};
// `enum_name` is the type name: a value of the wrong kind reads "invalid
// type: ..., expected enum NumExpr".
util::Result<EnumValue> read_enum(const Value& v, std::string_view enum_name, std::span<const std::string_view> variants);
// The payload of a variant that needs one; a bare name fails with "invalid
// type: unit variant, expected newtype variant" (or `kind`, e.g. "tuple variant").
util::Result<const Value*> require_payload(const EnumValue& e, std::string_view kind = "newtype variant");
// A variant without payload: a bare name, or a map to null.
util::Status require_unit(const EnumValue& e);
// The payload of a newtype variant, read by `read`.
template <class Read>
util::Result<read_value_t<Read>> read_newtype(const EnumValue& e, Read&& read) {
    TARNEL_ASSIGN_OR_RETURN(const Value* payload, require_payload(e));
    return std::invoke(read, *payload);
}

// A tuple payload of exactly `n` elements (another count: invalid length
// naming `expected`, e.g. "tuple variant NumExpr::Add with 2 elements"; not a
// sequence: invalid type naming the expectation without " with n elements").
util::Result<std::span<const Value>> read_tuple(const Value& v, std::size_t n, std::string_view expected);

// A variant without payload, given by name or index: its index.
util::Result<std::size_t> read_unit_variant(const Value& v, std::string_view enum_name,
                                            std::span<const std::string_view> variants);

// One row of a variant table: the variant's persisted name and the reader of
// its enum value (which asks for the payload it needs).
template <class Read>
struct Variant {
    std::string_view name;
    Read read;
};

// The variants of an enumeration in index order (MessagePack may give a
// variant by its index), each with its reader.
template <class Read, std::size_t N>
class VariantTable {
public:
    constexpr explicit VariantTable(const Variant<Read> (&variants)[N]) {
        for (std::size_t k = 0; k < N; ++k) {
            names_[k] = variants[k].name;
            readers_[k] = variants[k].read;
        }
    }
    [[nodiscard]] constexpr std::string_view name(std::size_t index) const { return names_[index]; }
    [[nodiscard]] constexpr std::span<const std::string_view> names() const { return names_; }

    // Reads `v` as an enum value of `enum_name` and calls its variant's reader
    // with `args...` followed by the EnumValue.
    template <class... Args>
    auto read(const Value& v, std::string_view enum_name, Args&&... args) const
        -> std::invoke_result_t<const Read&, Args..., const EnumValue&> {
        TARNEL_ASSIGN_OR_RETURN(const EnumValue e, read_enum(v, enum_name, names_));
        return std::invoke(readers_[e.index], std::forward<Args>(args)..., e);
    }

private:
    std::array<std::string_view, N> names_{};
    std::array<Read, N> readers_{};
};

template <class Read, std::size_t N>
constexpr VariantTable<Read, N> variant_table(const Variant<Read> (&variants)[N]) {
    return VariantTable<Read, N>(variants);
}

util::Result<std::string> read_string(const Value& v, std::string_view expected = "a string");
util::Result<std::uint64_t> read_u64(const Value& v, std::string_view expected = "u64");
util::Result<std::int64_t> read_i64(const Value& v, std::string_view expected = "i64");
util::Result<bool> read_bool(const Value& v, std::string_view expected = "a boolean");
util::Result<std::span<const Value>> read_array(const Value& v, std::string_view expected = "a sequence");
util::Result<const Map*> read_map(const Value& v, std::string_view expected = "a map");

// A sequence whose items `read_one` reads; the first failing item's error.
template <class ReadOne>
util::Result<std::vector<read_value_t<ReadOne>>> read_list(const Value& v, ReadOne&& read_one) {
    TARNEL_ASSIGN_OR_RETURN(const std::span<const Value> items, read_array(v));
    std::vector<read_value_t<ReadOne>> out;
    out.reserve(items.size());
    for (const Value& item : items) {
        TARNEL_ASSIGN_OR_RETURN(auto&& one, std::invoke(read_one, item));
        out.push_back(std::move(one));
    }
    return out;
}

// The reader of a list of what `read_one` reads, for RecordReader::read.
template <class ReadOne>
auto list_of(ReadOne read_one) {
    return [read_one = std::move(read_one)](const Value& v) { return read_list(v, read_one); };
}

// A two-element sequence ("a tuple of size 2"), its items read by `first` and `second`.
template <class ReadFirst, class ReadSecond>
util::Result<std::pair<read_value_t<ReadFirst>, read_value_t<ReadSecond>>> read_pair(const Value& v, ReadFirst&& first,
                                                                                     ReadSecond&& second) {
    TARNEL_ASSIGN_OR_RETURN(const std::span<const Value> items, read_tuple(v, 2, "a tuple of size 2"));
    TARNEL_ASSIGN_OR_RETURN(auto&& a, std::invoke(first, items[0]));
    TARNEL_ASSIGN_OR_RETURN(auto&& b, std::invoke(second, items[1]));
    return std::pair(std::move(a), std::move(b));
}

}  // namespace tarnel::persist
