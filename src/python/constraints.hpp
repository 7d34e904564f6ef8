// The Python class Constraints: an owned collection or a live view of a
// model's constraints.
#pragma once

#include <variant>

#include "core/constraint/constraints.hpp"
#include "core/model/model.hpp"
#include "python/bind/python.hpp"

namespace py {

struct PyConstraints {
    std::variant<orvane::Constraints, orvane::ModelHandle> value;

    [[nodiscard]] bool is_view() const noexcept { return value.index() == 1; }
    /// A copy of the collection meant (a view is copied under its model's lock).
    [[nodiscard]] orvane::Constraints to_constraints() const;
};

PyTypeObject* constraints_class();
/// A new owned Constraints object.
PyObject* new_constraints(orvane::Constraints c);
/// A new Constraints object that views the constraints of `model`.
PyObject* new_constraints_view(const orvane::ModelHandle& model);
/// The value of a Constraints object, or nullptr for other objects.
PyConstraints* constraints_of(PyObject* o);

}  // namespace py
