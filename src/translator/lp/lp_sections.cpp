#include "translator/lp/lp_sections.hpp"

#include "core/text/white_space.hpp"

namespace orvane {

void LpSections::open(LpSection key) { lists_[index(key)].emplace(); }

std::expected<void, TranslationErr> LpSections::push_line(LpSection key, std::string_view line) {
    auto& list = lists_[index(key)];
    if (!list) list.emplace();
    switch (key) {
        case LpSection::ObjectiveMin:
        case LpSection::ObjectiveMax:
            if (list->empty())
                list->emplace_back(line);
            else
                list->front() += line;
            return {};
        case LpSection::Constraints:
            if (line.find(':') != std::string_view::npos) {
                list->emplace_back(line);
            } else {
                if (list->empty()) return std::unexpected(translation_error::unnamed_constraint(line));
                list->back() += line;
            }
            return {};
        case LpSection::Bounds:
            list->emplace_back(line);
            return {};
        case LpSection::Binary:
        case LpSection::General:
        case LpSection::Continuous:
        case LpSection::SemiContinuous: {
            std::size_t pos = 0;
            for (std::string_view word = text::next_word(line, pos); !word.empty(); word = text::next_word(line, pos))
                list->emplace_back(word);
            return {};
        }
        case LpSection::count_: break;
    }
    panic("LP sections: a line for no section");
}

}  // namespace orvane
