#include "translator/lp/lp_writer.hpp"

#include <optional>
#include <utility>

#include "core/panic.hpp"
#include "core/text/float_text.hpp"
#include "translator/file_replace.hpp"
#include "translator/lp/lp_expr_parts.hpp"
#include "translator/lp/lp_render.hpp"
#include "translator/lp/lp_wrap.hpp"

namespace orvane {
namespace {

using Failure = std::unexpected<TranslationErr>;

/// What the variable pass collects before the objective is written.
struct VariableSections {
    std::string bounds;    ///< whole lines, each " ... \n"
    std::string binaries;  ///< names joined by spaces
    std::string generals;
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
/// first Spin variable ends the pass. One lock of the environment.
std::expected<VariableSections, TranslationErr> variable_pass(const EnvHandle& env) {
    if (const char* failure = env.lock_failure()) return Failure(translation_error::internal_panic(failure));
    const auto locked = env.read();
    VariableSections out;
    for (std::size_t i = 0; i < locked->slot_count(); ++i) {
        if (locked->is_free(i)) continue;
        const VariableRecord& v = locked->slot(i);
        switch (v.vtype) {
            case Vtype::Spin: return Failure(translation_error::spin_variable());
            case Vtype::Binary: append_name(out.binaries, v.name); break;
            case Vtype::Integer:
                append_name(out.generals, v.name);
                append_bounds_line(out.bounds, v.name, v.bounds);
                break;
            case Vtype::Real: append_bounds_line(out.bounds, v.name, v.bounds); break;
            case Vtype::Ghost: break;
        }
    }
    return out;
}

/// The fatal condition that reading the names of `e` would meet (a held or
/// poisoned environment lock, or a term on a slot beyond the environment,
/// the first in the order the names are read), as a value.
std::optional<TranslationErr> unreadable_names(const Expression& e) {
    const EnvHandle& env = e.env();
    if (const char* failure = env.lock_failure()) return translation_error::internal_panic(failure);
    const std::size_t slots = env.read()->slot_count();
    if (e.size() <= slots) return std::nullopt;
    std::optional<std::size_t> beyond;
    const auto check = [&](VarId id) {
        if (!beyond && index_of(id) >= slots) beyond = index_of(id);
    };
    e.for_each_linear_nonzero([&](VarId id, double) { check(id); });
    e.for_each_quadratic([&](VarId row, VarId neighbour, double c) {
        if (c == 0.0) return;
        check(row);
        check(neighbour);
    });
    if (!beyond) return std::nullopt;
    return translation_error::internal_panic("variable slot: " + index_out_of_bounds_text(slots, *beyond));
}

/// The simplified LP parts of `e`.
std::expected<LpExprParts, TranslationErr> parts_of(const Expression& e, bool keep_quadratic_coefficients) {
    if (!e.has_higher_order()) {
        if (auto bad = unreadable_names(e)) return Failure(std::move(*bad));
    }
    auto parts = expression_to_lp_tree(e, keep_quadratic_coefficients);
    if (parts) parts->simplify();
    return parts;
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
    auto variables = variable_pass(model.environment);
    if (!variables) return Failure(std::move(variables.error()));

    std::string out;
    out += "\\ Model ";
    out += model.name;
    out += "\n\\ Problem name: ";
    out += model.name;
    out += "\n\n";
    out += model.sense == Sense::Max ? "Maximize\n" : "Minimize\n";

    auto objective = parts_of(model.objective, false);
    if (!objective) return Failure(std::move(objective.error()));
    std::string scratch;
    append_lp_text(scratch, *objective, true);
    out += " obj:";
    if (scratch.empty()) out += '\n';
    append_wrapped_lp_line(out, scratch, kLpLineWidth);

    if (!model.constraints.empty()) out += "Subject To\n";
    for (std::size_t i = 0; i < model.constraints.size(); ++i) {
        const Constraint& c = model.constraints.at(i);
        auto left = parts_of(c.lhs, true);
        if (!left) return Failure(std::move(left.error()));
        out += ' ';
        out += model.constraints.key_at(i);
        out += ": ";
        append_lp_text(out, *left, false);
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
        append_wrapped_lp_line(out, variables->binaries, kLpLineWidth);
    }
    if (!variables->generals.empty()) {
        out += "Generals\n";
        append_wrapped_lp_line(out, variables->generals, kLpLineWidth);
    }
    out += "End";
    return out;
}

std::expected<void, TranslationErr> write_lp_file(std::string_view path, std::string_view text) {
    auto written = replace_file_content(path, text);
    if (!written) return Failure(translation_error::file_write(written.error()));
    return {};
}

}  // namespace orvane
