// Analysis values and Python objects.
//
// A Python object stored as an analysis value is a foreign value of the
// core that holds one reference per holder (each copy of a cache adds one),
// so the garbage collector sees one reference per holder it traverses.
#pragma once

#include "python/bind/python.hpp"
#include "python/bind/ref.hpp"
#include "transformations/analysis_cache.hpp"

namespace py {

/// The analysis value of a Python object; takes over the reference.
orvane::AnalysisValue analysis_value_of_object(bind::Ref object);
/// The Python object of a foreign value made above, or null for any other.
PyObject* object_of_value(const orvane::AnalysisValue& v);
/// A record as a new object of its class; a Python object as itself (a new
/// reference). nullptr with the error set on failure.
PyObject* analysis_value_to_python(const orvane::AnalysisValue& v);

/// Visits the Python objects of the cache (entries and replaced values).
int traverse_cache(const orvane::AnalysisCache& cache, visitproc visit, void* arg) noexcept;

}  // namespace py
