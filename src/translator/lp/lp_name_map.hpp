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
// Open addressing with linear probing, at most half full. Costs: hash O(length
// of the name); find and insert O(1) expected; one allocation per growth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>


namespace orvane {

class LpNameMap {
public:
    /// Room for `names` names without growing.
    explicit LpNameMap(std::size_t names);

    /// The hash find() and insert() take.
    [[nodiscard]] static std::uint64_t hash(std::string_view name) noexcept;
    /// Asks the processor for the cell where a lookup of hash `h` starts.
    void prefetch(std::uint64_t h) const noexcept { __builtin_prefetch(&cells_[home(h)]); }
    /// The number of `name` (whose hash is `h`), if the map holds it.
    [[nodiscard]] std::optional<std::uint32_t> find(std::string_view name, std::uint64_t h) const noexcept;
    /// Records `name` (hash `h`, not held yet) with `number`.
    void insert(std::string_view name, std::uint64_t h, std::uint32_t number);

private:
    static constexpr std::uint32_t kLong = 17;  ///< the size field of a name held by address

    struct Cell {
        std::uint64_t hash;  ///< 0: a free cell (hash() never gives 0)
        std::uint32_t size;  ///< the length of a name held in place, else kLong
        std::uint32_t number;
        char text[16];       ///< the name when it fits, else its address and length
    };
    static_assert(sizeof(Cell) == 32);

    [[nodiscard]] static bool holds(const Cell& c, std::string_view name, std::uint64_t h) noexcept {
        if (c.hash != h) return false;
        if (name.size() <= sizeof c.text) return c.size == name.size() && std::memcmp(c.text, name.data(), name.size()) == 0;
        if (c.size != kLong) return false;
        const char* address = nullptr;
        std::size_t length = 0;
        std::memcpy(&address, c.text, sizeof address);
        std::memcpy(&length, c.text + sizeof address, sizeof length);
        return length == name.size() && std::memcmp(address, name.data(), name.size()) == 0;
    }
    /// The cell a lookup of hash `h` starts at: the hash's top bits.
    [[nodiscard]] std::size_t home(std::uint64_t h) const noexcept { return static_cast<std::size_t>(h >> shift_); }
    [[nodiscard]] std::size_t next(std::size_t p) const noexcept { return (p + 1) & (cells_.size() - 1); }
    void grow();

    std::vector<Cell> cells_;  ///< a power of two of them
    unsigned shift_ = 0;       ///< 64 - log2(cells)
    std::size_t size_ = 0;
};

}  // namespace orvane
