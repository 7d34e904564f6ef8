// The higher-order part of an expression: terms of three or more factors,
// each keyed by its variable indices sorted ascending (repeats kept for
// integer and real variables).
//
// Terms are kept in insertion order, and every listing, text and encoding of
// them follows that order; pruning keeps the order of the terms that stay.
// So two expressions built the same way list their terms the same way, and a
// copy lists them as its original does.
//
// The indices of all terms sit in one pool; a term is a slice of it and a
// coefficient. An open-addressing table of term positions, hashed on the
// index list, finds a term in O(key length) expected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/interrupt.hpp"
#include "core/variable/varid.hpp"

namespace orvane::expression_detail {

class HigherOrderPart {
public:
    [[nodiscard]] std::size_t size() const noexcept { return terms_.size(); }
    [[nodiscard]] bool empty() const noexcept { return terms_.empty(); }
    /// The indices of all terms.
    [[nodiscard]] std::size_t index_count() const noexcept { return pool_.size(); }
    /// The sorted index list of term k (insertion order).
    [[nodiscard]] std::span<const VarId> key(std::size_t k) const {
        return {pool_.data() + terms_[k].start, terms_[k].len};
    }
    [[nodiscard]] double coef(std::size_t k) const { return terms_[k].coef; }

    /// The coefficient of the term of `sorted_key`, appended as 0.0 when absent.
    double& entry(std::span<const VarId> sorted_key);
    /// Room for up to `terms` new terms of `factors` indices in all: that
    /// many entry() insertions allocate nothing. No visible change.
    void make_room(std::size_t terms, std::size_t factors);
    /// The coefficient of the term of `sorted_key`, or nullptr.
    [[nodiscard]] const double* find(std::span<const VarId> sorted_key) const;

    /// True when some coefficient compares equal to 0.0 (what prune_zeros removes).
    [[nodiscard]] bool has_zero() const noexcept;
    /// Removes terms whose coefficient compares equal to 0.0, keeping the order of the rest.
    void prune_zeros();
    /// Multiplies every coefficient by x.
    void scale(double x);
    /// Flips the sign of every coefficient.
    void negate();
    /// The longest key (repeats counted), 0 when empty.
    [[nodiscard]] std::size_t max_degree() const;

    /// f(sorted key, coefficient) for every term in insertion order.
    template <class F>
    void for_each(F&& f) const {
        for (std::size_t k = 0; k < terms_.size(); ++k) f(key(k), terms_[k].coef);
    }

    /// True when every key of either part has equal coefficients in both, a
    /// missing key counting as 0.0 (so NaN anywhere makes them unequal).
    /// Counts each term compared in `count`; false at once when it tells to stop.
    [[nodiscard]] static bool terms_equal(const HigherOrderPart& a, const HigherOrderPart& b, InterruptCheck& count);

private:
    struct Term {
        std::size_t start;
        std::uint32_t len;
        std::uint64_t hash;
        double coef;
    };

    [[nodiscard]] static std::uint64_t hash_of(std::span<const VarId> key) noexcept;
    [[nodiscard]] std::size_t locate(std::span<const VarId> key, std::uint64_t hash) const;
    void rebuild_table(std::size_t capacity_for);
    void place(std::size_t term) noexcept;

    std::vector<VarId> pool_;
    std::vector<Term> terms_;
    std::vector<std::uint32_t> table_;  ///< 0: free; else term position + 1
    unsigned shift_ = 64;
};

}  // namespace orvane::expression_detail
