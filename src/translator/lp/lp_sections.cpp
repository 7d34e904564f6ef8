#include "translator/lp/lp_sections.hpp"

#include "core/text/white_space.hpp"

namespace orvane {
namespace {

/// What a section the reader does not read holds, as its refusal names it.
std::string_view contents(LpSection key) {
    switch (key) {
        case LpSection::SemiContinuous: return "semi-continuous variables";
        case LpSection::Sos: return "SOS constraints";
        case LpSection::LazyConstraints: return "lazy constraints";
        case LpSection::UserCuts: return "user cuts";
        case LpSection::GeneralConstraints: return "general constraints";
        case LpSection::PiecewiseLinear: return "piecewise-linear terms";
        default: panic("LP sections: a section the reader reads has no refusal");
    }
}

/// Whether a line that follows `text` goes on with a number that `text`
/// ends in ('2.', then '5 x'): earlier builds of our writer broke a long
/// first term of an objective there, so their files still read as written.
/// In a constraint, where no build of ours broke a line, two numbers in a
/// row are no LP text to SCIP and HiGHS, and the text is refused.
bool continues_number(std::string_view text, std::string_view line) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return text.size() >= 2 && text.back() == '.' && digit(text[text.size() - 2]) && !line.empty() &&
           digit(line.front());
}

}  // namespace

void LpSections::open(LpSection key) {
    const bool objective = key == LpSection::ObjectiveMin || key == LpSection::ObjectiveMax;
    if (objective && (has(LpSection::ObjectiveMin) || has(LpSection::ObjectiveMax))) repeated_objective_ = true;
    auto& list = lists_[index(key)];
    if (!list) list.emplace();
    constraint_begun_ = false;
}

void LpSections::join(std::string_view& last, std::string_view line, bool with_blank) {
    const bool copied = !joined_.empty() && last.data() == joined_.back().data() && last.size() == joined_.back().size();
    if (!copied) joined_.emplace_back(last);
    if (with_blank) joined_.back() += ' ';
    joined_.back() += line;
    last = joined_.back();
}

std::expected<void, TranslationErr> LpSections::push_line(LpSection key, std::string_view line) {
    auto& list = lists_[index(key)];
    if (!list) list.emplace();
    switch (key) {
        case LpSection::ObjectiveMin:
        case LpSection::ObjectiveMax:
            if (list->empty())
                list->emplace_back(line);
            else
                join(list->front(), line, !continues_number(list->front(), line));
            return {};
        case LpSection::Constraints:
            if (line.find(':') != std::string_view::npos) {
                list->emplace_back(line);
                constraint_begun_ = true;
            } else {
                if (!constraint_begun_) return std::unexpected(translation_error::unnamed_constraint(line));
                if (continues_number(list->back(), line)) {
                    const std::string_view text = list->back();
                    return std::unexpected(translation_error::number_across_lines(text.substr(0, text.find(':'))));
                }
                join(list->back(), line, true);
            }
            return {};
        case LpSection::Bounds:
            list->emplace_back(line);
            return {};
        case LpSection::Binary:
        case LpSection::General:
        case LpSection::Continuous: {
            std::size_t pos = 0;
            for (std::string_view word = text::next_word(line, pos); !word.empty(); word = text::next_word(line, pos))
                list->emplace_back(word);
            return {};
        }
        case LpSection::SemiContinuous:
        case LpSection::Sos:
        case LpSection::LazyConstraints:
        case LpSection::UserCuts:
        case LpSection::GeneralConstraints:
        case LpSection::PiecewiseLinear: return std::unexpected(translation_error::unsupported_section(contents(key)));
        case LpSection::count_: break;
    }
    panic("LP sections: a line for no section");
}

}  // namespace orvane
