#include "translator/lp/lp_reader.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/panic.hpp"
#include "core/util/interrupt.hpp"
#include "translator/lp/lp_bounds.hpp"
#include "translator/lp/lp_name_map.hpp"
#include "translator/lp/lp_scan.hpp"
#include "translator/lp/lp_statements.hpp"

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
        const LpNameMap::Key key = LpNameMap::key(line.name);
        std::optional<std::uint32_t> at = positions_.find(key);
        if (!at) {
            if (entries_.size() >= std::numeric_limits<std::uint32_t>::max()) [[unlikely]]
                panic("LP reader: 2^32 or more names in bounds lines");
            at = static_cast<std::uint32_t>(entries_.size());
            positions_.insert(key, *at);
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
    const Entry* take(const LpNameMap::Key& key) {
        const auto at = positions_.find(key);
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

/// A variable the type lists or the bounds lines declare.
struct Declared {
    std::string_view name;
    Vtype vtype;
    std::optional<LazyBounds> bounds;
};

/// Creates the declared variables in order and returns the map of their
/// names to their ids.
std::expected<LpNameMap, TranslationErr> create_variables(const LpSections& sections, const EnvHandle& env) {
    BoundsMap bounds(sections.lines(LpSection::Bounds).size());
    for (const std::string_view text : sections.lines(LpSection::Bounds)) {
        const auto line = read_lp_bounds_line(text);
        if (!line) return std::unexpected(line.error());
        bounds.apply(*line);
    }

    // The type lists take their names' bounds first, so that the variables
    // are counted before the map of their names is made.
    std::vector<Declared> declared;
    declared.reserve(sections.lines(LpSection::Binary).size() + sections.lines(LpSection::General).size() +
                     sections.lines(LpSection::Continuous).size());
    for (const auto& [section, vtype] : {std::pair{LpSection::Binary, Vtype::Binary},
                                         std::pair{LpSection::General, Vtype::Integer},
                                         std::pair{LpSection::Continuous, Vtype::Real}}) {
        for (const std::string_view name : sections.lines(section)) {
            std::optional<LazyBounds> given;
            if (const BoundsMap::Entry* e = bounds.take(LpNameMap::key(name))) {
                // Bounds lines that restate a Binary variable's domain (other
                // writers add them) change nothing; any others are refused.
                if (vtype != Vtype::Binary || !e->states_binary_domain()) given = e->bounds();
            }
            declared.push_back(Declared{name, vtype, given});
        }
    }
    for (const BoundsMap::Entry& e : bounds.entries())
        if (!e.taken) declared.push_back(Declared{e.name, Vtype::Real, e.bounds()});

    LpNameMap names(declared.size());
    auto guard = env.write();
    for (const Declared& d : declared) {
        auto created = guard->add(d.name, d.vtype, d.bounds);
        if (!created) return std::unexpected(translation_error::variable_creation(created.error().text));
        names.insert(LpNameMap::key(d.name), index_of(*created));
    }
    return names;
}

}  // namespace

std::expected<Model, TranslationErr> assemble_lp_model(const LpSections& sections, LpSource source) {
    Model model = Model::create(sections.name, std::nullopt);
    auto names = create_variables(sections, model.environment);
    if (!names) return std::unexpected(std::move(names.error()));

    const bool min = sections.has(LpSection::ObjectiveMin);
    const bool max = sections.has(LpSection::ObjectiveMax);
    if (!min && !max && source != LpSource::dimod)
        return std::unexpected(translation_error::missing_objective());
    if ((min && max) || sections.repeated_objective())
        return std::unexpected(translation_error::multiple_objectives());
    model.sense = max ? Sense::Max : Sense::Min;
    const auto objective = sections.lines(max ? LpSection::ObjectiveMax : LpSection::ObjectiveMin);
    const std::string_view objective_text = objective.empty() ? std::string_view() : objective.front();
    if (auto added = add_lp_statements(model, objective_text, sections.lines(LpSection::Constraints), *names); !added)
        return std::unexpected(std::move(added.error()));
    return model;
}

std::expected<Model, TranslationErr> read_lp(std::string_view text, LpSource source) {
    InterruptCheck check;
    auto sections = scan_lp_text(text, check, source);
    if (!sections) return std::unexpected(std::move(sections.error()));
    auto model = assemble_lp_model(*sections, source);
    if (model && check.at_end()) return std::unexpected(interrupted_error<TranslationErrc>());
    return model;
}

}  // namespace orvane
