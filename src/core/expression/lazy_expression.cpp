/*
 * Puts off the work of building a sum by recording each added term as a node that points back to
 * the earlier ones. Reading the value replays the chain once, oldest term first, onto a clone of
 * the starting value. A sum is held in small form, as a pending chain, as a shared value or as its
 * own value_, and readers settle the first two before looking at the others. In each of these
 * states value_ still supplies the environment.
 */
#include "core/expression/lazy_expression.hpp"

#include <utility>
#include <vector>

namespace orvane {

struct PendingTerm {
    enum class Kind : std::uint8_t { number, variable, expression };
    Kind kind;
    bool negate;
    double number = 0.0;
    VarId var{};
    std::shared_ptr<const Expression> expr;
    DiagonalTypes diagonal_types;  ///< of `expr`, read when the term was written
};

// Sums that branch from a common beginning share its nodes, so terms are not altered once linked.
struct LazyExpression::Node {
    std::shared_ptr<const Node> prev;        ///< null for the first term
    std::shared_ptr<const Expression> base;  ///< the value the sum starts from (first node only)
    PendingTerm term;

    Node(std::shared_ptr<const Node> p, std::shared_ptr<const Expression> b, PendingTerm t)
        : prev(std::move(p)), base(std::move(b)), term(std::move(t)) {}
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // A chain can hold millions of nodes: release it without recursion.
    ~Node() {
        // Each round detaches the next node's prev before releasing that node, so its own
        // destructor finds nothing to follow. The walk stops at a node that another sum still
        // holds.
        std::shared_ptr<const Node> next = std::move(prev);
        while (next && next.use_count() == 1) {
            std::shared_ptr<const Node> after = std::move(const_cast<Node&>(*next).prev);
            next = std::move(after);
        }
    }
};

void LazyExpression::build_small() {
    value_ = Expression::from_small(value_.env(), small_);
    is_small_ = false;
}

std::shared_ptr<const Expression> LazyExpression::share() {
    if (is_small_) build_small();
    if (pending_) work_out();
    if (!shared_) {
        // The block is made before the value moves into it: without memory
        // for it the value stays where it was.
        EnvHandle env = value_.env();
        shared_ = std::make_shared<Expression>(std::move(value_));
        // The environment was copied before the move, so value_ can go on supplying it.
        value_ = Expression::empty(std::move(env));
    }
    return shared_;
}

LazyExpression LazyExpression::shared_copy() {
    // The cast is sound because share() creates the object as a non-const Expression.
    std::shared_ptr<Expression> value = std::const_pointer_cast<Expression>(share());
    return LazyExpression(Expression::empty(value_.env()), std::move(value), nullptr);
}

LazyExpression LazyExpression::extended(PendingTerm term) {
    // With s pending, s + x and s + y become two nodes with the same prev, and s is not worked
    // out. Otherwise the current value is shared as the base of a new chain.
    std::shared_ptr<const Node> node = pending_ ? std::make_shared<Node>(pending_, nullptr, std::move(term))
                                                : std::make_shared<Node>(nullptr, share(), std::move(term));
    return LazyExpression(Expression::empty(value_.env()), nullptr, std::move(node));
}

LazyExpression LazyExpression::plus_number(double x, bool negate) {
    if (is_small_) return LazyExpression(value_.env(), small_.plus_number(x, negate));
    return extended(PendingTerm{PendingTerm::Kind::number, negate, x, {}, nullptr, {}});
}

LazyExpression LazyExpression::plus_variable(VarId v, bool negate) {
    return extended(PendingTerm{PendingTerm::Kind::variable, negate, 0.0, v, nullptr, {}});
}

LazyExpression LazyExpression::plus_expression(std::shared_ptr<const Expression> e, bool negate) {
    // The types must be read before e is moved into the term.
    DiagonalTypes types = e->diagonal_types();
    return extended(PendingTerm{PendingTerm::Kind::expression, negate, 0.0, {}, std::move(e), std::move(types)});
}

// Needs a pending chain. For base + 3 - x the walk collects -x, then +3, and the reverse pass
// applies +3 first, so rounding follows the order in which the sum was written.
void LazyExpression::work_out() {
    std::vector<const Node*> chain;
    for (const Node* n = pending_.get(); n != nullptr; n = n->prev.get()) chain.push_back(n);
    // The base may be shared with other sums, hence the clone.
    Expression acc = chain.back()->base->clone();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const PendingTerm& t = (*it)->term;
        switch (t.kind) {
            case PendingTerm::Kind::number:
                acc.set_offset(t.negate ? acc.offset() - t.number : acc.offset() + t.number);
                break;
            case PendingTerm::Kind::variable: acc.add_linear(t.var, t.negate ? -1.0 : 1.0); break;
            case PendingTerm::Kind::expression: acc.add_assign_typed(*t.expr, t.negate, t.diagonal_types); break;
        }
    }
    // Stored only after the whole replay, so an exception in the loop leaves the chain pending.
    value_ = std::move(acc);
    pending_.reset();
}

// The reference may point at value_, which a later share() empties.
const Expression& LazyExpression::get() {
    if (is_small_) build_small();
    if (pending_) work_out();
    return shared_ ? *shared_ : value_;
}

Expression& LazyExpression::mutate() {
    if (is_small_) build_small();
    if (pending_) work_out();
    if (shared_) {
        // A sole owner takes the value back by move; otherwise a clone keeps the change from the
        // other holders.
        value_ = shared_.use_count() == 1 ? std::move(*shared_) : shared_->clone();
        shared_.reset();
    }
    return value_;
}

}  // namespace orvane
