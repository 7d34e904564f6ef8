// Expressions to and from SerExpression, and the Expression blob.
//
// Writing lays the sparse expression out in its documented dense form: one
// linear value and one active flag per slot, the quadratic rows that hold
// entries in ascending order (each row's entries by neighbour), and the
// higher-order terms in the expression's own (insertion) order.
//
// Reading binds the result to an environment the caller names and compares
// no index with that environment. What the stored lists may contradict:
//   - a listed quadratic row at or past the stored row count, or an entry
//     position past the neighbour or coefficient list, is a fatal error
//     ("index out of bounds: the len is {len} but the index is {index}");
//   - higher-order indices that run past the flattened index list are a
//     fatal error ("range end index {end} out of range for slice of length {len}");
//   - every other contradiction of an expression's invariants is a decode
//     error with one of these texts (rows must be listed in ascending order
//     and each row's neighbours ascending, as the writer lists them):
//       "expression message holds {n} linear coefficients but {m} active flags"
//       "expression message counts {n} active variables but flags {m}"
//       "expression message gives {q} quadratic rows for {n} variable slots"
//       "expression message holds a quadratic entry ({i}, {j}) on an inactive variable"
//       "expression message holds a quadratic entry ({i}, {j}) below its row"
//       "expression message lists quadratic row {i} after row {j}"
//       "expression message lists the neighbours of quadratic row {i} out of order"
//       "expression message holds a higher-order term without indices"
//       "expression message holds a higher-order term on the inactive variable {i}"
//       "expression message holds {n} higher-order coefficients but {m} term degrees"
//       "expression message counts {n} higher-order terms but holds {m}"
//       "expression message holds {n} higher-order indices but its term degrees sum to {m}"
// Checks run in reading order (dense arrays, listed rows, term counts,
// terms, leftover indices) and the first contradiction met decides the outcome.
// A row count of 0 means no quadratic part whatever fields 6 to 9 hold, and
// a term count of 0 no higher-order part whatever fields 11 to 13 hold;
// otherwise the term count, the coefficients and the degrees agree, so a
// decoded higher-order part is never present but empty.
// Nothing is reserved from a stored count: every allocation follows the
// lists actually read.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/environment/environment.hpp"
#include "core/expression/expression_box.hpp"
#include "core/expression/expression_fwd.hpp"
#include "serialization/bytes.hpp"
#include "serialization/envelope.hpp"
#include "serialization/ser_error.hpp"
#include "serialization/messages/expression_message.hpp"

namespace orvane::ser {

/// The message of `e`: dense linear values and flags, quadratic rows with
/// entries ascending, higher-order terms in insertion order. A count beyond
/// 32 bits (active variables, rows, row length, terms, term length) is a
/// fatal error. O(size + stored terms).
[[nodiscard]] SerExpression expression_to_ser(const Expression& e);

/// The expression of `m` (a SerExpression or a SerExpressionView), bound to
/// `env`, or a decode error text; panics as the file comment says. The dense
/// arrays are read slot by slot into the sparse form the expression keeps,
/// so what is allocated follows the active slots and the stored terms.
/// O(slots + entries + total term length).
template <class Message>
[[nodiscard]] std::expected<ExpressionBox, SerError> expression_from_ser(const Message& m, EnvHandle env);
extern template std::expected<ExpressionBox, SerError> expression_from_ser(const SerExpression&, EnvHandle);
extern template std::expected<ExpressionBox, SerError> expression_from_ser(const SerExpressionView&, EnvHandle);

/// Parses `payload` and rebuilds the expression bound to `env`: the wire
/// reader's text (naming SerExpression and the field) or
/// expression_from_ser's. O(n) in the input.
[[nodiscard]] std::expected<ExpressionBox, SerError> decode_expression(ByteView payload, EnvHandle env);

/// The Expression blob of `e`: its message in the compression layer and an
/// envelope of version 0, written once into `out`'s room without the dense
/// message held beside it (see write_blob). Fails with the compressor's
/// message or payload_too_large.
[[nodiscard]] std::expected<void, SerError> encode_expression(const Expression& e, std::optional<bool> compress,
                                                              std::optional<std::int32_t> level, BlobOutput& out);
/// The same blob as bytes of its own.
[[nodiscard]] std::expected<Bytes, SerError> encode_expression(const Expression& e,
                                                                       std::optional<bool> compress,
                                                                       std::optional<std::int32_t> level);

}  // namespace orvane::ser
