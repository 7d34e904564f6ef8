/*
 * Keeps terms as slices of one index pool and finds them through a table of term positions. A
 * lookup hashes the key and probes from its home cell; an insertion appends to the pool and the
 * term list, then places the new position or rebuilds the table. At least half of the cells stay
 * free, which is what ends a probe for an absent key. Keys must arrive sorted, since hashing and
 * comparing both follow the order given. The text form of a key is written and parsed here too.
 */
#include "core/expression/higher_order_part.hpp"

#include "core/expression/expression_terms.hpp"

#include <algorithm>
#include <bit>
#include <charconv>

#include "core/panic.hpp"
#include "core/util/reserve_more.hpp"

namespace orvane {

// Sorting is by number and on a copy, with repeats kept: [7, 3, 3] gives "3-3-7". An empty list
// gives an empty string.
std::string higher_order_key(std::span<const VarId> indices) {
    std::vector<VarId> sorted(indices.begin(), indices.end());
    std::sort(sorted.begin(), sorted.end());
    std::string key;
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        if (k != 0) key += '-';
        key += std::to_string(index_of(sorted[k]));
    }
    return key;
}

std::vector<VarId> parse_higher_order_key(std::string_view key) {
    std::vector<VarId> out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t dash = key.find('-', pos);
        std::string_view piece = key.substr(pos, dash == std::string_view::npos ? std::string_view::npos : dash - pos);
        if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
        std::uint32_t value = 0;
        const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // from_chars stops quietly at the first character that is no digit, so the end test is
        // what rejects "7x"; 4294967296 fails through ec. An empty key, or a dash at either end,
        // yields an empty piece and panics as well.
        if (piece.empty() || ec != std::errc() || end != piece.data() + piece.size()) [[unlikely]]
            panic("higher-order key '" + std::string(key) + "' holds a piece that is not an index");
        out.push_back(VarId(value));
        if (dash == std::string_view::npos) return out;
        pos = dash + 1;
    }
}

}  // namespace orvane

namespace orvane::expression_detail {

std::uint64_t HigherOrderPart::hash_of(std::span<const VarId> key) noexcept {
    std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ key.size();
    for (const VarId v : key) {
        h = (h ^ index_of(v)) * 0xBF58476D1CE4E5B9ULL;
        h ^= h >> 29;
    }
    h *= 0x94D049BB133111EBULL;
    return h ^ (h >> 32);
}

// An empty table must return first: shift_ is then 64, and shifting a 64-bit hash by 64 is
// undefined. The stored hash is compared before the indices, so most mismatches never touch the
// pool.
std::size_t HigherOrderPart::locate(std::span<const VarId> key, std::uint64_t hash) const {
    if (table_.empty()) return SIZE_MAX;
    const std::size_t mask = table_.size() - 1;
    for (std::size_t h = hash >> shift_;; h = (h + 1) & mask) {
        const std::uint32_t cell = table_[h];
        if (cell == 0) return SIZE_MAX;
        const Term& t = terms_[cell - 1];
        if (t.hash == hash && t.len == key.size() && std::equal(key.begin(), key.end(), pool_.begin() + static_cast<std::ptrdiff_t>(t.start)))
            return cell - 1;
    }
}

// Makes no search for an equal key, so the term must not be in the table yet, and a cell must be
// free.
void HigherOrderPart::place(std::size_t term) noexcept {
    const std::size_t mask = table_.size() - 1;
    std::size_t h = terms_[term].hash >> shift_;
    while (table_[h] != 0) h = (h + 1) & mask;
    table_[h] = static_cast<std::uint32_t>(term + 1);
}

void HigherOrderPart::rebuild_table(std::size_t capacity_for) {
    // Nine terms ask for 18 cells and get 32; shift_ becomes 59, so the top five hash bits choose
    // the home cell.
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(16, capacity_for * 2));
    table_.assign(size, 0);
    shift_ = static_cast<unsigned>(64 - std::countr_zero(size));
    for (std::size_t k = 0; k < terms_.size(); ++k) place(k);
}

double& HigherOrderPart::entry(std::span<const VarId> sorted_key) {
    const std::uint64_t hash = hash_of(sorted_key);
    const std::size_t found = locate(sorted_key, hash);
    if (found != SIZE_MAX) return terms_[found].coef;
    // A cell holds position + 1 in 32 bits with 0 meaning free, which bounds the number of terms.
    if (terms_.size() >= UINT32_MAX - 1 || sorted_key.size() > UINT32_MAX) [[unlikely]]
        panic("higher-order part holds too many terms");
    // The start is the pool's size before the key is appended, so this line must precede the
    // insert.
    terms_.push_back(Term{pool_.size(), static_cast<std::uint32_t>(sorted_key.size()), hash, 0.0});
    pool_.insert(pool_.end(), sorted_key.begin(), sorted_key.end());
    // The ninth term finds 18 > 16 and rebuilds. A rebuild places the new term too, so placing it
    // again would give it two cells.
    if (terms_.size() * 2 > table_.size()) rebuild_table(terms_.size());
    else place(terms_.size() - 1);
    return terms_.back().coef;
}

void HigherOrderPart::make_room(std::size_t terms, std::size_t factors) {
    reserve_more(terms_, terms);
    reserve_more(pool_, factors);
    if ((terms_.size() + terms) * 2 > table_.size()) rebuild_table(terms_.size() + terms);
}

const double* HigherOrderPart::find(std::span<const VarId> sorted_key) const {
    const std::size_t found = locate(sorted_key, hash_of(sorted_key));
    return found == SIZE_MAX ? nullptr : &terms_[found].coef;
}

bool HigherOrderPart::has_zero() const noexcept {
    return std::any_of(terms_.begin(), terms_.end(), [](const Term& t) { return t.coef == 0.0; });
}

// Slices lie in the pool in term order, so kept keys only move towards the front. With lengths 3,
// 3, 4 and the middle term zero, the last slice moves from 6 to 3 and the pool ends at 7.
void HigherOrderPart::prune_zeros() {
    std::size_t out = 0;
    std::size_t pool_out = 0;
    for (std::size_t k = 0; k < terms_.size(); ++k) {
        Term t = terms_[k];
        if (t.coef == 0.0) continue;
        std::copy(pool_.begin() + static_cast<std::ptrdiff_t>(t.start),
                  pool_.begin() + static_cast<std::ptrdiff_t>(t.start + t.len),
                  pool_.begin() + static_cast<std::ptrdiff_t>(pool_out));
        t.start = pool_out;
        pool_out += t.len;
        terms_[out++] = t;
    }
    if (out == terms_.size()) return;
    terms_.resize(out);
    pool_.resize(pool_out);
    if (terms_.empty()) {
        std::vector<std::uint32_t>().swap(table_);
        shift_ = 64;
    } else {
        // Kept terms have new positions, so the old cells cannot be reused.
        rebuild_table(terms_.size());
    }
}

// A product that becomes zero stays stored until prune_zeros().
void HigherOrderPart::scale(double x) {
    for (Term& t : terms_) t.coef = t.coef * x;
}

void HigherOrderPart::negate() {
    for (Term& t : terms_) t.coef = -t.coef;
}

std::size_t HigherOrderPart::max_degree() const {
    std::size_t d = 0;
    for (const Term& t : terms_) d = std::max<std::size_t>(d, t.len);
    return d;
}

bool HigherOrderPart::terms_equal(const HigherOrderPart& a, const HigherOrderPart& b, InterruptCheck& count) {
    // Every key of one part is looked up in the other.
    const auto covered = [&](const HigherOrderPart& x, const HigherOrderPart& y) {
        for (std::size_t k = 0; k < x.size(); ++k) {
            if (count.before_item()) return false;
            const double* other = y.find(x.key(k));
            if (!(x.coef(k) == (other != nullptr ? *other : 0.0))) return false;
        }
        return true;
    };
    // The second pass catches keys that only b holds. Keys with coefficient 0.0 may be missing
    // from the other part.
    return covered(a, b) && covered(b, a);
}

}  // namespace orvane::expression_detail
