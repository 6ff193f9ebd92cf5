// The YAML reader builds values from the parser's events; these tests hold it
// to the results and error texts of loading yaml-cpp's node graph and walking
// it: the catalogue, a corpus of tricky documents, and random token soup, each
// under the default limits and small ones.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <fmt/format.h>

#include "reference_decoders.hpp"
#include "tarnel/persist/codecs.hpp"

using namespace tarnel::persist;

namespace {

// Runs the event-built reader and the node-graph walk on the same text and limits, and requires
// both to succeed or both to fail. On success, the streamed value is probed in the seed's order
// against the walked one, so deferred containers are checked both piece by piece and whole. On
// failure, the two error messages must match exactly.
void expect_same_outcome(const std::string& text, const tarnel::util::Limits& limits = tarnel::util::default_limits,
                         std::uint32_t seed = 0) {
    auto streamed = from_yaml(text, limits);
    auto walked = reference::node_graph_from_yaml(text, limits);
    ASSERT_EQ(streamed.has_value(), walked.has_value())
        << text << "\n" << (streamed ? walked.error().message : streamed.error().message);
    if (streamed) {
        const auto mismatch = reference::random_access_mismatch(*streamed, *walked, seed);
        EXPECT_FALSE(mismatch) << *mismatch << "\n" << text;
    } else {
        EXPECT_EQ(streamed.error().message, walked.error().message) << text;
    }
}

TEST(YamlDifferential, CatalogueDocuments) {
    // Every file in the directory is compared, whatever its extension; the count check below fails
    // if fewer than six files were read.
    const auto dir = std::filesystem::path(TARNEL_SOURCE_DIR) / "src/tarnel/fields/catalogue";
    std::size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        SCOPED_TRACE(entry.path().filename().string());
        expect_same_outcome(text.str());
        ++seen;
    }
    EXPECT_GE(seen, 6u);
}

// The corpus covers empty and comment-only streams, document markers followed by a broken second
// document, tags, block scalars, redefined, self, forward and undefined aliases, raw and escaped
// bad UTF-8, duplicate keys, directives, reserved indicators, complex keys, and number forms
// including 2^64. Both readers must agree on each one, including which error is reported first.
const std::vector<std::string> tricky{
    "", "# only a comment\n", "---\n", "--- ~\n", "---\n...\n", "a: 1\n---\nb: [\n", "a: 1\n...\n---\n{{{\n",
    "[1, 2, 3]", "{a: 1, b: [x, 'y', \"z\"], c: {d: ~}}", "- a\n- - b\n  - c\n- {}\n- []\n",
    "? [1, 2]\n: complex key\n? {a: 1}\n: map key\n", "a:\nb: \nc: null\nd: !!null x\n",
    "v: !!str 12\nw: !foo 13\nx: !!int 14\ny: ! 15\n", "text: |\n  block\n  lines\nfolded: >\n  a\n  b\n",
    "a: &x 1\nb: *x\n", "a: &x [1, 2]\nb: *x\nc: *x\n", "a: &x {k: &y [v]}\nb: *y\nc: *x\n",
    "a: &x 1\nb: &x 2\nc: *x\n", "a: &x [1, &x 2, *x]\nb: *x\n", "&x [*x]", "&x {*x: 1}", "&x [1, [2, *x], 3]",
    "a: &x [&y [*x, *y]]\n", "&x [&y [*y], *x]", "&x [a, b, c, {k: *x}]", "[*undefined]", "a: *x\nb: &x 1\n",
    "&a [&b [&c [*a, *b, *c]]]", "a: &x\n  - 1\n  - *x\n", "&x a: 1\n", "&x [] ", "[&x a, *x, *x]",
    "k: \"\\xff\"\n", "k: \xff\n", "k: \xff\n- [", "a: [\n", "a: {b\n", "a: b: c\n", "- a\nb: c\n", "'unterminated",
    "a:\n\t- b\n", "[1,,2]", "{a: 1, a: 2}", "a: 1\na: 2\n", "!!binary aGk=", "%YAML 1.2\n---\na: 1\n",
    "%TAG ! tag:x,2000:\n---\n!y a\n", "@reserved", "a: `x`", "? a\n? b\n", "- ? a\n  : b\n", ": no key\n",
    "[a: 1, b: 2]", "{[1]: 2}", "0x1F: 0o17\n.5: -.inf\n.nan: .NaN\n", "18446744073709551616: 1e999\n",
};

TEST(YamlDifferential, TrickyDocuments) {
    // Eight seeds vary only the order in which random_access_mismatch looks into each result; the
    // text and limits stay the same.
    for (std::uint32_t seed = 0; seed < 8; ++seed)
        for (const auto& text : tricky) expect_same_outcome(text, tarnel::util::default_limits, seed);
}

TEST(YamlDifferential, TrickyDocumentsUnderSmallLimits) {
    // Twelve pairs of depth 1 to 3 and element bounds 0 to 12 push the tricky documents past one
    // bound or the other at different points, and both readers must give the same verdict and
    // message.
    for (std::size_t depth : {1, 2, 3}) {
        for (std::size_t elements : {0, 3, 6, 12}) {
            tarnel::util::Limits limits;
            limits.max_document_depth = depth;
            limits.max_document_elements = elements;
            for (const auto& text : tricky) expect_same_outcome(text, limits);
        }
    }
}

TEST(YamlDifferential, AliasesUnderTheElementBound) {
    // Each level doubles the previous one; the bound stops the expansion.
    std::string laughs = "a0: &a0 [x, y]\n";
    tarnel::util::Limits limits;
    limits.max_document_elements = 100'000;
    // Once expanded, level k holds 2^(k+1) scalars, e.g. 4 at k=1 and 1,048,576 at k=19. The
    // growing document therefore crosses the 100,000 bound partway through the loop, and both
    // readers must switch from success to the same error at the same k.
    for (int k = 1; k < 20; ++k) {
        laughs += fmt::format("a{0}: &a{0} [*a{1}, *a{1}]\n", k, k - 1);
        expect_same_outcome(laughs, limits);
    }
}

TEST(YamlDifferential, ScalarsOfEveryLengthClass) {
    // The lengths sit on either side of 32, 256 and 65536. Each one is written plain,
    // single-quoted, and as an anchored sequence item that is aliased once.
    for (std::size_t n : {0, 31, 32, 255, 256, 65535, 65536}) {
        const std::string text(n, 'a');
        expect_same_outcome(fmt::format("plain: {}\nquoted: '{}'\nlist: [&x {}, *x]\n", text, text, text));
    }
}

TEST(YamlDifferential, DeepNesting) {
    for (std::size_t n : {100, 1000, 5000}) {
        // Flow brackets nested n deep; whether each depth passes or hits the default depth bound,
        // the two readers must agree.
        expect_same_outcome(std::string(n, '[') + std::string(n, ']'));
        std::string block;
        // Block nesting is capped at 300 levels. Line k pads the empty string to width 2k, so at
        // k=2 the line is four spaces then "- ".
        for (std::size_t k = 0; k < n && k < 300; ++k) block += fmt::format("{:{}}- \n", "", 2 * k);
        expect_same_outcome(block);
    }
}

// Flow documents whose anchors sit on every kind of node and whose aliases
// refer back to finished anchors, now and then to one still open; under small
// bounds an alias's expansion crosses them at every place.
class FlowGenerator {
public:
    // Seeding the engine makes the sequence of documents reproducible for a given seed.
    explicit FlowGenerator(std::uint32_t seed) : rng_(seed) {}

    // Clearing the counter and both lists means aliases only ever name anchors in the current
    // document. The starting depth of 4 limits containers to four levels.
    std::string document() {
        anchors_ = 0;
        finished_.clear();
        open_.clear();
        std::string out;
        value(out, 4);
        return out;
    }

private:
    std::mt19937 rng_;
    // Anchors are numbered a1, a2, … and never reused, so the generator itself never redefines
    // one.
    int anchors_ = 0;
    // Anchors whose node is fully written; an alias to one of these is an ordinary back-reference.
    std::vector<int> finished_;
    // Anchors whose node is still being written, in nesting order; an alias to one of these refers
    // to an enclosing node.
    std::vector<int> open_;

    std::size_t below(std::size_t n) { return rng_() % n; }

    void scalar(std::string& out) {
        static constexpr std::array<std::string_view, 16> forms{
            "x", "word", "~", "null", "", "true", "0x1F", "-.inf", "1e3", "'quoted'", "\"dq\\n\"", "!!str 12",
            "18446744073709551616", "'it''s'", "\"\"", "some longer plain text to pass the size of a block"};
        out += forms[below(forms.size())];
    }

    void value(std::string& out, int depth) {
        // At depth 0 the pick is 0 to 5, giving only aliases and scalars; above that, 6 or 7 makes
        // a sequence and 8 or 9 makes a map. A pick of 0 made before any anchor exists falls
        // through to a scalar.
        const std::size_t pick = below(depth > 0 ? 10 : 6);
        if (pick == 0 && !(finished_.empty() && open_.empty())) {
            // An alias: mostly to a finished anchor.
            if (!open_.empty() && (finished_.empty() || below(12) == 0))
                out += fmt::format("*a{}", open_[below(open_.size())]);
            else
                out += fmt::format("*a{}", finished_[below(finished_.size())]);
            return;
        }
        int anchor = 0;
        // One node in three gets an anchor. It is pushed before its content is written, so aliases
        // nested inside can name it.
        if (below(3) == 0) {
            anchor = ++anchors_;
            out += fmt::format("&a{} ", anchor);
            open_.push_back(anchor);
        }
        if (pick < 6) {
            scalar(out);
        } else if (pick < 8) {
            out += '[';
            // Up to five items; n may be 0, which writes "[]".
            for (std::size_t n = below(6), k = 0; k < n; ++k) {
                if (k > 0) out += ", ";
                value(out, depth - 1);
            }
            out += ']';
        } else {
            out += '{';
            // Up to four entries, with keys k0, k1, … that are distinct within the map.
            for (std::size_t n = below(5), k = 0; k < n; ++k) {
                if (k > 0) out += ", ";
                out += fmt::format("k{}", k);
                out += ": ";
                value(out, depth - 1);
            }
            out += '}';
        }
        // Any anchors opened inside this node were already popped, so the top of open_ is this
        // node's anchor.
        if (anchor != 0) {
            open_.pop_back();
            finished_.push_back(anchor);
        }
    }
};

TEST(YamlDifferential, RandomFlowDocumentsWithAliases) {
    // The generator and the limit choices use separate seeds, so changing one sequence leaves the
    // other unchanged.
    FlowGenerator g(5);
    std::mt19937 rng(6);
    for (std::uint32_t round = 0; round < 6000; ++round) {
        const std::string text = g.document();
        tarnel::util::Limits limits;
        // Rounds with round % 3 == 0 keep the default limits, 1 bounds depth to 1–8, and 2 bounds
        // elements to 0–399. When round % 6 == 5 (a round with round % 3 == 2), depth 2–7 is added
        // too, so both bounds apply.
        if (round % 3 == 1) limits.max_document_depth = 1 + rng() % 8;
        if (round % 3 == 2) limits.max_document_elements = rng() % 400;
        if (round % 6 == 5) limits.max_document_depth = 2 + rng() % 6;
        SCOPED_TRACE(round);
        expect_same_outcome(text, limits, round);
    }
}

TEST(YamlDifferential, RandomTokenSoup) {
    // The pieces join into mostly malformed text with anchors, aliases, a bad byte, document
    // markers, tabs and block scalars, which exercises the error paths.
    static constexpr std::array<std::string_view, 32> pieces{
        "[", "]", "{", "}", ": ", "- ", "\n", "  ", ", ", "&a ", "*a", "&b ", "*b", "x", "1", "'q'", "\"d\"", "? ",
        "!!str ", "~", "\xff", "---\n", "# c\n", "|\n  t\n", "0x1F", "-.inf", "!t ", "...\n", "\t", "null", "&a [", "*b]"};
    std::mt19937 rng(7);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Between 1 and 24 pieces per document.
        const std::size_t n = 1 + rng() % 24;
        for (std::size_t k = 0; k < n; ++k) text += pieces[rng() % pieces.size()];
        tarnel::util::Limits limits;
        if (round % 4 == 1) limits.max_document_depth = 1 + rng() % 4;
        if (round % 4 == 2) limits.max_document_elements = rng() % 16;
        SCOPED_TRACE(round);
        expect_same_outcome(text, limits, static_cast<std::uint32_t>(round));
    }
}

}  // namespace
