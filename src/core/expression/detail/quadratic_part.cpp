/*
 * Edits, copies and compacts rows of sorted entries that share one pool. Single insertions find or
 * start their row with place_of(), pass through widen() and then write the entry; whole rows are
 * copied in by assign_row() or filled in place between open_row() and close_row(). The totals
 * entries_ and rooms_ must follow every change of a row, because pool_.size() - rooms_ is the
 * waste that decides when pack() runs. Growing or packing the pool can move entries, so pointers
 * into it have to be taken again afterwards.
 */
#include "core/expression/detail/quadratic_part.hpp"

#include <algorithm>

#include "core/panic.hpp"
#include "core/util/large_buffer.hpp"
#include "core/util/reserve_more.hpp"

namespace orvane::expression_detail {
namespace {

/// Room to spare when a row moves, so that a growing row moves O(log size) times.
constexpr std::uint32_t room_for(std::uint32_t size) noexcept { return std::max<std::uint32_t>(4, 2 * size); }

}  // namespace

QuadraticPart::QuadraticPart(const QuadraticPart& o) : rows_(o.rows_), entries_(o.entries_), rooms_(o.entries_) {
    // The index copy ascends; a source packed in that order is one block.
    std::size_t next = 0;
    bool packed = true;
    for (const auto& slot : rows_.slots()) {
        // Places (start 0, size 3, room 3) and (start 3, size 2, room 2) pass and leave next at 5;
        // a gap, spare room or another order fails.
        packed = packed && slot.value.start == next && slot.value.size == slot.value.room;
        next += slot.value.size;
    }
    // Comparing with the pool size also rejects waste or open space behind the last row. Only
    // without either do the copied places fit the copied pool unchanged.
    if (packed && next == o.pool_.size()) {
        pool_.assign(o.pool_.begin(), o.pool_.end());
        return;
    }
    pool_.reserve(o.entries_);
    for (auto& slot : rows_.slots()) {
        const std::span<const QuadEntry> from = o.entries_of(slot.value);
        // The slot still holds the source's place until here, so the source entries have to be
        // looked up before it is overwritten.
        slot.value = RowPlace{static_cast<std::uint32_t>(pool_.size()), slot.value.size, slot.value.size};
        pool_.insert(pool_.end(), from.begin(), from.end());
    }
}

QuadraticPart& QuadraticPart::operator=(const QuadraticPart& o) {
    // The copy is complete before anything is replaced, so a failed allocation leaves this part as
    // it was.
    if (this != &o) *this = QuadraticPart(o);
    return *this;
}

void QuadraticPart::reserve(std::size_t rows, std::size_t entries) {
    rows_.reserve(rows_.count() + rows);
    if (pool_.capacity() >= pool_.size() + entries) return;
    pool_.reserve(pool_.size() + entries);
    // A large pool is filled right away: whole huge pages spare it most page faults.
    advise_huge_pages(pool_.data() + pool_.size(), (pool_.capacity() - pool_.size()) * sizeof(QuadEntry));
}

void QuadraticPart::make_room(std::span<const RowGrowth> rows) {
    // A move adds the row's old room to the waste and at least as much to
    // the rooms: a pool with no more waste than rooms is not packed on the way.
    if (pool_.size() - rooms_ > rooms_) pack();
    // What widen() will do: a row at the end of the pool grows in place; a
    // full row elsewhere moves to the end once, with room_for(its room), and
    // grows in place from there. So does a new row, made at the end.
    std::size_t growth = 0;
    std::size_t new_rows = 0;
    bool end_moved = false;  // whether a row moved to the end (end_row) before this one
    VarId end_row{};
    for (const RowGrowth& g : rows) {
        if (g.entries == 0) continue;
        const RowPlace* p = rows_.find(g.row);
        if (p == nullptr) {
            growth += g.entries;
            ++new_rows;
        } else {
            const std::size_t size = p->size + g.entries;
            if (size <= p->room) continue;
            if (end_moved ? end_row == g.row : at_end(*p)) {
                growth += size - p->room;
                continue;
            }
            const std::size_t room = room_for(p->room);
            // A full row of 4 away from the end that gains 3 entries needs max(8, 7) = 8 more pool
            // entries; gaining 10 it needs max(8, 14) = 14. The old place is not reused, so the
            // whole new place counts.
            growth += std::max(room, size);
        }
        end_moved = true;
        end_row = g.row;
    }
    reserve_more(pool_, growth);
    rows_.make_room(new_rows);
}

void QuadraticPart::extend_pool(std::size_t n) {
    // Starts and sizes are kept as 32-bit numbers, so a larger pool could not be addressed by a
    // RowPlace.
    if (pool_.size() + n > UINT32_MAX) [[unlikely]] panic("expression part holds too many entries");
    pool_.resize(pool_.size() + n, boost::container::default_init);
}

RowPlace& QuadraticPart::place_of(VarId r) {
    // With room 0 and its start at the pool's end, a new row satisfies at_end(), so its first
    // entry extends the pool in place instead of moving the row.
    return *rows_.find_or_insert(r, [&] { return RowPlace{static_cast<std::uint32_t>(pool_.size()), 0, 0}; }).first;
}

RowPlace& QuadraticPart::widen(RowPlace& p) {
    if (p.size < p.room) return p;
    if (at_end(p)) {
        extend_pool(1);
        ++p.room;
        ++rooms_;
        return p;
    }
    const std::uint32_t room = room_for(p.size);
    const std::size_t start = pool_.size();
    extend_pool(room);
    // p.start is an offset, so it still finds the old entries if extend_pool() moved the pool. The
    // new place begins at the old end and cannot overlap them.
    std::copy_n(pool_.data() + p.start, p.size, pool_.data() + start);
    rooms_ += room - p.room;
    p = RowPlace{static_cast<std::uint32_t>(start), p.size, room};
    // Packing rewrites the places where they are: p stays this row's.
    pack_if_wasteful();
    return p;
}

// Finds neighbour k or inserts it with coefficient 0.0. The returned reference points into the
// pool and holds only until the pool next changes.
double& QuadraticPart::entry(VarId r, VarId k) {
    RowPlace& p = place_of(r);
    const QuadEntry* const first = pool_.data() + p.start;
    std::size_t at = p.size;
    // A neighbour above the last one skips the search. Otherwise the last neighbour is at least k,
    // so lower_bound() finds an entry and the result can be read without an end check.
    if (p.size != 0 && !(first[p.size - 1].neighbour < k)) {
        const QuadEntry* it = std::lower_bound(first, first + p.size, k,
                                               [](const QuadEntry& e, VarId v) { return e.neighbour < v; });
        if (it->neighbour == k) return pool_[p.start + static_cast<std::size_t>(it - first)].coef;
        at = static_cast<std::size_t>(it - first);
    }
    // widen() can move the row, which leaves `first` stale; `at` counts from the row's start and
    // stays right.
    RowPlace& q = widen(p);
    QuadEntry* const base = pool_.data() + q.start;
    // Inserting 7 among neighbours 2, 5, 9 gives at = 2: the 9 shifts from position 2 to 3, and 7
    // takes its place.
    std::move_backward(base + at, base + q.size, base + q.size + 1);
    base[at] = QuadEntry{k, 0.0};
    ++q.size;
    ++entries_;
    return base[at].coef;
}

double QuadraticPart::coefficient(VarId i, VarId j) const {
    const VarId k = std::max(i, j);
    const std::span<const QuadEntry> entries = row(std::min(i, j));
    const auto it = std::lower_bound(entries.begin(), entries.end(), k,
                                     [](const QuadEntry& e, VarId v) { return e.neighbour < v; });
    return it != entries.end() && it->neighbour == k ? it->coef : 0.0;
}

bool QuadraticPart::pairs_equal(const QuadraticPart& a, const QuadraticPart& b, InterruptCheck& count) {
    // Each stored pair of one part is looked up in the other, in storage order.
    const auto covered = [&](const QuadraticPart& x, const QuadraticPart& y) {
        for (const auto& slot : x.rows_.slots())
            for (const QuadEntry& e : x.entries_of(slot.value))
                if (count.before_item() || !(e.coef == y.coefficient(slot.id, e.neighbour))) return false;
        return true;
    };
    // Both directions are needed: if only b stores a pair, with coefficient 3.0, the first pass
    // never meets it, while the second compares 3.0 with 0.0. A NaN coefficient makes the parts
    // unequal, and false can also mean that `count` asked to stop.
    return covered(a, b) && covered(b, a);
}

bool QuadraticPart::append_above(VarId r, QuadEntry e) {
    RowPlace& p = place_of(r);
    // A row that place_of() has just made has size 0 and passes, so a refusal never leaves an
    // empty row behind.
    if (p.size != 0 && !(pool_[p.start + p.size - 1].neighbour < e.neighbour)) return false;
    RowPlace& q = widen(p);
    pool_[q.start + q.size] = e;
    ++q.size;
    ++entries_;
    return true;
}

// `entries` must not point into this part's own pool, since extend_pool() can move that pool
// before the copy.
bool QuadraticPart::assign_row(VarId r, std::span<const QuadEntry> entries) {
    RowPlace& p = place_of(r);
    if (p.size != 0) return false;
    if (entries.empty()) {
        // A row is never kept empty.
        rows_.erase(r);
        return true;
    }
    const std::size_t start = pool_.size();
    extend_pool(entries.size());
    std::copy(entries.begin(), entries.end(), pool_.data() + start);
    rooms_ += entries.size() - p.room;
    entries_ += entries.size();
    p = RowPlace{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(entries.size()),
                 static_cast<std::uint32_t>(entries.size())};
    return true;
}

std::span<QuadEntry> QuadraticPart::open_row(std::size_t max) {
    // Space from an earlier open_row() that was not closed is given back first, so at most one
    // such space exists.
    pool_.resize(pool_.size() - open_);
    open_ = 0;
    extend_pool(max);
    open_ = max;
    return {pool_.data() + pool_.size() - max, max};
}

bool QuadraticPart::close_row(VarId r, std::size_t count) {
    // With 10 pool entries, open_row(4) makes 14 and start is 10 here; closing with count 3 cuts
    // the pool to 13 and stores the place (10, 3, 3).
    const std::size_t start = pool_.size() - open_;
    open_ = 0;
    // A row index above all stored ones cannot hold entries, which spares rows built in ascending
    // order the lookup. A count of 0 succeeds without making a row.
    if (count == 0 || (!rows_.above_all(r) && row(r).size() != 0)) {
        pool_.resize(start);
        return count == 0;
    }
    pool_.resize(start + count);
    RowPlace& p = place_of(r);
    rooms_ += count - p.room;
    entries_ += count;
    p = RowPlace{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(count)};
    return true;
}

bool QuadraticPart::has_zero() const noexcept {
    for (const auto& slot : rows_.slots())
        for (const QuadEntry& e : entries_of(slot.value))
            if (e.coef == 0.0) return true;
    return false;
}

void QuadraticPart::prune_zeros() {
    for (auto& slot : rows_.slots()) {
        RowPlace& p = slot.value;
        QuadEntry* const first = pool_.data() + p.start;
        // remove_if() keeps the order of the remaining entries, so the neighbours still ascend.
        // The row keeps its room, which is why rooms_ changes only when a row is erased below.
        QuadEntry* const kept = std::remove_if(first, first + p.size, [](const QuadEntry& e) { return e.coef == 0.0; });
        entries_ -= static_cast<std::size_t>(first + p.size - kept);
        p.size = static_cast<std::uint32_t>(kept - first);
    }
    rows_.erase_if([&](VarId, const RowPlace& p) {
        if (p.size != 0) return false;
        rooms_ -= p.room;
        return true;
    });
    pack_if_wasteful();
}

// Only the rows' held entries are visited, since spare room and waste may be uninitialized.
// Scaling by 0.0 keeps the entries stored until prune_zeros() removes them.
void QuadraticPart::scale(double x) {
    for (const auto& slot : rows_.slots()) {
        QuadEntry* const first = pool_.data() + slot.value.start;
        for (QuadEntry* e = first; e != first + slot.value.size; ++e) e->coef = e->coef * x;
    }
}

void QuadraticPart::negate() {
    for (const auto& slot : rows_.slots()) {
        QuadEntry* const first = pool_.data() + slot.value.start;
        for (QuadEntry* e = first; e != first + slot.value.size; ++e) e->coef = -e->coef;
    }
}

void QuadraticPart::drop_rows_from(std::uint64_t n) {
    rows_.erase_if([&](VarId r, const RowPlace& p) {
        // Only the row index is tested, so a row below n keeps all its entries, whatever their
        // neighbours.
        if (index_of(r) < n) return false;
        entries_ -= p.size;
        rooms_ -= p.room;
        return true;
    });
    pack_if_wasteful();
}

void QuadraticPart::pack_if_wasteful() {
    const std::size_t waste = pool_.size() - rooms_;
    // A pool of 200 with rooms of 90 has waste 110 and is packed; one of 100 with rooms of 40 has
    // waste 60 and stays, as the floor of 64 spares small pools the copying.
    if (waste > rooms_ && waste > 64) pack();
}

void QuadraticPart::pack() {
    Pool packed;
    // The new pool and the list of row positions are both allocated before the first place is
    // rewritten, so std::bad_alloc leaves the part unchanged.
    packed.reserve(entries_);
    const std::span<IndexedEntries<RowPlace, 1>::Slot> slots = rows_.slots();
    const auto move_row = [&](RowPlace& p) {
        const auto start = static_cast<std::uint32_t>(packed.size());
        packed.insert(packed.end(), pool_.begin() + p.start, pool_.begin() + p.start + p.size);
        p = RowPlace{start, p.size, p.size};
    };
    if (rows_.normalized()) {
        for (auto& slot : slots) move_row(slot.value);
    } else {
        // An index that is out of order keeps its slot order; only the entries are laid out by
        // ascending row, so ascending walks read the pool front to back.
        for (const std::uint32_t k : rows_.ascending_positions()) move_row(slots[k].value);
    }
    pool_ = std::move(packed);
    // Each room now equals its row's size, so the pool holds no waste.
    rooms_ = entries_;
}

}  // namespace orvane::expression_detail
