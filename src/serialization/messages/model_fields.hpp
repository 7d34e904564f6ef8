// SerModel, the payload of a Model blob (written by ModelMessageWriter, read
// by read_model), and SerTiming, the stored run timing that solution
// messages carry as a nested byte string.
//
// SerModel nests the objective (SerExpression), the constraints
// (SerConstraints) and the environment (SerEnvironment) as plain encoded
// messages, without compression layer or envelope. The model hash writes
// the same five fields with its own nested encodings (model_hash.hpp).
// See proto/messages.proto.
#pragma once

#include <cstdint>
#include <optional>

#include "serialization/bytes.hpp"
#include "serialization/wire/field.hpp"

namespace orvane::ser {

enum class ModelField : std::uint32_t { objective = 1, constraints = 2, environment = 3, name = 4, sense = 5 };
inline constexpr wire::MessageSpec<ModelField, 5> model_spec{"SerModel", {{
    {ModelField::objective, "objective", wire::FieldKind::record},
    {ModelField::constraints, "constraints", wire::FieldKind::record},
    {ModelField::environment, "environment", wire::FieldKind::record},
    {ModelField::name, "name", wire::FieldKind::record},
    {ModelField::sense, "sense", wire::FieldKind::record},
}}};
constexpr const auto& message_spec(ModelField) noexcept { return model_spec; }
static_assert(model_spec.well_formed());

enum class TimingField : std::uint32_t { start = 1, end = 2, qpu = 3 };
inline constexpr wire::MessageSpec<TimingField, 3> timing_spec{"SerTiming", {{
    {TimingField::start, "start", wire::FieldKind::fixed64},
    {TimingField::end, "end", wire::FieldKind::fixed64},
    {TimingField::qpu, "qpu", wire::FieldKind::fixed64},
}}};
constexpr const auto& message_spec(TimingField) noexcept { return timing_spec; }
static_assert(timing_spec.well_formed());

/// A run timing as stored: seconds since the UNIX epoch as doubles; what
/// the solution writer encodes and the reader of a solution's timing field fills.
struct SerTiming {
    double start = 0.0;          ///< left out when 0.0
    double end = 0.0;            ///< left out when 0.0
    std::optional<double> qpu;   ///< written whenever present, 0.0 included

    /// The canonical encoding. O(1).
    [[nodiscard]] Bytes encode() const;

    friend bool operator==(const SerTiming&, const SerTiming&) = default;
};

}  // namespace orvane::ser
