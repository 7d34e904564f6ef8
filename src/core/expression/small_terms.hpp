// The few terms of a temporary: what `c * x`, `x + 1`, `x - y`, `x * y` and
// `c * x * y` build.
//
// Such a value is an expression of at most two active slots and at most one
// quadratic pair off the diagonal, whose inactive slots all hold +0.0, and
// that has no higher-order part. It is kept as these few numbers, without the
// expression's storage, until something needs the whole expression
// (Expression::from_small builds it) or adds it to another one
// (Expression::add_small). Each builder here gives, field for field, the
// expression that the eager operation of expression.hpp named beside it
// builds, so that building it later or adding it directly is the same to
// the last bit. No builder reads a variable type: a pair is never x·x.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>

#include "core/variable/varid.hpp"

namespace orvane {

struct SmallTerms {
    struct Linear {
        VarId id;
        double coef;
    };

    double offset = 0.0;
    std::uint64_t size = 0;          ///< length of the dense linear array
    std::uint8_t linear_count = 0;   ///< active slots, in the order they were activated
    bool has_pair = false;           ///< one quadratic entry (row < col), its coefficient not zero
    Linear linear[2] = {};
    VarId row{};
    VarId col{};
    double pair_coef = 0.0;

    /// a·x_i (Expression::from_term).
    static SmallTerms term(VarId i, double a) noexcept {
        SmallTerms t;
        t.size = std::uint64_t{index_of(i)} + 1;
        t.linear_count = 1;
        t.linear[0] = {i, a};
        return t;
    }
    /// a·x_i + b (Expression::from_term_with_offset).
    static SmallTerms term_with_offset(VarId i, double a, double b) noexcept {
        SmallTerms t = term(i, a);
        t.offset = b;
        return t;
    }
    /// 0.0 + a at i, then + b at j (Expression::from_two_terms).
    static SmallTerms two_terms(VarId i, double a, VarId j, double b) noexcept {
        SmallTerms t;
        t.size = std::uint64_t{std::max(index_of(i), index_of(j))} + 1;
        if (i == j) {
            t.linear_count = 1;
            t.linear[0] = {i, (0.0 + a) + b};
        } else {
            t.linear_count = 2;
            t.linear[0] = {i, 0.0 + a};
            t.linear[1] = {j, 0.0 + b};
        }
        return t;
    }
    /// x_i·x_j for i != j (an empty expression after add_quadratic(i, j, 1.0)).
    static SmallTerms pair(VarId i, VarId j) noexcept {
        SmallTerms t;
        t.size = std::uint64_t{std::max(index_of(i), index_of(j))} + 1;
        t.linear_count = 2;
        t.linear[0] = {i, 0.0};
        t.linear[1] = {j, 0.0};
        t.has_pair = true;
        t.row = std::min(i, j);
        t.col = std::max(i, j);
        t.pair_coef = 0.0 + 1.0;
        return t;
    }

    /// this + x (negate: this - x), as a value's constant changes.
    [[nodiscard]] SmallTerms plus_number(double x, bool negate) const noexcept {
        SmallTerms t = *this;
        t.offset = negate ? offset - x : offset + x;
        return t;
    }
    /// this·x_f when it is c·x_i + o of size i + 1 and f is above i
    /// (Expression::mul_variable's shape without a type read); else nothing.
    [[nodiscard]] std::optional<SmallTerms> times_variable(VarId f) const noexcept {
        if (linear_count != 1 || has_pair || f <= linear[0].id || size != std::uint64_t{index_of(linear[0].id)} + 1)
            return std::nullopt;
        SmallTerms t;
        t.size = std::uint64_t{index_of(f)} + 1;
        t.linear_count = 2;
        t.linear[0] = {linear[0].id, 0.0};
        t.linear[1] = {f, 0.0 + offset};
        if (linear[0].coef != 0.0) {
            t.has_pair = true;
            t.row = linear[0].id;
            t.col = f;
            t.pair_coef = 0.0 + linear[0].coef;
        }
        return t;
    }
    /// this·x (Expression::scale) when that keeps the inactive slots at
    /// +0.0 without a trace (0.0·x is +0.0, or the size is 0); else nothing.
    [[nodiscard]] std::optional<SmallTerms> scaled(double x) const noexcept {
        if (size != 0 && std::bit_cast<std::uint64_t>(0.0 * x) != 0) return std::nullopt;
        SmallTerms t = *this;
        t.offset = offset * x;
        for (std::uint8_t k = 0; k < linear_count; ++k) t.linear[k].coef = linear[k].coef * x;
        if (has_pair) {
            t.pair_coef = pair_coef * x;
            t.has_pair = t.pair_coef != 0.0;  // prune_zeros drops the entry and the part
        }
        return t;
    }
};

}  // namespace orvane
