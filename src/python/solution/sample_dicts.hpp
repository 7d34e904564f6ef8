// Conversions of the sample arguments of the dict and bitstring builders.
//
// Each converts one argument in full or returns false with the error set;
// the TypeErrors read "argument '<name>': ...". A dict may be a subclass; its
// items are read in the dict's order.
#pragma once

#include "core/solution/bitstring_counts.hpp"
#include "core/solution/sample_dicts.hpp"
#include "python/bind/python.hpp"

namespace py {

/// One dict from names to values, appended to `out` as a sample. Keys: a str
/// by its text, a Variable by the current name of its variable in its own
/// environment (a removed one: VariableNotExistingError "variable does not
/// exists in environment"), anything else the TypeError "keys have to be
/// 'str' or 'Variable'". Values through Python's float conversion.
/// O(entries).
bool arg_sample_dict(PyObject* o, const char* name, orvane::SampleDicts& out);
/// A sequence (no str) of such dicts, in order. O(entries).
bool arg_sample_dicts(PyObject* o, const char* name, orvane::SampleDicts& out);
/// A dict from str (the bitstring, as UTF-8 bytes) to an unsigned 64-bit
/// count (a negative or wider one: OverflowError). O(bytes).
bool arg_bitstring_counts(PyObject* o, const char* name, orvane::BitstringCounts& out);

}  // namespace py
