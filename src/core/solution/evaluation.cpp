#include "core/solution/evaluation.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/constraint/constraint.hpp"
#include "core/expression/expression_terms.hpp"
#include "core/util/interrupt.hpp"

namespace orvane {
namespace {

namespace err = solution_error;

constexpr std::uint32_t kNoEntry = std::numeric_limits<std::uint32_t>::max();

[[gnu::cold]] SolutionError interrupted_evaluation() { return interrupted_error<SolutionErrc>(); }

/// A variable's bounds, read out once per call. An absent side tests nothing,
/// so a NaN passes only when neither side holds a number.
struct Limits {
    bool has_lower = false, has_upper = false;
    double lower = 0.0, upper = 0.0;

    explicit Limits(const Bounds& b)
        : has_lower(b.lower.is_some()), has_upper(b.upper.is_some()),
          lower(has_lower ? b.lower.unwrap() : 0.0), upper(has_upper ? b.upper.unwrap() : 0.0) {}
    [[nodiscard]] bool within(double x) const noexcept {
        return (!has_lower || x >= lower) && (!has_upper || x <= upper);
    }
};

/// The live variables of an environment, read once under its lock.
struct LiveVariables {
    std::vector<std::string> names;  ///< in slot order
    std::vector<std::uint32_t> slots;
    std::vector<Limits> bounds;
    std::size_t slot_count = 0;
};

std::expected<LiveVariables, SolutionError> read_live(const EnvHandle& env) {
    if (const char* failure = env.lock_failure()) return std::unexpected(err::internal_panic(failure));
    const auto e = env.read();
    LiveVariables live;
    live.slot_count = e->slot_count();
    live.names.reserve(e->varcount());
    live.slots.reserve(e->varcount());
    live.bounds.reserve(e->varcount());
    InterruptCheck check(work::kTerm);  // a variable read is its name copied
    e->for_each_live([&](std::size_t index, const VariableRecord& r) {
        if (check.before_item()) return;
        live.names.push_back(r.name);
        live.slots.push_back(static_cast<std::uint32_t>(index));
        live.bounds.emplace_back(r.bounds);
    });
    if (check.at_end()) return std::unexpected(interrupted_evaluation());
    return live;
}

/// Passes when the names equal the environment's element by element, or as
/// sets; otherwise model_evaluation with each side's extra names in the
/// order they first appear.
std::expected<void, SolutionError> check_names(const std::vector<std::string>& names,
                                               const std::vector<std::string>& env_names, bool of_sample) {
    if (names == env_names) return {};
    // Each name enters a table once and is looked up twice.
    if (InterruptCheck().before(3 * work::kRow * (names.size() + env_names.size())))
        return std::unexpected(interrupted_evaluation());
    const std::unordered_set<std::string_view> in_sample(names.begin(), names.end());
    const std::unordered_set<std::string_view> in_env(env_names.begin(), env_names.end());
    const auto missing_from = [](const std::vector<std::string>& list, const std::unordered_set<std::string_view>& other) {
        std::vector<std::string> out;
        std::unordered_set<std::string_view> seen;
        for (const std::string& n : list)
            if (!other.contains(n) && seen.insert(n).second) out.push_back(n);
        return out;
    };
    const auto only_in_sol = missing_from(names, in_env);
    const auto only_in_env = missing_from(env_names, in_sample);
    if (only_in_sol.empty() && only_in_env.empty()) return {};
    return std::unexpected(err::model_evaluation(of_sample, only_in_sol, only_in_env));
}

/// The id map: per environment slot, the index of its live variable (kNoEntry
/// for removed and foreign slots); per live variable, the position of its
/// name in the sample (a later duplicate name wins).
struct IdMap {
    std::vector<std::uint32_t> local_of_slot;
    std::vector<std::size_t> positions;
};

std::expected<IdMap, SolutionError> map_ids_by_name(const LiveVariables& live, const std::vector<std::string>& names) {
    InterruptCheck check(work::kRow);  // a name looked up or entered in a table
    std::unordered_map<std::string_view, std::size_t> position_of;
    position_of.reserve(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (check.before_item(k)) return std::unexpected(interrupted_evaluation());
        if (auto id = Solution::position_id(k); !id) return std::unexpected(id.error());
        position_of.insert_or_assign(names[k], k);
    }
    IdMap map;
    map.local_of_slot.assign(live.slot_count, kNoEntry);
    map.positions.reserve(live.names.size());
    for (std::size_t l = 0; l < live.names.size(); ++l) {
        if (check.before_item(l)) return std::unexpected(interrupted_evaluation());
        const auto found = position_of.find(live.names[l]);
        if (found == position_of.end()) return std::unexpected(err::no_entry_for_key());
        map.local_of_slot[live.slots[l]] = static_cast<std::uint32_t>(l);
        map.positions.push_back(found->second);
    }
    return map;
}

/// An expression over live-variable indices, resolved once per call.
struct Resolved {
    struct Linear {
        std::uint32_t v;
        double c;
    };
    struct Quadratic {
        std::uint32_t i, j;
        double c;
    };
    double offset = 0.0;
    std::vector<Linear> linear;
    std::vector<Quadratic> quadratic;
    std::vector<double> higher_coefficients;
    std::vector<std::uint32_t> higher_starts{0};  ///< term t's factors: higher_vars[starts[t], starts[t + 1])
    std::vector<std::uint32_t> higher_vars;
    bool missing = false;  ///< a variable without an entry in the id map
};

/// The work of resolving `e`, a constraint's or the objective's besides its terms included.
std::size_t resolve_work(const Expression& e) {
    const ExpressionStorage stored = expr::storage(e);
    return work::kRow + work::kValue * (stored.linear_entries + stored.quadratic_entries + stored.higher_order_terms);
}

Resolved resolve(const Expression& e, const IdMap& map) {
    Resolved r;
    const auto local = [&](VarId id) -> std::uint32_t {
        const std::uint32_t slot = index_of(id);
        if (slot < map.local_of_slot.size() && map.local_of_slot[slot] != kNoEntry) return map.local_of_slot[slot];
        r.missing = true;
        return 0;
    };
    r.offset = expr::offset(e);
    expr::for_each_linear(e, [&](VarId i, double c) { r.linear.push_back({local(i), c}); });
    expr::for_each_quadratic(e, [&](VarId i, VarId j, double c) { r.quadratic.push_back({local(i), local(j), c}); });
    expr::for_each_higher_order(e, [&](std::span<const VarId> key, double c) {
        for (const VarId k : key) r.higher_vars.push_back(local(k));
        r.higher_coefficients.push_back(c);
        r.higher_starts.push_back(static_cast<std::uint32_t>(r.higher_vars.size()));
    });
    return r;
}

/// Marks every variable `e` reads.
void mark_used(const Resolved& e, std::vector<std::uint8_t>& used) {
    for (const auto& t : e.linear) used[t.v] = 1;
    for (const auto& t : e.quadratic) used[t.i] = used[t.j] = 1;
    for (const std::uint32_t v : e.higher_vars) used[v] = 1;
}

/// Values of a block of rows: variable v's values at x + v * stride.
struct Block {
    std::vector<double> x;
    std::size_t stride = 0;
    [[nodiscard]] const double* of(std::uint32_t v) const noexcept { return x.data() + v * stride; }
};

/// acc[r] = e at each of the n rows of the block, in the term order of
/// orvane::evaluate; `product` is scratch of n values. Its inner loops are a
/// few instructions long and carry the whole evaluation: the function starts
/// on a cache line so that they keep their place whatever code comes before
/// it (a loop that straddles two 64-byte lines ran 15 % slower on AMD EPYC).
[[gnu::aligned(64)]] void evaluate_block(const Resolved& e, const Block& b, std::size_t n, double* acc,
                                         double* product) {
    for (std::size_t r = 0; r < n; ++r) acc[r] = e.offset;
    for (const auto& t : e.linear) {
        const double* xi = b.of(t.v);
        for (std::size_t r = 0; r < n; ++r) acc[r] = acc[r] + t.c * xi[r];
    }
    for (const auto& t : e.quadratic) {
        const double* xi = b.of(t.i);
        const double* xj = b.of(t.j);
        for (std::size_t r = 0; r < n; ++r) acc[r] = acc[r] + (t.c * xj[r]) * xi[r];
    }
    for (std::size_t t = 0; t < e.higher_coefficients.size(); ++t) {
        for (std::size_t r = 0; r < n; ++r) product[r] = 1.0;
        for (std::uint32_t f = e.higher_starts[t]; f < e.higher_starts[t + 1]; ++f) {
            const double* xk = b.of(e.higher_vars[f]);
            for (std::size_t r = 0; r < n; ++r) product[r] = product[r] * xk[r];
        }
        const double c = e.higher_coefficients[t];
        for (std::size_t r = 0; r < n; ++r) acc[r] = acc[r] + c * product[r];
    }
}

/// Exact comparison with the right-hand side; NaN never satisfies.
bool satisfied(double value, Comparator cmp, double rhs) noexcept {
    switch (cmp) {
        case Comparator::Eq: return value == rhs;
        case Comparator::Le: return value <= rhs;
        case Comparator::Ge: return value >= rhs;
    }
    return false;
}

/// Everything one call evaluates: the live variables, the id map and the
/// resolved expressions.
struct Plan {
    LiveVariables live;
    IdMap map;
    Resolved objective;
    std::vector<Resolved> lhs;  ///< one per constraint, in order
    std::vector<const Constraint*> constraints;
    bool missing = false;

    /// The rows fail before the first term is read when a term's variable
    /// is not in the id map.
    [[nodiscard]] std::expected<void, SolutionError> check_terms() const {
        if (missing) return std::unexpected(err::no_entry_for_key());
        return {};
    }
};

std::expected<Plan, SolutionError> make_plan(const Model& model, const std::vector<std::string>& names,
                                             std::optional<bool> name_check_of_sample, bool with_objective) {
    auto live = read_live(model.environment);
    if (!live) return std::unexpected(std::move(live.error()));
    if (name_check_of_sample)
        if (auto ok = check_names(names, live->names, *name_check_of_sample); !ok)
            return std::unexpected(std::move(ok.error()));
    auto map = map_ids_by_name(*live, names);
    if (!map) return std::unexpected(std::move(map.error()));
    Plan plan{std::move(*live), std::move(*map), {}, {}, {}, false};
    // Each expression is resolved whole, after a check that counts its terms.
    InterruptCheck check;
    if (with_objective && !check.before(resolve_work(*model.objective))) {
        plan.objective = resolve(*model.objective, plan.map);
        plan.missing = plan.objective.missing;
    }
    plan.lhs.reserve(model.constraints.size());
    model.constraints.for_each([&](const std::string&, const Constraint& c) {
        if (check.before(resolve_work(*c.lhs))) return;
        plan.lhs.push_back(resolve(*c.lhs, plan.map));
        plan.constraints.push_back(&c);
        plan.missing = plan.missing || plan.lhs.back().missing;
    });
    if (check.stopped()) return std::unexpected(interrupted_evaluation());
    return plan;
}

/// The terms' factors: the steps an evaluation of `e` takes per row.
std::size_t factor_count(const Resolved& e) {
    return e.linear.size() + 2 * e.quadratic.size() + e.higher_vars.size() + e.higher_coefficients.size();
}

/// The work of one row of evaluate_solution: an element per factor, bound
/// and flag, and the two flag lists it allocates.
std::size_t work_per_row(const Plan& plan) {
    std::size_t work = 2 * work::kTerm + factor_count(plan.objective) + plan.live.bounds.size() + plan.lhs.size();
    for (const Resolved& lhs : plan.lhs) work += factor_count(lhs);
    return work;
}

/// Rows of the block that fit the cache: about 256k values in all.
std::size_t block_rows(std::size_t variables) {
    return std::clamp<std::size_t>(262144 / std::max<std::size_t>(variables, 1), 8, 256);
}

/// Fills the block with rows [first, first + n) of the used variables' columns.
void fill_from_columns(const Solution& s, const Plan& plan, const std::vector<std::uint8_t>& used, std::uint64_t first,
                       std::size_t n, Block& b) {
    for (std::size_t v = 0; v < plan.map.positions.size(); ++v) {
        if (!used[v]) continue;
        double* out = b.x.data() + v * b.stride;
        s.samples[plan.map.positions[v]].visit([&](const auto& col) {
            const auto* data = col.data.data() + first;
            for (std::size_t r = 0; r < n; ++r) out[r] = static_cast<double>(data[r]);
        });
    }
}

/// Fills row 0 of the block from the sample (a view's row or owned values).
std::expected<void, SolutionError> fill_from_sample(const SampleRef& sample, const Plan& plan,
                                                    const std::vector<std::uint8_t>& used, Block& b) {
    for (std::size_t v = 0; v < plan.map.positions.size(); ++v) {
        if (!used[v]) continue;
        const auto value = sample.value_at(plan.map.positions[v]);
        if (!value) return std::unexpected(value.error());
        b.x[v * b.stride] = as_f64(*value);
    }
    return {};
}

/// Every used variable's column exists and holds every row; otherwise the
/// read of a view would fail: "called `Option::unwrap()` on a `None` value".
std::expected<void, SolutionError> check_columns(const Solution& s, const Plan& plan,
                                                 const std::vector<std::uint8_t>& used) {
    for (std::size_t v = 0; v < plan.map.positions.size(); ++v) {
        if (!used[v]) continue;
        const std::size_t p = plan.map.positions[v];
        if (p >= s.samples.size() || s.samples[p].size() < s.n_samples) return std::unexpected(err::unwrap_none());
    }
    return {};
}

/// `n` flags into a row of a new flag list: all true, or one per byte of `bytes` (when given).
void store_row_flags(FlagRow& row, std::size_t n, const std::uint8_t* bytes) {
    if (bytes == nullptr)
        row.assign(n, true);
    else
        row.assign(bytes, bytes + n);
}

/// Positions along the IEEE 754 total order: -NaN < -inf < ... < -0.0 < +0.0 < ... < +inf < +NaN.
std::int64_t total_order_key(double x) noexcept {
    const auto bits = std::bit_cast<std::int64_t>(x);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

}  // namespace

std::optional<std::uint64_t> Solution::best_row(std::span<const double> objective, Sense sense) {
    std::optional<std::uint64_t> best;
    for (std::size_t r = 0; r < objective.size(); ++r) {
        if (!best) {
            best = r;
            continue;
        }
        const std::int64_t key = total_order_key(objective[r]);
        const std::int64_t best_key = total_order_key(objective[*best]);
        if (sense == Sense::Max ? key >= best_key : key < best_key) best = r;
    }
    return best;
}

void Solution::store_evaluation(std::vector<double> objective, std::vector<FlagRow> constraint_flags,
                                std::vector<FlagRow> bound_flags, std::vector<bool> feasibility) {
    best_sample_idx = best_row(objective, sense);
    feasible = std::move(feasibility);
    obj_values = std::move(objective);
    constraints = std::move(constraint_flags);
    variable_bounds = std::move(bound_flags);
}

std::expected<Solution, SolutionError> evaluate_solution(const Model& model, Solution solution) {
    auto plan = make_plan(model, solution.variable_names, false, true);
    if (!plan) return std::unexpected(std::move(plan.error()));
    const std::size_t rows = solution.n_samples;
    const std::size_t vars = plan->map.positions.size();
    const std::size_t n_constraints = plan->lhs.size();

    // Reserved whole, grown block by block: the pages are first touched
    // (zeroed by the system) by the block that fills them, which an
    // interrupt can stop.
    std::vector<double> objective;
    std::vector<FlagRow> constraint_flags;
    std::vector<FlagRow> bound_flags;
    std::vector<bool> feasibility;
    InterruptCheck check;
    objective.reserve(rows);
    constraint_flags.reserve(rows);
    bound_flags.reserve(rows);
    feasibility.reserve(rows);
    if (rows > 0) {
        if (auto ok = plan->check_terms(); !ok) return std::unexpected(std::move(ok.error()));
        const std::vector<std::uint8_t> used(vars, 1);  // the bound flags read every variable
        if (auto ok = check_columns(solution, *plan, used); !ok) return std::unexpected(std::move(ok.error()));
        Block block;
        block.stride = block_rows(vars);
        block.x.resize(vars * block.stride);
        std::vector<double> acc(block.stride), product(block.stride);
        // Constraint flags of a block, row by row, one byte each; per row
        // whether some flag of either kind is false. A row with all its
        // flags true gets them in one fill, the others flag by flag.
        std::vector<std::uint8_t> con_bytes(block.stride * n_constraints);
        std::vector<std::uint8_t> con_failed(block.stride), out_of_bounds(block.stride);
        const std::size_t row_work = work_per_row(*plan);
        for (std::size_t first = 0; first < rows; first += block.stride) {
            const std::size_t n = std::min(block.stride, rows - first);
            if (check.before(n * row_work)) return std::unexpected(interrupted_error<SolutionErrc>());
            objective.resize(first + n);
            constraint_flags.resize(first + n);
            bound_flags.resize(first + n);
            feasibility.resize(first + n);
            fill_from_columns(solution, *plan, used, first, n, block);
            evaluate_block(plan->objective, block, n, objective.data() + first, product.data());
            std::fill_n(con_failed.begin(), n, 0);
            for (std::size_t c = 0; c < n_constraints; ++c) {
                evaluate_block(plan->lhs[c], block, n, acc.data(), product.data());
                const Constraint& con = *plan->constraints[c];
                for (std::size_t r = 0; r < n; ++r) {
                    const std::uint8_t ok = satisfied(acc[r], con.comparator, con.rhs) ? 1 : 0;
                    con_bytes[r * n_constraints + c] = ok;
                    con_failed[r] |= ok ^ 1;
                }
            }
            std::fill_n(out_of_bounds.begin(), n, 0);
            for (std::size_t v = 0; v < vars; ++v) {
                const Limits& limits = plan->live.bounds[v];
                const double* x = block.of(static_cast<std::uint32_t>(v));
                for (std::size_t r = 0; r < n; ++r) out_of_bounds[r] |= limits.within(x[r]) ? 0 : 1;
            }
            for (std::size_t r = 0; r < n; ++r) {
                const std::uint8_t* bytes = con_failed[r] == 0 ? nullptr : con_bytes.data() + r * n_constraints;
                store_row_flags(constraint_flags[first + r], n_constraints, bytes);
                FlagRow& bounds = bound_flags[first + r];
                if (out_of_bounds[r] == 0) {
                    store_row_flags(bounds, vars, nullptr);
                } else {
                    bounds.resize(vars);
                    for (std::size_t v = 0; v < vars; ++v)
                        bounds[v] = plan->live.bounds[v].within(block.of(static_cast<std::uint32_t>(v))[r]);
                }
                feasibility[first + r] = con_failed[r] == 0 && out_of_bounds[r] == 0;
            }
        }
    }
    solution.store_evaluation(std::move(objective), std::move(constraint_flags), std::move(bound_flags),
                              std::move(feasibility));
    if (check.at_end()) return std::unexpected(interrupted_error<SolutionErrc>());
    return solution;
}

std::expected<OwnedResult, SolutionError> evaluate_sample(const Model& model, const SampleRef& sample) {
    if (auto ok = sample.check_row(); !ok) return std::unexpected(std::move(ok.error()));
    const std::vector<std::string> names = sample.names();
    auto plan = make_plan(model, names, true, true);
    if (!plan) return std::unexpected(std::move(plan.error()));
    if (auto ok = plan->check_terms(); !ok) return std::unexpected(std::move(ok.error()));
    const std::size_t vars = plan->map.positions.size();
    Block block;
    block.stride = 1;
    block.x.resize(vars);
    const std::vector<std::uint8_t> used(vars, 1);
    // What follows is a few passes over the variables and one over the terms.
    InterruptCheck check;
    if (check.before(work::kTerm * vars)) return std::unexpected(interrupted_evaluation());
    if (auto ok = fill_from_sample(sample, *plan, used, block); !ok) return std::unexpected(std::move(ok.error()));

    OwnedResult result;
    double value = 0.0, product = 0.0;
    evaluate_block(plan->objective, block, 1, &value, &product);
    result.obj_value = value;
    FlagRow constraint_flags(plan->lhs.size());
    for (std::size_t c = 0; c < plan->lhs.size(); ++c) {
        evaluate_block(plan->lhs[c], block, 1, &value, &product);
        constraint_flags[c] = satisfied(value, plan->constraints[c]->comparator, plan->constraints[c]->rhs);
    }
    FlagRow bound_flags(vars);
    for (std::size_t v = 0; v < vars; ++v) bound_flags[v] = plan->live.bounds[v].within(block.x[v]);
    const auto all = [](const FlagRow& row) { return std::find(row.begin(), row.end(), false) == row.end(); };
    result.feasible = all(constraint_flags) && all(bound_flags);
    result.constraint_satisfaction = std::move(constraint_flags);
    result.variable_bounds_satisfaction = std::move(bound_flags);

    if (check.before(work::kTerm * names.size())) return std::unexpected(interrupted_evaluation());
    result.sample.variable_names = names;
    result.sample.actual.reserve(sample.value_count());
    for (std::size_t k = 0; k < sample.value_count(); ++k) {
        auto v = sample.value_at(k);
        if (!v) return std::unexpected(std::move(v.error()));
        result.sample.actual.push_back(*v);
    }
    result.sample.var_indices = sample.var_ids();
    return result;
}

std::expected<Constraints, SolutionError> violated_constraints(const Model& model, const SampleRef& sample) {
    if (auto ok = sample.check_row(); !ok) return std::unexpected(std::move(ok.error()));
    auto plan = make_plan(model, sample.names(), std::nullopt, false);
    if (!plan) return std::unexpected(std::move(plan.error()));
    Constraints violated;
    if (plan->lhs.empty()) return violated;
    if (auto ok = plan->check_terms(); !ok) return std::unexpected(std::move(ok.error()));
    const std::size_t vars = plan->map.positions.size();
    std::vector<std::uint8_t> used(vars, 0);
    for (const Resolved& lhs : plan->lhs) mark_used(lhs, used);
    Block block;
    block.stride = 1;
    block.x.resize(vars);
    if (auto ok = fill_from_sample(sample, *plan, used, block); !ok) return std::unexpected(std::move(ok.error()));
    double value = 0.0, product = 0.0;
    for (std::size_t c = 0; c < plan->lhs.size(); ++c) {
        evaluate_block(plan->lhs[c], block, 1, &value, &product);
        const Constraint& con = *plan->constraints[c];
        if (!satisfied(value, con.comparator, con.rhs)) violated.push(model.constraints.key_at(c), con);
    }
    return violated;
}

}  // namespace orvane
