// One typed value of a sample.
//
// The alternatives follow Vtype: Binary (index 0, unsigned 8-bit), Spin (1,
// signed 8-bit), Integer (2, signed 64-bit), Real (3, 64-bit float). Index 4
// is the end marker that Sample cursors return after the last value; it never
// occurs inside a sample.
//
//   value text:  1   -1   5   0.5   1e16          (Real in the debug float text)
//   debug text:  Binary(1)  Spin(-1)  Integer(5)  Real(0.5)
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "core/text/debug_writer.hpp"
#include "core/variable/vtype.hpp"

namespace orvane {

/// The end marker of a sample cursor.
struct SampleEnd {
    friend constexpr bool operator==(SampleEnd, SampleEnd) = default;
};

using SampleValue = std::variant<std::uint8_t, std::int8_t, std::int64_t, double, SampleEnd>;

/// True for the end marker.
[[nodiscard]] constexpr bool is_end(const SampleValue& v) noexcept { return std::holds_alternative<SampleEnd>(v); }

/// The variable type of a value; the end marker has none and is a fatal error.
[[nodiscard]] Vtype vtype_of(const SampleValue& v);

/// The value as a 64-bit float: Binary unsigned, Spin signed, Integer to the
/// nearest float, Real unchanged; the end marker is a fatal error.
[[nodiscard]] double as_f64(const SampleValue& v);

/// Appends the value text: decimal, Real in the debug float text; the end
/// marker is a fatal error. O(digits).
void append_value_text(std::string& out, const SampleValue& v);
/// The value text.
[[nodiscard]] std::string value_text(const SampleValue& v);

/// Writes the debug text, the variant name around the value ("Spin(-1)").
void write_debug(text::DebugWriter& w, const SampleValue& v);

}  // namespace orvane
