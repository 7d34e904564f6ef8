// Names of an LP read mapped to 32-bit numbers: the ids of the variables a
// read has met (a cache in front of the environment's own lookup), the
// entries of its bounds lines.
//
// A read looks a name up once per term, and names repeat across the whole
// text in no order, so nearly every lookup misses the processor's caches.
// The environment's lookup reads a table cell and then the variable's record
// to compare the name; here a cell holds a short name itself (up to 16
// bytes), so a lookup reads one cell, and a reader that knows its next names
// asks for their cells ahead (prefetch) so that the misses overlap. Longer
// names are kept as views, which must outlive the map (the texts of the read).
//
// Open addressing with linear probing, at most three quarters full, in one
// block that large tables get on huge pages (large_buffer.hpp): a read of
// millions of names then misses the address translation cache far less
// often. Costs: hash O(length of the name); find and insert O(1) expected;
// one allocation per growth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/util/large_buffer.hpp"

namespace orvane {

class LpNameMap {
public:
    /// A name as the map compares it: its hash and its first 16 bytes (zero
    /// beyond its end), so that a short name is compared without a call.
    struct Key {
        std::string_view name;
        std::uint64_t hash;  ///< never 0
        std::uint64_t head[2];
    };

    /// Room for `names` names without growing.
    explicit LpNameMap(std::size_t names);

    /// The key of `name`. O(length of the name).
    [[nodiscard]] static Key key(std::string_view name) noexcept;
    /// Asks the processor for the cell where a lookup of `k` starts.
    void prefetch(const Key& k) const noexcept { __builtin_prefetch(&cells_[home(k.hash)]); }
    /// The number of names held.
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    /// The number of the key's name, if the map holds it.
    [[nodiscard]] std::optional<std::uint32_t> find(const Key& k) const noexcept;
    /// Records the key's name (not held yet) with `number`.
    void insert(const Key& k, std::uint32_t number);

private:
    static constexpr std::size_t kInPlace = 16;  ///< the longest name a cell holds itself
    static constexpr std::uint32_t kLong = kInPlace + 1;  ///< the size field of a longer name

    struct Cell {
        std::uint64_t hash;     ///< 0: a free cell
        std::uint32_t size;     ///< the length of a name held in place, else kLong
        std::uint32_t number;
        std::uint64_t head[2];  ///< the name's first 16 bytes, or its address and length
    };
    static_assert(sizeof(Cell) == 32);

    [[nodiscard]] static bool holds(const Cell& c, const Key& k) noexcept {
        if (c.hash != k.hash) return false;
        if (k.name.size() <= kInPlace)
            return c.size == k.name.size() && c.head[0] == k.head[0] && c.head[1] == k.head[1];
        if (c.size != kLong || c.head[1] != k.name.size()) return false;
        const char* address = nullptr;
        std::memcpy(&address, &c.head[0], sizeof address);
        return std::memcmp(address, k.name.data(), k.name.size()) == 0;
    }
    /// The cell a lookup of hash `h` starts at: the hash's top bits.
    [[nodiscard]] std::size_t home(std::uint64_t h) const noexcept { return static_cast<std::size_t>(h >> shift_); }
    [[nodiscard]] std::size_t next(std::size_t p) const noexcept { return (p + 1) & (capacity_ - 1); }
    /// An empty table of `capacity` cells (a power of two).
    void allocate(std::size_t capacity);
    void grow();

    LargeBuffer<Cell> cells_;
    std::size_t capacity_ = 0;  ///< a power of two
    unsigned shift_ = 0;        ///< 64 - log2(capacity)
    std::size_t size_ = 0;
};

}  // namespace orvane
