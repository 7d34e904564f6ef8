// Sqids short ids: lists of unsigned numbers written as short texts.
//
// The published Sqids algorithm at its default settings only: the alphabet
// a-z, A-Z, 0-9 in that order, no minimum length, the default blocklist. The
// blocklist is the `sqids` package's own word list, read at build time by
// tools/gen_sqids_blocklist.py. Only encoding is provided; nothing in the core
// reads these ids back.
//
// Environments use the encoding of a variable's id to derive a fresh name when
// a name is already taken, so its output must match the reference encoder's
// text for text.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

/// Why a Sqids encoding failed.
enum class SqidsError : std::uint8_t {
    max_attempts,  ///< every rotation of the alphabet gave a blocked id
};

/// The reference encoder's message for `error`.
[[nodiscard]] std::string_view sqids_error_text(SqidsError error) noexcept;

/// The Sqids id of `numbers`; the empty list gives the empty text. Accepts the
/// whole 64-bit range. Fails only when each of the alphabet-size + 1 attempts
/// yields a blocked id. Each attempt costs O(n) for n numbers plus one scan of
/// the blocklist over the id; more than one attempt is rare.
[[nodiscard]] std::expected<std::string, SqidsError> sqids_encode(std::span<const std::uint64_t> numbers);

/// The Sqids id of the one-element list [number].
[[nodiscard]] std::expected<std::string, SqidsError> sqids_encode(std::uint64_t number);

/// Whether the default blocklist refuses `id` (compared case-insensitively):
/// a three-character id when it equals a three-character word; a longer id
/// when it starts or ends with a longer word that holds a digit, or contains a
/// longer word that holds none. Ids shorter than three characters are never
/// refused.
[[nodiscard]] bool sqids_is_blocked(std::string_view id);

}  // namespace orvane
