// The Python class Constraints: an owned collection or a live view of a
// model's constraints.
#pragma once

#include <variant>

#include "core/constraint/constraints.hpp"
#include "core/model/model.hpp"
#include "python/bind/python.hpp"
#include "python/common/owned_or_view.hpp"

namespace py {

struct ConstraintsTraits {
    using Owned = orvane::Constraints;
    using Handle = orvane::ModelHandle;
    using Key = std::monostate;
    using Value = orvane::Constraints;
    static const Value& read_owned(Owned& c) { return c; }
    static Value& write_owned(Owned& c) { return c; }
    static const Value& member(const orvane::Model& m, const Key&) { return m.constraints; }
    static Value& member(orvane::Model& m, const Key&) { return m.constraints; }
};

using PyConstraints = OwnedOrView<ConstraintsTraits>;

/// A copy of the collection meant (a view is copied under its model's lock).
orvane::Constraints copy_of(PyConstraints& p);

PyTypeObject* constraints_class();
/// A new owned Constraints object.
PyObject* new_constraints(orvane::Constraints c);
/// A new Constraints object that views the constraints of `model`.
PyObject* new_constraints_view(const orvane::ModelHandle& model);
/// The value of a Constraints object, or nullptr for other objects.
PyConstraints* constraints_of(PyObject* o);

/// The body of add_constraint(constraint, name=None), the member of both
/// Constraints and Model: names the caller's constraint (None clears the
/// name) and adds a copy to the collection meant; a refused name or a taken
/// key raises and leaves the collection and the constraint as they were.
PyObject* add_constraint_member(PyConstraints& target, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
/// The same for the constraints of `model`, without a view of them.
PyObject* add_model_constraint_member(const orvane::ModelHandle& model, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames);

}  // namespace py
