// Blob methods of Constraints: encode/serialize and the class methods
// decode/deserialize(data, env). The class record includes the rows.
#pragma once

#include <span>

#include "python/bind/python.hpp"

namespace py {

/// The method rows encode, serialize, decode and deserialize (no sentinel).
std::span<const PyMethodDef> constraints_blob_methods();

}  // namespace py
