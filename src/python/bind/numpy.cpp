// Builds numpy arrays from C++ values and opens existing ones for reading, mapping element types
// to numpy type numbers on the way out and from buffer format strings on the way in. The building
// functions go through new_vector or new_f64_matrix, which call ready() first because the array
// API table is null until numpy has been imported. ArrayRead uses the buffer protocol and not that
// table, so it works without ready(). It holds the buffer it acquired until it is destroyed or
// open_exact starts another attempt.
#define PY_ARRAY_UNIQUE_SYMBOL orvane_numpy_array_api
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include "python/bind/numpy.hpp"

#include <numpy/arrayobject.h>

#include <bit>
#include <cstring>
#include <string>

#include "core/util/interrupt.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/ref.hpp"

namespace bind::numpy {
namespace {

constexpr int type_number(Dtype d) noexcept {
    switch (d) {
        case Dtype::boolean: return NPY_BOOL;
        case Dtype::u8: return NPY_UINT8;
        case Dtype::i8: return NPY_INT8;
        case Dtype::i32: return NPY_INT32;
        case Dtype::i64: return NPY_INT64;
        case Dtype::u64: return NPY_UINT64;
        case Dtype::f64: return NPY_FLOAT64;
        case Dtype::object: break;
    }
    // Object leaves the switch by its break and gets its number here.
    return NPY_OBJECT;
}

/// The element type of a buffer format in native byte order ("?", "B", "b",
/// "i", "l" or "q" of 4 or 8 bytes, "L" or "Q" of 8 bytes, "d"; numpy writes
/// "=d" for an unaligned array), or nullopt.
std::optional<Dtype> dtype_of_format(const char* format, Py_ssize_t itemsize) {
    if (format == nullptr) return std::nullopt;
    constexpr char native_order = std::endian::native == std::endian::little ? '<' : '>';
    // On a little-endian machine "<d" is read as "d", while ">d" keeps its prefix and is refused
    // by the length test below.
    if (format[0] == '@' || format[0] == '=' || format[0] == native_order) ++format;
    // An empty format is caught first, so format[1] is read only when format[0] is a real
    // character. Record and other longer formats end here too.
    if (format[0] == '\0' || format[1] != '\0') return std::nullopt;
    const auto sized = [itemsize](Py_ssize_t want, Dtype d) {
        return itemsize == want ? std::optional(d) : std::nullopt;
    };
    switch (format[0]) {
        case '?': return sized(1, Dtype::boolean);
        case 'B': return sized(1, Dtype::u8);
        case 'b': return sized(1, Dtype::i8);
        case 'i':
        case 'l':
        // The width of C long differs between platforms, so the item size decides and not the
        // letter: "l" of 4 bytes gives i32, of 8 bytes i64, and any other size nullopt.
        case 'q': return itemsize == 4 ? std::optional(Dtype::i32) : sized(8, Dtype::i64);
        case 'L':
        case 'Q': return sized(8, Dtype::u64);
        case 'd': return sized(8, Dtype::f64);
        default: return std::nullopt;
    }
}

/// True for numpy's array type and its subclasses, found by name so that no
/// import is needed (a class made in Python may take any name, but only a
/// static type carries its module in tp_name).
bool is_ndarray(PyObject* o) {
    PyObject* mro = Py_TYPE(o)->tp_mro;
    if (mro == nullptr || !PyTuple_Check(mro)) return false;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        const auto* base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i));
        // The flag test comes first, so a class created at run time under the same name does not
        // match.
        if (!(base->tp_flags & Py_TPFLAGS_HEAPTYPE) && std::strcmp(base->tp_name, "numpy.ndarray") == 0)
            return true;
    }
    return false;
}

/// str() of the array's dtype, for messages; "unknown" when it has none.
std::string dtype_text(PyObject* array) {
    Ref dtype = Ref::steal(PyObject_GetAttrString(array, "dtype"));
    Ref text = dtype ? Ref::steal(PyObject_Str(dtype.get())) : Ref();
    const char* utf8 = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
    // Reached when any of the three steps above failed. The error is cleared because open_exact
    // reports its reason as text and promises to leave no error set.
    if (utf8 == nullptr) {
        PyErr_Clear();
        return "unknown";
    }
    return utf8;
}

}  // namespace

bool ready() {
    if (PyArray_API != nullptr) return true;
    if (PyArray_ImportNumPyAPI() == 0) return true;
    // Taken out before the panic is raised, so that the import error survives to become its cause.
    Ref cause = Ref::steal(PyErr_GetRaisedException());
    // Such an exception goes back as it was, not wrapped as the cause of a panic.
    if (must_propagate(cause.get())) {  // an interrupt during the import
        PyErr_SetRaisedException(cause.release());
        return false;
    }
    raise_internal_panic("numpy could not be imported, but it is needed to build arrays");
    Ref error = Ref::steal(PyErr_GetRaisedException());
    PyException_SetCause(error.get(), cause.release());
    PyErr_SetRaisedException(error.release());
    return false;
}

// `data` is written only on success and points into the array, so it is valid only while the
// caller keeps the array alive.
PyObject* new_vector(Dtype dtype, std::size_t n, void*& data) {
    if (!ready()) return nullptr;
    npy_intp dims[1] = {static_cast<npy_intp>(n)};
    PyObject* array = PyArray_SimpleNew(1, dims, type_number(dtype));
    if (array == nullptr) return nullptr;
    data = PyArray_DATA(reinterpret_cast<PyArrayObject*>(array));
    return array;
}

// The names are spelled as str() of a numpy dtype spells them, so both sides of a "type mismatch"
// message read alike.
const char* dtype_name(Dtype dtype) noexcept {
    switch (dtype) {
        case Dtype::boolean: return "bool";
        case Dtype::u8: return "uint8";
        case Dtype::i8: return "int8";
        case Dtype::i32: return "int32";
        case Dtype::i64: return "int64";
        case Dtype::u64: return "uint64";
        case Dtype::f64: return "float64";
        case Dtype::object: break;
    }
    return "object";
}

PyObject* new_f64_matrix(std::size_t rows, std::size_t cols, double*& data) {
    if (!ready()) return nullptr;
    npy_intp dims[2] = {static_cast<npy_intp>(rows), static_cast<npy_intp>(cols)};
    PyObject* array = PyArray_SimpleNew(2, dims, NPY_FLOAT64);
    if (array == nullptr) return nullptr;
    data = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array)));
    return array;
}

PyObject* f64_matrix(std::span<const double> values, std::size_t rows, std::size_t cols) {
    if (cols != 0 && values.size() / cols != rows) [[unlikely]]
        orvane::panic_index("matrix element", rows * cols, values.size());
    double* data = nullptr;
    Ref array = Ref::steal(new_f64_matrix(rows, cols, data));
    if (!array) return nullptr;
    const auto copy = [&](std::size_t first, std::size_t end) {
        std::memcpy(data + first, values.data() + first, (end - first) * sizeof(double));
    };
    // A stop leaves the matrix partly filled; `array` still owns it and frees it on return.
    if (orvane::InterruptCheck().in_runs(values.size(), orvane::work::kElement, copy))
        return raise_kept_exception(), nullptr;
    return array.release();
}

namespace {

// The bytes are copied unconverted, so T must have the size and representation of `dtype`; the
// callers below pair them.
template <class T>
PyObject* copied_vector(Dtype dtype, std::span<const T> values) {
    void* data = nullptr;
    PyObject* array = new_vector(dtype, values.size(), data);
    // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
    if (array != nullptr && !values.empty()) std::memcpy(data, values.data(), values.size_bytes());
    return array;
}

}  // namespace

PyObject* f64_vector(std::span<const double> values) { return copied_vector(Dtype::f64, values); }
PyObject* i32_vector(std::span<const std::int32_t> values) { return copied_vector(Dtype::i32, values); }
PyObject* u64_vector(std::span<const std::uint64_t> values) { return copied_vector(Dtype::u64, values); }

PyObject* float_object_vector(std::span<const double> values) {
    void* data = nullptr;
    // Held by a Ref so that an early return from the loop frees the array with the floats stored
    // so far; slots not yet reached are still NULL, which numpy accepts.
    Ref array = Ref::steal(new_vector(Dtype::object, values.size(), data));
    if (!array) return nullptr;
    auto* items = static_cast<PyObject**>(data);
    orvane::InterruptCheck check(orvane::work::kTerm);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (check.before_item(i)) return fail_interrupted(), nullptr;
        PyObject* item = PyFloat_FromDouble(values[i]);
        if (item == nullptr) return nullptr;
        // The slot takes over the new reference. The macro accepts the NULL a fresh slot holds.
        Py_XSETREF(items[i], item);
    }
    return array.release();
}

bool ArrayRead::open(PyObject* o) {
    // Only numpy's own array type: other exporters keep the general path.
    if (std::strcmp(Py_TYPE(o)->tp_name, "numpy.ndarray") != 0) return false;
    // Asks for shape, strides and format but not for write access, so read-only arrays and slices
    // with steps can be opened as well.
    if (PyObject_GetBuffer(o, &view_, PyBUF_RECORDS_RO) != 0) {
        PyErr_Clear();
        return false;
    }
    // Set before the checks below: when they refuse the array, the buffer is already held and the
    // destructor must release it.
    open_ = true;
    const auto dtype = dtype_of_format(view_.format, view_.itemsize);
    // Zero-dimensional arrays are refused, because the element readers use shape[0] and strides[0]
    // without a check.
    if (!dtype || view_.ndim < 1 || view_.ndim > 2 || view_.shape == nullptr || view_.strides == nullptr)
        return false;
    dtype_ = *dtype;
    return true;
}

std::optional<std::string> ArrayRead::open_exact(PyObject* o, Dtype dtype, int ndim) {
    // A buffer left from an earlier attempt is released before view_ is filled again, or its
    // export would never be given back. The flag is cleared with it, so a failure before the next
    // acquisition cannot lead to a second release.
    if (open_) {
        PyBuffer_Release(&view_);
        open_ = false;
    }
    // Looks through the base classes, so subclasses pass here, unlike in open(), which compares
    // only the object's own type name.
    if (!is_ndarray(o)) {
        std::string reason = "'";
        reason += _PyType_Name(Py_TYPE(o));
        reason += "' object cannot be converted to 'ndarray'";
        return reason;
    }
    // A lambda, so the dtype is looked up through Python only when a mismatch has to be reported.
    const auto type_mismatch = [&] {
        return "type mismatch: from=" + dtype_text(o) + ", to=" + dtype_name(dtype);
    };
    // numpy exports the buffer of every array whose elements a format can
    // describe; the others (datetimes, for one) are of another type anyway.
    if (PyObject_GetBuffer(o, &view_, PyBUF_RECORDS_RO) != 0) {
        PyErr_Clear();
        return type_mismatch();
    }
    open_ = true;
    // Dimensions are compared before element types: a 1-D float32 array given for a 2-D float64
    // one reports "from=1, to=2", not its dtype.
    if (view_.ndim != ndim || view_.shape == nullptr || view_.strides == nullptr)
        return "dimensionality mismatch: from=" + std::to_string(view_.ndim) + ", to=" + std::to_string(ndim);
    const auto found = dtype_of_format(view_.format, view_.itemsize);
    if (!found || *found != dtype || dtype == Dtype::object) return type_mismatch();
    dtype_ = dtype;
    return std::nullopt;
}

ArrayRead::~ArrayRead() {
    if (open_) PyBuffer_Release(&view_);
}

}  // namespace bind::numpy
