// The left-hand sides of a constraint collection as its reader keeps them.
//
// A collection lists its left-hand sides before the lists that say how many
// of them it uses, so its reader keeps each as its record ends, as far as
// the margin pays for it. Models often repeat a left-hand side (x <= i for
// many i, or the same few sides for every period of a plan), which
// compresses to next to nothing: once the margin runs low, a side whose
// record holds the same bytes as an earlier distinct side is kept as a
// reference to that one instead of being rebuilt, and a run of references
// that repeats the side just before, or the side as many places before as
// the run's first one (a cycle of sides), costs nothing more. Repeats are
// found among records of at most kCompared bytes, whose bytes are
// remembered for that: those of the last kRememberedSides distinct sides,
// kRememberedBytes of them at most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <unordered_map>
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
    /// How many distinct sides, and how many bytes of their records, are remembered.
    static constexpr std::size_t kRememberedSides = std::size_t{1} << 16;
    static constexpr std::size_t kRememberedBytes = std::size_t{4} << 20;
    /// What a rebuilt side is taken to hold, beside its terms.
    static constexpr std::uint64_t kRebuiltCost = 256;
    /// What a reference to an earlier side costs, unless it repeats the side just before.
    static constexpr std::uint64_t kReferenceCost = 16;

    /// Whether records are compared, and remembered, from now on: once
    /// fewer than kRememberedSides more rebuilt sides fit in `room` (the
    /// margin is what repeats would spare), and ever after. O(1).
    [[nodiscard]] bool compares(std::uint64_t room) noexcept {
        comparing_ = comparing_ || room < kRememberedSides;
        return comparing_;
    }
    /// The distinct side that a record of `bytes` repeats, if it is
    /// remembered. O(bytes).
    [[nodiscard]] std::optional<std::uint32_t> repeated(ByteView bytes) const;
    /// What keeping a repeat of distinct side `side` costs: nothing when it
    /// goes on the last run, else kReferenceCost. O(1).
    [[nodiscard]] std::uint64_t repeat_cost(std::uint32_t side) const noexcept;
    /// Keeps one more side, a repeat of distinct side `side`.
    void add_repeat(std::uint32_t side);
    /// Keeps one more side, rebuilt: `outcome`, from a record of `bytes`
    /// (nothing when its record is too long to be compared).
    void add(Outcome<ExpressionBox> outcome, std::optional<Bytes> bytes);

    /// The number of sides kept.
    [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
    /// Whether the first `n` sides are all there to take: false when one of
    /// them came out incomplete before any came out a failure. O(runs + the distinct sides rebuilt in order).
    [[nodiscard]] bool complete_up_to(std::uint64_t n) const noexcept;

    /// The sides in order, each once: the next one's value or its failure
    /// (a fatal error raised again). A side used more than once is copied
    /// but the last time. O(its size).
    [[nodiscard]] std::expected<ExpressionBox, SerError> take_next();

private:
    /// `count` sides: the distinct sides from `side` on, one each, when
    /// `back` is kInOrder; each the distinct side `side` when `back` is 0;
    /// else each the same as the side `back` places before it.
    struct Run {
        std::uint32_t side;
        std::uint32_t back;
        std::uint64_t count;
    };
    static constexpr std::uint32_t kInOrder = UINT32_MAX;
    /// The last kRememberedSides sides kept or taken, by their place in the collection.
    class RecentSides {
    public:
        void push(std::uint32_t side);
        [[nodiscard]] std::uint32_t at(std::uint64_t place) const noexcept {
            return sides_[static_cast<std::size_t>(place % kRememberedSides)];
        }

    private:
        std::vector<std::uint32_t> sides_;
        std::uint64_t size_ = 0;
    };
    struct Remembered {
        std::size_t hash;
        std::uint32_t side;
        Bytes bytes;
    };

    void remember(std::uint32_t side, Bytes bytes);
    [[nodiscard]] bool goes_on_last_run(std::uint32_t side) const noexcept;
    /// Notes that the next side is distinct side `side`.
    void push_side(std::uint32_t side);

    std::vector<Outcome<ExpressionBox>> distinct_;
    std::vector<std::uint64_t> uses_;  ///< per distinct side: the sides that are it, not yet taken
    std::vector<std::uint64_t> last_at_;  ///< per distinct side: the place where it was last kept
    std::vector<Run> runs_;
    RecentSides kept_recent_;
    RecentSides taken_recent_;
    std::deque<Remembered> remembered_;  ///< oldest first
    /// The last side remembered under each hash of its bytes.
    std::unordered_map<std::size_t, const Remembered*> by_hash_;
    std::size_t remembered_bytes_ = 0;
    std::uint64_t size_ = 0;
    bool comparing_ = false;
    std::size_t next_run_ = 0;      ///< of take_next()
    std::uint64_t taken_in_run_ = 0;
    std::uint64_t taken_ = 0;
};

}  // namespace orvane::ser
