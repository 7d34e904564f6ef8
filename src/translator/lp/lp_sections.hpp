// The section map of LP text: what the reader's scan collects and what the
// writer fills before it renders.
//
// The objective keys hold at most one text (the lines of an objective are
// joined with a blank between them, since a line break separates tokens,
// save within a number that a line ends in: '2.' and '5 x' make '2.5 x'),
// the constraint key one text per constraint (its lines joined the same
// way; a number that a line ends in and the next goes on with is refused), the bounds key one text per
// line, the variable-type keys the names of their lists. A key that is
// absent differs from a key whose list is empty: a header creates its key
// with an empty list, and a repeated header goes on with the list its key
// has. The keys of the sections the reader does not read (SOS,
// semi-continuous variables, ...) stay empty: a line for one of them is
// refused.
//
// Texts and names are views: into the scanned text, which must outlive the
// sections, or, for a text joined from several lines, into a copy the
// sections own. Only joined texts are copied.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/panic.hpp"
#include "translator/translation_error.hpp"

namespace orvane {

enum class LpSection : std::uint8_t {
    ObjectiveMin,
    ObjectiveMax,
    Constraints,
    Bounds,
    Binary,      ///< variable type Binary
    General,     ///< variable type General (Integer variables)
    Continuous,  ///< variable type Continuous (Real variables)
    // Sections the reader does not read: their headers are known, a line in them is refused.
    SemiContinuous,      ///< semi-continuous variables
    Sos,                 ///< special ordered sets
    LazyConstraints,     ///< lazy constraints
    UserCuts,            ///< user cuts
    GeneralConstraints,  ///< general constraints (min, max, abs, indicators, ...)
    PiecewiseLinear,     ///< piecewise-linear terms
    count_,
};

class LpSections {
public:
    /// The model name found in comments; absent until one supplies it.
    std::optional<std::string> name;

    /// A header: creates the key with an empty list when absent; a repeated
    /// header keeps the list, and its lines add to it. A second objective
    /// header, of either sense, is noted (repeated_objective).
    void open(LpSection key);

    /// Adds one line (a view into the scanned text) to the key's section,
    /// creating the key when absent:
    ///   objective      appended to the section's text after a blank (none within a
    ///                  number: '2.' and '5 x')
    ///   constraints    a line holding ":" starts a new constraint text; any
    ///                  other line is appended, after a blank, to the one
    ///                  begun since the last header, and fails with
    ///                  "constraint without a name: {line}" when there is none,
    ///                  "number broken across lines in constraint: {name}"
    ///                  when that one ends in '2.' and the line begins with a digit
    ///   bounds         a new text
    ///   variable type  split at White_Space, each word a name
    ///   a section the reader does not read: refused with "{what it holds} are not supported"
    /// O(length of the line).
    std::expected<void, TranslationErr> push_line(LpSection key, std::string_view line);

    [[nodiscard]] bool has(LpSection key) const { return lists_[index(key)].has_value(); }
    /// Whether an objective header came after an objective section was open.
    [[nodiscard]] bool repeated_objective() const noexcept { return repeated_objective_; }
    /// The key's texts or names, in the order they came; empty when absent.
    [[nodiscard]] std::span<const std::string_view> lines(LpSection key) const {
        const auto& list = lists_[index(key)];
        return list ? std::span<const std::string_view>(*list) : std::span<const std::string_view>();
    }

private:
    /// The list slot of a key; `count_` is a fatal error.
    static std::size_t index(LpSection key) {
        const auto i = static_cast<std::size_t>(key);
        if (i >= static_cast<std::size_t>(LpSection::count_)) [[unlikely]] panic_index("LP section", i, i);
        return i;
    }

    /// Appends a blank (when `with_blank`) and `line` to the text `last`
    /// views, copying that text first unless it is the joined copy made last.
    void join(std::string_view& last, std::string_view line, bool with_blank);

    std::array<std::optional<std::vector<std::string_view>>, static_cast<std::size_t>(LpSection::count_)> lists_;
    std::deque<std::string> joined_;  ///< texts joined from several lines (stable addresses)
    bool repeated_objective_ = false;
    bool constraint_begun_ = false;  ///< a constraint text was begun since the last header
};

}  // namespace orvane
