// The value of an expression for one sample.
//
// The caller supplies `value(var_index) -> double`, which finds the variable
// in the sample (by name, through a lookup built once per call) and widens
// its typed value. Every step is one IEEE operation in this order, so the
// result is reproducible bit for bit:
//   result = offset
//   result = result + c * value(i)                  active slots ascending
//   result = result + (c * value(j)) * value(i)     quadratic rows ascending, entries by neighbour
//   p = 1.0; p = p * value(k) for each k of the key; result = result + c * p
//                                                   higher-order terms in insertion order
// Inactive slots are not read; a stored quadratic entry of 0.0 still reads
// both of its variables. Nothing is allocated or locked. O(n), or
// O(n log n) when the expression is not normalized (Expression::normalize).
//
// The products must not be fused into multiply-adds: build without
// -ffp-contract=fast on targets that have FMA.
#pragma once

#include <cstdint>
#include <span>

#include "core/expression/expression.hpp"

namespace orvane {

template <class ValueOf>
[[nodiscard]] double evaluate(const Expression& e, ValueOf&& value) {
    double result = e.offset();
    e.for_each_linear([&](VarId i, double c) { result = result + c * value(index_of(i)); });
    // By rows: one visit call per row, the entries of a row in an inner loop.
    e.for_each_quadratic_row([&](VarId i, std::span<const QuadEntry> row) {
        for (const QuadEntry& q : row) result = result + (q.coef * value(index_of(q.neighbour))) * value(index_of(i));
    });
    e.for_each_higher_order([&](std::span<const VarId> key, double c) {
        double p = 1.0;
        for (const VarId k : key) p = p * value(index_of(k));
        result = result + c * p;
    });
    return result;
}

}  // namespace orvane
