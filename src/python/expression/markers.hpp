// What the component markers Constant, Linear, Quadratic and HigherOrder
// share, and the iterator that makes them.
//
// A marker holds the environment handle and the variable ids of one
// component, never the bias. None of these classes can be called or
// subclassed; equality, hashing and repr are Python's defaults by identity.
// A marker keeps its environment alive, not the expression it came from.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment/environment.hpp"
#include "core/expression/component_list.hpp"
#include "core/variable/vref.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/doc.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/environment/env_errors.hpp"
#include "python/environment/objects.hpp"
#include "python/module/classes.hpp"

namespace py::markers {

using bind::Ref;
using orvane::EnvHandle;
using orvane::VarId;

/// Constant marks the term without variables and holds nothing.
struct NoVars {};

/// The variables of a Linear, Quadratic or HigherOrder marker, in component order.
template <class Ids>
struct MarkerVars {
    EnvHandle env;
    Ids ids;
};
using LinearVars = MarkerVars<std::array<VarId, 1>>;
using QuadraticVars = MarkerVars<std::array<VarId, 2>>;
using HigherOrderVars = MarkerVars<std::vector<VarId>>;

/// A marker object of class `cls` holding `value`.
template <class V>
PyObject* new_marker(PyTypeObject* cls, V value) {
    if (cls == nullptr) return nullptr;
    return bind::box_new<V>(cls, std::move(value));
}

/// The marker of one component, chosen by its number of indices alone.
inline PyObject* marker_for(const EnvHandle& env, std::span<const VarId> ids) {
    switch (ids.size()) {
        case 0: return new_marker(constant_class(), NoVars{});
        case 1: return new_marker(linear_class(), LinearVars{env, {ids[0]}});
        case 2: return new_marker(quadratic_class(), QuadraticVars{env, {ids[0], ids[1]}});
        default: return new_marker(higher_order_class(), HigherOrderVars{env, {ids.begin(), ids.end()}});
    }
}

/// "Name(a, b, ...)" with the names of the variables, each read under the
/// environment's lock; the first variable that is not live raises.
inline PyObject* marker_text(std::string_view class_name, const EnvHandle& env, std::span<const VarId> ids) {
    std::string text(class_name);
    text += '(';
    for (std::size_t k = 0; k < ids.size(); ++k) {
        auto name = orvane::ref_name(orvane::VarRef{env, ids[k]});
        if (!name) return raise(orvane::env_error::variable_not_existing());
        if (k > 0) text += ", ";
        text += *name;
    }
    text += ')';
    return bind::to_str(text);
}

template <class V>
const V& marker_of(PyObject* self) {
    return bind::unbox<V>(self);
}

/// Adds `__match_args__` = names to a marker class; false with the error set.
inline bool set_match_args(PyTypeObject* cls, std::span<const char* const> names) {
    Ref args = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(names.size())));
    if (!args) return false;
    for (std::size_t k = 0; k < names.size(); ++k) {
        PyObject* name = PyUnicode_InternFromString(names[k]);
        if (name == nullptr) return false;
        PyTuple_SET_ITEM(args.get(), static_cast<Py_ssize_t>(k), name);
    }
    return bind::set_class_attr(cls, "__match_args__", args.get());
}

/// Creates a marker class holding V, with its str, getters and `__match_args__`.
template <class V, PyObject* (*Str)(PyObject*)>
PyTypeObject* create_marker_class(const char* name, const char* doc, PyGetSetDef* getset,
                                  std::span<const char* const> match_args) {
    std::vector<PyType_Slot> slots{
        bind::slot<bind::box_dealloc<V>>(Py_tp_dealloc),
        bind::slot<Str>(Py_tp_str),
    };
    if (getset != nullptr) slots.push_back({Py_tp_getset, getset});
    PyTypeObject* cls = bind::create_class({
        .name = name,
        .doc = doc,
        .basicsize = sizeof(bind::Box<V>),
        .constructible = false,
        .slots = std::move(slots),
    });
    if (cls != nullptr && !match_args.empty() && !set_match_args(cls, match_args)) {
        Py_DECREF(cls);
        return nullptr;
    }
    return cls;
}

inline constexpr char components_example[] =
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


}  // namespace py::markers
