// orvane._core.Model: construction, the model's variables and the class record.
#include "python/model.hpp"

#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/errors.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/bounds.hpp"
#include "python/classes.hpp"
#include "python/comparator_sense.hpp"
#include "python/model_class.hpp"
#include "python/objects.hpp"
#include "python/vtype.hpp"

namespace py {
namespace {

using orvane::EnvHandle;
using orvane::LazyBounds;
using orvane::Model;
using orvane::VarRef;
using orvane::Vtype;

// Arguments are converted before the guarded block, so a bad name, sense or env returns with no
// environment or model made. Inside, the environment is the one given, else the active one, else a
// new one: Model("m") outside any environment context ends at Environment::create().
PyObject* model_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
    static const bind::Params<3> params{"Model", {"name", "sense", "env"}};
    bind::Args<3> a;
    if (!params.parse_call(args, kwargs, a)) return nullptr;
    std::optional<std::string> name;
    std::optional<orvane::Sense> sense;
    const EnvHandle* given_env = nullptr;
    if (!bind::arg_opt_str(a[0], "name", name) || !arg_opt_sense(a[1], "sense", sense) ||
        !arg_opt_environment(a[2], "env", given_env))
        return nullptr;
    return bind::guarded([&] {
        std::optional<EnvHandle> env = given_or_active(given_env);
        if (!env) env = orvane::Environment::create();
        // Boxing with tp, not model_class(), gives a Python subclass an instance of its own type.
        // The metadata handle is made fresh for this model.
        return bind::box_new<PyModel>(tp, PyModel{orvane::ModelHandle::make(Model::with_environment(
                                                      std::move(name), sense, std::move(*env))),
                                                  MetadataHandle::make()});
    });
}

// ---------------------------------------------------------------------------
// Variables

using AddVariableFn = std::expected<VarRef, orvane::VariableCreationErr> (*)(const EnvHandle&, std::string_view,
                                                                            std::optional<Vtype>,
                                                                            const std::optional<LazyBounds>&);

/// add_variable and add_variable_with_fallback: the same arguments, another
/// environment operation.
PyObject* add_variable_as(const bind::Params<4>& params, AddVariableFn add, PyObject* self, PyObject* const* args,
                          Py_ssize_t nargs, PyObject* kwnames) {
    bind::Args<4> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    std::string_view name;
    std::optional<Vtype> vtype;
    if (!bind::arg_str(a[0], "name", name) || !arg_opt_vtype(a[1], "vtype", vtype)) return nullptr;
    LazyBounds given;
    // A null slot means the argument was left out, which is not the same as None: an explicit None
    // is passed on to extract_bound to judge. The signature shows this as lower=... and not
    // lower=None.
    if (a[2] != nullptr && !extract_bound(a[2], "lower", given.lower)) return nullptr;
    if (a[3] != nullptr && !extract_bound(a[3], "upper", given.upper)) return nullptr;
    // Without any side given the type's defaults apply, which Binary and Spin accept.
    std::optional<LazyBounds> bounds;
    // One side is enough to send bounds on. With lower=0 alone, given has lower set and upper
    // empty, and add receives exactly that; with neither side set, bounds stays nullopt.
    if (given.lower || given.upper) bounds = given;
    return bind::guarded([&]() -> PyObject* {
        // The inner lambda is called at once so that the write guard m dies at its closing brace.
        // The code after it makes a Python object or raises, and either can start a garbage
        // collection whose finalizers may ask for this same model; with the lock still held that
        // could hang. The variable is registered in the model's environment, so models built on
        // one environment share it.
        auto added = [&] {
            auto m = model_handle(self).write();
            return add(m->environment, name, vtype, bounds);
        }();
        if (!added) return bind::raise_variable_creation(added.error());
        return new_variable(std::move(*added));
    });
}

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

// CPython reads the text before the -- line as the method's __text_signature__ and leaves it out
// of __doc__. It is plain text that the compiler does not check against the Params names, so a
// renamed or added argument has to be changed in both places.
constexpr char add_variable_doc[] =
    "add_variable($self, name, vtype=None, lower=..., upper=...)\n--\n\n"
    "Add a new variable to the model.\n\n" ORVANE_VARIABLE_ARGS_DOC;
PyObject* model_add_variable(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<4> params{"add_variable", {"name", "vtype", "lower", "upper"}, 1};
    return add_variable_as(params, orvane::add_variable, self, args, nargs, kwnames);
}

constexpr char add_variable_with_fallback_doc[] =
    "add_variable_with_fallback($self, name, vtype=None, lower=..., upper=...)\n--\n\n"
    "Add a new variable to the model with fallback renaming.\n\n" ORVANE_VARIABLE_ARGS_DOC;
PyObject* model_add_variable_with_fallback(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                           PyObject* kwnames) {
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
PyObject* model_get_variable(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"get_variable", {"name"}, 1};
    bind::Args<1> a;
    std::string_view name;
    if (!params.parse(args, nargs, kwnames, a) || !bind::arg_str(a[0], "name", name)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        // The guard from read() is a temporary that lives to the semicolon: the lookup runs under
        // the lock, while raising the error or making the Variable object happens after it is
        // released.
        auto ref = orvane::get_variable(model_handle(self).read()->environment, name);
        if (!ref) return bind::raise_variable_not_existing();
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
PyObject* model_variables(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"variables", {"active"}};
    bind::Args<1> a;
    std::optional<bool> active;
    if (!params.parse(args, nargs, kwnames, a) || !bind::arg_opt_bool(a[0], "active", active)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        // The refs are copied into a local vector under the read lock, which ends with this
        // statement; the Python objects are then built from that snapshot. With active left out,
        // value_or(false) asks for the environment's variables, not just the objective's.
        const std::vector<VarRef> refs = model_handle(self).read()->variables(active.value_or(false));
        // PyList_New leaves its slots null, and a list in that state can still be released. If
        // new_variable fails at i = 2 of 5, the early return drops the list with two items filled
        // and three null.
        bind::Ref list = bind::Ref::steal(PyList_New(static_cast<Py_ssize_t>(refs.size())));
        if (!list) return nullptr;
        for (std::size_t i = 0; i < refs.size(); ++i) {
            PyObject* var = new_variable(refs[i]);
            if (var == nullptr) return nullptr;
            // The macro takes over the reference to var, so releasing it here as well would free
            // it too early.
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), var);
        }
        return list.release();
    });
}

constexpr char vtypes_doc[] =
    "vtypes($self)\n--\n\n"
    "Get a list of all unique variable types of all variables in this model.";
PyObject* model_vtypes(PyObject* self, PyObject*) {
    return bind::guarded([&]() -> PyObject* {
        // The types are copied out under a guard that ends here, so the objects below are made
        // with the model unlocked. With no types the result is an empty list.
        const std::vector<Vtype> types = model_handle(self).read()->vtypes();
        bind::Ref list = bind::Ref::steal(PyList_New(static_cast<Py_ssize_t>(types.size())));
        if (!list) return nullptr;
        for (std::size_t i = 0; i < types.size(); ++i) {
            PyObject* t = new_vtype(types[i]);
            if (t == nullptr) return nullptr;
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
PyObject* model_get_num_variables(PyObject* self, void*) {
    // The guard lives until the whole return expression is done, so the int is made under the read
    // lock. An int is not tracked by the garbage collector, so making it starts no collection that
    // could come back to this model.
    return bind::guarded([&] { return PyLong_FromUnsignedLongLong(model_handle(self).read()->num_variables()); });
}

constexpr char name_doc[] = "Return the name of the model.";
PyObject* model_get_name(PyObject* self, void*) {
    return bind::guarded([&] {
        // A copy, not a reference: the lock is gone after this statement, and another thread could
        // then change the model while to_str reads the text.
        const std::string name = model_handle(self).read()->name;
        return bind::to_str(name);
    });
}

constexpr char environment_doc[] = "Get the environment in which this model is defined.";
PyObject* model_get_environment(PyObject* self, void*) {
    return bind::guarded([&] {
        const EnvHandle env = model_handle(self).read()->environment;
        return new_environment(env);
    });
}

// ---------------------------------------------------------------------------
// The class record

constexpr char model_doc[] =
    "Model(name=None, sense=None, env=None)\n--\n\n"
    "A symbolic optimization model consisting of an objective and constraints.\n\n"
    "The `Model` class represents a structured symbolic optimization problem. It\n"
    "combines a scalar objective `Expression`, a collection of `Constraints`, and\n"
    "a shared `Environment` that scopes all variables used in the model.\n\n"
    "Models can be constructed explicitly by passing an environment, or implicitly\n"
    "by allowing the model to create its own private environment. If constructed\n"
    "inside an active `Environment` context (via `with Environment()`), that context\n"
    "is used automatically.\n\n"
    "Parameters\n"
    "----------\n"
    "env : Environment, optional\n"
    "    The environment in which variables and expressions are created. If not\n"
    "    provided, the model will either use the current context (if active), or\n"
    "    create a new private environment.\n"
    "name : str, optional\n"
    "    An optional name assigned to the model.\n\n"
    "Examples\n"
    "--------\n"
    "Basic usage:\n\n"
    ">>> from orvane import Model, Variable\n"
    ">>> model = Model(\"MyModel\")\n"
    ">>> with model.environment:\n"
    "...     x = Variable(\"x\")\n"
    "...     y = Variable(\"y\")\n"
    ">>> model.objective = x * y + x\n"
    ">>> model.constraints += x >= 0\n"
    ">>> model.constraints += y <= 5\n\n"
    "With explicit environment:\n\n"
    ">>> from orvane import Environment\n"
    ">>> env = Environment()\n"
    ">>> scoped = Model(\"ScopedModel\", env=env)\n"
    ">>> with env:\n"
    "...     x = Variable(\"x\")\n"
    "...     scoped.objective = x * x\n\n"
    "Serialization:\n\n"
    ">>> blob = model.encode()\n"
    ">>> restored = Model.decode(blob)\n"
    ">>> restored.name\n"
    "'MyModel'\n\n"
    "Notes\n"
    "-----\n"
    "- The `Model` class does not solve the optimization problem.\n"
    "- Use `.objective`, `.constraints`, and `.environment` to access the symbolic content.\n"
    "- Use `encode()` and `decode()` to serialize and recover models.";

// Builds the tables that describe the class, in a fixed order: the add_ functions append their
// entries, an empty entry closes methods and getset, where CPython stops reading, and then the
// slots take data() pointers. An append to either table after that point could move its storage
// and leave the slot pointing at freed memory.
ModelMembers collect_members() {
    ModelMembers m;
    add_model_variable_members(m);
    add_model_objective_members(m);
    add_model_content_members(m);
    add_model_blob_members(m);
    m.methods.push_back({});
    m.getset.push_back({});
    m.slots.push_back(bind::slot<model_new>(Py_tp_new));
    m.slots.push_back(bind::slot<bind::box_dealloc<PyModel>>(Py_tp_dealloc));
    m.slots.push_back({Py_tp_methods, m.methods.data()});
    m.slots.push_back({Py_tp_getset, m.getset.data()});
    return m;
}

}  // namespace

// Appends without a closing entry, since a terminator here would hide from CPython whatever later
// groups add.
void add_model_variable_members(ModelMembers& m) {
    m.methods.insert(m.methods.end(), {
        bind::fastcall<model_add_variable>("add_variable", add_variable_doc),
        bind::fastcall<model_add_variable_with_fallback>("add_variable_with_fallback",
                                                         add_variable_with_fallback_doc),
        bind::fastcall<model_get_variable>("get_variable", get_variable_doc),
        bind::fastcall<model_variables>("variables", variables_doc),
        bind::noargs<model_vtypes>("vtypes", vtypes_doc),
    });
    m.getset.insert(m.getset.end(), {
        bind::getter<model_get_num_variables>("num_variables", num_variables_doc),
        bind::getter<model_get_name>("name", name_doc),
        bind::getter<model_get_environment>("environment", environment_doc),
    });
}

// CPython runs del model.x by calling the attribute's setter with a null value. A setter can
// return this result for that case: -1 with an exception set is how a setter reports failure.
int refuse_delete() {
    PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
    return -1;
}

PyTypeObject* model_class() {
    // Stays null if creation fails, so a later call tries again, reusing the members built the
    // first time. Callers have to check for null.
    static PyTypeObject* cls = nullptr;
    if (cls != nullptr) return cls;
    // Static because the created type keeps pointers into the methods and getset tables for as
    // long as it exists; a local would leave its descriptors dangling.
    static const ModelMembers members = collect_members();
    cls = bind::create_class({
        .name = "orvane._core.Model",
        .doc = model_doc,
        .basicsize = sizeof(bind::Box<PyModel>),
        .subclassable = true,
        .slots = members.slots,
    });
    return cls;
}

// Wraps a model made in C++ without going through model_new or its choice of environment: m brings
// its own. The metadata handle starts fresh.
PyObject* new_model(Model m) {
    PyTypeObject* cls = model_class();
    if (cls == nullptr) return nullptr;
    return bind::box_new<PyModel>(cls, PyModel{orvane::ModelHandle::make(std::move(m)), MetadataHandle::make()});
}

// A test, not a conversion: null means that o is not a Model or that the class could not be made,
// and in the second case the exception is cleared so that it does not surface in a later,
// unrelated call. The pointer borrows from o and is good only while o lives.
const orvane::ModelHandle* model_of(PyObject* o) {
    PyTypeObject* cls = model_class();
    if (cls == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    return bind::is_instance(o, cls) ? &model_handle(o) : nullptr;
}

}  // namespace py
