#include "translator/solution/qctrl_samples.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include "core/panic.hpp"

namespace orvane {
namespace {

/// The text inside the leftmost match of `\[([^\]]+)\]`, or nullopt. The
/// match starting at a '[' ends at the first ']' after it and needs at least
/// one character between them. O(key length).
std::optional<std::string_view> bracketed_text(std::string_view key) {
    for (std::size_t open = key.find('['); open != std::string_view::npos; open = key.find('[', open + 1)) {
        const std::size_t close = key.find(']', open + 1);
        // No ']' after this '[' means none after any later one either.
        if (close == std::string_view::npos) return std::nullopt;
        if (close > open + 1) return key.substr(open + 1, close - open - 1);
    }
    return std::nullopt;
}

/// For each bracket number below `limit`, the bit position of the last key
/// bearing it. Every key is parsed, whatever its number: a larger number is
/// never looked up but a malformed one is still fatal. O(key bytes + limit).
std::vector<std::optional<std::uint64_t>> positions_by_number(const KeyPositions& index_map, std::size_t limit) {
    std::vector<std::optional<std::uint64_t>> positions(limit);
    for (const auto& [key, position] : index_map) {
        const std::uint64_t number = parse_bracket_number(key);
        if (number < limit) positions[number] = position;
    }
    return positions;
}

/// The values of `bits` as the columns read them: value i is the digit at
/// the bit position of the key numbered i. Fatal errors: a character that is
/// no decimal digit, a value without a key, a position at or past the end.
/// O(bits).
std::vector<std::uint64_t> bitstring_to_sample(std::string_view bits,
                                               const std::vector<std::optional<std::uint64_t>>& positions) {
    const std::size_t n = bits.size();
    for (std::size_t p = 0; p < n; ++p)
        if (bits[p] < '0' || bits[p] > '9') [[unlikely]]
            panic("bitstring '" + std::string(bits) + "': the character at position " + std::to_string(p) +
                  " is not a decimal digit");
    std::vector<std::uint64_t> sample(n);
    for (std::size_t i = 0; i < n; ++i) {
        // positions holds an entry for every index below the longest bitstring.
        const std::optional<std::uint64_t>& p = positions[i];
        if (!p) [[unlikely]]
            panic("bitstring '" + std::string(bits) + "': no variable key holds the index " + std::to_string(i));
        if (*p >= n) [[unlikely]]
            panic("bitstring '" + std::string(bits) + "': the key of index " + std::to_string(i) +
                  " maps to bit position " + std::to_string(*p) + ", beyond its length " + std::to_string(n));
        sample[i] = static_cast<std::uint64_t>(bits[*p] - '0');
    }
    return sample;
}

}  // namespace

std::expected<void, ResultTranslationError> check_qctrl_entries(const QctrlEntries& entries) {
    namespace err = result_translation_error;
    if (!entries.solution_bitstring) return std::unexpected(err::missing_result_entry("solution_bitstring"));
    if (!entries.solution_bitstring_cost)
        return std::unexpected(err::missing_result_entry("solution_bitstring_cost"));
    if (!entries.final_bitstring_distribution)
        return std::unexpected(err::missing_result_entry("final_bitstring_distribution"));
    if (!entries.variables_to_bitstring_index_map)
        return std::unexpected(err::missing_result_entry("variables_to_bitstring_index_map"));
    return {};
}

std::uint64_t parse_bracket_number(std::string_view key) {
    const auto text = bracketed_text(key);
    if (!text) panic("variable key '" + std::string(key) + "' holds no bracketed index");
    std::string_view digits = *text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint64_t number = 0;
    const char* end = digits.data() + digits.size();
    // from_chars takes neither a sign nor spaces: digits only.
    const auto [ptr, ec] = std::from_chars(digits.data(), end, number);
    if (digits.empty() || ec != std::errc{} || ptr != end)
        panic("variable key '" + std::string(key) + "': the bracketed index '" + std::string(*text) +
              "' is not an unsigned 64-bit integer");
    return number;
}

std::expected<Solution, SolutionError> qctrl_samples_to_solution(const BitstringCounts& distribution,
                                                                 const KeyPositions& index_map,
                                                                 std::optional<Timing> timing, const EnvHandle& env) {
    std::size_t longest = 0;
    for (std::size_t r = 0; r < distribution.size(); ++r) longest = std::max(longest, distribution.bits(r).size());
    const auto positions = positions_by_number(index_map, longest);

    std::vector<std::vector<std::uint64_t>> rows;
    std::vector<std::uint64_t> counts;
    rows.reserve(distribution.size());
    counts.reserve(distribution.size());
    for (std::size_t r = 0; r < distribution.size(); ++r) {
        rows.push_back(bitstring_to_sample(distribution.bits(r), positions));
        counts.push_back(distribution.count(r));
    }
    return Solution::from_u64_rows(rows, counts, std::move(timing), env);
}

}  // namespace orvane
