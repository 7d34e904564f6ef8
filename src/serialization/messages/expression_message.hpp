// SerExpression: the payload of an Expression blob, and the form in which a
// model stores its objective and every left-hand side of its constraints.
//
// The message mirrors the documented model of an expression: the dense
// linear coefficients and active flags, the quadratic rows that hold entries
// (row index, entry count, then the entries' neighbours and coefficients row
// after row) and the higher-order terms (coefficient, index count, then the
// indices term after term). The struct is plain data: the lengths of the
// lists are compared with nothing here; the conversion to an expression
// decides what a contradiction means. See proto/messages.proto.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "core/variable/varid.hpp"
#include "serialization/bytes.hpp"
#include "serialization/wire/decode_error.hpp"
#include "serialization/wire/input.hpp"
#include "serialization/wire/packed_view.hpp"

namespace orvane::ser {

enum class ExpressionField : std::uint32_t {
    num_variables = 1,
    active = 2,
    offset = 3,
    linear = 4,
    quad_size = 5,
    quad_neighborhood_indices = 6,
    quad_neighborhoods = 7,
    quad_neighborhoods_values = 8,
    quad_neighborhoods_len = 9,
    ho_size = 10,
    ho_values = 11,
    ho_indices = 12,
    ho_lens = 13,
};
constexpr std::string_view message_name(ExpressionField) { return "SerExpression"; }
constexpr std::string_view field_name(ExpressionField f) {
    switch (f) {
        case ExpressionField::num_variables: return "num_variables";
        case ExpressionField::active: return "active";
        case ExpressionField::offset: return "offset";
        case ExpressionField::linear: return "linear";
        case ExpressionField::quad_size: return "quad_size";
        case ExpressionField::quad_neighborhood_indices: return "quad_neighborhood_indices";
        case ExpressionField::quad_neighborhoods: return "quad_neighborhoods";
        case ExpressionField::quad_neighborhoods_values: return "quad_neighborhoods_values";
        case ExpressionField::quad_neighborhoods_len: return "quad_neighborhoods_len";
        case ExpressionField::ho_size: return "ho_size";
        case ExpressionField::ho_values: return "ho_values";
        case ExpressionField::ho_indices: return "ho_indices";
        case ExpressionField::ho_lens: return "ho_lens";
    }
    return "?";
}

/// Flags kept as the positions of the set ones and the number of all: the
/// active flags of an expression read without memory for each slot.
struct SetFlags {
    std::vector<VarId> set;          ///< positions of the true flags below 2^32, ascending
    std::uint64_t count = 0;         ///< flags read
    std::uint64_t set_beyond_ids = 0;  ///< true flags at 2^32 or past it (no variable id)

    void push_back(bool flag) {
        if (flag) {
            if (count <= UINT32_MAX) set.push_back(varid_from_index(static_cast<std::uint32_t>(count)));
            else ++set_beyond_ids;
        }
        ++count;
    }
    [[nodiscard]] std::uint64_t size() const noexcept { return count; }
};

/// One expression as stored. Every list is written packed. `Flags` and
/// `Values` hold the two dense lists: as lists (SerExpression), or, when
/// read, as the set flags and views of the values in the input
/// (SerExpressionView, valid while the input is).
template <class Flags, class Values>
struct BasicSerExpression {
    std::uint32_t num_variables = 0;                      ///< count of active variables
    Flags active;                                         ///< 1 for an active variable index, else 0
    double offset = 0.0;                                  ///< the constant
    Values linear;                                        ///< coefficient per variable index
    std::uint32_t quad_size = 0;                          ///< quadratic rows; 0: no quadratic part
    std::vector<std::uint32_t> quad_neighborhood_indices; ///< rows holding entries, ascending
    std::vector<std::uint32_t> quad_neighborhoods;        ///< neighbour of each entry, row after row
    std::vector<double> quad_neighborhoods_values;        ///< coefficient of each entry, parallel
    std::vector<std::uint32_t> quad_neighborhoods_len;    ///< entries per listed row
    std::uint32_t ho_size = 0;                            ///< higher-order terms; 0: no such part
    std::vector<double> ho_values;                        ///< coefficient per term
    std::vector<std::uint32_t> ho_indices;                ///< indices of all terms, term after term
    std::vector<std::uint32_t> ho_lens;                   ///< index count per term

    /// The canonical encoding (fields in number order, defaults left out).
    /// O(n) in the stored values.
    [[nodiscard]] Bytes encode() const
        requires std::same_as<Values, std::vector<double>>;
    /// Parses a SerExpression; failures name the message and field. O(n) in the input.
    [[nodiscard]] static std::expected<BasicSerExpression, wire::DecodeError> decode(wire::Input input);

    friend bool operator==(const BasicSerExpression&, const BasicSerExpression&) = default;
};

/// An expression as written, or read into lists.
using SerExpression = BasicSerExpression<std::vector<std::uint8_t>, std::vector<double>>;
/// An expression as read for conversion: the set flags, the values viewing the input.
using SerExpressionView = BasicSerExpression<SetFlags, wire::PackedView<double>>;

extern template struct BasicSerExpression<std::vector<std::uint8_t>, std::vector<double>>;
extern template struct BasicSerExpression<SetFlags, wire::PackedView<double>>;

}  // namespace orvane::ser
