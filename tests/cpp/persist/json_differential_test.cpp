// The JSON decoder checks the whole text, then decodes containers one level at
// a time when they are looked into; these tests hold it to the results, node
// positions and error texts of a reader that builds everything as it reads,
// over random documents in random layouts, random damage, token soup and
// small limits, looked into in random orders.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include <fmt/format.h>

#include "reference_decoders.hpp"
#include "tarnel/persist/codecs.hpp"

using namespace tarnel::persist;

namespace {

// Seeded per test, so a failing round can be reproduced from its seed.
class Generator {
public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    // Returns a value in [0, n-1]; callers pass n of at least 1.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

    // A document in a random layout: whitespace of every kind between tokens,
    // sometimes long runs of it, so that containers span many lines and the
    // larger ones reach past the size where their extent is noted.
    std::string document(int depth) {
        std::string out;
        value(out, depth);
        space(out);
        return out;
    }

    // Damage of the kinds hostile text has: flipped, inserted and removed
    // characters, truncation, and trailing bytes.
    std::string damage(std::string s) {
        // Structural characters and token starts, plus a control byte and 0xFF, which is never
        // valid in UTF-8.
        static constexpr std::string_view inserts = "[]{},:\"\\ \n0-.eEtfnu\x01\xFF";
        // One to three edits are applied, each at its own random position.
        for (std::size_t n = 1 + below(3); n > 0; --n) {
            // An index in the current text, or 0 once everything has been erased.
            const std::size_t at = s.empty() ? 0 : below(s.size());
            switch (below(5)) {
                // Flips one random bit of one character.
                case 0: if (!s.empty()) s[at] = static_cast<char>(s[at] ^ (1 << below(8))); break;
                case 1: s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), inserts[below(inserts.size())]); break;
                case 2: if (!s.empty()) s.erase(s.begin() + static_cast<std::ptrdiff_t>(at)); break;
                // Truncates at the chosen position, which can drop the whole text.
                case 3: s.resize(at); break;
                default: s.push_back(inserts[below(inserts.size())]); break;
            }
        }
        return s;
    }

private:
    std::mt19937 rng_;

    void space(std::string& out) {
        // The two empty pieces make "no whitespace" twice as likely as each of the other pieces.
        // About one call in 40 adds a run of up to 299 spaces or newlines.
        static constexpr std::array<std::string_view, 6> pieces{"", "", " ", "\n", "\t\r\n  ", "\n\n\n\n"};
        out += pieces[below(pieces.size())];
        if (below(40) == 0) out += std::string(below(300), below(2) == 0 ? ' ' : '\n');
    }

    void value(std::string& out, int depth) {
        space(out);
        // At depth 0 only the scalar and empty-container cases 0 to 7 are drawn, which ends the
        // recursion. Cases 8 and 9 build arrays and the rest build objects.
        switch (below(depth > 0 ? 12 : 8)) {
            case 0: out += "null"; break;
            case 1: out += below(2) == 0 ? "true" : "false"; break;
            case 2: number(out); break;
            case 3: case 4: string(out); break;
            case 5: out += below(2) == 0 ? "[]" : "{ }"; break;
            // A 32-bit draw minus 2^31 gives a value in [-2^31, 2^31 - 1].
            case 6: out += fmt::format("{}", static_cast<std::int64_t>(rng_()) - (std::int64_t{1} << 31)); break;
            // Two 32-bit draws are joined into a full 64-bit unsigned integer.
            case 7: out += fmt::format("{}", (static_cast<std::uint64_t>(rng_()) << 32) | rng_()); break;
            case 8: case 9: {
                out += '[';
                for (std::size_t n = 1 + below(8), k = 0; k < n; ++k) {
                    if (k > 0) out += ',';
                    value(out, depth - 1);
                    space(out);
                }
                out += ']';
                break;
            }
            default: {
                out += '{';
                for (std::size_t n = 1 + below(6), k = 0; k < n; ++k) {
                    if (k > 0) out += ',';
                    space(out);
                    string(out);
                    space(out);
                    out += ':';
                    value(out, depth - 1);
                    space(out);
                }
                out += '}';
                break;
            }
        }
    }

    void number(std::string& out) {
        // Covers negative zero, exponent forms, overflow (1e400), underflow (1e-400), the edges of
        // u64 and i64 with one step past each, and an integer far wider than 64 bits.
        static constexpr std::array<std::string_view, 16> forms{
            "0",    "-0",     "1.5",   "-0.0",  "12e3",  "1E+2",     "2.5e-3",  "1e400", "-1e400",
            "1e-400", "0.000e999", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
            "-9223372036854775809", "123456789012345678901234567890"};
        out += forms[below(forms.size())];
    }

    void string(std::string& out) {
        // Includes escapes, a surrogate pair, raw UTF-8 and "]},[", which looks like structure but
        // sits inside a string.
        static constexpr std::array<std::string_view, 12> pieces{
            "a", "tree", "\xC3\xA9", "\\n", "\\\"", "\\\\", "\\u00e9", "\\ud83d\\ude00", "\\/", "\\t", " ", "]},["};
        out += '"';
        for (std::size_t n = below(6); n > 0; --n) out += pieces[below(pieces.size())];
        if (below(30) == 0) out += std::string(100 + below(200), 'x');
        out += '"';
    }
};

// Both readers must agree on success or failure. On success the values are compared by looking
// into them in an order derived from seed; on failure the error texts must match exactly.
void expect_same_outcome(const std::string& text, const tarnel::util::Limits& limits, std::uint32_t seed) {
    auto lazy = from_json(text, limits);
    auto eager = reference::eager_from_json(text, limits);
    // The streamed message is the error of whichever reader failed.
    ASSERT_EQ(lazy.has_value(), eager.has_value()) << text << "\n" << (lazy ? eager.error().message : lazy.error().message);
    if (lazy) {
        const auto mismatch = reference::random_access_mismatch(*lazy, *eager, seed);
        EXPECT_FALSE(mismatch) << *mismatch << "\n" << text;
    } else {
        EXPECT_EQ(lazy.error().message, eager.error().message) << text;
    }
}

TEST(JsonDifferential, RandomDocumentsDamageAndLimits) {
    Generator g(20240612);
    for (std::uint32_t round = 0; round < 4000; ++round) {
        const std::string text = g.document(1 + static_cast<int>(g.below(5)));
        tarnel::util::Limits limits;
        // Every third round bounds depth to 1 to 5 levels, and every fifth round bounds elements
        // to 0 to 19, so both limits hit both intact and damaged text.
        if (round % 3 == 1) limits.max_document_depth = 1 + g.below(5);
        if (round % 5 == 2) limits.max_document_elements = g.below(20);
        SCOPED_TRACE(round);
        expect_same_outcome(text, limits, round);
        expect_same_outcome(g.damage(text), limits, round);
    }
}

TEST(JsonDifferential, RandomTokenSoup) {
    static constexpr std::array<std::string_view, 24> pieces{
        "[", "]", "{", "}", ",", ":", " ", "\n", "\"k\"", "\"", "\\", "1", "-", ".5", "e9", "true", "nul",
        "null", "\"\\u12\"", "\"\\ud800\"", "0", "\t", "\x01", "\xC3"};
    std::mt19937 rng(11);
    for (std::uint32_t round = 0; round < 20000; ++round) {
        std::string text;
        // Each round joins 1 to 20 fragments, most of which do not form valid JSON.
        for (std::size_t n = 1 + rng() % 20; n > 0; --n) text += pieces[rng() % pieces.size()];
        tarnel::util::Limits limits;
        if (round % 4 == 1) limits.max_document_depth = 1 + rng() % 4;
        if (round % 4 == 2) limits.max_document_elements = rng() % 6;
        SCOPED_TRACE(round);
        expect_same_outcome(text, limits, round);
    }
}

TEST(JsonDifferential, DeepAndWideDocuments) {
    tarnel::util::Limits limits;
    for (std::size_t n : {10, 100, 4096}) {
        expect_same_outcome(std::string(n, '[') + std::string(n, ']'), limits, 1);
        expect_same_outcome(std::string(n, '[') + "\n1\n" + std::string(n, ']'), limits, 2);
        std::string objects;
        // Each k opens an object and an array, so this text nests twice as deep as the
        // bracket-only text of the same n.
        for (std::size_t k = 0; k < n; ++k) objects += fmt::format("{{\n\"k{}\" : [{}, ", k, k);
        objects += "null";
        for (std::size_t k = 0; k < n; ++k) objects += "]}";
        expect_same_outcome(objects, limits, 3);
    }
    std::string wide = "[";
    // 20000 rows, each a two-element array with a string of up to 199 x's, one row per line.
    for (int k = 0; k < 20000; ++k) wide += fmt::format("{}[{}, \"{}\"]\n", k > 0 ? "," : "", k, std::string(k % 200, 'x'));
    wide += "]";
    expect_same_outcome(wide, limits, 4);
}

}  // namespace
