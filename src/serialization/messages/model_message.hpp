// SerModel, the payload of a Model blob, and SerTiming, the stored run
// timing that solution messages carry as a nested byte string.
//
// SerModel nests the objective (SerExpression), the constraints
// (SerConstraints) and the environment (SerEnvironment) as plain encoded
// messages, without compression layer or envelope. The model hash writes
// the same five fields with its own nested encodings (model_hash.hpp).
// See proto/messages.proto.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "serialization/bytes.hpp"
#include "serialization/wire/decode_error.hpp"
#include "serialization/wire/input.hpp"

namespace orvane::ser {

enum class ModelField : std::uint32_t { objective = 1, constraints = 2, environment = 3, name = 4, sense = 5 };
constexpr std::string_view message_name(ModelField) { return "SerModel"; }
constexpr std::string_view field_name(ModelField f) {
    switch (f) {
        case ModelField::objective: return "objective";
        case ModelField::constraints: return "constraints";
        case ModelField::environment: return "environment";
        case ModelField::name: return "name";
        case ModelField::sense: return "sense";
    }
    return "?";
}

/// One model as stored. The nested messages are `Data`: Bytes, or ByteView
/// into the input a message was read from.
template <class Data>
struct BasicSerModel {
    Data objective;     ///< encoded SerExpression
    Data constraints;   ///< encoded SerConstraints
    Data environment;   ///< encoded SerEnvironment
    std::string name;   ///< the model's name (empty stays empty)
    std::string sense;  ///< "Minimize" or "Maximize" when written

    /// The canonical encoding. O(n) in the stored bytes.
    [[nodiscard]] Bytes encode() const;
    /// Parses a SerModel (the nested messages stay encoded; views point into
    /// `input`); failures name the message and field. O(n) in the input.
    [[nodiscard]] static std::expected<BasicSerModel, wire::DecodeError> decode(wire::Input input);

    friend bool operator==(const BasicSerModel& a, const BasicSerModel& b) {
        return std::ranges::equal(a.objective, b.objective) && std::ranges::equal(a.constraints, b.constraints) &&
               std::ranges::equal(a.environment, b.environment) && a.name == b.name && a.sense == b.sense;
    }
};

/// A model as written, owning its nested messages.
using SerModel = BasicSerModel<Bytes>;
/// A model as read, its nested messages viewing the input.
using SerModelView = BasicSerModel<ByteView>;

extern template struct BasicSerModel<Bytes>;
extern template struct BasicSerModel<ByteView>;

enum class TimingField : std::uint32_t { start = 1, end = 2, qpu = 3 };
constexpr std::string_view message_name(TimingField) { return "SerTiming"; }
constexpr std::string_view field_name(TimingField f) {
    switch (f) {
        case TimingField::start: return "start";
        case TimingField::end: return "end";
        case TimingField::qpu: return "qpu";
    }
    return "?";
}

/// A run timing as stored: seconds since the UNIX epoch as doubles.
struct SerTiming {
    double start = 0.0;          ///< left out when 0.0
    double end = 0.0;            ///< left out when 0.0
    std::optional<double> qpu;   ///< written whenever present, 0.0 included

    /// The canonical encoding. O(1).
    [[nodiscard]] Bytes encode() const;
    /// Parses a SerTiming; failures name the message and field. O(n) in the input.
    [[nodiscard]] static std::expected<SerTiming, wire::DecodeError> decode(ByteView input);

    friend bool operator==(const SerTiming&, const SerTiming&) = default;
};

}  // namespace orvane::ser
