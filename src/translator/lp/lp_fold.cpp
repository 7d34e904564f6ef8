// Every operand precedes its node in the arena, so one pass in index order
// folds operands before the nodes that use them. A node that folds into one
// of its operands is redirected to it; one that folds into a number is
// rewritten in place.
#include "translator/lp/lp_fold.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/util/interrupt.hpp"

namespace orvane {
namespace {

/// Where node `id`, folded, lives: itself (maybe rewritten as a Number) or an operand.
LpNodeId fold_node(LpExprTree& t, LpNodeId id, const std::vector<LpNodeId>& folded) {
    const LpNodeKind kind = t.kind(id);
    if (kind == LpNodeKind::Variable) return id;
    if (kind == LpNodeKind::Number) {
        if (t.value(id) == 0.0) t.set_number(id, 0.0);
        return id;
    }
    const LpNodeId a = folded[std::to_underlying(t.left(id))];
    const LpNodeId b = folded[std::to_underlying(t.right(id))];
    t.set_operands(id, a, b);
    const bool numbers = t.kind(a) == LpNodeKind::Number && t.kind(b) == LpNodeKind::Number;
    const auto zero = [&](LpNodeId n) { return t.is_number(n, 0.0); };
    const auto one = [&](LpNodeId n) { return t.is_number(n, 1.0); };
    const auto becomes = [&](double v) {
        t.set_number(id, v);
        return id;
    };
    switch (kind) {
        case LpNodeKind::Add:
            if (numbers) return becomes(t.value(a) + t.value(b));
            if (zero(a)) return b;
            if (zero(b)) return a;
            return id;
        case LpNodeKind::Sub:
            if (numbers) return becomes(t.value(a) - t.value(b));
            if (zero(b)) return a;
            return id;
        case LpNodeKind::Mul:
            if (numbers) return becomes(t.value(a) * t.value(b));
            if (zero(a) || zero(b)) return becomes(0.0);
            if (one(a)) return b;
            if (one(b)) return a;
            return id;
        case LpNodeKind::Pow:
            if (zero(b)) return becomes(1.0);
            if (one(b)) return a;
            if (numbers) return becomes(std::pow(t.value(a), t.value(b)));
            return id;
        case LpNodeKind::Number:
        case LpNodeKind::Variable: break;
    }
    return id;
}

}  // namespace

bool fold_lp_tree(LpExprTree& tree) {
    if (!tree.has_root()) return true;
    std::vector<LpNodeId> folded(tree.node_count());
    const bool stopped = InterruptCheck().in_runs(folded.size(), work::kValue, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) folded[i] = fold_node(tree, LpNodeId{static_cast<std::uint32_t>(i)}, folded);
    });
    if (stopped) return false;
    tree.set_root(folded[std::to_underlying(tree.root())]);
    return true;
}

LpExprTree fold_lp_node(const LpExprTree& tree) {
    const DeferInterrupts whole;
    LpExprTree copy = tree;
    (void)fold_lp_tree(copy);
    return copy;
}

}  // namespace orvane
