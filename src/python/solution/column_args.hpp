// Conversions of the column-layout arguments of solution builders.
//
// Each converts one argument in full or returns false with the error set:
// a str or a non-sequence where a list is expected (outer or inner level)
// and a value of the wrong type raise "argument '<name>': ..." (TypeError);
// an integer outside its element range raises OverflowError without the
// argument's name. Lists and tuples are read in place, other sequences item
// by item, and numpy arrays whose element type matches (uint8 Binary, int8
// Spin, int64 Integer, float64 Real and float lists, bool flags, uint64
// counts) through their buffer; the results and errors are the same on
// every path. Cost: O(items).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/solution/solution.hpp"
#include "core/variable/vtype.hpp"
#include "core/util/uninit_vector.hpp"
#include "python/bind/python.hpp"

namespace py {

/// A list of Vtype values.
bool arg_vtypes(PyObject* o, const char* name, std::vector<orvane::Vtype>& out);
/// A list of str.
bool arg_names(PyObject* o, const char* name, std::vector<std::string>& out);
/// A list of lists of integers 0 to 255 / -128 to 127 / signed 64-bit
/// (through __index__), or of numbers (through Python's float conversion).
bool arg_columns(PyObject* o, const char* name, std::vector<orvane::UninitVector<std::uint8_t>>& out);
bool arg_columns(PyObject* o, const char* name, std::vector<orvane::UninitVector<std::int8_t>>& out);
bool arg_columns(PyObject* o, const char* name, std::vector<orvane::UninitVector<std::int64_t>>& out);
bool arg_columns(PyObject* o, const char* name, std::vector<orvane::UninitVector<double>>& out);
/// A list of numbers.
bool arg_floats(PyObject* o, const char* name, std::vector<double>& out);
/// A list of bool (or numpy bool).
bool arg_flags(PyObject* o, const char* name, std::vector<bool>& out);
/// A list of lists of bool.
bool arg_flag_rows(PyObject* o, const char* name, std::vector<orvane::FlagRow>& out);
/// A list of counts, each through bind::extract_non_negative.
bool arg_counts(PyObject* o, const char* name, std::vector<std::uint64_t>& out);
/// A list of unsigned 64-bit integers, each through bind::arg_u64 (a
/// negative one: OverflowError).
bool arg_u64s(PyObject* o, const char* name, std::vector<std::uint64_t>& out);

}  // namespace py
