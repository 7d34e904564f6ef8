// SerEnvironment: the payload of an Environment blob, and the form in which
// a model stores its environment (the model hash uses it less fields 19, 20).
//
// Variables are filed by type: per type a list of slot ids, a parallel list
// of names and, for Integer and Real, per variable a flag for each bound
// side plus the values of the sides that are numbers. Free slots store only
// their id. There is no field 1. The struct is plain data: whether the lists
// agree is the conversion's business. See proto/messages.proto.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "serialization/bytes.hpp"
#include "serialization/wire/field.hpp"

namespace orvane::ser {

enum class EnvironmentField : std::uint32_t {
    varcount = 2,
    binary = 3,
    spin = 4,
    integer = 5,
    real = 6,
    binary_names = 7,
    spin_names = 8,
    integer_names = 9,
    real_names = 10,
    integer_bounds_bounded_lower = 11,
    integer_bounds_bounded_upper = 12,
    integer_bounds_lower = 13,
    integer_bounds_upper = 14,
    real_bounds_bounded_lower = 15,
    real_bounds_bounded_upper = 16,
    real_bounds_lower = 17,
    real_bounds_upper = 18,
    variables_len = 19,
    ghosts = 20,
};
inline constexpr wire::MessageSpec<EnvironmentField, 19> environment_spec{"SerEnvironment", {{
    {EnvironmentField::varcount, "varcount", wire::FieldKind::varint},
    {EnvironmentField::binary, "binary", wire::FieldKind::packed},
    {EnvironmentField::spin, "spin", wire::FieldKind::packed},
    {EnvironmentField::integer, "integer", wire::FieldKind::packed},
    {EnvironmentField::real, "real", wire::FieldKind::packed},
    {EnvironmentField::binary_names, "binary_names", wire::FieldKind::records},
    {EnvironmentField::spin_names, "spin_names", wire::FieldKind::records},
    {EnvironmentField::integer_names, "integer_names", wire::FieldKind::records},
    {EnvironmentField::real_names, "real_names", wire::FieldKind::records},
    {EnvironmentField::integer_bounds_bounded_lower, "integer_bounds_bounded_lower", wire::FieldKind::packed},
    {EnvironmentField::integer_bounds_bounded_upper, "integer_bounds_bounded_upper", wire::FieldKind::packed},
    {EnvironmentField::integer_bounds_lower, "integer_bounds_lower", wire::FieldKind::packed},
    {EnvironmentField::integer_bounds_upper, "integer_bounds_upper", wire::FieldKind::packed},
    {EnvironmentField::real_bounds_bounded_lower, "real_bounds_bounded_lower", wire::FieldKind::packed},
    {EnvironmentField::real_bounds_bounded_upper, "real_bounds_bounded_upper", wire::FieldKind::packed},
    {EnvironmentField::real_bounds_lower, "real_bounds_lower", wire::FieldKind::packed},
    {EnvironmentField::real_bounds_upper, "real_bounds_upper", wire::FieldKind::packed},
    {EnvironmentField::variables_len, "variables_len", wire::FieldKind::varint},
    {EnvironmentField::ghosts, "ghosts", wire::FieldKind::packed},
}}};
constexpr const auto& message_spec(EnvironmentField) noexcept { return environment_spec; }
static_assert(environment_spec.well_formed());

/// The variables of one bounded type (Integer or Real) as stored; the names
/// are `Text`: std::string, or std::string_view into where a caller keeps them.
template <class Text>
struct BasicSerBoundedVars {
    std::vector<std::uint32_t> ids;          ///< slot ids, ascending
    std::vector<Text> names;                 ///< parallel to ids
    std::vector<std::uint8_t> lower_is_set;  ///< parallel to ids: 1 when the lower side is a number
    std::vector<std::uint8_t> upper_is_set;  ///< parallel to ids: 1 when the upper side is a number
    std::vector<double> lower;               ///< one value per set lower side, in id order
    std::vector<double> upper;               ///< one value per set upper side, in id order

    friend bool operator==(const BasicSerBoundedVars&, const BasicSerBoundedVars&) = default;
};

/// One environment as stored, its names of type `Text` (see BasicSerBoundedVars).
template <class Text>
struct BasicSerEnvironment {
    std::uint32_t varcount = 0;            ///< live variables
    std::vector<std::uint32_t> binary;     ///< slot ids of Binary variables, ascending
    std::vector<std::uint32_t> spin;       ///< slot ids of Spin variables, ascending
    std::vector<Text> binary_names;        ///< parallel to binary
    std::vector<Text> spin_names;          ///< parallel to spin
    BasicSerBoundedVars<Text> integer;     ///< fields 5, 9, 11 to 14
    BasicSerBoundedVars<Text> real;        ///< fields 6, 10, 15 to 18
    std::uint64_t variables_len = 0;       ///< slots, free ones included; 0: take varcount
    std::vector<std::uint32_t> ghosts;     ///< slot ids of free slots, ascending

    /// The canonical encoding. O(n) in the stored values.
    [[nodiscard]] Bytes encode() const;

    friend bool operator==(const BasicSerEnvironment&, const BasicSerEnvironment&) = default;
};

using SerBoundedVars = BasicSerBoundedVars<std::string>;
/// An environment as written, owning its names.
using SerEnvironment = BasicSerEnvironment<std::string>;
/// An environment as read, its names viewing where a KeptTexts keeps them.
using SerEnvironmentView = BasicSerEnvironment<std::string_view>;

extern template struct BasicSerEnvironment<std::string>;

}  // namespace orvane::ser
