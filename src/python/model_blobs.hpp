// Blob methods of Model (encode/serialize, the class methods
// decode/deserialize(data)) and its __hash__ slot. The class record
// includes them.
#pragma once

#include <span>

#include "python/bind/python.hpp"

namespace py {

struct ModelMembers;

/// The method rows encode, serialize, decode and deserialize (no sentinel).
std::span<const PyMethodDef> model_blob_methods();
/// The Py_tp_hash slot: the model hash of the current contents, as a signed
/// number with -1 replaced by -2.
PyType_Slot model_hash_slot();
/// Adds both to the class record.
void add_model_blob_members(ModelMembers& m);

}  // namespace py
