// The left-hand sides of a constraint collection as its reader keeps them.
//
// A collection lists its left-hand sides before the lists that say how many
// of them it uses, so its reader keeps each as its record ends, as far as
// the margin pays for it. Models often repeat a left-hand side (x <= i for
// many i), which compresses to next to nothing: a side whose record holds
// the same bytes as one of the last few distinct sides is kept as a
// reference to that one instead of being rebuilt, and a run of references
// to the side just before costs nothing more. Repeats are found among
// records of at most kCompared bytes, whose bytes are kept for that (a MiB
// of them at most, of the last 64 distinct sides).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <vector>

#include "core/expression/expression_box.hpp"
#include "serialization/bytes.hpp"
#include "serialization/read/outcome.hpp"
#include "serialization/ser_error.hpp"

namespace orvane::ser {

class LeftHandSides {
public:
    /// The longest record whose repeats are found.
    static constexpr std::size_t kCompared = std::size_t{1} << 16;
    /// What a rebuilt side is taken to hold, beside its terms.
    static constexpr std::uint64_t kRebuiltCost = 256;
    /// What a reference to an earlier side costs, unless it repeats the side just before.
    static constexpr std::uint64_t kReferenceCost = 16;

    /// The distinct side that a record of `bytes` repeats, if it is one of
    /// the last few. O(bytes × those of the same length).
    [[nodiscard]] std::optional<std::uint32_t> repeated(ByteView bytes) const;
    /// What keeping a repeat of distinct side `side` costs: nothing when it
    /// repeats the side just before, else kReferenceCost. O(1).
    [[nodiscard]] std::uint64_t repeat_cost(std::uint32_t side) const noexcept;
    /// Keeps one more side, a repeat of distinct side `side`.
    void add_repeat(std::uint32_t side);
    /// Keeps one more side, rebuilt: `outcome`, from a record of `bytes`
    /// (nothing when its record is too long to be compared).
    void add(Outcome<ExpressionBox> outcome, std::optional<Bytes> bytes);

    /// The number of sides kept.
    [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
    /// Whether the first `n` sides are all there to take: false when one of
    /// them came out incomplete before any came out a failure. O(runs).
    [[nodiscard]] bool complete_up_to(std::uint64_t n) const noexcept;

    /// The sides in order, each once: the next one's value or its failure
    /// (a fatal error raised again). A side used more than once is copied
    /// but the last time. O(its size).
    [[nodiscard]] std::expected<ExpressionBox, SerError> take_next();

private:
    struct Run {
        std::uint32_t side;  ///< the distinct side it repeats
        std::uint64_t count;
    };
    struct Recent {
        std::uint32_t side;
        Bytes bytes;
    };

    std::vector<Outcome<ExpressionBox>> distinct_;
    std::vector<std::uint64_t> uses_;  ///< per distinct side: the sides that are it, not yet taken
    std::vector<Run> runs_;
    std::deque<Recent> recent_;
    std::size_t recent_bytes_ = 0;
    std::uint64_t size_ = 0;
    std::size_t next_run_ = 0;      ///< of take_next()
    std::uint64_t taken_in_run_ = 0;
};

}  // namespace orvane::ser
