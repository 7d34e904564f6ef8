// How far a decoding pass holds the lists of a message.
//
// Many lists of a message are used only as far as other lists of it go: a
// collection takes as many constraints as its shortest list holds, an
// environment one name per slot id, an expression one coefficient per
// active flag, a solution R values per column. Each message states how far
// the rest of it uses each of its lists once, in a bound function of the
// counts of its lists (ListCounts) and of the counts it states. Elements
// past that are valid on the wire but used by nothing, so a message that
// arrives a piece at a time holds each such list only as far as its bound
// over what came so far justifies, plus what a margin pays for. Past that,
// elements are checked and counted, never held; a list holds a prefix of
// itself, so nothing is held after the first element left out.
//
// The margin of a message that a record of at most a MiB holds is its own:
// eight bytes for each byte of the record, which no list of an expression
// can outgrow, and which is given back when the message ends. A larger
// message, the message that fills the payload and a collection (whose
// left-hand sides hold far more than their records) draw on the margin of
// the pass: 16 MiB, and 64 bytes more for each byte of the input (a small
// input that streams out many times its size is what it guards against).
// (read/decode_tuning.hpp holds these sizes.) An element costs what it
// holds.
//
// Once a message is whole, the same bound over its final counts says how
// far each list is used; those counts come from the message alone (its
// scalars, how many elements each list has, and the elements they use),
// never from what a pass held.
// When a list left out elements that are used after all (the bounding lists
// came after it), the message is incomplete, and the payload is read a
// second time. That pass has no margin of its own: every message that drew
// on the pass's margin or fell short in the first pass holds each of its
// lists exactly as far as the first pass found it used, and every other
// message holds what it held then (only what its bounds justified, or what
// its own margin paid for). So the second pass holds every element that its
// messages use, and completes.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <unordered_map>

#include "serialization/read/decode_tuning.hpp"
#include "serialization/wire/field.hpp"

namespace orvane::ser {

/// The lists of one message are counted by their field numbers, which are below this.
inline constexpr std::size_t max_bounded_lists = 32;

/// Whether every field of the message of `F` is numbered below max_bounded_lists.
template <wire::FieldEnum F>
constexpr bool numbered_below_bounded_lists() noexcept {
    for (const auto& spec : message_spec(F{}).fields)
        if (wire::number(spec.field) >= max_bounded_lists) return false;
    return true;
}

/// Where the counts of one list of a message lie: at its field's number. It
/// is made only from a field of a message whose fields are all numbered
/// below max_bounded_lists, which the compiler checks for each message, so
/// no index past the counts can be written.
class ListIndex {
public:
    template <wire::FieldEnum F>
    constexpr ListIndex(F list) noexcept  // NOLINT(google-explicit-constructor): a field names its list
        : at_(wire::number(list)) {
        static_assert(numbered_below_bounded_lists<F>(),
                      "a message whose lists are held numbers its fields below max_bounded_lists");
        // An enumerator that the message's table of fields leaves out escapes the check above.
        assert(wire::number(list) < max_bounded_lists);
    }
    [[nodiscard]] constexpr std::size_t at() const noexcept { return at_; }

private:
    std::size_t at_;
};

/// A count for each bounded list of one message: how far each is used, or
/// how many elements each has.
class ListLimits {
public:
    [[nodiscard]] constexpr std::uint64_t& operator[](ListIndex i) noexcept { return by_number_[i.at()]; }
    [[nodiscard]] constexpr std::uint64_t operator[](ListIndex i) const noexcept { return by_number_[i.at()]; }
    friend bool operator==(const ListLimits&, const ListLimits&) = default;

private:
    friend class HeldLists;
    std::array<std::uint64_t, max_bounded_lists> by_number_{};
};

/// Bytes that may be held beyond what bounds justify.
class Margin {
public:
    explicit Margin(std::uint64_t bytes) noexcept : bytes_(bytes) {}
    /// As many elements of `cost` bytes each as it still pays for. O(1).
    [[nodiscard]] std::uint64_t affordable(std::uint64_t cost) const noexcept {
        return cost == 0 ? UINT64_MAX : bytes_ / cost;
    }
    /// Takes `bytes` (no more than it holds).
    void pay(std::uint64_t bytes) noexcept { bytes_ -= bytes < bytes_ ? bytes : bytes_; }

private:
    std::uint64_t bytes_;
};

/// One decoding pass over a payload: its margin, and the limits it found
/// or follows.
class DecodePass {
public:
    /// A first pass over an input (the blob's compressed frames, or its
    /// stored payload) of `input_size` bytes.
    explicit DecodePass(std::uint64_t input_size, const DecodeTuning& tuning = {}) noexcept;
    /// A second pass, which holds the lists of the messages that `first`
    /// noted exactly as far as their messages use them, and draws on no
    /// margin.
    [[nodiscard]] static DecodePass after(const DecodePass& first);

    /// The margin that the messages without one of their own share.
    [[nodiscard]] Margin& margin() noexcept { return margin_; }
    /// The limits of the message that starts at `offset`, in a second pass. O(1).
    [[nodiscard]] const ListLimits* exact(std::uint64_t offset) const noexcept;
    /// Notes, in a first pass, how far the lists of the message at `offset` are used.
    void note(std::uint64_t offset, const ListLimits& used);
    /// Whether this is a second pass.
    [[nodiscard]] bool second() const noexcept { return second_; }
    /// The largest record whose message has a margin of its own.
    [[nodiscard]] std::uint64_t local_record() const noexcept { return local_record_; }
    /// The part of a first pass's margin that does not grow with the input.
    [[nodiscard]] std::uint64_t base_margin() const noexcept { return base_margin_; }

private:
    DecodePass(std::unordered_map<std::uint64_t, ListLimits> limits, std::uint64_t local_record,
               std::uint64_t base_margin) noexcept;

    Margin margin_;
    std::uint64_t local_record_;
    std::uint64_t base_margin_;
    bool second_ = false;
    std::unordered_map<std::uint64_t, ListLimits> limits_;
};

/// The counts of the bounded lists of one message while it is read.
class HeldLists {
public:
    /// The lists of the message that starts at offset `at` in `pass`; a
    /// message that a record of `record` bytes holds (nothing for the one
    /// that fills the payload).
    HeldLists(DecodePass& pass, std::uint64_t at, std::optional<std::uint64_t> record) noexcept;

    /// How many of the elements of list `i` that arrive from now on may be
    /// held: as many as `justified` allows beyond those held, then as many
    /// as the margin pays for at `cost` bytes each; in a second pass, as
    /// far as its limit; none once one was left out. O(1).
    [[nodiscard]] std::uint64_t room(ListIndex i, std::uint64_t justified, std::uint64_t cost) const noexcept {
        // Elements the bounds justify, the common case, cost no margin.
        if (exact_ == nullptr && !out_[i.at()] && justified > held_[i]) [[likely]]
            return paid_room(justified - held_[i], cost);
        return room_beyond(i, justified, cost);
    }
    /// Whether room(i, justified, cost) is not 0, without working out how
    /// much it is. O(1).
    [[nodiscard]] bool may_hold(ListIndex i, std::uint64_t justified, std::uint64_t cost) const noexcept {
        if (exact_ == nullptr && !out_[i.at()] && justified > held_[i]) [[likely]]
            return true;
        return room_beyond(i, justified, cost) != 0;
    }
    /// Counts `n` elements of list `i` held, which room() allowed, paying
    /// the margin for those past `justified`. O(1).
    void held(ListIndex i, std::uint64_t n, std::uint64_t justified, std::uint64_t cost) noexcept {
        if (exact_ == nullptr && n > (justified > held_[i] ? justified - held_[i] : 0)) [[unlikely]]
            pay_beyond(i, n, justified, cost);
        held_[i] += n;
        seen_[i] += n;
    }
    /// Pays `bytes` more for an element of list `i` that is being held past
    /// what `justified` allows (a part of it that arrives later): false,
    /// paying nothing, when the margin cannot. O(1).
    [[nodiscard]] bool pay_more(ListIndex i, std::uint64_t justified, std::uint64_t bytes) noexcept;
    /// Counts `n` elements of list `i` left out. O(1).
    void left_out(ListIndex i, std::uint64_t n) noexcept {
        seen_[i] += n;
        if (n != 0) {
            out_[i.at()] = true;
            drew_ = drew_ || margin_ == &pass_.margin();
        }
    }
    /// Holds nothing more of any list (in a first pass): the message is
    /// refused whatever else arrives.
    void refuse() noexcept { out_.fill(true); }
    /// Starts list `i` anew: a field that reads its last occurrence only,
    /// which another occurrence replaces (what was paid stays paid).
    void restart(ListIndex i) noexcept {
        seen_[i] = held_[i] = 0;
        out_[i.at()] = false;
    }
    /// Elements of list `i` seen, held or not.
    [[nodiscard]] std::uint64_t seen(ListIndex i) const noexcept { return seen_[i]; }
    /// Elements of list `i` held (the first ones).
    [[nodiscard]] std::uint64_t count_held(ListIndex i) const noexcept { return held_[i]; }
    /// Elements of each list seen, held or not.
    [[nodiscard]] const ListLimits& seen_counts() const noexcept { return seen_; }

    /// Once the message is whole: whether each list holds its first
    /// `used[i]` elements. When one does not, or when the message drew on
    /// the pass's margin, the pass notes these limits (a first pass); the
    /// message is to be read again when one does not. O(lists).
    [[nodiscard]] bool holds(const ListLimits& used);
    /// Whether every list held all it saw without the pass's margin, so
    /// that holds() is true of any limits and notes nothing. O(lists).
    [[nodiscard]] bool holds_all() const noexcept { return !drew_ && held_ == seen_; }

private:
    /// `free` elements, then as many as the margin pays for.
    [[nodiscard]] std::uint64_t paid_room(std::uint64_t free, std::uint64_t cost) const noexcept {
        const std::uint64_t paid = margin_->affordable(cost);
        return free > UINT64_MAX - paid ? UINT64_MAX : free + paid;
    }
    [[nodiscard]] std::uint64_t room_beyond(ListIndex i, std::uint64_t justified, std::uint64_t cost) const noexcept;
    void pay_beyond(ListIndex i, std::uint64_t n, std::uint64_t justified, std::uint64_t cost) noexcept;

    DecodePass& pass_;
    std::uint64_t at_;
    const ListLimits* exact_;
    Margin own_;
    Margin* margin_;
    bool drew_ = false;  ///< whether it paid from or ran out of the pass's margin
    ListLimits seen_;
    ListLimits held_;
    std::array<bool, max_bounded_lists> out_{};
};

/// The limits of the lists of a whole message of fields `F`: `bound(field)`
/// for each of its fields. O(fields).
template <wire::FieldEnum F, class Bound>
[[nodiscard]] ListLimits limits_of(Bound&& bound) {
    ListLimits out;
    for (const auto& spec : message_spec(F{}).fields) out[spec.field] = bound(spec.field);
    return out;
}

/// The counts of the lists of one message that its bound function reads:
/// while the message is read, the elements held of each list that came, and
/// nothing for one that has not come yet; once it is whole, all the elements
/// of every list.
class ListCounts {
public:
    ListCounts(const HeldLists& lists, bool whole) noexcept : lists_(lists), whole_(whole) {}

    /// The count of list `i`, or nothing for a list that has not come yet.
    [[nodiscard]] std::optional<std::uint64_t> operator[](ListIndex i) const noexcept {
        if (whole_) return lists_.seen(i);
        if (lists_.seen(i) == 0) return std::nullopt;
        return lists_.count_held(i);
    }
    /// The least count of `lists` that came; 0 when none came.
    template <wire::FieldEnum F>
    [[nodiscard]] std::uint64_t least(std::initializer_list<F> lists) const noexcept {
        std::optional<std::uint64_t> out;
        for (const F f : lists) {
            if (const auto n = (*this)[f]) out = out ? std::min(*out, *n) : *n;
        }
        return out.value_or(0);
    }
    /// Whether the message is whole.
    [[nodiscard]] bool whole() const noexcept { return whole_; }

private:
    const HeldLists& lists_;
    bool whole_;
};

}  // namespace orvane::ser
