// orvane._core.Variable: the Python face of a variable reference.
#include <optional>
#include <string>

#include "core/constraint/comparison.hpp"
#include "core/environment/active.hpp"
#include "core/expression/algebra.hpp"
#include "core/util/siphash.hpp"
#include "core/variable/vref.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/environment/env_errors.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/environment/bounds.hpp"
#include "python/module/classes.hpp"
#include "python/environment/objects.hpp"
#include "python/environment/vtype.hpp"
#include "python/expression/expression_errors.hpp"
#include "python/expression/expression_ops.hpp"
#include "python/expression/operand.hpp"
#include "python/expression/operand_visit.hpp"
#include "python/model/constraint.hpp"

namespace py {
namespace {

using orvane::VarRef;
using VarBox = bind::Box<VarRef>;

// Gives Python an object that stores an environment handle and a variable id, not the variable's
// data; name, bounds and type are looked up when asked for, and a removed variable raises an error
// then. variable_new adds a variable to an environment, while new_variable wraps a reference that
// already exists. The arithmetic and comparison slots go through with_live, convert their operands
// for the core algebra and wrap its result as an expression or a constraint, except that two
// Variables compared with == give a bool.
const VarRef& ref_of(PyObject* self) { return bind::unbox<VarRef>(self); }

/// `text(record, environment id)` of a live variable, made under the environment's lock; nothing for a
/// removed one.
template <class Text>
std::optional<std::string> live_record_text(const VarRef& ref, Text&& text) {
    // The record pointer is good only while this lock is held, so the text is built into an owned
    // string before returning. Callers make the Python str afterwards, with the lock already
    // released.
    auto env = ref.env.read();
    const orvane::VariableRecord* record = env->live_record(ref.id);
    if (record == nullptr) return std::nullopt;
    return text(*record, env->id());
}

// Checks run from cheap to binding: argument parsing and type checks touch no environment, then
// the environment is chosen, the Python object allocated, and only then is the variable added. A
// failure at any step therefore leaves no variable behind.
PyObject* variable_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
    // The trailing 1 is the number of required arguments: name must be given, the other three may
    // be left out.
    static const bind::Params<4> params{"Variable", {"name", "vtype", "bounds", "env"}, 1};
    bind::Args<4> a;
    if (!params.parse_call(args, kwargs, a)) return nullptr;
    std::string_view name;
    if (!bind::arg_str(a[0], "name", name)) return nullptr;
    std::optional<orvane::Vtype> vtype;
    if (!arg_opt_vtype(a[1], "vtype", vtype)) return nullptr;
    std::optional<orvane::LazyBounds> bounds;
    if (a[2] != nullptr && a[2] != Py_None) {
        bounds = bounds_of_object(a[2]);
        // fail_arg_type sets the TypeError; the comma expression then supplies the null pointer
        // this function must return.
        if (!bounds) return bind::fail_arg_type("bounds", a[2], "Bounds"), nullptr;
    }
    // Borrowed from the Environment argument, which the caller's arguments keep alive for the
    // length of this call. It stays null for an omitted env or None, which selects the active
    // environment below.
    const orvane::EnvHandle* given_env = nullptr;
    if (!arg_opt_environment(a[3], "env", given_env)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        auto env = orvane::given_or_active_environment(given_env);
        if (!env) return raise(env.error());
        // Made before the variable is added: without memory for it nothing is added.
        bind::Ref made = bind::Ref::steal(bind::box_new<VarRef>(tp, VarRef{*env, orvane::VarId{}}));
        if (!made) return nullptr;
        // vtype and bounds are handed on as optionals, with no default filled in here, so the core
        // can tell an omitted value from a given one.
        auto ref = orvane::add_variable(*env, name, vtype, bounds);
        if (!ref) return raise(ref.error());
        // Replaces the placeholder id the object was made with. No step after the variable is
        // added can fail, and if the addition itself failed, the Ref drops the object before
        // Python code has seen it.
        bind::unbox<VarRef>(made.get()).id = ref->id;
        return made.release();
    });
}

constexpr char id_doc[] = "Get the id of the variable.";
// Reads the stored id without looking up the record, so unlike the other getters it still answers
// for a removed variable.
PyObject* variable_get_id(PyObject* self, void*) {
    return bind::guarded([&] { return PyLong_FromUnsignedLong(orvane::index_of(ref_of(self).id)); });
}

constexpr char name_doc[] = "Get the name of the variable.";
// An empty result from ref_name means the variable was removed, which becomes the Python error.
// The bounds and vtype getters follow the same pattern.
PyObject* variable_get_name(PyObject* self, void*) {
    return bind::guarded([&]() -> PyObject* {
        auto name = orvane::ref_name(ref_of(self));
        if (!name) return raise(orvane::env_error::variable_not_existing());
        return bind::to_str(*name);
    });
}

constexpr char bounds_doc[] = "Get the bounds of the variable.";
PyObject* variable_get_bounds(PyObject* self, void*) {
    return bind::guarded([&]() -> PyObject* {
        auto bounds = orvane::ref_bounds(ref_of(self));
        if (!bounds) return raise(orvane::env_error::variable_not_existing());
        return new_bounds(orvane::LazyBounds::from(*bounds));
    });
}

constexpr char vtype_doc[] = "Get the type of the variable.";
PyObject* variable_get_vtype(PyObject* self, void*) {
    return bind::guarded([&]() -> PyObject* {
        auto vtype = orvane::ref_vtype(ref_of(self));
        if (!vtype) return raise(orvane::env_error::variable_not_existing());
        return new_vtype(*vtype);
    });
}

constexpr char environment_doc[] = "Get this variables's environment.";
// Copying the handle would succeed even for a removed variable, so liveness has to be tested
// explicitly to match the name, bounds and vtype getters.
PyObject* variable_get_environment(PyObject* self, void*) {
    return bind::guarded([&]() -> PyObject* {
        if (orvane::is_invalid(ref_of(self))) return raise(orvane::env_error::variable_not_existing());
        return new_environment(ref_of(self).env);
    });
}

// Hashes the name alone, so variables of the same name in different environments collide and are
// told apart by ==. A removed variable has no name to hash and raises; -1 is the value by which a
// hash slot signals an error.
Py_hash_t variable_hash(PyObject* self) {
    return bind::guarded([&]() -> Py_hash_t {
        auto name = orvane::ref_name(ref_of(self));
        if (!name) return raise(orvane::env_error::variable_not_existing()), Py_hash_t{-1};
        orvane::SipHasher13 hasher;
        hasher.write(*name);
        // This byte cannot occur in UTF-8 text, so it marks the end of the name unambiguously.
        const std::uint8_t terminator[] = {0xFF};
        hasher.write(std::span<const std::uint8_t>(terminator));
        return static_cast<Py_hash_t>(orvane::python_hash_value(hasher.finish()));
    });
}

PyObject* variable_str(PyObject* self) {
    return bind::guarded([&]() -> PyObject* {
        const auto text = live_record_text(
            ref_of(self), [](const orvane::VariableRecord& r, std::uint64_t) { return orvane::record_display(r); });
        if (!text) return raise(orvane::env_error::variable_not_existing());
        return bind::to_str(*text);
    });
}

// Wraps the record's debug text in three lines: "Share(", the indented record with a trailing
// comma, and ")". The environment id comes from the locked environment, so the callback need not
// read it again.
PyObject* variable_repr(PyObject* self) {
    return bind::guarded([&]() -> PyObject* {
        const auto text = live_record_text(ref_of(self), [](const orvane::VariableRecord& r, std::uint64_t env_id) {
            return "Share(\n    " + orvane::record_debug(r, env_id) + ",\n)";
        });
        if (!text) return raise(orvane::env_error::variable_not_existing());
        return bind::to_str(*text);
    });
}

// ---------------------------------------------------------------------------
// Operators: each tests that `self` (the Variable among the operands) still
// exists, then hands both operands to the algebra in written order.

using orvane::algebra::Operand;
using Binary = orvane::ExprResult<orvane::LazyExpression> (*)(const Operand&, const Operand&);

/// body() after the test that `self` denotes a live variable, in the guard.
template <class Body>
PyObject* with_live(PyObject* self, Body&& body) {
    return bind::guarded([&]() -> PyObject* {
        if (orvane::is_invalid(ref_of(self))) return raise(orvane::env_error::variable_not_existing());
        return body();
    });
}

// For operations with a single Variable operand, where the error is raised without operand
// details; binary and compare use raise_operand_error instead.
PyObject* expression_result(orvane::ExprResult<orvane::LazyExpression> r) {
    if (!r) return raise(r.error());
    return new_expression(std::move(*r));
}

// Python calls a numeric slot when either operand has the type, so if a is not a Variable, b must
// be. For 3.0 - x, a is 3.0 and self becomes x, yet op still receives (3.0, x), which subtraction
// depends on. The exact float test merely spares the instance check for a common case. With two
// Variables only the left one is tested for liveness here.
PyObject* binary(PyObject* a, PyObject* b, Binary op) {
    PyObject* self = !PyFloat_CheckExact(a) && variable_of(a) != nullptr ? a : b;
    return with_live(self, [&]() -> PyObject* {
        const PyOperand oa = classify_operand(a);
        const PyOperand ob = classify_operand(b);
        auto r = with_operands(oa, ob, op);
        if (!r) return raise_operand_error(r.error(), oa, ob);
        return new_expression(std::move(*r));
    });
}

PyObject* variable_add(PyObject* a, PyObject* b) { return binary(a, b, orvane::algebra::add); }
PyObject* variable_subtract(PyObject* a, PyObject* b) { return binary(a, b, orvane::algebra::sub); }
PyObject* variable_multiply(PyObject* a, PyObject* b) {
    // The common term, a float times a Variable in either order, is built in
    // place as the few terms algebra::mul makes of it.
    PyObject* number = PyFloat_CheckExact(a) ? a : b;
    // Both orders end alike: 2.0 * x and x * 2.0 give number 2.0 and self x. For x * x neither
    // operand is a float, so the test below sends it to the general path.
    PyObject* self = number == a ? b : a;
    // Both tests are for exact types: an int factor, a float subclass or an instance of a Variable
    // subclass takes the general path through binary.
    if (PyFloat_CheckExact(number) && Py_IS_TYPE(self, variable_class())) {
        return with_live(self, [&] {
            const orvane::VarRef& v = ref_of(self);
            return new_expression(v.env, orvane::SmallTerms::term(v.id, PyFloat_AS_DOUBLE(number)));
        });
    }
    return binary(a, b, orvane::algebra::mul);
}

PyObject* variable_negative(PyObject* self) {
    return with_live(self, [&] { return expression_result(orvane::algebra::neg(Operand::of(ref_of(self)))); });
}

// The slot is also called for 2 ** x, where the Variable is the exponent; NotImplemented lets
// Python raise its own TypeError. Unsupported exponents are turned away the same way, before
// liveness is tested. mod is None for the two-operand form, so the last argument tells the core
// whether a modulus was given.
PyObject* variable_power(PyObject* base, PyObject* exponent, PyObject* mod) {
    if (variable_of(base) == nullptr) return bind::not_implemented();
    const auto n = power_exponent(exponent, mod);
    if (!n) return bind::not_implemented();
    return with_live(base, [&] {
        return expression_result(orvane::algebra::pow(Operand::of(ref_of(base)), *n, mod != Py_None));
    });
}

// self is always the left side. Python reflects a comparison the other type declines, so 5 <= x
// arrives here as x >= 5 and yields a constraint with x on the left.
PyObject* compare(PyObject* self, PyObject* other, orvane::Comparator cmp) {
    return with_live(self, [&]() -> PyObject* {
        const PyOperand o = classify_operand(other);
        auto c = with_operand(o, [&](const Operand& b) { return orvane::compare(Operand::of(ref_of(self)), b, cmp); });
        if (!c) return raise_operand_error(c.error(), o);
        return new_constraint(std::move(*c));
    });
}

PyObject* variable_richcompare(PyObject* self, PyObject* other, int op) {
    switch (op) {
        case Py_EQ:
            // Two Variables give a plain bool, which dict and set lookups need alongside
            // variable_hash; x == 5 goes on to build a constraint. Only self is tested for
            // liveness here, not w.
            if (const VarRef* w = variable_of(other)) {
                return with_live(self, [&] { return bind::boolean(orvane::refs_equal(ref_of(self), *w)); });
            }
            return compare(self, other, orvane::Comparator::Eq);
        case Py_LE: return compare(self, other, orvane::Comparator::Le);
        case Py_GE: return compare(self, other, orvane::Comparator::Ge);
        // A type with its own rich comparison slot must answer != itself, because Python's default
        // inversion of == belongs to the slot it replaces.
        case Py_NE: return bind::negated_equality(self, other);
        // Covers < and >, which build no constraint; unless the other operand handles them, Python
        // raises TypeError.
        default: return bind::not_implemented();
    }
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

// The empty last row ends the table. The class keeps pointers into it, so it needs static storage.
PyGetSetDef variable_getset[] = {
    bind::getter<variable_get_id>("id", id_doc),
    bind::getter<variable_get_name>("name", name_doc),
    bind::getter<variable_get_bounds>("bounds", bounds_doc),
    bind::getter<variable_get_vtype>("vtype", vtype_doc),
    bind::getter<variable_get_environment>("_environment", environment_doc),
    {},
};

}  // namespace

// The hash slot must accompany the comparison slot, since Python makes a type that defines only
// the comparison unhashable. No in-place slots are set, so x += 1 falls back to variable_add and
// rebinds x to an expression. Subclass instances come from variable_new, which allocates with the
// type it is given.
PyTypeObject* variable_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.Variable",
            .doc = variable_class_doc,
            .basicsize = sizeof(VarBox),
            .subclassable = true,
            .slots = {
                bind::slot<variable_new>(Py_tp_new),
                bind::slot<bind::box_dealloc<VarRef>>(Py_tp_dealloc),
                {Py_tp_getset, variable_getset},
                bind::slot<variable_hash>(Py_tp_hash),
                bind::slot<variable_str>(Py_tp_str),
                bind::slot<variable_repr>(Py_tp_repr),
                bind::slot<variable_add>(Py_nb_add),
                bind::slot<variable_subtract>(Py_nb_subtract),
                bind::slot<variable_multiply>(Py_nb_multiply),
                bind::slot<variable_power>(Py_nb_power),
                bind::slot<variable_negative>(Py_nb_negative),
                bind::slot<variable_richcompare>(Py_tp_richcompare),
            },
        };
    });
}

// Makes an instance of exactly this class, never of a subclass, and does not test that ref is
// live.
PyObject* new_variable(VarRef ref) {
    return bind::new_instance<VarRef, variable_class>(std::move(ref));
}

// The pointer is borrowed from o and must not be used after o is released.
const VarRef* variable_of(PyObject* o) {
    return bind::value_if_instance<VarRef, variable_class>(o);
}

}  // namespace py
