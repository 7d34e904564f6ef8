// Read-only questions: degree, coefficients, containment, components, equality.
#include <algorithm>
#include <vector>

#include "core/environment/env_contents_memo.hpp"
#include "core/expression/expression_parts.hpp"
#include "core/util/interrupt.hpp"

namespace orvane {
namespace {

using expression_detail::HigherOrderPart;
using expression_detail::LinearPart;
using expression_detail::QuadraticPart;

/// Both absent, or both present with the same pairs (a missing pair = 0.0).
/// The row counts are the sizes, which the callers compared before.
bool quadratic_equal(const Boxed<QuadraticPart>& a, const Boxed<QuadraticPart>& b, InterruptCheck& count) {
    if (a.has_value() != b.has_value()) return false;
    // With both parts absent, !a ends the test before either is dereferenced.
    return !a || QuadraticPart::pairs_equal(*a, *b, count);
}

bool higher_order_equal(const Boxed<HigherOrderPart>& a, const Boxed<HigherOrderPart>& b, InterruptCheck& count) {
    if (a.has_value() != b.has_value()) return false;
    return !a || HigherOrderPart::terms_equal(*a, *b, count);
}

/// The answer of a comparison that counted its terms in `count`, or
/// interrupted when it was told to stop.
ExprResult<bool> answer(bool equal, InterruptCheck& count) {
    // The stop is tested before the result is used: a comparison cut short may have yielded false
    // without having found a difference.
    if (count.at_end()) return std::unexpected(interrupted_error<ExprErrc>());
    return equal;
}

}  // namespace

// Each later test overrides the earlier ones, so the highest part present decides. A stored
// quadratic entry counts even when its coefficient is 0.0, whereas the linear part needs a nonzero
// one.
std::size_t Expression::degree() const {
    std::size_t d = 0;
    if (lin().any_nonzero()) d = 1;
    if (quad() && quad()->has_entries()) d = 2;
    // A present part without terms is left by no operation; it keeps the lower degree.
    if (ho() && !ho()->empty()) d = ho()->max_degree();
    return d;
}

ExprResult<double> Expression::get_linear(VarId i) const {
    // Tests the range alone; an inactive slot inside it is not an error here, unlike in
    // higher_order_coefficient().
    if (index_of(i) >= size()) return std::unexpected(expr_error::variable_out_of_range(index_of(i)));
    return lin().value(i);
}

ExprResult<double> Expression::get_quadratic(VarId i, VarId j) const {
    if (index_of(i) >= size()) return std::unexpected(expr_error::variable_out_of_range(index_of(i)));
    if (index_of(j) >= size()) return std::unexpected(expr_error::variable_out_of_range(index_of(j)));
    return quadratic_coefficient(i, j);
}

ExprResult<double> Expression::higher_order_coefficient(std::span<const VarId> indices) const {
    // Runs before the test for a higher-order part, so an inactive index is reported even when the
    // expression has no such terms.
    for (const VarId id : indices)
        if (!lin().is_active(id)) return std::unexpected(expr_error::variable_out_of_range(index_of(id)));
    if (!ho()) return 0.0;
    std::vector<VarId> key(indices.begin(), indices.end());
    // Sorting makes the lookup independent of the caller's order: {5, 2, 9} is searched as {2, 5,
    // 9}. Repeated indices stay in the key.
    std::sort(key.begin(), key.end());
    const double* c = ho()->find(key);
    return c != nullptr ? *c : 0.0;
}

bool Expression::contains_variable(VarId v) const {
    // The range test guards the read of the linear value. An id beyond the slots is no error: it
    // falls through to the scans, which compare ids without indexing by them.
    if (index_of(v) < size() && lin().value(v) != 0.0) return true;
    bool found = false;
    // The visitor cannot end the walk early, so found latches the first hit and the remaining
    // entries skip their comparisons.
    if (quad())
        quad()->for_each([&](VarId r, VarId k, double c) { found = found || ((r == v || k == v) && c != 0.0); });
    if (found) return true;
    if (ho())
        ho()->for_each([&](std::span<const VarId> key, double c) {
            found = found || (c != 0.0 && std::find(key.begin(), key.end(), v) != key.end());
        });
    return found;
}

// Lists the constant under an empty key, then linear, quadratic and higher-order terms, leaving
// out zero coefficients. For example, 2 + 3a + 0ab yields two components: 2 with no ids and 3 with
// a.
ComponentList Expression::components() const {
    ComponentList out;
    if (offset_ != 0.0) out.push({}, offset_);
    for_each_linear_nonzero([&](VarId id, double c) { out.push(std::span<const VarId>(&id, 1), c); });
    for_each_quadratic([&](VarId r, VarId k, double c) {
        if (c == 0.0) return;
        const VarId pair[] = {r, k};
        out.push(pair, c);
    });
    for_each_higher_order([&](std::span<const VarId> key, double c) {
        if (c != 0.0) out.push(key, c);
    });
    return out;
}

bool Expression::higher_order_terms_equal(const Expression& a, const Expression& b) {
    // Stands in for an absent part, so absent and present-but-empty compare as equal here, while
    // higher_order_equal() tells them apart.
    const HigherOrderPart none;
    // The answer has no room for "interrupted": a stop must not read as "unequal".
    const DeferInterrupts no_stop;
    InterruptCheck count;
    return HigherOrderPart::terms_equal(a.ho() ? *a.ho() : none, b.ho() ? *b.ho() : none, count);
}

ExprResult<bool> Expression::is_equal(const Expression& a, const Expression& b) {
    if (!same_environment(a.env_, b.env_)) return false;
    // Written as a negated == so that a NaN offset makes the expressions unequal, even when both
    // are the same object; +0.0 and -0.0 still match.
    if (!(a.offset_ == b.offset_)) return false;
    if (a.num_variables() != b.num_variables()) return false;
    InterruptCheck count(work::kTerm);
    // The && chain skips the later parts once one differs or is stopped, and answer() then
    // separates the two cases. Active flags are not compared here, unlike in stored_parts_equal().
    const bool equal = LinearPart::values_equal(a.lin(), b.lin(), count) &&
                       quadratic_equal(a.quad(), b.quad(), count) && higher_order_equal(a.ho(), b.ho(), count);
    return answer(equal, count);
}

ExprResult<bool> Expression::equal_contents(const Expression& a, const Expression& b) {
    // This memo lasts for one comparison; a caller with many pairs can pass its own to the other
    // overload.
    EnvContentsMemo envs;
    return equal_contents(a, b, envs);
}

ExprResult<bool> Expression::equal_contents(const Expression& a, const Expression& b, EnvContentsMemo& envs) {
    // Three outcomes: no value means the comparison was interrupted, false settles the answer, and
    // true leaves the stored parts to decide.
    const auto environments = envs.equal(a.env_, b.env_);
    if (!environments) return std::unexpected(interrupted_error<ExprErrc>());
    if (!*environments) return false;
    return stored_parts_equal(a, b);
}

// Does not look at the environments, so the caller has to settle those first. Besides the
// coefficients it compares the active flags, so equal values on different active slots are
// unequal.
ExprResult<bool> Expression::stored_parts_equal(const Expression& a, const Expression& b) {
    if (!(a.offset_ == b.offset_)) return false;
    InterruptCheck count(work::kTerm);
    const bool equal = LinearPart::values_equal(a.lin(), b.lin(), count) &&
                       quadratic_equal(a.quad(), b.quad(), count) && higher_order_equal(a.ho(), b.ho(), count) &&
                       LinearPart::flags_equal(a.lin(), b.lin(), count) && a.num_variables() == b.num_variables();
    return answer(equal, count);
}

}  // namespace orvane
