// Text of expressions, constraints, collections and models.
//
// Each entry point renders on a fresh ModelWriter. Variable names are read
// from the expression's environment, locked once per group of terms (from
// the first name the group writes to its end); a removed variable prints as
// "GHOST_VAR". An index beyond the environment's slots (an expression decoded
// into an environment that lacks its variables) is a fatal error, returned
// as missing_variable with the text of the first such index met: the caller
// raises it once every lock is released, so nothing is poisoned by it.
// Higher-order terms come in insertion order. Long texts check for
// interrupts about every millisecond and fail as interrupted when told to
// stop (util/interrupt.hpp).
#pragma once

#include <expected>
#include <string>

#include "core/constraint/constraints.hpp"
#include "core/expression/expression_fwd.hpp"
#include "core/model/model.hpp"
#include "core/text/debug_writer.hpp"
#include "core/writer/model_writer.hpp"
#include "core/writer/text_error.hpp"

namespace orvane {

void write_higher_order_terms(ModelWriter& w, const Expression& e);
void write_quadratic_terms(ModelWriter& w, const Expression& e);
void write_linear_terms(ModelWriter& w, const Expression& e);
/// Higher-order, quadratic and linear terms, then the constant.
void write_expression(ModelWriter& w, const Expression& e);
/// lhs, the comparator as a token, rhs.
void write_constraint(ModelWriter& w, const Constraint& c);
/// "key: constraint" per line, continuation lines indented by two more.
void write_constraints(ModelWriter& w, const Constraints& cs);
/// The model text: name, sense and objective, constraints, bounds, types.
void write_model(ModelWriter& w, const Model& m);

TextResult<std::string> display_expression(const Expression& e);
TextResult<std::string> display_constraint(const Constraint& c);
TextResult<std::string> display_constraints(const Constraints& cs);
TextResult<std::string> model_text(const Model& m);

/// The record `Expression { environment_id, offset, linear, quadratic,
/// higher_order, active, num_variables }`; the term groups as writer text.
TextResult<void> write_expression_debug(text::DebugWriter& w, const Expression& e);
/// The record `Constraint { lhs, rhs, comparator, name }`.
TextResult<void> write_constraint_debug(text::DebugWriter& w, const Constraint& c);

}  // namespace orvane
