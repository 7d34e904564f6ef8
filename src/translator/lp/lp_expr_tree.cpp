/*
 * Stores an expression tree as a flat array of nodes that refer to their operands by index, with
 * all variable names packed into one string. Leaves are appended first, then operations over ids
 * already handed out, and finally a root is chosen. Operands thus sit at lower indices than their
 * node, and the setters that rewrite nodes in place keep that order. Misuse ends in a panic, not
 * an error value.
 */
#include "translator/lp/lp_expr_tree.hpp"

#include <limits>
#include <string>

#include "core/panic.hpp"

namespace orvane {
namespace {

// Checked before each push, so the highest index is 2^32 - 2 and the casts to 32 bits lose
// nothing.
constexpr std::size_t kMaxEntries = std::numeric_limits<std::uint32_t>::max();

// Relies on the enum's order: leaf kinds must be declared before Add, operations from Add on.
bool is_operation(LpNodeKind kind) noexcept { return kind >= LpNodeKind::Add; }

}  // namespace

std::string_view lp_node_kind_name(LpNodeKind kind) noexcept {
    switch (kind) {
        case LpNodeKind::Number: return "Number";
        case LpNodeKind::Variable: return "Variable";
        case LpNodeKind::Add: return "Add";
        case LpNodeKind::Sub: return "Sub";
        case LpNodeKind::Mul: return "Mul";
        case LpNodeKind::Pow: return "Pow";
    }
    return "?";
}

void LpExprTree::panic_node(std::size_t index) const { panic_index("LP expression node", index, nodes_.size()); }

void LpExprTree::panic_name(std::size_t index) const { panic_index("LP expression name", index, names_.size()); }

void LpExprTree::panic_field(LpNodeKind kind) {
    panic("LP expression node: " + std::string(lp_node_kind_name(kind)) + " has no such field");
}

LpNodeId LpExprTree::append(LpExprNode n) {
    if (nodes_.size() >= kMaxEntries) [[unlikely]] panic("LP expression tree: more than 2^32 - 1 nodes");
    nodes_.push_back(n);
    return LpNodeId(static_cast<std::uint32_t>(nodes_.size() - 1));
}

LpNodeId LpExprTree::number(double value) { return append(number_node(value)); }

std::uint32_t LpExprTree::add_name(std::string_view name) {
    if (names_.size() >= kMaxEntries) [[unlikely]] panic("LP expression tree: more than 2^32 - 1 names");
    // The span is taken before the text is appended, while the pool's size is still the name's
    // start: "x" then "yz" gives {0, 1} and {1, 2}. Equal names are not merged.
    names_.push_back(NameSpan{name_pool_.size(), name.size()});
    name_pool_ += name;
    return static_cast<std::uint32_t>(names_.size() - 1);
}

LpNodeId LpExprTree::variable(std::string_view name) { return variable_of(add_name(name)); }

// Lets several nodes share one name entry.
LpNodeId LpExprTree::variable_of(std::uint32_t name_index) {
    if (name_index >= names_.size()) [[unlikely]] panic_name(name_index);
    return append(LpExprNode{name_index, 0, LpNodeKind::Variable});
}

LpNodeId LpExprTree::operation(LpNodeKind kind, LpNodeId left, LpNodeId right) {
    if (!is_operation(kind)) [[unlikely]] panic_field(kind);
    (void)node(left);
    (void)node(right);
    return append(LpExprNode{std::to_underlying(left), std::to_underlying(right), kind});
}

void LpExprTree::set_root(LpNodeId id) {
    (void)node(id);
    root_ = id;
    has_root_ = true;
}

LpNodeId LpExprTree::root() const {
    if (!has_root_) [[unlikely]] panic("LP expression tree without a root");
    return root_;
}


void LpExprTree::set_number(LpNodeId id, double v) {
    (void)node(id);
    // Replaces the whole node, so an operation becomes a leaf; its former operands stay in the
    // array and no id shifts.
    nodes_[std::to_underlying(id)] = number_node(v);
}

void LpExprTree::set_operands(LpNodeId id, LpNodeId left, LpNodeId right) {
    (void)operation_node(id);
    // Strictly smaller ids rule out cycles and also prove both operands exist: node 4 may take 2
    // and 3, not 4.
    if (std::to_underlying(left) >= std::to_underlying(id) || std::to_underlying(right) >= std::to_underlying(id))
        [[unlikely]] panic("LP expression tree: an operand must precede its node");
    nodes_[std::to_underlying(id)].a = std::to_underlying(left);
    nodes_[std::to_underlying(id)].b = std::to_underlying(right);
}

}  // namespace orvane
