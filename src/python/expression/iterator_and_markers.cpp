// orvane._core.ExpressionIterator and the component markers Constant, Linear,
// Quadratic and HigherOrder.
//
// None of these classes can be called or subclassed; equality, hashing and
// repr are Python's defaults by identity. A marker keeps its environment
// alive, not the expression it came from.
#include "python/expression/iterator_and_markers.hpp"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/variable/vref.hpp"
#include "python/bind/errors.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/classes.hpp"
#include "python/objects.hpp"

namespace py {
namespace {

using bind::Ref;
using orvane::EnvHandle;
using orvane::VarId;

/// The state of an ExpressionIterator: the snapshot and the number of steps taken.
struct IteratorState {
    // Owned by the iterator, so the source expression may change or be freed while the iteration
    // goes on.
    orvane::ComponentList components;
    // The environment that the ids in `components` belong to; it is copied into the markers that
    // name variables.
    EnvHandle env;
    // Index of the next component to yield. It also counts the calls made after the end, so it can
    // exceed the size.
    std::size_t position = 0;
};

/// Constant marks the term without variables and holds nothing.
struct NoVars {};

/// The variables of a Linear, Quadratic or HigherOrder marker, in component order.
template <class Ids>
struct MarkerVars {
    EnvHandle env;
    // A fixed array for one or two ids and a vector for longer terms, so the element count is part
    // of the type for Linear and Quadratic but not for HigherOrder.
    Ids ids;
};
using LinearVars = MarkerVars<std::array<VarId, 1>>;
using QuadraticVars = MarkerVars<std::array<VarId, 2>>;
using HigherOrderVars = MarkerVars<std::vector<VarId>>;

/// A marker object of class `cls` holding `value`.
template <class V>
PyObject* new_marker(PyTypeObject* cls, V value) {
    // A class getter returns null when its class could not be created. Passing that on here lets
    // marker_for hand over the getter's result unchecked.
    if (cls == nullptr) return nullptr;
    return bind::box_new<V>(cls, std::move(value));
}

/// The marker of one component, chosen by its number of indices alone.
PyObject* marker_for(const EnvHandle& env, std::span<const VarId> ids) {
    // The ids are copied out of the span, so a marker does not depend on the storage behind it. A
    // square has two equal ids and still counts as size 2, hence Quadratic; three or more ids
    // reach the default.
    switch (ids.size()) {
        case 0: return new_marker(constant_class(), NoVars{});
        case 1: return new_marker(linear_class(), LinearVars{env, {ids[0]}});
        case 2: return new_marker(quadratic_class(), QuadraticVars{env, {ids[0], ids[1]}});
        default: return new_marker(higher_order_class(), HigherOrderVars{env, {ids.begin(), ids.end()}});
    }
}

/// "Name(a, b, ...)" with the names of the variables, each read under the
/// environment's lock; the first variable that is not live raises.
PyObject* marker_text(std::string_view class_name, const EnvHandle& env, std::span<const VarId> ids) {
    // The names are not stored in the marker but looked up on each call, so the text follows the
    // environment's present state and str() can fail on a marker that printed before.
    std::string text(class_name);
    text += '(';
    for (std::size_t k = 0; k < ids.size(); ++k) {
        auto name = orvane::ref_name(orvane::VarRef{env, ids[k]});
        if (!name) return bind::raise_variable_not_existing();
        // The separator goes before each name but the first: ids named x and y give "Quadratic(x,
        // y)", and a single id gives "Linear(x)" with no comma.
        if (k > 0) text += ", ";
        text += *name;
    }
    text += ')';
    return bind::to_str(text);
}

// V comes from the caller and is not derived from `self`, so it must be the type that the object's
// class was created with. The slots and getters here keep to this by being installed on the class
// made for the same V.
template <class V>
const V& marker_of(PyObject* self) {
    return bind::unbox<V>(self);
}

/// Adds `__match_args__` = names to a marker class; false with the error set.
bool set_match_args(PyTypeObject* cls, std::span<const char* const> names) {
    // `Ref` owns the tuple through the loop, so an early return frees it together with the names
    // stored so far; the slots not yet filled are null, which the tuple's destructor accepts.
    Ref args = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(names.size())));
    if (!args) return false;
    for (std::size_t k = 0; k < names.size(); ++k) {
        PyObject* name = PyUnicode_InternFromString(names[k]);
        if (name == nullptr) return false;
        // Steals the reference to `name`, so there is no matching decref.
        PyTuple_SET_ITEM(args.get(), static_cast<Py_ssize_t>(k), name);
    }
    return bind::set_class_attr(cls, "__match_args__", args.get());
}

/// Creates a marker class holding V, with its str, getters and `__match_args__`.
template <class V, PyObject* (*Str)(PyObject*)>
PyTypeObject* create_marker_class(const char* name, const char* doc, PyGetSetDef* getset,
                                  std::span<const char* const> match_args) {
    // A vector rather than a fixed array, because the getter entry is added just for classes that
    // have getters; Constant passes null and gets no such slot.
    std::vector<PyType_Slot> slots{
        bind::slot<bind::box_dealloc<V>>(Py_tp_dealloc),
        bind::slot<Str>(Py_tp_str),
    };
    if (getset != nullptr) slots.push_back({Py_tp_getset, getset});
    // V has to be the same in the box size, the deallocator above and the marker_of calls of the
    // getters, since all of them rely on the layout of Box<V>. `doc` and `getset` point to static
    // tables, and the getter descriptors go on using the latter after the class is made.
    PyTypeObject* cls = bind::create_class({
        .name = name,
        .doc = doc,
        .basicsize = sizeof(bind::Box<V>),
        .constructible = false,
        .slots = std::move(slots),
    });
    // A class without its `__match_args__` would fail on positional patterns such as `case
    // Linear(x)`, so it is dropped and the error passed on rather than returned half ready.
    if (cls != nullptr && !match_args.empty() && !set_match_args(cls, match_args)) {
        Py_DECREF(cls);
        return nullptr;
    }
    return cls;
}

/// Two docstring pieces joined at compile time (the markers share one example).
template <std::size_t A, std::size_t B>
constexpr std::array<char, A + B - 1> join(const char (&a)[A], const char (&b)[B]) {
    // The size counts one terminator, not two. Joining "ab" (A = 3) and "cd" (B = 3) gives 5
    // chars: the first loop writes a and b at 0 and 1, the second writes c, d and the terminator
    // at 2 to 4, starting where the first piece's terminator would have been.
    std::array<char, A + B - 1> out{};
    for (std::size_t i = 0; i + 1 < A; ++i) out[i] = a[i];
    for (std::size_t i = 0; i < B; ++i) out[A - 1 + i] = b[i];
    return out;
}

// An array, not a pointer, because join deduces the length from the array type.
constexpr char components_example[] =
    "Examples\n"
    "--------\n"
    ">>> from orvane import Constant, Expression, HigherOrder, Linear, Quadratic\n"
    ">>> expr: Expression = ...\n"
    ">>> for vars, bias in expr.items():\n"
    "...     match vars:\n"
    "...         case Constant():\n"
    "...             do_something_with_the_constant(bias)\n"
    "...         case Linear(x):\n"
    "...             do_something_with_linear_var(x, bias)\n"
    "...         case Quadratic(x, y):\n"
    "...             do_something_with_quadratic_vars(x, y, bias)\n"
    "...         case HigherOrder(ho):\n"
    "...             do_something_with_higher_order_vars(ho, bias)\n";

// ---------------------------------------------------------------------------
// ExpressionIterator

constexpr auto iterator_doc = join(
    "Iterate over the single components of an expression.\n\n"
    "Each step yields a tuple ``(vars, bias)``: ``vars`` is a ``Constant``,\n"
    "``Linear``, ``Quadratic`` or ``HigherOrder`` marker naming the variables of\n"
    "the component, and ``bias`` is its coefficient as a float. The iterator\n"
    "works on a snapshot taken by ``Expression.items()``: later changes to the\n"
    "expression are not seen.\n\n",
    components_example);

// The iterator protocol wants a new reference to the iterator itself. A `for` loop over a partly
// used iterator therefore goes on from `position` instead of starting again.
PyObject* iterator_iter(PyObject* self) { return Py_NewRef(self); }

PyObject* iterator_next(PyObject* self) {
    IteratorState& it = bind::unbox<IteratorState>(self);
    return bind::guarded([&]() -> PyObject* {
        // The step is counted before the objects are made, so a component whose marker or bias
        // fails is not tried again by the next call.
        const std::size_t p = it.position++;
        if (p >= it.components.size()) return nullptr;  // no error set: StopIteration
        const orvane::Component c = it.components[p];
        // Held in a `Ref` so that the marker is released if making the float fails.
        Ref marker = Ref::steal(marker_for(it.env, c.indices));
        if (!marker) return nullptr;
        Ref bias = Ref::steal(PyFloat_FromDouble(c.coef));
        if (!bias) return nullptr;
        // PyTuple_Pack takes its own references to both items, so the two `Ref`s still drop theirs
        // on return.
        return PyTuple_Pack(2, marker.get(), bias.get());
    });
}

// ---------------------------------------------------------------------------
// Constant

constexpr auto constant_doc = join(
    "Marks the constant term when iterating over the components of an expression.\n\n"
    "The constant term has no variables, so the marker holds nothing; the bias\n"
    "(the constant's value) comes with it from the iterator, not from this class.\n\n",
    components_example);

// There is no state to read, so `self` is ignored and the marker is not unboxed.
PyObject* constant_str(PyObject*) {
    return bind::guarded([] { return bind::to_str("Constant()"); });
}

// ---------------------------------------------------------------------------
// Linear

constexpr auto linear_doc = join(
    "Marks the variable of a linear term when iterating over the components of\n"
    "an expression. The bias of the term is not part of this class; the iterator\n"
    "yields it next to the marker.\n\n",
    components_example);

constexpr char linear_var_doc[] = "The variable of the linear term.";
// The Variable is made anew on each access, so two reads of `var` give distinct objects for the
// same id. Liveness is not checked here, unlike in str().
PyObject* linear_get_var(PyObject* self, void*) {
    const LinearVars& m = marker_of<LinearVars>(self);
    return bind::guarded([&] { return new_variable_at(m.env, m.ids[0]); });
}

PyObject* linear_str(PyObject* self) {
    const LinearVars& m = marker_of<LinearVars>(self);
    return bind::guarded([&] { return marker_text("Linear", m.env, m.ids); });
}

// ---------------------------------------------------------------------------
// Quadratic

constexpr auto quadratic_doc = join(
    "Marks the two variables of a quadratic term when iterating over the\n"
    "components of an expression (both are the same variable for a square).\n"
    "The bias of the term is not part of this class.\n\n",
    components_example);

constexpr char quadratic_var_a_doc[] = "The first variable of the quadratic term.";
PyObject* quadratic_get_var_a(PyObject* self, void*) {
    const QuadraticVars& m = marker_of<QuadraticVars>(self);
    return bind::guarded([&] { return new_variable_at(m.env, m.ids[0]); });
}

constexpr char quadratic_var_b_doc[] = "The second variable of the quadratic term.";
// For a square both ids are equal, so this and `var_a` give separate Variable objects for one
// variable.
PyObject* quadratic_get_var_b(PyObject* self, void*) {
    const QuadraticVars& m = marker_of<QuadraticVars>(self);
    return bind::guarded([&] { return new_variable_at(m.env, m.ids[1]); });
}

PyObject* quadratic_str(PyObject* self) {
    const QuadraticVars& m = marker_of<QuadraticVars>(self);
    return bind::guarded([&] { return marker_text("Quadratic", m.env, m.ids); });
}

// ---------------------------------------------------------------------------
// HigherOrder

constexpr auto higher_order_doc = join(
    "Marks the set of variables of a higher-order term (three or more factors)\n"
    "when iterating over the components of an expression. The bias of the term\n"
    "is not part of this class.\n\n",
    components_example);

constexpr char higher_order_vars_doc[] = "The variables of the higher-order term, in index order.";
// The list is a new one on each access; the marker's own ids cannot be changed through it.
PyObject* higher_order_get_vars(PyObject* self, void*) {
    const HigherOrderVars& m = marker_of<HigherOrderVars>(self);
    return bind::guarded([&]() -> PyObject* {
        Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(m.ids.size())));
        if (!list) return nullptr;
        for (std::size_t k = 0; k < m.ids.size(); ++k) {
            PyObject* var = new_variable_at(m.env, m.ids[k]);
            // The error is already set, and returning drops the partly filled list through its
            // `Ref`.
            if (var == nullptr) return nullptr;
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(k), var);
        }
        // Gives the list's reference to the caller; without the release, `Ref` would free the list
        // on return.
        return list.release();
    });
}

PyObject* higher_order_str(PyObject* self) {
    const HigherOrderVars& m = marker_of<HigherOrderVars>(self);
    return bind::guarded([&] { return marker_text("HigherOrder", m.env, m.ids); });
}

// ---------------------------------------------------------------------------
// Tables

PyGetSetDef linear_getset[] = {bind::getter<linear_get_var>("var", linear_var_doc), {}};
// The attribute names must equal those in quadratic_match_args, because pattern matching reads
// each positional item as an attribute of that name. The empty entry ends the table.
PyGetSetDef quadratic_getset[] = {
    bind::getter<quadratic_get_var_a>("var_a", quadratic_var_a_doc),
    bind::getter<quadratic_get_var_b>("var_b", quadratic_var_b_doc),
    {},
};
PyGetSetDef higher_order_getset[] = {bind::getter<higher_order_get_vars>("vars", higher_order_vars_doc), {}};

constexpr const char* linear_match_args[] = {"var"};
// The order decides the binding: `case Quadratic(x, y)` puts `var_a` in x and `var_b` in y.
constexpr const char* quadratic_match_args[] = {"var_a", "var_b"};
constexpr const char* higher_order_match_args[] = {"vars"};

}  // namespace

PyObject* new_variable_at(const EnvHandle& env, VarId id) { return new_variable(orvane::VarRef{env, id}); }

// Takes both arguments by value and moves them into the box, so a caller that moves its list in
// pays for no copy. Returns null with the error set if the class cannot be made.
PyObject* new_expression_iterator(orvane::ComponentList components, EnvHandle env) {
    PyTypeObject* cls = expression_iterator_class();
    if (cls == nullptr) return nullptr;
    return bind::box_new<IteratorState>(cls, IteratorState{std::move(components), std::move(env), 0});
}

PyTypeObject* expression_iterator_class() {
    // Filled on the first successful call and kept from then on. A failed creation leaves it null,
    // so the next call tries again.
    static PyTypeObject* cls = nullptr;
    if (cls != nullptr) return cls;
    cls = bind::create_class({
        .name = "orvane._core.ExpressionIterator",
        .doc = iterator_doc.data(),
        .basicsize = sizeof(bind::Box<IteratorState>),
        .constructible = false,
        .slots = {bind::slot<bind::box_dealloc<IteratorState>>(Py_tp_dealloc),
                  bind::slot<iterator_iter>(Py_tp_iter),
                  bind::slot<iterator_next>(Py_tp_iternext)},
    });
    return cls;
}

PyTypeObject* constant_class() {
    static PyTypeObject* cls = nullptr;
    // Null getters and no match names: `case Constant()` has no positional items, so no
    // `__match_args__` is needed.
    if (cls == nullptr)
        cls = create_marker_class<NoVars, constant_str>("orvane._core.Constant", constant_doc.data(), nullptr, {});
    return cls;
}

PyTypeObject* linear_class() {
    static PyTypeObject* cls = nullptr;
    if (cls == nullptr)
        cls = create_marker_class<LinearVars, linear_str>("orvane._core.Linear", linear_doc.data(), linear_getset,
                                                          linear_match_args);
    return cls;
}

PyTypeObject* quadratic_class() {
    static PyTypeObject* cls = nullptr;
    if (cls == nullptr)
        cls = create_marker_class<QuadraticVars, quadratic_str>("orvane._core.Quadratic", quadratic_doc.data(),
                                                                quadratic_getset, quadratic_match_args);
    return cls;
}

// As with the other markers, the static keeps the class's reference, and callers get a borrowed
// pointer that they must not release.
PyTypeObject* higher_order_class() {
    static PyTypeObject* cls = nullptr;
    if (cls == nullptr)
        cls = create_marker_class<HigherOrderVars, higher_order_str>("orvane._core.HigherOrder",
                                                                     higher_order_doc.data(), higher_order_getset,
                                                                     higher_order_match_args);
    return cls;
}

}  // namespace py
