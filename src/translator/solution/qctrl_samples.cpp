#include "translator/solution/qctrl_samples.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <limits>
#include <numeric>
#include <string>

#include "core/panic.hpp"
#include "translator/solution/column_fill.hpp"
#include "translator/solution/strided.hpp"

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

/// Reads bitstrings into samples: value i of a sample is the digit at the
/// bit position of the key numbered i.
class SampleReader {
public:
    explicit SampleReader(std::vector<std::optional<std::uint64_t>> positions) : positions_(std::move(positions)) {}

    /// Whether every character of `text` is a decimal digit. O(text), vectorised.
    static bool all_digits(std::string_view text) noexcept {
        unsigned char outside = 0;
        for (const char c : text) outside |= static_cast<unsigned char>(static_cast<unsigned char>(c - '0') > 9);
        return outside == 0;
    }

    /// Appends the sample of `bits` to `out`. Fatal errors: a character that
    /// is no decimal digit (not looked for when `digits_checked`), a value
    /// without a key, a position at or past the end. O(bits), plus O(bits)
    /// when its length differs from the last one.
    void append(std::string_view bits, bool digits_checked, std::vector<std::uint8_t>& out) {
        const std::size_t n = bits.size();
        if (!digits_checked && !all_digits(bits)) [[unlikely]] {
            const std::size_t p = static_cast<std::size_t>(
                std::find_if(bits.begin(), bits.end(), [](char c) { return c < '0' || c > '9'; }) - bits.begin());
            panic("bitstring '" + std::string(bits) + "': the character at position " + std::to_string(p) +
                  " is not a decimal digit");
        }
        if (n != checked_length_) check_positions(bits);
        const std::size_t first = out.size();
        out.resize(first + n);
        std::uint8_t* sample = out.data() + first;
        for (std::size_t i = 0; i < n; ++i) sample[i] = static_cast<std::uint8_t>(bits[gather_[i]] - '0');
    }

private:
    /// Whether every index below the length of `bits` has a key whose bit
    /// position lies within it; fatal otherwise. The positions are kept for
    /// the next bitstrings of that length. O(bits).
    void check_positions(std::string_view bits) {
        const std::size_t n = bits.size();
        gather_.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            // positions_ holds an entry for every index below the longest bitstring.
            const std::optional<std::uint64_t>& p = positions_[i];
            if (!p) [[unlikely]]
                panic("bitstring '" + std::string(bits) + "': no variable key holds the index " + std::to_string(i));
            if (*p >= n) [[unlikely]]
                panic("bitstring '" + std::string(bits) + "': the key of index " + std::to_string(i) +
                      " maps to bit position " + std::to_string(*p) + ", beyond its length " + std::to_string(n));
            gather_[i] = static_cast<std::size_t>(*p);
        }
        checked_length_ = n;
    }

    std::vector<std::optional<std::uint64_t>> positions_;
    std::vector<std::size_t> gather_;  ///< the checked positions for bitstrings of checked_length_
    std::size_t checked_length_ = std::numeric_limits<std::size_t>::max();
};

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
    const std::size_t rows = distribution.size();
    std::size_t longest = 0;
    for (std::size_t r = 0; r < rows; ++r) longest = std::max(longest, distribution.bits(r).size());
    SampleReader reader(positions_by_number(index_map, longest));
    // Every sample, one after the other: as many digits as the bitstrings
    // hold characters.
    std::vector<std::uint8_t> digits;
    digits.reserve(distribution.all_bits().size());
    // Mostly every character is a digit: one pass over all of them spares
    // the test per bitstring, which otherwise keeps the errors in order.
    const bool digits_checked = SampleReader::all_digits(distribution.all_bits());
    for (std::size_t r = 0; r < rows; ++r) reader.append(distribution.bits(r), digits_checked, digits);

    Solution s;
    s.add_env_columns(env, 0);
    s.variable_names = variable_names(env);
    s.timing = std::move(timing);
    const std::size_t columns = s.samples.size();
    for (std::size_t r = 0; r < rows; ++r)
        if (distribution.bits(r).size() != columns) return std::unexpected(solution_error::sample_incorrect_length());
    // The rows are those of Solution::from_u64_rows, filled a column at a
    // time: a digit fits every column type, so no value is refused.
    const StridedTable<std::uint8_t> table{reinterpret_cast<const std::byte*>(digits.data()), rows, columns,
                                           static_cast<std::ptrdiff_t>(columns), 1};
    std::vector<std::size_t> source(columns);
    std::iota(source.begin(), source.end(), std::size_t{0});
    const bool filled = fill_columns(s.samples, table, source, rows);
    ORVANE_CHECK(filled, "a bitstring digit that does not fit its column");
    s.counts.reserve(rows);
    for (std::size_t r = 0; r < rows; ++r) s.counts.push_back(distribution.count(r));
    s.n_samples = rows;
    return s;
}

}  // namespace orvane
