/*
 * Turns data-model values into the parts that persisted types are built from, and words every read
 * failure the same way. Each read_* helper accepts the value kinds it allows. Otherwise it returns
 * a failed Result: invalid type for a wrong kind, invalid value for an out-of-range number. All
 * error builders go through read_error, which appends the node's position when one is known.
 * RecordReader::open maps field names to values once, from a map or an array; required, optional
 * and require_all then look fields up by name. read_enum resolves a variant name or index, and
 * require_payload and require_unit then check what it carries.
 */
#include "tarnel/persist/reader.hpp"

#include <limits>

#include <fmt/format.h>

#include "tarnel/persist/float_text.hpp"
#include "tarnel/persist/utf8.hpp"
#include "tarnel/util/quote.hpp"

namespace tarnel::persist {
namespace {

// "struct Window with 2 elements" names the sequence form; a value of the
// wrong kind is reported against "struct Window".
std::string_view without_element_count(std::string_view expected) {
    // The last " with " is used, and 6 skips past it. For "struct Window with 2 elements": pos is
    // 13, tail is "2 elements", digits is 1, the remaining tail is " elements", and the result is
    // "struct Window".
    const auto pos = expected.rfind(" with ");
    if (pos == std::string_view::npos) return expected;
    std::string_view tail = expected.substr(pos + 6);
    std::size_t digits = 0;
    while (digits < tail.size() && tail[digits] >= '0' && tail[digits] <= '9') ++digits;
    // With no digits after " with ", the text is not a count form and stays whole.
    if (digits == 0) return expected;
    tail.remove_prefix(digits);
    // Any other trailing text keeps the full expectation.
    if (tail == " elements" || tail == " element") return expected.substr(0, pos);
    return expected;
}

std::string bytes_as_text(const Bytes& b) {
    std::string s(b.data.begin(), b.data.end());
    // Valid UTF-8 is shown as it is.
    if (!utf8_error(s)) return s;
    // Shown only in messages: replace what is not UTF-8.
    std::string out;
    // Once the text is not valid UTF-8, every byte from 0x80 up becomes its own U+FFFD, including
    // bytes that belong to well-formed sequences.
    for (unsigned char c : b.data) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else
            out += "\xEF\xBF\xBD";
    }
    return out;
}

// The text of a name given as a string or bytes; nullopt for other kinds.
std::optional<std::string> name_text(const Value& v) {
    if (const auto* s = v.get_if<std::string>()) return *s;
    // A bytes name goes through bytes_as_text, so it is compared in its replaced form.
    if (const auto* b = v.get_if<Bytes>()) return bytes_as_text(*b);
    return std::nullopt;
}

std::optional<std::uint64_t> as_index(const Value& v) {
    if (const auto* u = v.get_if<std::uint64_t>()) return *u;
    // A negative int64 is not an index and gives nullopt, like any other kind.
    if (const auto* i = v.get_if<std::int64_t>())
        if (*i >= 0) return static_cast<std::uint64_t>(*i);
    return std::nullopt;
}

// A linear scan where the first match wins.
std::optional<std::size_t> find_name(std::span<const std::string_view> names, std::string_view name) {
    for (std::size_t k = 0; k < names.size(); ++k)
        if (names[k] == name) return k;
    return std::nullopt;
}

// Resolves a variant given by name or index.
util::Result<std::size_t> variant_index(const Value& id, std::span<const std::string_view> variants) {
    // Names are tried first, so the string "0" is looked up as a name, not as index 0.
    if (auto name = name_text(id)) {
        if (auto k = find_name(variants, *name)) return *k;
        return util::fail(unknown_variant(id, *name, variants));
    }
    if (id.is<std::uint64_t>() || id.is<std::int64_t>()) {
        auto index = as_index(id);
        // A negative integer fails here too. With 3 variants the message reads "variant index 0 <=
        // i < 3".
        if (index && *index < variants.size()) return static_cast<std::size_t>(*index);
        return util::fail(invalid_value(id, fmt::format("variant index 0 <= i < {}", variants.size())));
    }
    return util::fail(invalid_type(id, "variant identifier"));
}

}  // namespace

std::string describe(const Value& v) {
    struct Visitor {
        std::string operator()(const Null&) const { return "unit value"; }
        std::string operator()(bool b) const { return fmt::format("boolean `{}`", b); }
        std::string operator()(std::int64_t i) const { return fmt::format("integer `{}`", i); }
        std::string operator()(std::uint64_t u) const { return fmt::format("integer `{}`", u); }
        std::string operator()(double d) const { return fmt::format("floating point `{}`", float_display(d)); }
        std::string operator()(const std::string& s) const {
            return "string " + util::quote(s, util::Escapes::ByteControls);
        }
        std::string operator()(const Bytes&) const { return "byte array"; }
        std::string operator()(const Array&) const { return "sequence"; }
        std::string operator()(const Map&) const { return "map"; }
        // A deferred container is named by its flag, without decoding it.
        std::string operator()(const Deferred& d) const { return d.map ? "map" : "sequence"; }
    };
    return std::visit(Visitor{}, v.data);
}

util::Error read_error(const Value& at, std::string message) {
    if (at.line != 0) message += fmt::format(" at line {} column {}", at.line, at.column);
    return util::Error(std::move(message));
}

util::Error invalid_type(const Value& at, std::string_view expected) {
    return read_error(at, fmt::format("invalid type: {}, expected {}", describe(at), expected));
}

util::Error invalid_value(const Value& at, std::string_view expected) {
    return read_error(at, fmt::format("invalid value: {}, expected {}", describe(at), expected));
}

// Reports the count given, not describe(at).
util::Error invalid_length(const Value& at, std::size_t length, std::string_view expected) {
    return read_error(at, fmt::format("invalid length {}, expected {}", length, expected));
}

util::Error missing_field(const Value& at, std::string_view field) {
    return read_error(at, fmt::format("missing field `{}`", field));
}

util::Error duplicate_field(const Value& at, std::string_view field) {
    return read_error(at, fmt::format("duplicate field `{}`", field));
}

util::Error unknown_variant(const Value& at, std::string_view variant, std::span<const std::string_view> expected) {
    std::string message = fmt::format("unknown variant `{}`, ", variant);
    // The wording depends on the count. With three variants it reads "expected one of `A`, `B`,
    // `C`".
    if (expected.empty()) {
        message += "there are no variants";
    } else if (expected.size() == 1) {
        message += fmt::format("expected `{}`", expected[0]);
    } else if (expected.size() == 2) {
        message += fmt::format("expected `{}` or `{}`", expected[0], expected[1]);
    } else {
        message += "expected one of ";
        for (std::size_t k = 0; k < expected.size(); ++k) {
            if (k > 0) message += ", ";
            message += fmt::format("`{}`", expected[k]);
        }
    }
    return read_error(at, std::move(message));
}

util::Result<RecordReader> RecordReader::open(const Value& v, std::string_view expected,
                                              std::span<const std::string_view> fields) {
    RecordReader r;
    // The reader keeps pointers into v, so v must outlive it.
    r.node_ = &v;
    r.fields_.assign(fields.begin(), fields.end());
    // Every slot starts as nullptr, and a null slot means the field is absent.
    r.values_.assign(fields.size(), nullptr);
    // Counts are checked before a deferred container is decoded.
    if (v.is<Array>()) {
        if (v.container_size() != fields.size()) return util::fail(invalid_length(v, v.container_size(), expected));
        v.decode_deferred();
        const auto& arr = std::get<Array>(v.data);
        // The array form fills every slot in order, so require_all cannot fail after it.
        for (std::size_t k = 0; k < fields.size(); ++k) r.values_[k] = &arr[k];
        return r;
    }
    const auto* map = v.get_if<Map>();
    // get_if decodes a deferred map. For a wrong kind the count is dropped: a boolean reads
    // "invalid type: boolean `true`, expected struct Window".
    if (map == nullptr) return util::fail(invalid_type(v, without_element_count(expected)));
    for (const auto& [key, value] : *map) {
        std::optional<std::size_t> slot;
        // String or bytes keys match by name, and integer keys match by index. An index at or past
        // the field count is skipped, like an unknown name.
        if (auto name = name_text(key)) {
            slot = find_name(fields, *name);
        } else if (auto index = as_index(key)) {
            if (*index < fields.size()) slot = static_cast<std::size_t>(*index);
        } else {
            // Any other key kind, such as a bool or null, fails the whole record.
            return util::fail(invalid_type(key, "field identifier"));
        }
        if (!slot) continue;
        // A name and an index for the same field also collide here. The error is placed at the
        // second key.
        if (r.values_[*slot] != nullptr) return util::fail(duplicate_field(key, fields[*slot]));
        r.values_[*slot] = &value;
    }
    return r;
}

util::Result<const Value*> RecordReader::required(std::string_view name) const {
    if (const Value* v = optional(name)) return v;
    // The error points at the record node, because the field has no node.
    return util::fail(missing_field(*node_, name));
}

// A name that is not among the declared fields gives nullptr, the same as an absent field.
const Value* RecordReader::optional(std::string_view name) const {
    for (std::size_t k = 0; k < fields_.size(); ++k)
        if (fields_[k] == name) return values_[k];
    return nullptr;
}

util::Status RecordReader::require_all() const {
    // Reports the first absent field in declaration order.
    for (std::size_t k = 0; k < fields_.size(); ++k)
        if (values_[k] == nullptr) return util::fail(missing_field(*node_, fields_[k]));
    return {};
}

util::Result<EnumValue> read_enum(const Value& v, std::string_view enum_name,
                                  std::span<const std::string_view> variants) {
    if (v.is<Map>()) {
        // The entry count is checked before decoding: an empty map reads "invalid length 0,
        // expected map with a single key".
        if (v.container_size() != 1) return util::fail(invalid_length(v, v.container_size(), "map with a single key"));
        v.decode_deferred();
        // front() is reached only with exactly one entry, and payload points into the decoded map.
        const auto& [key, payload] = std::get<Map>(v.data).front();
        TARNEL_ASSIGN_OR_RETURN(const std::size_t index, variant_index(key, variants));
        return EnumValue{index, &payload, &v};
    }
    // Arrays, booleans, null and doubles fall through to "invalid type: ..., expected enum
    // NumExpr".
    if (v.is<std::string>() || v.is<Bytes>() || v.is<std::uint64_t>() || v.is<std::int64_t>()) {
        TARNEL_ASSIGN_OR_RETURN(const std::size_t index, variant_index(v, variants));
        return EnumValue{index, nullptr, &v};
    }
    return util::fail(invalid_type(v, fmt::format("enum {}", enum_name)));
}

util::Result<const Value*> require_payload(const EnumValue& e, std::string_view kind) {
    if (e.payload != nullptr) return e.payload;
    // The error is placed at the enum node, because there is no payload node.
    return util::fail(read_error(*e.node, fmt::format("invalid type: unit variant, expected {}", kind)));
}

util::Status require_unit(const EnumValue& e) {
    // A map to null also counts as unit. Any other payload is an invalid type at the payload.
    if (e.payload == nullptr || e.payload->is<Null>()) return {};
    return util::fail(invalid_type(*e.payload, "unit"));
}

util::Result<std::size_t> read_unit_variant(const Value& v, std::string_view enum_name,
                                            std::span<const std::string_view> variants) {
    TARNEL_ASSIGN_OR_RETURN(const EnumValue e, read_enum(v, enum_name, variants));
    TARNEL_TRY(require_unit(e));
    return e.index;
}

util::Result<std::span<const Value>> read_tuple(const Value& v, std::size_t n, std::string_view expected) {
    // The kind is checked before the count, so a wrong kind's message omits " with n elements".
    // The count is checked before decoding.
    if (!v.is<Array>()) return util::fail(invalid_type(v, without_element_count(expected)));
    if (v.container_size() != n) return util::fail(invalid_length(v, v.container_size(), expected));
    v.decode_deferred();
    // The span points into v's decoded array and is valid while v is.
    return std::span<const Value>(std::get<Array>(v.data));
}

util::Result<std::string> read_string(const Value& v, std::string_view expected) {
    if (const auto* s = v.get_if<std::string>()) return *s;
    if (const auto* b = v.get_if<Bytes>()) {
        std::string s(b->data.begin(), b->data.end());
        // Unlike names, byte strings must be valid UTF-8, and the UTF-8 check's message is
        // reported.
        if (auto bad = utf8_error(s)) return util::fail(read_error(v, std::move(*bad)));
        return s;
    }
    return util::fail(invalid_type(v, expected));
}

util::Result<std::uint64_t> read_u64(const Value& v, std::string_view expected) {
    if (const auto* u = v.get_if<std::uint64_t>()) return *u;
    if (const auto* i = v.get_if<std::int64_t>()) {
        // A negative int64 is an invalid value, not an invalid type: "invalid value: integer `-1`,
        // expected u64".
        if (*i >= 0) return static_cast<std::uint64_t>(*i);
        return util::fail(invalid_value(v, expected));
    }
    return util::fail(invalid_type(v, expected));
}

util::Result<std::int64_t> read_i64(const Value& v, std::string_view expected) {
    if (const auto* i = v.get_if<std::int64_t>()) return *i;
    if (const auto* u = v.get_if<std::uint64_t>()) {
        // A uint64 above the int64 maximum is an invalid value.
        if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(*u);
        return util::fail(invalid_value(v, expected));
    }
    return util::fail(invalid_type(v, expected));
}

util::Result<bool> read_bool(const Value& v, std::string_view expected) {
    // Integers are not converted to booleans.
    if (const auto* b = v.get_if<bool>()) return *b;
    return util::fail(invalid_type(v, expected));
}

util::Result<std::span<const Value>> read_array(const Value& v, std::string_view expected) {
    // get_if decodes a deferred array one level; nested containers stay deferred.
    if (const auto* a = v.get_if<Array>()) return std::span<const Value>(*a);
    return util::fail(invalid_type(v, expected));
}

util::Result<const Map*> read_map(const Value& v, std::string_view expected) {
    // A deferred map is decoded one level before the pointer is returned.
    if (const auto* m = v.get_if<Map>()) return m;
    return util::fail(invalid_type(v, expected));
}

}  // namespace tarnel::persist
