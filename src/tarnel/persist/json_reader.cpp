// JSON decoder. The whole text is first read by an iterative checker (an
// explicit stack of open containers, so the depth bound rather than the
// thread's stack limits nesting) that builds nothing: it stops at the first
// error, where the text goes wrong, and notes where the larger containers
// end. The root is then handed out with its containers deferred: each level
// is decoded from the text by the same lexer when a reader first looks into
// it, so what readers skip is never built. Every decoded node records the line
// and column of its last character.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "tarnel/persist/codecs.hpp"
#include "tarnel/persist/lazy_document.hpp"
#include "tarnel/persist/utf8.hpp"

namespace tarnel::persist {
namespace {

// Tokens at a cursor that knows its line.
class Lexer {
public:
    // Only a reference to the limits is held, so the Limits object must outlive the lexer.
    Lexer(std::string_view text, const util::Limits& limits) : s_(text), limits_(limits) {}

    // Moves the cursor to `index`, on `line`.
    void seek(std::size_t index, LineIndex::Line line) {
        // The caller supplies the line that contains `index`; columns are measured from
        // line.start.
        i_ = index;
        line_ = line.number;
        line_start_ = line.start;
    }
    // Moves the cursor forward to `index`, counting the lines it passes.
    void advance_to(std::size_t index) {
        // Counts every newline passed, so positions stay correct when a short stretch of text is
        // stepped over rather than decoded.
        while (i_ < index) {
            if (s_[i_++] == '\n') new_line();
        }
    }

    const util::Limits& limits() const { return limits_; }
    bool eof() const { return i_ >= s_.size(); }
    // There is no bounds check here; callers test eof() first or rely on the text having been
    // checked.
    char peek() const { return s_[i_]; }
    void advance() { ++i_; }
    std::size_t index() const { return i_; }

    // Only '\n' starts a new line, so "\r\n" counts as one line break and a lone '\r' counts as
    // none.
    void skip_ws() {
        while (!eof()) {
            const char c = peek();
            if (c == '\n') {
                ++i_;
                new_line();
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++i_;
            } else {
                break;
            }
        }
    }

    // Error at the character about to be read (or at the end of input).
    util::Error error_here(std::string_view what) const {
        // The column is 1-based and points at the pending character: with line_start 0 and the
        // cursor at index 1, the column is 2. At end of input it points at the last character
        // instead.
        const std::size_t end = eof() ? i_ : i_ + 1;
        return util::Error(fmt::format("{} at line {} column {}", what, line_, column_after(end)));
    }
    // Error at the last character read.
    util::Error error_last(std::string_view what) const {
        // With the cursor just past index 3 on a line that starts at 0, the column is 4, the
        // position of the character just consumed.
        return util::Error(fmt::format("{} at line {} column {}", what, line_, column_after(i_)));
    }
    // Marks `v` as ending at the last character read.
    Value ended(Value v) const {
        // Every decoded node carries the line and the 1-based column of its final character.
        v.line = line_;
        v.column = column_after(i_);
        return v;
    }

    util::Result<Value> scalar();
    util::Result<Value> string();
    // Appends the decoded string at the cursor to `out`.
    util::Status string_into(std::string& out);
    util::Result<Value> literal(std::string_view word, Value v);
    util::Result<Value> number();

private:
    std::string_view s_;
    const util::Limits& limits_;
    std::size_t i_ = 0;
    std::uint32_t line_ = 1;
    std::size_t line_start_ = 0;

    // Called with the cursor just past a line break.
    void new_line() {
        // The line number saturates at the u32 maximum instead of wrapping to zero.
        if (line_ < std::numeric_limits<std::uint32_t>::max()) ++line_;
        line_start_ = i_;
    }
    std::uint32_t column_after(std::size_t index) const {
        // The column counts the characters from the line start up to `index` and saturates at the
        // u32 maximum.
        const std::size_t c = index - line_start_;
        return c > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(c);
    }
    util::Status read_hex4(std::uint32_t& out);
};

// Matches the word one character at a time: "tru" at the end of input fails with EOF, and "trxe"
// fails at 'x'.
util::Result<Value> Lexer::literal(std::string_view word, Value v) {
    for (char expected : word) {
        if (eof()) return util::fail(error_here("EOF while parsing a value"));
        if (peek() != expected) return util::fail(error_here("expected ident"));
        advance();
    }
    return ended(std::move(v));
}

// Accepts JSON number syntax: an optional minus, then either a single zero or digits with no
// leading zero, then an optional fraction and an optional exponent, each of which needs at least
// one digit.
util::Result<Value> Lexer::number() {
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
    // A lone leading zero is not counted, so "0.5" has zero integer digits and "12.5" has two.
    std::size_t int_digits = 0;  // significant digits before the point
    if (peek() == '0') {
        advance();
        // A zero followed by another digit, as in "01", is rejected.
        if (digit()) return util::fail(error_here("invalid number"));
    } else {
        while (digit()) {
            advance();
            ++int_digits;
        }
    }
    bool is_float = false;
    std::size_t leading_frac_zeros = 0;
    bool frac_nonzero_seen = false;
    if (!eof() && peek() == '.') {
        is_float = true;
        advance();
        if (auto st = need_digit(); !st) return util::fail(st.error());
        while (digit()) {
            if (peek() != '0') frac_nonzero_seen = true;
            // Counts the zeros between the point and the first nonzero digit, so "0.0012" has two.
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
            // Digits beyond 1e9 stop being accumulated, so a huge exponent keeps its sign and
            // stays large without overflowing.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (peek() - '0');
            advance();
        }
        if (exp_negative) exponent = -exponent;
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + i_;
    // Integers without a point or exponent become int64 when negative and uint64 otherwise. A
    // value that fits neither, such as "-9223372036854775809", falls through to the double path.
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
    // Decides between overflow and underflow from the decimal magnitude. "1e400" gives 1 + 400 =
    // 401, which is an error. "1e-400" gives 1 - 400 = -399, and "0.001e-400" gives -400 - 2 =
    // -402; both become a zero carrying the number's sign.
    if (res.ec == std::errc::result_out_of_range) {
        const long long magnitude =
            int_digits > 0 ? exponent + static_cast<long long>(int_digits) : exponent - static_cast<long long>(leading_frac_zeros);
        if (magnitude > 0) return util::fail(error_last("number out of range"));
        d = negative ? -0.0 : 0.0;
    } else if (res.ec != std::errc{}) {
        return util::fail(error_last("invalid number"));
    }
    // Ensures that no infinity or NaN reaches a Value.
    if (!std::isfinite(d)) return util::fail(error_last("number out of range"));
    return ended(Value(d));
}

// Builds the code unit from four hex digits in either case; "00e9" gives 0xE9.
util::Status Lexer::read_hex4(std::uint32_t& out) {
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

// Picks the UTF-8 length from the code point's range. For example, 0xE9 is below 0x800, so it
// becomes the two bytes C3 A9.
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

// The size limit counts only the bytes appended by this call, starting from `before`, so text
// already in `out` does not count against it.
util::Status Lexer::string_into(std::string& out) {
    advance();  // opening quote
    const std::size_t before = out.size();
    for (;;) {
        // Copy the run of plain characters in one go.
        const std::size_t run = i_;
        while (!eof() && peek() != '"' && peek() != '\\' && static_cast<unsigned char>(peek()) >= 0x20) advance();
        if (i_ > run) {
            std::string_view chunk = s_.substr(run, i_ - run);
            if (utf8_error(chunk)) return util::fail(error_last("invalid unicode code point"));
            out.append(chunk);
        }
        // Decoded string bytes are checked against max_document_elements.
        if (out.size() - before > limits_.max_document_elements) return util::fail(error_last("string exceeds the size limit"));
        if (eof()) return util::fail(error_here("EOF while parsing a string"));
        const char c = peek();
        if (c == '"') {
            advance();
            return {};
        }
        // A raw byte below 0x20 anywhere inside a string is rejected; it must be written as an
        // escape.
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
                if (auto st = read_hex4(cp); !st) return st;
                // A low surrogate with no high surrogate before it is rejected.
                if (cp >= 0xDC00 && cp <= 0xDFFF) return util::fail(error_last("lone leading surrogate in hex escape"));
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (eof()) return util::fail(error_here("EOF while parsing a string"));
                    if (peek() != '\\') return util::fail(error_here("unexpected end of hex escape"));
                    advance();
                    if (eof()) return util::fail(error_here("EOF while parsing a string"));
                    if (peek() != 'u') return util::fail(error_here("unexpected end of hex escape"));
                    advance();
                    std::uint32_t low = 0;
                    if (auto st = read_hex4(low); !st) return st;
                    if (low < 0xDC00 || low > 0xDFFF) return util::fail(error_last("lone leading surrogate in hex escape"));
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(out, cp);
                break;
            }
            default:
                // Any other escape letter, such as \x, is rejected at the letter.
                return util::fail(error_last("invalid escape"));
        }
    }
}

util::Result<Value> Lexer::string() {
    std::string out;
    if (auto st = string_into(out); !st) return util::fail(std::move(st.error()));
    return ended(Value(std::move(out)));
}

// Dispatches on the first character. The caller must make sure the input has not ended, because
// peek() is not bounds-checked.
util::Result<Value> Lexer::scalar() {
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

// Reads a whole document, building nothing, and notes where its larger
// containers end.
class Checker : public Lexer {
public:
    using Lexer::Lexer;

    util::Status document();
    // Filled as containers close, then moved into the JsonDocument by from_json.
    ContainerExtents extents;

private:
    // The slot stays no_slot for empty containers, which close at once and never get an entry in
    // extents.
    struct Frame {
        bool array;
        std::size_t count;  // elements so far
        std::uint32_t start;
        std::size_t slot;
    };
    static constexpr std::size_t no_slot = std::numeric_limits<std::size_t>::max();

    std::vector<Frame> stack_;
    // Strings are decoded only to validate them, so one buffer is reused and no Value is ever
    // built.
    std::string scratch_;  // the text of the last string

    util::Status value();
    util::Status key();
    void close();
    util::Result<bool> next();
};

// A string is decoded into scratch_ rather than through string(), so no Value is built for it.
util::Status Checker::value() {
    if (peek() == '"') {
        scratch_.clear();
        return string_into(scratch_);
    }
    if (auto v = scalar(); !v) return util::fail(std::move(v.error()));
    return {};
}

// Reads a map key and the colon after it.
util::Status Checker::key() {
    if (eof()) return util::fail(error_here("EOF while parsing an object"));
    if (peek() != '"') return util::fail(error_here("key must be a string"));
    scratch_.clear();
    if (auto st = string_into(scratch_); !st) return st;
    skip_ws();
    if (eof()) return util::fail(error_here("EOF while parsing an object"));
    if (peek() != ':') return util::fail(error_here("expected `:`"));
    advance();
    return {};
}

// The cursor index after the bracket is the end offset, one past the bracket itself.
void Checker::close() {
    advance();  // closing bracket
    if (stack_.back().slot != no_slot) extents.close(stack_.back().slot, static_cast<std::uint32_t>(index()));
    stack_.pop_back();
}

// Counts a finished value in the innermost container and reads what follows
// it. True when another value is expected next; false when the container
// is finished too.
util::Result<bool> Checker::next() {
    // The count includes the value just finished and is limited per container, not across the
    // whole document; in a map each entry counts once.
    Frame& f = stack_.back();
    if (++f.count > limits().max_document_elements) return util::fail(error_last("container exceeds the element limit"));
    const bool is_array = f.array;
    skip_ws();
    if (eof()) return util::fail(error_here(is_array ? "EOF while parsing a list" : "EOF while parsing an object"));
    const char c = peek();
    if (c == ',') {
        advance();
        skip_ws();
        // A comma directly followed by the closing bracket, as in "[1,]", is rejected.
        if (!eof() && peek() == (is_array ? ']' : '}')) return util::fail(error_here("trailing comma"));
        if (!is_array) {
            if (auto st = key(); !st) return util::fail(st.error());
        }
        return true;
    }
    if (c == (is_array ? ']' : '}')) {
        close();
        return false;
    }
    return util::fail(error_here(is_array ? "expected `,` or `]`" : "expected `,` or `}`"));
}

// Nesting is tracked in stack_ rather than by recursion. Each pass reads one value, then the inner
// loop climbs out of every container that this value completes.
util::Status Checker::document() {
    for (;;) {
        // A value starts here.
        skip_ws();
        if (eof()) return util::fail(error_here("EOF while parsing a value"));
        const char c = peek();
        if (c == '[' || c == '{') {
            // The depth is checked before the push, so with a maximum depth of 2 the third '[' in
            // "[[[" fails.
            if (stack_.size() >= limits().max_document_depth) return util::fail(error_here("recursion limit exceeded"));
            const auto start = static_cast<std::uint32_t>(index());
            advance();
            stack_.push_back(Frame{c == '[', 0, start, no_slot});
            skip_ws();
            if (eof()) return util::fail(error_here(c == '[' ? "EOF while parsing a list" : "EOF while parsing an object"));
            // Only non-empty containers get an extents slot; an empty one closes immediately and
            // is then counted as a finished value.
            if (peek() != (c == '[' ? ']' : '}')) {
                stack_.back().slot = extents.open(start);
                if (c == '{') {
                    if (auto st = key(); !st) return st;
                }
                // Loops back to read the first element of the new container.
                continue;
            }
            close();
        } else if (auto st = value(); !st) {
            return st;
        }
        // Finished values travel up until a container wants another one.
        for (;;) {
            // With no container left open, the root is complete, and only whitespace may follow
            // it.
            if (stack_.empty()) {
                skip_ws();
                if (!eof()) return util::fail(error_here("trailing characters"));
                return {};
            }
            auto more = next();
            if (!more) return util::fail(std::move(more.error()));
            if (*more) break;
        }
    }
}

// Past the string whose opening quote is at `pos`, in checked text.
std::size_t string_end(std::string_view s, std::size_t pos) {
    // This depends on the text having been checked: a backslash skips the next character, so an
    // escaped quote never ends the string, and a closing quote is certain to exist.
    for (++pos; s[pos] != '"'; ++pos) {
        if (s[pos] == '\\') ++pos;
    }
    return pos + 1;
}

// Past the container whose opening bracket is at `pos`.
std::size_t container_end(const JsonDocument& doc, std::size_t pos) {
    // Large containers are answered from the extents index; small ones are scanned, which reads
    // fewer than min_span bytes.
    if (auto end = doc.extents.end_of(static_cast<std::uint32_t>(pos))) return *end;
    // A small one: read it.
    std::size_t depth = 0;
    const std::string_view s = doc.text;
    for (;;) {
        const char c = s[pos];
        if (c == '"') {
            pos = string_end(s, pos);
            continue;
        }
        ++pos;
        if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && --depth == 0) {
            return pos;
        }
    }
}

// Past the value at `pos`.
std::size_t value_end(const JsonDocument& doc, std::size_t pos) {
    const std::string_view s = doc.text;
    const char c = s[pos];
    if (c == '"') return string_end(s, pos);
    if (c == '[' || c == '{') return container_end(doc, pos);
    // A number or literal ends at the first delimiter or whitespace character.
    while (pos < s.size() && s[pos] != ',' && s[pos] != ']' && s[pos] != '}' && s[pos] != ' ' && s[pos] != '\n' &&
           s[pos] != '\t' && s[pos] != '\r')
        ++pos;
    return pos;
}

std::size_t skip_ws_at(std::string_view s, std::size_t pos) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\n' || s[pos] == '\t' || s[pos] == '\r')) ++pos;
    return pos;
}

// The value at the cursor, which moves past it: a scalar decoded, a
// non-empty container deferred.
Value node_at(Lexer& lx, const std::shared_ptr<const LazyDocument>& owner, const JsonDocument& doc) {
    // The text has already passed the Checker, which uses this same lexer, so the scalar is
    // expected to decode.
    const char c = lx.peek();
    if (c != '[' && c != '{') return lx.scalar().value();
    const std::size_t start = lx.index();
    lx.advance();
    lx.skip_ws();
    // An empty container is built directly instead of being deferred.
    if (lx.peek() == ']' || lx.peek() == '}') {
        lx.advance();
        return lx.ended(c == '[' ? Value(Array{}) : Value(Map{}));
    }
    const std::size_t end = container_end(doc, start);
    // A small container is walked through so its newlines are counted; a large one is jumped over
    // using LineIndex to find the line at its end.
    if (end - start < ContainerExtents::min_span)
        lx.advance_to(end);
    else
        lx.seek(end, doc.lines.line_of(doc.text, end));
    Value v(Null{});
    // The Deferred holds the owning document, which keeps the text alive, the container's start
    // offset, and whether it is a map. Its line and column are those of the closing bracket.
    v.data = Deferred{owner, static_cast<std::uint32_t>(start), c == '{'};
    return lx.ended(std::move(v));
}

// Checked text needs no bounds.
constexpr util::Limits unbounded{.max_document_depth = std::numeric_limits<std::size_t>::max(),
                                 .max_document_elements = std::numeric_limits<std::size_t>::max()};

}  // namespace

// Counts elements by stepping over each one without decoding it; "[1, [2,3], \"a\"]" gives 3. In a
// map, each key and its colon are skipped first.
std::size_t json_size(const JsonDocument& doc, std::uint32_t offset) {
    const std::string_view s = doc.text;
    const bool map = s[offset] == '{';
    std::size_t pos = skip_ws_at(s, offset + 1u);
    std::size_t n = 0;
    while (s[pos] != ']' && s[pos] != '}') {
        if (map) pos = skip_ws_at(s, skip_ws_at(s, string_end(s, pos)) + 1);  // key and colon
        pos = skip_ws_at(s, value_end(doc, pos));
        ++n;
        if (s[pos] == ',') pos = skip_ws_at(s, pos + 1);
    }
    return n;
}

Value::Storage json_level(const std::shared_ptr<const LazyDocument>& owner, const JsonDocument& doc,
                          std::uint32_t offset) {
    // The bounds were enforced when the text was checked, so re-reading one level runs with
    // unbounded limits.
    Lexer lx(doc.text, unbounded);
    lx.seek(offset, doc.lines.line_of(doc.text, offset));
    const bool map = lx.peek() == '{';
    // The size is found in a separate pass first, so the vectors can be reserved once.
    const std::size_t n = json_size(doc, offset);
    lx.advance();
    Array items;
    Map entries;
    if (map)
        entries.reserve(n);
    else
        items.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        lx.skip_ws();
        // Every element after the first is preceded by a comma.
        if (k > 0) {
            lx.advance();  // comma
            lx.skip_ws();
        }
        if (map) {
            Value key = lx.string().value();
            lx.skip_ws();
            lx.advance();  // colon
            lx.skip_ws();
            entries.emplace_back(std::move(key), node_at(lx, owner, doc));
        } else {
            items.push_back(node_at(lx, owner, doc));
        }
    }
    if (map) return entries;
    return items;
}

// For example, a limit of 1048576 bytes gives max_size 1048576, while any limit above the u32
// maximum is lowered to that maximum.
util::Result<Value> from_json(std::string_view text, const util::Limits& limits) {
    // Offsets within the document are 32-bit.
    const std::size_t max_size = std::min<std::size_t>(limits.max_document_size, std::numeric_limits<std::uint32_t>::max());
    if (text.size() > max_size)
        return util::fail(fmt::format("JSON document of {} bytes exceeds the limit of {} bytes", text.size(), max_size));
    ContainerExtents extents;
    {
        Checker checker(text, limits);
        // The checker runs first and builds nothing, so an invalid document is rejected before any
        // Value exists.
        if (auto st = checker.document(); !st) return util::fail(std::move(st.error()));
        extents = std::move(checker.extents);
    }

    Lexer lx(text, limits);
    lx.skip_ws();
    // A scalar root is decoded directly and needs no LazyDocument.
    if (lx.peek() != '[' && lx.peek() != '{') return lx.scalar();

    JsonDocument json;
    // The text is copied into the document so that deferred levels can be decoded after the
    // caller's text has gone.
    json.text.assign(text);
    json.extents = std::move(extents);
    json.lines = LineIndex(text);
    // The root and every Deferred node share ownership of this document.
    const auto doc = std::make_shared<const LazyDocument>(LazyDocument{std::move(json)});
    const auto& checked = std::get<JsonDocument>(doc->form);
    // Reads from the owned copy, because deferred offsets and line lookups refer to that text.
    Lexer root(checked.text, limits);
    root.skip_ws();
    return node_at(root, doc, checked);
}

}  // namespace tarnel::persist
