#pragma once
// One level of a bounded recursion, held for the lifetime of a frame. Every
// recursive reader, walk, parser rule and evaluator counts its levels with
// this type against a number from `Limits`; each says in its own words what
// overflowed, since the messages are part of their behaviour.
#include <cstddef>

namespace tarnel::util {

class DepthGuard {
public:
    // Enters a level unless `depth` already holds `bound` levels; a guard that
    // did not enter leaves the count as it was.
    DepthGuard(std::size_t& depth, std::size_t bound) : depth_(depth), entered_(depth < bound) {
        if (entered_) ++depth_;
    }
    // A level counted without a bound of its own (another check bounds it).
    explicit DepthGuard(std::size_t& depth) : depth_(depth), entered_(true) { ++depth_; }
    ~DepthGuard() {
        if (entered_) --depth_;
    }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    DepthGuard(DepthGuard&&) = delete;
    DepthGuard& operator=(DepthGuard&&) = delete;

    // False when the bound was reached: the caller reports it and goes no deeper.
    [[nodiscard]] bool entered() const { return entered_; }

private:
    std::size_t& depth_;
    bool entered_;
};

}  // namespace tarnel::util
