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
// A row length of 0 (a listed row without entries, which the writer never
// lists) is refused as it arrives, before anything the whole message decides:
//   "expression message lists a quadratic row without entries (row length {k} is 0)"
// The other checks run in reading order (dense arrays, the counts of the
// quadratic lists, listed rows, term counts, terms, leftover indices) and
// the first contradiction met decides the outcome, so how far each list is
// used follows from the counts alone.
// The term count, the coefficients and the degrees agree, so a decoded
// higher-order part is never present but empty.
// A row count of 0 with any of fields 6 to 9 holding values, and a term
// count of 0 with any of fields 11 to 13 holding values, are refused, as
// are listed rows and row lengths of different counts (before any entry is
// read) and entries past what the rows' lengths take: lists the rest of the
// message cannot use:
//   "expression message holds {n} values of quadratic lists but no quadratic rows"
//   "expression message lists {n} quadratic rows but {m} row lengths"
//   "expression message holds {n} quadratic neighbours and {m} coefficients but its rows hold {k} entries"
//   "expression message holds {n} values of higher-order lists but no higher-order terms"
// Nothing is reserved from a stored count: every allocation follows the
// lists actually read, and lists are held only as far as the others use them.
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
#include "serialization/read/decode_tuning.hpp"
#include "serialization/ser_error.hpp"
#include "serialization/messages/expression_message.hpp"
#include "serialization/read/held_lists.hpp"
#include "serialization/read/outcome.hpp"

namespace orvane::ser {

/// The expression of `m`, bound to `env`, or a decode error text; panics
/// as the file comment says. Takes the coefficients that came before
/// their flags into sparse form. O(active slots + changes + entries +
/// total term length).
[[nodiscard]] std::expected<ExpressionBox, SerError> expression_from_read(ExpressionRead& m, EnvHandle env);

/// Reads an expression message from `r` into `m`: the reader's failure,
/// or a refusal met while reading, if any.
[[nodiscard]] std::optional<SerError> read_expression_into(wire::Reader<ExpressionField>& r, DecodePass& pass,
                                                           ExpressionRead& m);

/// The expression of `m`, read without failure, bound to `env`: what
/// expression_from_read makes of it (a fatal error kept), or incomplete
/// when the pass held less than it uses.
[[nodiscard]] Outcome<ExpressionBox> expression_of_read(ExpressionRead& m, const EnvHandle& env);

/// Reads an expression message from `r` and rebuilds it bound to `env`:
/// read_expression_into, then expression_of_read.
[[nodiscard]] Outcome<ExpressionBox> read_expression(wire::Reader<ExpressionField>& r, DecodePass& pass,
                                                     const EnvHandle& env);

/// What a rebuilt expression holds, for a margin that pays for keeping it:
/// held_bytes_of_nothing for its box and parts, and what each stored item
/// takes. O(quadratic rows).
[[nodiscard]] std::uint64_t held_bytes(const Expression& e);
/// What an expression without terms holds, or an outcome kept in place of one.
inline constexpr std::uint64_t held_bytes_of_nothing = 256;

/// Expression.decode of a whole blob into `env`. O(payload).
[[nodiscard]] std::expected<ExpressionBox, SerError> decode_expression_blob(ByteView blob, const EnvHandle& env,
                                                                            const DecodeTuning& tuning = {});

/// Expression.decode of a payload held whole (no layers). O(payload).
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
