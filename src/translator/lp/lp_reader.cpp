#include "translator/lp/lp_reader.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/constraint/constraint_name.hpp"
#include "core/text/float_read.hpp"
#include "core/text/white_space.hpp"
#include "core/panic.hpp"
#include "translator/lp/lp_bounds.hpp"
#include "translator/lp/lp_fold.hpp"
#include "translator/lp/lp_parser.hpp"
#include "translator/lp/lp_name_map.hpp"
#include "translator/lp/lp_scan.hpp"
#include "translator/lp/lp_statements.hpp"
#include "translator/lp/lp_to_expression.hpp"

namespace orvane {
namespace {

/// The bounds the bounds lines set, by name, in the order of first lines.
/// Names are views into the sections' texts.
class BoundsMap {
public:
    struct Entry {
        std::string_view name;
        Bound lower = Bound::some(0.0);
        Bound upper = Bound::unbounded();
        bool lower_given = false;  ///< a line set the lower side
        bool upper_given = false;  ///< a line set the upper side
        bool taken = false;        ///< given to a variable of a type list

        [[nodiscard]] LazyBounds bounds() const { return LazyBounds{lower, upper}; }
        /// Every side the lines set is that of the Binary domain [0, 1].
        [[nodiscard]] bool states_binary_domain() const {
            return (!lower_given || lower.same_as(Bound::some(0.0))) &&
                   (!upper_given || upper.same_as(Bound::some(1.0)));
        }
    };

    explicit BoundsMap(std::size_t lines) : positions_(lines) {}

    void apply(const LpBoundsLine& line) {
        const std::uint64_t h = LpNameMap::hash(line.name);
        std::optional<std::uint32_t> at = positions_.find(line.name, h);
        if (!at) {
            if (entries_.size() >= std::numeric_limits<std::uint32_t>::max()) [[unlikely]]
                panic("LP reader: 2^32 or more names in bounds lines");
            at = static_cast<std::uint32_t>(entries_.size());
            positions_.insert(line.name, h, *at);
            entries_.push_back(Entry{line.name});
        }
        Entry& e = entries_[*at];
        if (line.lower) {
            e.lower = *line.lower;
            e.lower_given = true;
        }
        if (line.upper) {
            e.upper = *line.upper;
            e.upper_given = true;
        }
    }

    /// The entry of `name` when a line set its bounds and no variable took them yet; marks it taken.
    const Entry* take(std::string_view name, std::uint64_t h) {
        const auto at = positions_.find(name, h);
        if (!at || entries_[*at].taken) return nullptr;
        Entry& e = entries_[*at];
        e.taken = true;
        return &e;
    }

    [[nodiscard]] const std::vector<Entry>& entries() const noexcept { return entries_; }

private:
    std::vector<Entry> entries_;
    LpNameMap positions_;  ///< name to its entry
};

/// A guess at the number of names the read will meet: those the type lists
/// and the bounds lines declare (a name of both counts twice).
std::size_t declared_names(const LpSections& sections) {
    return sections.lines(LpSection::Binary).size() + sections.lines(LpSection::General).size() +
           sections.lines(LpSection::Bounds).size();
}

std::expected<void, TranslationErr> create_variables(const LpSections& sections, const EnvHandle& env,
                                                     LpNameMap& names) {
    BoundsMap bounds(sections.lines(LpSection::Bounds).size());
    for (const std::string& text : sections.lines(LpSection::Bounds))
        if (const auto line = read_lp_bounds_line(text)) bounds.apply(*line);

    auto guard = env.write();
    const auto create = [&](std::string_view name, std::uint64_t h, Vtype vtype,
                            const std::optional<LazyBounds>& given) -> std::expected<void, TranslationErr> {
        auto created = guard->add(name, vtype, given);
        if (!created) return std::unexpected(translation_error::variable_creation(created.error().text));
        names.insert(name, h, index_of(*created));
        return {};
    };
    for (const auto& [section, vtype] : {std::pair{LpSection::Binary, Vtype::Binary},
                                         std::pair{LpSection::General, Vtype::Integer}}) {
        for (const std::string& name : sections.lines(section)) {
            const std::uint64_t h = LpNameMap::hash(name);
            std::optional<LazyBounds> given;
            if (const BoundsMap::Entry* e = bounds.take(name, h)) {
                // Bounds lines that restate a Binary variable's domain (other
                // writers add them) change nothing; any others are refused.
                if (vtype != Vtype::Binary || !e->states_binary_domain()) given = e->bounds();
            }
            if (auto done = create(name, h, vtype, given); !done) return done;
        }
    }
    for (const BoundsMap::Entry& e : bounds.entries()) {
        if (e.taken) continue;
        if (auto done = create(e.name, LpNameMap::hash(e.name), Vtype::Real, e.bounds()); !done) return done;
    }
    return {};
}

}  // namespace

std::expected<void, TranslationErr> parse_lp_expression_into(Expression& target, std::string_view text) {
    auto tree = parse_lp_expression(text);
    if (!tree) return std::unexpected(std::move(tree.error()));
    fold_lp_tree(*tree);
    auto converted = lp_tree_to_expression(*tree, LpConversionContext{target.env(), nullptr});
    if (!converted) return std::unexpected(std::move(converted.error()));
    if (!target.add_assign(*converted)) return std::unexpected(translation_error::different_environments());
    return {};
}

std::expected<Model, TranslationErr> assemble_lp_model(const LpSections& sections) {
    Model model = Model::create(sections.name, std::nullopt);
    if (!sections.lines(LpSection::SemiContinuous).empty())
        return std::unexpected(translation_error::semi_continuous());
    LpNameMap names(declared_names(sections));
    if (auto created = create_variables(sections, model.environment, names); !created)
        return std::unexpected(std::move(created.error()));

    const bool min = sections.has(LpSection::ObjectiveMin);
    const bool max = sections.has(LpSection::ObjectiveMax);
    if (!min && !max) return std::unexpected(translation_error::missing_objective());
    if (min && max) return std::unexpected(translation_error::multiple_objectives());
    model.sense = max ? Sense::Max : Sense::Min;
    const auto objective = sections.lines(max ? LpSection::ObjectiveMax : LpSection::ObjectiveMin);
    const std::string_view objective_text = objective.empty() ? std::string_view() : objective.front();
    if (auto added = add_lp_statements(model, objective_text, sections.lines(LpSection::Constraints), names); !added)
        return std::unexpected(std::move(added.error()));
    return model;
}

std::expected<Model, TranslationErr> read_lp(std::string_view text) {
    auto sections = scan_lp_text(text);
    if (!sections) return std::unexpected(std::move(sections.error()));
    return assemble_lp_model(*sections);
}

}  // namespace orvane
