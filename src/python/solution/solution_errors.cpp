/*
 * Turns a solution error value into a pending Python exception by looking up its kind in a
 * constant table that pairs each kind with an exception class. The table has to follow the order
 * of the enum, which is checked at compile time. Callers reach it through raise, once any lock on
 * a solution has been released.
 */
#include "python/solution/solution_errors.hpp"

#include "python/module/exceptions.hpp"

namespace py {
namespace {

using orvane::SolutionErrc;

// Several kinds can share a class, and related kinds can differ: a negative index gives
// ValueError, while one past the end gives IndexError. Changing a row changes which except clause
// catches the error in Python code.
constexpr ErrorRow<SolutionErrc> solution_rows[] = {
    {SolutionErrc::sample_incorrect_length, Exc::SampleIncorrectLengthError},
    {SolutionErrc::sample_unexpected_variable, Exc::SampleUnexpectedVariableError},
    {SolutionErrc::sample_incompatible_vtype, Exc::SampleIncompatibleVtypeError},
    {SolutionErrc::sample_column, Exc::SampleColCreationError},
    {SolutionErrc::timing_not_computable, Exc::RuntimeError},
    {SolutionErrc::negative_qpu, Exc::ValueError},
    {SolutionErrc::time_out_of_range, Exc::ValueError},
    {SolutionErrc::names_length_mismatch, Exc::RuntimeError},
    {SolutionErrc::column_length_mismatch, Exc::RuntimeError},
    {SolutionErrc::counts_length_mismatch, Exc::RuntimeError},
    {SolutionErrc::unsupported_index, Exc::TypeError},
    {SolutionErrc::negative_index, Exc::ValueError},
    {SolutionErrc::index_out_of_range, Exc::IndexError},
    {SolutionErrc::unknown_variable_name, Exc::ValueError},
    {SolutionErrc::model_evaluation, Exc::EvaluationError},
    {SolutionErrc::env_and_model_given, Exc::ValueError},
    {SolutionErrc::sense_and_model_given, Exc::ValueError},
    {SolutionErrc::counts_number_mismatch, Exc::ValueError},
    {SolutionErrc::empty_data, Exc::RuntimeError},
    {SolutionErrc::non_binary_environment, Exc::ValueError},
    {SolutionErrc::invalid_bit_order, Exc::ValueError},
    {SolutionErrc::unexpected_bitstring_char, Exc::ValueError},
    {SolutionErrc::count_overflow, Exc::OverflowError},
    {SolutionErrc::print_option, Exc::ValueError},
    {SolutionErrc::computation, Exc::ComputationError},
    {SolutionErrc::internal_panic, Exc::InternalPanicError},
    {SolutionErrc::interrupted, Exc::Interrupted},
};
// A new SolutionErrc kind needs its row at the matching position, or the build stops here.
static_assert(rows_follow_kinds(solution_rows), "one row per kind, in enum order");

}  // namespace

// Returning nullptr_t lets a function with a PyObject* result write "return raise(error)" and
// signal the exception in one step.
std::nullptr_t raise(const orvane::SolutionError& e) { return raise_by(solution_rows, e); }

}  // namespace py
