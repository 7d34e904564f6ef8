#include "translator/lp/lp_writer.hpp"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "core/constraint/constraint.hpp"
#include "core/expression/expression_terms.hpp"
#include "core/panic.hpp"
#include "core/text/float_text.hpp"
#include "core/util/interrupt.hpp"
#include "translator/file_replace.hpp"
#include "translator/lp/lp_expression_text.hpp"
#include "translator/lp/lp_names.hpp"
#include "translator/lp/lp_wrap.hpp"

namespace orvane {
namespace {

using Failure = std::unexpected<TranslationErr>;

/// What the variable pass collects before the objective is written.
struct VariableSections {
    std::string bounds;    ///< whole lines, each " ... \n"
    std::string binaries;  ///< names joined by spaces
    std::string generals;
    LpNameTable names;     ///< of every slot of the model's environment
    std::optional<TranslationErr> refused_name;  ///< the first name of a live variable that LP files cannot hold
    std::vector<bool> comma_slots;  ///< slots whose name holds ","; empty when none does
};

void append_name(std::string& list, std::string_view name) {
    if (!list.empty()) list += ' ';
    list += name;
}

void append_bounds_line(std::string& out, std::string_view name, const Bounds& b) {
    out += ' ';
    if (b.lower.is_some() && b.upper.is_some()) {
        text::append_plain_float(out, b.lower.unwrap());
        out += " <= ";
        out += name;
        out += " <= ";
        text::append_plain_float(out, b.upper.unwrap());
    } else if (b.lower.is_some()) {
        out += name;
        out += " >= ";
        text::append_plain_float(out, b.lower.unwrap());
    } else if (b.upper.is_some()) {
        out += "-inf <= ";
        out += name;
        out += " <= ";
        text::append_plain_float(out, b.upper.unwrap());
    } else {
        out += name;
        out += " free";
    }
    out += '\n';
}

/// The bounds lines and type lists of the live variables in id order; the
/// first Spin variable ends the pass, and the first name that LP files
/// cannot hold (lp_names.hpp) is kept. One lock of the environment.
std::expected<VariableSections, TranslationErr> variable_pass(const EnvHandle& env, InterruptCheck& check) {
    if (const char* failure = env.lock_failure()) return Failure(translation_error::internal_panic(failure));
    const auto locked = env.read();
    VariableSections out;
    std::string_view last_binary, last_general;
    const auto refuse = [&](std::optional<TranslationErr> refusal) {
        if (refusal && !out.refused_name) out.refused_name = std::move(refusal);
    };
    for (std::size_t i = 0; i < locked->slot_count(); ++i) {
        if (check.before(work::kRow)) return Failure(interrupted_error<TranslationErrc>());
        const VariableRecord& v = locked->slot(i);
        out.names.push(v.name);
        if (locked->is_free(i)) continue;
        refuse(lp_variable_name_refusal(v.name));
        if (v.name.find(',') != std::string::npos) {
            if (out.comma_slots.empty()) out.comma_slots.resize(locked->slot_count());
            out.comma_slots[i] = true;
        }
        switch (v.vtype) {
            case Vtype::Spin: return Failure(translation_error::spin_variable());
            case Vtype::Binary:
                refuse(lp_list_neighbour_refusal(last_binary, v.name, LpList::Binaries));
                last_binary = v.name;
                append_name(out.binaries, v.name);
                break;
            case Vtype::Integer:
                refuse(lp_list_neighbour_refusal(last_general, v.name, LpList::Generals));
                last_general = v.name;
                append_name(out.generals, v.name);
                append_bounds_line(out.bounds, v.name, v.bounds);
                break;
            case Vtype::Real: append_bounds_line(out.bounds, v.name, v.bounds); break;
            case Vtype::Ghost: break;
        }
    }
    return out;
}

/// The first slot at or beyond `slots` that a term of `e` names, in the
/// order the names are written (linear terms, then quadratic ones).
std::optional<std::size_t> first_slot_beyond(const Expression& e, std::size_t slots) {
    if (expr::size(e) <= slots) return std::nullopt;
    std::optional<std::size_t> beyond;
    const auto check = [&](VarId id) {
        if (!beyond && index_of(id) >= slots) beyond = index_of(id);
    };
    expr::for_each_linear_nonzero(e, [&](VarId id, double) { check(id); });
    expr::for_each_quadratic(e, [&](VarId row, VarId neighbour, double c) {
        if (c == 0.0) return;
        check(row);
        check(neighbour);
    });
    return beyond;
}

TranslationErr slot_beyond(std::size_t index, std::size_t slots) {
    return translation_error::internal_panic("variable slot: " + index_out_of_bounds_text(slots, index));
}

/// Where an expression stands in the model, for the texts of refusals.
struct Place {
    const std::string* constraint_key = nullptr;  ///< none: the objective

    [[nodiscard]] std::string text() const {
        return constraint_key == nullptr ? std::string("the objective") : "constraint '" + *constraint_key + "'";
    }
};

/// A number that the LP text of an expression would hold and that is not finite.
struct NonFinite {
    enum class Kind : std::uint8_t { Quadratic, Linear, Constant } kind;
    VarId row{};
    VarId neighbour{};
    double value;  ///< as written (a doubled quadratic coefficient in the objective)
};

/// The first number of the text of `e` that is not finite, in the order the
/// text writes them: quadratic coefficients, linear ones, the constant.
std::optional<NonFinite> first_non_finite(const Expression& e, bool keep_quadratic_coefficients) {
    std::optional<NonFinite> found;
    expr::for_each_quadratic(e, [&](VarId row, VarId neighbour, double c) {
        const double written = keep_quadratic_coefficients ? c : 2.0 * c;
        if (!found && c != 0.0 && !std::isfinite(written))
            found = NonFinite{NonFinite::Kind::Quadratic, row, neighbour, written};
    });
    if (found) return found;
    expr::for_each_linear_nonzero(e, [&](VarId id, double c) {
        if (!found && !std::isfinite(c)) found = NonFinite{NonFinite::Kind::Linear, id, id, c};
    });
    const double offset = expr::offset(e);
    if (!found && !std::isfinite(offset)) found = NonFinite{NonFinite::Kind::Constant, {}, {}, offset};
    return found;
}

/// "... {what} {where} is {value}" for the refusal of a non-finite number;
/// `what` ends in its preposition ("the constant of").
TranslationErr non_finite(std::string_view what, Place where, double value) {
    std::string text(what);
    text += ' ';
    text += where.text();
    text += " is ";
    text::append_plain_float(text, value);
    return translation_error::non_finite_number(text);
}

/// The refusal of `found` in the expression at `where`, its names from `name(VarId)`.
template <class NameOf>
TranslationErr non_finite(const NonFinite& found, Place where, NameOf&& name) {
    std::string what;
    switch (found.kind) {
        case NonFinite::Kind::Constant: what = "the constant of"; break;
        case NonFinite::Kind::Linear: what = "the coefficient of " + std::string(name(found.row)) + " in"; break;
        case NonFinite::Kind::Quadratic:
            what = "the coefficient of " + std::string(name(found.row));
            what += found.row == found.neighbour ? " ^ 2" : " * " + std::string(name(found.neighbour));
            what += " in";
            break;
    }
    return non_finite(what, where, found.value);
}

/// The first refusal(VarId) of a name that the text of `e` would hold, in
/// the order the names are written.
template <class RefusalOf>
std::optional<TranslationErr> first_refused_name(const Expression& e, RefusalOf&& refusal) {
    std::optional<TranslationErr> refused;
    const auto check = [&](VarId id) {
        if (!refused) refused = refusal(id);
    };
    expr::for_each_quadratic(e, [&](VarId row, VarId neighbour, double c) {
        if (c == 0.0) return;
        check(row);
        check(neighbour);
    });
    expr::for_each_linear_nonzero(e, [&](VarId id, double) { check(id); });
    return refused;
}

/// Appends the LP text of `e` (lp_expression_text.hpp). The names come from
/// the variable pass when `e` is over the model's environment, else from its
/// own environment. The fatal conditions of reading them (a held or poisoned
/// lock, a term on a slot beyond the environment) are found first and
/// returned as values.
std::expected<void, TranslationErr> append_expression(std::string& out, const Expression& e,
                                                      bool keep_quadratic_coefficients, bool halved,
                                                      const Model& model, const VariableSections& variables,
                                                      Place where) {
    if (expr::has_higher_order(e)) return Failure(translation_error::higher_order_terms());
    const std::optional<NonFinite> refused = first_non_finite(e, keep_quadratic_coefficients);
    if (expr::env(e).same(model.environment)) {
        const LpNameTable& names = variables.names;
        if (const auto beyond = first_slot_beyond(e, names.size())) return Failure(slot_beyond(*beyond, names.size()));
        if (!variables.comma_slots.empty()) {
            const auto comma = [&](VarId id) -> std::optional<TranslationErr> {
                if (!variables.comma_slots[index_of(id)]) return std::nullopt;
                return lp_expression_name_refusal(names[id]);
            };
            if (auto refused_name = first_refused_name(e, comma)) return Failure(std::move(*refused_name));
        }
        if (refused) return Failure(non_finite(*refused, where, [&](VarId id) { return names[id]; }));
        return append_lp_expression_text(out, e, keep_quadratic_coefficients, halved, names);
    }
    if (const char* failure = expr::env(e).lock_failure()) return Failure(translation_error::internal_panic(failure));
    const std::size_t slots = expr::env(e).read()->slot_count();
    if (const auto beyond = first_slot_beyond(e, slots)) return Failure(slot_beyond(*beyond, slots));
    {
        const auto env = expr::env(e).read();
        const auto name = [&](VarId id) -> std::string_view { return env->slot(index_of(id)).name; };
        // The model's own names were checked with its variables; these are another environment's.
        const auto refusal = [&](VarId id) {
            auto refused_name = lp_variable_name_refusal(name(id));
            return refused_name ? refused_name : lp_expression_name_refusal(name(id));
        };
        if (auto refused_name = first_refused_name(e, refusal)) return Failure(std::move(*refused_name));
        if (refused) return Failure(non_finite(*refused, where, name));
    }
    return append_lp_expression_text(out, e, keep_quadratic_coefficients, halved);
}

/// A guess at the length of the text of `e`, for reserving room: growing a
/// text of many megabytes step by step costs more than writing it. O(1)
/// without a quadratic part, O(quadratic rows) with one.
std::size_t text_estimate(const Expression& e) {
    constexpr std::size_t kBytesPerTerm = 16;
    const std::size_t quadratic = expr::has_quadratic(e) ? expr::storage(e).quadratic_entries : 0;
    return kBytesPerTerm * (expr::num_variables(e) + quadratic) + 32;
}

std::string_view comparator_text(Comparator c) {
    switch (c) {
        case Comparator::Eq: return "=";
        case Comparator::Le: return "<=";
        case Comparator::Ge: return ">=";
    }
    return "=";
}

}  // namespace

std::expected<std::string, TranslationErr> write_lp_text(const Model& model) {
    // Variables and constraint lines count here; the terms ask for themselves.
    InterruptCheck check;
    auto variables = variable_pass(model.environment, check);
    if (!variables) return Failure(std::move(variables.error()));
    if (auto refused = lp_model_name_refusal(model.name)) return Failure(std::move(*refused));
    if (variables->refused_name) return Failure(std::move(*variables->refused_name));

    const std::size_t objective_estimate = text_estimate(*model.objective);
    std::size_t estimate = 2 * model.name.size() + variables->bounds.size() + variables->binaries.size() +
                           variables->generals.size() + 2 * objective_estimate + 128;
    for (std::size_t i = 0; i < model.constraints.size(); ++i)
        estimate += model.constraints.key_at(i).size() + text_estimate(*model.constraints.at(i).lhs);
    std::string out;
    out.reserve(estimate);
    out += "\\ Model ";
    out += model.name;
    out += "\n\\ Problem name: ";
    out += model.name;
    out += "\n\n";
    out += model.sense == Sense::Max ? "Maximize\n" : "Minimize\n";

    std::string objective;
    objective.reserve(objective_estimate);
    if (auto written = append_expression(objective, *model.objective, false, true, model, *variables, Place{});
        !written)
        return Failure(std::move(written.error()));
    out += " obj:";
    if (objective.empty()) out += '\n';
    if (!append_wrapped_lp_line(out, objective, kLpLineWidth)) return Failure(interrupted_error<TranslationErrc>());

    if (!model.constraints.empty()) out += "Subject To\n";
    for (std::size_t i = 0; i < model.constraints.size(); ++i) {
        if (check.before(work::kRow)) return Failure(interrupted_error<TranslationErrc>());
        const Constraint& c = model.constraints.at(i);
        const std::string& key = model.constraints.key_at(i);
        if (auto refused = lp_constraint_name_refusal(key)) return Failure(std::move(*refused));
        out += ' ';
        out += key;
        out += ": ";
        if (auto written = append_expression(out, *c.lhs, true, false, model, *variables, Place{&key}); !written)
            return Failure(std::move(written.error()));
        if (!std::isfinite(c.rhs)) return Failure(non_finite("the right-hand side of", Place{&key}, c.rhs));
        out += ' ';
        out += comparator_text(c.comparator);
        out += ' ';
        text::append_plain_float(out, c.rhs);
        out += '\n';
    }

    out += "Bounds\n";
    out += variables->bounds;
    if (!variables->binaries.empty()) {
        out += "Binaries\n";
        if (!append_wrapped_lp_line(out, variables->binaries, kLpLineWidth))
            return Failure(interrupted_error<TranslationErrc>());
    }
    if (!variables->generals.empty()) {
        out += "Generals\n";
        if (!append_wrapped_lp_line(out, variables->generals, kLpLineWidth))
            return Failure(interrupted_error<TranslationErrc>());
    }
    out += "End";
    if (check.at_end()) return Failure(interrupted_error<TranslationErrc>());
    return out;
}

std::expected<void, TranslationErr> write_lp_file(std::string_view path, std::string_view text) {
    auto written = replace_file_content(path, text);
    if (!written) return Failure(translation_error::file_write(written.error()));
    return {};
}

}  // namespace orvane
