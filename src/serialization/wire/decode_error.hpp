// The error value of the message reader.
//
// One kind per way a message can fail to decode, plus what the text needs:
// the number a kind prints and the chain of fields that enclosed the failure.
// The text itself is built only when someone asks for it:
//
//     failed to decode Protobuf message: SerEnvironment.binary: buffer underflow
//
// where "SerEnvironment.binary: " is one path entry. A failure inside a
// message nested in a field lists the innermost field first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "serialization/wire/wire_type.hpp"

namespace orvane::ser::wire {

/// Ways a message fails to decode.
enum class DecodeErr : std::uint8_t {
    invalid_varint,             ///< a varint cut off by the end, longer than ten bytes or beyond 64 bits
    buffer_underflow,           ///< the input ends inside a value, or a record is longer than what is left
    delimited_length_exceeded,  ///< a value of a packed list or nested message runs past its record
    invalid_wire_type,          ///< a known field carries another wire type than its own
    invalid_key_value,          ///< a key that does not fit 32 bits
    invalid_wire_type_value,    ///< a key whose wire type is 6 or 7
    invalid_tag_value,          ///< a key whose field number is 0
    recursion_limit_reached,    ///< groups or nested messages deeper than the reader's limit
    unexpected_end_group_tag,   ///< an end-group key that closes no open group
    invalid_utf8,               ///< a text field that is not UTF-8
    source_failed,              ///< the bytes could not be had (the source says why; never shown)
    interrupted,                ///< the user asked the work to stop (core/util/interrupt.hpp)
    count_,
};

/// One enclosing field: "Message.field". Both refer to static names.
struct FieldRef {
    std::string_view message;
    std::string_view field;
    friend bool operator==(const FieldRef&, const FieldRef&) = default;
};

/// A decode failure: kind, its number and the fields around it.
class DecodeError {
public:
    /// A failure of `kind`; `value` is the key (invalid_key_value) or the wire
    /// type (invalid_wire_type_value), 0 for the other kinds.
    explicit DecodeError(DecodeErr kind, std::uint64_t value = 0) noexcept : kind_(kind), value_(value) {}
    /// An invalid_wire_type failure: `actual` arrived where `expected` belongs.
    static DecodeError wrong_wire_type(WireType actual, WireType expected) noexcept;

    /// The kind of failure.
    [[nodiscard]] DecodeErr kind() const noexcept { return kind_; }
    /// The key or wire type value that the text prints (see the constructor).
    [[nodiscard]] std::uint64_t value() const noexcept { return value_; }
    /// For invalid_wire_type: the wire type that arrived.
    [[nodiscard]] WireType actual() const noexcept { return actual_; }
    /// For invalid_wire_type: the wire type of the field.
    [[nodiscard]] WireType expected() const noexcept { return expected_; }
    /// The enclosing fields, innermost first; empty for a failure outside any known field.
    [[nodiscard]] const std::vector<FieldRef>& path() const noexcept { return path_; }
    /// Whether the failure ends the reading of every message, not only of
    /// the one it arose in: a stop for the user, a source that failed.
    [[nodiscard]] bool ends_all() const noexcept {
        return kind_ == DecodeErr::interrupted || kind_ == DecodeErr::source_failed;
    }

    /// Adds the next enclosing field (the reader does this as the failure
    /// travels out of a field).
    void push_field(std::string_view message, std::string_view field) { path_.push_back({message, field}); }

    /// The description alone, without prefix and path ("buffer underflow").
    [[nodiscard]] std::string description() const;
    /// The whole text: "failed to decode Protobuf message: ", each path entry
    /// as "Message.field: ", then the description.
    [[nodiscard]] std::string text() const;

    friend bool operator==(const DecodeError&, const DecodeError&) = default;

private:
    DecodeErr kind_;
    WireType actual_ = WireType::varint;
    WireType expected_ = WireType::varint;
    std::uint64_t value_ = 0;
    std::vector<FieldRef> path_;
};

}  // namespace orvane::ser::wire
