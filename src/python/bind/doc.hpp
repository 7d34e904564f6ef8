// Docstrings put together at compile time from shared pieces.
//
//   constexpr auto to_ek_doc = bind::join_doc("to_ek(x)\n--\n\n", shared_part, "last line");
//   ... bind::fastcall<to_ek>("to_ek", to_ek_doc.data()) ...
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace bind {

/// The characters of a piece, without its terminating NUL.
template <class Piece>
consteval std::size_t doc_piece_length() {
    if constexpr (std::is_array_v<Piece>)
        return std::extent_v<Piece> - 1;
    else
        return std::tuple_size_v<Piece> - 1;
}

/// The texts one after the other, as one NUL-terminated array of chars.
/// Each piece is a string literal or the result of another join_doc.
template <class... Piece>
consteval auto join_doc(const Piece&... pieces) {
    constexpr std::size_t length = (0 + ... + doc_piece_length<Piece>());
    std::array<char, length + 1> out{};
    std::size_t at = 0;
    const auto append = [&out, &at](const auto& piece) {
        for (std::size_t i = 0; i + 1 < std::size(piece); ++i) out[at++] = piece[i];
    };
    (append(pieces), ...);
    return out;
}

}  // namespace bind
