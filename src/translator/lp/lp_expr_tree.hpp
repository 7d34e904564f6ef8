// The expression tree of the LP expression language.
//
// A tree is one arena of nodes addressed by LpNodeId, plus a root. Six node
// kinds, with their operands in this order:
//
//   Number    value (64-bit float)
//   Variable  name
//   Add       left, right      left + right
//   Sub       left, right      left - right
//   Mul       left, right      left × right
//   Pow       base, exponent   base raised to exponent
//
// There is no node for division or unary minus: '- x' is Mul(Number -1, x).
//
// A node's operands are always created before it, so every id in the arena
// is greater than the ids of its operands. Walks that only need "children
// first" (folding) go over the arena in index order; walks in text order use
// an explicit stack. Nothing here recurses, so no tree, however deep, can
// exhaust the call stack; destroying a tree frees three vectors.
//
// A tree is a plain value: copying it copies the arena. Nodes that no longer
// hang under the root (folding drops operands) stay in the arena until the
// tree is dropped.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

enum class LpNodeKind : std::uint8_t { Number, Variable, Add, Sub, Mul, Pow };

enum class LpNodeId : std::uint32_t {};

/// One node. Operands are ids in the same arena; a Number keeps the bits of
/// its value in the two operand fields, a Variable its name's index there.
struct LpExprNode {
    std::uint32_t a;
    std::uint32_t b;
    LpNodeKind kind;
};

class LpExprTree {
public:
    // -- Building -------------------------------------------------------------
    // Each call appends one node and returns its id; operands must be ids of
    // this tree (fatal error otherwise). More than 2^32 - 1 nodes or names is
    // a fatal error.

    LpNodeId number(double value);
    /// A Variable node naming `name`; the tree keeps its own copy of the name.
    LpNodeId variable(std::string_view name);
    /// A Variable node for a name stored before (add_name).
    LpNodeId variable_of(std::uint32_t name_index);
    /// Stores a name and returns its index.
    std::uint32_t add_name(std::string_view name);
    /// An Add, Sub, Mul or Pow node (fatal error for the other kinds).
    LpNodeId operation(LpNodeKind kind, LpNodeId left, LpNodeId right);
    LpNodeId add(LpNodeId l, LpNodeId r) { return operation(LpNodeKind::Add, l, r); }
    LpNodeId sub(LpNodeId l, LpNodeId r) { return operation(LpNodeKind::Sub, l, r); }
    LpNodeId mul(LpNodeId l, LpNodeId r) { return operation(LpNodeKind::Mul, l, r); }
    LpNodeId pow(LpNodeId base, LpNodeId exponent) { return operation(LpNodeKind::Pow, base, exponent); }
    /// Sets the node the tree stands for (an id of this tree).
    void set_root(LpNodeId id);
    /// Reserves room for `nodes` nodes.
    void reserve(std::size_t nodes) { nodes_.reserve(nodes); }

    // -- Reading --------------------------------------------------------------
    // An id outside the arena is a fatal error; so is asking a node for a
    // field its kind does not have.

    /// The root; a tree without one (default-constructed) is a fatal error.
    [[nodiscard]] LpNodeId root() const;
    [[nodiscard]] bool has_root() const noexcept { return has_root_; }
    [[nodiscard]] LpNodeKind kind(LpNodeId id) const { return node(id).kind; }
    [[nodiscard]] double value(LpNodeId id) const {
        const LpExprNode& n = node_of(id, LpNodeKind::Number);
        return std::bit_cast<double>((std::uint64_t{n.a} << 32) | n.b);
    }
    [[nodiscard]] std::string_view name(LpNodeId id) const { return name_at(name_index(id)); }
    /// The index of a Variable's name (equal indices: the same stored name).
    [[nodiscard]] std::uint32_t name_index(LpNodeId id) const { return node_of(id, LpNodeKind::Variable).a; }
    [[nodiscard]] std::string_view name_at(std::uint32_t name_index) const {
        if (name_index >= names_.size()) [[unlikely]] panic_name(name_index);
        const NameSpan s = names_[name_index];
        return std::string_view(name_pool_).substr(s.offset, s.size);
    }
    /// Left operand of Add, Sub, Mul; base of Pow.
    [[nodiscard]] LpNodeId left(LpNodeId id) const { return LpNodeId(operation_node(id).a); }
    /// Right operand of Add, Sub, Mul; exponent of Pow.
    [[nodiscard]] LpNodeId right(LpNodeId id) const { return LpNodeId(operation_node(id).b); }
    [[nodiscard]] std::size_t node_count() const noexcept { return nodes_.size(); }
    [[nodiscard]] std::size_t name_count() const noexcept { return names_.size(); }

    /// True when the node is a Number whose value compares equal to `v`.
    [[nodiscard]] bool is_number(LpNodeId id, double v) const {
        return kind(id) == LpNodeKind::Number && value(id) == v;
    }

    // -- Rewriting (folding) ------------------------------------------------

    /// Turns node `id` into a Number of value `v` in place.
    void set_number(LpNodeId id, double v);
    /// Replaces the operands of operation node `id` by earlier ids.
    void set_operands(LpNodeId id, LpNodeId left, LpNodeId right);

private:
    struct NameSpan {
        std::size_t offset;
        std::size_t size;
    };

    [[nodiscard]] const LpExprNode& node(LpNodeId id) const {
        const auto i = std::to_underlying(id);
        if (i >= nodes_.size()) [[unlikely]] panic_node(i);
        return nodes_[i];
    }
    [[nodiscard]] const LpExprNode& node_of(LpNodeId id, LpNodeKind kind) const {
        const LpExprNode& n = node(id);
        if (n.kind != kind) [[unlikely]] panic_field(n.kind);
        return n;
    }
    [[nodiscard]] const LpExprNode& operation_node(LpNodeId id) const {
        const LpExprNode& n = node(id);
        if (n.kind < LpNodeKind::Add) [[unlikely]] panic_field(n.kind);
        return n;
    }
    [[noreturn, gnu::cold]] void panic_node(std::size_t index) const;
    [[noreturn, gnu::cold]] void panic_name(std::size_t index) const;
    [[noreturn, gnu::cold]] static void panic_field(LpNodeKind kind);
    LpNodeId append(LpExprNode n);
    static LpExprNode number_node(double v) noexcept {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        return LpExprNode{static_cast<std::uint32_t>(bits >> 32), static_cast<std::uint32_t>(bits),
                          LpNodeKind::Number};
    }

    std::vector<LpExprNode> nodes_;
    std::vector<NameSpan> names_;
    std::string name_pool_;
    LpNodeId root_{};
    bool has_root_ = false;
};

/// The text of a kind: "Number", "Variable", "Add", "Sub", "Mul", "Pow".
[[nodiscard]] std::string_view lp_node_kind_name(LpNodeKind kind) noexcept;

}  // namespace orvane
