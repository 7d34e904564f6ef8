// Recursive descent without recursion: the levels that are still waiting for
// an operand sit on an explicit stack of frames, so "((((x" a million deep
// costs heap, never call stack.
#include "translator/lp/lp_parser.hpp"

#include <optional>
#include <vector>

namespace orvane {
namespace {

// The level the loop must read next, loosest binding first. Wanting a level pushes its frame and
// moves on to the next tighter one down to Atom, which reads a token; the finished value then
// climbs back through the frames.
enum class Level : std::uint8_t { Sum, Product, Power, Atom };

/// A level waiting for its next operand, or an atom waiting for its inner atom or sum.
enum class FrameKind : std::uint8_t { Sum, Product, Power, Negate, Paren };

struct Frame {
    FrameKind kind;
    LpNodeKind op = LpNodeKind::Add;  ///< Sum: the operator that joins the next operand
    // False until the first operand arrives. A frame that pops before that passes its value up
    // without building a node, so a lone 'x' becomes one variable and no sum, product or power.
    bool has_left = false;
    LpNodeId left{};
};

// Serves one read: pos_ and frames_ carry over between steps and are not reset, and run() moves
// the tree out.
class Parser {
public:
    Parser(std::span<const LpToken> tokens, std::string_view text) : tokens_(tokens), text_(text) {}

    std::expected<LpExprTree, TranslationErr> run() {
        // Proportioned to sums of terms: '3 x + 2 y' has 5 tokens and makes 7 node-building calls,
        // against 5 + 2 + 1 = 8 reserved. A run of unary minuses can need more, at two calls per
        // token.
        tree_.reserve(tokens_.size() + tokens_.size() / 2 + 1);
        auto root = parse();
        if (!root) return std::unexpected(std::move(root.error()));
        tree_.set_root(*root);
        return std::move(tree_);
    }

private:
    [[nodiscard]] bool next_is(LpTokenKind k) const { return pos_ < tokens_.size() && tokens_[pos_].kind() == k; }

    std::expected<LpNodeId, TranslationErr> parse() {
        Level want = Level::Sum;
        LpNodeId value{};
        for (;;) {
            // Descend to the atom the wanted level starts with.
            switch (want) {
                case Level::Sum: frames_.push_back(Frame{FrameKind::Sum}); want = Level::Product; continue;
                case Level::Product: frames_.push_back(Frame{FrameKind::Product}); want = Level::Power; continue;
                case Level::Power: frames_.push_back(Frame{FrameKind::Power}); want = Level::Atom; continue;
                case Level::Atom: break;
            }
            // Reached with no tokens at all, or after an operator, a sign or '(' with nothing
            // behind it, as in 'x +'.
            if (pos_ == tokens_.size()) return std::unexpected(translation_error::unexpected_end());
            const LpToken& t = tokens_[pos_];
            switch (t.kind()) {
                case LpTokenKind::Number: ++pos_; value = tree_.number(t.value()); break;
                case LpTokenKind::Variable: ++pos_; value = tree_.variable(t.name(text_)); break;
                // A unary plus leaves no trace. As with minus, `want` stays Atom, so any number of
                // signs may precede an atom.
                case LpTokenKind::Plus: ++pos_; continue;
                case LpTokenKind::Minus: ++pos_; frames_.push_back(Frame{FrameKind::Negate}); continue;
                case LpTokenKind::LParen:
                    ++pos_;
                    frames_.push_back(Frame{FrameKind::Paren});
                    want = Level::Sum;
                    continue;
                case LpTokenKind::Star: return std::unexpected(translation_error::unexpected_token(LpTokenName::Star));
                case LpTokenKind::Caret: return std::unexpected(translation_error::unexpected_token(LpTokenName::Caret));
                case LpTokenKind::RParen:
                    return std::unexpected(translation_error::unexpected_token(LpTokenName::RParen));
            }
            // Hand the finished operand up until a level wants another one.
            std::optional<Level> again;
            while (!again) {
                if (frames_.empty()) {
                    // The text is read whole: an unmatched ")" or "]" refuses it.
                    if (pos_ < tokens_.size())
                        return std::unexpected(translation_error::unexpected_token(LpTokenName::RParen));
                    // With no frame left, the value is the root. The frames have taken every kind
                    // that could continue an expression, so a leftover token can only be a closing
                    // one.
                    return value;
                }
                // The reference stays valid down to the pop or the update of `left`, since nothing
                // is pushed while a value climbs.
                Frame& f = frames_.back();
                switch (f.kind) {
                    // This frame lies above the Power frame, so a leading sign binds before '^':
                    // '-x^2' gives Pow(Mul(-1, x), 2). In 'a - x^2' the Sum frame takes the minus
                    // instead, giving Sub(a, Pow(x, 2)).
                    case FrameKind::Negate: {
                        const LpNodeId minus_one = tree_.number(-1.0);
                        value = tree_.mul(minus_one, value);
                        frames_.pop_back();
                        continue;
                    }
                    case FrameKind::Paren:
                        // The frames above have already stopped at this token, so it needs no
                        // test. The bound keeps pos_ from passing the size, which the equality
                        // test for the end relies on.
                        if (pos_ < tokens_.size()) ++pos_;  // the closing token, unexamined
                        frames_.pop_back();
                        continue;
                    case FrameKind::Power:
                        if (f.has_left) value = tree_.pow(f.left, value);
                        if (next_is(LpTokenKind::Caret)) {
                            ++pos_;
                            // Asking for an Atom keeps this same frame, so powers group to the
                            // left: 'x^2^3' is Pow(Pow(x, 2), 3).
                            again = Level::Atom;
                        }
                        break;
                    case FrameKind::Product:
                        if (f.has_left) value = tree_.mul(f.left, value);
                        if (next_is(LpTokenKind::Star)) {
                            ++pos_;
                            again = Level::Power;
                        } else if (next_is(LpTokenKind::Number) || next_is(LpTokenKind::Variable) ||
                                   next_is(LpTokenKind::LParen)) {
                            // Two operands side by side multiply, as in '3 x'. No token is
                            // consumed, because the next one is the operand itself. Signs are left
                            // out, so '3 - x' stays a difference.
                            again = Level::Power;
                        }
                        break;
                    case FrameKind::Sum:
                        // The node must be built with the old operator before f.op is overwritten
                        // below: 'a - b + c' gives Sub(a, b), then Add of that and c.
                        if (f.has_left) value = tree_.operation(f.op, f.left, value);
                        if (next_is(LpTokenKind::Plus) || next_is(LpTokenKind::Minus)) {
                            f.op = tokens_[pos_].kind() == LpTokenKind::Plus ? LpNodeKind::Add : LpNodeKind::Sub;
                            ++pos_;
                            again = Level::Product;
                        }
                        break;
                }
                if (again) {
                    f.left = value;
                    f.has_left = true;
                } else {
                    frames_.pop_back();
                }
            }
            want = *again;
        }
    }

    std::span<const LpToken> tokens_;
    std::string_view text_;
    std::size_t pos_ = 0;
    LpExprTree tree_;
    std::vector<Frame> frames_;
};

}  // namespace

// `text` must be the text the tokens were read from, since variable names are looked up in it.
std::expected<LpExprTree, TranslationErr> parse_lp_tokens(std::span<const LpToken> tokens, std::string_view text) {
    return Parser(tokens, text).run();
}

std::expected<LpExprTree, TranslationErr> parse_lp_expression(std::string_view text) {
    auto tokens = tokenize_lp_expression(text);
    if (!tokens) return std::unexpected(std::move(tokens.error()));
    return parse_lp_tokens(*tokens, text);
}

}  // namespace orvane
