// The values of one kind of a solution's columns as they arrive.
//
// A solution message lists the values of its Integer (or Real) columns
// column after column, R values each. They are decoded as they arrive into
// lists of R values, so that each column takes its list whole, without a
// copy; a column whose values lie otherwise (the row count changed after
// they came) gets a copy of them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/panic.hpp"
#include "core/util/uninit_vector.hpp"
#include "serialization/bytes.hpp"
#include "serialization/wire/varint.hpp"

namespace orvane::ser {

/// `T` is std::int64_t (varints) or double (eight bytes little-endian).
template <class T>
class ColumnValues {
public:
    /// Values arriving from now on go into lists of `width` values (0: one list).
    void cut_at(std::uint64_t width) noexcept {
        if (size_ == 0) width_ = width;
    }
    /// Appends `n` well-formed varints that make up `run`.
    void append_varints(ByteView run, std::size_t n) {
        const std::uint8_t* p = run.data();
        while (n != 0) {
            UninitVector<T>& list = open();
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, room_in(list)));
            const std::size_t start = list.size();
            list.resize(start + take);
            p = wire::decode_varints(ByteView(p, static_cast<std::size_t>(run.data() + run.size() - p)), take,
                                     list.data() + start);
            n -= take;
            size_ += take;
        }
    }
    /// Appends as many whole varints from the start of `run` as fill the
    /// list in progress (no more than `most`), decoded and checked in one
    /// pass: the bytes they took, or 0 when the run does not begin with that
    /// many well-formed varints (nothing appended then).
    std::size_t append_list_of_varints(ByteView run, std::uint64_t most) {
        UninitVector<T>& list = open();
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(most, room_in(list)));
        if (take == 0 || take > run.size()) return 0;
        const std::size_t start = list.size();
        list.resize(start + take);
        const std::uint8_t* const after = wire::decode_varints(run, take, list.data() + start);
        if (after == nullptr) {
            list.resize(start);
            return 0;
        }
        size_ += take;
        return static_cast<std::size_t>(after - run.data());
    }
    /// Appends `n` doubles of eight bytes each at `bytes`.
    void append_doubles(const std::uint8_t* bytes, std::size_t n) {
        while (n != 0) {
            UninitVector<T>& list = open();
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, room_in(list)));
            const std::size_t start = list.size();
            list.resize(start + take);
            copy_doubles(bytes, take, list.data() + start);
            bytes += 8 * take;
            n -= take;
            size_ += take;
        }
    }
    /// The number of values.
    [[nodiscard]] std::uint64_t size() const noexcept { return size_; }

    /// Values [first, first + count) (inside the list), the first of a
    /// column: a list of exactly these handed over whole, else copied. Each
    /// range is taken once, in order. O(count).
    UninitVector<T> take(std::uint64_t first, std::uint64_t count) {
        if (width_ != 0 && count == width_ && first % width_ == 0) {
            UninitVector<T>& list = lists_[static_cast<std::size_t>(first / width_)];
            if (list.size() == count) return std::move(list);
        }
        // List k holds values [k * width, (k + 1) * width) (all of them in list 0 when width is 0).
        UninitVector<T> out;
        out.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t at = first; at < first + count;) {
            const std::uint64_t k = width_ == 0 ? 0 : at / width_;
            const std::uint64_t from = width_ == 0 ? at : at % width_;
            const UninitVector<T>& list = lists_[static_cast<std::size_t>(k)];
            const std::uint64_t to = std::min<std::uint64_t>(list.size(), from + (first + count - at));
            ORVANE_CHECK(to > from, "column values taken past those that arrived");
            out.insert(out.end(), list.begin() + static_cast<std::ptrdiff_t>(from),
                       list.begin() + static_cast<std::ptrdiff_t>(to));
            at += to - from;
        }
        return out;
    }

private:
    /// Copies `count` doubles of eight bytes little-endian at `from` to `to`
    /// a kilobyte at a time, the lines of the next kilobyte (where it is read
    /// and where it goes) fetched meanwhile: a large column is written into
    /// memory the cache does not hold.
    static void copy_doubles(const std::uint8_t* from, std::size_t count, double* to) {
        constexpr std::size_t piece = 128;
        while (count != 0) {
            const std::size_t n = count < piece ? count : piece;
            const std::size_t next = count - n < n ? count - n : n;
            for (std::size_t at = 0; at < 8 * next; at += 64) {
                __builtin_prefetch(reinterpret_cast<const char*>(to + n) + at, 1);
                __builtin_prefetch(from + 8 * n + at);
            }
            for (std::size_t i = 0; i < n; ++i) to[i] = std::bit_cast<double>(wire::detail::load_le(from + 8 * i));
            from += 8 * n;
            to += n;
            count -= n;
        }
    }
    /// The list the next value goes into.
    UninitVector<T>& open() {
        if (lists_.empty() || (width_ != 0 && lists_.back().size() == width_)) lists_.emplace_back();
        return lists_.back();
    }
    [[nodiscard]] std::uint64_t room_in(const UninitVector<T>& list) const noexcept {
        return width_ == 0 ? UINT64_MAX : width_ - list.size();
    }

    std::vector<UninitVector<T>> lists_;
    std::uint64_t width_ = 0;
    std::uint64_t size_ = 0;
};

}  // namespace orvane::ser
