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

    void apply(const LpBoundsLine& line) {
        auto [it, inserted] = positions_.try_emplace(line.name, entries_.size());
        if (inserted) entries_.push_back(Entry{line.name});
        Entry& e = entries_[it->second];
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
    const Entry* take(std::string_view name) {
        const auto it = positions_.find(name);
        if (it == positions_.end() || entries_[it->second].taken) return nullptr;
        Entry& e = entries_[it->second];
        e.taken = true;
        return &e;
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
        for (const std::string& name : sections.lines(section)) {
            std::optional<LazyBounds> given;
            if (const BoundsMap::Entry* e = bounds.take(name)) {
                // Bounds lines that restate a Binary variable's domain (other
                // writers add them) change nothing; any others are refused.
                if (vtype != Vtype::Binary || !e->states_binary_domain()) given = e->bounds();
            }
            if (auto done = create(name, vtype, given); !done) return done;
        }
    }
    for (const BoundsMap::Entry& e : bounds.entries()) {
        if (e.taken) continue;
        if (auto done = create(e.name, Vtype::Real, e.bounds()); !done) return done;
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

/// A constraint text cut at the ":" after its name and at its comparator.
struct ConstraintText {
    std::string_view name;
    std::string_view left;   ///< trimmed
    std::string_view right;  ///< trimmed
    Comparator kind = Comparator::Eq;
    bool malformed = false;  ///< no comparator after the ":"
};

ConstraintText split_constraint(std::string_view text) {
    ConstraintText out;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) [[unlikely]] {
        out.name = text;
        out.malformed = true;
        return out;
    }
    out.name = text.substr(0, colon);
    const std::string_view rest = text.substr(colon + 1);
    const auto comparator = find_comparator(rest);
    if (!comparator) {
        out.malformed = true;
        return out;
    }
    const auto [at, kind] = *comparator;
    out.kind = kind;
    out.left = text::trim_white_space(rest.substr(0, at));
    out.right = text::trim_white_space(rest.substr(at + (kind == Comparator::Eq ? 1 : 2)));
    return out;
}

std::expected<void, TranslationErr> add_constraint(Model& model, const ConstraintText& text) {
    if (text.malformed) return std::unexpected(translation_error::malformed_constraint(text.name));
    Expression lhs = Expression::empty(model.environment);
    lhs.resize(model.objective.size());
    if (auto parsed = parse_lp_expression_into(lhs, text.left); !parsed) return parsed;
    const auto rhs = text::read_float(text.right);
    if (!rhs) return std::unexpected(translation_error::invalid_right_side(text.right));
    if (auto refused = check_constraint_name(text.name))
        return std::unexpected(translation_error::illegal_constraint_name(*refused));
    Constraint constraint = Constraint::from_sides(std::move(lhs), *rhs, text.kind);
    constraint.name.emplace(text.name);
    if (!model.constraints.add(std::move(constraint)))
        return std::unexpected(translation_error::duplicate_constraint_name(text.name));
    return {};
}

/// An objective text without a token: the zero objective.
bool holds_no_token(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

/// The first syntax error (tokenizer or parser) of the objective, then of
/// the left sides in order. Nothing is folded or converted, so the time is
/// linear in the length of the texts.
std::optional<TranslationErr> first_syntax_error(std::string_view objective,
                                                 const std::vector<ConstraintText>& constraints) {
    const auto check = [](std::string_view text) -> std::optional<TranslationErr> {
        auto tree = parse_lp_expression(text);
        if (!tree) return std::move(tree.error());
        return std::nullopt;
    };
    if (!holds_no_token(objective)) {
        if (auto failure = check(objective)) return failure;
    }
    for (const ConstraintText& c : constraints) {
        if (c.malformed) continue;
        if (auto failure = check(c.left)) return failure;
    }
    return std::nullopt;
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
    if (auto created = create_variables(sections, model.environment); !created)
        return std::unexpected(std::move(created.error()));

    const bool min = sections.has(LpSection::ObjectiveMin);
    const bool max = sections.has(LpSection::ObjectiveMax);
    if (!min && !max) return std::unexpected(translation_error::missing_objective());
    if (min && max) return std::unexpected(translation_error::multiple_objectives());
    model.sense = max ? Sense::Max : Sense::Min;
    const auto objective = sections.lines(max ? LpSection::ObjectiveMax : LpSection::ObjectiveMin);
    const std::string_view objective_text = objective.empty() ? std::string_view() : objective.front();

    std::vector<ConstraintText> constraints;
    constraints.reserve(sections.lines(LpSection::Constraints).size());
    for (const std::string& text : sections.lines(LpSection::Constraints)) constraints.push_back(split_constraint(text));
    if (auto failure = first_syntax_error(objective_text, constraints)) return std::unexpected(std::move(*failure));

    if (!holds_no_token(objective_text)) {
        if (auto parsed = parse_lp_expression_into(model.objective, objective_text); !parsed)
            return std::unexpected(std::move(parsed.error()));
    }
    for (const ConstraintText& text : constraints)
        if (auto added = add_constraint(model, text); !added) return std::unexpected(std::move(added.error()));
    return model;
}

std::expected<Model, TranslationErr> read_lp(std::string_view text) {
    auto sections = scan_lp_text(text);
    if (!sections) return std::unexpected(std::move(sections.error()));
    return assemble_lp_model(*sections);
}

}  // namespace orvane
