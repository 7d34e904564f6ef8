// The tree is walked with an explicit stack of tasks (render a node, write a
// literal, write a number in plain form, continue a sum). A sum is a chain
// of Adds down its left operands (its spine): the spine is collected once,
// its first term rendered, then each further term is written after its
// junction, so a sum of n terms costs n small steps and no nesting. Terms
// of the usual shapes (c x, c x * y, c x ^ 2, x * y, ...) are written
// directly.
//
// An Add needs to know whether the text of its right side starts with "-"
// before that text is written (then its junction reads " - " and the "-" is
// dropped); that answer follows the chain of leading operands and is
// remembered per node, so each node is asked once.
#include "translator/lp/lp_render.hpp"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

#include "core/panic.hpp"
#include "core/text/float_text.hpp"
#include "core/util/interrupt.hpp"

namespace orvane {
namespace {

/// Whether the plain text of `v` starts with "-".
bool minus_sign(double v) { return std::signbit(v) && !std::isnan(v); }

/// The literals the tasks write.
enum class Lit : std::uint8_t { Space, Times, Power, Minus };
constexpr std::string_view kLiterals[] = {" ", " * ", " ^ ", " - "};

class TermWriter {
public:
    TermWriter(const LpExprTree& tree, std::string& out) : t_(tree), out_(out) {}

    /// False when told to stop (util/interrupt.hpp), the text then cut short.
    bool write(LpNodeId root) {
        tasks_.push_back(node(root));
        // A task writes a term of a sum, or a piece of one, with its float.
        InterruptCheck count(work::kNumberText);
        while (!tasks_.empty()) {
            if (count.before_item()) return false;
            const Task task = tasks_.back();
            tasks_.pop_back();
            switch (task.op) {
                case Op::Node: render(LpNodeId(task.a)); break;
                case Op::Plain: emit_plain(t_.value(LpNodeId(task.a))); break;
                case Op::Text: emit(kLiterals[static_cast<std::size_t>(task.lit)]); break;
                case Op::Sum: continue_sum(task.a, task.b); break;
            }
        }
        return !count.at_end();
    }

private:
    enum class Op : std::uint8_t { Node, Plain, Text, Sum };
    struct Task {
        Op op;
        Lit lit;
        std::uint32_t a;  ///< Node, Plain: the node; Sum: end of the spine terms left to write
        std::size_t b;    ///< Sum: start of the spine in spines_
    };

    static Task node(LpNodeId n) { return Task{Op::Node, Lit::Space, std::to_underlying(n), 0}; }
    static Task plain(LpNodeId n) { return Task{Op::Plain, Lit::Space, std::to_underlying(n), 0}; }
    static Task text(Lit l) { return Task{Op::Text, l, 0, 0}; }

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
    void emit(Lit l) { emit(kLiterals[static_cast<std::size_t>(l)]); }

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

    [[nodiscard]] bool is(LpNodeId n, LpNodeKind k) const { return t_.kind(n) == k; }

    /// Writes node `n`, directly when it is a term of a usual shape, else through tasks.
    void render(LpNodeId n) {
        switch (t_.kind(n)) {
            case LpNodeKind::Number: return emit_number(t_.value(n));
            case LpNodeKind::Variable: return emit(t_.name(n));
            case LpNodeKind::Sub: return then({node(t_.left(n)), text(Lit::Minus), node(t_.right(n))});
            case LpNodeKind::Pow:
                if (is(t_.left(n), LpNodeKind::Variable) && is(t_.right(n), LpNodeKind::Number)) {
                    emit(t_.name(t_.left(n)));
                    emit(Lit::Power);
                    return emit_number(t_.value(t_.right(n)));
                }
                return then({node(t_.left(n)), text(Lit::Power), node(t_.right(n))});
            case LpNodeKind::Mul: return render_mul(n);
            case LpNodeKind::Add: return start_sum(n);
        }
    }

    void render_mul(LpNodeId n) {
        const LpNodeId a = t_.left(n);
        const LpNodeId b = t_.right(n);
        if (is(a, LpNodeKind::Variable) && is(b, LpNodeKind::Number)) {
            emit_plain(t_.value(b));
            emit(Lit::Space);
            return emit(t_.name(a));
        }
        if (!is(a, LpNodeKind::Number)) {
            if (is(a, LpNodeKind::Variable) && is(b, LpNodeKind::Variable)) {
                emit(t_.name(a));
                emit(Lit::Times);
                return emit(t_.name(b));
            }
            return then({node(a), text(Lit::Times), node(b)});
        }
        emit_plain(t_.value(a));
        switch (t_.kind(b)) {
            case LpNodeKind::Variable:
                emit(Lit::Space);
                return emit(t_.name(b));
            case LpNodeKind::Mul: {
                const LpNodeId x = t_.left(b);
                const LpNodeId y = t_.right(b);
                if (!is(x, LpNodeKind::Variable)) return then({text(Lit::Times), node(x), text(Lit::Times), node(y)});
                emit(Lit::Space);
                emit(t_.name(x));
                emit(Lit::Times);
                if (is(y, LpNodeKind::Variable)) return emit(t_.name(y));
                return then({node(y)});
            }
            case LpNodeKind::Pow:
                emit(Lit::Space);
                return then({node(t_.left(b)), text(Lit::Power), node(t_.right(b))});
            default: return then({text(Lit::Times), node(b)});
        }
    }

    /// The operand written first in an Add and the one written after the
    /// junction: a Number operand goes last, in plain form.
    struct AddSides {
        LpNodeId lead;
        LpNodeId last;
        bool last_plain;
    };
    AddSides sides(LpNodeId n) const {
        const LpNodeId a = t_.left(n);
        const LpNodeId b = t_.right(n);
        if (is(a, LpNodeKind::Number)) return {b, a, true};
        return {a, b, is(b, LpNodeKind::Number)};
    }

    /// Collects the spine of the sum at `top` and writes its first term; the
    /// other terms follow through Sum tasks.
    void start_sum(LpNodeId top) {
        const std::size_t begin = spines_.size();
        LpNodeId lead = top;
        while (is(lead, LpNodeKind::Add)) {
            spines_.push_back(lead);
            lead = sides(lead).lead;
        }
        if (spines_.size() > UINT32_MAX) [[unlikely]] panic("LP rendering: a sum of more than 2^32 - 1 terms");
        tasks_.push_back(Task{Op::Sum, Lit::Space, static_cast<std::uint32_t>(spines_.size()), begin});
        tasks_.push_back(node(lead));
    }

    /// Writes the junction and the right side of the next Add of a spine
    /// (spines_[end - 1], the lowest one not written yet).
    void continue_sum(std::uint32_t end, std::size_t begin) {
        const LpNodeId add = spines_[end - 1];
        if (end - 1 > begin) tasks_.push_back(Task{Op::Sum, Lit::Space, end - 1, begin});
        else spines_.resize(begin);
        const AddSides s = sides(add);
        const bool minus = s.last_plain ? minus_sign(t_.value(s.last)) : starts_with_minus(s.last);
        if (minus) {
            emit(" - ");
            drop_next_ = true;
        } else {
            emit(" + ");
        }
        if (s.last_plain) return emit_plain(t_.value(s.last));
        render(s.last);
    }

    /// Whether the text of node `n` starts with "-".
    bool starts_with_minus(LpNodeId n) {
        chain_.clear();
        bool answer = false;
        for (;;) {
            const auto i = std::to_underlying(n);
            if (i < memo_.size() && memo_[i] >= 0) {
                answer = memo_[i] == 1;
                break;
            }
            std::optional<LpNodeId> lead;  // the operand whose text comes first
            switch (t_.kind(n)) {
                case LpNodeKind::Number: answer = minus_sign(t_.value(n)); break;
                case LpNodeKind::Variable: answer = t_.name(n).starts_with('-'); break;
                case LpNodeKind::Sub:
                case LpNodeKind::Pow: lead = t_.left(n); break;
                case LpNodeKind::Mul: {
                    const LpNodeId a = t_.left(n);
                    const LpNodeId b = t_.right(n);
                    if (is(a, LpNodeKind::Number)) answer = minus_sign(t_.value(a));
                    else if (is(a, LpNodeKind::Variable) && is(b, LpNodeKind::Number)) answer = minus_sign(t_.value(b));
                    else lead = a;
                    break;
                }
                case LpNodeKind::Add: lead = sides(n).lead; break;
            }
            if (!lead) break;
            // Only nodes met on the way to a deeper answer are remembered.
            chain_.push_back(n);
            n = *lead;
        }
        if (!chain_.empty()) {
            if (memo_.empty()) memo_.assign(t_.node_count(), -1);
            for (const LpNodeId c : chain_) memo_[std::to_underlying(c)] = answer ? 1 : 0;
        }
        return answer;
    }

    const LpExprTree& t_;
    std::string& out_;
    std::vector<Task> tasks_;
    std::vector<LpNodeId> spines_;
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

bool append_lp_term(std::string& out, const LpExprTree& tree) { return TermWriter(tree, out).write(tree.root()); }

std::string format_lp_term(const LpExprTree& tree) {
    const DeferInterrupts whole;
    std::string out;
    (void)append_lp_term(out, tree);
    return out;
}

bool append_lp_text(std::string& out, const LpExprParts& parts, bool halved) {
    const std::size_t from = out.size();
    // A quadratic part that folded to 0 held no non-zero entry: no bracket.
    const bool bracket = parts.quadratic && !parts.quadratic->is_number(parts.quadratic->root(), 0.0);
    if (bracket) {
        out += "[ ";
        if (!append_lp_term(out, *parts.quadratic)) return false;
        out += " ]";
        if (halved) out += " / 2";
    }
    if (parts.linear) {
        if (bracket) out += " + ";
        if (!append_lp_term(out, *parts.linear)) return false;
    }
    if (parts.constant) {
        out += " + ";
        if (!append_lp_term(out, *parts.constant)) return false;
    }
    finish_sum_text(out, from);
    return true;
}

std::string lp_tree_to_text(const LpExprParts& parts, bool halved) {
    const DeferInterrupts whole;
    std::string out;
    (void)append_lp_text(out, parts, halved);
    return out;
}

bool append_repr_text(std::string& out, const LpExprParts& parts) {
    const std::size_t from = out.size();
    bool first = true;
    for (const auto* part : {&parts.linear, &parts.quadratic, &parts.higher_order, &parts.constant}) {
        if (!*part) continue;
        if (!first) out += " + ";
        first = false;
        if (!append_lp_term(out, **part)) return false;
    }
    finish_sum_text(out, from);
    return true;
}

std::string repr_tree_to_text(const LpExprParts& parts) {
    const DeferInterrupts whole;
    std::string out;
    (void)append_repr_text(out, parts);
    return out;
}

}  // namespace orvane
