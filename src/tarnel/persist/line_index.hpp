#pragma once
// The line and column of any offset in a text, for error positions of nodes
// decoded long after the text was read. Keeps the count of line breaks before
// every block of 128 bytes (a sixteenth of the text's size); the rest is
// counted in the text itself.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnel::persist {

class LineIndex {
public:
    LineIndex() = default;
    explicit LineIndex(std::string_view text);

    struct Line {
        std::uint32_t number;  // 1-based, at most the largest uint32
        std::size_t start;     // offset of its first character
    };
    // The line holding offset `at` of the text the index was made from.
    [[nodiscard]] Line line_of(std::string_view text, std::size_t at) const;

private:
    static constexpr std::size_t block = 128;
    std::vector<std::uint32_t> breaks_;  // line breaks before each block
    std::vector<std::uint32_t> starts_;  // start of the line each block begins in
};

}  // namespace tarnel::persist
