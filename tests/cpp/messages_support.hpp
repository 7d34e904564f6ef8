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
#include "testing.hpp"
#include "core/environment/environment.hpp"
#include "core/panic.hpp"
#include "core/util/siphash.hpp"
#include "serialization/bytes.hpp"
#include "core/constraint/constraints.hpp"
#include "core/model/model.hpp"
#include "serialization/convert/constraints.hpp"
#include "serialization/convert/environment.hpp"
#include "serialization/convert/expression.hpp"
#include "serialization/convert/model.hpp"
#include "serialization/envelope.hpp"
#include "serialization/messages/constraints_message.hpp"
#include "serialization/messages/environment_message.hpp"
#include "serialization/messages/expression_message.hpp"
#include "serialization/messages/model_message.hpp"
#include "serialization/model_hash.hpp"

namespace messages_support {

using namespace orvane;
using ser::Bytes;
using ser::ByteView;
using byte_text::hex;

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

/// The reader's failure text for a payload of message M, or nothing when
/// it reads (a failure of the conversion after it is no reader failure).
template <class M>
std::optional<std::string> decode_failure(ByteView in) {
    const auto wire_text = [](const auto& result) -> std::optional<std::string> {
        if (result) return std::nullopt;
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(result.error())>, ser::SerError>) {
            if (result.error().kind >= ser::SerErrc::source_failed) return std::nullopt;
            return reason(result.error());
        } else {
            return result.error().text();
        }
    };
    if constexpr (std::is_same_v<M, ser::SerExpression>) return wire_text(ser::decode_expression_message(in));
    else if constexpr (std::is_same_v<M, ser::SerEnvironment>) return wire_text(ser::decode_environment_message(in));
    else if constexpr (std::is_same_v<M, ser::SerTiming>) return wire_text(ser::SerTiming::decode(in));
    else if constexpr (std::is_same_v<M, ser::SerConstraints>)
        return wire_text(ser::decode_constraints(in, EnvHandle::make(Environment(Environment::next_id()))));
    else return wire_text(ser::decode_model(in));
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

inline ser::SerExpression expression_example_message() {
    ser::SerExpression m;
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
