// Binary quadratic models as plain arrays, both ways.
//
// bqm_arrays_to_model builds a model over named binary or spin variables
// from the arrays of a binary quadratic model: linear biases addressed by
// variable index, pair biases addressed by (row, col) index pairs, an
// offset. model_to_bqm_arrays takes an unconstrained, at most quadratic,
// minimising model of binary or of spin variables apart into such arrays.
//
// Indices on both sides are positions among the names: on the way out the
// position of each variable among the environment's live variables in id
// order (as for the QUBO matrix), so the arrays stay aligned with the names
// when the environment has lost a variable.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/model.hpp"
#include "core/variable/vtype.hpp"
#include "translator/solution/strided.hpp"
#include "translator/translation_error.hpp"

namespace orvane {

/// The arrays of a binary quadratic model, read in place.
struct BqmInput {
    std::span<const std::string> names;  ///< one variable per name, in order
    Vtype vtype = Vtype::Binary;         ///< Binary or Spin
    double offset = 0.0;
    StridedVector<double> linears;  ///< paired with linear_indices up to the shorter
    StridedVector<std::uint64_t> linear_indices;
    StridedVector<double> quads;  ///< paired with rows and cols up to the shortest
    StridedVector<std::uint64_t> rows;
    StridedVector<std::uint64_t> cols;
};

/// What model_to_bqm_arrays takes out of a model.
struct BqmArrays {
    double offset = 0.0;                ///< the objective's constant
    std::vector<double> linear;         ///< one per name: its linear coefficient, 0 when unused
    std::vector<double> quadratic;      ///< one per stored pair
    std::vector<std::int32_t> rows;     ///< the pair's smaller position
    std::vector<std::int32_t> cols;     ///< the pair's larger position
    Vtype vtype = Vtype::Binary;        ///< Binary or Spin (Binary without variables)
    std::vector<std::string> names;     ///< the live variables in id order
};

/// The variable type of a vartype text already upper-cased: "SPIN" or
/// "BINARY"; anything else is refused naming `given`, the caller's text.
std::expected<Vtype, ModelTranslationError> bqm_vartype(std::string_view upper, std::string_view given);

/// A new model (sense Min, name "unnamed" unless given) in a new environment
/// over one variable of `in.vtype` per name, whose objective is `in.offset`
/// plus every linear bias at its index plus every pair bias times its two
/// variables, in array order: repeated indices and pairs add up, a pair of
/// one index folds into the constant (spin) or the linear bias (binary), a
/// zero pair bias stores no pair, and every index met becomes part of the
/// objective. Pairs are grouped by their smaller index with a stable sort
/// when they do not arrive in order, so each pair's biases add up in array
/// order. Refuses, before anything is made, an index not below the number of
/// names (linear_indices, then rows, then cols), then the first name the
/// environment refuses. Checks for interrupts about every millisecond
/// (interrupted, util/interrupt.hpp). O(names + entries), O(p log p) for p
/// pairs out of order.
std::expected<Model, ModelTranslationError> bqm_arrays_to_model(const BqmInput& in, std::optional<std::string> name);

/// The arrays of `model` (read under its lock by the caller; takes the
/// environment's lock once): its refusals are those of the QUBO matrix
/// (see quadratic_model.hpp). Pairs come row by row, ascending. An objective
/// term on a slot that holds no live variable is a fatal error. Checks for
/// interrupts between rows (interrupted). O(slots + stored terms).
std::expected<BqmArrays, ModelTranslationError> model_to_bqm_arrays(const Model& model);

}  // namespace orvane
