// What the message tests share: the readers' failure texts, panics as values
// and the layout's example expression.
// Golden bytes were written out by hand from the field tables and reviewed.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "byte_text.hpp"
#include "message_oracle.hpp"
#include "payload_support.hpp"
#include "testing.hpp"
#include "core/environment/environment.hpp"
#include "core/panic.hpp"
#include "core/util/siphash.hpp"
#include "serialization/bytes.hpp"
#include "core/constraint/constraints.hpp"
#include "core/model/model.hpp"
#include "serialization/convert/constraints.hpp"
#include "serialization/convert/environment.hpp"
#include "serialization/convert/environment_writer.hpp"
#include "serialization/convert/expression.hpp"
#include "serialization/convert/model.hpp"
#include "serialization/envelope.hpp"
#include "serialization/messages/constraints_message.hpp"
#include "serialization/messages/environment_message.hpp"
#include "serialization/messages/expression_message.hpp"
#include "serialization/messages/model_message.hpp"
#include "serialization/message_blob.hpp"
#include "serialization/convert/constraints_writer.hpp"
#include "serialization/convert/expression_writer.hpp"
#include "serialization/convert/model_writer.hpp"
#include "serialization/model_hash.hpp"

namespace messages_support {

using namespace orvane;
using ser::Bytes;
using ser::ByteView;
using byte_text::hex;
using payload_support::decode_payload;
using payload_support::message_bytes;

/// The detail of a decode failure: its text after the common prefix.
inline std::string reason(const ser::SerError& e) {
    constexpr std::string_view prefix = "decoding failed: ";
    CHECK(e.text.starts_with(prefix));
    return e.text.substr(prefix.size());
}

/// The panic text of `f`, or nothing when it returns normally.
inline std::optional<std::string> panic_text(const std::function<void()>& f) {
    try {
        f();
    } catch (const Panic& p) {
        return p.text();
    }
    return std::nullopt;
}

/// The object each reader makes of a payload held whole (no layers).
inline std::expected<Environment, ser::SerError> decode_environment(ByteView payload) {
    return decode_payload<Environment, ser::EnvironmentField>(payload, ser::read_environment);
}
inline std::expected<Constraints, ser::SerError> decode_constraints(ByteView payload, const EnvHandle& env) {
    return decode_payload<Constraints, ser::ConstraintsField>(
        payload, [&](auto& r, ser::DecodePass& pass) { return ser::read_constraints(r, pass, env); });
}
inline std::expected<Model, ser::SerError> decode_model(ByteView payload) {
    return decode_payload<Model, ser::ModelField>(payload, ser::read_model);
}

/// The reader's failure text for a payload of the message whose fields
/// are numbered by F, or nothing when it reads (a failure or a fatal error
/// of the conversion after it is no reader failure).
template <class F>
std::optional<std::string> decode_failure(ByteView in) {
    std::optional<ser::SerError> error;
    const auto keep = [&](const auto& result) {
        if (!result) error = result.error();
    };
    const auto fatal = panic_text([&] {
        if constexpr (std::is_same_v<F, ser::ExpressionField>) keep(ser::decode_expression(in, Environment::create()));
        else if constexpr (std::is_same_v<F, ser::EnvironmentField>) keep(decode_environment(in));
        else if constexpr (std::is_same_v<F, ser::ConstraintsField>)
            keep(decode_constraints(in, Environment::create()));
        else if constexpr (std::is_same_v<F, ser::ModelField>) keep(decode_model(in));
        else {
            ser::wire::Reader<ser::TimingField> r(in);
            static_cast<void>(ser::read_timing_message(r));
            if (r.failed()) error = ser::ser_error::from_wire(r.error());
        }
    });
    if (fatal || !error || error->kind >= ser::SerErrc::source_failed) return std::nullopt;
    return reason(*error);
}

/// The bytes of the one writer of each message.
inline Bytes expression_bytes(const Expression& e, ser::TermOrder order = ser::TermOrder::stored) {
    return message_bytes(ser::ExpressionMessageWriter(e, order));
}
inline Bytes constraints_bytes(const Constraints& cs, ser::TermOrder order = ser::TermOrder::stored) {
    return message_bytes(ser::ConstraintsMessageWriter(cs, order));
}
inline Bytes model_bytes(const Model& m) {
    const Bytes environment = ser::environment_to_ser(*m.environment.read()).encode();
    return message_bytes(ser::ModelMessageWriter(m, ser::TermOrder::stored, environment));
}
/// The bytes the hash of `m` covers: its message with the hash's own nested
/// encodings (model_hash.hpp), the model's lock held by the caller.
inline Bytes model_hash_bytes(const Model& m) {
    const Bytes environment = ser::hash_env_bytes(m.environment);
    return message_bytes(ser::ModelMessageWriter(m, ser::TermOrder::canonical, environment));
}

using Failure = std::optional<std::string> (*)(ByteView);

// ---------------------------------------------------------------- golden bytes

// The expression of the layout's example: offset 2.0, linear [3.0, 0.0], two
// active variables, two quadratic rows of which row 0 holds (5.0, neighbour 1).
inline const Bytes expression_example = hex(
    "08 02"
    "12 02 01 01"
    "19 00 00 00 00 00 00 00 40"
    "22 10 00 00 00 00 00 00 08 40 00 00 00 00 00 00 00 00"
    "28 02"
    "32 01 00"
    "3a 01 01"
    "42 08 00 00 00 00 00 00 14 40"
    "4a 01 01");

inline oracle::SerExpression expression_example_message() {
    oracle::SerExpression m;
    m.num_variables = 2;
    m.active = {1, 1};
    m.offset = 2.0;
    m.linear = {3.0, 0.0};
    m.quad_size = 2;
    m.quad_neighborhood_indices = {0};
    m.quad_neighborhoods = {1};
    m.quad_neighborhoods_values = {5.0};
    m.quad_neighborhoods_len = {1};
    return m;
}

}  // namespace messages_support
