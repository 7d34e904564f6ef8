/*
 * Turns a model error into a Python exception by looking up its kind in a table checked at compile
 * time.
 */
#include "python/model/model_errors.hpp"

#include "python/module/exceptions.hpp"

namespace py {
namespace {

using orvane::ModelErrc;

// An index out of range and an unknown key raise the same exception class.
constexpr ErrorRow<ModelErrc> model_rows[] = {
    {ModelErrc::illegal_constraint_name, Exc::IllegalConstraintNameError},
    {ModelErrc::duplicate_constraint_name, Exc::DuplicateConstraintNameError},
    {ModelErrc::constraint_index_out_of_bounds, Exc::NoConstraintForKeyError},
    {ModelErrc::no_constraint_for_key, Exc::NoConstraintForKeyError},
    {ModelErrc::interrupted, Exc::Interrupted},
};
// A new error kind needs its row at the matching position.
static_assert(rows_follow_kinds(model_rows), "one row per kind, in enum order");

}  // namespace

std::nullptr_t raise(const orvane::ModelError& e) { return raise_by(model_rows, e); }

}  // namespace py
