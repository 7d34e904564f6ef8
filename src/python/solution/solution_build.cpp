// Solution._build: a solution from a column layout.
#include <utility>

#include "core/solution/solution_build.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/model/sense.hpp"
#include "python/solution/column_args.hpp"
#include "python/solution/solution.hpp"
#include "python/solution/solution_errors.hpp"
#include "python/solution/solution_members.hpp"
#include "python/solution/timing.hpp"

namespace py {
namespace {

/// Present: neither omitted nor None.
bool given(PyObject* o) { return o != nullptr && o != Py_None; }

/// Converts an optional argument into `out` (left absent when not given).
template <class T, class Convert>
bool optional_arg(PyObject* o, const char* name, std::optional<T>& out, Convert convert) {
    // None and an omitted argument both count as success and leave `out` without a value. An empty
    // list does get a value, so the two stay distinct for the build step.
    if (!given(o)) return true;
    // The value is created before the conversion fills it, so a failed conversion leaves `out` set
    // to something unfinished. The caller must discard it on false, as build does by returning at
    // once.
    return convert(o, name, out.emplace());
}

/// Converts an optional list argument into `out` (left empty when not given).
template <class T, class Convert>
bool list_arg(PyObject* o, const char* name, T& out, Convert convert) {
    // The || stops early, so convert is never handed null or None. Unlike with optional_arg, an
    // omitted list and an empty one cannot be told apart afterwards.
    return !given(o) || convert(o, name, out);
}

// The pointer from timing_of is borrowed from the argument, so the value is copied into `out` and
// does not depend on how long the Python object lives.
bool arg_timing(PyObject* o, const char* name, orvane::Timing& out) {
    const orvane::Timing* t = timing_of(o);
    if (t == nullptr) return bind::fail_arg_type(name, o, "Timing");
    out = *t;
    return true;
}

}  // namespace

namespace solution_members {

// Python takes the text up to the "--" line as the signature shown by help(), so its names, order
// and defaults have to stay in step with the parameter list in build.
const char build_doc[] =
    "_build(component_types, variable_names=None, binary_cols=None, spin_cols=None, int_cols=None, "
    "real_cols=None, raw_energies=None, timing=None, counts=None, sense=None, obj_values=None, "
    "constraints=None, variable_bounds=None, feasible=None)\n--\n\n"
    "Build a `Solution` based on the provided input data. The solution is constructed\n"
    "based on a column layout of the solution.\n\n"
    "Each entry of `component_types` is one column. A Binary, Spin, Integer or Real\n"
    "entry takes the next list of its type not yet taken from `binary_cols`,\n"
    "`spin_cols`, `int_cols` or `real_cols`; lists beyond those taken are ignored.\n\n"
    "Parameters\n"
    "----------\n"
    "component_types : list[Vtype]\n"
    "    The variable type of each column.\n"
    "variable_names : list[str], optional\n"
    "    The name of each column. Defaults to \"b0\", \"b1\", ... for the Binary\n"
    "    columns, \"s0\", ... for Spin, \"i0\", ... for Integer and \"r0\", ... for Real.\n"
    "binary_cols : list[list[int]], optional\n"
    "    The Binary columns, values from 0 to 255.\n"
    "spin_cols : list[list[int]], optional\n"
    "    The Spin columns, values from -128 to 127.\n"
    "int_cols : list[list[int]], optional\n"
    "    The Integer columns, signed 64-bit values.\n"
    "real_cols : list[list[float]], optional\n"
    "    The Real columns.\n"
    "raw_energies : list[float], optional\n"
    "    The solver's energy of each row.\n"
    "timing : Timing, optional\n"
    "    The runtime of the algorithm; a copy is stored.\n"
    "counts : list[int], optional\n"
    "    How often each row occurred. Defaults to 1 for every row.\n"
    "sense : Sense, optional\n"
    "    The optimization sense. Defaults to `Sense.Min`.\n"
    "obj_values : list[float], optional\n"
    "    The objective value of each row.\n"
    "constraints : list[list[bool]], optional\n"
    "    Per row, whether each constraint is satisfied.\n"
    "variable_bounds : list[list[bool]], optional\n"
    "    Per row, whether each variable lies within its bounds.\n"
    "feasible : list[bool], optional\n"
    "    Whether each row is feasible.\n\n"
    "Returns\n"
    "-------\n"
    "Solution\n"
    "    The new solution.\n\n"
    "Raises\n"
    "------\n"
    "RuntimeError\n"
    "    If a column has an incorrect number of samples, if `counts` does not\n"
    "    have one entry per sample, or if the number of variable names differs\n"
    "    from the number of component types.\n"
    "TypeError\n"
    "    If an argument has the wrong type (a str is never taken as a list).\n"
    "OverflowError\n"
    "    If a column value lies outside the range of its variable type.\n"
    "ValueError\n"
    "    If a count is negative.";

// Works in three stages: sort the arguments into slots, convert each into the layout, then let
// Solution::build turn the layout into a record. The Python object is made last, so a failure on
// the way leaves no half-made solution. No existing record is read, so no lock is needed.
PyObject* build(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The order of the names fixes the slot numbers used below: "timing" is the eighth name and
    // arrives in a[7]. A name put in the middle shifts every slot after it, and the 14 in both
    // types has to follow.
    static const bind::Params<14> params{
        "_build",
        {"component_types", "variable_names", "binary_cols", "spin_cols", "int_cols", "real_cols", "raw_energies",
         "timing", "counts", "sense", "obj_values", "constraints", "variable_bounds", "feasible"},
        1};
    bind::Args<14> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    orvane::ColumnLayout layout;
    // The column lists differ in type, and a function with several forms cannot be passed by its
    // bare name. The generic lambda lets each call settle on the form that fits its output.
    const auto columns = [](PyObject* o, const char* name, auto& out) { return arg_columns(o, name, out); };
    // The && chain stops at the first failure, so the error raised belongs to the first bad
    // argument in this order, and no later conversion runs with a Python error pending. If both
    // counts and feasible are bad, the one for counts is reported.
    const bool converted =
        arg_vtypes(a[0], "component_types", layout.component_types) &&
        optional_arg(a[1], "variable_names", layout.variable_names, arg_names) &&
        list_arg(a[2], "binary_cols", layout.binary_cols, columns) &&
        list_arg(a[3], "spin_cols", layout.spin_cols, columns) &&
        list_arg(a[4], "int_cols", layout.int_cols, columns) &&
        list_arg(a[5], "real_cols", layout.real_cols, columns) &&
        optional_arg(a[6], "raw_energies", layout.raw_energies, arg_floats) &&
        optional_arg(a[7], "timing", layout.timing, arg_timing) &&
        optional_arg(a[8], "counts", layout.counts, arg_counts) &&
        arg_opt_sense(a[9], "sense", layout.sense) &&
        optional_arg(a[10], "obj_values", layout.obj_values, arg_floats) &&
        optional_arg(a[11], "constraints", layout.constraints, arg_flag_rows) &&
        optional_arg(a[12], "variable_bounds", layout.variable_bounds, arg_flag_rows) &&
        optional_arg(a[13], "feasible", layout.feasible, arg_flags);
    if (!converted) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        // Nothing above compares one argument with another, so rules such as one name per
        // component type are left to this call. The layout is moved in and must not be read
        // afterwards.
        auto built = orvane::Solution::build(std::move(layout));
        if (!built) return raise(built.error());
        return new_solution(std::move(*built));
    });
}

}  // namespace solution_members
}  // namespace py
