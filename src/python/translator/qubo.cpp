// orvane._core.translator.Qubo: a read-only QUBO matrix with its metadata.
#include "python/translator/qubo.hpp"

#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/numpy.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/environment/vtype.hpp"
#include "python/module/classes.hpp"

namespace py {
namespace {

using orvane::Qubo;

// The reference points into the Python object and is good only while `self` is alive. The unboxing
// relies on `self` being a Qubo, which CPython's getset descriptors check before they call a
// getter.
const Qubo& qubo_of(PyObject* self) { return bind::unbox<Qubo>(self); }

constexpr char matrix_doc[] =
    "The QUBO matrix.\n\n"
    "Returns\n"
    "-------\n"
    "numpy.ndarray\n"
    "    A new float64 array of shape (n, n) in C order, a copy made on every\n"
    "    access: the diagonal holds the linear coefficients, each off-diagonal\n"
    "    entry half the coefficient of its pair.";
// values() has to supply n * n numbers row by row. The array is a copy, so writing to it from
// Python leaves the stored matrix unchanged.
PyObject* qubo_get_matrix(PyObject* self, void*) {
    return bind::guarded([&] {
        const Qubo& q = qubo_of(self);
        return bind::numpy::f64_matrix(q.values(), q.n, q.n);
    });
}

constexpr char variable_names_doc[] =
    "The names of the variables, one per row of the matrix.\n\n"
    "Returns\n"
    "-------\n"
    "list[str]\n"
    "    A new list of the names.";
PyObject* qubo_get_variable_names(PyObject* self, void*) {
    return bind::guarded([&]() -> PyObject* {
        const Qubo& q = qubo_of(self);
        // The list starts with null slots and is owned by the Ref. If a later name fails, the
        // early return frees the list with the names stored so far.
        bind::Ref list = bind::Ref::steal(PyList_New(static_cast<Py_ssize_t>(q.variable_names.size())));
        if (!list) return nullptr;
        for (std::size_t i = 0; i < q.variable_names.size(); ++i) {
            PyObject* name = bind::to_str(q.variable_names[i]);
            if (name == nullptr) return nullptr;
            // The macro takes over the reference to `name`, so it must not be released here. It
            // does not free an old item either, which is fine as each slot is filled once.
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), name);
        }
        // Gives the reference to the caller; without release the Ref would drop the list on
        // return.
        return list.release();
    });
}

constexpr char name_doc[] =
    "The name of the model the matrix was made from.\n\n"
    "Returns\n"
    "-------\n"
    "str\n"
    "    The model's name.";
PyObject* qubo_get_name(PyObject* self, void*) {
    return bind::guarded([&] { return bind::to_str(qubo_of(self).name); });
}

constexpr char offset_doc[] =
    "The constant of the model's objective.\n\n"
    "Returns\n"
    "-------\n"
    "float\n"
    "    The offset.";
PyObject* qubo_get_offset(PyObject* self, void*) {
    return bind::guarded([&] { return PyFloat_FromDouble(qubo_of(self).offset); });
}

constexpr char vtype_doc[] =
    "The type of all variables of the matrix.\n\n"
    "Returns\n"
    "-------\n"
    "Vtype\n"
    "    Vtype.Binary or Vtype.Spin.";
PyObject* qubo_get_vtype(PyObject* self, void*) {
    return bind::guarded([&] { return new_vtype(qubo_of(self).vtype); });
}

constexpr char qubo_doc[] =
    "A wrapper around qubo matrices that holds all relevant metadata, e.g., the model offset.";

// The empty entry ends the table for CPython.
PyGetSetDef qubo_getset[] = {
    bind::getter<qubo_get_matrix>("matrix", matrix_doc),
    bind::getter<qubo_get_variable_names>("variable_names", variable_names_doc),
    bind::getter<qubo_get_name>("name", name_doc),
    bind::getter<qubo_get_offset>("offset", offset_doc),
    bind::getter<qubo_get_vtype>("vtype", vtype_doc),
    {},
};

}  // namespace

// Instances hold a C++ Qubo inside the Python object, so basicsize and the dealloc slot must both
// name the same box type. Python code cannot call the class; new_qubo makes the objects.
PyTypeObject* qubo_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.translator.Qubo",
            .doc = qubo_doc,
            .basicsize = sizeof(bind::Box<Qubo>),
            .constructible = false,
            .slots = {
                bind::slot<bind::box_dealloc<Qubo>>(Py_tp_dealloc),
                {Py_tp_getset, qubo_getset},
            },
        };
    });
}

// Takes the matrix by value and moves it into the new object, so a caller that moves its Qubo in
// avoids copying the matrix.
PyObject* new_qubo(Qubo q) { return bind::new_instance<Qubo, qubo_class>(std::move(q)); }

}  // namespace py
