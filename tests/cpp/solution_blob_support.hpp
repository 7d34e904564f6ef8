// What the solution blob tests share: a writer of layout-0 messages (the
// system only reads them), builders of records and the readers' outcomes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "byte_text.hpp"
#include "payload_support.hpp"
#include "testing.hpp"
#include "core/panic.hpp"
#include "core/solution/solution.hpp"
#include "serialization/bytes.hpp"
#include "serialization/convert/solution.hpp"
#include "serialization/convert/solution_v1.hpp"
#include "serialization/envelope.hpp"
#include "serialization/messages/solution_v0_message.hpp"
#include "serialization/messages/solution_v1_message.hpp"
#include "serialization/wire/writer.hpp"

namespace solution_blob_support {

using namespace orvane;
using ser::Bytes;
using ser::ByteView;
using byte_text::cat;
using byte_text::hex;

/// One solution in layout 0, as the tests write it (the system only reads it).
struct SolutionV0 {
    std::uint64_t num_samples = 0;
    std::uint32_t sample_len = 0;
    Bytes sample_types;
    Bytes bins;
    std::vector<std::int32_t> spins;
    std::vector<std::int64_t> ints;
    std::vector<double> reals;
    std::vector<std::uint64_t> counts;
    std::vector<double> obj_values;
    std::vector<bool> has_obj_value;
    std::vector<double> raw_energies;
    std::vector<bool> has_raw_energy;
    std::optional<std::uint64_t> best_sample_idx;
    std::optional<Bytes> timing;
    std::vector<std::string> variable_names;
    std::vector<ser::OptBoolVec> constraints;
    std::vector<ser::OptBoolVec> variable_bounds;
    std::optional<std::string> sense;
};

/// The canonical bytes of a layout-0 message, as an independent writer
/// would produce them (nested flag rows as messages in place).
inline Bytes encode_v0(const SolutionV0& m) {
    using F = ser::SolutionV0Field;
    const auto rows = [](auto& w, F f, const std::vector<ser::OptBoolVec>& list) {
        for (const ser::OptBoolVec& row : list) {
            w.message(f, [&](auto& o) {
                if (!row.vector) return;
                o.message(ser::OptBoolVecField::vector,
                          [&](auto& v) { v.packed_bool(ser::BoolVecField::values, row.vector->values); });
            });
        }
    };
    return ser::wire::encode_message([&](auto& w) {
        w.uint64(F::num_samples, m.num_samples);
        w.uint32(F::sample_len, m.sample_len);
        w.bytes(F::sample_types, m.sample_types);
        w.bytes(F::bins, m.bins);
        w.packed_int32(F::spins, m.spins);
        w.packed_int64(F::ints, m.ints);
        w.packed_double(F::reals, m.reals);
        w.packed_uint64(F::counts, m.counts);
        w.packed_double(F::obj_values, m.obj_values);
        w.packed_bool(F::has_obj_value, m.has_obj_value);
        w.packed_double(F::raw_energies, m.raw_energies);
        w.packed_bool(F::has_raw_energy, m.has_raw_energy);
        w.optional_uint64(F::best_sample_idx, m.best_sample_idx);
        w.optional_bytes(F::timing, m.timing);
        w.repeated_string(F::variable_names, m.variable_names);
        rows(w, F::constraints, m.constraints);
        rows(w, F::variable_bounds, m.variable_bounds);
        w.optional_string(F::sense, m.sense);
    });
}

/// One solution in layout 1, owning its values, as the tests write it
/// (through the writer's field list, write_solution_v1_fields).
struct SolutionV1 {
    std::uint64_t num_samples = 0;
    std::vector<std::string> variable_names;
    std::string sense;
    std::optional<Bytes> timing;
    Bytes sample_types;
    Bytes bins;
    std::uint64_t n_bins = 0;
    Bytes spins;
    std::uint64_t n_spins = 0;
    std::vector<std::int64_t> ints;
    std::vector<double> reals;
    std::vector<std::uint64_t> counts;
    std::vector<double> obj_values;
    std::vector<double> raw_energies;
    std::optional<std::uint64_t> best_sample_idx;
    Bytes constraints;
    std::uint64_t n_constraints = 0;
    Bytes variable_bounds;
    std::uint64_t n_variable_bounds = 0;

    [[nodiscard]] Bytes encode() const {
        return ser::wire::encode_message([&](auto& w) { ser::write_solution_v1_fields(w, *this); });
    }
    friend bool operator==(const SolutionV1&, const SolutionV1&) = default;
};

/// A flag row of layout 0.
inline ser::OptBoolVec flags(std::vector<bool> values) { return ser::OptBoolVec{ser::BoolVec{std::move(values)}}; }

template <class T>
SampleColumn column(std::uint32_t id, std::vector<T> values) {
    return SampleColumn(ColElement<T>{VarId(id), UninitVector<T>(values.begin(), values.end())});
}

/// A record of the given columns (VarIds by position unless given), one count per row.
inline Solution with_columns(std::vector<SampleColumn> columns, std::vector<std::string> names) {
    Solution s;
    s.n_samples = columns.empty() ? 0 : columns.front().size();
    s.samples = std::move(columns);
    s.counts.assign(s.n_samples, 1);
    s.variable_names = std::move(names);
    return s;
}

/// What a reader made of a payload: the record, the error's text, or the panic's text.
struct Outcome {
    std::optional<Solution> solution;
    std::optional<ser::SerError> error;
    std::optional<std::string> panic;
};

inline Outcome read_with(const std::function<std::expected<Solution, ser::SerError>()>& read) {
    Outcome out;
    try {
        auto s = read();
        if (s) out.solution = std::move(*s);
        else out.error = std::move(s.error());
    } catch (const Panic& p) {
        out.panic = p.text();
    }
    return out;
}

inline Outcome read_v0(ByteView payload) {
    return read_with([&] {
        return payload_support::decode_payload<Solution, ser::SolutionV0Field>(payload, ser::read_solution_v0);
    });
}

inline Outcome read_v0(const SolutionV0& m) {
    const Bytes payload = encode_v0(m);
    return read_v0(payload);
}

inline Outcome read_v1(ByteView payload) {
    return read_with([&] {
        return payload_support::decode_payload<Solution, ser::SolutionV1Field>(payload, ser::read_solution_v1);
    });
}

inline Outcome read_v1(const SolutionV1& m) {
    const Bytes payload = m.encode();
    return read_v1(payload);
}

/// The record a blob reads back as, through its layers.
inline Solution reread(const Bytes& blob) {
    auto s = ser::decode_solution_blob(blob);
    REQUIRE(s.has_value());
    return std::move(*s);
}

/// The layout-1 message of `s` as the writer lays it out, which the test
/// expects the writer to accept.
inline SolutionV1 message_of(const Solution& s) {
    auto parts = ser::solution_v1_parts(s);
    REQUIRE(parts.has_value());
    SolutionV1 m;
    m.num_samples = parts->num_samples;
    m.variable_names.assign(parts->variable_names.begin(), parts->variable_names.end());
    m.sense = parts->sense;
    m.timing = std::move(parts->timing);
    m.sample_types = std::move(parts->sample_types);
    m.bins = std::move(parts->bins);
    m.n_bins = parts->n_bins;
    m.spins = std::move(parts->spins);
    m.n_spins = parts->n_spins;
    for (const auto column : parts->ints) m.ints.insert(m.ints.end(), column.begin(), column.end());
    for (const auto column : parts->reals) m.reals.insert(m.reals.end(), column.begin(), column.end());
    m.counts.assign(parts->counts.begin(), parts->counts.end());
    m.obj_values.assign(parts->obj_values.begin(), parts->obj_values.end());
    m.raw_energies.assign(parts->raw_energies.begin(), parts->raw_energies.end());
    m.best_sample_idx = parts->best_sample_idx;
    m.constraints = std::move(parts->constraints);
    m.n_constraints = parts->n_constraints;
    m.variable_bounds = std::move(parts->variable_bounds);
    m.n_variable_bounds = parts->n_variable_bounds;
    return m;
}

/// The messages' wire texts put together, as the failures print them.
inline std::string wire_text(std::string_view path_and_reason) {
    return "decoding failed: failed to decode Protobuf message: " + std::string(path_and_reason);
}

}  // namespace solution_blob_support
