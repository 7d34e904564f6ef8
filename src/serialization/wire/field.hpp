// Field numbers, keys and the one description of each message.
//
// Every message names its fields with an enum class over std::uint32_t whose
// values are the field numbers, and describes them once, in a MessageSpec
// found by argument-dependent lookup next to the enum: each field's number,
// name (which decode errors print) and how it is written and read. The
// writers check the wire type of every key they write against it, and the
// readers check the wire type they expect and take the names from it:
//
//     enum class VersionedField : std::uint32_t { version = 1, data = 2 };
//     inline constexpr MessageSpec<VersionedField, 2> versioned_spec{"SerVersioned", {{
//         {VersionedField::version, "version", FieldKind::varint},
//         {VersionedField::data, "data", FieldKind::record},
//     }}};
//     constexpr const auto& message_spec(VersionedField) { return versioned_spec; }
//
// A reader's switch over the enum handles every field and has no default
// (unknown numbers are skipped before it: is_field), so -Wswitch names a
// field that a reader forgets.
//
// A new field of a message: its number in the enum and its entry in the
// message's table of fields (its MessageSpec), in the message's fields
// header (messages/*_fields.hpp, which its writer includes; a message whose
// lists are held numbers its fields below max_bounded_lists, and the
// compiler checks it: read/held_lists.hpp); its line in the message's one
// writer; its case in its one reader's switch and, for a message whose
// lists are held, in the switch of its bound function (the one statement of
// how far a list is used, which the reader holds it to; a field that is no
// list is bounded by 0), with what the reader keeps of it; its use in the
// conversion; and the message's definition in proto/. The compiler names a
// forgotten case (-Wswitch); a forgotten line in the writer the tests must
// catch. A new message: the same for each of its fields, its fields header
// with enum and table, one writer and one reader.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "serialization/wire/wire_type.hpp"

namespace orvane::ser::wire {

/// How a field is written, and so read.
enum class FieldKind : std::uint8_t {
    varint,   ///< one varint (wire type 0): numbers and flags
    fixed64,  ///< one eight-byte value (wire type 1): doubles
    record,   ///< one length-delimited value (wire type 2): bytes, a text, a nested message
    packed,   ///< a repeated number, packed in records (wire type 2; also read one by one)
    records,  ///< a repeated record, one per element (wire type 2)
};

/// The wire type a field of `kind` is written in.
constexpr WireType written_as(FieldKind kind) noexcept {
    switch (kind) {
        case FieldKind::varint: return WireType::varint;
        case FieldKind::fixed64: return WireType::sixty_four_bit;
        case FieldKind::record:
        case FieldKind::packed:
        case FieldKind::records: return WireType::length_delimited;
    }
    return WireType::length_delimited;
}

/// One field of a message.
template <class F>
struct FieldSpec {
    F field;
    std::string_view name;
    FieldKind kind;
};

/// The fields of one message, in number order.
template <class F, std::size_t N>
struct MessageSpec {
    std::string_view name;
    std::array<FieldSpec<F>, N> fields;

    /// The field numbered `number`, or nullptr for a number the message does not know.
    [[nodiscard]] constexpr const FieldSpec<F>* find(std::uint32_t number) const noexcept {
        for (const FieldSpec<F>& f : fields)
            if (std::to_underlying(f.field) == number) return &f;
        return nullptr;
    }
    /// Whether the numbers ascend and each name is given: checked where each table is defined.
    [[nodiscard]] constexpr bool well_formed() const noexcept {
        for (std::size_t i = 0; i < N; ++i) {
            if (fields[i].name.empty()) return false;
            if (i != 0 && std::to_underlying(fields[i - 1].field) >= std::to_underlying(fields[i].field)) return false;
        }
        return true;
    }
};

/// The field enum of one message (see the file comment).
template <class F>
concept FieldEnum = std::is_enum_v<F> && std::same_as<std::underlying_type_t<F>, std::uint32_t> &&
                    requires(F f) {
                        { message_spec(f).name } -> std::convertible_to<std::string_view>;
                        message_spec(f).find(std::uint32_t{0});
                    };

/// The number of field `f`.
template <FieldEnum F>
constexpr std::uint32_t number(F f) noexcept {
    return std::to_underlying(f);
}
/// The name of the message of `F`.
template <FieldEnum F>
constexpr std::string_view message_name(F f) noexcept {
    return message_spec(f).name;
}
/// The name of field `f`, "?" for a number the message does not know.
template <FieldEnum F>
constexpr std::string_view field_name(F f) noexcept {
    const auto* spec = message_spec(f).find(std::to_underlying(f));
    return spec != nullptr ? spec->name : std::string_view("?");
}
/// Whether `f` is a field of its message.
template <FieldEnum F>
constexpr bool is_field(F f) noexcept {
    return message_spec(f).find(std::to_underlying(f)) != nullptr;
}
/// The description of field `f` (a field of its message).
template <FieldEnum F>
constexpr const FieldSpec<F>& spec_of(F f) noexcept {
    return *message_spec(f).find(std::to_underlying(f));
}

/// The largest field number the format allows (2^29 - 1).
inline constexpr std::uint32_t max_field_number = (std::uint32_t{1} << 29) - 1;

/// The key of a field: its number times 8 plus its wire type.
constexpr std::uint64_t make_key(std::uint32_t number, WireType type) noexcept {
    return (static_cast<std::uint64_t>(number) << 3) | static_cast<std::uint64_t>(type);
}

}  // namespace orvane::ser::wire
