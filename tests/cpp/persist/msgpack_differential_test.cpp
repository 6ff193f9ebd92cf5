// The MessagePack decoder defers containers until they are looked into; these
// tests hold it to the results and error texts of a decoder that builds
// everything at once, over random documents, random damage and small limits,
// looked into in random orders.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <random>

#include "reference_decoders.hpp"
#include "tarnel/persist/codecs.hpp"
#include "tarnel/persist/reader.hpp"

using namespace tarnel::persist;
using Bytes8 = std::vector<std::uint8_t>;

namespace {

// Produces random Values and random damage from one seeded std::mt19937, so a given seed always
// yields the same documents. value and damage draw from the same stream, so the order of calls
// decides what each one returns.
class Generator {
public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    // Uniform draw from 0 to n-1 inclusive: below(2) gives 0 or 1, and below(5) gives up to 4.
    // Every caller passes an n above zero.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

    // Picks among eight scalar kinds when depth is zero or less, and adds containers when depth is
    // positive. Case 8 builds an array, and cases 9 and 10 both fall to the map branch, so maps
    // come twice as often as arrays. Depth drops on each nested call, so the recursion ends. From
    // value(6), map keys built at depth minus two can themselves be containers.
    Value value(int depth) {
        switch (below(depth > 0 ? 11 : 8)) {
            case 0: return Null{};
            case 1: return below(2) == 0;
            case 2: return static_cast<std::int64_t>(rng_()) - static_cast<std::int64_t>(below(1) << 31);
            // Shifting by up to 39 bits spreads unsigned magnitudes from small values up to the
            // full 64 bits.
            case 3: return static_cast<std::uint64_t>(rng_()) << below(40);
            // Two 32-bit draws fill the whole 64-bit pattern of the double, so infinities, NaNs
            // and subnormals can appear.
            case 4: return std::bit_cast<double>(static_cast<std::uint64_t>(rng_()) << 32 | rng_());
            case 5: return text();
            case 6: return Bytes{raw(below(6))};
            // Small non-positive integers from 0 down to -39, which straddle the end of the
            // negative fixint range.
            case 7: return -static_cast<std::int64_t>(below(40));
            case 8: {
                Array a;
                // Zero to four elements.
                for (std::size_t n = below(5); n > 0; --n) a.push_back(value(depth - 1));
                return a;
            }
            default: {
                Map m;
                // Zero to three entries; keys are built two levels shallower than values.
                for (std::size_t n = below(4); n > 0; --n) m.emplace_back(value(depth - 2), value(depth - 1));
                return m;
            }
        }
    }

    // Damage of the kinds a hostile state has: flipped, inserted and removed
    // bytes, reserved and extension markers, truncation, trailing bytes.
    Bytes8 damage(Bytes8 b) {
        static constexpr std::array<std::uint8_t, 12> markers{0xC1, 0xC7, 0xD4, 0xD8, 0xDD, 0xDF, 0xDB,
                                                               0xC6, 0x9F, 0x8F, 0xC0, 0xFF};
        // One to three edits, each at a fresh position drawn from the current size.
        for (std::size_t n = 1 + below(3); n > 0; --n) {
            // With empty input the position is zero, so truncation keeps the input empty and
            // insertion prepends.
            const std::size_t at = b.empty() ? 0 : below(b.size());
            switch (below(6)) {
                case 0: if (!b.empty()) b[at] ^= static_cast<std::uint8_t>(1u << below(8)); break;
                // The position is always below the current size, so an inserted marker never lands
                // at the very end.
                case 1: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), markers[below(markers.size())]); break;
                case 2: if (!b.empty()) b.erase(b.begin() + static_cast<std::ptrdiff_t>(at)); break;
                // Truncation drops everything from position at onward; at zero it empties the
                // input.
                case 3: b.resize(at); break;
                case 4: b.push_back(static_cast<std::uint8_t>(below(256))); break;
                default: if (!b.empty()) b[at] = static_cast<std::uint8_t>(below(256)); break;
            }
        }
        return b;
    }

private:
    std::mt19937 rng_;

    // n random bytes for Bytes values.
    std::vector<std::uint8_t> raw(std::size_t n) {
        std::vector<std::uint8_t> out;
        for (; n > 0; --n) out.push_back(static_cast<std::uint8_t>(below(256)));
        return out;
    }
    // Joins zero to three pieces, some not valid UTF-8 on their own, so generated strings are
    // sometimes valid and sometimes not.
    std::string text() {
        static constexpr std::array<std::string_view, 6> pieces{"a", "tree", "\xC3\xA9", "\xFF", "\xE2\x82", "0"};
        std::string s;
        for (std::size_t n = below(4); n > 0; --n) s += pieces[below(pieces.size())];
        return s;
    }
};

// Runs the deferred decoder and the eager reference on the same bytes and limits; both must
// succeed or both must fail. On success, reference::random_access_mismatch compares the two
// values, with seed choosing the access order. On failure, the two messages must match exactly.
void expect_same_outcome(std::span<const std::uint8_t> bytes, const tarnel::util::Limits& limits, std::uint32_t seed) {
    auto deferred = from_msgpack(bytes, limits);
    auto eager = reference::eager_from_msgpack(bytes, limits);
    // The streamed text is the error of whichever decoder failed alone.
    ASSERT_EQ(deferred.has_value(), eager.has_value()) << (deferred ? eager.error().message : deferred.error().message);
    if (deferred) {
        const auto mismatch = reference::random_access_mismatch(*deferred, *eager, seed);
        // A non-empty mismatch is printed as the failure text.
        EXPECT_FALSE(mismatch) << *mismatch;
    } else {
        EXPECT_EQ(deferred.error().message, eager.error().message);
    }
}

TEST(MsgpackDifferential, RandomDocumentsDamageAndLimits) {
    // A fixed seed keeps all 4000 rounds reproducible.
    Generator g(20240611);
    for (int round = 0; round < 4000; ++round) {
        const Value v = g.value(6);
        auto bytes = to_msgpack(v);
        ASSERT_TRUE(bytes) << bytes.error().message;
        tarnel::util::Limits limits;
        // Depth limits of 1 to 5 apply where round % 3 == 1, and element limits of 0 to 19 where
        // round % 5 == 2. Round 7 gets both limits; round 0 gets neither.
        if (round % 3 == 1) limits.max_document_depth = 1 + g.below(5);
        if (round % 5 == 2) limits.max_document_elements = g.below(20);
        // The traced round number, with the fixed seed, identifies which round failed.
        SCOPED_TRACE(round);
        expect_same_outcome(*bytes, limits, static_cast<std::uint32_t>(round));
        // damage takes its argument by value, so *bytes stays intact for nothing else to depend
        // on.
        expect_same_outcome(g.damage(*bytes), limits, static_cast<std::uint32_t>(round));
        // Float32, long forms and other encodings the writer never makes.
        Bytes8 noise(g.below(24));
        // Between 0 and 23 random bytes.
        for (auto& b : noise) b = static_cast<std::uint8_t>(g.below(256));
        expect_same_outcome(noise, limits, static_cast<std::uint32_t>(round));
    }
}

// The record reader reads only "a", and the "skip" array stays deferred until get_if is called.
TEST(MsgpackDeferred, SkippedKeysAreNeverDecoded) {
    // {"a": 1, "skip": [[nil] x 1000]}
    Bytes8 bytes{0x82, 0xA1, 'a', 0x01, 0xA4, 's', 'k', 'i', 'p', 0xDC, 0x03, 0xE8};
    // The header above is a 16-bit array count 0x03E8, that is 1000; each element appended here is
    // a one-element array holding nil.
    for (int k = 0; k < 1000; ++k) bytes.insert(bytes.end(), {0x91, 0xC0});
    auto v = from_msgpack(bytes);
    ASSERT_TRUE(v) << v.error().message;
    static constexpr std::array<std::string_view, 1> fields{"a"};
    auto record = RecordReader::open(*v, "struct A with 1 element", fields);
    ASSERT_TRUE(record);
    EXPECT_EQ(read_u64(*record->required("a").value()).value(), 1u);
    // Map keeps entries in order, so index 1 is the "skip" entry.
    const auto& skipped = std::get<Map>(v->data).at(1).second;
    EXPECT_TRUE(std::holds_alternative<Deferred>(skipped.data));
    EXPECT_TRUE(skipped.is<Array>());
    EXPECT_EQ(describe(skipped), "sequence");
    EXPECT_TRUE(std::holds_alternative<Deferred>(skipped.data)) << "describing must not decode";
    // get_if decodes the deferred array, so afterwards data holds an Array and std::get below does
    // not throw.
    ASSERT_NE(skipped.get_if<Array>(), nullptr);
    EXPECT_EQ(std::get<Array>(skipped.data).size(), 1000u);
}

// A reader that expects a few elements learns the count from the header and
// refuses a long sequence without decoding it.
TEST(MsgpackDeferred, CountsAreCheckedBeforeDecoding) {
    // A 16-bit array header with count 1000, followed by 1000 nils.
    Bytes8 bytes{0xDC, 0x03, 0xE8};
    for (int k = 0; k < 1000; ++k) bytes.push_back(0xC0);
    static constexpr std::array<std::string_view, 2> fields{"a", "b"};
    static constexpr std::array<std::string_view, 2> variants{"A", "B"};
    auto v = from_msgpack(bytes);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->container_size(), 1000u);
    EXPECT_EQ(RecordReader::open(*v, "struct S with 2 elements", fields).error().message,
              "invalid length 1000, expected struct S with 2 elements");
    EXPECT_EQ(read_tuple(*v, 2, "tuple variant E::A with 2 elements").error().message,
              "invalid length 1000, expected tuple variant E::A with 2 elements");
    EXPECT_TRUE(std::holds_alternative<Deferred>(v->data));

    // A map with 16-bit count 1000. Each key is a 16-bit unsigned integer from 0 to 999, written
    // big-endian, and each value is nil, so all keys are distinct.
    Bytes8 map_bytes{0xDE, 0x03, 0xE8};
    for (int k = 0; k < 1000; ++k) map_bytes.insert(map_bytes.end(), {0xCD, static_cast<std::uint8_t>(k >> 8),
                                                                       static_cast<std::uint8_t>(k), 0xC0});
    auto m = from_msgpack(map_bytes);
    ASSERT_TRUE(m);
    // read_enum needs exactly one key and refuses on the header count alone, so the map stays
    // deferred.
    EXPECT_EQ(read_enum(*m, "E", variants).error().message, "invalid length 1000, expected map with a single key");
    EXPECT_TRUE(std::holds_alternative<Deferred>(m->data));
}

TEST(MsgpackDeferred, CopiesOutliveTheDecodedValue) {
    // [["x"], {1: [true, false]}], whose nested containers start deferred.
    Bytes8 bytes{0x92, 0x91, 0xA1, 'x', 0x81, 0x01, 0x92, 0xC3, 0xC2};
    Value copy;
    {
        auto v = from_msgpack(bytes);
        ASSERT_TRUE(v);
        copy = *v;
        // Overwriting the input with 0xC1, a marker the decoder refuses, makes any later read from
        // this buffer fail or differ. The check below therefore shows that the copy holds its own
        // data.
        bytes.assign(bytes.size(), 0xC1);
    }
    EXPECT_EQ(copy, Value(Array{Array{"x"}, Map{{std::uint64_t{1}, Array{true, false}}}}));
}

// max_document_size counts input bytes: three are accepted, and four are refused before reading.
TEST(MsgpackLimits, DocumentSizeIsRefusedBeforeReading) {
    tarnel::util::Limits small;
    small.max_document_size = 3;
    EXPECT_TRUE(from_msgpack(Bytes8{0x92, 0x01, 0x02}, small));
    EXPECT_EQ(from_msgpack(Bytes8{0x93, 0x01, 0x02, 0x03}, small).error().message,
              "MessagePack data of 4 bytes exceeds the limit of 3 bytes");
}

}  // namespace
