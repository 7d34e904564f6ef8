// Argument extraction for METH_FASTCALL | METH_KEYWORDS methods.
//
//   static bind::Params<2> params{"encode", {"compress", "level"}, 0};
//   bind::Args<2> a;                        // borrowed references, nullptr = omitted
//   if (!params.parse(args, nargs, kwnames, a)) return nullptr;
//
// Arguments go by position or keyword. Missing, surplus, unknown and repeated
// arguments raise TypeError. Keyword names are compared by pointer against
// interned names first (what the interpreter passes), by value otherwise.
// Nothing is allocated on the way.
#pragma once

#include <array>
#include <cstddef>

#include "python/bind/python.hpp"

namespace bind {

template <std::size_t N>
using Args = std::array<PyObject*, N>;

/// The shared worker behind Params<N>::parse.
bool parse_args(const char* fname, const char* const* names, PyObject** interned, std::size_t n,
                std::size_t required, std::size_t kwonly_from, PyObject* const* args, Py_ssize_t nargs,
                PyObject* kwnames, PyObject** out);

/// The shared worker behind Params<N>::parse_call (tp_new / tp_init form).
bool parse_call_args(const char* fname, const char* const* names, PyObject** interned, std::size_t n,
                     std::size_t required, std::size_t kwonly_from, PyObject* args, PyObject* kwargs,
                     PyObject** out);

template <std::size_t N>
struct Params {
    const char* fname;
    std::array<const char*, N> names;
    std::size_t required = 0;     ///< the first `required` parameters must be given
    std::size_t kwonly_from = N;  ///< parameters from here on are keyword-only
    mutable std::array<PyObject*, N> interned{};

    bool parse(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, Args<N>& out) const {
        return parse_args(fname, names.data(), interned.data(), N, required, kwonly_from, args, nargs, kwnames,
                          out.data());
    }
    /// The same for an argument tuple and keyword dict (constructors). The
    /// borrowed references stay valid while `args` and `kwargs` live.
    bool parse_call(PyObject* args, PyObject* kwargs, Args<N>& out) const {
        return parse_call_args(fname, names.data(), interned.data(), N, required, kwonly_from, args, kwargs,
                               out.data());
    }
};

/// Refuses every argument ("f() takes no arguments (n given)").
bool no_args(const char* fname, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace bind
