/*
 * Builds the text of a model by appending to one string from left to right. The objective passes
 * through a tree that is simplified before it is written, and brackets are then cut from that
 * stretch alone. A failure returns the error and drops the partial text.
 */
#include "translator/lp/model_repr.hpp"

#include <algorithm>

#include "core/constraint/constraint.hpp"
#include "core/util/interrupt.hpp"
#include "core/writer/model_text.hpp"
#include "translator/lp/lp_expr_parts.hpp"
#include "translator/lp/lp_render.hpp"

namespace orvane {

TextResult<std::string> model_repr_text(const Model& model) {
    std::string out = "Model(name=";
    out += model.name;
    out += ", sense=";
    out += sense_text(model.sense);
    out += ", objective=";
    // Marks where the objective starts, so that the removal below spares brackets in the model's
    // name.
    const std::size_t objective = out.size();
    auto parts = expression_to_repr_tree(*model.objective);
    if (!parts) return std::unexpected(std::move(parts.error()));
    if (!parts->simplify() || !append_repr_text(out, *parts)) return std::unexpected(interrupted_error<TextErrc>());
    const auto brackets = std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(objective), out.end(),
                                         [](char c) { return c == '[' || c == ']'; });
    out.erase(brackets, out.end());
    out += ", constraints=[";
    bool first = true;
    std::optional<TextError> failure;
    model.constraints.for_each([&](const std::string&, const Constraint& c) {
        // The walk goes on after a failure; skipping later constraints keeps the first error.
        if (failure) return;
        if (!first) out += ", ";
        first = false;
        auto text = display_constraint(c);
        if (!text) failure = std::move(text.error());
        else out += *text;
    });
    if (failure) return std::unexpected(std::move(*failure));
    out += "])";
    return out;
}

}  // namespace orvane
