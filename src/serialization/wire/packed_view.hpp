// Repeated number fields read in place.
//
// A PackedView holds the values of a repeated number field as they lie in
// the input: each occurrence a run of values in packed form (a value given
// alone is a run of one). The reader checks every run when it records it
// (with the errors the field would give read into a list), so the values
// are read later, straight into wherever they belong, without a list of
// their own in between. Views: valid while the input is.
//
// A reader that knows how its caller will cut the values into lists may
// decode a first run straight into such lists as it checks it (see
// ReaderCore::repeated_int64): those come first in the view, and a cursor
// hands each one over whole when asked for exactly its values.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/util/uninit_vector.hpp"
#include "serialization/bytes.hpp"
#include "serialization/wire/varint.hpp"

namespace orvane::ser::wire {

/// Asks the cache for the lines of the `count` values at `p` ahead of
/// writing them: a hint, which changes nothing. A large list is written
/// into memory the cache does not hold, where each store would otherwise
/// wait for its line. O(count).
template <class T>
inline void fetch_for_writing(const T* p, std::size_t count) noexcept {
    const auto* bytes = reinterpret_cast<const char*>(p);
    for (std::size_t at = 0; at < count * sizeof(T); at += 64) __builtin_prefetch(bytes + at, 1);
}

/// Asks the cache for the `bytes` at `p` ahead of reading them: a hint,
/// which changes nothing. O(bytes).
inline void fetch_for_reading(const std::uint8_t* p, std::size_t bytes) noexcept {
    for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(p + at);
}

/// Appends the first `count` varints of `run` to `out`, checked as
/// decode_varints checks them: the position just past them, or nullptr when
/// the run does not begin with `count` well-formed varints (`out` then as it
/// was). `out` is grown, then decoded into: a list that grows without being
/// written (UninitVector) is written once. O(count).
template <class Alloc>
const std::uint8_t* append_varints(ByteView run, std::size_t count, std::vector<std::int64_t, Alloc>& out) {
    const std::size_t start = out.size();
    out.resize(start + count);
    const std::uint8_t* const after = decode_varints(run, count, out.data() + start);
    if (after == nullptr) out.resize(start);
    return after;
}

/// `T` is std::int64_t (varints, as int64 fields store them) or double
/// (eight bytes little-endian).
template <class T>
class PackedView {
    static_assert(std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>);

public:
    /// Records a run of `values` checked values.
    void append(ByteView run, std::size_t values) {
        if (values == 0) return;
        runs_.push_back(Run{run, values});
        size_ += values;
    }
    /// Records values already decoded, after those decoded before; only
    /// before any run.
    void append_decoded(UninitVector<T> values) {
        size_ += values.size();
        decoded_.push_back(std::move(values));
    }
    /// The number of values.
    [[nodiscard]] std::size_t size() const noexcept { return size_; }

    /// f(bytes, count) for each run of doubles in order, `count` values of
    /// eight bytes little-endian each (a view of doubles holds runs only).
    template <class F>
    void for_each_run(F&& f) const
        requires std::is_same_v<T, double>
    {
        for (const Run& run : runs_) f(run.bytes, run.values);
    }

    /// Reads the values in order, some at a time. It may move decoded
    /// lists out of the view: a view is read once.
    class Cursor {
    public:
        explicit Cursor(PackedView& view) noexcept : decoded_(view.decoded_), runs_(view.runs_) {}

        /// The next `count` values (no more than are left) as a list: a
        /// decoded list handed over when it holds exactly them. O(count).
        UninitVector<T> take(std::size_t count) {
            if (list_ < decoded_.size() && in_list_ == 0 && decoded_[list_].size() == count)
                return std::move(decoded_[list_++]);
            UninitVector<T> out;
            append(count, out);
            return out;
        }

        /// Appends the next `count` values (no more than are left) to `out`. O(count).
        template <class Alloc>
        void append(std::size_t count, std::vector<T, Alloc>& out) {
            out.reserve(out.size() + count);
            for (; count != 0 && list_ < decoded_.size(); next_list()) {
                const UninitVector<T>& list = decoded_[list_];
                const std::size_t take = count < list.size() - in_list_ ? count : list.size() - in_list_;
                const auto from = list.begin() + static_cast<std::ptrdiff_t>(in_list_);
                out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(take));
                count -= take;
                in_list_ += take;
                if (in_list_ != list.size()) return;
            }
            while (count != 0) {
                const Run& run = runs_[run_];
                const std::size_t take = count < run.values - taken_ ? count : run.values - taken_;
                if constexpr (std::is_same_v<T, double>) {
                    append_doubles(run.bytes.data() + 8 * taken_, take, out);
                } else {
                    // Checked when the run was recorded.
                    const std::uint8_t* const end = run.bytes.data() + run.bytes.size();
                    pos_ = append_varints(ByteView(pos_, static_cast<std::size_t>(end - pos_)), take, out);
                }
                count -= take;
                taken_ += take;
                if (taken_ == run.values) next_run();
            }
        }

    private:
        void next_list() noexcept {
            ++list_;
            in_list_ = 0;
        }
        void next_run() noexcept {
            ++run_;
            taken_ = 0;
            if (run_ < runs_.size()) pos_ = runs_[run_].bytes.data();
        }

        std::vector<UninitVector<T>>& decoded_;
        const std::vector<typename PackedView::Run>& runs_;
        std::size_t list_ = 0;     ///< the decoded list being read
        std::size_t in_list_ = 0;  ///< values of it read
        std::size_t run_ = 0;
        std::size_t taken_ = 0;  ///< values of the current run read
        const std::uint8_t* pos_ = runs_.empty() ? nullptr : runs_.front().bytes.data();
    };

private:
    /// Doubles stored as eight bytes little-endian, read as a range.
    struct LittleEndianDoubles {
        using iterator_category = std::random_access_iterator_tag;
        using value_type = double;
        using difference_type = std::ptrdiff_t;
        using pointer = const double*;
        using reference = double;

        const std::uint8_t* p;

        double operator*() const noexcept {
            return std::bit_cast<double>(detail::load_le(p));
        }
        LittleEndianDoubles& operator++() noexcept { p += 8; return *this; }
        LittleEndianDoubles operator++(int) noexcept { auto old = *this; p += 8; return old; }
        LittleEndianDoubles& operator--() noexcept { p -= 8; return *this; }
        LittleEndianDoubles operator--(int) noexcept { auto old = *this; p -= 8; return old; }
        LittleEndianDoubles& operator+=(difference_type n) noexcept { p += 8 * n; return *this; }
        LittleEndianDoubles& operator-=(difference_type n) noexcept { p -= 8 * n; return *this; }
        double operator[](difference_type n) const noexcept { return *(*this + n); }
        friend LittleEndianDoubles operator+(LittleEndianDoubles a, difference_type n) noexcept { return a += n; }
        friend LittleEndianDoubles operator+(difference_type n, LittleEndianDoubles a) noexcept { return a += n; }
        friend LittleEndianDoubles operator-(LittleEndianDoubles a, difference_type n) noexcept { return a -= n; }
        friend difference_type operator-(LittleEndianDoubles a, LittleEndianDoubles b) noexcept { return (a.p - b.p) / 8; }
        friend bool operator==(LittleEndianDoubles a, LittleEndianDoubles b) noexcept { return a.p == b.p; }
        friend auto operator<=>(LittleEndianDoubles a, LittleEndianDoubles b) noexcept { return a.p <=> b.p; }
    };

    /// Appends the `count` doubles at `from` to `out`, which has room for
    /// them: a kilobyte at a time, the lines of the next kilobyte (where it
    /// is read and where it goes) fetched meanwhile. A list that grows
    /// without being written is grown first, so that each value is written
    /// once.
    template <class Alloc>
    static void append_doubles(const std::uint8_t* from, std::size_t count, std::vector<double, Alloc>& out) {
        constexpr std::size_t piece = 128;
        constexpr bool unwritten = std::is_same_v<Alloc, DefaultInitAllocator<double>>;
        std::size_t at = out.size();
        if constexpr (unwritten) out.resize(at + count);
        while (count != 0) {
            const std::size_t n = count < piece ? count : piece;
            const std::size_t next = count - n < n ? count - n : n;
            fetch_for_writing(out.data() + at + n, next);
            fetch_for_reading(from + 8 * n, 8 * next);
            const LittleEndianDoubles first{from}, last{from + 8 * n};
            if constexpr (unwritten) std::copy(first, last, out.data() + at);
            else out.insert(out.end(), first, last);
            from += 8 * n;
            at += n;
            count -= n;
        }
    }

    struct Run {
        ByteView bytes;
        std::size_t values;
    };

    std::vector<UninitVector<T>> decoded_;  ///< the first values, decoded as they were read
    std::vector<Run> runs_;                ///< the values after them
    std::size_t size_ = 0;
};

}  // namespace orvane::ser::wire
