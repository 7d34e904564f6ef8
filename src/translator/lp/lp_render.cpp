// The tree is walked with an explicit stack of tasks (render a node, write a
// literal, write a number in plain form). An Add needs to know whether the
// text of its right side starts with "-" before that text is written (then
// its junction reads " - " and the "-" is dropped); that answer follows the
// chain of leading operands and is remembered per node, so each node is
// asked once.
#include "translator/lp/lp_render.hpp"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/text/float_text.hpp"

namespace orvane {
namespace {

/// Whether the plain text of `v` starts with "-".
bool minus_sign(double v) { return std::signbit(v) && !std::isnan(v); }

class TermWriter {
public:
    TermWriter(const LpExprTree& tree, std::string& out) : t_(tree), out_(out) {}

    void write(LpNodeId root) {
        tasks_.push_back(Task{Op::Node, root, {}});
        while (!tasks_.empty()) {
            const Task task = tasks_.back();
            tasks_.pop_back();
            switch (task.op) {
                case Op::Node: expand(task.node); break;
                case Op::Plain: emit_plain(t_.value(task.node)); break;
                case Op::Text: emit(task.text); break;
                case Op::DropNext: drop_next_ = true; break;
            }
        }
    }

private:
    enum class Op : std::uint8_t { Node, Plain, Text, DropNext };
    struct Task {
        Op op;
        LpNodeId node;
        std::string_view text;
    };

    static Task node(LpNodeId n) { return Task{Op::Node, n, {}}; }
    static Task plain(LpNodeId n) { return Task{Op::Plain, n, {}}; }
    static Task text(std::string_view s) { return Task{Op::Text, LpNodeId{}, s}; }

    /// Queues the pieces so that they are written in the order given.
    void then(std::initializer_list<Task> pieces) {
        for (auto it = pieces.end(); it != pieces.begin();) tasks_.push_back(*--it);
    }

    void emit(std::string_view s) {
        if (drop_next_ && !s.empty()) {
            s.remove_prefix(1);
            drop_next_ = false;
        }
        out_.append(s);
    }

    void emit_plain(double v) {
        const std::size_t at = out_.size();
        text::append_plain_float(out_, v);
        if (drop_next_) {
            out_.erase(at, 1);
            drop_next_ = false;
        }
    }

    /// A Number node on its own: a value at or below zero has every "-" written "- ".
    void emit_number(double v) {
        if (v > 0.0 || std::isnan(v)) return emit_plain(v);
        scratch_.clear();
        text::append_plain_float(scratch_, v);
        spaced_.clear();
        for (const char c : scratch_) {
            spaced_ += c;
            if (c == '-') spaced_ += ' ';
        }
        emit(spaced_);
    }

    void expand(LpNodeId n) {
        switch (t_.kind(n)) {
            case LpNodeKind::Number: return emit_number(t_.value(n));
            case LpNodeKind::Variable: return emit(t_.name(n));
            case LpNodeKind::Sub: return then({node(t_.left(n)), text(" - "), node(t_.right(n))});
            case LpNodeKind::Pow: return then({node(t_.left(n)), text(" ^ "), node(t_.right(n))});
            case LpNodeKind::Mul: return expand_mul(n);
            case LpNodeKind::Add: return expand_add(n);
        }
    }

    void expand_mul(LpNodeId n) {
        const LpNodeId a = t_.left(n);
        const LpNodeId b = t_.right(n);
        const LpNodeKind ka = t_.kind(a);
        const LpNodeKind kb = t_.kind(b);
        if (ka == LpNodeKind::Variable && kb == LpNodeKind::Number) return then({plain(b), text(" "), node(a)});
        if (ka != LpNodeKind::Number) return then({node(a), text(" * "), node(b)});
        switch (kb) {
            case LpNodeKind::Variable: return then({plain(a), text(" "), node(b)});
            case LpNodeKind::Mul: {
                const LpNodeId x = t_.left(b);
                const LpNodeId y = t_.right(b);
                if (t_.kind(x) == LpNodeKind::Variable)
                    return then({plain(a), text(" "), node(x), text(" * "), node(y)});
                return then({plain(a), text(" * "), node(x), text(" * "), node(y)});
            }
            case LpNodeKind::Pow:
                return then({plain(a), text(" "), node(t_.left(b)), text(" ^ "), node(t_.right(b))});
            default: return then({plain(a), text(" * "), node(b)});
        }
    }

    void expand_add(LpNodeId n) {
        const LpNodeId a = t_.left(n);
        const LpNodeId b = t_.right(n);
        Task left = node(a);
        Task right = node(b);
        if (t_.kind(a) == LpNodeKind::Number) {
            left = node(b);
            right = plain(a);
        } else if (t_.kind(b) == LpNodeKind::Number) {
            right = plain(b);
        }
        const bool minus = right.op == Op::Plain ? minus_sign(t_.value(right.node)) : starts_with_minus(right.node);
        if (minus) return then({left, text(" - "), Task{Op::DropNext, {}, {}}, right});
        then({left, text(" + "), right});
    }

    /// Whether the text of node `n` starts with "-".
    bool starts_with_minus(LpNodeId n) {
        if (memo_.empty()) memo_.assign(t_.node_count(), -1);
        chain_.clear();
        bool answer = false;
        for (;;) {
            const std::int8_t known = memo_[std::to_underlying(n)];
            if (known >= 0) {
                answer = known == 1;
                break;
            }
            chain_.push_back(n);
            std::optional<LpNodeId> lead;  // the operand whose text comes first
            switch (t_.kind(n)) {
                case LpNodeKind::Number: answer = minus_sign(t_.value(n)); break;
                case LpNodeKind::Variable: answer = t_.name(n).starts_with('-'); break;
                case LpNodeKind::Sub:
                case LpNodeKind::Pow: lead = t_.left(n); break;
                case LpNodeKind::Mul: {
                    const LpNodeId a = t_.left(n);
                    const LpNodeId b = t_.right(n);
                    if (t_.kind(a) == LpNodeKind::Number) answer = minus_sign(t_.value(a));
                    else if (t_.kind(a) == LpNodeKind::Variable && t_.kind(b) == LpNodeKind::Number)
                        answer = minus_sign(t_.value(b));
                    else lead = a;
                    break;
                }
                case LpNodeKind::Add:
                    lead = t_.kind(t_.left(n)) == LpNodeKind::Number ? t_.right(n) : t_.left(n);
                    break;
            }
            if (!lead) break;
            n = *lead;
        }
        for (const LpNodeId c : chain_) memo_[std::to_underlying(c)] = answer ? 1 : 0;
        return answer;
    }

    const LpExprTree& t_;
    std::string& out_;
    std::vector<Task> tasks_;
    bool drop_next_ = false;
    std::string scratch_;
    std::string spaced_;
    std::vector<std::int8_t> memo_;
    std::vector<LpNodeId> chain_;
};

/// Replaces every `pattern` in out[from, end) by "-", left to right, in place.
void collapse_to_minus(std::string& out, std::size_t from, std::string_view pattern) {
    std::size_t read = out.find(pattern, from);
    if (read == std::string::npos) return;
    std::size_t write = read;
    while (read != std::string::npos) {
        out[write++] = '-';
        read += pattern.size();
        const std::size_t next = out.find(pattern, read);
        const std::size_t end = next == std::string::npos ? out.size() : next;
        std::memmove(out.data() + write, out.data() + read, end - read);
        write += end - read;
        read = next;
    }
    out.resize(write);
}

void finish_sum_text(std::string& out, std::size_t from) {
    collapse_to_minus(out, from, "+ -");
    collapse_to_minus(out, from, "+-");
}

}  // namespace

void append_lp_term(std::string& out, const LpExprTree& tree) { TermWriter(tree, out).write(tree.root()); }

std::string format_lp_term(const LpExprTree& tree) {
    std::string out;
    append_lp_term(out, tree);
    return out;
}

void append_lp_text(std::string& out, const LpExprParts& parts, bool halved) {
    const std::size_t from = out.size();
    if (parts.quadratic) {
        out += "[ ";
        append_lp_term(out, *parts.quadratic);
        out += " ]";
        if (halved) out += " / 2";
    }
    if (parts.linear) {
        if (parts.quadratic) out += " + ";
        append_lp_term(out, *parts.linear);
    }
    if (parts.constant) {
        out += " + ";
        append_lp_term(out, *parts.constant);
    }
    finish_sum_text(out, from);
}

std::string lp_tree_to_text(const LpExprParts& parts, bool halved) {
    std::string out;
    append_lp_text(out, parts, halved);
    return out;
}

void append_repr_text(std::string& out, const LpExprParts& parts) {
    const std::size_t from = out.size();
    bool first = true;
    for (const auto* part : {&parts.linear, &parts.quadratic, &parts.higher_order, &parts.constant}) {
        if (!*part) continue;
        if (!first) out += " + ";
        first = false;
        append_lp_term(out, **part);
    }
    finish_sum_text(out, from);
}

std::string repr_tree_to_text(const LpExprParts& parts) {
    std::string out;
    append_repr_text(out, parts);
    return out;
}

}  // namespace orvane
