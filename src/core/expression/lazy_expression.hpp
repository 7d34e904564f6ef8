// An expression value that may hold a pending sum.
//
// `a + b` must return a new value and leave `a` alone, so summing n terms
// with `sum()` or `e = e + t` would copy the growing sum n times. A lazy
// expression may therefore hold a pending sum instead of a value: a shared,
// immutable chain of terms (numbers, variables, expressions) to be added to a
// base value. Appending a term makes a new chain node in O(1); the chain is
// worked out once, in the order the terms were written, the first time the
// value is needed.
//
// The result is the eager result at the moment each term was written, to the
// last bit: the only part of an addition that reads the environment (the
// reduction of an added expression's diagonal entries x_i·x_i by the type of
// x_i) is read when the term is appended and kept in its node. Working a
// chain out therefore takes no lock, so it answers even after the
// environment was poisoned or a removed slot was reused by another type.
//
// A value lives inline until something shares it (the first node of a
// pending sum of another value, a copy that quicksum takes of its start):
// then it moves into a shared block, copy-on-write, so changing it in place
// copies it first while another holder remains. A temporary that nothing
// shares costs no allocation of its own.
//
// A temporary of a few terms (`c * x`, `x * y`, small_terms.hpp) is kept as
// those terms until its value is needed: the operators that make such
// values, and the additions that take them (add_small), never build it.
#pragma once

#include <memory>

#include "core/environment/environment.hpp"
#include "core/expression/expression.hpp"

namespace orvane {

class LazyExpression {
public:
    explicit LazyExpression(Expression e) noexcept : value_(std::move(e)) {}
    /// The value `terms` stands for, not built yet.
    LazyExpression(EnvHandle env, const SmallTerms& terms) noexcept
        : value_(Expression::empty(std::move(env))), small_(terms), is_small_(true) {}

    /// The few terms this value still is, or nullptr once it is anything else.
    [[nodiscard]] const SmallTerms* small() const noexcept { return is_small_ ? &small_ : nullptr; }

    /// The value; works out a pending sum first. O(terms of the sum) once; no lock.
    const Expression& get();
    /// The value, unshared, for changing in place.
    Expression& mutate();
    /// The environment of the value (known without working anything out).
    [[nodiscard]] const EnvHandle& env() const noexcept { return value_.env(); }
    /// A shared handle on the value, for a pending sum of another value. O(1).
    std::shared_ptr<const Expression> share();
    /// Another holder of the same value (shared until one of them changes it). O(1).
    [[nodiscard]] LazyExpression shared_copy();

    // Appending: the caller has compared the environments. O(1), except that
    // an expression's diagonal types are read (O(its rows), one lock if any).

    /// this + x (negate: this - x); few terms stay few.
    [[nodiscard]] LazyExpression plus_number(double x, bool negate);
    /// this + v (negate: this - v).
    [[nodiscard]] LazyExpression plus_variable(VarId v, bool negate);
    /// this + e (negate: this - e).
    [[nodiscard]] LazyExpression plus_expression(std::shared_ptr<const Expression> e, bool negate);

    struct Node;

private:
    LazyExpression(Expression husk, std::shared_ptr<Expression> shared, std::shared_ptr<const Node> pending) noexcept
        : value_(std::move(husk)), shared_(std::move(shared)), pending_(std::move(pending)) {}
    [[nodiscard]] LazyExpression extended(struct PendingTerm term);
    void work_out();
    /// Builds the value of the few terms into value_.
    void build_small();

    /// The value while it is neither shared, pending nor few terms; otherwise
    /// an empty expression that keeps the environment.
    Expression value_;
    std::shared_ptr<Expression> shared_;   ///< the value, once shared
    std::shared_ptr<const Node> pending_;  ///< the last term of a pending sum
    SmallTerms small_;                     ///< the value while is_small_
    bool is_small_ = false;
};

}  // namespace orvane
