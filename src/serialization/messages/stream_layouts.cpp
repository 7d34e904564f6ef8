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
#include "serialization/wire/wire_type.hpp"

namespace orvane::ser {
namespace {

/// The rules of a message whose highest field number is below `N`: the
/// fields given, every other number unknown.
template <std::size_t N, class F>
constexpr std::array<FieldRule, N> rules(std::initializer_list<std::pair<F, FieldRule>> known) {
    std::array<FieldRule, N> out{};
    for (const auto& [f, rule] : known) out[std::to_underlying(f)] = rule;
    return out;
}

constexpr std::int8_t read_as(wire::WireType type) { return static_cast<std::int8_t>(type); }

/// Held as it arrives.
constexpr FieldRule kept{FieldRole::kept};
/// Fields that read one value, the last.
constexpr FieldRule single_varint{FieldRole::kept, nullptr, false, 0, 0, read_as(wire::WireType::varint)};
constexpr FieldRule single_double{FieldRole::kept, nullptr, false, 0, 0, read_as(wire::WireType::sixty_four_bit)};
constexpr FieldRule single_record{FieldRole::kept, nullptr, false, 0, 0, read_as(wire::WireType::length_delimited)};
/// Repeated numbers (packed records are read against the end of the input).
constexpr FieldRule varints{FieldRole::varints};
constexpr FieldRule doubles{FieldRole::doubles};
/// A text that reads one value, the last.
constexpr FieldRule single_text{FieldRole::kept, nullptr, false, 0, 0, read_as(wire::WireType::length_delimited),
                                true};
/// The text of a sense, "Minimize", "Maximize", "Min" or "Max"; the last one.
constexpr FieldRule sense{FieldRole::short_text, nullptr, false, 0, 8, read_as(wire::WireType::length_delimited),
                          true};

/// A record of a message read by a reader of its own: its last occurrence.
constexpr FieldRule nested(const StreamLayout& inner) {
    return FieldRule{FieldRole::message, &inner, false, 0, 0, read_as(wire::WireType::length_delimited)};
}
/// Records of messages read by readers of their own, each of them.
constexpr FieldRule nested_each(const StreamLayout& inner) { return FieldRule{FieldRole::message, &inner}; }
/// Records of messages read inside their parent's reader (occurrences merge).
constexpr FieldRule in_place(const StreamLayout& inner) { return FieldRule{FieldRole::message, &inner, true}; }
/// `rule`, where the first empty record decides alone how the field reads.
constexpr FieldRule first_empty_only(FieldRule rule) {
    rule.first_empty_only = true;
    return rule;
}
/// `rule`, a list of which no reader uses more elements than the shortest
/// of the lists `by` holds.
template <class F>
constexpr FieldRule bounded(FieldRule rule, std::initializer_list<F> by) {
    for (const F f : by) rule.bounds |= std::uint32_t{1} << std::to_underlying(f);
    return rule;
}
/// `rule`, whose records are texts.
constexpr FieldRule texts(FieldRule rule) {
    rule.text = true;
    return rule;
}
/// Environment slot ids and names of list `list`: 0 to 3 for the Binary,
/// Spin, Integer and Real variables, 4 for the free slots.
constexpr FieldRule ids(std::uint8_t list) { return FieldRule{FieldRole::slot_ids, nullptr, false, list}; }
constexpr FieldRule names(std::uint8_t list) { return FieldRule{FieldRole::slot_names, nullptr, false, list}; }

using E = ExpressionField;
constexpr auto expression_rules = rules<14, E>(
    {{E::num_variables, single_varint}, {E::active, varints}, {E::offset, single_double}, {E::linear, doubles},
     {E::quad_size, single_varint}, {E::quad_neighborhood_indices, varints}, {E::quad_neighborhoods, varints},
     {E::quad_neighborhoods_values, doubles}, {E::quad_neighborhoods_len, varints}, {E::ho_size, single_varint},
     {E::ho_values, doubles}, {E::ho_indices, varints}, {E::ho_lens, varints}});
constexpr StreamLayout expression{expression_rules};

// A constraint that uses an empty name is refused. A collection takes as
// many constraints as its shortest list holds.
using C = ConstraintsField;
constexpr auto constraints_rules = rules<5, C>(
    {{C::lhsides, bounded(nested_each(expression), {C::rhsides, C::comparators, C::names})},
     {C::rhsides, bounded(doubles, {C::lhsides, C::comparators, C::names})},
     {C::comparators, bounded(varints, {C::lhsides, C::rhsides, C::names})},
     {C::names, bounded(texts(first_empty_only(kept)), {C::lhsides, C::rhsides, C::comparators})}});
constexpr StreamLayout constraints{constraints_rules};

// Names, bound flags and bound values are read one per slot id of their
// type (bound values one per flag that is set, so no more than that).
using V = EnvironmentField;
constexpr auto environment_rules = rules<21, V>(
    {{V::varcount, single_varint}, {V::binary, ids(0)}, {V::spin, ids(1)}, {V::integer, ids(2)}, {V::real, ids(3)},
     {V::binary_names, bounded(texts(names(0)), {V::binary})}, {V::spin_names, bounded(texts(names(1)), {V::spin})},
     {V::integer_names, bounded(texts(names(2)), {V::integer})},
     {V::real_names, bounded(texts(names(3)), {V::real})},
     {V::integer_bounds_bounded_lower, bounded(varints, {V::integer})},
     {V::integer_bounds_bounded_upper, bounded(varints, {V::integer})},
     {V::integer_bounds_lower, bounded(doubles, {V::integer})},
     {V::integer_bounds_upper, bounded(doubles, {V::integer})},
     {V::real_bounds_bounded_lower, bounded(varints, {V::real})},
     {V::real_bounds_bounded_upper, bounded(varints, {V::real})}, {V::real_bounds_lower, bounded(doubles, {V::real})},
     {V::real_bounds_upper, bounded(doubles, {V::real})}, {V::variables_len, single_varint}, {V::ghosts, ids(4)}});
constexpr StreamLayout environment{environment_rules};

using M = ModelField;
constexpr auto model_rules = rules<6, M>({{M::objective, nested(expression)}, {M::constraints, nested(constraints)},
                                          {M::environment, nested(environment)}, {M::name, single_text},
                                          {M::sense, sense}});
constexpr StreamLayout model{model_rules};

using T = TimingField;
constexpr auto timing_rules =
    rules<4, T>({{T::start, single_double}, {T::end, single_double}, {T::qpu, single_double}});
constexpr StreamLayout timing{timing_rules};

constexpr auto bool_vec_rules = rules<2, BoolVecField>({{BoolVecField::values, varints}});
constexpr StreamLayout bool_vec{bool_vec_rules};
constexpr auto opt_bool_vec_rules = rules<2, OptBoolVecField>({{OptBoolVecField::vector, in_place(bool_vec)}});
constexpr StreamLayout opt_bool_vec{opt_bool_vec_rules};

// Flag rows are read inside the solution's own reader; the timing by a reader
// of its own. An empty flag row (no flags) makes all flags of its field absent.
using S0 = SolutionV0Field;
constexpr auto solution_v0_rules = rules<19, S0>(
    {{S0::num_samples, single_varint}, {S0::sample_len, single_varint}, {S0::sample_types, single_record},
     {S0::bins, single_record}, {S0::spins, varints}, {S0::ints, varints}, {S0::reals, doubles},
     {S0::counts, varints}, {S0::obj_values, doubles}, {S0::has_obj_value, varints}, {S0::raw_energies, doubles},
     {S0::has_raw_energy, varints}, {S0::best_sample_idx, single_varint}, {S0::timing, nested(timing)},
     {S0::variable_names, kept}, {S0::constraints, first_empty_only(in_place(opt_bool_vec))},
     {S0::variable_bounds, first_empty_only(in_place(opt_bool_vec))}, {S0::sense, sense}});
constexpr StreamLayout solution_v0{solution_v0_rules};

using S1 = SolutionV1Field;
constexpr auto solution_v1_rules = rules<21, S1>(
    {{S1::num_samples, single_varint}, {S1::variable_names, kept}, {S1::sense, sense}, {S1::timing, nested(timing)},
     {S1::sample_types, single_record}, {S1::bins, single_record}, {S1::n_bins, single_varint},
     {S1::spins, single_record}, {S1::n_spins, single_varint}, {S1::ints, varints}, {S1::reals, doubles},
     {S1::counts, varints}, {S1::obj_values, doubles}, {S1::raw_energies, doubles},
     {S1::best_sample_idx, single_varint}, {S1::constraints, single_record}, {S1::n_constraints, single_varint},
     {S1::variable_bounds, single_record}, {S1::n_variable_bounds, single_varint}});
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
