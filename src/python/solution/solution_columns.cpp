// Solution.add_var, add_vars, remove_var and remove_vars: columns added and
// removed in place, under the solution's lock, all or nothing. Every view
// on the solution sees the change at its next access.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/solution/solution_columns.hpp"
#include "core/variable/vref.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/environment/objects.hpp"
#include "python/environment/vtype.hpp"
#include "python/solution/column_args.hpp"
#include "python/solution/solution_errors.hpp"
#include "python/solution/solution_members.hpp"

namespace py {
namespace {

using orvane::ColumnVariable;
using orvane::SolutionError;
using orvane::SolutionHandle;
using orvane::Vtype;

/// A str as a name, a Variable as its reference.
bool arg_variable(PyObject* o, const char* name, ColumnVariable& out) {
    // The text is copied into a std::string of its own, so the variable does not depend on the
    // Python object's buffer once the conversion is over.
    if (PyUnicode_Check(o)) {
        std::string_view text;
        if (!bind::arg_str(o, name, text)) return false;
        out = std::string(text);
        return true;
    }
    // A null from variable_of means the object is no Variable, and with str ruled out above
    // nothing is left but the TypeError-style argument failure below. The reference is copied out.
    if (const orvane::VarRef* ref = variable_of(o)) {
        out = *ref;
        return true;
    }
    return bind::fail_arg_caused(name, "keys have to be 'str' or 'Variable'");
}

// Converts item by item into slots appended in order, so out[i] belongs to the i-th item. The slot
// is added before its item is converted, so after a failure the vector can end in a default entry;
// callers return at once on false and never read it.
bool arg_variables(PyObject* o, const char* name, std::vector<ColumnVariable>& out) {
    out.reserve(bind::known_length(o));
    return bind::for_each_item(o, name, [&](PyObject* item) {
        return arg_variable(item, name, out.emplace_back());
    });
}

/// Omitted or None: nothing; otherwise a list of Vtype or None entries.
bool arg_opt_vtypes(PyObject* o, const char* name, std::optional<std::vector<std::optional<Vtype>>>& out) {
    // Leaving the outer optional empty keeps "no vtypes argument" apart from an empty list, which
    // makes it present with zero entries.
    if (o == nullptr || o == Py_None) return true;
    auto& types = out.emplace();
    types.reserve(bind::known_length(o));
    return bind::for_each_item(o, name, [&](PyObject* item) {
        // None still takes a slot, as an empty optional, so that entry i stays paired with
        // variable i: [Vtype.Spin, None] becomes two entries, the second without a type. The comma
        // drops emplace_back's result and yields true.
        if (item == Py_None) return types.emplace_back(), true;
        const auto t = vtype_of_object(item);
        if (!t) return bind::fail_arg_type(name, item, "Vtype");
        types.emplace_back(*t);
        return true;
    });
}

/// f(Solution&) -> std::expected<void, SolutionError> under the solution's
/// lock; the error is raised once the lock is released.
template <class F>
PyObject* change(PyObject* self, F&& f) {
    // The inner lambda is called on the spot so that the write lock in record ends with its scope,
    // while done outlives it. For that reason f has to hand its error back as a value and not
    // raise it itself.
    const std::expected<void, SolutionError> done = [&] {
        const auto record = bind::unbox<SolutionHandle>(self).write();
        return f(*record);
    }();
    if (!done) return raise(done.error());
    return bind::none();
}

}  // namespace

namespace solution_members {

const char add_var_doc[] = "add_var($self, var, data, vtype=None)\n--\n\n";

// Adds one column. All arguments are converted before change takes the lock, so a wrong argument
// leaves the solution untouched and unlocked.
PyObject* add_var(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<3> params{"add_var", {"var", "data", "vtype"}, 2};
    bind::Args<3> a{};
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    ColumnVariable var;
    std::vector<double> data;
    std::optional<Vtype> vtype;
    // Conversion runs left to right and stops at the first failure, whose Python error is the one
    // the caller sees.
    if (!arg_variable(a[0], "var", var) || !arg_floats(a[1], "data", data) || !arg_opt_vtype(a[2], "vtype", vtype))
        return nullptr;
    return bind::guarded([&] {
        // A variable's own type, read before the solution is locked.
        const auto* ref = std::get_if<orvane::VarRef>(&var);
        // The vtype argument counts for a name only. For a Variable the type comes from its
        // reference, so a Spin variable stays Spin even when vtype=Vtype.Integer is passed. Where
        // neither source gives a type the column is Binary, as in add_var("x", data).
        const Vtype t = ref ? orvane::ref_vtype(*ref).value_or(Vtype::Binary) : vtype.value_or(Vtype::Binary);
        return change(self, [&](orvane::Solution& s) { return orvane::add_var(s, var, data, t); });
    });
}

const char add_vars_doc[] = "add_vars($self, variables, data, vtypes=None)\n--\n\n";

PyObject* add_vars(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<3> params{"add_vars", {"variables", "data", "vtypes"}, 2};
    bind::Args<3> a{};
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    std::vector<ColumnVariable> variables;
    std::vector<orvane::UninitVector<double>> data;
    std::optional<std::vector<std::optional<Vtype>>> vtypes;
    if (!arg_variables(a[0], "variables", variables) || !arg_columns(a[1], "data", data) ||
        !arg_opt_vtypes(a[2], "vtypes", vtypes))
        return nullptr;
    // The return type is spelled out because raise returns nullptr_t and change returns PyObject*,
    // which a lambda could not deduce to one type.
    return bind::guarded([&]() -> PyObject* {
        const std::vector<Vtype> types = orvane::vtypes_of_given_variables(variables, vtypes);
        // The three lengths are checked while the solution is still unlocked, so an error here is
        // raised directly, without the detour through change.
        if (auto ok = orvane::check_add_vars_rows(variables.size(), data.size(), types.size()); !ok)
            return raise(ok.error());
        return change(self, [&](orvane::Solution& s) { return orvane::add_vars(s, variables, data, types); });
    });
}

const char remove_var_doc[] = "remove_var($self, var)\n--\n\n";

PyObject* remove_var(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"remove_var", {"var"}, 1};
    bind::Args<1> a{};
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    ColumnVariable var;
    if (!arg_variable(a[0], "var", var)) return nullptr;
    return bind::guarded(
        [&] { return change(self, [&](orvane::Solution& s) { return orvane::remove_var(s, var); }); });
}

const char remove_vars_doc[] = "remove_vars($self, variables)\n--\n\n";

PyObject* remove_vars(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"remove_vars", {"variables"}, 1};
    bind::Args<1> a{};
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    // The whole list is converted first; one bad key therefore fails the call before any column is
    // removed.
    std::vector<ColumnVariable> variables;
    if (!arg_variables(a[0], "variables", variables)) return nullptr;
    return bind::guarded(
        [&] { return change(self, [&](orvane::Solution& s) { return orvane::remove_vars(s, variables); }); });
}

}  // namespace solution_members
}  // namespace py
