#include "translator/lp/lp_scan.hpp"

#include <array>
#include <cstring>
#include <initializer_list>

#include "core/text/white_space.hpp"
#include "core/util/interrupt.hpp"

namespace orvane {
namespace {

struct KeywordRow {
    LpSection section;
    std::initializer_list<std::string_view> keywords;  ///< lower case
};

// "general constraints" comes before "general", which would take 'General Constraints' for a General header.
const std::array<KeywordRow, 13> keyword_rows{{
    {LpSection::ObjectiveMin, {"minimize", "minimise", "minimum", "min"}},
    {LpSection::ObjectiveMax, {"maximize", "maximise", "maximum", "max"}},
    {LpSection::Constraints, {"subject to", "such that", "st", "s.t."}},
    {LpSection::Bounds, {"bounds"}},
    {LpSection::Binary, {"binary", "binaries", "bin"}},
    {LpSection::GeneralConstraints, {"general constraints", "gencons"}},
    {LpSection::General, {"general", "generals", "gen", "integer", "integers"}},
    {LpSection::Continuous, {"continuous"}},
    {LpSection::SemiContinuous, {"semi-continuous", "semis", "semi"}},
    {LpSection::Sos, {"sos"}},
    {LpSection::LazyConstraints, {"lazy constraints"}},
    {LpSection::UserCuts, {"user cuts"}},
    {LpSection::PiecewiseLinear, {"pwl"}},
}};

/// Work of a line besides its bytes (tests, a copy into the sections), in
/// the units of util/interrupt.hpp.
constexpr std::size_t kLineWork = 32;

constexpr bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/// Whether `line` begins with `keyword` (lower case) as a whole word, letters
/// compared without case.
bool starts_with_word(std::string_view line, std::string_view keyword) {
    if (line.size() < keyword.size()) return false;
    for (std::size_t i = 0; i < keyword.size(); ++i) {
        const char c = line[i];
        if (is_ascii_letter(keyword[i]) ? (c | 0x20) != keyword[i] || !is_ascii_letter(c) : c != keyword[i])
            return false;
    }
    return line.size() == keyword.size() || text::white_space_at(line, keyword.size()) != 0;
}

/// Whether `line` begins with the whole word `word`, letter case as written.
bool starts_with_exact_word(std::string_view line, std::string_view word) {
    return line.starts_with(word) && (line.size() == word.size() || text::white_space_at(line, word.size()) != 0);
}

bool is_blank(std::string_view line) { return text::trim_white_space_start(line).empty(); }

/// Adds one content line (untrimmed) to the section in force.
std::expected<void, TranslationErr> push_content(LpSections& sections, std::optional<LpSection> current,
                                                 std::string_view line) {
    if (!current) return std::unexpected(translation_error::unknown_section());
    std::string_view content = text::trim_white_space(line);
    if (*current == LpSection::ObjectiveMin || *current == LpSection::ObjectiveMax) {
        if (const std::size_t colon = content.find(':'); colon != std::string_view::npos)
            content = content.substr(colon + 1);
    }
    return sections.push_line(*current, content);
}

}  // namespace

std::optional<LpHeader> lp_header(std::string_view line) {
    // Every keyword starts with a letter; content lines mostly with a space.
    if (line.empty() || !is_ascii_letter(line.front())) return std::nullopt;
    for (const KeywordRow& row : keyword_rows) {
        for (const std::string_view keyword : row.keywords) {
            if (starts_with_word(line, keyword))
                return LpHeader{row.section, text::trim_white_space(line.substr(keyword.size()))};
        }
    }
    return std::nullopt;
}

bool is_lp_comment_or_blank(std::string_view line) { return line.starts_with('\\') || is_blank(line); }

bool is_lp_end_line(std::string_view line) { return starts_with_word(line, "end") || is_blank(line); }

std::optional<std::string_view> lp_comment_name(std::string_view comment) {
    if (!comment.starts_with('\\')) return std::nullopt;
    const std::string_view text = text::trim_white_space_start(comment.substr(1));
    for (const std::string_view label : {std::string_view("Model"), std::string_view("Problem name:")}) {
        const bool found = label.ends_with(':') ? text.starts_with(label) : starts_with_exact_word(text, label);
        if (found) return text::trim_white_space(text.substr(label.size()));
    }
    return std::nullopt;
}

std::expected<LpSections, TranslationErr> scan_lp_text(std::string_view text) {
    LpSections sections;
    std::optional<LpSection> current;
    std::size_t start = 0;
    while (start < text.size()) {
        const void* found = std::memchr(text.data() + start, '\n', text.size() - start);
        const std::size_t end =
            found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
        std::string_view line = text.substr(start, end - start);
        if (found != nullptr && line.ends_with('\r')) line.remove_suffix(1);
        start = end + 1;
        if (interrupted(kLineWork + line.size())) return std::unexpected(interrupted_error<TranslationErrc>());

        if (is_lp_comment_or_blank(line)) {
            if (auto name = lp_comment_name(line)) sections.name.emplace(*name);
            continue;
        }
        if (is_lp_end_line(line)) break;
        if (const auto header = lp_header(line)) {
            sections.open(header->section);
            current = header->section;
            if (header->rest.empty()) continue;
            line = header->rest;
        }
        if (auto pushed = push_content(sections, current, line); !pushed) return std::unexpected(std::move(pushed.error()));
    }
    return sections;
}

}  // namespace orvane
