// The reader of SerEnvironment (environment_fields.hpp), which holds the
// names, flags and bound values as far as the slot ids justify them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "serialization/messages/environment_fields.hpp"
#include "serialization/read/bounded_sinks.hpp"
#include "serialization/ser_error.hpp"
#include "serialization/wire/reader.hpp"

namespace orvane::ser {

/// How many of the first n bound flags of one side are set, a flag not there
/// yet counting as set: each flag counted once, as the flags and the ids
/// (which say n) grow.
class SetFlags {
public:
    /// Among the first `n` of `flags`; `n` and `flags` never shrink between calls. Amortized O(1).
    std::uint64_t among(const std::vector<std::uint8_t>& flags, std::uint64_t n) noexcept;

private:
    std::size_t counted_ = 0;  ///< flags counted
    std::uint64_t set_ = 0;    ///< set among them
};

class DecodePass;

/// What reading an environment message holds: its lists, as far as its
/// slot ids justify the names, flags and bound values, and the first slot
/// id that came twice. Slots are described once each, so from that id on
/// nothing more is held: the environment it describes cannot be made.
struct EnvironmentRead {
    explicit EnvironmentRead(bool views_stay) : texts(views_stay) {}
    KeptTexts texts;  ///< the names, unless they lie in an input held whole
    SerEnvironmentView message;
    SetFlags set[4];  ///< of the Integer lower, Integer upper, Real lower and Real upper bound flags
    std::optional<SerError> contradiction;  ///< slot_described_twice, as it arrived
    bool complete = true;                   ///< whether it holds every element its lists use
};

/// How far the rest of an environment uses list `list` of what `m` read so
/// far (read/held_lists.hpp): the names and bound flags of a type one per
/// slot id of that type; the bound values of a side one per flag of that
/// side set among the first of them (a flag not there yet counting as set).
/// The slot ids are held whole, each describing its slot. Amortized O(1).
[[nodiscard]] std::uint64_t environment_bound(EnvironmentField list, EnvironmentRead& m) noexcept;

/// Reads a SerEnvironment from `r`, a message held whole or streamed,
/// holding what `pass` allows. Failures name the message and field. O(n)
/// in the input; memory O(what it holds).
void read_environment_message(wire::Reader<EnvironmentField>& r, DecodePass& pass, EnvironmentRead& out);

}  // namespace orvane::ser
