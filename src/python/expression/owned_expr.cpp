/*
 * Sums are recorded as a chain of nodes linked from the last term back to the first, and replayed
 * into one expression when the value is first asked for. The plus functions leave the receiver as
 * it is: extended links the new term to the receiver's chain or, if it has none, to its value.
 * get, share and mutate run work_out first when a chain is pending, so an object holds either a
 * value or a chain.
 */
#include "python/expression/owned_expr.hpp"

#include <vector>

namespace py {

using orvane::Expression;

struct PendingTerm {
    enum class Kind : std::uint8_t { Number, Variable, Expr };
    Kind kind;
    bool negate;
    double number = 0.0;
    orvane::VarId var{};
    std::shared_ptr<const Expression> expr;
};

struct OwnedExpr::Node {
    std::shared_ptr<const Node> prev;        ///< null for the first term
    std::shared_ptr<const Expression> base;  ///< the value the sum starts from (first node only)
    PendingTerm term;

    Node(std::shared_ptr<const Node> p, std::shared_ptr<const Expression> b, PendingTerm t)
        : prev(std::move(p)), base(std::move(b)), term(std::move(t)) {}
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // A chain can hold millions of nodes: release it without recursion.
    ~Node() {
        std::shared_ptr<const Node> next = std::move(prev);
        // Stops at the first node with another owner, which keeps the rest of the chain alive. The
        // cast is valid because make_shared<Node> creates the nodes as non-const.
        while (next && next.use_count() == 1) {
            std::shared_ptr<const Node> after = std::move(const_cast<Node&>(*next).prev);
            next = std::move(after);
        }
    }
};

// value_ is set in the body because it is declared before env_: moving e into it in the
// initialiser list would leave env_ reading a moved-from expression.
OwnedExpr::OwnedExpr(Expression e) : env_(e.env()) { value_ = std::make_shared<Expression>(std::move(e)); }

std::shared_ptr<const Expression> OwnedExpr::share() {
    get();
    return value_;
}

OwnedExpr OwnedExpr::extended(PendingTerm term) const {
    std::shared_ptr<const Node> node = pending_ ? std::make_shared<Node>(pending_, nullptr, std::move(term))
                                                : std::make_shared<Node>(nullptr, value_, std::move(term));
    return OwnedExpr(nullptr, std::move(node), env_);
}

OwnedExpr OwnedExpr::plus_number(double x, bool negate) const {
    return extended(PendingTerm{PendingTerm::Kind::Number, negate, x, {}, nullptr});
}

OwnedExpr OwnedExpr::plus_variable(const orvane::VarRef& v, bool negate) const {
    return extended(PendingTerm{PendingTerm::Kind::Variable, negate, 0.0, v.id, nullptr});
}

OwnedExpr OwnedExpr::plus_expression(std::shared_ptr<const Expression> e, bool negate) const {
    return extended(PendingTerm{PendingTerm::Kind::Expr, negate, 0.0, {}, std::move(e)});
}

void OwnedExpr::work_out() {
    std::vector<const Node*> chain;
    for (const Node* n = pending_.get(); n != nullptr; n = n->prev.get()) chain.push_back(n);
    const Node* first = chain.back();
    Expression acc = first->base->clone();
    // The vector runs from last term to first, so it is walked backwards: for e + 1 - x it holds
    // [-x, +1], and the replay adds 1, then subtracts x.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const PendingTerm& t = (*it)->term;
        switch (t.kind) {
            case PendingTerm::Kind::Number:
                acc.set_offset(t.negate ? acc.offset() - t.number : acc.offset() + t.number);
                break;
            case PendingTerm::Kind::Variable:
                acc.add_linear(t.var, t.negate ? -1.0 : 1.0);
                break;
            case PendingTerm::Kind::Expr: {
                auto done = t.negate ? acc.sub_assign(*t.expr) : acc.add_assign(*t.expr);
                if (!done) orvane::panic("a pending sum mixes environments");
                break;
            }
        }
    }
    value_ = std::make_shared<Expression>(std::move(acc));
    // The raw pointers in chain rely on pending_, so it is let go last. If a step above throws,
    // the pending sum is still intact.
    pending_.reset();
}

const Expression& OwnedExpr::get() {
    if (pending_) work_out();
    return *value_;
}

Expression& OwnedExpr::mutate() {
    if (pending_) work_out();
    if (value_.use_count() > 1) value_ = std::make_shared<Expression>(value_->clone());
    return *value_;
}

}  // namespace py
