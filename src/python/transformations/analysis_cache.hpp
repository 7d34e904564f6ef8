// The Python class AnalysisCache: an object holding its own copy of a cache.
#pragma once

#include "python/bind/python.hpp"
#include "transformations/analysis_cache.hpp"

namespace py {

/// A new AnalysisCache object holding `cache`.
PyObject* new_analysis_cache(orvane::AnalysisCache cache);
/// The cache of an AnalysisCache object, or nullptr for other objects.
const orvane::AnalysisCache* analysis_cache_of(PyObject* o);

}  // namespace py
