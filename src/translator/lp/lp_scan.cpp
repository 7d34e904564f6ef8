#include "translator/lp/lp_scan.hpp"

#include <cstring>

#include "core/text/white_space.hpp"
#include "core/util/interrupt.hpp"
#include "translator/lp/lp_keyword.hpp"

namespace orvane {
namespace {

constexpr bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/// The length of `keyword` (lower case) at the start of `line` as a whole
/// word; 0 when it does not stand there.
std::size_t keyword_length(std::string_view line, std::string_view keyword) {
    const std::size_t n = lp_keyword_length(line, keyword);
    return n != 0 && (n == line.size() || text::white_space_at(line, n) != 0) ? n : 0;
}

/// Whether `line` begins with the whole word `word`, letter case as written.
bool starts_with_exact_word(std::string_view line, std::string_view word) {
    return line.starts_with(word) && (line.size() == word.size() || text::white_space_at(line, word.size()) != 0);
}

bool is_blank(std::string_view line) { return text::trim_white_space_start(line).empty(); }

/// One line of the text: its content (without "\n" or "\r\n") and where the next one starts.
struct Line {
    std::string_view text;
    std::size_t next;
};

Line line_at(std::string_view text, std::size_t start) {
    const void* found = std::memchr(text.data() + start, '\n', text.size() - start);
    if (found == nullptr) return Line{text.substr(start), text.size()};
    const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return Line{line, end + 1};
}

/// What a line that is neither blank nor a comment says: the end, a header, or content.
struct Keyword {
    bool end = false;
    std::optional<LpHeader> header;
};

/// The keyword at the start of `line` (its text after any leading White_Space
/// but in dimod's text), with the rest of the line.
Keyword line_keyword(std::string_view line, LpSource source) {
    if (source == LpSource::dimod && text::white_space_at(line, 0) != 0) return Keyword{};
    const std::string_view text = text::trim_white_space_start(line);
    if (is_lp_end_line(text)) return Keyword{true, std::nullopt};
    return Keyword{false, lp_header(text)};
}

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
    for (const LpHeaderKeyword& header : kLpHeaders) {
        if (const std::size_t length = keyword_length(line, header.keyword))
            return LpHeader{header.section, text::trim_white_space(line.substr(length))};
    }
    return std::nullopt;
}

bool is_lp_comment_or_blank(std::string_view line) { return line.starts_with('\\') || is_blank(line); }

bool is_lp_end_line(std::string_view line) { return keyword_length(line, kLpEnd) != 0 || is_blank(line); }

std::string_view without_lp_comment(std::string_view line) { return line.substr(0, line.find('\\')); }

std::optional<std::string_view> lp_comment_name(std::string_view comment) {
    if (!comment.starts_with('\\')) return std::nullopt;
    const std::string_view text = text::trim_white_space_start(comment.substr(1));
    for (const std::string_view label : {std::string_view("Model"), std::string_view("Problem name:")}) {
        const bool found = label.ends_with(':') ? text.starts_with(label) : starts_with_exact_word(text, label);
        if (found) return text::trim_white_space(text.substr(label.size()));
    }
    return std::nullopt;
}

std::expected<LpSections, TranslationErr> scan_lp_text(std::string_view text, InterruptCheck& check,
                                                       LpSource source) {
    LpSections sections;
    std::optional<LpSection> current;
    for (std::size_t start = 0; start < text.size();) {
        const Line read = line_at(text, start);
        start = read.next;
        if (check.before(work::kTerm + work::kElement * read.text.size()))
            return std::unexpected(interrupted_error<TranslationErrc>());

        if (is_lp_comment_or_blank(read.text)) {
            if (auto name = lp_comment_name(read.text)) sections.name.emplace(*name);
            continue;
        }
        std::string_view line = without_lp_comment(read.text);
        if (line.size() != read.text.size() && is_blank(line)) continue;
        const Keyword keyword = line_keyword(line, source);
        if (keyword.end) break;
        if (keyword.header) {
            sections.open(keyword.header->section);
            current = keyword.header->section;
            if (keyword.header->rest.empty()) continue;
            line = keyword.header->rest;
        }
        if (auto pushed = push_content(sections, current, line); !pushed) return std::unexpected(std::move(pushed.error()));
    }
    return sections;
}

}  // namespace orvane
