// What the result translators share at the binding: array arguments, their
// contiguity, the environment and the objects handed to a snippet.
#pragma once

#include <initializer_list>
#include <optional>

#include "core/environment/environment.hpp"
#include "core/solution/timing.hpp"
#include "python/bind/numpy.hpp"
#include "python/bind/python.hpp"
#include "python/bind/ref.hpp"
#include "translator/solution/strided.hpp"

namespace py {

/// Opens the argument `o` as an ndarray of `ndim` dimensions and element type
/// `dtype` (nothing converted); otherwise the argument TypeError naming `name`.
bool arg_array(PyObject* o, const char* name, bind::numpy::Dtype dtype, int ndim, bind::numpy::ArrayRead& out);

/// The elements of a one-dimensional array opened as T.
template <class T>
orvane::StridedVector<T> strided_vector(const bind::numpy::ArrayRead& a) {
    return {a.data(), a.extent(0), a.stride(0)};
}
/// The elements of a two-dimensional array opened as T.
template <class T>
orvane::StridedTable<T> strided_table(const bind::numpy::ArrayRead& a) {
    return {a.data(), a.extent(0), a.extent(1), a.stride(0), a.stride(1)};
}

/// Whether each array, in the order given, is C- or Fortran-contiguous; the
/// first that is neither raises TypeError "The given array is not
/// contiguous" and gives false.
bool check_contiguous(std::initializer_list<const bind::numpy::ArrayRead*> arrays);

/// `given`, else the thread's active environment; nullopt with
/// NoActiveEnvironmentFoundError raised when there is neither.
std::optional<orvane::EnvHandle> given_or_active(const orvane::EnvHandle* given);

/// A new Timing object holding `timing`, or None.
bind::Ref timing_or_none(const std::optional<orvane::Timing>& timing);
/// A new Environment object on `env`, or None for nullptr.
bind::Ref environment_or_none(const orvane::EnvHandle* env);

}  // namespace py
