// The Python class ModelMetadata: a shared map from text keys to Python
// objects, which scripts attach to a model.
//
// The map holds one reference per value. Its members never run Python code
// (str() of a value, a finalizer of a dropped value) while the map is
// locked, so code reached from there may use the same map again.
#pragma once

#include "core/shared_locked.hpp"
#include "core/util/text_hash.hpp"
#include "python/bind/python.hpp"
#include "python/bind/ref.hpp"

namespace py {

using MetadataMap = orvane::TextMap<bind::Ref>;
using MetadataHandle = orvane::SharedLocked<MetadataMap>;

PyTypeObject* model_metadata_class();
/// A new ModelMetadata object (of the class itself) on `map` (shared, not copied).
PyObject* new_model_metadata(const MetadataHandle& map);
/// The map of a ModelMetadata object (or subclass instance), or nullptr.
const MetadataHandle* model_metadata_of(PyObject* o);

}  // namespace py
