// Allocation failures injected at every allocation of a decode: each decoder
// either finishes or lets std::bad_alloc through (the Python layer turns it
// into MemoryError); none turns it into an error text or terminates, and a
// value is released even when its destructor cannot allocate.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tarnel/persist/codecs.hpp"

namespace {
// Allocations left before operator new fails; negative: never fail.
std::atomic<long> allocations_left{-1};
}  // namespace

// The replacement pair allocates with malloc and releases with free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    for (long left = allocations_left.load(); left >= 0;) {
        if (left == 0) throw std::bad_alloc();
        if (allocations_left.compare_exchange_weak(left, left - 1)) break;
    }
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace tarnel::persist;

// Runs `decode` with the k-th allocation failing, for every k until a run
// needs no more allocations than it was given.
template <class Decode>
void fail_each_allocation(Decode decode) {
    for (long k = 0;; ++k) {
        allocations_left = k;
        bool finished = false;
        std::string message;
        try {
            auto result = decode();
            finished = true;
            if (!result) message = result.error().message;
        } catch (const std::bad_alloc&) {
        }
        const bool had_enough = allocations_left.load() > 0;
        allocations_left = -1;
        EXPECT_EQ(message.find("bad_alloc"), std::string::npos) << k << ": " << message;
        if (finished && had_enough) return;
        ASSERT_LT(k, 100'000);
    }
}

TEST(AllocationFailure, MessagePackDecodingLetsItThrough) {
    const Value v(Map{{"tree", Map{{"Call", Array{"max", Array{Map{{"Literal", "1.5"}}, Array{Null{}, true}}}}}},
                      {"skip", Array{Array{1, 2}, Bytes{{1, 2}}}},
                      {"parameter_signature", std::uint64_t{7}}});
    const auto bytes = to_msgpack(v).value();
    fail_each_allocation([&] {
        auto decoded = from_msgpack(bytes);
        if (decoded) {
            EXPECT_EQ(*decoded, v);  // decodes the deferred containers too
        }
        return decoded;
    });
}

TEST(AllocationFailure, YamlDecodingLetsItThrough) {
    const Value aliased(Array{std::uint64_t{1}, Map{{"b", "c"}}});
    const Value v(Map{{"a", aliased}, {"d", aliased}, {"e", Array{Null{}, std::uint64_t{31}, "2"}}});
    fail_each_allocation([&] {
        auto decoded = from_yaml("a: &x [1, {b: 'c'}]\nd: *x\ne: [~, 0x1F, !!str 2]\n");
        if (decoded) {
            EXPECT_EQ(*decoded, v);  // decodes the deferred containers too
        }
        return decoded;
    });
}

TEST(AllocationFailure, JsonDecodingLetsItThrough) {
    const Value v(Map{{"a", Array{std::uint64_t{1}, Map{{"b", "c"}}}}, {"d", Array{Null{}, 2.5, "\xC3\xA9"}}});
    fail_each_allocation([&] {
        auto decoded = from_json(R"({"a": [1, {"b": "c"}], "d": [null, 2.5, "\u00e9"]})");
        if (decoded) {
            EXPECT_EQ(*decoded, v);
        }
        return decoded;
    });
}

TEST(AllocationFailure, NestedValueIsReleasedWithoutMemory) {
    Value v = Array{};
    for (int k = 0; k < 64; ++k) v = Array{Map{{"k", std::move(v)}}, Array{1, Array{2}}};
    auto* doomed = new Value(std::move(v));
    allocations_left = 0;
    delete doomed;
    allocations_left = -1;
}

}  // namespace
