// The value inside a Python Model object.
//
// A Model object holds the model's shared handle, which the objective and
// constraints views share, and the handle of its own metadata map. Members
// lock the model (tried, never waited for) for their core step only: an
// argument that is a view of some model is copied under that model's lock
// before, and Python objects are made after. Locks nest model before
// constraint and model before environment.
#pragma once

#include <vector>

#include "core/model/model.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/python.hpp"
#include "python/model/model_metadata.hpp"

namespace py {

struct PyModel {
    orvane::ModelHandle model;
    MetadataHandle metadata;
};

inline PyModel& model_value(PyObject* self) { return bind::unbox<PyModel>(self); }
inline const orvane::ModelHandle& model_handle(PyObject* self) { return model_value(self).model; }

}  // namespace py
