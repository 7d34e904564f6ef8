/*
 * Builds models, rewrites them by substitution, compares them and lists the variables they use.
 * The objective, the constraints and the model itself refer to one environment, and each operation
 * here keeps them on the same one. Work that can fail is done on local values first, so an error
 * return leaves an existing model as it was. Environment locks are held in short inner scopes,
 * apart from the expression work that may need the environment itself.
 */
#include "core/model/model.hpp"

#include <algorithm>
#include <type_traits>
#include <unordered_set>

#include "core/constraint/constraint.hpp"
#include "core/environment/env_contents_memo.hpp"
#include "core/expression/dense_matrix.hpp"
#include "core/expression/expression_arithmetic.hpp"
#include "core/expression/expression_building.hpp"
#include "core/expression/expression_queries.hpp"
#include "core/expression/expression_terms.hpp"
#include "core/util/interrupt.hpp"

namespace orvane {

Model Model::with_environment(std::optional<std::string> name, std::optional<Sense> sense, EnvHandle env) {
    // The objective takes its copy of the handle before `env` is moved into the model below.
    ExpressionBox objective = expr::empty(env);
    return Model{std::move(objective), name ? std::move(*name) : std::string("unnamed"), Constraints{},
                 std::move(env), sense.value_or(Sense::Min)};
}

Model Model::create(std::optional<std::string> name, std::optional<Sense> sense) {
    return with_environment(std::move(name), sense, Environment::create());
}

std::expected<Model, EnvError> Model::from_qubo_matrix(std::optional<std::string> name,
                                                       std::optional<Vtype> vtype,
                                                       std::span<const double> matrix, std::uint32_t n,
                                                       std::optional<double> offset,
                                                       const std::vector<std::string>* names) {
    return from_qubo_matrix(std::move(name), vtype, DenseMatrixView::row_major(matrix, n), offset, names);
}

std::expected<Model, EnvError> Model::from_qubo_matrix(std::optional<std::string> name,
                                                       std::optional<Vtype> vtype, const DenseMatrixView& matrix,
                                                       std::optional<double> offset,
                                                       const std::vector<std::string>* names) {
    const std::uint32_t n = matrix.n;
    // Checked before anything is created, since the loop below indexes `names` without a test. For
    // n = 3, two names are fatal, while four are accepted and the last is ignored.
    if (names != nullptr && names->size() < n) panic_index("variable name", n, names->size());
    Model model = create(std::move(name), Sense::Min);
    {
        // The block ends the write lock before the matrix is added, which takes the environment's
        // lock again.
        auto env = model.environment.write();
        std::string generated;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (names == nullptr) generated = "x_" + std::to_string(i);
            auto added = env->add(names != nullptr ? std::string_view((*names)[i]) : std::string_view(generated),
                                  vtype, std::nullopt);
            // The model is still local, so the variables added so far vanish with it and the
            // caller sees only the error.
            if (!added) return std::unexpected(std::move(added.error()));
        }
    }
    // No ids are passed on: row and column k of the matrix stand for slot k. This relies on the
    // variables just added to a new environment having taken slots 0 to n - 1 in order.
    expr::resize(*model.objective, n);
    if (!expr::add_dense_quadratic(*model.objective, matrix)) return std::unexpected(interrupted_error<EnvErrc>());
    // Added to the constant already there rather than put in its place.
    if (offset) expr::set_offset(*model.objective, expr::offset(*model.objective) + *offset);
    return model;
}

Model Model::deep_clone() const {
    // One cloned environment serves all three parts. Cloning it separately for each would give
    // them different ids, and later operations between the objective, the constraints and the
    // model's variables would fail as a mismatch.
    EnvHandle env = orvane::deep_clone(environment);
    return Model{expr::clone_with_env(*objective, env), name, constraints.clone_with_env(env), env, sense};
}

ExprResult<void> Model::substitute(const VarRef& target, const Expression& replacement) {
    // Everything is built before anything is replaced: a mismatch leaves the model as it was.
    auto new_objective = expr::substitute(*objective, target, replacement);
    if (!new_objective) return std::unexpected(new_objective.error());
    std::vector<ExpressionBox> new_lhs;
    new_lhs.reserve(constraints.size());
    for (std::size_t i = 0; i < constraints.size(); ++i) {
        auto lhs = expr::substitute(*constraints.at(i).lhs, target, replacement);
        // If the third constraint fails, the new objective and the first two left-hand sides are
        // only locals and are dropped. Errors thus appear in the order objective first, then
        // constraints by position.
        if (!lhs) return std::unexpected(lhs.error());
        new_lhs.push_back(std::move(*lhs));
    }
    // The removal of the target is the last step that can fail (running out
    // of memory), so it comes before the new expressions are put in place.
    if (!expr::contains_variable(replacement, target.id) && env_id(target.env) == env_id(environment)) {
        auto env = environment.write();
        const auto index = index_of(target.id);
        // The range test must come first, as is_free() is asked about an existing slot. A target
        // already removed, or one with index 7 among 5 slots, leaves nothing to remove. A
        // replacement such as 2·x + 1 for x does not get here, because the results still use x.
        if (index < env->slot_count() && !env->is_free(index)) env->remove(target.id);
    }
    // A move that could throw might stop the loop below with some constraints replaced and others
    // not.
    static_assert(std::is_nothrow_move_assignable_v<ExpressionBox>);
    objective = std::move(*new_objective);
    // new_lhs[i] was built from the constraint at position i, so the constraints must not be
    // added, removed or reordered between the two loops.
    for (std::size_t i = 0; i < new_lhs.size(); ++i) constraints.at(i).lhs = std::move(new_lhs[i]);
    return {};
}

std::vector<Vtype> Model::vtypes() const {
    std::vector<Vtype> types;
    // One lock of the expression's environment for all its variables (none without any).
    auto note_all = [&](const Expression& e) {
        // Also keeps a constant expression from touching its environment at all.
        if (expr::num_variables(e) == 0) return;
        auto env = expr::env(e).read();
        // Linear slots are enough to find the variables of products too: x·y activates both of its
        // slots with coefficient 0.0. The list of types stays very short, so a linear search keeps
        // the order of first appearance cheaply.
        expr::for_each_linear(e, [&](VarId id, double) {
            const Vtype t = env->slot(index_of(id)).vtype;
            if (std::find(types.begin(), types.end(), t) == types.end()) types.push_back(t);
        });
    };
    note_all(*objective);
    constraints.for_each([&](const std::string&, const Constraint& c) { note_all(*c.lhs); });
    return types;
}

std::uint64_t Model::num_variables() const {
    // The set counts shared variables once: x0 + x1 in the objective and x1 + x2 in a constraint
    // give 3. Bare indices suffice because the parts share the model's environment.
    std::unordered_set<std::uint32_t> seen;
    expr::for_each_linear(*objective, [&](VarId id, double) { seen.insert(index_of(id)); });
    constraints.for_each([&](const std::string&, const Constraint& c) {
        expr::for_each_linear(*c.lhs, [&](VarId id, double) { seen.insert(index_of(id)); });
    });
    return seen.size();
}

std::vector<VarRef> Model::variables(bool active) const {
    std::vector<VarRef> all = orvane::variables(environment);
    if (!active) return all;
    // Keeps the id order. A variable used only in a constraint is dropped here, although
    // num_variables() counts it.
    std::erase_if(all, [&](const VarRef& ref) { return !expr::is_active(*objective, ref.id); });
    return all;
}

namespace {

/// The objectives' answer in the model's terms (interrupted is the only failure).
ModelResult<bool> objectives_answer(const ExprResult<bool>& same) {
    if (!same) return std::unexpected(interrupted_error<ModelErrc>());
    return *same;
}

}  // namespace

ModelResult<bool> Model::eq(const Model& a, const Model& b) {
    if (a.name != b.name) return false;
    if (env_id(a.environment) != env_id(b.environment)) return false;
    const ModelResult<bool> objectives = objectives_answer(expr::is_equal(*a.objective, *b.objective));
    // Returns both outcomes that end the comparison, an interrupt and a plain false, as they are.
    // The sense is compared last, so an interrupt can be reported even for models whose senses
    // differ.
    if (!objectives || !*objectives) return objectives;
    const ModelResult<bool> constraints = Constraints::is_equal(a.constraints, b.constraints);
    if (!constraints || !*constraints) return constraints;
    return a.sense == b.sense;
}

ModelResult<bool> Model::equal_contents(const Model& a, const Model& b) {
    if (a.name != b.name) return false;
    // The objective and the constraints nearly always hold the models' own
    // environments: compared here, they are not compared again.
    EnvContentsMemo envs;
    const auto environments = envs.equal(a.environment, b.environment);
    if (!environments) return std::unexpected(interrupted_error<ModelErrc>());
    if (!*environments) return false;
    const ModelResult<bool> objectives = objectives_answer(expr::equal_contents(*a.objective, *b.objective, envs));
    if (!objectives || !*objectives) return objectives;
    const ModelResult<bool> constraints = Constraints::equal_contents(a.constraints, b.constraints, envs);
    if (!constraints || !*constraints) return constraints;
    return a.sense == b.sense;
}

}  // namespace orvane
