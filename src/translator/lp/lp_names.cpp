#include "translator/lp/lp_names.hpp"

#include <array>
#include <string>

#include "core/text/unicode.hpp"
#include "core/text/white_space.hpp"
#include "translator/lp/lp_keyword.hpp"

namespace orvane {
namespace {

// Lower case; see lp_names.hpp for where each reader takes them.
constexpr std::array<std::string_view, 24> kVariableKeywords{
    "min",  "minimize", "minimise", "minimum", "max",      "maximize", "maximise", "maximum",
    "st",   "bound",    "bounds",   "bin",     "binary",   "binaries", "gen",      "general",
    "generals", "int",  "integer",  "integers", "semi",    "semis",    "sos",      "end"};
constexpr std::array<std::string_view, 3> kNumberWords{"inf", "infinity", "nan"};

struct KeywordPair {
    std::string_view first, second;
};
constexpr std::array<KeywordPair, 4> kKeywordPairs{{
    {"subject", "to"}, {"such", "that"}, {"lazy", "constraints"}, {"user", "cuts"}}};

// Lower case; a blank stands for any run of white space.
constexpr std::array<std::string_view, 35> kSectionKeywords{
    "minimize", "minimise", "minimum", "min", "maximize", "maximise", "maximum", "max", "subject to", "such that",
    "st", "s.t.", "st.", "bounds", "bound", "binary", "binaries", "bin", "general", "generals", "gen", "integer",
    "integers", "int", "semi-continuous", "semis", "semi", "sos", "end", "lazy constraints", "user cuts",
    "general constraints", "gencons", "pwl", "continuous"};

constexpr char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

bool equals_without_case(std::string_view text, std::string_view lower) noexcept {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (ascii_lower(text[i]) != lower[i]) return false;
    return true;
}

template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& words) noexcept {
    for (const std::string_view word : words)
        if (equals_without_case(name, word)) return true;
    return false;
}

// The characters of a constraint name that LP readers take for the end of
// the name and the start of something else. SCIP reads ':' as a variable
// where a term may stand, so before it a name ending in a sign or holding
// one ('a-1', 'x+ 2', 'e[') makes a whole constraint: ' a-1: -2 x >= 1' is
// 'a - 1 (:) - 2 x >= 1'.
constexpr std::string_view kNameEnds = ":\\<>=+-[";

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
/// characters of kNameEnds never get here).
bool ends_a_name(std::string_view name, std::size_t pos) noexcept {
    return text::white_space_at(name, pos) != 0 || (pos < name.size() && (name[pos] == ']' || name[pos] == '^' || name[pos] == '*'));
}

/// The section keyword `name` begins with, as written there, when LP
/// readers end the name right after it, or when it is a keyword of two
/// words that the name ends with ('subject to': SCIP reads the header and
/// then ':' as a variable); empty otherwise.
std::string_view leading_section_keyword(std::string_view name) noexcept {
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
    if (name.size() <= 8) {  // the longest keyword
        if (is_one_of(name, kVariableKeywords))
            return translation_error::unreadable_name(place, name, "LP readers take it for a keyword");
        if (is_one_of(name, kNumberWords))
            return translation_error::unreadable_name(place, name, "LP readers take it for a number");
        return std::nullopt;
    }
    return too_long(place, name);
}

std::optional<TranslationErr> lp_expression_name_refusal(std::string_view name) {
    if (name.find(',') == std::string_view::npos) return std::nullopt;
    return translation_error::unreadable_name("the variable name", name,
                                              "LpTranslator.to_ek reads no ',' in a name in an objective or a constraint");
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
    if (has_line_break(name)) return translation_error::line_break_in_name(place, name);
    if (const std::size_t at = name.find_first_of(kNameEnds); at != std::string_view::npos)
        return translation_error::unreadable_name(place, name, name_end_reason(name[at]));
    if (text::trim_white_space(name).size() != name.size())
        return translation_error::unreadable_name(place, name, "LP readers drop white space at the end of a name");
    if (const std::string_view keyword = leading_section_keyword(name); !keyword.empty())
        return translation_error::unreadable_name(
            place, name, "LP readers take '" + std::string(keyword) + "' at the start of a line for a keyword");
    return too_long(place, name);
}

std::optional<TranslationErr> lp_model_name_refusal(std::string_view name) {
    constexpr std::string_view place = "the model name";
    if (has_line_break(name)) return translation_error::line_break_in_name(place, name);
    if (text::trim_white_space(name).size() != name.size())
        return translation_error::unreadable_name(
            place, name, "it is read from a comment without the white space at its ends");
    return std::nullopt;
}

}  // namespace orvane
