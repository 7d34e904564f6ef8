// Model members for the model's variables: add_variable(_with_fallback),
// get_variable, variables, vtypes, num_variables, name and environment.
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/ref.hpp"
#include "python/environment/bounds.hpp"
#include "python/environment/env_errors.hpp"
#include "python/environment/objects.hpp"
#include "python/environment/vtype.hpp"
#include "python/model/model_members.hpp"

namespace py {
namespace {

using orvane::EnvHandle;
using orvane::LazyBounds;
using orvane::VarRef;
using orvane::Vtype;

using AddVariableFn = std::expected<VarRef, orvane::EnvError> (*)(const EnvHandle&, std::string_view,
                                                                            std::optional<Vtype>,
                                                                            const std::optional<LazyBounds>&);

/// add_variable and add_variable_with_fallback: the same arguments, another
/// environment operation.
PyObject* add_variable_as(const bind::Params<4>& params, AddVariableFn add, PyObject* self, PyObject* const* args,
                          Py_ssize_t nargs, PyObject* kwnames) {
    // One argument is required. The others stay nullptr in `a` when omitted, which the checks
    // below tell apart from a value that was passed.
    bind::Args<4> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    std::string_view name;
    std::optional<Vtype> vtype;
    // Stops at the first bad argument, with its exception set. `name` is a view that owns no text;
    // it stays usable below because the caller holds the arguments for the whole call.
    if (!bind::arg_str(a[0], "name", name) || !arg_opt_vtype(a[1], "vtype", vtype)) return nullptr;
    LazyBounds given;
    // An omitted bound skips the extraction and leaves its side unset. An argument that was
    // passed, None included, goes to extract_bound, which decides whether it is acceptable.
    if (a[2] != nullptr && !extract_bound(a[2], "lower", given.lower)) return nullptr;
    if (a[3] != nullptr && !extract_bound(a[3], "upper", given.upper)) return nullptr;
    // Without any side given the type's defaults apply, which Binary and Spin accept.
    std::optional<LazyBounds> bounds;
    // With just `lower` given, `bounds` holds that side and leaves `upper` unset. With neither
    // given it stays empty, so the environment operation can tell "no bounds" from "bounds with a
    // side missing".
    if (given.lower || given.upper) bounds = given;
    return bind::guarded([&]() -> PyObject* {
        // Made before the variable is added: without memory for it nothing is added.
        bind::Ref made = bind::Ref::steal(new_variable(VarRef{model_handle(self).read()->environment, orvane::VarId{}}));
        // Until its id is filled in below, `made` carries a default VarId. It is not handed to
        // Python before that, so no script can see the unfinished variable.
        if (!made) return nullptr;
        // The lambda ends the write lock before the result is looked at, so raising an error
        // happens with the model unlocked.
        auto added = [&] {
            auto m = model_handle(self).write();
            return add(m->environment, name, vtype, bounds);
        }();
        // On an error `made` goes out of scope and takes the unused Python object with it.
        if (!added) return raise(added.error());
        // unbox gives access to the VarRef inside the Python object, so setting the id here
        // completes the object in place. Nothing after the successful add needs another
        // allocation.
        bind::unbox<VarRef>(made.get()).id = added->id;
        // release hands the one reference to the caller; otherwise the destructor of `made` would
        // drop it.
        return made.release();
    });
}

}  // namespace

namespace model_members {

// Shared by the two docs below through the joining of adjacent string literals, and undefined
// again after them. Every line but the last needs its trailing backslash to stay part of the
// macro.
#define ORVANE_VARIABLE_ARGS_DOC                                                      \
    "Parameters\n"                                                                   \
    "----------\n"                                                                   \
    "name : str\n"                                                                   \
    "    The name of the variable.\n"                                                \
    "vtype : Vtype, optional\n"                                                      \
    "    The variable type (e.g., `Vtype.Real`, `Vtype.Integer`, etc.).\n"           \
    "    Defaults to `Vtype.Binary`.\n"                                              \
    "lower: float, optional\n"                                                       \
    "    The lower bound restricts the range of the variable. Only applicable for\n" \
    "    `Real` and `Integer` variables.\n"                                          \
    "upper: float, optional\n"                                                       \
    "    The upper bound restricts the range of the variable. Only applicable for\n" \
    "    `Real` and `Integer` variables.\n\n"                                        \
    "Returns\n"                                                                      \
    "-------\n"                                                                      \
    "Variable\n"                                                                     \
    "    The variable added to the model."

constexpr char add_variable_doc[] =
    "add_variable($self, name, vtype=None, lower=..., upper=...)\n--\n\n"
    "Add a new variable to the model.\n\n" ORVANE_VARIABLE_ARGS_DOC;
PyObject* add_variable(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<4> params{"add_variable", {"name", "vtype", "lower", "upper"}, 1};
    // Both members differ in the environment function passed here and in the name in `params`;
    // argument checks, locking and error handling are the same code.
    return add_variable_as(params, orvane::add_variable, self, args, nargs, kwnames);
}

constexpr char add_variable_with_fallback_doc[] =
    "add_variable_with_fallback($self, name, vtype=None, lower=..., upper=...)\n--\n\n"
    "Add a new variable to the model with fallback renaming.\n\n" ORVANE_VARIABLE_ARGS_DOC;
PyObject* add_variable_with_fallback(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                           PyObject* kwnames) {
    // The static is built on the first call and reused. It is separate from the one in
    // add_variable because it carries this member's own name.
    static const bind::Params<4> params{"add_variable_with_fallback", {"name", "vtype", "lower", "upper"}, 1};
    return add_variable_as(params, orvane::add_variable_with_fallback, self, args, nargs, kwnames);
}

#undef ORVANE_VARIABLE_ARGS_DOC

constexpr char get_variable_doc[] =
    "get_variable($self, name)\n--\n\n"
    "Get a variable by its label (name).\n\n"
    "Parameters\n"
    "----------\n"
    "label : str\n"
    "    The name/label of the variable\n\n"
    "Returns\n"
    "-------\n"
    "Variable\n"
    "    The variable with the specified label/name.\n\n"
    "Raises\n"
    "------\n"
    "VariableNotExistingError\n"
    "    If no variable with the specified name is registered.";
PyObject* get_variable(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"get_variable", {"name"}, 1};
    bind::Args<1> a;
    std::string_view name;
    if (!params.parse(args, nargs, kwnames, a) || !bind::arg_str(a[0], "name", name)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        // The temporary read lock lasts to the end of this statement and so covers the whole
        // lookup. `ref` is a result of its own and is used after the release.
        auto ref = orvane::get_variable(model_handle(self).read()->environment, name);
        // Whatever the reason for the failed lookup, it is reported as a variable that does not
        // exist.
        if (!ref) return raise(orvane::env_error::variable_not_existing());
        return new_variable(std::move(*ref));
    });
}

constexpr char variables_doc[] =
    "variables($self, active=None)\n--\n\n"
    "Get all variables that are part of this model.\n\n"
    "Parameters\n"
    "----------\n"
    "active : bool, optional\n"
    "    Instead of all variables from the environment, return only those that are\n"
    "    actually present in the model's objective.\n\n"
    "Returns\n"
    "-------\n"
    "The model's variables as a list.";
PyObject* variables(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // No required count is given, so `active` may be left out.
    static const bind::Params<1> params{"variables", {"active"}};
    bind::Args<1> a;
    std::optional<bool> active;
    if (!params.parse(args, nargs, kwnames, a) || !bind::arg_opt_bool(a[0], "active", active)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        // An omitted `active` becomes false, which asks for the whole environment's variables;
        // True restricts them to the active ones. The references are collected under the lock, and
        // the Python objects are made from that vector without it.
        const std::vector<VarRef> refs = model_handle(self).read()->variables(active.value_or(false));
        // The list starts with refs.size() null slots, so it must not reach Python until each one
        // is filled. An empty model gives an empty list.
        bind::Ref list = bind::Ref::steal(PyList_New(static_cast<Py_ssize_t>(refs.size())));
        if (!list) return nullptr;
        for (std::size_t i = 0; i < refs.size(); ++i) {
            PyObject* var = new_variable(refs[i]);
            // Leaving early is fine for a half-filled list: its destruction skips the null slots
            // and releases the variables already stored.
            if (var == nullptr) return nullptr;
            // PyList_SET_ITEM takes over the reference to `var`, so there is no release here. It
            // does no bounds check; the index stays in range because the list was sized from the
            // same vector.
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), var);
        }
        return list.release();
    });
}

constexpr char vtypes_doc[] =
    "vtypes($self)\n--\n\n"
    "Get a list of all unique variable types of all variables in this model.";
PyObject* vtypes(PyObject* self, PyObject*) {
    return bind::guarded([&]() -> PyObject* {
        // Same scheme as in variables: the types are collected under the read lock, then turned
        // into Python objects after it ends.
        const std::vector<Vtype> types = model_handle(self).read()->vtypes();
        bind::Ref list = bind::Ref::steal(PyList_New(static_cast<Py_ssize_t>(types.size())));
        if (!list) return nullptr;
        for (std::size_t i = 0; i < types.size(); ++i) {
            PyObject* t = new_vtype(types[i]);
            if (t == nullptr) return nullptr;
            // The list takes over the reference to `t`, as with the variables above.
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), t);
        }
        return list.release();
    });
}

constexpr char num_variables_doc[] =
    "Return the number of variables defined in the model.\n\n"
    "Returns\n"
    "-------\n"
    "int\n"
    "    Total number of variables.";
PyObject* get_num_variables(PyObject* self, void*) {
    // The lock is held for the whole statement here, including the making of the int, which runs
    // no script code.
    return bind::guarded([&] { return PyLong_FromUnsignedLongLong(model_handle(self).read()->num_variables()); });
}

constexpr char name_doc[] = "Return the name of the model.";
PyObject* get_name(PyObject* self, void*) {
    return bind::guarded([&] {
        // A copy rather than a reference, since the lock ends with this statement and another
        // thread could then change the model while the Python str is being made.
        const std::string name = model_handle(self).read()->name;
        return bind::to_str(name);
    });
}

constexpr char environment_doc[] = "Get the environment in which this model is defined.";
PyObject* get_environment(PyObject* self, void*) {
    return bind::guarded([&] {
        // Copies the handle, not the environment behind it, so the returned object refers to the
        // model's own environment. The copy also keeps it alive once the model is unlocked.
        const EnvHandle env = model_handle(self).read()->environment;
        return new_environment(env);
    });
}

}  // namespace model_members
}  // namespace py
