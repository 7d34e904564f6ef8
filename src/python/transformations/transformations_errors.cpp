#include "python/transformations/transformations_errors.hpp"

#include "python/module/exceptions.hpp"

namespace py {
namespace {

using orvane::TransformErrc;

// The first two kinds travel inside pass errors and reach Python as the text
// of a run's CompilationError.
constexpr ErrorRow<TransformErrc> transformation_rows[] = {
    {TransformErrc::vtype_not_supported, Exc::CompilationError},
    {TransformErrc::model_reference_leaked, Exc::CompilationError},
    {TransformErrc::compilation, Exc::CompilationError},
    {TransformErrc::nesting_too_deep, Exc::RecursionError},
    {TransformErrc::pipeline_contains_itself, Exc::ValueError},
    {TransformErrc::not_implemented, Exc::NotImplementedError},
    {TransformErrc::pass_not_overridden, Exc::RuntimeError},
};
static_assert(rows_follow_kinds(transformation_rows), "one row per kind, in enum order");

}  // namespace

std::nullptr_t raise(const orvane::TransformError& e) { return raise_by(transformation_rows, e); }

}  // namespace py
