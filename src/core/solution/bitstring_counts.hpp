// Measured bitstrings with the number of times each was measured, in the
// order they were given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class BitstringCounts {
public:
    /// Appends a bitstring (its bytes, whatever they are) and its count. O(bytes) amortised.
    void add(std::string_view bits, std::uint64_t count) {
        bytes_.append(bits);
        ends_.push_back(bytes_.size());
        counts_.push_back(count);
    }

    [[nodiscard]] std::size_t size() const noexcept { return counts_.size(); }
    /// The bytes of bitstring `i`. O(1).
    [[nodiscard]] std::string_view bits(std::size_t i) const noexcept {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(bytes_).substr(begin, ends_[i] - begin);
    }
    [[nodiscard]] std::uint64_t count(std::size_t i) const noexcept { return counts_[i]; }
    /// Every bitstring's bytes, one after the other. O(1).
    [[nodiscard]] std::string_view all_bits() const noexcept { return bytes_; }

private:
    std::string bytes_;               ///< every bitstring, one after the other
    std::vector<std::size_t> ends_;   ///< where each bitstring ends in bytes_
    std::vector<std::uint64_t> counts_;
};

}  // namespace orvane
