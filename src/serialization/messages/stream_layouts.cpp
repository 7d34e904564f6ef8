#include "serialization/messages/stream_layouts.hpp"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <utility>

#include "serialization/messages/constraints_message.hpp"
#include "serialization/messages/environment_message.hpp"
#include "serialization/messages/expression_message.hpp"
#include "serialization/messages/model_message.hpp"
#include "serialization/messages/solution_v0_message.hpp"
#include "serialization/messages/solution_v1_message.hpp"

namespace orvane::ser {
namespace {

/// The rules of a message whose highest field number is below `N`: every
/// field of `F` held as it arrives, except those given otherwise.
template <std::size_t N, class F>
constexpr std::array<FieldRule, N> rules(std::initializer_list<F> fields,
                                         std::initializer_list<std::pair<F, FieldRule>> special = {}) {
    std::array<FieldRule, N> out{};
    for (const F f : fields) out[std::to_underlying(f)] = FieldRule{FieldRole::kept};
    for (const auto& [f, rule] : special) out[std::to_underlying(f)] = rule;
    return out;
}

constexpr FieldRule nested(const StreamLayout& inner, bool in_place = false) {
    return FieldRule{FieldRole::message, &inner, in_place};
}
constexpr FieldRule ids(std::uint8_t list) { return FieldRule{FieldRole::slot_ids, nullptr, false, list}; }
constexpr FieldRule names(std::uint8_t list) { return FieldRule{FieldRole::slot_names, nullptr, false, list}; }

constexpr FieldRule varints{FieldRole::varints};
constexpr FieldRule doubles{FieldRole::doubles};

using E = ExpressionField;
constexpr auto expression_rules = rules<14>(
    {E::num_variables, E::offset, E::quad_size, E::ho_size},
    {{E::active, varints}, {E::linear, doubles}, {E::quad_neighborhood_indices, varints},
     {E::quad_neighborhoods, varints}, {E::quad_neighborhoods_values, doubles}, {E::quad_neighborhoods_len, varints},
     {E::ho_values, doubles}, {E::ho_indices, varints}, {E::ho_lens, varints}});
constexpr StreamLayout expression{expression_rules};

using C = ConstraintsField;
constexpr auto constraints_rules =
    rules<5>({C::names}, {{C::lhsides, nested(expression)}, {C::rhsides, doubles}, {C::comparators, varints}});
constexpr StreamLayout constraints{constraints_rules};

// Lists 0 to 3 are the Binary, Spin, Integer and Real variables, list 4 the free slots.
using V = EnvironmentField;
constexpr auto environment_rules = rules<21>(
    {V::varcount, V::variables_len},
    {{V::binary, ids(0)}, {V::spin, ids(1)}, {V::integer, ids(2)}, {V::real, ids(3)}, {V::ghosts, ids(4)},
     {V::binary_names, names(0)}, {V::spin_names, names(1)}, {V::integer_names, names(2)},
     {V::real_names, names(3)}, {V::integer_bounds_bounded_lower, varints},
     {V::integer_bounds_bounded_upper, varints}, {V::integer_bounds_lower, doubles},
     {V::integer_bounds_upper, doubles}, {V::real_bounds_bounded_lower, varints},
     {V::real_bounds_bounded_upper, varints}, {V::real_bounds_lower, doubles}, {V::real_bounds_upper, doubles}});
constexpr StreamLayout environment{environment_rules};

using M = ModelField;
constexpr auto model_rules = rules<6>({M::name, M::sense}, {{M::objective, nested(expression)},
                                                             {M::constraints, nested(constraints)},
                                                             {M::environment, nested(environment)}});
constexpr StreamLayout model{model_rules};

using T = TimingField;
constexpr auto timing_rules = rules<4>({T::start, T::end, T::qpu});
constexpr StreamLayout timing{timing_rules};

constexpr auto bool_vec_rules = rules<2, BoolVecField>({}, {{BoolVecField::values, varints}});
constexpr StreamLayout bool_vec{bool_vec_rules};
constexpr auto opt_bool_vec_rules = rules<2, OptBoolVecField>({}, {{OptBoolVecField::vector, nested(bool_vec, true)}});
constexpr StreamLayout opt_bool_vec{opt_bool_vec_rules};

// Flag rows are read inside the solution's own reader; the timing by a reader of its own.
using S0 = SolutionV0Field;
constexpr auto solution_v0_rules = rules<19>(
    {S0::num_samples, S0::sample_len, S0::sample_types, S0::bins, S0::best_sample_idx, S0::variable_names,
     S0::sense},
    {{S0::spins, varints}, {S0::ints, varints}, {S0::reals, doubles}, {S0::counts, varints},
     {S0::obj_values, doubles}, {S0::has_obj_value, varints}, {S0::raw_energies, doubles},
     {S0::has_raw_energy, varints}, {S0::timing, nested(timing)}, {S0::constraints, nested(opt_bool_vec, true)},
     {S0::variable_bounds, nested(opt_bool_vec, true)}});
constexpr StreamLayout solution_v0{solution_v0_rules};

using S1 = SolutionV1Field;
constexpr auto solution_v1_rules = rules<21>(
    {S1::num_samples, S1::variable_names, S1::sense, S1::sample_types, S1::bins, S1::n_bins, S1::spins,
     S1::n_spins, S1::best_sample_idx, S1::constraints, S1::n_constraints, S1::variable_bounds,
     S1::n_variable_bounds},
    {{S1::timing, nested(timing)}, {S1::ints, varints}, {S1::reals, doubles}, {S1::counts, varints},
     {S1::obj_values, doubles}, {S1::raw_energies, doubles}});
constexpr StreamLayout solution_v1{solution_v1_rules};

}  // namespace

const StreamLayout& expression_layout() noexcept { return expression; }
const StreamLayout& constraints_layout() noexcept { return constraints; }
const StreamLayout& environment_layout() noexcept { return environment; }
const StreamLayout& model_layout() noexcept { return model; }
const StreamLayout& timing_layout() noexcept { return timing; }
const StreamLayout& solution_v0_layout() noexcept { return solution_v0; }
const StreamLayout& solution_v1_layout() noexcept { return solution_v1; }

}  // namespace orvane::ser
