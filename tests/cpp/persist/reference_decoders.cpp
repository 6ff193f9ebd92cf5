// The decoders as they were before they deferred or streamed: MessagePack and
// JSON readers that build every value, and a YAML reader that loads yaml-cpp's
// node graph and walks it. The differential tests hold the codecs to their
// results, positions and error texts.
#include "reference_decoders.hpp"

#include <msgpack.hpp>
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <random>

#include <fmt/format.h>

#include "tarnel/persist/utf8.hpp"
#include "tarnel/persist/yaml_scalar.hpp"

namespace tarnel::persist::reference {
namespace {

// A MessagePack visitor that builds a Value tree on a stack of open containers. Each scalar and
// each finished container goes through `emit`, which adds it to the top frame or stores it as the
// root. Returning false from a callback halts the parse, and only the first error message is kept.
class Builder : public msgpack::null_visitor {
public:
    // `input_size` is the total byte count, used to cap the element counts that headers announce.
    Builder(std::size_t input_size, const util::Limits& limits) : input_size_(input_size), limits_(limits) {}

    bool visit_nil() { return emit(Value(Null{})); }
    bool visit_boolean(bool v) { return emit(Value(v)); }
    bool visit_positive_integer(std::uint64_t v) { return emit(Value(v)); }
    bool visit_negative_integer(std::int64_t v) { return emit(Value(v)); }
    // Widening float to double is exact.
    bool visit_float32(float v) { return emit(Value(static_cast<double>(v))); }
    bool visit_float64(double v) { return emit(Value(v)); }
    // The byte length is checked against the element limit before any copy is made.
    bool visit_str(const char* v, std::uint32_t size) {
        if (!size_ok(size)) return false;
        // A null data pointer gives an empty view instead of being dereferenced.
        std::string_view text(v == nullptr ? "" : v, v == nullptr ? 0 : size);
        // Text that is not UTF-8 is kept as bytes; string readers report it.
        if (utf8_error(text)) return emit(Value(bytes_of(v, size)));
        return emit(Value(std::string(text)));
    }
    bool visit_bin(const char* v, std::uint32_t size) {
        if (!size_ok(size)) return false;
        return emit(Value(bytes_of(v, size)));
    }
    // Extension types stop the parse with a fixed message.
    bool visit_ext(const char*, std::uint32_t) { return stop("MessagePack extension types are not supported"); }
    // An array claims n values. A map claims 2n, since its keys and values are each separate
    // values.
    bool start_array(std::uint32_t n) { return open(Value(Array{}), n, n); }
    bool end_array() { return close(); }
    // `n` is widened to 64 bits before doubling, so 2n cannot wrap.
    bool start_map(std::uint32_t n) { return open(Value(Map{}), n, 2 * static_cast<std::uint64_t>(n)); }
    bool end_map() { return close(); }
    // Only the error offset goes into the message; the first argument is unused.
    void parse_error(std::size_t, std::size_t error_offset) {
        stop(fmt::format("invalid MessagePack marker at offset {}", error_offset));
    }
    void insufficient_bytes(std::size_t, std::size_t) { stop("unexpected end of MessagePack data"); }

    // A recorded error wins. Otherwise, if no root value was finished, the input ended early.
    util::Result<Value> result() {
        if (!error_.empty()) return util::fail(error_);
        if (!done_) return util::fail("unexpected end of MessagePack data");
        return std::move(root_);
    }
    bool failed() const { return !error_.empty(); }
    // Keeps only the first message and returns false, so callbacks can return its result to halt
    // the parse.
    bool stop(std::string message) {
        if (error_.empty()) error_ = std::move(message);
        return false;
    }

private:
    // In a map frame, `key` holds a finished key until its value arrives, and `have_key` switches
    // between expecting a key and expecting a value.
    struct Frame {
        Value node;
        Value key;
        bool have_key = false;
    };
    std::size_t input_size_;
    const util::Limits& limits_;
    std::vector<Frame> stack_;
    std::uint64_t claimed_ = 0;  // elements announced by all headers so far
    Value root_;
    bool done_ = false;
    std::string error_;

    // Copies `size` bytes, or returns empty bytes when the pointer is null.
    static Bytes bytes_of(const char* v, std::uint32_t size) {
        Bytes b;
        if (v != nullptr) b.data.assign(v, v + size);
        return b;
    }

    // The same limit bounds container lengths and string and binary byte lengths.
    bool size_ok(std::uint64_t size) {
        if (size > limits_.max_document_elements)
            return stop(fmt::format("length {} exceeds the limit of {}", size, limits_.max_document_elements));
        return true;
    }

    // Depth is checked before the push, so at most `max_document_depth` containers are open at
    // once.
    bool open(Value node, std::uint32_t n, std::uint64_t elements) {
        if (stack_.size() >= limits_.max_document_depth) return stop("recursion limit exceeded");
        if (!size_ok(n)) return false;
        // Every announced element takes at least one byte of input, so a header
        // cannot make us reserve more than the input could fill.
        claimed_ += elements;
        // `claimed_` is never reduced when a container closes, so the total announced by all
        // headers is bounded by the input size. For example, a 10-byte input with an array header
        // announcing 100 items fails here. The message reports n, not the doubled map count.
        if (claimed_ > input_size_) return stop(fmt::format("length {} exceeds the remaining input", n));
        // Space is reserved for n items, or for n entries in a map.
        if (auto* a = node.get_if<Array>())
            a->reserve(n);
        else if (auto* m = node.get_if<Map>())
            m->reserve(n);
        stack_.push_back(Frame{std::move(node), Value(), false});
        return true;
    }

    // Pops the top frame and passes the finished container up like any other value.
    bool close() {
        Value node = std::move(stack_.back().node);
        stack_.pop_back();
        return emit(std::move(node));
    }

    // With no open container, the value is the whole document and parsing is complete.
    bool emit(Value v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            done_ = true;
            return true;
        }
        Frame& f = stack_.back();
        if (auto* a = f.node.get_if<Array>()) {
            a->push_back(std::move(v));
        } else if (!f.have_key) {
            f.key = std::move(v);
            f.have_key = true;
        } else if (auto* m = f.node.get_if<Map>()) {
            m->emplace_back(std::move(f.key), std::move(v));
            f.key = Value();
            f.have_key = false;
        }
        return true;
    }
};

// Parses JSON without recursion. `document` reads one value at a time, and `deliver` adds each
// finished value to its open container on the stack. It tracks the current line and where that
// line starts, and each value is marked with the line and column of its last character.
class JsonReader {
public:
    JsonReader(std::string_view text, const util::Limits& limits) : s_(text), limits_(limits) {}

    util::Result<Value> document();

private:
    struct Frame {
        Value node;  // Array or Map under construction
        Value key;   // pending key of a map
    };

    std::string_view s_;
    const util::Limits& limits_;
    // `i_` is the index of the next character to read, `line_` is 1-based, and `line_start_` is
    // the index just after the last newline.
    std::size_t i_ = 0;
    std::uint32_t line_ = 1;
    std::size_t line_start_ = 0;
    std::vector<Frame> stack_;

    bool eof() const { return i_ >= s_.size(); }
    char peek() const { return s_[i_]; }
    void advance() { ++i_; }

    // Skips JSON whitespace. A newline moves to the next line, with the count capped at uint32
    // max, and records where the new line starts.
    void skip_ws() {
        while (!eof()) {
            const char c = peek();
            if (c == '\n') {
                ++i_;
                if (line_ < std::numeric_limits<std::uint32_t>::max()) ++line_;
                line_start_ = i_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++i_;
            } else {
                break;
            }
        }
    }

    // Returns the 1-based column of the character at index-1, clamped to uint32 max. For example,
    // with line_start_ 10 and index 13, the character at index 12 is in column 3.
    std::uint32_t column_after(std::size_t index) const {
        const std::size_t c = index - line_start_;
        return c > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(c);
    }
    // Error at the character about to be read (or at the end of input).
    util::Error error_here(std::string_view what) const {
        // Points at the next character, so at line start with i_ 0 the column is 1. At end of
        // input it points at the last character instead.
        const std::size_t end = eof() ? i_ : i_ + 1;
        return util::Error(fmt::format("{} at line {} column {}", what, line_, column_after(end)));
    }
    // Error at the last character read.
    util::Error error_last(std::string_view what) const {
        return util::Error(fmt::format("{} at line {} column {}", what, line_, column_after(i_)));
    }
    // Marks `v` as ending at the last character read.
    Value ended(Value v) const {
        v.line = line_;
        v.column = column_after(i_);
        return v;
    }

    util::Result<Value> scalar();
    util::Result<Value> literal(std::string_view word, Value v);
    util::Result<Value> number();
    util::Result<Value> string();
    util::Status read_hex4(std::uint32_t& out);
    util::Status key();
    util::Status open(char bracket);
    Value close();
    util::Result<bool> deliver(Value& v);
};

util::Result<Value> JsonReader::literal(std::string_view word, Value v) {
    // `scalar` only peeked at the first letter, so the loop checks the word from its first
    // character. A mismatch points at the first character that differs.
    for (char expected : word) {
        if (eof()) return util::fail(error_here("EOF while parsing a value"));
        if (peek() != expected) return util::fail(error_here("expected ident"));
        advance();
    }
    return ended(std::move(v));
}

// Checks the JSON number grammar by hand, then converts the number with `from_chars`. Integers are
// kept as integers where they fit.
util::Result<Value> JsonReader::number() {
    const std::size_t start = i_;
    bool negative = false;
    if (peek() == '-') {
        negative = true;
        advance();
    }
    auto digit = [this] { return !eof() && peek() >= '0' && peek() <= '9'; };
    auto need_digit = [&]() -> util::Status {
        if (eof()) return util::fail(error_here("EOF while parsing a value"));
        if (!digit()) return util::fail(error_here("invalid number"));
        return {};
    };
    if (auto st = need_digit(); !st) return util::fail(st.error());
    std::size_t int_digits = 0;  // significant digits before the point
    // A leading zero may not be followed by another digit, so "01" is rejected. `int_digits` stays
    // 0 for numbers like "0.5".
    if (peek() == '0') {
        advance();
        if (digit()) return util::fail(error_here("invalid number"));
    } else {
        while (digit()) {
            advance();
            ++int_digits;
        }
    }
    bool is_float = false;
    // `leading_frac_zeros` counts the zeros between the point and the first nonzero digit. It is
    // used only to estimate the magnitude when the conversion is out of range.
    std::size_t leading_frac_zeros = 0;
    bool frac_nonzero_seen = false;
    if (!eof() && peek() == '.') {
        is_float = true;
        advance();
        if (auto st = need_digit(); !st) return util::fail(st.error());
        while (digit()) {
            if (peek() != '0') frac_nonzero_seen = true;
            if (!frac_nonzero_seen) ++leading_frac_zeros;
            advance();
        }
    }
    long long exponent = 0;
    if (!eof() && (peek() == 'e' || peek() == 'E')) {
        is_float = true;
        advance();
        bool exp_negative = false;
        if (!eof() && (peek() == '+' || peek() == '-')) {
            exp_negative = peek() == '-';
            advance();
        }
        if (auto st = need_digit(); !st) return util::fail(st.error());
        while (digit()) {
            // The exponent saturates just above 1e9 so it cannot overflow, while any further
            // digits are still consumed.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (peek() - '0');
            advance();
        }
        if (exp_negative) exponent = -exponent;
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + i_;
    // Negative integers are tried as int64 and others as uint64. If that fails, the number falls
    // through to double, so 18446744073709551616 becomes a double.
    if (!is_float) {
        if (negative) {
            std::int64_t v = 0;
            if (std::from_chars(first, last, v).ec == std::errc{}) return ended(Value(v));
        } else {
            std::uint64_t v = 0;
            if (std::from_chars(first, last, v).ec == std::errc{}) return ended(Value(v));
        }
    }
    // Integers beyond 64 bits are read as doubles too.
    double d = 0;
    auto res = std::from_chars(first, last, d);
    // For doubles, out_of_range covers both overflow and underflow, so the decimal magnitude
    // decides which. "1e400" has magnitude 1 + 400 = 401, which is positive, so it is an error.
    // "0.0001e-400" has magnitude -400 - 3 = -403, so it underflows to a zero with the number's
    // sign.
    if (res.ec == std::errc::result_out_of_range) {
        const long long magnitude =
            int_digits > 0 ? exponent + static_cast<long long>(int_digits) : exponent - static_cast<long long>(leading_frac_zeros);
        if (magnitude > 0) return util::fail(error_last("number out of range"));
        d = negative ? -0.0 : 0.0;
    } else if (res.ec != std::errc{}) {
        return util::fail(error_last("invalid number"));
    }
    // Any result that is not finite is also reported as out of range.
    if (!std::isfinite(d)) return util::fail(error_last("number out of range"));
    return ended(Value(d));
}

// Reads exactly four hex digits in either case, most significant first; "00e9" gives 0xE9.
util::Status JsonReader::read_hex4(std::uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
        if (eof()) return util::fail(error_here("EOF while parsing a string"));
        const char c = peek();
        std::uint32_t d = 0;
        if (c >= '0' && c <= '9')
            d = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return util::fail(error_here("invalid escape"));
        out = out * 16 + d;
        advance();
    }
    return {};
}

// Encodes a code point as 1 to 4 UTF-8 bytes; 0xE9 becomes C3 A9. In this file it receives only
// code points that are not surrogates.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Alternates between copying a run of plain characters and handling one quote, backslash or
// control character.
util::Result<Value> JsonReader::string() {
    advance();  // opening quote
    std::string out;
    for (;;) {
        // Copy the run of plain characters in one go.
        const std::size_t run = i_;
        while (!eof() && peek() != '"' && peek() != '\\' && static_cast<unsigned char>(peek()) >= 0x20) advance();
        if (i_ > run) {
            std::string_view chunk = s_.substr(run, i_ - run);
            // Runs end only at ASCII characters, so a multi-byte sequence is never split between
            // two checks.
            if (utf8_error(chunk)) return util::fail(error_last("invalid unicode code point"));
            out.append(chunk);
        }
        // The limit applies to the decoded length in bytes and is checked after each run.
        if (out.size() > limits_.max_document_elements) return util::fail(error_last("string exceeds the size limit"));
        if (eof()) return util::fail(error_here("EOF while parsing a string"));
        const char c = peek();
        if (c == '"') {
            advance();
            return ended(Value(std::move(out)));
        }
        if (c != '\\') return util::fail(error_here("control character (\\u0000-\\u001F) found while parsing a string"));
        advance();
        if (eof()) return util::fail(error_here("EOF while parsing a string"));
        const char e = peek();
        advance();
        switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t cp = 0;
                if (auto st = read_hex4(cp); !st) return util::fail(st.error());
                // A low surrogate with no high surrogate before it is rejected at once.
                if (cp >= 0xDC00 && cp <= 0xDFFF) return util::fail(error_last("lone leading surrogate in hex escape"));
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (eof()) return util::fail(error_here("EOF while parsing a string"));
                    if (peek() != '\\') return util::fail(error_here("unexpected end of hex escape"));
                    advance();
                    if (eof()) return util::fail(error_here("EOF while parsing a string"));
                    if (peek() != 'u') return util::fail(error_here("unexpected end of hex escape"));
                    advance();
                    std::uint32_t low = 0;
                    if (auto st = read_hex4(low); !st) return util::fail(st.error());
                    if (low < 0xDC00 || low > 0xDFFF) return util::fail(error_last("lone leading surrogate in hex escape"));
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(out, cp);
                break;
            }
            default:
                return util::fail(error_last("invalid escape"));
        }
    }
}

// Chooses by the first character, which callers have already checked is not end of input.
util::Result<Value> JsonReader::scalar() {
    const char c = peek();
    switch (c) {
        case '"': return string();
        case 't': return literal("true", Value(true));
        case 'f': return literal("false", Value(false));
        case 'n': return literal("null", Value(Null{}));
        default:
            if (c == '-' || (c >= '0' && c <= '9')) return number();
            return util::fail(error_here("expected value"));
    }
}

// Reads a map key and the colon after it.
util::Status JsonReader::key() {
    // The key waits in the top frame until `deliver` pairs it with its value, so a map frame must
    // be on top of the stack.
    if (eof()) return util::fail(error_here("EOF while parsing an object"));
    if (peek() != '"') return util::fail(error_here("key must be a string"));
    auto k = string();
    if (!k) return util::fail(std::move(k.error()));
    stack_.back().key = std::move(*k);
    skip_ws();
    if (eof()) return util::fail(error_here("EOF while parsing an object"));
    if (peek() != ':') return util::fail(error_here("expected `:`"));
    advance();
    return {};
}

util::Status JsonReader::open(char bracket) {
    // Depth is checked before the bracket is consumed, so the error points at the bracket.
    if (stack_.size() >= limits_.max_document_depth) return util::fail(error_here("recursion limit exceeded"));
    advance();
    stack_.push_back(Frame{bracket == '[' ? Value(Array{}) : Value(Map{}), Value()});
    return {};
}

// The container's position is that of its closing bracket.
Value JsonReader::close() {
    advance();  // closing bracket
    Value node = std::move(stack_.back().node);
    stack_.pop_back();
    return ended(std::move(node));
}

// Adds a finished value to the innermost container and reads what follows it.
// True when another value is expected next; false when `v` now holds the
// finished container one level up.
util::Result<bool> JsonReader::deliver(Value& v) {
    Frame& f = stack_.back();
    std::size_t count = 0;
    if (auto* arr = f.node.get_if<Array>()) {
        arr->push_back(std::move(v));
        count = arr->size();
    } else if (auto* map = f.node.get_if<Map>()) {
        map->emplace_back(std::move(f.key), std::move(v));
        count = map->size();
    }
    // The count is checked after the insert, so the container that goes one over the limit is the
    // one that fails.
    if (count > limits_.max_document_elements) return util::fail(error_last("container exceeds the element limit"));
    const bool is_array = f.node.is<Array>();
    skip_ws();
    if (eof()) return util::fail(error_here(is_array ? "EOF while parsing a list" : "EOF while parsing an object"));
    const char c = peek();
    if (c == ',') {
        advance();
        skip_ws();
        // A comma directly before the closing bracket, as in "[1,]", is rejected at the bracket.
        if (!eof() && peek() == (is_array ? ']' : '}')) return util::fail(error_here("trailing comma"));
        // For maps the next key and its colon are consumed here, so the outer loop goes on to read
        // a value.
        if (!is_array) {
            if (auto st = key(); !st) return util::fail(st.error());
        }
        return true;
    }
    if (c == (is_array ? ']' : '}')) {
        v = close();
        return false;
    }
    return util::fail(error_here(is_array ? "expected `,` or `]`" : "expected `,` or `}`"));
}

// Each turn of the outer loop starts one value. An opened container continues the loop to read its
// first child, and an empty one closes at once.
util::Result<Value> JsonReader::document() {
    for (;;) {
        // A value starts here.
        skip_ws();
        if (eof()) return util::fail(error_here("EOF while parsing a value"));
        Value v;
        const char c = peek();
        if (c == '[' || c == '{') {
            if (auto st = open(c); !st) return util::fail(st.error());
            skip_ws();
            const char closing = c == '[' ? ']' : '}';
            if (eof()) return util::fail(error_here(c == '[' ? "EOF while parsing a list" : "EOF while parsing an object"));
            if (peek() != closing) {
                if (c == '{') {
                    if (auto st = key(); !st) return util::fail(st.error());
                }
                continue;
            }
            v = close();
        } else {
            auto sc = scalar();
            if (!sc) return util::fail(std::move(sc.error()));
            v = std::move(*sc);
        }
        // Finished values travel up until a container wants another one.
        for (;;) {
            // With no open container, `v` is the root, and only whitespace may follow it.
            if (stack_.empty()) {
                skip_ws();
                if (!eof()) return util::fail(error_here("trailing characters"));
                return v;
            }
            auto more = deliver(v);
            if (!more) return util::fail(std::move(more.error()));
            // True returns to the outer loop to read a sibling. False means `v` now holds the
            // closed parent, which is passed up in turn.
            if (*more) break;
        }
    }
}


// Converts a yaml-cpp node graph to a Value without recursion. Each frame holds a node, an
// iterator over its children and the partly built Value. Every node costs 1, and every scalar also
// costs its byte length, against the element limit.
class YamlWalker {
public:
    explicit YamlWalker(const util::Limits& limits) : limits_(limits) {}
    util::Result<Value> walk(const YAML::Node& root);

private:
    struct Frame {
        YAML::Node node;
        YAML::const_iterator it;
        Value built;
        Value key;
        bool in_value = false;  // maps: the key of *it is done, its value is next
    };
    const util::Limits& limits_;
    std::size_t produced_ = 0;
    std::vector<Frame> stack_;

    // The count adds up over the whole document and is never reset.
    util::Status count(std::size_t cost) {
        produced_ += cost;
        if (produced_ > limits_.max_document_elements) return util::fail("YAML document exceeds the element limit");
        return {};
    }
    util::Result<Value> scalar(const YAML::Node& n);
    // A finished value for the innermost frame, or the document when none.
    void deliver(Value v);
    // The next child node of the innermost frame, or none when it is complete.
    std::optional<YAML::Node> next_child();
    Value result_;
};

util::Result<Value> YamlWalker::scalar(const YAML::Node& n) {
    // A null node becomes Null before any check on its text.
    if (n.IsNull()) return Value(Null{});
    const std::string& text = n.Scalar();
    // The size check comes before the UTF-8 check, so an oversized bad scalar reports its size.
    if (text.size() > limits_.max_document_elements) return util::fail("YAML scalar exceeds the size limit");
    if (auto bad = utf8_error(text)) return util::fail(std::move(*bad));
    if (auto st = count(text.size()); !st) return util::fail(std::move(st.error()));
    const std::string& tag = n.Tag();
    // "!" marks a quoted scalar.
    if (tag == "!" || tag == "tag:yaml.org,2002:str") return Value(text);
    return resolve_plain_scalar(text);
}

// For arrays, `next_child` has already advanced the iterator. For maps, the key and the value
// share one iterator position, so it advances only after the value is stored.
void YamlWalker::deliver(Value v) {
    if (stack_.empty()) {
        result_ = std::move(v);
        return;
    }
    Frame& f = stack_.back();
    if (auto* a = f.built.get_if<Array>()) {
        a->push_back(std::move(v));
    } else if (!f.in_value) {
        f.key = std::move(v);
        f.in_value = true;
    } else if (auto* m = f.built.get_if<Map>()) {
        m->emplace_back(std::move(f.key), std::move(v));
        f.key = Value();
        f.in_value = false;
        ++f.it;
    }
}

// Returns the key or the value at the current map position, depending on `in_value`.
std::optional<YAML::Node> YamlWalker::next_child() {
    Frame& f = stack_.back();
    if (f.it == f.node.end()) return std::nullopt;
    if (f.built.is<Array>()) {
        YAML::Node child = *f.it;
        ++f.it;
        return child;
    }
    return f.in_value ? f.it->second : f.it->first;
}

// `pending` holds a node waiting to be processed. A container is pushed without reading its
// children, which `next_child` then hands out one at a time. An exhausted frame delivers its built
// value to the frame below.
util::Result<Value> YamlWalker::walk(const YAML::Node& root) {
    std::optional<YAML::Node> pending = root;
    for (;;) {
        if (pending) {
            const YAML::Node n = *pending;
            pending.reset();
            // Each node is counted before its kind is examined, so containers count too.
            if (auto st = count(1); !st) return util::fail(std::move(st.error()));
            if (n.IsSequence() || n.IsMap()) {
                // The depth limit applies only to containers.
                if (stack_.size() >= limits_.max_document_depth) return util::fail("recursion limit exceeded");
                stack_.push_back(Frame{n, n.begin(), n.IsSequence() ? Value(Array{}) : Value(Map{}), Value(), false});
            } else {
                auto v = scalar(n);
                if (!v) return util::fail(std::move(v.error()));
                deliver(std::move(*v));
            }
        }
        // A scalar root leaves the stack empty after `deliver`, so it is returned here.
        if (stack_.empty()) return std::move(result_);
        pending = next_child();
        if (!pending) {
            Value done = std::move(stack_.back().built);
            stack_.pop_back();
            deliver(std::move(done));
            if (stack_.empty()) return std::move(result_);
        }
    }
}

}  // namespace

util::Result<Value> eager_from_msgpack(std::span<const std::uint8_t> bytes, const util::Limits& limits) {
    Builder builder(bytes.size(), limits);
    std::size_t offset = 0;
    bool ok = false;
    try {
        // `msgpack::parse` advances `offset` past the value it read. Any exception becomes the
        // builder's error, and an earlier error is kept over it.
        ok = msgpack::parse(reinterpret_cast<const char*>(bytes.data()), bytes.size(), offset, builder);
    } catch (const std::exception& e) {
        builder.stop(fmt::format("invalid MessagePack data: {}", e.what()));
    }
    // On failure, `result` gives the recorded error or the message for incomplete data.
    if (builder.failed() || !ok) return builder.result();
    // The single value must use all the input.
    if (offset < bytes.size()) return util::fail(fmt::format("trailing bytes after the MessagePack value at offset {}", offset));
    return builder.result();
}

util::Result<Value> eager_from_json(std::string_view text, const util::Limits& limits) {
    // Oversized documents are rejected before any parsing.
    if (text.size() > limits.max_document_size)
        return util::fail(
            fmt::format("JSON document of {} bytes exceeds the limit of {} bytes", text.size(), limits.max_document_size));
    return JsonReader(text, limits).document();
}

util::Result<Value> node_graph_from_yaml(std::string_view text, const util::Limits& limits) {
    try {
        // `YAML::Load` takes a std::string, so the text is copied.
        const YAML::Node root = YAML::Load(std::string(text));
        return YamlWalker(limits).walk(root);
    } catch (const YAML::DeepRecursion&) {
        return util::fail("recursion limit exceeded");
    } catch (const YAML::Exception& e) {
        if (e.mark.is_null()) return util::fail(e.msg);
        // yaml-cpp marks are 0-based, and 1 is added to match the 1-based positions used
        // elsewhere.
        return util::fail(fmt::format("{} at line {} column {}", e.msg, e.mark.line + 1, e.mark.column + 1));
    } catch (const std::exception& e) {
        return util::fail(fmt::format("invalid YAML document: {}", e.what()));
    }
}

// Stricter than ==. The alternative and the position must match, and doubles are compared bit for
// bit, so a NaN equals the same NaN bits and 0.0 differs from -0.0. Containers are compared
// element by element in order, and other kinds use ==. `decode_deferred` is called on both values
// first.
bool identical(const Value& a, const Value& b) {
    a.decode_deferred();
    b.decode_deferred();
    if (a.data.index() != b.data.index() || a.line != b.line || a.column != b.column) return false;
    if (const auto* d = std::get_if<double>(&a.data))
        return std::bit_cast<std::uint64_t>(*d) == std::bit_cast<std::uint64_t>(std::get<double>(b.data));
    if (const auto* x = std::get_if<Array>(&a.data)) {
        const auto& y = std::get<Array>(b.data);
        if (x->size() != y.size()) return false;
        for (std::size_t k = 0; k < x->size(); ++k)
            if (!identical((*x)[k], y[k])) return false;
        return true;
    }
    if (const auto* x = std::get_if<Map>(&a.data)) {
        const auto& y = std::get<Map>(b.data);
        if (x->size() != y.size()) return false;
        for (std::size_t k = 0; k < x->size(); ++k)
            if (!identical((*x)[k].first, y[k].first) || !identical((*x)[k].second, y[k].second)) return false;
        return true;
    }
    return a == b;
}

// Walks the pairs (actual, expected) in an order drawn from `seed`, checking kind, position,
// container size and scalar identity. It copies about one container in ten and does not descend
// into about one in four. It returns the path of the first mismatch or nullopt. Paths start at
// "$", add "[k]" for array items and "{k}" for map entries, and add ".key" for a map key.
std::optional<std::string> random_access_mismatch(const Value& v, const Value& expected, std::uint32_t seed) {
    std::mt19937 rng(seed);
    auto chance = [&rng](unsigned percent) { return rng() % 100 < percent; };
    struct Pair {
        const Value* actual;
        const Value* expected;
        std::string path;
    };
    std::vector<Pair> todo{{&v, &expected, "$"}};
    std::vector<std::pair<Value, const Value*>> copies;
    while (!todo.empty()) {
        // Swapping a random pending pair to the back and popping it makes the visiting order
        // depend on the seed.
        std::swap(todo[rng() % todo.size()], todo.back());
        const Pair p = todo.back();
        todo.pop_back();
        const Value& a = *p.actual;
        const Value& e = *p.expected;
        const bool container = e.is<Array>() || e.is<Map>();
        // This check separates only arrays, maps and everything else; different scalar kinds are
        // caught by `identical`.
        if (a.is<Array>() != e.is<Array>() || a.is<Map>() != e.is<Map>()) return p.path + ": another kind";
        if (a.line != e.line || a.column != e.column) return p.path + ": another position";
        if (!container) {
            if (!identical(a, e)) return p.path + ": another value";
            continue;
        }
        if (a.container_size() != e.container_size()) return p.path + ": another size";
        // Copies are taken during the walk but compared only after it ends, against the expected
        // subtree.
        if (chance(10)) copies.emplace_back(a, &e);
        if (chance(25)) continue;  // skipped, as an unknown key is
        if (const auto* items = a.get_if<Array>()) {
            const auto& want = *e.get_if<Array>();
            for (std::size_t k = 0; k < items->size(); ++k)
                todo.push_back(Pair{&(*items)[k], &want[k], p.path + "[" + std::to_string(k) + "]"});
        } else if (const auto* entries = a.get_if<Map>()) {
            const auto& want = *e.get_if<Map>();
            for (std::size_t k = 0; k < entries->size(); ++k) {
                const std::string at = p.path + "{" + std::to_string(k) + "}";
                todo.push_back(Pair{&(*entries)[k].first, &want[k].first, at + ".key"});
                todo.push_back(Pair{&(*entries)[k].second, &want[k].second, at});
            }
        }
    }
    // The final full comparison also covers the subtrees the walk skipped.
    if (!identical(v, expected)) return std::string("the whole value differs");
    for (const auto& [copy, want] : copies)
        if (!identical(copy, *want)) return std::string("a copy differs");
    return std::nullopt;
}

}  // namespace tarnel::persist::reference
