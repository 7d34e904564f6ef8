// How far a decoding pass holds the lists of a message.
//
// Many lists of a message are used only as far as other lists of it go: a
// collection takes as many constraints as its shortest list holds, an
// environment one name per slot id, an expression one coefficient per
// active flag, a solution R values per column. Elements past that count are
// valid on the wire but used by nothing, so a message that arrives a piece
// at a time holds each such list only as far as the lists that bound it
// justify so far (what they hold), plus what a margin pays for: a MiB, and
// more for a larger input (a small input that streams out many times its
// size is what the margin guards against). Past that, elements are checked
// and counted, never held; a list holds a prefix of itself, so nothing is
// held after the first element left out.
//
// Once a message is whole, its final counts say how far each list is used.
// When a list left out elements that are used after all (the bounding lists
// came after it), the message is incomplete: the pass notes how far each
// of its lists is used (keyed by where the message starts), and a second
// pass over the same bytes holds those lists exactly that far, and nothing
// else differently; it then holds at least what the first held of every
// other list, so it completes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "serialization/wire/field.hpp"

namespace orvane::ser {

/// The lists of one message are counted by their field numbers, which are below this.
inline constexpr std::size_t max_bounded_lists = 32;

/// How far each bounded list of one message is used, by field number.
using ListLimits = std::array<std::uint64_t, max_bounded_lists>;

/// One decoding pass over a payload: its margin, and the limits it found
/// or follows.
class DecodePass {
public:
    /// A first pass over an input (the blob's compressed frames, or its
    /// stored payload) of `input_size` bytes.
    explicit DecodePass(std::uint64_t input_size) noexcept;
    /// A second pass that holds the lists the first one found short exactly
    /// as far as their messages use them.
    DecodePass(std::uint64_t input_size, const DecodePass& first);

    /// As many elements of `cost` bytes each as the margin still pays for. O(1).
    [[nodiscard]] std::uint64_t affordable(std::uint64_t cost) const noexcept {
        return cost == 0 ? UINT64_MAX : margin_ / cost;
    }
    /// Takes `bytes` from the margin (no more than it holds).
    void pay(std::uint64_t bytes) noexcept { margin_ -= bytes < margin_ ? bytes : margin_; }

    /// The limits of the message that starts at `offset`, in a second pass. O(1).
    [[nodiscard]] const ListLimits* exact(std::uint64_t offset) const noexcept;
    /// Notes how far the lists of the message at `offset` are used, which it did not hold.
    void fell_short(std::uint64_t offset, const ListLimits& used) { short_[offset] = used; }

private:
    std::uint64_t margin_;
    std::unordered_map<std::uint64_t, ListLimits> exact_;
    std::unordered_map<std::uint64_t, ListLimits> short_;
};

/// The counts of the bounded lists of one message while it is read.
class HeldLists {
public:
    /// The lists of the message that starts at offset `at` in `pass`.
    HeldLists(DecodePass& pass, std::uint64_t at) noexcept : pass_(pass), at_(at), exact_(pass.exact(at)) {}

    /// How many of the elements of list `i` that arrive from now on may be
    /// held: as many as `justified` allows beyond those held, then as many
    /// as the margin pays for at `cost` bytes each; in a second pass, as
    /// far as its limit; none once one was left out. O(1).
    [[nodiscard]] std::uint64_t room(std::size_t i, std::uint64_t justified, std::uint64_t cost) const noexcept {
        // Elements the bounds justify, the common case, cost no margin.
        if (exact_ == nullptr && !out_[i] && justified > held_[i]) [[likely]]
            return paid_room(justified - held_[i], cost);
        return room_beyond(i, justified, cost);
    }
    /// Whether room(i, justified, cost) is not 0, without working out how
    /// much it is. O(1).
    [[nodiscard]] bool may_hold(std::size_t i, std::uint64_t justified, std::uint64_t cost) const noexcept {
        if (exact_ == nullptr && !out_[i] && justified > held_[i]) [[likely]]
            return true;
        return room_beyond(i, justified, cost) != 0;
    }
    /// Counts `n` elements of list `i` held, which room() allowed, paying
    /// the margin for those past `justified`. O(1).
    void held(std::size_t i, std::uint64_t n, std::uint64_t justified, std::uint64_t cost) noexcept {
        if (exact_ == nullptr && n > (justified > held_[i] ? justified - held_[i] : 0)) [[unlikely]]
            pay_beyond(i, n, justified, cost);
        held_[i] += n;
        seen_[i] += n;
    }
    /// Counts `n` elements of list `i` left out. O(1).
    void left_out(std::size_t i, std::uint64_t n) noexcept {
        seen_[i] += n;
        if (n != 0) out_[i] = true;
    }
    /// Starts list `i` anew: a field that reads its last occurrence only,
    /// which another occurrence replaces (what was paid stays paid).
    void restart(std::size_t i) noexcept {
        seen_[i] = held_[i] = 0;
        out_[i] = false;
    }
    /// What the lists `bounds` (field numbers) that came justify of a list
    /// they bound: as many as the least of them holds; nothing when none came.
    [[nodiscard]] std::optional<std::uint64_t> bound_of(wire::FieldSet bounds) const noexcept {
        std::optional<std::uint64_t> least;
        for (std::size_t i = 0; i < max_bounded_lists; ++i) {
            if ((bounds >> i & 1) == 0 || seen_[i] == 0) continue;
            least = least ? std::min(*least, held_[i]) : held_[i];
        }
        return least;
    }
    /// What the lists that bound `field` (its message's description says
    /// which) justify of it, and no more than `limit` when one is given (a
    /// count the message states); 0 when neither came.
    template <wire::FieldEnum F>
    [[nodiscard]] std::uint64_t justified(F field, std::optional<std::uint64_t> limit = {}) const noexcept {
        const std::optional<std::uint64_t> by_lists = bound_of(wire::spec_of(field).bounded_by);
        if (by_lists && limit) return std::min(*by_lists, *limit);
        return by_lists.value_or(limit.value_or(0));
    }
    /// Elements of list `i` seen, held or not.
    [[nodiscard]] std::uint64_t seen(std::size_t i) const noexcept { return seen_[i]; }
    /// Elements of list `i` held (the first ones).
    [[nodiscard]] std::uint64_t count_held(std::size_t i) const noexcept { return held_[i]; }

    /// Once the message is whole: whether each list holds its first
    /// `used[i]` elements. When one does not, the pass notes these limits
    /// and the message is to be read again. O(lists).
    [[nodiscard]] bool holds(const ListLimits& used);

private:
    /// `free` elements, then as many as the margin pays for.
    [[nodiscard]] std::uint64_t paid_room(std::uint64_t free, std::uint64_t cost) const noexcept {
        const std::uint64_t paid = pass_.affordable(cost);
        return free > UINT64_MAX - paid ? UINT64_MAX : free + paid;
    }
    [[nodiscard]] std::uint64_t room_beyond(std::size_t i, std::uint64_t justified, std::uint64_t cost) const noexcept;
    void pay_beyond(std::size_t i, std::uint64_t n, std::uint64_t justified, std::uint64_t cost) noexcept;

    DecodePass& pass_;
    std::uint64_t at_;
    const ListLimits* exact_;
    std::array<std::uint64_t, max_bounded_lists> seen_{};
    std::array<std::uint64_t, max_bounded_lists> held_{};
    std::array<bool, max_bounded_lists> out_{};
};

}  // namespace orvane::ser
