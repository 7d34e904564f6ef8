#include "translator/lp/lp_names.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ranges>
#include <string>

#include "core/text/unicode.hpp"
#include "core/text/white_space.hpp"
#include "translator/lp/lp_keyword.hpp"

namespace orvane {
namespace {

constexpr char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

constexpr bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/// Up to eight letters in one word, in lower case, the rest zero; 0 when
/// `text` holds anything else or more than eight. Equal words are equal texts.
constexpr std::uint64_t packed_letters(std::string_view text) noexcept {
    if (text.size() > 8) return 0;
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_ascii_letter(text[i])) return 0;
        word |= std::uint64_t{static_cast<unsigned char>(text[i] | 0x20)} << (8 * i);
    }
    return word;
}

/// Every keyword that LP readers take at the start of a line: our reader's
/// headers and end, and the headers of others. A blank stands for any run of
/// white space.
constexpr auto kSectionKeywords = [] {
    std::array<std::string_view, kLpHeaders.size() + 1 + kLpOtherReadersHeaders.size()> out{};
    auto at = std::ranges::transform(kLpHeaders, out.begin(), &LpHeaderKeyword::keyword).out;
    *at++ = kLpEnd;
    std::ranges::copy(kLpOtherReadersHeaders, at);
    return out;
}();

constexpr bool is_one_word(std::string_view keyword) noexcept {
    return std::ranges::all_of(keyword, is_ascii_letter);
}

/// The keywords a variable name can be: those of one word of letters.
constexpr auto kVariableKeywords = [] {
    std::array<std::string_view, std::ranges::count_if(kSectionKeywords, is_one_word)> out{};
    std::ranges::copy_if(kSectionKeywords, out.begin(), is_one_word);
    return out;
}();

/// kVariableKeywords packed (packed_letters); 0 for those of more than eight letters.
constexpr auto kPackedVariableKeywords = [] {
    std::array<std::uint64_t, kVariableKeywords.size()> out{};
    std::ranges::transform(kVariableKeywords, out.begin(), packed_letters);
    return out;
}();

struct KeywordPair {
    std::string_view first, second;
};

/// The keywords of two words, cut at their blank.
constexpr auto kKeywordPairs = [] {
    constexpr auto two_words = [](std::string_view keyword) { return keyword.find(' ') != std::string_view::npos; };
    std::array<KeywordPair, std::ranges::count_if(kSectionKeywords, two_words)> out{};
    std::size_t i = 0;
    for (const std::string_view keyword : kSectionKeywords) {
        const std::size_t blank = keyword.find(' ');
        if (blank != std::string_view::npos) out[i++] = {keyword.substr(0, blank), keyword.substr(blank + 1)};
    }
    return out;
}();

bool equals_without_case(std::string_view text, std::string_view lower) noexcept {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (ascii_lower(text[i]) != lower[i]) return false;
    return true;
}

bool is_variable_keyword(std::string_view name) noexcept {
    if (name.size() > 8)
        return std::ranges::any_of(kVariableKeywords, [&](std::string_view k) { return equals_without_case(name, k); });
    const std::uint64_t word = packed_letters(name);
    return word != 0 && std::ranges::find(kPackedVariableKeywords, word) != kPackedVariableKeywords.end();
}

// The characters of a constraint name that LP readers take for the end of
// the name and the start of something else (kByteFlags marks them): ':', '\\',
// '<', '>', '=', '+', '-', '['. SCIP reads ':' as a variable where a term may
// stand, so before it a name ending in a sign or holding one ('a-1', 'x+ 2',
// 'e[') makes a whole constraint: ' a-1: -2 x >= 1' is 'a - 1 (:) - 2 x >= 1'.

std::string name_end_reason(char c) {
    switch (c) {
        case ':': return "LP readers end a constraint name at ':'";
        case '\\': return "LP readers take a comment from '\\'";
        case '+':
        case '-': return std::string("LP readers take '") + c + "' for a sign";
        case '[': return "LP readers take '[' for the start of a quadratic part";
        default: return std::string("LP readers take '") + c + "' for a comparison";
    }
}

/// Whether LP readers end a name that a keyword begins at `pos` (the
/// characters that name_end_reason names never get here).
bool ends_a_name(std::string_view name, std::size_t pos) noexcept {
    if (pos >= name.size()) return false;
    const char c = name[pos];
    return c == ']' || c == '^' || c == '*' || text::white_space_at(name, pos) != 0;
}

/// What a byte of a constraint name may be.
enum ByteFlag : std::uint8_t {
    kLineBreak = 1,
    kRefused = 2,   ///< one that name_end_reason names
    kNameEnd = 4,   ///< ASCII white space, "]", "^", "*": where LP readers end a name
    kNonAscii = 8,  ///< part of a character that may be White_Space
};

constexpr std::array<std::uint8_t, 256> kByteFlags = [] {
    std::array<std::uint8_t, 256> flags{};
    for (const char c : std::string_view(" \t\v\f]^*")) flags[static_cast<unsigned char>(c)] = kNameEnd;
    for (const char c : std::string_view(":\\<>=+-[")) flags[static_cast<unsigned char>(c)] = kRefused;
    flags['\n'] = flags['\r'] = kLineBreak | kNameEnd;
    for (std::size_t c = 0x80; c < 0x100; ++c) flags[c] = kNonAscii;
    return flags;
}();

/// The flags of all bytes of `name`, OR-ed. O(length).
std::uint8_t byte_flags(std::string_view name) noexcept {
    std::uint8_t flags = 0;
    for (const char c : name) flags |= kByteFlags[static_cast<unsigned char>(c)];
    return flags;
}

/// Whether `name` holds a character at which LP readers end a name that a
/// keyword begins (one that is not ASCII: White_Space); only such a name can
/// begin with a keyword they take.
bool holds_a_name_end(std::string_view name, std::uint8_t flags) noexcept {
    if ((flags & kNameEnd) != 0) return true;
    if ((flags & kNonAscii) == 0) return false;
    for (std::size_t pos = 0; pos < name.size(); ++pos)
        if (static_cast<unsigned char>(name[pos]) >= 0x80 && text::white_space_at(name, pos) != 0) return true;
    return false;
}

/// Whether `name` begins or ends with White_Space.
bool white_space_at_an_end(std::string_view name) noexcept {
    if (name.empty()) return false;
    std::size_t last = name.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(name[last]) & 0xC0) == 0x80) --last;
    return text::white_space_at(name, 0) != 0 || text::white_space_at(name, last) != 0;
}

/// The section keyword `name` begins with, as written there, when LP
/// readers end the name right after it, or when it is a keyword of two
/// words that the name ends with ('subject to': SCIP reads the header and
/// then ':' as a variable); empty otherwise.
std::string_view leading_section_keyword(std::string_view name, std::uint8_t flags) noexcept {
    if (!holds_a_name_end(name, flags)) return {};
    for (const std::string_view keyword : kSectionKeywords) {
        const std::size_t length = lp_keyword_length(name, keyword);
        if (length == 0) continue;
        const bool two_words = keyword.find(' ') != std::string_view::npos;
        if (ends_a_name(name, length) || (two_words && length == name.size())) return name.substr(0, length);
    }
    return {};
}

bool has_line_break(std::string_view name) noexcept { return name.find_first_of("\r\n") != std::string_view::npos; }

/// The first 32 characters of a long name and "...".
std::string abbreviated(std::string_view name) {
    std::size_t pos = 0;
    for (int i = 0; i < 32 && pos < name.size(); ++i) (void)text::next_code_point(name, pos);
    return std::string(name.substr(0, pos)) + "...";
}

std::optional<TranslationErr> too_long(std::string_view place, std::string_view name) {
    if (name.size() <= kLpNameBytes) return std::nullopt;
    return translation_error::unreadable_name(
        place, abbreviated(name),
        "it is " + std::to_string(name.size()) + " bytes long, and SCIP reads names of at most 65535 bytes");
}

std::string_view list_name(LpList list) { return list == LpList::Binaries ? "Binaries" : "Generals"; }

}  // namespace

std::optional<TranslationErr> lp_variable_name_refusal(std::string_view name) {
    constexpr std::string_view place = "the variable name";
    if (is_variable_keyword(name))
        return translation_error::unreadable_name(place, name, "LP readers take it for a keyword");
    if (is_lp_number_word(name))
        return translation_error::unreadable_name(place, name, "LP readers take it for a number");
    return too_long(place, name);
}

std::optional<TranslationErr> lp_expression_name_refusal(std::string_view name) {
    if (name.find(',') == std::string_view::npos) return std::nullopt;
    return translation_error::unreadable_name(
        "the variable name", name, "LpTranslator.to_ek reads no ',' in a name in an objective or a constraint");
}

std::optional<TranslationErr> lp_list_neighbour_refusal(std::string_view before, std::string_view name, LpList list) {
    for (const KeywordPair& pair : kKeywordPairs) {
        if (equals_without_case(name, pair.second) && equals_without_case(before, pair.first)) {
            std::string reason = "LP readers take it for a keyword after '";
            reason += before;
            reason += "' in the ";
            reason += list_name(list);
            reason += " list";
            return translation_error::unreadable_name("the variable name", name, reason);
        }
    }
    return std::nullopt;
}

std::optional<TranslationErr> lp_constraint_name_refusal(std::string_view name) {
    constexpr std::string_view place = "the constraint name";
    const std::uint8_t flags = byte_flags(name);
    if (flags == 0) [[likely]]  // letters, digits and the like: only the length can be wrong
        return name.size() <= kLpNameBytes ? std::nullopt : too_long(place, name);
    if ((flags & kLineBreak) != 0) return translation_error::line_break_in_name(place, name);
    if ((flags & kRefused) != 0) {
        const auto refused = [](char c) { return kByteFlags[static_cast<unsigned char>(c)] == kRefused; };
        return translation_error::unreadable_name(place, name, name_end_reason(*std::ranges::find_if(name, refused)));
    }
    if (white_space_at_an_end(name))
        return translation_error::unreadable_name(place, name, "LP readers drop white space at the end of a name");
    if (const std::string_view keyword = leading_section_keyword(name, flags); !keyword.empty())
        return translation_error::unreadable_name(
            place, name, "LP readers take '" + std::string(keyword) + "' at the start of a line for a keyword");
    return too_long(place, name);
}

std::optional<TranslationErr> lp_model_name_refusal(std::string_view name) {
    constexpr std::string_view place = "the model name";
    if (has_line_break(name)) return translation_error::line_break_in_name(place, name);
    if (white_space_at_an_end(name))
        return translation_error::unreadable_name(
            place, name, "it is read from a comment without the white space at its ends");
    return std::nullopt;
}

}  // namespace orvane
