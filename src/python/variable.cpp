// orvane._core.Variable: the Python face of a variable reference.
#include <optional>
#include <string>

#include "core/util/siphash.hpp"
#include "core/variable/vref.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/errors.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/bounds.hpp"
#include "python/classes.hpp"
#include "python/objects.hpp"
#include "python/variable_ops.hpp"
#include "python/vtype.hpp"

namespace py {
namespace {

using orvane::VarRef;
using VarBox = bind::Box<VarRef>;

// Precondition: `self` is a Variable. The slots and getters below get this from CPython; other
// callers must check the type first, as variable_of does.
const VarRef& ref_of(PyObject* self) { return bind::unbox<VarRef>(self); }

/// `text(record)` of a live variable, made under the environment's lock; nothing for a removed one.
template <class Text>
std::optional<std::string> live_record_text(const VarRef& ref, Text&& text) {
    // `env` holds the lock until the function returns, and the result is an owned string, so no
    // pointer into the record escapes. `text` runs under that lock and must not try to take it
    // again.
    auto env = ref.env.read();
    const orvane::VariableRecord* record = env->live_record(ref.id);
    if (record == nullptr) return std::nullopt;
    return text(*record);
}

// Checks the arguments in order outside the guard, then resolves the environment and adds the
// variable inside it. Nothing is added to the environment until all four arguments have been
// accepted.
PyObject* variable_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
    static const bind::Params<4> params{"Variable", {"name", "vtype", "bounds", "env"}, 1};
    bind::Args<4> a;
    if (!params.parse_call(args, kwargs, a)) return nullptr;
    // A view that owns no characters; the call's args and kwargs keep the argument alive until
    // this function returns.
    std::string_view name;
    if (!bind::arg_str(a[0], "name", name)) return nullptr;
    // Left empty when omitted and passed on that way, so the default type is chosen by
    // add_variable and not here.
    std::optional<orvane::Vtype> vtype;
    if (!arg_opt_vtype(a[1], "vtype", vtype)) return nullptr;
    std::optional<orvane::LazyBounds> bounds;
    // An omitted argument is a null pointer; an explicit None is treated the same, and both leave
    // `bounds` empty.
    if (a[2] != nullptr && a[2] != Py_None) {
        bounds = bounds_of_object(a[2]);
        if (!bounds) return bind::fail_arg_type("bounds", a[2], "Bounds"), nullptr;
    }
    const orvane::EnvHandle* given_env = nullptr;
    if (!arg_opt_environment(a[3], "env", given_env)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        std::optional<orvane::EnvHandle> env = given_or_active(given_env);
        if (!env) return bind::raise_no_active_environment();
        auto ref = orvane::add_variable(*env, name, vtype, bounds);
        if (!ref) return bind::raise_variable_creation(ref.error());
        // Uses `tp` and not variable_class(), so that constructing a Python subclass yields an
        // instance of that subclass.
        return bind::box_new<VarRef>(tp, std::move(*ref));
    });
}

constexpr char id_doc[] = "Get the id of the variable.";
// Reads the id stored in the reference without looking up the record, so it has no branch for a
// removed variable, unlike the getters below.
PyObject* variable_get_id(PyObject* self, void*) {
    return bind::guarded([&] { return PyLong_FromUnsignedLong(orvane::index_of(ref_of(self).id)); });
}

constexpr char name_doc[] = "Get the name of the variable.";
PyObject* variable_get_name(PyObject* self, void*) {
    return bind::guarded([&]() -> PyObject* {
        // The name is looked up on each access and is empty once the variable has been removed,
        // which becomes an exception here.
        auto name = orvane::ref_name(ref_of(self));
        if (!name) return bind::raise_variable_not_existing();
        return bind::to_str(*name);
    });
}

constexpr char bounds_doc[] = "Get the bounds of the variable.";
PyObject* variable_get_bounds(PyObject* self, void*) {
    return bind::guarded([&]() -> PyObject* {
        auto bounds = orvane::ref_bounds(ref_of(self));
        if (!bounds) return bind::raise_variable_not_existing();
        // The object is built from the bounds as read at this moment; `bounds` is a local copy of
        // the lookup's result.
        return new_bounds(orvane::LazyBounds::from(*bounds));
    });
}

constexpr char vtype_doc[] = "Get the type of the variable.";
PyObject* variable_get_vtype(PyObject* self, void*) {
    return bind::guarded([&]() -> PyObject* {
        auto vtype = orvane::ref_vtype(ref_of(self));
        if (!vtype) return bind::raise_variable_not_existing();
        return new_vtype(*vtype);
    });
}

constexpr char environment_doc[] = "Get this variables's environment.";
PyObject* variable_get_environment(PyObject* self, void*) {
    return bind::guarded([&]() -> PyObject* {
        // The reference still holds its environment handle after the variable is removed, so the
        // handle alone proves nothing and validity is tested explicitly.
        if (orvane::is_invalid(ref_of(self))) return bind::raise_variable_not_existing();
        return new_environment(ref_of(self).env);
    });
}

// Only the name and a terminator are hashed, not the id or the environment. A removed variable has
// no name to hash, so using it as a dictionary key raises.
Py_hash_t variable_hash(PyObject* self) {
    return bind::guarded([&]() -> Py_hash_t {
        auto name = orvane::ref_name(ref_of(self));
        if (!name) {
            bind::raise_variable_not_existing();
            // CPython reads -1 from a hash slot as failure and expects an exception to be set,
            // which the line above does.
            return -1;
        }
        orvane::SipHasher13 hasher;
        hasher.write(*name);
        // Marks the end of the name with a byte that cannot occur in UTF-8 text: for "x" the
        // hasher is given 0x78 and then 0xFF. Dropping it would change the hash of every variable.
        const std::uint8_t terminator[] = {0xFF};
        hasher.write(std::span<const std::uint8_t>(terminator));
        return static_cast<Py_hash_t>(orvane::python_hash_value(hasher.finish()));
    });
}

PyObject* variable_str(PyObject* self) {
    return bind::guarded([&]() -> PyObject* {
        // The text is made while the environment is locked, but the Python string is created from
        // the copy after the lock is released.
        const auto text = live_record_text(ref_of(self), orvane::record_display);
        if (!text) return bind::raise_variable_not_existing();
        return bind::to_str(*text);
    });
}

PyObject* variable_repr(PyObject* self) {
    return bind::guarded([&]() -> PyObject* {
        // Wraps the debug text over three lines: for a text D the result is `Share(`, then D
        // indented by four spaces with a comma after it, then `)`.
        const auto text = live_record_text(ref_of(self), [](const orvane::VariableRecord& r) {
            return "Share(\n    " + orvane::record_debug(r) + ",\n)";
        });
        if (!text) return bind::raise_variable_not_existing();
        return bind::to_str(*text);
    });
}

constexpr char variable_class_doc[] =
    "Variable(name, vtype=None, bounds=None, env=None)\n--\n\n"
    "Represents a symbolic variable within an optimization environment.\n\n"
    "Parameters\n"
    "----------\n"
    "name : str\n"
    "    The name of the variable: an ASCII letter followed by ASCII letters,\n"
    "    digits, '_' or ','. Unique within its environment.\n"
    "vtype : Vtype, optional\n"
    "    The type of the variable (Binary when omitted).\n"
    "bounds : Bounds, optional\n"
    "    Bounds of an Integer or Real variable (lower 0 and no upper bound\n"
    "    when omitted). Binary and Spin variables take no bounds.\n"
    "env : Environment, optional\n"
    "    The environment of the variable; the active environment when omitted.\n\n"
    "Variables combine with numbers, variables and expressions through +, -, *\n"
    "and ** into expressions, and through ==, <= and >= into constraints.\n\n"
    "Examples\n"
    "--------\n"
    ">>> from orvane import Environment, Variable, Vtype, Bounds\n"
    ">>> with Environment():\n"
    "...     x = Variable(\"x\")\n"
    "...     n = Variable(\"n\", Vtype.Integer, Bounds(0, 10))\n"
    "...     e = 2 * x + 3 * n - 1\n";

// The empty entry ends the table for CPython. The table has to outlive the type, which refers to
// it.
PyGetSetDef variable_getset[] = {
    bind::getter<variable_get_id>("id", id_doc),
    bind::getter<variable_get_name>("name", name_doc),
    bind::getter<variable_get_bounds>("bounds", bounds_doc),
    bind::getter<variable_get_vtype>("vtype", vtype_doc),
    bind::getter<variable_get_environment>("_environment", environment_doc),
    {},
};

}  // namespace

// Creates the type on first use and returns the same pointer afterwards. If creation fails, cls
// stays null with the exception set, and the next call tries again.
PyTypeObject* variable_class() {
    static PyTypeObject* cls = nullptr;
    if (cls != nullptr) return cls;
    std::vector<PyType_Slot> slots = {
        bind::slot<variable_new>(Py_tp_new),
        bind::slot<bind::box_dealloc<VarRef>>(Py_tp_dealloc),
        {Py_tp_getset, variable_getset},
        bind::slot<variable_hash>(Py_tp_hash),
        bind::slot<variable_str>(Py_tp_str),
        bind::slot<variable_repr>(Py_tp_repr),
    };
    // Must come before the slots are moved into the class description; operators appended later
    // would not reach the type.
    append_variable_operator_slots(slots);
    // basicsize reserves room for the boxed VarRef, so it has to match the type that box_new
    // constructs and box_dealloc destroys. Subclassing is allowed, which is why variable_new must
    // respect the type it is given.
    cls = bind::create_class({
        .name = "orvane._core.Variable",
        .doc = variable_class_doc,
        .basicsize = sizeof(VarBox),
        .subclassable = true,
        .slots = std::move(slots),
    });
    return cls;
}

// Wraps an existing reference without adding anything to an environment. The handle is taken by
// value and moved into the new object.
PyObject* new_variable(VarRef ref) {
    PyTypeObject* cls = variable_class();
    if (cls == nullptr) return nullptr;
    return bind::box_new<VarRef>(cls, std::move(ref));
}

// The result points into `o`, so it is valid only while the caller keeps that object alive.
const VarRef* variable_of(PyObject* o) {
    PyTypeObject* cls = variable_class();
    if (cls == nullptr) {
        // Here nullptr means "not a Variable" and comes without an exception, so one left by a
        // failed class creation is cleared; otherwise it would surface later in unrelated code.
        PyErr_Clear();
        return nullptr;
    }
    return bind::is_instance(o, cls) ? &ref_of(o) : nullptr;
}

}  // namespace py
