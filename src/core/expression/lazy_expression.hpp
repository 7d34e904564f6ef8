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
// Values are shared copy-on-write: a pending node holds the value it started
// from, so changing that value in place copies it first.
#pragma once

#include <memory>

#include "core/environment/environment.hpp"
#include "core/expression/expression.hpp"

namespace orvane {

class LazyExpression {
public:
    explicit LazyExpression(Expression e);

    /// The value; works out a pending sum first. O(terms of the sum) once; no lock.
    const Expression& get();
    /// The value, unshared, for changing in place.
    Expression& mutate();
    /// The environment of the value (known without working anything out).
    [[nodiscard]] const EnvHandle& env() const noexcept { return env_; }
    /// A shared handle on the value, for a pending sum of another value.
    std::shared_ptr<const Expression> share();

    // Appending: the caller has compared the environments. O(1), except that
    // an expression's diagonal types are read (O(its rows), one lock if any).

    /// this + x (negate: this - x).
    [[nodiscard]] LazyExpression plus_number(double x, bool negate) const;
    /// this + v (negate: this - v).
    [[nodiscard]] LazyExpression plus_variable(VarId v, bool negate) const;
    /// this + e (negate: this - e).
    [[nodiscard]] LazyExpression plus_expression(std::shared_ptr<const Expression> e, bool negate) const;

    struct Node;

private:
    LazyExpression(std::shared_ptr<Expression> value, std::shared_ptr<const Node> pending, EnvHandle env)
        : value_(std::move(value)), pending_(std::move(pending)), env_(std::move(env)) {}
    [[nodiscard]] LazyExpression extended(struct PendingTerm term) const;
    void work_out();

    std::shared_ptr<Expression> value_;    ///< set unless a sum is pending
    std::shared_ptr<const Node> pending_;  ///< the last term of a pending sum
    EnvHandle env_;
};

}  // namespace orvane
