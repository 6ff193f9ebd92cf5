// MessagePack encoder and decoder. Decoding checks the whole input first
// with the library's event parser (which keeps its own explicit stack): depth,
// and every announced size against the remaining input. The checked bytes are
// then a packed document (packed_document.hpp): the root is handed out with its
// containers deferred, each decoded when a reader first looks into it, so
// what readers skip is never built.
#include <msgpack.hpp>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include <fmt/format.h>

#include "tarnel/persist/codecs.hpp"
#include "tarnel/persist/lazy_document.hpp"
#include "tarnel/util/try.hpp"

namespace tarnel::persist {

namespace {

// Walks the events of a whole document without building anything.
class Checker : public msgpack::null_visitor {
public:
    Checker(std::size_t input_size, const util::Limits& limits) : input_size_(input_size), limits_(limits) {}

    bool visit_str(const char*, std::uint32_t size) { return size_ok(size); }
    bool visit_bin(const char*, std::uint32_t size) { return size_ok(size); }
    bool visit_ext(const char*, std::uint32_t) { return stop("MessagePack extension types are not supported"); }
    bool start_array(std::uint32_t n) { return open(n, n); }
    bool end_array() { return close(); }
    bool start_map(std::uint32_t n) { return open(n, 2 * static_cast<std::uint64_t>(n)); }
    bool end_map() { return close(); }
    void parse_error(std::size_t, std::size_t error_offset) {
        stop(fmt::format("invalid MessagePack marker at offset {}", error_offset));
    }
    void insufficient_bytes(std::size_t, std::size_t) { stop("unexpected end of MessagePack data"); }

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    bool stop(std::string message) {
        if (error_.empty()) error_ = std::move(message);
        return false;
    }

private:
    std::size_t input_size_;
    const util::Limits& limits_;
    std::size_t depth_ = 0;
    std::uint64_t claimed_ = 0;  // elements announced by all headers so far
    std::string error_;

    bool size_ok(std::uint64_t size) {
        if (size > limits_.max_document_elements)
            return stop(fmt::format("length {} exceeds the limit of {}", size, limits_.max_document_elements));
        return true;
    }

    bool open(std::uint32_t n, std::uint64_t elements) {
        if (depth_ >= limits_.max_document_depth) return stop("recursion limit exceeded");
        if (!size_ok(n)) return false;
        // Every announced element takes at least one byte of input, so a header
        // cannot make a reader reserve more than the input could fill.
        claimed_ += elements;
        if (claimed_ > input_size_) return stop(fmt::format("length {} exceeds the remaining input", n));
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        return true;
    }
};

struct VectorStream {
    std::vector<std::uint8_t>& out;
    void write(const char* p, std::size_t n) {
        if (n == 0) return;
        const std::size_t old = out.size();
        out.resize(old + n);
        std::memcpy(out.data() + old, p, n);
    }
};

// The library's pack_double writes an integral double as an integer (and
// converts one outside the integer range, which is undefined): a float must
// stay a float.
class Packer : public msgpack::packer<VectorStream> {
public:
    explicit Packer(VectorStream& stream) : msgpack::packer<VectorStream>(stream), stream_(stream) {}

    void pack_float64(double d) {
        const auto bits = std::bit_cast<std::uint64_t>(d);
        char buf[9];
        buf[0] = static_cast<char>(0xCB);
        for (int k = 0; k < 8; ++k) buf[1 + k] = static_cast<char>((bits >> (56 - 8 * k)) & 0xFF);
        stream_.write(buf, sizeof buf);
    }

private:
    VectorStream& stream_;
};

util::Status pack(Packer& p, const Value& v, std::size_t depth);

util::Status pack_length(std::size_t n) {
    if (n > 0xFFFFFFFFu) return util::fail(fmt::format("length {} does not fit MessagePack", n));
    return {};
}

// Recursive to the document depth bound: errors return as they are, without
// the propagation macros, whose temporaries an unoptimised build keeps in every
// frame.
util::Status pack(Packer& p, const Value& v, std::size_t depth) {
    if ((v.is<Array>() || v.is<Map>()) && depth >= util::default_limits.max_document_depth)
        return util::fail("recursion limit exceeded");
    if (v.is<Null>()) {
        p.pack_nil();
    } else if (const auto* b = v.get_if<bool>()) {
        if (*b)
            p.pack_true();
        else
            p.pack_false();
    } else if (const auto* i = v.get_if<std::int64_t>()) {
        p.pack_int64(*i);
    } else if (const auto* u = v.get_if<std::uint64_t>()) {
        p.pack_uint64(*u);
    } else if (const auto* d = v.get_if<double>()) {
        p.pack_float64(*d);
    } else if (const auto* s = v.get_if<std::string>()) {
        if (auto st = pack_length(s->size()); !st) return st;
        p.pack_str(static_cast<std::uint32_t>(s->size()));
        p.pack_str_body(s->data(), static_cast<std::uint32_t>(s->size()));
    } else if (const auto* bytes = v.get_if<Bytes>()) {
        if (auto st = pack_length(bytes->data.size()); !st) return st;
        const auto n = static_cast<std::uint32_t>(bytes->data.size());
        p.pack_bin(n);
        p.pack_bin_body(reinterpret_cast<const char*>(bytes->data.data()), n);
    } else if (const auto* arr = v.get_if<Array>()) {
        if (auto st = pack_length(arr->size()); !st) return st;
        p.pack_array(static_cast<std::uint32_t>(arr->size()));
        for (const auto& e : *arr)
            if (auto st = pack(p, e, depth + 1); !st) return st;
    } else if (const auto* map = v.get_if<Map>()) {
        if (auto st = pack_length(map->size()); !st) return st;
        p.pack_map(static_cast<std::uint32_t>(map->size()));
        for (const auto& [key, value] : *map) {
            if (auto st = pack(p, key, depth + 1); !st) return st;
            if (auto st = pack(p, value, depth + 1); !st) return st;
        }
    }
    return {};
}

}  // namespace

util::Result<std::vector<std::uint8_t>> to_msgpack(const Value& v) {
    std::vector<std::uint8_t> out;
    VectorStream stream{out};
    Packer p(stream);
    TARNEL_TRY(pack(p, v, 0));
    return out;
}

util::Result<Value> from_msgpack(std::span<const std::uint8_t> bytes, const util::Limits& limits) {
    // Offsets within the document are 32-bit.
    const std::size_t max_size = std::min<std::size_t>(limits.max_document_size, std::numeric_limits<std::uint32_t>::max());
    if (bytes.size() > max_size)
        return util::fail(fmt::format("MessagePack data of {} bytes exceeds the limit of {} bytes", bytes.size(), max_size));
    Checker checker(bytes.size(), limits);
    std::size_t offset = 0;
    bool ok = false;
    try {
        ok = msgpack::parse(reinterpret_cast<const char*>(bytes.data()), bytes.size(), offset, checker);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        checker.stop(fmt::format("invalid MessagePack data: {}", e.what()));
    }
    if (checker.failed()) return util::fail(checker.error());
    if (!ok) return util::fail("unexpected end of MessagePack data");
    if (offset < bytes.size()) return util::fail(fmt::format("trailing bytes after the MessagePack value at offset {}", offset));

    PackedDocument packed;
    packed.bytes.assign(bytes.begin(), bytes.end());
    index_packed(packed);
    const auto doc = std::make_shared<const LazyDocument>(LazyDocument{std::move(packed)});
    std::size_t pos = 0;
    return packed_node(doc, std::get<PackedDocument>(doc->form), pos);
}

}  // namespace tarnel::persist
