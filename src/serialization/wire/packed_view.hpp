// Repeated number fields read in place.
//
// A PackedView holds the values of a repeated number field as they lie in
// the input: each occurrence a run of values in packed form (a value given
// alone is a run of one). The reader checks every run when it records it
// (with the errors the field would give read into a list), so the values
// are read later, straight into wherever they belong, without a list of
// their own in between. Views: valid while the input is.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <vector>

#include "serialization/bytes.hpp"
#include "serialization/wire/varint.hpp"

namespace orvane::ser::wire {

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
    /// The number of values.
    [[nodiscard]] std::size_t size() const noexcept { return size_; }

    /// Reads the values in order, some at a time.
    class Cursor {
    public:
        explicit Cursor(const PackedView& view) noexcept : runs_(view.runs_) {}
        /// Appends the next `count` values (no more than are left) to `out`. O(count).
        void append(std::size_t count, std::vector<T>& out) {
            out.reserve(out.size() + count);
            while (count != 0) {
                const Run& run = runs_[run_];
                const std::size_t take = count < run.values - taken_ ? count : run.values - taken_;
                if constexpr (std::is_same_v<T, double>) {
                    const std::uint8_t* from = run.bytes.data() + 8 * taken_;
                    out.insert(out.end(), LittleEndianDoubles{from}, LittleEndianDoubles{from + 8 * take});
                } else {
                    // Checked when the run was recorded. Decoded some at a
                    // time on the stack, then appended: `out` is written once.
                    const std::uint8_t* const end = run.bytes.data() + run.bytes.size();
                    std::int64_t chunk[512];
                    for (std::size_t left = take; left != 0;) {
                        const std::size_t n = left < std::size(chunk) ? left : std::size(chunk);
                        pos_ = decode_varints(ByteView(pos_, static_cast<std::size_t>(end - pos_)), n, chunk);
                        out.insert(out.end(), chunk, chunk + n);
                        left -= n;
                    }
                }
                count -= take;
                taken_ += take;
                if (taken_ == run.values) next_run();
            }
        }

    private:
        void next_run() noexcept {
            ++run_;
            taken_ = 0;
            if (run_ < runs_.size()) pos_ = runs_[run_].bytes.data();
        }

        const std::vector<typename PackedView::Run>& runs_;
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

    struct Run {
        ByteView bytes;
        std::size_t values;
    };

    std::vector<Run> runs_;
    std::size_t size_ = 0;
};

}  // namespace orvane::ser::wire
