// Sinks that hold the values of a bounded list as far as HeldLists allows
// (read/held_lists.hpp) and count the rest.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "serialization/bytes.hpp"
#include "serialization/read/column_values.hpp"
#include "serialization/read/held_lists.hpp"
#include "serialization/wire/reader.hpp"
#include "serialization/wire/varint.hpp"

namespace orvane::ser {

/// Varints of list `index` into `out` as `Convert` turns them, `justified`
/// of them allowed by the lists that bound it.
template <class T, class Convert>
struct BoundedVarints {
    HeldLists& lists;
    std::size_t index;
    std::uint64_t justified;
    std::vector<T>& out;

    [[nodiscard]] std::uint64_t room() const noexcept { return lists.room(index, justified, sizeof(T)); }
    void take(ByteView run, std::size_t n) {
        wire::reserve_more(out, n);
        const std::uint8_t* p = run.data();
        const std::uint8_t* const end = run.data() + run.size();
        for (std::size_t i = 0; i < n; ++i) {
            std::uint64_t v = 0;
            wire::decode_varint(p, end, v);
            out.push_back(Convert{}(v));
        }
        lists.held(index, n, justified, sizeof(T));
    }
    void pass(std::size_t n) noexcept { lists.left_out(index, n); }
};

/// Doubles of list `index` into `out`, likewise.
struct BoundedDoubles {
    HeldLists& lists;
    std::size_t index;
    std::uint64_t justified;
    std::vector<double>& out;

    [[nodiscard]] std::uint64_t room() const noexcept { return lists.room(index, justified, sizeof(double)); }
    void take(const std::uint8_t* bytes, std::size_t n) {
        const std::size_t start = out.size();
        wire::reserve_more(out, n);
        out.resize(start + n);
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out.data() + start, bytes, 8 * n);
        } else {
            for (std::size_t i = 0; i < n; ++i) out[start + i] = std::bit_cast<double>(wire::detail::load_le(bytes + 8 * i));
        }
        lists.held(index, n, justified, sizeof(double));
    }
    void pass(std::size_t n) noexcept { lists.left_out(index, n); }
};

/// Texts of list `index` into `out`, likewise; a text costs its bytes and its string.
struct BoundedTexts {
    HeldLists& lists;
    std::size_t index;
    std::uint64_t justified;
    std::vector<std::string>& out;

    static constexpr std::uint64_t cost(std::size_t length) noexcept { return sizeof(std::string) + length; }
    [[nodiscard]] bool holds(std::size_t length) const noexcept {
        return lists.room(index, justified, cost(length)) != 0;
    }
    void take(std::string_view text) {
        out.emplace_back(text);
        lists.held(index, 1, justified, cost(text.size()));
    }
    void pass() noexcept { lists.left_out(index, 1); }
};

/// The bytes of a record of list `index` into `out`, likewise.
struct BoundedBytes {
    HeldLists& lists;
    std::size_t index;
    std::uint64_t justified;
    Bytes& out;

    [[nodiscard]] std::uint64_t room() const noexcept { return lists.room(index, justified, 1); }
    void take(const std::uint8_t* bytes, std::size_t n) {
        out.insert(out.end(), bytes, bytes + n);
        lists.held(index, n, justified, 1);
    }
    void pass(std::size_t n) noexcept { lists.left_out(index, n); }
};

/// Integer values of a solution's columns (list `index`) into `out`, likewise.
struct ColumnVarints {
    HeldLists& lists;
    std::size_t index;
    std::uint64_t justified;
    ColumnValues<std::int64_t>& out;

    [[nodiscard]] std::uint64_t room() const noexcept { return lists.room(index, justified, sizeof(std::int64_t)); }
    void take(ByteView run, std::size_t n) {
        out.append_varints(run, n);
        lists.held(index, n, justified, sizeof(std::int64_t));
    }
    void pass(std::size_t n) noexcept { lists.left_out(index, n); }
};

/// Real values of a solution's columns (list `index`) into `out`, likewise.
struct ColumnDoubles {
    HeldLists& lists;
    std::size_t index;
    std::uint64_t justified;
    ColumnValues<double>& out;

    [[nodiscard]] std::uint64_t room() const noexcept { return lists.room(index, justified, sizeof(double)); }
    void take(const std::uint8_t* bytes, std::size_t n) {
        out.append_doubles(bytes, n);
        lists.held(index, n, justified, sizeof(double));
    }
    void pass(std::size_t n) noexcept { lists.left_out(index, n); }
};

/// Conversions of varint values as the fields store them.
struct AsU32 {
    std::uint32_t operator()(std::uint64_t v) const noexcept { return static_cast<std::uint32_t>(v); }
};
struct AsU64 {
    std::uint64_t operator()(std::uint64_t v) const noexcept { return v; }
};
struct AsI64 {
    std::int64_t operator()(std::uint64_t v) const noexcept { return static_cast<std::int64_t>(v); }
};
/// The low 32 bits as two's complement, as an int32 field keeps them.
struct AsI32 {
    std::int32_t operator()(std::uint64_t v) const noexcept {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    }
};
struct AsFlag {
    std::uint8_t operator()(std::uint64_t v) const noexcept { return v != 0 ? 1 : 0; }
};

}  // namespace orvane::ser
