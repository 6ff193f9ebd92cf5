/*
 * Records, for each 128-byte block, the line breaks before it and where the current line starts;
 * line_of resumes from that snapshot and scans at most one block.
 */
#include "tarnel/persist/line_index.hpp"

#include <algorithm>
#include <limits>

namespace tarnel::persist {

LineIndex::LineIndex(std::string_view text) {
    // The extra block lets an offset equal to the text's size be looked up: 256 bytes give 3
    // blocks.
    const std::size_t blocks = text.size() / block + 1;
    breaks_.reserve(blocks);
    starts_.reserve(blocks);
    std::uint32_t breaks = 0;
    std::uint32_t start = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        breaks_.push_back(breaks);
        starts_.push_back(start);
        const std::size_t end = std::min(text.size(), (b + 1) * block);
        for (std::size_t k = b * block; k < end; ++k) {
            if (text[k] == '\n') {
                ++breaks;
                start = static_cast<std::uint32_t>(k + 1);
            }
        }
    }
}

LineIndex::Line LineIndex::line_of(std::string_view text, std::size_t at) const {
    const std::size_t b = at / block;
    std::uint64_t breaks = breaks_[b];
    std::size_t start = starts_[b];
    for (std::size_t k = b * block; k < at; ++k) {
        if (text[k] == '\n') {
            ++breaks;
            start = k + 1;
        }
    }
    const auto number = std::min<std::uint64_t>(breaks + 1, std::numeric_limits<std::uint32_t>::max());
    return Line{static_cast<std::uint32_t>(number), start};
}

}  // namespace tarnel::persist
