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

/// The garbage collector's view of a map: every Python object that holds a
/// map (a Model, ModelMetadata objects) visits its values only while it is
/// the map's one holder, so each value is visited once, by its owner. A map
/// that several objects share is visited by none: its values stay alive
/// until all but one holder are gone. Reads without locking.
int visit_metadata(const MetadataHandle& map, visitproc visit, void* arg) noexcept;
/// Empties a map held by one object alone (a cycle through it is being
/// collected); the references are dropped after the map is released. A
/// shared, locked or poisoned map is left as it is.
void clear_metadata(MetadataHandle& map) noexcept;

PyTypeObject* model_metadata_class();
/// A new ModelMetadata object (of the class itself) on `map` (shared, not copied).
PyObject* new_model_metadata(const MetadataHandle& map);
/// The map of a ModelMetadata object (or subclass instance), or nullptr.
const MetadataHandle* model_metadata_of(PyObject* o);

}  // namespace py
