// The Python class Model.
#pragma once

#include "core/model/model.hpp"
#include "python/bind/python.hpp"

namespace py {

PyTypeObject* model_class();
/// A new Model object (of class Model itself) around a new handle holding
/// `m`, with new, empty metadata.
PyObject* new_model(orvane::Model m);
/// The model handle of a Model object (or subclass instance), or nullptr.
const orvane::ModelHandle* model_of(PyObject* o);

}  // namespace py
