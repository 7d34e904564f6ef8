/*
 * Converts between a dense matrix and a quadratic model. Towards a model, the shape and name count
 * are tested and the model class does the building. Towards a matrix, the model is screened first,
 * then its linear terms are gathered by position and one cursor is set on the stored pairs of each
 * row. A tiled sweep over the upper triangle advances these cursors and writes both halves, which
 * works only while a row's pairs come in ascending column order.
 */
#include "translator/qubo/qubo.hpp"

#include <algorithm>
#include <limits>

#include "core/expression/expression_terms.hpp"
#include "core/panic.hpp"
#include "core/util/interrupt.hpp"
#include "translator/qubo/quadratic_model.hpp"

namespace orvane {
namespace {

// Stands for the column of an exhausted row: it is above any column index, so it never matches one
// and passes the order checks below.
constexpr std::uint32_t kNoPosition = std::numeric_limits<std::uint32_t>::max();

}  // namespace

std::expected<Model, ModelTranslationError> qubo_to_model(const std::vector<std::string>* names,
                                                          const DenseMatrixView& matrix, std::optional<Vtype> vtype,
                                                          std::optional<double> offset,
                                                          std::optional<std::string> name) {
    if (names != nullptr && names->size() != matrix.n)
        return std::unexpected(model_translation_error::names_count_mismatch());
    auto model = Model::from_qubo_matrix(std::move(name), vtype, matrix, offset, names);
    // An interruption is reported as such; other failures are wrapped as a variable that could not
    // be created.
    if (!model && model.error().kind == EnvErrc::interrupted)
        return std::unexpected(interrupted_error<ModelTranslationErrc>());
    if (!model) return std::unexpected(model_translation_error::variable_creation(std::move(model.error())));
    return std::move(*model);
}

std::expected<std::uint32_t, ModelTranslationError> qubo_side(std::size_t rows, std::size_t columns) {
    // A 0×5 shape passes and gives side 0, while 2×3 is refused.
    if (rows != 0 && columns != rows) return std::unexpected(model_translation_error::matrix_not_square(rows, columns));
    if (rows > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(model_translation_error::matrix_too_large(rows, columns));
    return static_cast<std::uint32_t>(rows);
}

std::expected<Qubo, ModelTranslationError> model_to_qubo(const Model& model) {
    const Expression& objective = *model.objective;
    auto variables = quadratic_model_variables(model);
    if (!variables) return std::unexpected(std::move(variables.error()));
    Qubo q;
    q.variable_names = std::move(variables->names);
    q.vtype = variables->vtype;
    const LivePositions* const positions = &variables->positions;
    // Taken from the moved list, since `variables` no longer holds the names; its positions are
    // still intact and used below.
    const std::uint32_t n = static_cast<std::uint32_t>(q.variable_names.size());
    q.n = n;
    q.name = model.name;
    q.offset = expr::offset(objective);

    std::vector<double> diagonal(n, 0.0);
    expr::for_each_linear(objective, [&](VarId slot, double c) { diagonal[positions->of(slot, n)] = c; });
    // The stored pairs of each row, ascending by neighbour and so by column.
    struct Cursor {
        const QuadEntry* next = nullptr;
        const QuadEntry* end = nullptr;
    };
    // A row without stored pairs keeps null cursors, which compare equal and so read as exhausted.
    std::vector<Cursor> pairs(n);
    expr::for_each_quadratic_row(objective, [&](VarId slot, std::span<const QuadEntry> entries) {
        pairs[positions->of(slot, n)] = {entries.data(), entries.data() + entries.size()};
    });

    // Tile by tile above the diagonal, each element of a tile written once
    // together with its mirror image below the diagonal while both tiles are
    // in cache; no pass walks down a column of the whole matrix.
    q.matrix = allocate_large_array<double>(std::size_t{n} * n, "the QUBO matrix");
    double* const m = q.matrix.get();
    const auto at = [m, n](std::uint32_t i, std::uint32_t j) -> double& { return m[std::size_t{i} * n + j]; };
    const auto column_of = [&](const Cursor& row) {
        return row.next != row.end ? positions->of(row.next->neighbour, n) : kNoPosition;
    };
    constexpr std::uint32_t kTile = 64;
    InterruptCheck check;
    // Compares the remaining distance instead of start + kTile, which could wrap for n near 2^32.
    // For n = 150 the tiles start at 0, 64 and 128, and the last ends at 150.
    const auto tile_end = [n](std::uint32_t start) { return n - start > kTile ? start + kTile : n; };
    for (std::uint32_t r0 = 0; r0 < n; r0 = tile_end(r0)) {
        const std::uint32_t r1 = tile_end(r0);
        // The tiles of these rows write (r1 - r0)·(n - r0) elements and their mirror images.
        if (check.before(work::kElement * 2 * (r1 - r0) * (n - r0)))
            return std::unexpected(interrupted_error<ModelTranslationErrc>());
        for (std::uint32_t c0 = r0; c0 < n; c0 = tile_end(c0)) {
            const std::uint32_t c1 = tile_end(c0);
            for (std::uint32_t i = r0; i < r1; ++i) {
                Cursor& row = pairs[i];
                // In a tile on the diagonal the row starts at its own diagonal element; tiles
                // further right start at their first column.
                const std::uint32_t from = std::max(c0, i);
                // The cursor outlives the tile, so the row resumes at the first pair the tile to
                // the left did not consume.
                std::uint32_t next = column_of(row);
                ORVANE_CHECK(next >= from, "a quadratic entry below its row");
                for (std::uint32_t j = from; j < c1; ++j) {
                    double c = 0.0;
                    const bool stored = j == next;
                    if (stored) {
                        c = row.next->coef;
                        ++row.next;
                        next = column_of(row);
                        // A repeated or descending column would never match a later j and its
                        // coefficient would be lost, hence the fatal check.
                        ORVANE_CHECK(next > j, "quadratic entries out of order");
                    }
                    if (j != i) {
                        // A coefficient of 3 becomes 1.5 on both sides, and the two products add
                        // up to 3 again.
                        at(i, j) = c * 0.5;
                        at(j, i) = c * 0.5;
                        continue;
                    }
                    at(i, i) = diagonal[i];
                    if (!stored) continue;
                    // The square of a spin is constant, so its coefficient moves to the offset and
                    // the diagonal keeps the linear one. For a binary variable with linear 2 and
                    // square 5 the diagonal holds 7.
                    if (q.vtype == Vtype::Spin)
                        q.offset += c;  // s·s = 1
                    else
                        at(i, i) += c;  // x·x = x
                }
            }
        }
    }
    return q;
}

}  // namespace orvane
