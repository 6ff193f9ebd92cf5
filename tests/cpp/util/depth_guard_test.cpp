/*
 * Checks DepthGuard: a level is entered only while the shared counter is below the bound, is
 * counted while its guard lives, and is released on destruction.
 */
#include "tarnel/util/depth_guard.hpp"

#include <gtest/gtest.h>

#include <cstddef>

namespace tarnel::util {
namespace {

// Recurses until the guard refuses a level; returns the levels entered.
std::size_t descend(std::size_t& depth, std::size_t bound) {
    DepthGuard level(depth, bound);
    if (!level.entered()) return 0;
    // This level's guard stays alive across the recursive call, so each deeper call sees every
    // open level already counted.
    return 1 + descend(depth, bound);
}

TEST(DepthGuard, EntersExactlyBoundLevelsAndRestoresTheCount) {
    for (std::size_t bound : {0U, 1U, 2U, 64U}) {
        std::size_t depth = 0;
        EXPECT_EQ(descend(depth, bound), bound);
        EXPECT_EQ(depth, 0U);
    }
}

TEST(DepthGuard, CountsFromTheLevelsAlreadyOpen) {
    std::size_t depth = 3;
    // Levels open at depth 3 and 4, and the call at 5 is refused, giving 2.
    EXPECT_EQ(descend(depth, 5), 2U);
    EXPECT_EQ(depth, 3U);
}

TEST(DepthGuard, RefusedLevelLeavesTheCountAlone) {
    std::size_t depth = 4;
    {
        DepthGuard refused(depth, 4);
        EXPECT_FALSE(refused.entered());
        EXPECT_EQ(depth, 4U);
    }
    EXPECT_EQ(depth, 4U);
}

TEST(DepthGuard, UnboundedLevelIsCountedAndReleased) {
    std::size_t depth = 7;
    {
        DepthGuard level(depth);
        EXPECT_TRUE(level.entered());
        EXPECT_EQ(depth, 8U);
    }
    EXPECT_EQ(depth, 7U);
}

}  // namespace
}  // namespace tarnel::util
