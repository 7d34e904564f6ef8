#include "translator/lp/lp_name_map.hpp"

#include <algorithm>
#include <bit>

namespace orvane {

LpNameMap::LpNameMap(std::size_t names) {
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, 2 * names));
    cells_.assign(capacity, Cell{});
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
}

std::uint64_t LpNameMap::hash(std::string_view name) noexcept {
    // Eight bytes at a time, each step a multiply and a fold; names are short.
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ULL;
    std::uint64_t h = (name.size() + 1) * k;
    const char* p = name.data();
    std::size_t n = name.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, 8);
        h = (h ^ word) * k;
        h ^= h >> 32;
    }
    if (n > 0) {
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
        h = (h ^ word) * k;
        h ^= h >> 32;
    }
    h *= 0xD6E8FEB86659FD93ULL;
    h ^= h >> 29;
    return h != 0 ? h : 1;
}

std::optional<std::uint32_t> LpNameMap::find(std::string_view name, std::uint64_t h) const noexcept {
    for (std::size_t p = home(h);; p = next(p)) {
        const Cell& c = cells_[p];
        if (c.hash == 0) return std::nullopt;
        if (holds(c, name, h)) return c.number;
    }
}

void LpNameMap::insert(std::string_view name, std::uint64_t h, std::uint32_t number) {
    if (2 * (size_ + 1) > cells_.size()) grow();
    std::size_t p = home(h);
    while (cells_[p].hash != 0) p = next(p);
    Cell& c = cells_[p];
    c.hash = h;
    c.number = number;
    if (name.size() <= sizeof c.text) {
        c.size = static_cast<std::uint32_t>(name.size());
        std::memcpy(c.text, name.data(), name.size());
    } else {
        c.size = kLong;
        const char* address = name.data();
        const std::size_t length = name.size();
        std::memcpy(c.text, &address, sizeof address);
        std::memcpy(c.text + sizeof address, &length, sizeof length);
    }
    ++size_;
}

void LpNameMap::grow() {
    std::vector<Cell> old = std::move(cells_);
    cells_.assign(2 * old.size(), Cell{});
    --shift_;
    for (const Cell& c : old) {
        if (c.hash == 0) continue;
        std::size_t p = home(c.hash);
        while (cells_[p].hash != 0) p = next(p);
        cells_[p] = c;
    }
}

}  // namespace orvane
