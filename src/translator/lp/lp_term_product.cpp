/*
 * Marks the nodes whose whole subtree is a product of numbers, variables and powers, and builds
 * the expression of such a node without intermediate expressions. The build has a fixed order:
 * collect yields the number and the factors, merge leaves one sorted count per variable, and
 * reduced_key turns the counts into a sorted index list by variable type. collect panics on a sum
 * and reads a power's operands unchecked, so a node must carry the mark from products_of_terms
 * before write_product_of_terms may take it.
 */
#include "translator/lp/lp_term_product.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/expression/expression_building.hpp"
#include "core/panic.hpp"

namespace orvane::lp_detail {
namespace {

/// A variable of the product and how many times it is a factor.
struct Factor {
    VarId id;
    std::uint64_t count;
};

/// The product's number, as the tree pairs its numbers, and its variables
/// in tree order.
double collect(const LpExprTree& tree, LpNodeId id, std::span<const VarId> vars, std::vector<Factor>& factors) {
    std::vector<double> values;
    std::vector<std::pair<LpNodeId, bool>> todo{{id, false}};  // a node, and whether its operands are done
    while (!todo.empty()) {
        const auto [n, operands_done] = todo.back();
        todo.pop_back();
        switch (tree.kind(n)) {
            case LpNodeKind::Number: values.push_back(tree.value(n)); break;
            case LpNodeKind::Variable:
                values.push_back(1.0);
                factors.push_back(Factor{vars[tree.name_index(n)], 1});
                break;
            case LpNodeKind::Pow: {
                // x ^ 0 and x ^ 1 fold away; below 2 the power is x, as Expression::mul_variable builds it.
                const double n_times = tree.value(tree.right(n));
                // A power contributes no number, but each operand must leave exactly one value for
                // the Mul above it to pop.
                values.push_back(1.0);
                factors.push_back(Factor{vars[tree.name_index(tree.left(n))],
                                         n_times < 2.0 ? 1 : static_cast<std::uint64_t>(n_times)});
                break;
            }
            case LpNodeKind::Mul:
                if (!operands_done) {
                    todo.push_back({n, true});
                    // Pushed right first, so the left operand is finished first: factors stay in
                    // tree order and the right value ends on top.
                    todo.push_back({tree.right(n), false});
                    todo.push_back({tree.left(n), false});
                } else {
                    // For (2 x) (3 y) the stack goes from 2, 1 to 2, then from 2, 3, 1 to 2, 3,
                    // and ends at 6. Rounding depends on the pairing, so a plain running product
                    // could differ.
                    const double right = values.back();
                    values.pop_back();
                    values.back() = values.back() * right;
                }
                break;
            case LpNodeKind::Add:
            case LpNodeKind::Sub: panic("LP product of terms: a sum among its factors");
        }
    }
    if (values.size() != 1) [[unlikely]] panic("LP product of terms: unbalanced value stack");
    return values.back();
}

/// The variables in ascending order, each once with its count.
void merge(std::vector<Factor>& factors) {
    std::sort(factors.begin(), factors.end(), [](const Factor& a, const Factor& b) { return a.id < b.id; });
    // Length of the merged prefix. It never passes k, so writing in place cannot overwrite an
    // unread factor.
    std::size_t w = 0;
    for (std::size_t k = 0; k < factors.size(); ++k) {
        if (w > 0 && factors[w - 1].id == factors[k].id)
            factors[w - 1].count += factors[k].count;
        else
            factors[w++] = factors[k];
    }
    factors.resize(w);
}

/// The sorted index list of the product after the reductions by type.
std::vector<VarId> reduced_key(std::span<const Factor> factors, const EnvHandle& env) {
    std::vector<VarId> key;
    const auto guard = env.read();
    for (const Factor& f : factors) {
        std::uint64_t kept = f.count;
        switch (guard->slot(index_of(f.id)).vtype) {
            case Vtype::Binary: kept = 1; break;
            case Vtype::Spin: kept = f.count % 2; break;
            default: break;
        }
        // A Spin counted 4 times adds nothing, 5 times adds one id; an Integer counted 3 times
        // adds three. Ascending factors keep the key sorted.
        key.insert(key.end(), kept, f.id);
    }
    return key;
}

}  // namespace

std::vector<std::uint8_t> products_of_terms(const LpExprTree& tree) {
    std::vector<std::uint8_t> product(tree.node_count(), 0);
    for (std::size_t i = 0; i < product.size(); ++i) {
        const LpNodeId id{static_cast<std::uint32_t>(i)};
        switch (tree.kind(id)) {
            case LpNodeKind::Number:
            case LpNodeKind::Variable: product[i] = 1; break;
            // Marked operands are not enough here: a number raised to a number has both, yet
            // collect needs a variable as base.
            case LpNodeKind::Pow:
                product[i] = tree.kind(tree.left(id)) == LpNodeKind::Variable &&
                             tree.kind(tree.right(id)) == LpNodeKind::Number;
                break;
            case LpNodeKind::Mul:
                // Operands come before their node in the arena.
                product[i] = product[std::to_underlying(tree.left(id))] & product[std::to_underlying(tree.right(id))];
                break;
            case LpNodeKind::Add:
            case LpNodeKind::Sub: break;
        }
    }
    return product;
}

std::expected<void, double> write_product_of_terms(Expression& e, const LpExprTree& tree, LpNodeId id,
                                                   std::span<const VarId> vars, const EnvHandle& env) {
    std::vector<Factor> factors;
    const double c = collect(tree, id, vars, factors);
    // Checked before the first write to e, which a failure must not change.
    if (!std::isfinite(c)) return std::unexpected(c);
    merge(factors);
    const std::vector<VarId> key = reduced_key(factors, env);

    // Runs over the factors, not the key: a Spin squared drops out of the key but must stay
    // active.
    for (const Factor& f : factors) expr::add_linear(e, f.id, 0.0);
    if (key.empty()) {
        expr::set_offset(e, 0.0 + c);
    } else if (key.size() == 1) {
        expr::add_linear(e, key.front(), c);
    } else if (c != 0.0) {
        if (key.size() == 2)
            expr::add_quadratic(e, key[0], key[1], c);
        else
            expr::higher_order_entry(e, key) += c;
    }
    expr::normalize(e);
    return {};
}

}  // namespace orvane::lp_detail
