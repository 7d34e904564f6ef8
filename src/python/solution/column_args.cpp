/*
 * Reads Python arguments into C++ vectors for columns, rows of flags, names and vtypes. Numeric
 * and flag readers first try a NumPy array whose dimensions and element type match exactly, and
 * read it as a block. Anything else is walked item by item, with each element converted and
 * checked. The walk appends to `out`, so callers pass an empty vector, and after a false return
 * they should not use what it holds.
 */
#include "python/solution/column_args.hpp"

#include <optional>
#include <utility>

#include "python/bind/convert.hpp"
#include "python/bind/numpy.hpp"
#include "python/environment/vtype.hpp"

namespace py {
namespace {

using bind::numpy::ArrayRead;
using bind::numpy::Dtype;

// A type without a branch of its own counts as f64, so a new integer column type needs a branch
// here first.
template <class T>
constexpr Dtype dtype_of() {
    if constexpr (std::is_same_v<T, std::uint8_t>)
        return Dtype::u8;
    else if constexpr (std::is_same_v<T, std::int8_t>)
        return Dtype::i8;
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return Dtype::i64;
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return Dtype::u64;
    else
        return Dtype::f64;
}

/// One element: an integer through __index__ into T's range, or a number.
template <class T>
bool convert_value(PyObject* item, const char* name, T& out) {
    if constexpr (std::is_floating_point_v<T>) {
        return bind::arg_f64(item, name, out);
    } else {
        // Every integer passes through a signed 64-bit value. Columns of std::uint64_t therefore
        // have readers of their own, arg_counts and arg_u64s, as values from 2**63 up would not
        // fit.
        std::int64_t v = 0;
        // Plain ints take the short way. Subclasses, bool among them, and other objects go through
        // arg_i64.
        if (PyLong_CheckExact(item)) {
            v = PyLong_AsLongLong(item);
            if (v == -1 && PyErr_Occurred()) return false;
        } else if (!bind::arg_i64(item, name, v)) {
            return false;
        }
        // The value fits 64 bits but perhaps not T: 200 is fine for std::uint8_t and too large for
        // std::int8_t.
        return bind::narrow_int(v, out);
    }
}

/// When `o` is a 1-D array of T's own element type: whether it was copied
/// whole (false: told to stop for an interrupt, the error set). Nothing read
/// otherwise.
template <class T, class Alloc>
std::optional<bool> copy_vector(PyObject* o, std::vector<T, Alloc>& out) {
    // The type must match exactly: an int32 array for an int64 column gives nullopt, and the
    // caller then converts it item by item.
    ArrayRead a;
    if (!a.open(o) || a.ndim() != 1 || a.dtype() != dtype_of<T>()) return std::nullopt;
    out.resize(a.extent(0));
    orvane::InterruptCheck check;
    return a.copy_row(0, out.data(), check) || bind::fail_interrupted();
}

// Reads one column, by block copy or by walking the items.
template <class T, class Alloc>
bool arg_column(PyObject* o, const char* name, std::vector<T, Alloc>& out) {
    // The condition asks whether the copy was tried, not whether it worked. An interrupted copy
    // must return false here and not fall through to the walk.
    if (const auto copied = copy_vector(o, out)) return *copied;
    out.reserve(bind::known_length(o));
    return bind::for_each_item(o, name, [&](PyObject* item) {
        T v{};
        if (!convert_value(item, name, v)) return false;
        out.push_back(v);
        return true;
    });
}

template <class T>
bool arg_column_list(PyObject* o, const char* name, std::vector<orvane::UninitVector<T>>& out) {
    {
        // The inner scope ends the array read before the walk below begins.
        ArrayRead a;
        if (a.open(o) && a.ndim() == 2 && a.dtype() == dtype_of<T>()) {
            out.resize(a.extent(0));
            std::vector<T*> rows(out.size());
            // Each row becomes a vector of its own, sized before the copy so that copy_rows gets
            // one target per row. An array of shape (3, 4) gives three vectors of four elements.
            for (std::size_t i = 0; i < out.size(); ++i) {
                out[i].resize(a.extent(1));
                rows[i] = out[i].data();
            }
            orvane::InterruptCheck check;
            return a.copy_rows(rows.data(), check) || bind::fail_interrupted();
        }
    }
    out.reserve(bind::known_length(o));
    return bind::for_each_item(o, name, [&](PyObject* item) {
        // The row is added empty and filled in place. Each item may itself be a matching 1-D array
        // and be copied whole, and here rows may differ in length.
        out.emplace_back();
        return arg_column(item, name, out.back());
    });
}

/// A 1-D bool array (or row `row` of a 2-D one when `row` is given) as flags.
void read_flags(const ArrayRead& a, std::size_t row, std::vector<bool>& out) {
    // For a 1-D array `row` is ignored.
    const std::size_t n = a.ndim() == 2 ? a.extent(1) : a.extent(0);
    out.resize(n);
    // std::vector<bool> has no plain element storage to copy into, so flags are set one at a time,
    // each from one byte of the array.
    for (std::size_t j = 0; j < n; ++j)
        out[j] = (a.ndim() == 2 ? a.at<std::uint8_t>(row, j) : a.at<std::uint8_t>(j)) != 0;
}

}  // namespace

bool arg_vtypes(PyObject* o, const char* name, std::vector<orvane::Vtype>& out) {
    out.reserve(bind::known_length(o));
    return bind::for_each_item(o, name, [&](PyObject* item) {
        const auto t = vtype_of_object(item);
        if (!t) return bind::fail_arg_type(name, item, "Vtype");
        out.push_back(*t);
        return true;
    });
}

bool arg_names(PyObject* o, const char* name, std::vector<std::string>& out) {
    out.reserve(bind::known_length(o));
    return bind::for_each_item(o, name, [&](PyObject* item) {
        std::string_view text;
        if (!bind::arg_str(item, name, text)) return false;
        // Copies the text, so the view need not outlive the item.
        out.emplace_back(text);
        return true;
    });
}

// The overloads differ only in the element type of `out`, which decides the array type that is
// copied whole and the range each integer is checked against.
bool arg_columns(PyObject* o, const char* name, std::vector<orvane::UninitVector<std::uint8_t>>& out) {
    return arg_column_list(o, name, out);
}
bool arg_columns(PyObject* o, const char* name, std::vector<orvane::UninitVector<std::int8_t>>& out) {
    return arg_column_list(o, name, out);
}
bool arg_columns(PyObject* o, const char* name, std::vector<orvane::UninitVector<std::int64_t>>& out) {
    return arg_column_list(o, name, out);
}
bool arg_columns(PyObject* o, const char* name, std::vector<orvane::UninitVector<double>>& out) {
    return arg_column_list(o, name, out);
}

bool arg_floats(PyObject* o, const char* name, std::vector<double>& out) { return arg_column(o, name, out); }

bool arg_flags(PyObject* o, const char* name, std::vector<bool>& out) {
    {
        ArrayRead a;
        // Only a true bool array is read as a block. An array of 0 and 1 in uint8 goes to the
        // walk, where arg_bool judges each element.
        if (a.open(o) && a.ndim() == 1 && a.dtype() == Dtype::boolean) {
            read_flags(a, 0, out);
            return true;
        }
    }
    out.reserve(bind::known_length(o));
    return bind::for_each_item(o, name, [&](PyObject* item) {
        bool flag = false;
        if (!bind::arg_bool(item, name, flag)) return false;
        out.push_back(flag);
        return true;
    });
}

bool arg_flag_rows(PyObject* o, const char* name, std::vector<orvane::FlagRow>& out) {
    {
        ArrayRead a;
        if (a.open(o) && a.ndim() == 2 && a.dtype() == Dtype::boolean) {
            out.resize(a.extent(0));
            // `out` already has one entry per row, and read_flags sizes each to the number of
            // columns.
            for (std::size_t i = 0; i < out.size(); ++i) read_flags(a, i, out[i]);
            return true;
        }
    }
    out.reserve(bind::known_length(o));
    return bind::for_each_item(o, name, [&](PyObject* item) {
        out.emplace_back();
        return arg_flags(item, name, out.back());
    });
}

// Same steps as arg_u64s, but elements of the walk are read by extract_non_negative. An int64
// array takes the walk even if no value is negative, since only uint64 matches.
bool arg_counts(PyObject* o, const char* name, std::vector<std::uint64_t>& out) {
    if (const auto copied = copy_vector(o, out)) return *copied;
    out.reserve(bind::known_length(o));
    return bind::for_each_item(o, name, [&](PyObject* item) {
        std::uint64_t count = 0;
        if (!bind::extract_non_negative(item, name, count)) return false;
        out.push_back(count);
        return true;
    });
}

// Differs from arg_counts only in the walk, where arg_u64 reads each element; a 1-D uint64 array
// is copied the same way by both.
bool arg_u64s(PyObject* o, const char* name, std::vector<std::uint64_t>& out) {
    if (const auto copied = copy_vector(o, out)) return *copied;
    out.reserve(bind::known_length(o));
    return bind::for_each_item(o, name, [&](PyObject* item) {
        std::uint64_t count = 0;
        if (!bind::arg_u64(item, name, count)) return false;
        out.push_back(count);
        return true;
    });
}

}  // namespace py
