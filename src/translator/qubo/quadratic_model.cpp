/*
 * Screens a model and numbers its variables for a dense layout. The checks that need only the
 * model come first; then one walk under the environment's read lock copies the names and compares
 * the types, and the slot-to-position map is built under that same lock so that both describe the
 * same variables. Later lookups go through the map and panic on a slot without a live variable.
 */
#include "translator/qubo/quadratic_model.hpp"

#include <limits>
#include <optional>
#include <string>

#include "core/expression/expression_terms.hpp"
#include "core/panic.hpp"
#include "core/util/interrupt.hpp"

namespace orvane {
namespace {

constexpr std::uint32_t kNoPosition = std::numeric_limits<std::uint32_t>::max();

[[noreturn, gnu::cold]] void no_variable(std::uint32_t slot) {
    panic("the objective uses variable slot " + std::to_string(slot) +
          ", which holds no variable of the model's environment");
}

}  // namespace

LivePositions::LivePositions(const Environment& env, std::uint32_t live) {
    // As many slots as live variables means no gaps, so a slot's index is its position and the map
    // stays empty.
    if (env.slot_count() == live) return;
    map_.assign(env.slot_count(), kNoPosition);
    std::uint32_t next = 0;
    // With slots 0 to 3 and slot 1 dead, the map becomes 0, kNoPosition, 1, 2.
    env.for_each_live([&](std::size_t slot, const VariableRecord&) { map_[slot] = next++; });
}

std::uint32_t LivePositions::of(VarId slot, std::uint32_t n) const {
    const std::uint32_t i = index_of(slot);
    // An empty map leaves only `n` to bound the slot, so `n` must be the live count given to the
    // constructor.
    const std::uint32_t p = map_.empty() ? (i < n ? i : kNoPosition) : (i < map_.size() ? map_[i] : kNoPosition);
    if (p == kNoPosition) [[unlikely]]
        no_variable(i);
    return p;
}

std::expected<QuadraticModelVariables, ModelTranslationError> quadratic_model_variables(const Model& model) {
    if (expr::has_higher_order(*model.objective)) return std::unexpected(model_translation_error::not_quadratic());
    if (model.constraints.size() != 0) return std::unexpected(model_translation_error::not_unconstrained());
    if (model.sense == Sense::Max) return std::unexpected(model_translation_error::sense_not_minimize());

    const auto env = model.environment.read();
    std::vector<std::string> names;
    names.reserve(env->varcount());
    Vtype vtype = Vtype::Binary;
    std::optional<ModelTranslationError> refusal;
    InterruptCheck check(work::kTerm);  // a name copied
    env->for_each_live([&](std::size_t, const VariableRecord& r) {
        if (refusal || check.before_item()) return;
        // An empty list marks the first variable, whose type the later ones must match.
        if (names.empty()) {
            if (r.vtype != Vtype::Binary && r.vtype != Vtype::Spin)
                refusal = model_translation_error::vtype_not_binary_or_spin();
            vtype = r.vtype;
        } else if (r.vtype != vtype) {
            refusal = model_translation_error::mixed_vtypes();
        }
        names.push_back(r.name);
    });
    if (refusal) return std::unexpected(std::move(*refusal));
    if (check.at_end()) return std::unexpected(interrupted_error<ModelTranslationErrc>());
    // No visit was skipped once this point is reached, so the number of names is the live count.
    LivePositions positions(*env, static_cast<std::uint32_t>(names.size()));
    return QuadraticModelVariables{std::move(names), vtype, std::move(positions)};
}

}  // namespace orvane
