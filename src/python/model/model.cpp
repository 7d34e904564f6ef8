// orvane._core.Model: construction and the class record, which lists every
// member (their bodies live in the model_*.cpp files beside this one).
#include "python/model/model.hpp"

#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "core/environment/active.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/environment/bounds.hpp"
#include "python/module/classes.hpp"
#include "python/model/sense.hpp"
#include "python/model/model_blob.hpp"
#include "python/model/model_members.hpp"
#include "python/environment/objects.hpp"
#include "python/environment/vtype.hpp"

namespace py {
namespace {

using orvane::EnvHandle;
using orvane::LazyBounds;
using orvane::Model;
using orvane::VarRef;
using orvane::Vtype;

// Everything a Model needs is set up here, since the class record lists no init slot. Arguments
// are parsed and converted first, and a failure there returns before any model or environment
// exists. The object is then built for `tp`, which may be a subclass, so a subclass call gives an
// instance of that subclass.
PyObject* model_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
    // The order of the names fixes both the positional order and the indices used below: a[0] is
    // the name, a[1] the sense, a[2] the environment. A new parameter has to be added to the
    // names, to both counts of 3 and to the conversions together.
    static const bind::Params<3> params{"Model", {"name", "sense", "env"}};
    bind::Args<3> a;
    if (!params.parse_call(args, kwargs, a)) return nullptr;
    std::optional<std::string> name;
    std::optional<orvane::Sense> sense;
    const EnvHandle* given_env = nullptr;
    // The conversions run left to right and stop at the first that fails, so a later argument is
    // not looked at once an earlier one is refused.
    if (!bind::arg_opt_str(a[0], "name", name) || !arg_opt_sense(a[1], "sense", sense) ||
        !arg_opt_environment(a[2], "env", given_env))
        return nullptr;
    return bind::guarded([&] {
        // An explicit environment wins over the active one: inside `with f:`, Model("a", env=e)
        // belongs to e, while Model("a") belongs to f. The given handle is copied here, so the
        // move further down empties only this local and not the caller's handle.
        std::optional<EnvHandle> env = given_env != nullptr ? std::optional(*given_env) : orvane::active_environment();
        // Reached with neither an argument nor an active environment. After this line `env` holds
        // a value in every case, which the unchecked `*env` below relies on.
        if (!env) env = orvane::Environment::create();
        // Model and metadata each get a new handle, so two constructor calls share at most an
        // environment, never a model or a metadata map.
        return bind::box_new<PyModel>(tp, PyModel{orvane::ModelHandle::make(Model::with_environment(
                                                      std::move(name), sense, std::move(*env))),
                                                  MetadataHandle::make()});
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

namespace m = model_members;
using Blobs = BlobMembers<m::Blob>;

// Python keeps a pointer to this table for as long as the class lives, so it must have static
// storage and end with the empty row. The fastcall rows take functions with an argument array,
// count and keyword names; the noargs rows take functions of self and one unused argument. The
// four blob rows come from BlobMembers, which is given m::Blob for the encoding and decoding
// steps.
PyMethodDef model_methods[] = {
    bind::fastcall<m::add_variable>("add_variable", m::add_variable_doc),
    bind::fastcall<m::add_variable_with_fallback>("add_variable_with_fallback", m::add_variable_with_fallback_doc),
    bind::fastcall<m::get_variable>("get_variable", m::get_variable_doc),
    bind::fastcall<m::variables>("variables", m::variables_doc),
    bind::noargs<m::vtypes>("vtypes", m::vtypes_doc),
    bind::fastcall<m::set_sense>("set_sense", m::set_sense_doc),
    bind::fastcall<m::set_objective>("set_objective", m::set_objective_doc),
    bind::fastcall<m::add_objective>("add_objective", m::add_objective_doc),
    bind::fastcall<m::add_constraint>("add_constraint", m::add_constraint_doc),
    bind::fastcall<m::equal_contents>("equal_contents", m::equal_contents_doc),
    bind::noargs<m::deep_clone>("deep_clone", m::deep_clone_doc),
    bind::fastcall<m::substitute>("substitute", m::substitute_doc),
    bind::fastcall<m::evaluate>("evaluate", m::evaluate_doc),
    bind::fastcall<m::evaluate_sample>("evaluate_sample", m::evaluate_sample_doc),
    bind::fastcall<m::violated_constraints>("violated_constraints", m::violated_constraints_doc),
    Blobs::encode_row(),
    Blobs::serialize_row(),
    Blobs::decode_row(),
    Blobs::deserialize_row(),
    {},
};

// Rows made with getter name no setter; objective, constraints and _metadata have one. The
// constraints setter is needed even for in-place use: `model.constraints += c` reads the
// attribute, adds to it and then assigns the result back, so without a setter the statement would
// end in an AttributeError.
PyGetSetDef model_getset[] = {
    bind::getter<m::get_num_variables>("num_variables", m::num_variables_doc),
    bind::getter<m::get_name>("name", m::name_doc),
    bind::getter<m::get_environment>("environment", m::environment_doc),
    bind::getter<m::get_sense>("sense", m::sense_doc),
    bind::getset<m::get_objective, m::set_objective_attr>("objective", m::objective_doc),
    bind::getset<m::get_constraints, m::set_constraints_attr>("constraints", m::constraints_doc),
    bind::getter<m::get_num_constraints>("num_constraints", m::num_constraints_doc),
    bind::getset<m::get_metadata, m::set_metadata>("_metadata", nullptr),
    {},
};

// A model object holds Python objects through its metadata map.
int model_visit(const PyModel& m, visitproc visit, void* arg) noexcept { return visit_metadata(m.metadata, visit, arg); }
// Lets the garbage collector break a cycle, such as a model stored in its own metadata. It has to
// cover the same fields as model_visit: a new PyModel field that holds Python objects must be
// added to both.
void model_clear(PyModel& m) noexcept { clear_metadata(m.metadata); }

}  // namespace

// new_model and model_of take this function as a template argument, so the objects they make and
// the type check they do rest on the same class that the module exposes.
PyTypeObject* model_class() {
    return bind::class_once([] {
        // The parts depend on each other. The size is that of the box around PyModel, not of
        // PyModel alone. With gc set, the type needs its traverse slot. The hash slot has to stay
        // beside richcompare, because Python makes a class that defines equality without a hash
        // unhashable.
        return bind::ClassSpec{
            .name = "orvane._core.Model",
            .doc = model_doc,
            .basicsize = sizeof(bind::Box<PyModel>),
            .subclassable = true,
            .gc = true,
            .slots = {
                bind::slot<model_new>(Py_tp_new),
                bind::slot<bind::box_dealloc<PyModel>>(Py_tp_dealloc),
                bind::traverse_slot<PyModel, model_visit>(),
                bind::clear_slot<PyModel, model_clear>(),
                {Py_tp_methods, model_methods},
                {Py_tp_getset, model_getset},
                bind::slot<m::richcompare>(Py_tp_richcompare),
                bind::slot<m::str>(Py_tp_str),
                bind::slot<m::repr>(Py_tp_repr),
                bind::slot<m::hash>(Py_tp_hash),
            },
        };
    });
}

// The model is taken by value and moved into its handle, so the caller gives it up. deep_clone and
// the blob decoder both end here, which is why cloning a subclass instance gives a plain Model
// without the original's metadata.
PyObject* new_model(Model m) {
    return bind::new_instance<PyModel, model_class>(
        PyModel{orvane::ModelHandle::make(std::move(m)), MetadataHandle::make()});
}

// The pointer leads into the Python object itself, so it is valid only while `o` is alive. What
// null means is left to the caller: richcompare answers NotImplemented, equal_contents reports a
// wrong argument type.
const orvane::ModelHandle* model_of(PyObject* o) {
    const PyModel* value = bind::value_if_instance<PyModel, model_class>(o);
    return value != nullptr ? &value->model : nullptr;
}

}  // namespace py
