// The reader of SerTiming (model_fields.hpp), for the solution messages
// that nest it. SerModel is read by read_model (convert/model.hpp).
#pragma once

#include <expected>
#include <optional>

#include "serialization/messages/model_fields.hpp"
#include "serialization/wire/decode_error.hpp"
#include "serialization/wire/reader.hpp"

namespace orvane::ser {

/// Reads the fields of a SerTiming from `r` (whose failure, if any, it keeps). O(n) in the input.
[[nodiscard]] SerTiming read_timing_message(wire::Reader<TimingField>& r);
/// Reads the current field of `r` as a timing message of its own into
/// `out`: its fields, or its reader's failure.
template <wire::FieldEnum F>
void read_own_timing(wire::Reader<F>& r, std::optional<std::expected<SerTiming, wire::DecodeError>>& out) {
    r.template own_message<TimingField>([&](wire::Reader<TimingField>& inner) {
        SerTiming timing = read_timing_message(inner);
        if (inner.failed()) out = std::unexpected(inner.error());
        else out = timing;
    });
}

}  // namespace orvane::ser
