// Arithmetic and comparisons of Variable objects.
#include "python/variable_ops.hpp"

#include "core/variable/vref.hpp"
#include "python/bind/errors.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/objects.hpp"

namespace py {
namespace {

PyObject* variable_richcompare(PyObject* self, PyObject* other, int op) {
    if (op != Py_EQ && op != Py_NE) return bind::not_implemented();
    const orvane::VarRef& mine = *variable_of(self);
    const orvane::VarRef* theirs = variable_of(other);
    if (theirs == nullptr) return bind::not_implemented();
    return bind::guarded([&]() -> PyObject* {
        if (orvane::is_invalid(mine)) return bind::raise_variable_not_existing();
        const bool equal = orvane::refs_equal(mine, *theirs);
        return bind::boolean(op == Py_EQ ? equal : !equal);
    });
}

}  // namespace

void append_variable_operator_slots(std::vector<PyType_Slot>& slots) {
    slots.push_back(bind::slot<variable_richcompare>(Py_tp_richcompare));
}

}  // namespace py
