#include "translator/lp/lp_name_map.hpp"

#include <bit>
#include <cstring>

namespace orvane {

namespace {

/// Whether `size` names fill `capacity` cells too much (beyond three quarters).
bool too_full(std::size_t size, std::size_t capacity) { return 4 * size > 3 * capacity; }

}  // namespace

LpNameMap::LpNameMap(std::size_t names) {
    std::size_t capacity = 16;
    while (too_full(names, capacity)) capacity *= 2;
    allocate(capacity);
}

void LpNameMap::allocate(std::size_t capacity) {
    cells_ = allocate_large_array<Cell>(capacity, "a name index");
    std::memset(static_cast<void*>(cells_.get()), 0, capacity * sizeof(Cell));
    capacity_ = capacity;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
}

namespace {

std::uint64_t load32(const char* p) noexcept {
    std::uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

/// The first min(n, 8) bytes at `p` as one little-endian number, zero
/// beyond them; n is at least 1. Short tails are put together from loads
/// that overlap where they agree, so no byte past p + n is read.
std::uint64_t load_word(const char* p, std::size_t n) noexcept {
    if (n >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, 8);
        return word;
    }
    if (n >= 4) return load32(p) | (load32(p + n - 4) << (8 * (n - 4)));
    const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
    return byte(0) | (byte(n / 2) << (8 * (n / 2))) | (byte(n - 1) << (8 * (n - 1)));
}

}  // namespace

LpNameMap::Key LpNameMap::key(std::string_view name) noexcept {
    // Eight bytes at a time, each step a multiply and a fold; names are short.
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ULL;
    Key out{name, 0, {0, 0}};
    std::uint64_t h = (name.size() + 1) * k;
    for (std::size_t at = 0; at < name.size(); at += 8) {
        const std::uint64_t word = load_word(name.data() + at, name.size() - at);
        if (at < kInPlace) out.head[at / 8] = word;
        h = (h ^ word) * k;
        h ^= h >> 32;
    }
    h *= 0xD6E8FEB86659FD93ULL;
    h ^= h >> 29;
    out.hash = h != 0 ? h : 1;
    return out;
}

std::optional<std::uint32_t> LpNameMap::find(const Key& k) const noexcept {
    for (std::size_t p = home(k.hash);; p = next(p)) {
        const Cell& c = cells_[p];
        if (c.hash == 0) return std::nullopt;
        if (holds(c, k)) return c.number;
    }
}

void LpNameMap::insert(const Key& k, std::uint32_t number) {
    if (too_full(size_ + 1, capacity_)) grow();
    std::size_t p = home(k.hash);
    while (cells_[p].hash != 0) p = next(p);
    Cell& c = cells_[p];
    c.hash = k.hash;
    c.number = number;
    if (k.name.size() <= kInPlace) {
        c.size = static_cast<std::uint32_t>(k.name.size());
        c.head[0] = k.head[0];
        c.head[1] = k.head[1];
    } else {
        c.size = kLong;
        const char* address = k.name.data();
        std::memcpy(&c.head[0], &address, sizeof address);
        c.head[1] = k.name.size();
    }
    ++size_;
}

void LpNameMap::grow() {
    const LargeBuffer<Cell> old = std::move(cells_);
    const std::size_t old_capacity = capacity_;
    allocate(2 * old_capacity);
    for (std::size_t i = 0; i < old_capacity; ++i) {
        const Cell& c = old[i];
        if (c.hash == 0) continue;
        std::size_t p = home(c.hash);
        while (cells_[p].hash != 0) p = next(p);
        cells_[p] = c;
    }
}

}  // namespace orvane
