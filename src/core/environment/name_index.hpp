// A name lookup over records kept elsewhere: from the name of a record to its
// id, the record's position in the caller's array (an environment's variable
// slots, a constraint collection's keys).
//
// The names themselves stay in the records (each has a `name`); the index
// holds only ids, 32-bit positions that `index_of` reads and `Id` is made
// from. One flat table with open addressing and linear probing, at most half
// full; a cell packs 32 bits of the name's hash (high half) and the id + 1
// (low half, 0 marks a free cell). Erasing shifts the following cells back,
// so no tombstones build up. Every call takes the slots the ids refer to.
// Costs: lookup, insertion and erasure O(1) expected (one hash of the name,
// a name comparison only when 32 hash bits agree); one allocation per growth,
// none per name.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/util/large_buffer.hpp"
#include "core/variable/varid.hpp"

namespace orvane {

template <class Record, class Id = VarId>
class NameIndex {
public:
    NameIndex() = default;
    NameIndex(const NameIndex& o) : capacity_(o.capacity_), size_(o.size_) {
        if (capacity_ != 0) {
            cells_ = allocate_large_array<std::uint64_t>(capacity_, kPurpose);
            std::copy(o.cells_.get(), o.cells_.get() + capacity_, cells_.get());
        }
    }
    NameIndex(NameIndex&&) noexcept = default;
    NameIndex& operator=(const NameIndex& o) {
        if (this != &o) *this = NameIndex(o);
        return *this;
    }
    NameIndex& operator=(NameIndex&&) noexcept = default;
    ~NameIndex() = default;

    [[nodiscard]] std::size_t size() const noexcept { return size_; }

    /// Makes room for n names without growing.
    void reserve(std::size_t n, std::span<const Record> slots) {
        if (n * 2 > capacity_) rehash(n, slots);
    }

    /// The id of `name`, if present.
    [[nodiscard]] std::optional<Id> find(std::string_view name, std::span<const Record> slots) const {
        return find_hashed(name, hash_of(name), slots);
    }
    /// find() with the name's hash_of() given.
    [[nodiscard]] std::optional<Id> find_hashed(std::string_view name, std::uint64_t h,
                                                   std::span<const Record> slots) const {
        if (size_ == 0) return std::nullopt;
        for (std::size_t p = home(h);; p = (p + 1) & (capacity_ - 1)) {
            const std::uint64_t cell = cells_[p];
            if (cell == 0) return std::nullopt;
            if ((cell >> 32) == (h >> 32) && slots[id_of(cell)].name == name) return Id(id_of(cell));
        }
    }

    /// A table with room for `n` names (and no less than `from` has)
    /// holding the entries of `from` whose id `keep(id)` accepts, `kept` of
    /// them; no name is hashed or compared again. O(capacity), O(1) for
    /// none kept (the table's pages are faulted in by the insertions).
    template <class Keep>
    [[nodiscard]] static NameIndex keeping(const NameIndex& from, std::size_t n, std::size_t kept, Keep&& keep) {
        NameIndex out;
        std::size_t capacity = std::max<std::size_t>(from.capacity_, 16);
        while (capacity < n * 2) capacity *= 2;
        out.cells_ = allocate_large_zeroed_array<std::uint64_t>(capacity, kPurpose);
        out.capacity_ = capacity;
        for (std::size_t p = 0; p < from.capacity_ && out.size_ < kept; ++p) {
            const std::uint64_t cell = from.cells_[p];
            if (cell == 0 || !keep(Id(id_of(cell)))) continue;
            out.place(cell);
            ++out.size_;
        }
        return out;
    }

    /// Records `id` under the name of its slot; false (nothing changed) when the name is present.
    bool insert(Id id, std::span<const Record> slots) {
        return insert_hashed(id, hash_of(slots[index_of(id)].name), slots);
    }

    /// The hash the *_hashed() forms and home_cell() take: a bulk operation
    /// hashes its names first and prefetches the cells a few names ahead.
    [[nodiscard]] static std::uint64_t hash_of(std::string_view name) noexcept {
        // The high half goes into the cell and picks the home cell.
        const std::uint64_t h = std::hash<std::string_view>{}(name);
        return h * 0x9E3779B97F4A7C15ULL;
    }
    /// The home cell of hash `h`, for the caller to prefetch (GCC drops a
    /// prefetch wrapped in a function of its own), or nullptr while empty.
    [[nodiscard]] const void* home_cell(std::uint64_t h) const noexcept {
        return capacity_ != 0 ? &cells_[home(h)] : nullptr;
    }
    /// insert() with the name's hash_of() given.
    bool insert_hashed(Id id, std::uint64_t h, std::span<const Record> slots) {
        return insert_name_hashed(id, slots[index_of(id)].name, h, slots);
    }

    /// insert_hashed() of `id` under `name`, whatever id's slot holds now
    /// (the caller fills the slot afterwards); false (nothing changed) when
    /// the name is present.
    bool insert_name_hashed(Id id, std::string_view name, std::uint64_t h, std::span<const Record> slots) {
        if ((size_ + 1) * 2 > capacity_) rehash(size_ + 1, slots);
        std::size_t p = home(h);
        for (;; p = (p + 1) & (capacity_ - 1)) {
            const std::uint64_t cell = cells_[p];
            if (cell == 0) break;
            if ((cell >> 32) == (h >> 32) && slots[id_of(cell)].name == name) return false;
        }
        cells_[p] = cell(h, id);
        ++size_;
        return true;
    }

    /// Removes the entry of `id`, whose name hashes to `h` (hash_of()), if
    /// present; the name is not compared (the slot may hold another one by now).
    void erase_id_hashed(Id id, std::uint64_t h) {
        const std::size_t p = cell_of_id(id, h);
        if (p != capacity_) erase_at(p);
    }

    /// Records the entry of `from`, whose name hashes to `h` (hash_of()), under
    /// `to` instead, if present (for records that moved in the caller's array);
    /// the name is not compared. `to` must not be recorded yet.
    void relabel_id_hashed(Id from, Id to, std::uint64_t h) {
        const std::size_t p = cell_of_id(from, h);
        if (p != capacity_) cells_[p] = cell(h, to);
    }

    /// Removes `name` when it is recorded with `id`.
    void erase(std::string_view name, Id id, std::span<const Record> slots) {
        erase_hashed(name, hash_of(name), id, slots);
    }
    /// erase() with the name's hash_of() given.
    void erase_hashed(std::string_view name, std::uint64_t h, Id id, std::span<const Record> slots) {
        if (size_ == 0) return;
        const std::size_t mask = capacity_ - 1;
        std::size_t p = home(h);
        for (;; p = (p + 1) & mask) {
            const std::uint64_t cell = cells_[p];
            if (cell == 0) return;
            if ((cell >> 32) == (h >> 32) && slots[id_of(cell)].name == name) break;
        }
        if (id_of(cells_[p]) != index_of(id)) return;
        erase_at(p);
    }

    /// f(name, id) for every recorded name, in table order (unspecified).
    template <class F>
    void for_each(std::span<const Record> slots, F&& f) const {
        for (std::size_t p = 0; p < capacity_; ++p)
            if (cells_[p] != 0) f(std::string_view(slots[id_of(cells_[p])].name), Id(id_of(cells_[p])));
    }

    /// Same names with the same ids; go_on() before each name of `a`, and
    /// false at once when it says no (the caller knows why).
    template <class GoOn>
    [[nodiscard]] static bool equal(const NameIndex& a, std::span<const Record> a_slots, const NameIndex& b,
                                    std::span<const Record> b_slots, GoOn&& go_on) {
        if (a.size_ != b.size_) return false;
        for (std::size_t p = 0; p < a.capacity_; ++p) {
            const std::uint64_t cell = a.cells_[p];
            if (cell == 0) continue;
            if (!go_on()) return false;
            const auto other = b.find(a_slots[id_of(cell)].name, b_slots);
            if (!other || index_of(*other) != id_of(cell)) return false;
        }
        return true;
    }
    [[nodiscard]] static bool equal(const NameIndex& a, std::span<const Record> a_slots, const NameIndex& b,
                                    std::span<const Record> b_slots) {
        return equal(a, a_slots, b, b_slots, [] { return true; });
    }

private:
    /// What a failed allocation of the table names (AllocationFailure, panic.hpp).
    static constexpr const char* kPurpose = "a name index";

    /// The cell that records `id` under hash `h`.
    [[nodiscard]] static std::uint64_t cell(std::uint64_t h, Id id) noexcept {
        return (h & 0xFFFFFFFF00000000ULL) | (std::uint64_t{index_of(id)} + 1);
    }
    /// The position of the cell recording `id` under hash `h`, or capacity_.
    [[nodiscard]] std::size_t cell_of_id(Id id, std::uint64_t h) const noexcept {
        if (size_ == 0) return capacity_;
        const std::uint64_t wanted = cell(h, id);
        for (std::size_t p = home(h);; p = (p + 1) & (capacity_ - 1)) {
            if (cells_[p] == 0) return capacity_;
            if (cells_[p] == wanted) return p;
        }
    }

    /// Empties cell p, moving later cells of its run back into the hole
    /// when their home allows (no tombstones).
    void erase_at(std::size_t p) noexcept {
        const std::size_t mask = capacity_ - 1;
        std::size_t hole = p;
        for (std::size_t q = (p + 1) & mask; cells_[q] != 0; q = (q + 1) & mask) {
            const std::size_t want = home(cells_[q]);
            if (((q - want) & mask) >= ((q - hole) & mask)) {
                cells_[hole] = cells_[q];
                hole = q;
            }
        }
        cells_[hole] = 0;
        --size_;
    }

    [[nodiscard]] static std::uint32_t id_of(std::uint64_t cell) noexcept {
        return static_cast<std::uint32_t>(cell & 0xFFFFFFFFULL) - 1;
    }
    /// Home cell of a hash (or of a stored cell, whose high half is that hash's).
    [[nodiscard]] std::size_t home(std::uint64_t h) const noexcept {
        return static_cast<std::size_t>((h >> 32) & (capacity_ - 1));
    }
    /// Puts a cell of an absent name in the first free cell from its home.
    void place(std::uint64_t cell) noexcept {
        std::size_t q = home(cell);
        while (cells_[q] != 0) q = (q + 1) & (capacity_ - 1);
        cells_[q] = cell;
    }
    void rehash(std::size_t n, std::span<const Record> slots) {
        std::size_t capacity = 16;
        while (capacity < n * 2) capacity *= 2;
        // A large table is written all over at random: huge pages spare it a
        // page fault and a TLB miss per 4 KiB, and a fresh block needs no
        // zeroing. Allocated before anything changes, so that running out of
        // memory leaves the index as it was.
        LargeBuffer<std::uint64_t> fresh = allocate_large_zeroed_array<std::uint64_t>(capacity, kPurpose);
        LargeBuffer<std::uint64_t> old = std::exchange(cells_, std::move(fresh));
        const std::size_t old_capacity = std::exchange(capacity_, capacity);
        for (std::size_t p = 0; p < old_capacity; ++p)
            if (old[p] != 0) place(old[p]);
        static_cast<void>(slots);
    }

    LargeBuffer<std::uint64_t> cells_;
    std::size_t capacity_ = 0;  ///< a power of two, or 0 while empty
    std::size_t size_ = 0;
};

}  // namespace orvane
