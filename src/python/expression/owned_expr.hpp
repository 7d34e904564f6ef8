// An expression owned by one Python object, with lazy sums.
//
// `a + b` in Python must return a new object and leave `a` alone, so summing
// n terms with `sum()` or `e = e + t` would copy the growing sum n times. An
// owned expression therefore may hold a pending sum instead of a value: a
// shared, immutable chain of terms (numbers, variables, expressions) to be
// added to a base value. Appending a term makes a new chain node in O(1); the
// chain is worked out once, in the order the terms were written, the first
// time the value is needed. The arithmetic replayed is exactly that of the
// eager operations, so results are the same to the last bit.
//
// Values are shared copy-on-write: a pending node holds the value it started
// from, so changing that value in place (`+=`) copies it first.
#pragma once

#include <memory>

#include "core/environment/environment.hpp"
#include "core/expression/expression.hpp"

namespace py {

class OwnedExpr {
public:
    explicit OwnedExpr(orvane::Expression e);

    /// The value; works out a pending sum first. O(terms of the sum) once.
    const orvane::Expression& get();
    /// The value, unshared, for changing in place.
    orvane::Expression& mutate();
    /// The environment of the value (known without working anything out).
    [[nodiscard]] const orvane::EnvHandle& env() const noexcept { return env_; }

    /// this + x (or - x).
    [[nodiscard]] OwnedExpr plus_number(double x, bool negate) const;
    /// this + v (or - v); the caller has compared the environments.
    [[nodiscard]] OwnedExpr plus_variable(const orvane::VarRef& v, bool negate) const;
    /// this + e (or - e); the caller has compared the environments.
    [[nodiscard]] OwnedExpr plus_expression(std::shared_ptr<const orvane::Expression> e, bool negate) const;
    /// A shared handle on the value, for a pending sum of another object.
    std::shared_ptr<const orvane::Expression> share();

    struct Node;

private:
    OwnedExpr(std::shared_ptr<orvane::Expression> value, std::shared_ptr<const Node> pending,
              orvane::EnvHandle env)
        : value_(std::move(value)), pending_(std::move(pending)), env_(std::move(env)) {}
    [[nodiscard]] OwnedExpr extended(struct PendingTerm term) const;
    void work_out();

    std::shared_ptr<orvane::Expression> value_;  ///< set unless a sum is pending
    std::shared_ptr<const Node> pending_;       ///< the last term of a pending sum
    orvane::EnvHandle env_;
};

}  // namespace py
