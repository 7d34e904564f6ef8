#include "core/util/sqids.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace orvane {
namespace {

constexpr std::string_view default_alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t alphabet_size = default_alphabet.size();
using Alphabet = std::array<char, alphabet_size>;

/// The words exactly as the sqids package ships them (generated at build time).
constexpr std::string_view blocklist_words[] = {
#include "sqids_blocklist.inc"
};

constexpr std::size_t code(char c) noexcept { return static_cast<unsigned char>(c); }

constexpr char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

/// The algorithm's deterministic shuffle; both the starting alphabet and the
/// alphabet between two numbers of one id go through it.
constexpr void shuffle(Alphabet& chars) noexcept {
    for (std::size_t i = 0, j = alphabet_size - 1; j > 0; ++i, --j) {
        const std::size_t r = (i * j + code(chars[i]) + code(chars[j])) % alphabet_size;
        std::swap(chars[i], chars[r]);
    }
}

constexpr Alphabet shuffled_default_alphabet() noexcept {
    Alphabet chars{};
    std::ranges::copy(default_alphabet, chars.begin());
    shuffle(chars);
    return chars;
}

/// The encoder's alphabet: the default one, shuffled once.
constexpr Alphabet base_alphabet = shuffled_default_alphabet();
static_assert(std::string_view(base_alphabet.data(), 4) == "fwjB", "shuffle of the default alphabet");

/// The blocklist split by how a word is matched, lower-cased, each part sorted.
/// Words shorter than three characters and words with a character outside the
/// (lower-cased) alphabet can never match and are left out.
struct Blocklist {
    std::vector<std::string> exact;     ///< three characters: equal to a three-character id
    std::vector<std::string> at_ends;   ///< longer, with a digit: prefix or suffix of the id
    std::vector<std::string> anywhere;  ///< longer, without digits: anywhere in the id
};

Blocklist build_blocklist() {
    std::array<bool, 256> in_alphabet{};
    for (const char c : default_alphabet) in_alphabet[code(ascii_lower(c))] = true;

    Blocklist out;
    for (const std::string_view word : blocklist_words) {
        if (word.size() < 3) continue;
        std::string lower(word);
        std::ranges::transform(lower, lower.begin(), ascii_lower);
        if (!std::ranges::all_of(lower, [&](char c) { return in_alphabet[code(c)]; })) continue;
        if (lower.size() == 3) {
            out.exact.push_back(std::move(lower));
        } else if (std::ranges::any_of(lower, is_digit)) {
            out.at_ends.push_back(std::move(lower));
        } else {
            out.anywhere.push_back(std::move(lower));
        }
    }
    for (auto* part : {&out.exact, &out.at_ends, &out.anywhere}) {
        std::ranges::sort(*part);
        part->erase(std::ranges::unique(*part).begin(), part->end());
    }
    return out;
}

const Blocklist& blocklist() {
    static const Blocklist list = build_blocklist();
    return list;
}

/// Appends `value` written in the digits `digits`, most significant first.
void append_number(std::string& out, std::uint64_t value, std::span<const char> digits) {
    // 64 bits in base 61 take at most 11 digits.
    std::array<char, 64> buffer{};
    std::size_t start = buffer.size();
    do {
        buffer[--start] = digits[value % digits.size()];
        value /= digits.size();
    } while (value != 0);
    out.append(buffer.data() + start, buffer.size() - start);
}

/// One attempt of the encoder: the id of `numbers` with the alphabet rotated
/// `increment` places further than the numbers alone decide.
std::string encode_attempt(std::span<const std::uint64_t> numbers, std::size_t increment) {
    // Kept reduced at each step, so no list length can overflow the sum.
    std::size_t offset = numbers.size() % alphabet_size;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        offset += code(base_alphabet[numbers[i] % alphabet_size]) + i % alphabet_size;
        offset %= alphabet_size;
    }
    offset = (offset + increment) % alphabet_size;

    Alphabet alphabet{};
    std::ranges::rotate_copy(base_alphabet, base_alphabet.begin() + static_cast<std::ptrdiff_t>(offset),
                             alphabet.begin());
    const char prefix = alphabet[0];
    std::ranges::reverse(alphabet);

    std::string id;
    id.reserve(1 + numbers.size() * 12);
    id.push_back(prefix);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // The first character separates numbers; the rest are the digits.
        append_number(id, numbers[i], std::span<const char>(alphabet).subspan(1));
        if (i + 1 < numbers.size()) {
            id.push_back(alphabet[0]);
            shuffle(alphabet);
        }
    }
    return id;
}

}  // namespace

// ---------------------------------------------------------------------------

std::string_view sqids_error_text(SqidsError error) noexcept {
    switch (error) {
        case SqidsError::max_attempts: return "Reached max attempts to re-generate the ID";
    }
    return "unknown Sqids error";
}

bool sqids_is_blocked(std::string_view id) {
    if (id.size() < 3) return false;
    std::string lower(id);
    std::ranges::transform(lower, lower.begin(), ascii_lower);
    const Blocklist& list = blocklist();
    if (lower.size() == 3) return std::ranges::binary_search(list.exact, lower);
    const std::string_view text = lower;
    for (const std::string& word : list.at_ends) {
        if (text.starts_with(word) || text.ends_with(word)) return true;
    }
    for (const std::string& word : list.anywhere) {
        if (text.find(word) != std::string_view::npos) return true;
    }
    return false;
}

std::expected<std::string, SqidsError> sqids_encode(std::span<const std::uint64_t> numbers) {
    if (numbers.empty()) return std::string();
    // The reference gives up once the rotation has gone past a full turn.
    for (std::size_t increment = 0; increment <= alphabet_size; ++increment) {
        std::string id = encode_attempt(numbers, increment);
        if (!sqids_is_blocked(id)) return id;
    }
    return std::unexpected(SqidsError::max_attempts);
}

std::expected<std::string, SqidsError> sqids_encode(std::uint64_t number) {
    return sqids_encode(std::span<const std::uint64_t>(&number, 1));
}

}  // namespace orvane
