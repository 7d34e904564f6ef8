// Maps keyed by text that are searched with a std::string_view.
//
// The hash and the equality accept std::string and std::string_view alike,
// so a lookup by view allocates nothing. The hash is the standard library's
// hash of the characters, the same value std::hash<std::string> gives.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvane {

/// Hashes std::string and std::string_view alike (transparent lookup).
///
/// Deliberately not noexcept: libstdc++ then keeps each key's hash in its
/// node (as it does for std::hash<std::string>), so a lookup that walks a
/// bucket compares stored hashes instead of hashing every key it passes.
/// Where the entries lie, and so the order of iteration, is the same.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

/// An unordered map from text keys, searchable by std::string_view.
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

}  // namespace orvane
