#include "translator/lp/lp_statements.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/constraint/constraint.hpp"
#include "core/constraint/constraint_name.hpp"
#include "core/expression/expression_arithmetic.hpp"
#include "core/expression/expression_building.hpp"
#include "core/expression/expression_terms.hpp"
#include "core/panic.hpp"
#include "core/text/white_space.hpp"
#include "core/util/interrupt.hpp"
#include "translator/lp/lp_bounds.hpp"
#include "translator/lp/lp_fold.hpp"
#include "translator/lp/lp_linear_sum.hpp"
#include "translator/lp/lp_parser.hpp"
#include "translator/lp/lp_to_expression.hpp"

namespace orvane {
namespace {

/// The position and the comparator of the first "<=", ">=" or "=" in `text`,
/// or nothing. Each holds a "=", so the first "=" is the first comparator's:
/// "<=" or ">=" when a "<" or ">" stands before it.
std::optional<std::pair<std::size_t, Comparator>> find_comparator(std::string_view text) {
    const std::size_t at = text.find('=');
    if (at == std::string_view::npos) return std::nullopt;
    if (at > 0 && text[at - 1] == '<') return std::pair{at - 1, Comparator::Le};
    if (at > 0 && text[at - 1] == '>') return std::pair{at - 1, Comparator::Ge};
    return std::pair{at, Comparator::Eq};
}

/// An expression text without a token: the zero expression (an empty
/// objective, or a constraint side whose terms cancelled in the writer).
bool holds_no_token(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

/// Adds the expression of LP expression `text` to `target`, creating the
/// variables it names in the target's environment: the general chain (parse,
/// fold, convert). A number that is not finite is refused naming `place`; a
/// failure leaves `target` as it was.
std::expected<void, TranslationErr> parse_lp_expression_into(Expression& target, std::string_view text,
                                                             std::string_view place) {
    auto tree = parse_lp_expression(text);
    if (!tree) return std::unexpected(std::move(tree.error()));
    if (!fold_lp_tree(*tree)) return std::unexpected(interrupted_error<TranslationErrc>());
    auto converted = lp_tree_to_expression(*tree, LpConversionContext{expr::env(target), place});
    if (!converted) return std::unexpected(std::move(converted.error()));
    if (!expr::add_assign(target, **converted)) return std::unexpected(translation_error::different_environments());
    return {};
}

/// One expression text of the read: the objective's, or a constraint's left side.
struct Statement {
    std::string_view text;
    const LpConstraintText* constraint = nullptr;  ///< none: the objective
};

/// A statement read as a plain linear sum; its terms lie in the batch.
struct SumRead {
    std::size_t statement;
    std::size_t first;  ///< its first term in the batch
    std::size_t count;
    double constant;
};

/// One term on its way into an expression: its variable and its place in the text.
struct Entry {
    std::uint32_t id;
    std::uint32_t order;
    double coefficient;
};

/// Ascending by variable, then by place in the text.
void sort_entries(std::vector<Entry>& entries) {
    const auto before = [](const Entry& a, const Entry& b) { return a.id != b.id ? a.id < b.id : a.order < b.order; };
    if (entries.size() <= 16) {
        for (std::size_t i = 1; i < entries.size(); ++i)
            for (std::size_t j = i; j > 0 && before(entries[j], entries[j - 1]); --j) std::swap(entries[j], entries[j - 1]);
    } else if (!std::is_sorted(entries.begin(), entries.end(), before)) {
        std::sort(entries.begin(), entries.end(), before);
    }
}

class StatementRun {
public:
    StatementRun(Model& model, LpNameMap& names, std::vector<Statement> statements)
        : model_(model), names_(names), statements_(std::move(statements)) {}

    std::expected<void, TranslationErr> run() {
        // Converting as long as the texts are plain sums, checking the rest.
        std::size_t i = convert_sums(0);
        if (check_.stopped()) return std::unexpected(interrupted_error<TranslationErrc>());
        std::optional<std::size_t> deferred;
        if (i < statements_.size() && !failure_) {
            if (auto error = general_syntax_error(statements_[i])) return std::unexpected(std::move(*error));
            deferred = i++;
        }
        for (; i < statements_.size(); ++i) {
            if (stop_for(work::kElement * statements_[i].text.size())) return std::unexpected(interrupted_error<TranslationErrc>());
            if (auto error = syntax_error(statements_[i])) return std::unexpected(std::move(*error));
        }
        if (failure_) return std::unexpected(std::move(*failure_));
        if (!deferred) return {};
        for (i = *deferred; i < statements_.size() && !failure_;) {
            i = convert_sums(i);
            if (i < statements_.size() && !failure_) convert_general(statements_[i++]);
        }
        if (check_.stopped()) return std::unexpected(interrupted_error<TranslationErrc>());
        if (failure_) return std::unexpected(std::move(*failure_));
        return {};
    }

private:
    static constexpr std::size_t kBatchTerms = 512;
    static constexpr std::size_t kBatchStatements = 64;
    static constexpr std::size_t kPrefetchAhead = 16;
    /// Asks for interrupts after `work` more units; when told to stop, the
    /// run ends with interrupted as soon as it can.
    bool stop_for(std::size_t work) {
        if (check_.before(work) && !failure_) failure_ = interrupted_error<TranslationErrc>();
        return check_.stopped();
    }

    /// The syntax error of a statement that is no plain sum, if any.
    static std::optional<TranslationErr> general_syntax_error(const Statement& s) {
        if (s.constraint != nullptr && s.constraint->malformed) return std::nullopt;
        if (holds_no_token(s.text)) return std::nullopt;
        auto tree = parse_lp_expression(s.text);
        if (!tree) return std::move(tree.error());
        return std::nullopt;
    }

    std::optional<TranslationErr> syntax_error(const Statement& s) {
        if (read_lp_linear_sum(s.text, sum_)) return std::nullopt;
        return general_syntax_error(s);
    }

    /// Converts the statements from `from` on while each is a plain sum (or
    /// holds no token) and nothing failed; returns where it stopped.
    /// Once something fails, the statements of its batch are still checked.
    std::size_t convert_sums(std::size_t from) {
        std::size_t i = from;
        while (i < statements_.size() && !failure_) {
            batch_.clear();
            terms_.clear();
            const std::size_t start = i;
            for (; i < statements_.size() && i - start < kBatchStatements && terms_.size() < kBatchTerms; ++i) {
                const Statement& s = statements_[i];
                if (s.constraint != nullptr && s.constraint->malformed) break;
                if (holds_no_token(s.text)) {
                    if (s.constraint != nullptr) batch_.push_back(SumRead{i, terms_.size(), 0, 0.0});
                    continue;
                }
                if (!read_lp_linear_sum(s.text, sum_)) break;
                batch_.push_back(SumRead{i, terms_.size(), sum_.terms.size(), sum_.constant});
                terms_.insert(terms_.end(), sum_.terms.begin(), sum_.terms.end());
            }
            if (stop_for(work::kTerm * terms_.size() + work::kElement * (i - start))) return i;
            resolve_batch();
            for (const SumRead& read : batch_) {
                if (failure_) break;
                add_sum(read);
            }
            if (failure_) return i;
            if (i < statements_.size() && batch_stopped_at(i)) {
                const Statement& s = statements_[i];
                if (s.constraint == nullptr || !s.constraint->malformed) return i;
                failure_ = translation_error::malformed_constraint(s.constraint->name);
                return i + 1;
            }
        }
        return i;
    }

    /// Whether the batch ended at statement `i` because `i` is no plain sum.
    bool batch_stopped_at(std::size_t i) {
        const Statement& s = statements_[i];
        if (s.constraint != nullptr && s.constraint->malformed) return true;
        if (holds_no_token(s.text)) return false;
        return !read_lp_linear_sum(s.text, sum_);
    }

    /// The ids of the batch's names in text order, new variables created as
    /// met; the cells of names a little ahead are asked for meanwhile.
    void resolve_batch() {
        keys_.resize(terms_.size());
        for (std::size_t k = 0; k < terms_.size(); ++k) keys_[k] = LpNameMap::key(terms_[k].name);
        for (std::size_t k = 0; k < std::min(kPrefetchAhead, terms_.size()); ++k) names_.prefetch(keys_[k]);
        ids_.resize(terms_.size());
        if (terms_.empty()) return;
        auto env = model_.environment.write();
        for (std::size_t k = 0; k < terms_.size(); ++k) {
            if (k + kPrefetchAhead < terms_.size()) names_.prefetch(keys_[k + kPrefetchAhead]);
            ids_[k] = resolve(*env, keys_[k]);
        }
    }

    /// The variable of the key's name: met before (the map), in the
    /// environment (made by the general chain), or new.
    VarId resolve(Environment& env, const LpNameMap::Key& key) {
        if (const auto id = names_.find(key)) return VarId(*id);
        std::optional<VarId> id = env.find(key.name);
        if (!id) {
            auto created = env.add(key.name, Vtype::Real, std::nullopt);
            // The names of plain sums all pass the name rule.
            if (!created) [[unlikely]] panic("LP reader: a plain sum's name was refused: " + created.error().text);
            id = *created;
        }
        names_.insert(key, index_of(*id));
        return *id;
    }

    /// target := target + the sum (as the general chain's conversion and
    /// Expression::add_assign give it; see lp_linear_sum.hpp). A coefficient
    /// or constant that comes out not finite is refused as the general chain
    /// refuses it (lp_to_expression.hpp); the target is then left as it was.
    bool add_linear(Expression& target, const SumRead& read) {
        entries_.clear();
        for (std::size_t k = 0; k < read.count; ++k) {
            const double coefficient = terms_[read.first + k].coefficient;
            if (coefficient != 0.0)  // folds away; its variable exists
                entries_.push_back(Entry{index_of(ids_[read.first + k]), static_cast<std::uint32_t>(k), coefficient});
        }
        sort_entries(entries_);
        // Each variable's coefficient in place of its first entry.
        std::size_t sums = 0;
        for (std::size_t k = 0; k < entries_.size();) {
            Entry sum = entries_[k];
            for (++k; k < entries_.size() && entries_[k].id == sum.id; ++k) sum.coefficient += entries_[k].coefficient;
            entries_[sums++] = sum;
        }
        entries_.resize(sums);
        const double offset = expr::offset(target) + read.constant;
        const Statement& s = statements_[read.statement];
        for (const Entry& e : entries_) {
            if (!std::isfinite(e.coefficient)) {
                failure_ = translation_error::non_finite_read(false, place_of(s), e.coefficient);
                return false;
            }
        }
        if (!std::isfinite(offset)) {
            failure_ = translation_error::non_finite_read(true, place_of(s), offset);
            return false;
        }
        expr::reserve_linear(target, expr::num_variables(target) + entries_.size());
        for (const Entry& e : entries_) expr::add_linear(target, VarId(e.id), e.coefficient);
        expr::set_offset(target, offset);
        return true;
    }

    /// Where a statement stands, as refusals name it.
    static std::string place_of(const Statement& s) {
        if (s.constraint == nullptr) return "the objective";
        return "constraint '" + std::string(s.constraint->name) + "'";
    }

    void add_sum(const SumRead& read) {
        const Statement& s = statements_[read.statement];
        if (s.constraint == nullptr) {
            add_linear(*model_.objective, read);
            return;
        }
        ExpressionBox lhs = new_left_side();
        if (add_linear(*lhs, read)) add_constraint(*s.constraint, std::move(lhs));
    }

    void convert_general(const Statement& s) {
        if (stop_for(work::kValue * s.text.size())) return;
        if (s.constraint == nullptr) {
            if (holds_no_token(s.text)) return;
            if (auto parsed = parse_lp_expression_into(*model_.objective, s.text, place_of(s)); !parsed)
                failure_ = std::move(parsed.error());
            return;
        }
        if (s.constraint->malformed) {
            failure_ = translation_error::malformed_constraint(s.constraint->name);
            return;
        }
        ExpressionBox lhs = new_left_side();
        if (auto parsed = parse_lp_expression_into(*lhs, s.text, place_of(s)); !parsed) {
            failure_ = std::move(parsed.error());
            return;
        }
        add_constraint(*s.constraint, std::move(lhs));
    }

    /// An empty left side as long as the objective.
    ExpressionBox new_left_side() const {
        ExpressionBox lhs = expr::empty(model_.environment);
        expr::resize(*lhs, expr::size(*model_.objective));
        return lhs;
    }

    /// The right side, the name rule and the collection, in that order.
    void add_constraint(const LpConstraintText& text, ExpressionBox lhs) {
        const auto rhs = read_lp_float(text.right);
        if (!rhs) {
            failure_ = translation_error::invalid_right_side(text.right);
            return;
        }
        if (auto refused = check_constraint_name(text.name)) {
            failure_ = translation_error::illegal_constraint_name(*refused);
            return;
        }
        Constraint constraint = Constraint::from_sides(std::move(lhs), *rhs, text.kind);
        constraint.name.emplace(text.name);
        if (!model_.constraints.add(std::move(constraint)))
            failure_ = translation_error::duplicate_constraint_name(text.name);
    }

    Model& model_;
    LpNameMap& names_;
    std::vector<Statement> statements_;
    std::optional<TranslationErr> failure_;  ///< the first failure that is not about syntax
    InterruptCheck check_;                   ///< once it said stop, failure_ says interrupted

    // Scratch space, kept across batches.
    LpLinearSum sum_;
    std::vector<SumRead> batch_;
    std::vector<LpLinearTerm> terms_;
    std::vector<LpNameMap::Key> keys_;
    std::vector<VarId> ids_;
    std::vector<Entry> entries_;
};

}  // namespace

LpConstraintText split_lp_constraint(std::string_view text) {
    LpConstraintText out;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) [[unlikely]] {
        out.name = text;
        out.malformed = true;
        return out;
    }
    out.name = text.substr(0, colon);
    const std::string_view rest = text.substr(colon + 1);
    const auto comparator = find_comparator(rest);
    if (!comparator) {
        out.malformed = true;
        return out;
    }
    const auto [at, kind] = *comparator;
    out.kind = kind;
    out.left = text::trim_white_space(rest.substr(0, at));
    out.right = text::trim_white_space(rest.substr(at + (kind == Comparator::Eq ? 1 : 2)));
    return out;
}

std::expected<void, TranslationErr> add_lp_statements(Model& model, std::string_view objective,
                                                      std::span<const std::string_view> constraints,
                                                      LpNameMap& names) {
    std::vector<LpConstraintText> cut;
    cut.reserve(constraints.size());
    InterruptCheck check;
    for (const std::string_view text : constraints) {
        if (check.before(work::kElement * text.size())) return std::unexpected(interrupted_error<TranslationErrc>());
        cut.push_back(split_lp_constraint(text));
    }
    std::vector<Statement> statements;
    statements.reserve(cut.size() + 1);
    statements.push_back(Statement{objective, nullptr});
    for (const LpConstraintText& c : cut) statements.push_back(Statement{c.left, &c});
    model.constraints.reserve(cut.size());
    return StatementRun(model, names, std::move(statements)).run();
}

}  // namespace orvane
