// What an expression holds, read without its class: the environment, the
// constant, the sizes, which parts are present, and one visit per kind of
// term. This is what writers, encoders, evaluators and passes that walk an
// objective need; it names Expression only, so a change of the class or of
// its algebra (expression.hpp) does not recompile them.
//
// Each function here is the member of the same name (expression.hpp holds
// its contract and cost), called out of line (expression_faces.cpp). The
// visits take each item through a reference to `f`, which must outlive the
// visit; each is ascending unless said otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment/environment.hpp"
#include "core/expression/expression_fwd.hpp"
#include "core/expression/quad_entry.hpp"
#include "core/util/function_ref.hpp"
#include "core/variable/varid.hpp"

namespace orvane {

/// Counts of stored items, for tests and benchmarks.
struct ExpressionStorage {
    std::size_t linear_entries;     ///< active slots
    std::size_t inactive_runs;      ///< runs of inactive values other than +0.0
    std::size_t quadratic_rows;     ///< rows holding entries
    std::size_t quadratic_entries;
    std::size_t higher_order_terms;
    std::size_t higher_order_indices;  ///< of all terms
};

/// The higher-order part's text key of an index list: sorted ascending,
/// decimal, joined by "-" ([12, 3, 7] -> "3-7-12").
[[nodiscard]] std::string higher_order_key(std::span<const VarId> indices);
/// The indices of a text key, in key order. A piece that is not an unsigned
/// 32-bit decimal number (an optional leading '+' aside) is a fatal error.
[[nodiscard]] std::vector<VarId> parse_higher_order_key(std::string_view key);

namespace expr {

[[nodiscard]] const EnvHandle& env(const Expression& e) noexcept;
/// The constant term.
[[nodiscard]] double offset(const Expression& e) noexcept;
/// Length of the dense linear array.
[[nodiscard]] std::uint64_t size(const Expression& e) noexcept;
/// Number of active variables.
[[nodiscard]] std::uint64_t num_variables(const Expression& e) noexcept;
[[nodiscard]] bool has_quadratic(const Expression& e) noexcept;
[[nodiscard]] bool has_higher_order(const Expression& e) noexcept;
/// Size 0 and neither quadratic nor higher-order part.
[[nodiscard]] bool is_constant(const Expression& e) noexcept;
/// Whether slot i is active (false beyond the size).
[[nodiscard]] bool is_active(const Expression& e, VarId i);
/// Number of higher-order terms (0 when absent).
[[nodiscard]] std::size_t higher_order_count(const Expression& e) noexcept;
[[nodiscard]] ExpressionStorage storage(const Expression& e);

/// f(VarId, coefficient) for every active slot.
void for_each_linear(const Expression& e, FunctionRef<void(VarId, double)> f);
/// f(VarId, value) for every slot whose value is not zero, inactive ones included.
void for_each_linear_nonzero(const Expression& e, FunctionRef<void(VarId, double)> f);
/// f(VarId, value, active) for every slot of the dense array.
void for_each_linear_slot(const Expression& e, FunctionRef<void(VarId, double, bool)> f);
/// f(start, end, value, active) over the dense array in stretches: an active
/// slot alone, inactive slots [start, end) by runs of one value.
void for_each_linear_stretch(const Expression& e, FunctionRef<void(std::uint64_t, std::uint64_t, double, bool)> f);
/// f(row, neighbour, coefficient) for every stored quadratic entry.
void for_each_quadratic(const Expression& e, FunctionRef<void(VarId, VarId, double)> f);
/// f(row, entries) for every quadratic row that holds entries.
void for_each_quadratic_row(const Expression& e, FunctionRef<void(VarId, std::span<const QuadEntry>)> f);
/// f(sorted indices, coefficient) for every higher-order term, in insertion order.
void for_each_higher_order(const Expression& e, FunctionRef<void(std::span<const VarId>, double)> f);

}  // namespace expr
}  // namespace orvane
