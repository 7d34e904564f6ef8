#include "translator/qubo/qubo.hpp"

#include <algorithm>
#include <limits>

#include "core/panic.hpp"

namespace orvane {
namespace {

constexpr std::uint32_t kNoPosition = std::numeric_limits<std::uint32_t>::max();

/// Row and column of each variable slot: its position among the live
/// variables. The identity when the environment never lost a variable.
class Positions {
public:
    Positions(const Environment& env, std::uint32_t live) {
        if (env.slot_count() == live) return;
        map_.assign(env.slot_count(), kNoPosition);
        std::uint32_t next = 0;
        env.for_each_live([&](std::size_t slot, const VariableRecord&) { map_[slot] = next++; });
    }

    /// The position of `slot`; a slot that holds no live variable is a fatal error.
    [[nodiscard]] std::uint32_t of(VarId slot, std::uint32_t n) const {
        const std::uint32_t i = index_of(slot);
        const std::uint32_t p = map_.empty() ? (i < n ? i : kNoPosition) : (i < map_.size() ? map_[i] : kNoPosition);
        if (p == kNoPosition) [[unlikely]]
            panic("the objective uses variable slot " + std::to_string(i) +
                  ", which holds no variable of the model's environment");
        return p;
    }

private:
    std::vector<std::uint32_t> map_;  ///< empty for the identity
};

/// Copies the part above the diagonal of the n×n row-major `m` below it,
/// tile by tile so that neither side walks down a column of the whole matrix.
void mirror_upper(double* m, std::uint32_t n) {
    constexpr std::uint32_t kTile = 32;
    const std::size_t stride = n;
    for (std::uint32_t i0 = 0; i0 < n; i0 += kTile) {
        const std::uint32_t i1 = std::min(n, i0 + kTile);
        for (std::uint32_t j0 = i0; j0 < n; j0 += kTile) {
            const std::uint32_t j1 = std::min(n, j0 + kTile);
            for (std::uint32_t i = i0; i < i1; ++i)
                for (std::uint32_t j = std::max(j0, i + 1); j < j1; ++j) m[j * stride + i] = m[i * stride + j];
        }
    }
}

}  // namespace

std::expected<Model, ModelTranslationError> qubo_to_model(const std::vector<std::string>* names,
                                                          const DenseMatrixView& matrix, std::optional<Vtype> vtype,
                                                          std::optional<double> offset,
                                                          std::optional<std::string> name) {
    if (names != nullptr && names->size() != matrix.n) return std::unexpected(model_translation_error::names_count_mismatch());
    auto model = Model::from_qubo_matrix(std::move(name), vtype, matrix, offset, names);
    if (!model) return std::unexpected(model_translation_error::variable_creation(std::move(model.error())));
    return std::move(*model);
}

std::expected<Qubo, ModelTranslationError> model_to_qubo(const Model& model) {
    const Expression& objective = model.objective;
    if (objective.has_higher_order()) return std::unexpected(model_translation_error::not_quadratic());
    if (model.constraints.size() != 0) return std::unexpected(model_translation_error::not_unconstrained());
    if (model.sense == Sense::Max) return std::unexpected(model_translation_error::sense_not_minimize());

    Qubo q;
    std::optional<Positions> positions;
    {
        const auto env = model.environment.read();
        q.variable_names.reserve(env->varcount());
        std::optional<ModelTranslationError> refusal;
        env->for_each_live([&](std::size_t, const VariableRecord& r) {
            if (refusal) return;
            if (q.variable_names.empty()) {
                if (r.vtype != Vtype::Binary && r.vtype != Vtype::Spin)
                    refusal = model_translation_error::vtype_not_binary_or_spin();
                q.vtype = r.vtype;
            } else if (r.vtype != q.vtype) {
                refusal = model_translation_error::mixed_vtypes();
            }
            q.variable_names.push_back(r.name);
        });
        if (refusal) return std::unexpected(std::move(*refusal));
        positions.emplace(*env, static_cast<std::uint32_t>(q.variable_names.size()));
    }
    const std::uint32_t n = static_cast<std::uint32_t>(q.variable_names.size());
    q.n = n;
    q.name = model.name;
    q.offset = objective.offset();

    // The diagonal first, then each row from the diagonal on, written once in
    // row order; the part below the diagonal is mirrored at the end.
    std::vector<double> diagonal(n, 0.0);
    objective.for_each_linear([&](VarId slot, double c) { diagonal[positions->of(slot, n)] = c; });
    q.matrix = std::make_unique_for_overwrite<double[]>(std::size_t{n} * n);
    double* const m = q.matrix.get();
    std::uint32_t blank = 0;  // rows below this one are written
    const auto blank_rows_until = [&](std::uint32_t end) {
        for (; blank < end; ++blank) {
            double* const row = m + std::size_t{blank} * n;
            row[blank] = diagonal[blank];
            std::fill(row + blank + 1, row + n, 0.0);
        }
    };
    objective.for_each_quadratic_row([&](VarId slot, std::span<const QuadEntry> entries) {
        const std::uint32_t p = positions->of(slot, n);
        blank_rows_until(p + 1);
        double* const row = m + std::size_t{p} * n;
        for (const QuadEntry& e : entries) {
            const std::uint32_t col = positions->of(e.neighbour, n);
            ORVANE_CHECK(col >= p, "a quadratic entry below its row");
            if (col != p) {
                row[col] = e.coef * 0.5;
            } else if (q.vtype == Vtype::Spin) {
                q.offset += e.coef;  // s·s = 1
            } else {
                row[p] += e.coef;  // x·x = x
            }
        }
    });
    blank_rows_until(n);
    mirror_upper(m, n);
    return q;
}

}  // namespace orvane
