// Messages as the tests write and read them, apart from the library's one
// writer and one reader of each: plain structs whose encode() lists the
// fields in number order through the library's field writer (so golden bytes
// check the field writer too), and a reader of the wire format of its own,
// which takes any well-formed message apart into its fields.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing.hpp"
#include "core/constraint/comparator.hpp"
#include "serialization/bytes.hpp"
#include "serialization/messages/constraints_fields.hpp"
#include "serialization/messages/expression_fields.hpp"
#include "serialization/messages/model_fields.hpp"
#include "serialization/wire/writer.hpp"

namespace oracle {

using orvane::ser::Bytes;
using orvane::ser::ByteView;

// ---------------------------------------------------------------- reading

/// One field of a message: a varint's value, or the bytes of a record or a fixed value.
struct WireField {
    // `value` is set for wire type 0 and `bytes` for types 1 and 2; the other one keeps its
    // default.
    std::uint32_t number = 0;
    std::uint8_t wire_type = 0;
    std::uint64_t value = 0;
    // A view into the message given to fields_of, not a copy, so that message must outlive the
    // field.
    ByteView bytes;
};

// Each byte gives seven bits, lowest group first, and `at` ends up just past the varint. The bytes
// AC 02 give 0x2C + (2 << 7) = 44 + 256 = 300.
inline std::uint64_t take_varint(ByteView data, std::size_t& at) {
    std::uint64_t value = 0;
    // The shifts 0, 7, ... 63 allow ten bytes; from the tenth only the lowest bit still fits into
    // the value.
    for (int shift = 0; at < data.size() && shift < 64; shift += 7) {
        const std::uint8_t byte = data[at++];
        value |= std::uint64_t{byte & 0x7Fu} << shift;
        if (byte < 0x80) return value;
    }
    // Reached when the data ends on a byte with its top bit set, or when ten bytes all have it.
    // FAIL ends the test case, so the return only satisfies the signature.
    FAIL("oracle: a varint runs past the end or past ten bytes");
    return 0;
}

/// The fields of a well-formed message, in order (wire types 0, 1 and 2).
inline std::vector<WireField> fields_of(ByteView data) {
    std::vector<WireField> out;
    std::size_t at = 0;
    while (at < data.size()) {
        // The key holds the field number above its three lowest bits and the wire type in them:
        // 0x12 is field 2 with type 2, 0x19 is field 3 with type 1.
        const std::uint64_t key = take_varint(data, at);
        WireField f{static_cast<std::uint32_t>(key >> 3), static_cast<std::uint8_t>(key & 7), 0, {}};
        if (f.wire_type == 0) {
            f.value = take_varint(data, at);
        } else if (f.wire_type == 1 || f.wire_type == 2) {
            // A fixed value has no length in front of it and takes eight bytes; a record starts
            // with its length as a varint.
            const std::size_t length = f.wire_type == 1 ? 8 : static_cast<std::size_t>(take_varint(data, at));
            // Compared with the bytes left rather than as at + length, which could wrap around for
            // a huge length. `at` never exceeds the size, so the subtraction cannot wrap.
            REQUIRE(length <= data.size() - at);
            f.bytes = data.subspan(at, length);
            at += length;
        } else {
            FAIL("oracle: a wire type the messages do not use");
        }
        // A number that occurs more than once gives one entry per occurrence, in message order;
        // the parse functions decide whether to append or replace.
        out.push_back(f);
    }
    return out;
}

// A packed record has no count of its own: values follow one another until the bytes end, and an
// empty record gives an empty list.
inline std::vector<std::uint64_t> varints_of(ByteView record) {
    std::vector<std::uint64_t> out;
    // The loop has no step because take_varint moves `at` itself.
    for (std::size_t at = 0; at < record.size();) out.push_back(take_varint(record, at));
    return out;
}

// Eight bytes per value, lowest byte first. Building the bits by shifts makes the result
// independent of the host's byte order: 00 00 00 00 00 00 08 40 becomes 0x4008000000000000, which
// is 3.0.
inline std::vector<double> doubles_of(ByteView record) {
    REQUIRE(record.size() % 8 == 0);
    std::vector<double> out;
    for (std::size_t at = 0; at < record.size(); at += 8) {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= std::uint64_t{record[at + i]} << (8 * i);
        out.push_back(std::bit_cast<double>(bits));
    }
    return out;
}

// An empty record passes the multiple-of-eight check in doubles_of, so at(0) is what makes it
// throw instead of reading nothing.
inline double double_of(ByteView eight) { return doubles_of(eight).at(0); }

inline std::string text_of(ByteView record) { return std::string(record.begin(), record.end()); }

// Values too large for T lose their high bits without a failure; 257 becomes 1 as a std::uint8_t.
template <class T>
std::vector<T> narrowed(const std::vector<std::uint64_t>& values) {
    return std::vector<T>(values.begin(), values.end());
}

// ---------------------------------------------------------------- messages

/// SerExpression, every list held.
struct SerExpression {
    std::uint32_t num_variables = 0;
    std::vector<std::uint8_t> active;
    double offset = 0.0;
    std::vector<double> linear;
    // In the layout's example, two rows of which row 0 holds 5.0 for neighbour 1 are stored as
    // size 2, indices {0}, neighborhoods {1}, values {5.0} and lengths {1}.
    std::uint32_t quad_size = 0;
    std::vector<std::uint32_t> quad_neighborhood_indices;
    std::vector<std::uint32_t> quad_neighborhoods;
    std::vector<double> quad_neighborhoods_values;
    std::vector<std::uint32_t> quad_neighborhoods_len;
    std::uint32_t ho_size = 0;
    std::vector<double> ho_values;
    std::vector<std::uint32_t> ho_indices;
    std::vector<std::uint32_t> ho_lens;

    // The lists are written as they stand, with no check that their lengths agree, so inconsistent
    // messages can be encoded too.
    [[nodiscard]] Bytes encode() const {
        using F = orvane::ser::ExpressionField;
        return orvane::ser::wire::encode_message([&](auto& w) {
            w.uint32(F::num_variables, num_variables);
            w.packed_bool(F::active, active);
            w.real(F::offset, offset);
            w.packed_double(F::linear, linear);
            w.uint32(F::quad_size, quad_size);
            w.packed_uint32(F::quad_neighborhood_indices, quad_neighborhood_indices);
            w.packed_uint32(F::quad_neighborhoods, quad_neighborhoods);
            w.packed_double(F::quad_neighborhoods_values, quad_neighborhoods_values);
            w.packed_uint32(F::quad_neighborhoods_len, quad_neighborhoods_len);
            w.uint32(F::ho_size, ho_size);
            w.packed_double(F::ho_values, ho_values);
            w.packed_uint32(F::ho_indices, ho_indices);
            w.packed_uint32(F::ho_lens, ho_lens);
        });
    }
    /// The fields of a well-formed message, each list packed (as writers write them).
    static SerExpression parse(ByteView data) {
        SerExpression m;
        for (const WireField& f : fields_of(data)) {
            // The numbers are spelled out instead of taken from ExpressionField, so a number
            // changed in the library shows up as a mismatch. A field that is absent keeps its zero
            // or empty default, and a repeated one replaces what came before.
            switch (f.number) {
                case 1: m.num_variables = static_cast<std::uint32_t>(f.value); break;
                case 2: m.active = narrowed<std::uint8_t>(varints_of(f.bytes)); break;
                case 3: m.offset = double_of(f.bytes); break;
                case 4: m.linear = doubles_of(f.bytes); break;
                case 5: m.quad_size = static_cast<std::uint32_t>(f.value); break;
                case 6: m.quad_neighborhood_indices = narrowed<std::uint32_t>(varints_of(f.bytes)); break;
                case 7: m.quad_neighborhoods = narrowed<std::uint32_t>(varints_of(f.bytes)); break;
                case 8: m.quad_neighborhoods_values = doubles_of(f.bytes); break;
                case 9: m.quad_neighborhoods_len = narrowed<std::uint32_t>(varints_of(f.bytes)); break;
                case 10: m.ho_size = static_cast<std::uint32_t>(f.value); break;
                case 11: m.ho_values = doubles_of(f.bytes); break;
                case 12: m.ho_indices = narrowed<std::uint32_t>(varints_of(f.bytes)); break;
                case 13: m.ho_lens = narrowed<std::uint32_t>(varints_of(f.bytes)); break;
                default: FAIL("oracle: an unknown expression field");
            }
        }
        return m;
    }

    // Doubles compare by value: a message holding a NaN is unequal even to itself, and 0.0 equals
    // -0.0. Compare the encoded bytes where such differences matter.
    friend bool operator==(const SerExpression&, const SerExpression&) = default;
};

/// SerConstraints, every list held.
struct SerConstraints {
    // The four lists run in parallel, entry i of each describing constraint i. push() adds one
    // entry to every list and so keeps them the same length.
    std::vector<Bytes> lhsides;
    std::vector<double> rhsides;
    std::vector<std::uint32_t> comparators;
    std::vector<std::string> names;

    // `lhs` is the left side already encoded; it is moved in and not examined.
    void push(Bytes lhs, double rhs, orvane::Comparator comparator, std::optional<std::string_view> name) {
        lhsides.push_back(std::move(lhs));
        rhsides.push_back(rhs);
        comparators.push_back(orvane::ser::comparator_code(comparator));
        // A constraint without a name still gets an entry, the library's placeholder, since a
        // skipped one would shift the later names.
        names.emplace_back(name.value_or(orvane::ser::unnamed_constraint_name));
    }
    [[nodiscard]] Bytes encode() const {
        using F = orvane::ser::ConstraintsField;
        return orvane::ser::wire::encode_message([&](auto& w) {
            w.repeated_bytes(F::lhsides, lhsides);
            w.packed_double(F::rhsides, rhsides);
            w.packed_uint32(F::comparators, comparators);
            w.repeated_string(F::names, names);
        });
    }
    static SerConstraints parse(ByteView data) {
        SerConstraints m;
        for (const WireField& f : fields_of(data)) {
            switch (f.number) {
                // Left sides and names come as one field per constraint and are appended in order,
                // whereas right sides and comparators each come as a single packed record.
                case 1: m.lhsides.emplace_back(f.bytes.begin(), f.bytes.end()); break;
                case 2: m.rhsides = doubles_of(f.bytes); break;
                case 3: m.comparators = narrowed<std::uint32_t>(varints_of(f.bytes)); break;
                case 4: m.names.push_back(text_of(f.bytes)); break;
                default: FAIL("oracle: an unknown constraints field");
            }
        }
        return m;
    }

    friend bool operator==(const SerConstraints&, const SerConstraints&) = default;
};

/// SerModel: the nested messages as bytes.
struct SerModel {
    // Nested messages are neither opened nor checked here, so equality compares them byte for
    // byte: the same content encoded with another term order counts as different.
    Bytes objective;
    Bytes constraints;
    Bytes environment;
    std::string name;
    std::string sense;

    [[nodiscard]] Bytes encode() const {
        using F = orvane::ser::ModelField;
        return orvane::ser::wire::encode_message([&](auto& w) {
            w.bytes(F::objective, objective);
            w.bytes(F::constraints, constraints);
            w.bytes(F::environment, environment);
            w.string(F::name, name);
            w.string(F::sense, sense);
        });
    }
    static SerModel parse(ByteView data) {
        SerModel m;
        for (const WireField& f : fields_of(data)) {
            // Copied because the field only views `data`, while the parsed model owns its bytes
            // and may outlive it.
            const Bytes bytes(f.bytes.begin(), f.bytes.end());
            switch (f.number) {
                case 1: m.objective = bytes; break;
                case 2: m.constraints = bytes; break;
                case 3: m.environment = bytes; break;
                case 4: m.name = text_of(f.bytes); break;
                case 5: m.sense = text_of(f.bytes); break;
                default: FAIL("oracle: an unknown model field");
            }
        }
        return m;
    }

    friend bool operator==(const SerModel&, const SerModel&) = default;
};

}  // namespace oracle
