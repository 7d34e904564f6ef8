// SerExpression: the payload of an Expression blob, and the form in which a
// model stores its objective and every left-hand side of its constraints
// (written by ExpressionMessageWriter, read by read_expression_message in
// expression_message.hpp).
//
// The message mirrors the documented model of an expression: the dense
// linear coefficients and active flags, the quadratic rows that hold entries
// (row index, entry count, then the entries' neighbours and coefficients row
// after row) and the higher-order terms (coefficient, index count, then the
// indices term after term). See proto/messages.proto.
#pragma once

#include <cstdint>

#include "serialization/wire/field.hpp"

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
inline constexpr wire::MessageSpec<ExpressionField, 13> expression_spec{"SerExpression", {{
    {ExpressionField::num_variables, "num_variables", wire::FieldKind::varint},
    {ExpressionField::active, "active", wire::FieldKind::packed},
    {ExpressionField::offset, "offset", wire::FieldKind::fixed64},
    {ExpressionField::linear, "linear", wire::FieldKind::packed},
    {ExpressionField::quad_size, "quad_size", wire::FieldKind::varint},
    {ExpressionField::quad_neighborhood_indices, "quad_neighborhood_indices", wire::FieldKind::packed},
    {ExpressionField::quad_neighborhoods, "quad_neighborhoods", wire::FieldKind::packed},
    {ExpressionField::quad_neighborhoods_values, "quad_neighborhoods_values", wire::FieldKind::packed},
    {ExpressionField::quad_neighborhoods_len, "quad_neighborhoods_len", wire::FieldKind::packed},
    {ExpressionField::ho_size, "ho_size", wire::FieldKind::varint},
    {ExpressionField::ho_values, "ho_values", wire::FieldKind::packed},
    {ExpressionField::ho_indices, "ho_indices", wire::FieldKind::packed},
    {ExpressionField::ho_lens, "ho_lens", wire::FieldKind::packed},
}}};
constexpr const auto& message_spec(ExpressionField) noexcept { return expression_spec; }
static_assert(expression_spec.well_formed());

}  // namespace orvane::ser
