#include "translator/lp/lp_reader.hpp"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/constraint/constraint_name.hpp"
#include "core/text/float_read.hpp"
#include "core/text/white_space.hpp"
#include "core/util/text_hash.hpp"
#include "translator/lp/lp_bounds.hpp"
#include "translator/lp/lp_fold.hpp"
#include "translator/lp/lp_parser.hpp"
#include "translator/lp/lp_scan.hpp"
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
        bool taken = false;  ///< given to a variable of a type list
    };

    void apply(const LpBoundsLine& line) {
        auto [it, inserted] = positions_.try_emplace(line.name, entries_.size());
        if (inserted) entries_.push_back(Entry{line.name});
        Entry& e = entries_[it->second];
        if (line.lower) e.lower = *line.lower;
        if (line.upper) e.upper = *line.upper;
    }

    /// The bounds of `name` when a line set them and no variable took them yet; marks them taken.
    std::optional<LazyBounds> take(std::string_view name) {
        const auto it = positions_.find(name);
        if (it == positions_.end() || entries_[it->second].taken) return std::nullopt;
        Entry& e = entries_[it->second];
        e.taken = true;
        return LazyBounds{e.lower, e.upper};
    }

    [[nodiscard]] const std::vector<Entry>& entries() const noexcept { return entries_; }

private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string_view, std::size_t, TextHash, std::equal_to<>> positions_;
};

std::expected<void, TranslationErr> create_variables(const LpSections& sections, const EnvHandle& env) {
    BoundsMap bounds;
    for (const std::string& text : sections.lines(LpSection::Bounds))
        if (const auto line = read_lp_bounds_line(text)) bounds.apply(*line);

    auto guard = env.write();
    const auto create = [&](std::string_view name, Vtype vtype,
                            const std::optional<LazyBounds>& given) -> std::expected<void, TranslationErr> {
        auto created = guard->add(name, vtype, given);
        if (!created) return std::unexpected(translation_error::variable_creation(created.error().text));
        return {};
    };
    for (const auto& [section, vtype] : {std::pair{LpSection::Binary, Vtype::Binary},
                                         std::pair{LpSection::General, Vtype::Integer}}) {
        for (const std::string& name : sections.lines(section))
            if (auto done = create(name, vtype, bounds.take(name)); !done) return done;
    }
    for (const BoundsMap::Entry& e : bounds.entries()) {
        if (e.taken) continue;
        if (auto done = create(e.name, Vtype::Real, LazyBounds{e.lower, e.upper}); !done) return done;
    }
    return {};
}

/// The position and the comparator of the first "<=", ">=" or "=" in `text`, or nothing.
std::optional<std::pair<std::size_t, Comparator>> find_comparator(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') return std::pair{i, Comparator::Eq};
        if ((c == '<' || c == '>') && i + 1 < text.size() && text[i + 1] == '=')
            return std::pair{i, c == '<' ? Comparator::Le : Comparator::Ge};
    }
    return std::nullopt;
}

std::expected<void, TranslationErr> add_constraint(Model& model, std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) [[unlikely]]
        return std::unexpected(translation_error::malformed_constraint(text));
    const std::string_view name = text.substr(0, colon);
    const std::string_view rest = text.substr(colon + 1);
    const auto comparator = find_comparator(rest);
    if (!comparator) return std::unexpected(translation_error::malformed_constraint(name));
    const auto [at, kind] = *comparator;
    const std::string_view left = text::trim_white_space(rest.substr(0, at));
    const std::string_view right = text::trim_white_space(rest.substr(at + (kind == Comparator::Eq ? 1 : 2)));

    Expression lhs = Expression::empty(model.environment);
    lhs.resize(model.objective.size());
    if (auto parsed = parse_lp_expression_into(lhs, left); !parsed) return parsed;
    const auto rhs = text::read_float(right);
    if (!rhs) return std::unexpected(translation_error::invalid_right_side(right));
    if (auto refused = check_constraint_name(name))
        return std::unexpected(translation_error::illegal_constraint_name(*refused));
    Constraint constraint = Constraint::from_sides(std::move(lhs), *rhs, kind);
    constraint.name.emplace(name);
    if (!model.constraints.add(std::move(constraint)))
        return std::unexpected(translation_error::duplicate_constraint_name(name));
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
    if (auto created = create_variables(sections, model.environment); !created)
        return std::unexpected(std::move(created.error()));

    const bool min = sections.has(LpSection::ObjectiveMin);
    const bool max = sections.has(LpSection::ObjectiveMax);
    if (!min && !max) return std::unexpected(translation_error::missing_objective());
    if (min && max) return std::unexpected(translation_error::multiple_objectives());
    model.sense = max ? Sense::Max : Sense::Min;
    const auto objective = sections.lines(max ? LpSection::ObjectiveMax : LpSection::ObjectiveMin);
    const std::string_view objective_text = objective.empty() ? std::string_view() : objective.front();
    if (auto parsed = parse_lp_expression_into(model.objective, objective_text); !parsed)
        return std::unexpected(std::move(parsed.error()));

    for (const std::string& text : sections.lines(LpSection::Constraints))
        if (auto added = add_constraint(model, text); !added) return std::unexpected(std::move(added.error()));
    return model;
}

std::expected<Model, TranslationErr> read_lp(std::string_view text) {
    auto sections = scan_lp_text(text);
    if (!sections) return std::unexpected(std::move(sections.error()));
    return assemble_lp_model(*sections);
}

}  // namespace orvane
