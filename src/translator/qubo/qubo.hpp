// Dense QUBO matrices and models, both ways.
//
// qubo_to_model builds a model over n new variables whose objective is the
// quadratic form of an n×n matrix plus an offset. model_to_qubo turns an
// unconstrained, at most quadratic, minimising model of binary or of spin
// variables into the dense symmetric matrix of its objective: the linear
// coefficients on the diagonal, half of each pair coefficient on both sides
// of it, so that the objective of a binary model is xᵀMx + offset.
//
// Rows and columns of the matrix follow the environment's live variables in
// id order: the variable at position p among them owns row and column p, n is
// their count and `variable_names` names the rows. Variables the objective
// does not use get zero rows and columns.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/expression/dense_matrix.hpp"
#include "core/model/model.hpp"
#include "core/util/large_buffer.hpp"
#include "core/variable/vtype.hpp"
#include "translator/translation_error.hpp"

namespace orvane {

/// The matrix of a model and what goes with it. Made by model_to_qubo and
/// never changed afterwards.
struct Qubo {
    std::string name;                         ///< the model's name
    LargeBuffer<double> matrix;               ///< n·n values, row after row
    std::vector<std::string> variable_names;  ///< one per row
    double offset = 0.0;                      ///< the objective's constant
    std::uint32_t n = 0;                      ///< rows and columns
    Vtype vtype = Vtype::Binary;              ///< Binary or Spin

    [[nodiscard]] std::span<const double> values() const noexcept {
        return {matrix.get(), std::size_t{n} * n};
    }
};

/// A new model (sense Min, name "unnamed" unless given) over `matrix.n` new
/// variables of type `vtype` (Binary unless given), named `names[i]` or
/// "x_i", whose objective is the quadratic form of `matrix` (see
/// Expression::add_dense_quadratic) plus `offset`. Refuses a name list of
/// another length before anything is made, then the first name the
/// environment refuses. Checks for interrupts between rows (interrupted,
/// util/interrupt.hpp). O(n²).
std::expected<Model, ModelTranslationError> qubo_to_model(const std::vector<std::string>* names,
                                                          const DenseMatrixView& matrix, std::optional<Vtype> vtype,
                                                          std::optional<double> offset,
                                                          std::optional<std::string> name);

/// The side of a QUBO matrix of that shape. Refused when it is not square
/// (a matrix without rows is square whatever its columns), then from 2^32
/// rows on.
std::expected<std::uint32_t, ModelTranslationError> qubo_side(std::size_t rows, std::size_t columns);

/// The QUBO record of `model` (read under its lock by the caller; takes the
/// environment's lock once). Refusals, in this order: a higher-order part in
/// the objective, constraints, sense Max, a first variable of a type other
/// than Binary or Spin, a later variable of another type than the first. An
/// objective term on a slot that holds no live variable is a fatal error.
/// Checks for interrupts between rows (interrupted). O(n² + stored terms + slots).
std::expected<Qubo, ModelTranslationError> model_to_qubo(const Model& model);

}  // namespace orvane
