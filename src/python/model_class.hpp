// The value inside a Python Model object and the member groups of its class.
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
#include "python/model_metadata.hpp"

namespace py {

struct PyModel {
    orvane::ModelHandle model;
    MetadataHandle metadata;
};

inline PyModel& model_value(PyObject* self) { return bind::unbox<PyModel>(self); }
inline const orvane::ModelHandle& model_handle(PyObject* self) { return model_value(self).model; }

/// Raises AttributeError "can't delete attribute"; returns -1.
int refuse_delete();

/// Each group adds its members (methods, getters, slots) to the class record.
struct ModelMembers {
    std::vector<PyMethodDef> methods;
    std::vector<PyGetSetDef> getset;
    std::vector<PyType_Slot> slots;
};
/// Variables: add_variable(_with_fallback), get_variable, variables, vtypes,
/// num_variables, name, environment.
void add_model_variable_members(ModelMembers& m);
/// Objective, constraints and sense.
void add_model_objective_members(ModelMembers& m);
/// Equality, equal_contents, deep_clone, str, _metadata, substitute.
void add_model_content_members(ModelMembers& m);
/// encode, serialize, decode, deserialize and __hash__ (the model hash of the
/// current contents, as a signed number with -1 replaced by -2).
void add_model_blob_members(ModelMembers& m);

}  // namespace py
