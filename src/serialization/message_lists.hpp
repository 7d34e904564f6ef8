// The parallel lists of one message as a StreamFilter follows them.
//
// Some lists of a message are read only as far as other lists of it go:
// a collection takes as many constraints as its shortest list holds, an
// environment reads one name, flag and bound value per slot id of their
// type. Their elements past that count are valid on the wire but unused. A
// followed message holds each such list only as far as the lists that bound
// it justify so far, plus what is left of a margin that the whole payload
// shares; past that it counts the list's elements instead of holding them.
// What a list justifies is what it holds, so a chain of lists that bound
// each other starts from the first one's margin.
// Once the message is whole, its final counts show whether an element that
// was left out is one its reader uses after all (the bounding lists came
// later, as a collection's lists come after its left-hand sides); the
// payload is then followed a second time, holding each list exactly as far
// as those counts go (ListLimits).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace orvane::ser {

struct StreamLayout;

/// Field numbers of the lists that are counted (every list of the messages
/// with bounded lists has a number below this).
inline constexpr std::uint32_t counted_fields = 32;

/// How far each bounded list of one message is used, found at the end of a
/// first pass: the message is the `ordinal`-th with bounded lists that the
/// payload opens (0: the payload itself).
struct ListLimits {
    std::uint64_t ordinal = 0;
    std::array<std::uint64_t, counted_fields> limit{};
};

class MessageLists {
public:
    static constexpr std::uint64_t none = UINT64_MAX;

    /// The lists of a message of `layout`; with `exact`, which must outlive
    /// them, held exactly as far as it says.
    MessageLists(const StreamLayout& layout, const ListLimits* exact) noexcept : layout_(layout), exact_(exact) {}

    /// Counts `n` elements of field `number`, all held. O(1).
    void count(std::uint32_t number, std::uint64_t n) noexcept { take(number, n, n); }
    /// How many more elements of the bounded list `number` are justified:
    /// as many as the shortest of the lists that bound it and came holds
    /// (in a second pass: its limit); none once one was left out. O(1)
    /// while that bound stands, else O(bounding lists).
    [[nodiscard]] std::uint64_t justified(std::uint32_t number) noexcept;
    /// Whether the margin may add to what the bounds justify: not in a
    /// second pass, nor once an element of the list was left out.
    [[nodiscard]] bool margin_adds(std::uint32_t number) const noexcept {
        return exact_ == nullptr && left_out_at_[number] == none;
    }
    /// Counts `n` elements of field `number` of which the first `held` are
    /// held and the rest left out. O(1).
    void take(std::uint32_t number, std::uint64_t n, std::uint64_t held) noexcept;
    /// Counts a record of field `number` that was taken out of the message,
    /// held by the taker or only counted: it justifies what it holds, and is
    /// never short (the taker reads it again itself). O(1).
    void taken(std::uint32_t number, bool held) noexcept;
    /// Once the message is whole: its limits, when an element its reader
    /// uses was left out. O(fields).
    [[nodiscard]] std::optional<ListLimits> shortfall(std::uint64_t ordinal) const noexcept;

private:
    const StreamLayout& layout_;
    const ListLimits* exact_;
    std::array<std::uint64_t, counted_fields> seen_{};  ///< elements seen, held or not
    std::array<std::uint64_t, counted_fields> held_{};  ///< elements held
    std::array<std::uint64_t, counted_fields> upto_{};  ///< elements justified so far
    std::array<std::uint64_t, counted_fields> left_out_at_ = filled_none();
    std::uint32_t came_ = 0;  ///< bit n: field n came

    static constexpr std::array<std::uint64_t, counted_fields> filled_none() {
        std::array<std::uint64_t, counted_fields> a{};
        a.fill(none);
        return a;
    }
};

}  // namespace orvane::ser
