/*
 * Converts a binary quadratic model between parallel coefficient and index arrays and a Model.
 * Inbound, the indices are checked before they are used, the variables are created, and the linear
 * and pair terms are gathered into dense arrays and sorted rows, which then go row by row into the
 * restored objective. Outbound, the objective's terms are written back under compact positions.
 * The long loops consult an InterruptCheck, and a stop returns an error while the partly built
 * result is dropped.
 */
#include "translator/bqm/bqm.hpp"

#include <algorithm>
#include <limits>

#include "core/expression/expression_terms.hpp"
#include "core/expression/restore.hpp"
#include "core/panic.hpp"
#include "core/util/interrupt.hpp"
#include "core/util/uninit_vector.hpp"
#include "translator/qubo/quadratic_model.hpp"

namespace orvane {
namespace {

[[gnu::cold]] ModelTranslationError interrupted_conversion() { return interrupted_error<ModelTranslationErrc>(); }

/// The first of the first `count` indices that is not below `n`, as a
/// refusal naming `array`; interrupted when `check` says stop.
std::optional<ModelTranslationError> out_of_range(const StridedVector<std::uint64_t>& indices, std::size_t count,
                                                  const char* array, std::size_t n, InterruptCheck& check) {
    // Once a bad index is found, later runs return at once, so the lowest position is the one
    // reported. It is tested before `stopped`, so a bad index already found takes precedence over
    // an interrupt.
    std::optional<std::size_t> first_bad;
    const bool stopped = check.in_runs(count, work::kEntry, [&](std::size_t first, std::size_t end) {
        if (first_bad) return;
        for (std::size_t k = first; k < end; ++k) {
            if (indices[k] >= n) [[unlikely]] {
                first_bad = k;
                return;
            }
        }
    });
    if (first_bad) return model_translation_error::index_out_of_range(indices[*first_bad], array, n);
    if (stopped) return interrupted_conversion();
    return std::nullopt;
}

/// The pair terms of an objective under construction, row by row: each row
/// (the smaller index) holds its neighbours ascending, each once.
class PairRows {
public:
    // One slot more than there are rows: count() raises slot r + 1, so that the running sum in
    // allocate() turns counts into row starts.
    explicit PairRows(std::size_t n) : start_(n + 1, 0) {}

    /// First pass: one more pair in row r.
    void count(std::uint32_t r) { ++start_[r + 1]; }

    /// Between the passes: room for the counted pairs, left unwritten, so that
    /// the pages are first touched by the placing pass, which an interrupt
    /// can stop.
    void allocate() {
        // For three rows with pairs in rows 0, 0 and 2, the counts {0, 2, 0, 1} become the starts
        // {0, 2, 2, 3}: row 1 is empty and three entries are needed. `end_` begins as {0, 2, 2},
        // the write position of each row.
        for (std::size_t r = 1; r < start_.size(); ++r) start_[r] += start_[r - 1];
        entries_.resize(start_.back());
        end_.assign(start_.begin(), start_.end() - 1);
        unsorted_.assign(end_.size(), 0);
    }

    /// Second pass: the pair (r, k), r < k, in arrival order.
    void place(std::uint32_t r, std::uint32_t k, double c) {
        // `at` refers into `end_`, so writing an entry also advances the end of the row. Nothing
        // checks the room: a row must get exactly as many place() calls as count() calls, or it
        // would run into the next row.
        std::size_t& at = end_[r];
        // Comparing with the previous entry is enough, since a row without a step down or a repeat
        // is strictly ascending. Equality sets the flag too, because repeats have to be merged:
        // neighbours 2, 5, 5 mark the row at the third.
        if (at != start_[r] && index_of(entries_[at - 1].neighbour) >= k) unsorted_[r] = 1;
        entries_[at++] = QuadEntry{VarId{k}, c};
    }

    /// After the second pass: rows that met a neighbour out of order are
    /// sorted stably and their repeated neighbours summed in arrival order.
    /// Asks `check` before each such row: false when told to stop.
    [[nodiscard]] bool finish(InterruptCheck& check) {
        for (std::size_t r = 0; r < end_.size(); ++r) {
            if (unsorted_[r] == 0) continue;
            if (check.before((end_[r] - start_[r]) * work::kRow)) return false;
            QuadEntry* const first = entries_.data() + start_[r];
            QuadEntry* const last = entries_.data() + end_[r];
            // Stability keeps repeats in arrival order, which matters because floating-point sums
            // depend on the order of addition.
            std::stable_sort(first, last,
                             [](const QuadEntry& a, const QuadEntry& b) { return a.neighbour < b.neighbour; });
            // Merges in place; a flagged row has at least two entries. Neighbours 4, 2, 4 with
            // coefficients 1, 3, 0.5 are sorted to 2, 4, 4 and end as 2 with 3 and 4 with 1.5. The
            // row's end moves back by one, leaving an unused gap before the next row. A sum that
            // cancels to zero stays as an entry.
            QuadEntry* out = first;
            for (QuadEntry* e = first + 1; e != last; ++e) {
                if (e->neighbour == out->neighbour)
                    out->coef += e->coef;
                else
                    *++out = *e;
            }
            end_[r] = static_cast<std::size_t>(out + 1 - entries_.data());
        }
        return true;
    }

    /// Number of pairs placed (repeats included).
    [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }

    /// The entries of row r.
    [[nodiscard]] std::span<const QuadEntry> row(std::size_t r) const {
        return {entries_.data() + start_[r], entries_.data() + end_[r]};
    }

private:
    std::vector<std::size_t> start_;  ///< first entry of each row; then one past the last
    std::vector<std::size_t> end_;    ///< one past the last entry of each row
    std::vector<std::uint8_t> unsorted_;
    UninitVector<QuadEntry> entries_;
};

}  // namespace

// The comparison is case-sensitive, so `upper` must already be in upper case; `given` serves only
// the error message.
std::expected<Vtype, ModelTranslationError> bqm_vartype(std::string_view upper, std::string_view given) {
    if (upper == "SPIN") return Vtype::Spin;
    if (upper == "BINARY") return Vtype::Binary;
    return std::unexpected(model_translation_error::unknown_vartype(given));
}

std::expected<Model, ModelTranslationError> bqm_arrays_to_model(const BqmInput& in, std::optional<std::string> name) {
    ORVANE_CHECK(in.vtype == Vtype::Binary || in.vtype == Vtype::Spin, "a BQM of binary or spin variables");
    // Arrays of unequal length are cut to the shortest of their group; surplus entries are neither
    // checked nor read.
    const std::size_t n = in.names.size();
    const std::size_t linear_count = std::min(in.linears.size, in.linear_indices.size);
    const std::size_t pair_count = std::min({in.quads.size, in.rows.size, in.cols.size});
    InterruptCheck check;
    if (auto refused = out_of_range(in.linear_indices, linear_count, "linear_indices", n, check))
        return std::unexpected(std::move(*refused));
    if (auto refused = out_of_range(in.rows, pair_count, "quads_rows", n, check))
        return std::unexpected(std::move(*refused));
    if (auto refused = out_of_range(in.cols, pair_count, "quads_cols", n, check))
        return std::unexpected(std::move(*refused));
    // Every index is now below n, and n below 2^32 once the environment holds n variables.

    Model model = Model::create(std::move(name), Sense::Min);
    {
        // The block ends the write access before the objective is built on the same environment.
        // Later code uses a position in `names` as the VarId, so the variables must be added in
        // exactly this order.
        auto env = model.environment.write();
        for (const std::string& var : in.names) {
            if (check.before(work::kRow)) return std::unexpected(interrupted_conversion());
            auto added = env->add(var, in.vtype, std::nullopt);
            if (!added) return std::unexpected(model_translation_error::variable_creation(std::move(added.error())));
        }
    }

    // `active` marks each variable that a linear or pair entry mentions, even with a zero
    // coefficient, so it can't be derived from `linear`. Repeated linear indices add up.
    std::vector<double> linear(n, 0.0);
    std::vector<std::uint8_t> active(n, 0);
    double offset = expr::offset(*model.objective) + in.offset;
    const bool linear_stopped = check.in_runs(linear_count, work::kEntry, [&](std::size_t first, std::size_t end) {
        for (std::size_t k = first; k < end; ++k) {
            const std::size_t i = in.linear_indices[k];
            active[i] = 1;
            linear[i] += in.linears[k];
        }
    });
    if (linear_stopped) return std::unexpected(interrupted_conversion());

    const bool spin = in.vtype == Vtype::Spin;
    PairRows pairs(n);
    const bool counting_stopped = check.in_runs(pair_count, work::kEntry, [&](std::size_t first, std::size_t end) {
        for (std::size_t k = first; k < end; ++k) {
            // A pair (2, 2) with coefficient 1.5 adds 1.5 to the offset for spins, but to
            // linear[2] for binaries.
            const std::size_t i = in.rows[k], j = in.cols[k];
            active[i] = 1;
            active[j] = 1;
            const double c = in.quads[k];
            if (i == j) {
                (spin ? offset : linear[i]) += c;  // s·s = 1, x·x = x
            } else if (c != 0.0) {
                // The smaller index picks the row, so (3, 1) and (1, 3) both land in row 1 with
                // neighbour 3 and are later summed.
                pairs.count(static_cast<std::uint32_t>(std::min(i, j)));
            }
        }
    });
    if (counting_stopped) return std::unexpected(interrupted_conversion());
    pairs.allocate();
    const bool placing_stopped = check.in_runs(pair_count, work::kEntry, [&](std::size_t first, std::size_t end) {
        for (std::size_t k = first; k < end; ++k) {
            const std::size_t i = in.rows[k], j = in.cols[k];
            const double c = in.quads[k];
            // This condition must select the same pairs as the counting pass, since the room in
            // each row was sized from it.
            if (i != j && c != 0.0)
                pairs.place(static_cast<std::uint32_t>(std::min(i, j)), static_cast<std::uint32_t>(std::max(i, j)),
                            c);
        }
    });
    if (placing_stopped || !pairs.finish(check)) return std::unexpected(interrupted_conversion());

    const auto live = static_cast<std::uint64_t>(std::count(active.begin(), active.end(), std::uint8_t{1}));
    ExpressionRestore objective(model.environment, offset, linear, active, live);
    if (pair_count != 0) {
        objective.set_quadratic_rows(n);
        // size() still includes merged repeats, so this is an upper bound on the entries appended.
        objective.reserve_quadratic(n, pairs.size());
    }
    for (std::size_t r = 0; r < n; ++r) {
        if (check.before(work::kRow + work::kEntry * pairs.row(r).size()))
            return std::unexpected(interrupted_conversion());
        objective.append_quadratic_row(VarId{static_cast<std::uint32_t>(r)}, pairs.row(r));
    }
    auto built = std::move(objective).finish();
    // The indices were checked and the rows sorted and merged above, so a failure here is treated
    // as a broken invariant, not as bad input.
    ORVANE_CHECK(built.has_value(), "the objective of a BQM contradicts itself");
    model.objective = std::move(*built);
    return model;
}

std::expected<BqmArrays, ModelTranslationError> model_to_bqm_arrays(const Model& model) {
    auto variables = quadratic_model_variables(model);
    if (!variables) return std::unexpected(std::move(variables.error()));
    const Expression& objective = *model.objective;
    const LivePositions& positions = variables->positions;
    BqmArrays a;
    a.names = std::move(variables->names);
    a.vtype = variables->vtype;
    a.offset = expr::offset(objective);
    const auto n = static_cast<std::uint32_t>(a.names.size());

    // Dense by position: a variable without a linear term keeps 0.0.
    a.linear.assign(n, 0.0);
    expr::for_each_linear(objective, [&](VarId slot, double c) { a.linear[positions.of(slot, n)] = c; });

    const std::size_t pairs = expr::storage(objective).quadratic_entries;
    // Returning here also keeps `n - 1` below from wrapping around for a model without variables.
    if (pairs == 0) return a;
    ORVANE_CHECK(n - 1 <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()),
                 "BQM positions must fit 32-bit signed integers");
    a.quadratic.reserve(pairs);
    a.rows.reserve(pairs);
    a.cols.reserve(pairs);
    InterruptCheck check;
    expr::for_each_quadratic_row(objective, [&](VarId slot, std::span<const QuadEntry> entries) {
        // Returning leaves only this callback, not the walk, so the arrays may lack rows; the
        // stopped() test afterwards discards them.
        if (check.before(work::kRow + work::kEntry * entries.size())) return;
        const auto r = static_cast<std::int32_t>(positions.of(slot, n));
        for (const QuadEntry& e : entries) {
            a.quadratic.push_back(e.coef);
            a.rows.push_back(r);
            a.cols.push_back(static_cast<std::int32_t>(positions.of(e.neighbour, n)));
        }
    });
    if (check.stopped()) return std::unexpected(interrupted_conversion());
    return a;
}

}  // namespace orvane
