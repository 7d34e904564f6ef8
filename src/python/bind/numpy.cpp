#define PY_ARRAY_UNIQUE_SYMBOL orvane_numpy_array_api
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include "python/bind/numpy.hpp"

#include <numpy/arrayobject.h>

#include <cstring>

#include "python/bind/guard.hpp"
#include "python/bind/ref.hpp"

namespace bind::numpy {
namespace {

constexpr int type_number(Dtype d) noexcept {
    switch (d) {
        case Dtype::boolean: return NPY_BOOL;
        case Dtype::u8: return NPY_UINT8;
        case Dtype::i8: return NPY_INT8;
        case Dtype::i64: return NPY_INT64;
        case Dtype::u64: return NPY_UINT64;
        case Dtype::f64: return NPY_FLOAT64;
        case Dtype::object: break;
    }
    return NPY_OBJECT;
}

/// The element type of a native buffer format ("?", "B", "b", "q"/"l" of 8
/// bytes, "d"), or nullopt.
std::optional<Dtype> dtype_of_format(const char* format, Py_ssize_t itemsize) {
    if (format == nullptr) return std::nullopt;
    if (format[0] == '@') ++format;
    if (format[0] == '\0' || format[1] != '\0') return std::nullopt;
    switch (format[0]) {
        case '?': return itemsize == 1 ? std::optional(Dtype::boolean) : std::nullopt;
        case 'B': return itemsize == 1 ? std::optional(Dtype::u8) : std::nullopt;
        case 'b': return itemsize == 1 ? std::optional(Dtype::i8) : std::nullopt;
        case 'q':
        case 'l': return itemsize == 8 ? std::optional(Dtype::i64) : std::nullopt;
        case 'Q':
        case 'L': return itemsize == 8 ? std::optional(Dtype::u64) : std::nullopt;
        case 'd': return itemsize == 8 ? std::optional(Dtype::f64) : std::nullopt;
        default: return std::nullopt;
    }
}

}  // namespace

bool ready() {
    if (PyArray_API != nullptr) return true;
    if (PyArray_ImportNumPyAPI() == 0) return true;
    Ref cause = Ref::steal(PyErr_GetRaisedException());
    raise_internal_panic("numpy could not be imported, but it is needed to build arrays");
    Ref error = Ref::steal(PyErr_GetRaisedException());
    PyException_SetCause(error.get(), cause.release());
    PyErr_SetRaisedException(error.release());
    return false;
}

PyObject* new_vector(Dtype dtype, std::size_t n, void*& data) {
    if (!ready()) return nullptr;
    npy_intp dims[1] = {static_cast<npy_intp>(n)};
    PyObject* array = PyArray_SimpleNew(1, dims, type_number(dtype));
    if (array == nullptr) return nullptr;
    data = PyArray_DATA(reinterpret_cast<PyArrayObject*>(array));
    return array;
}

PyObject* u64_vector(std::span<const std::uint64_t> values) {
    void* data = nullptr;
    PyObject* array = new_vector(Dtype::u64, values.size(), data);
    if (array != nullptr && !values.empty()) std::memcpy(data, values.data(), values.size_bytes());
    return array;
}

PyObject* float_object_vector(std::span<const double> values) {
    void* data = nullptr;
    Ref array = Ref::steal(new_vector(Dtype::object, values.size(), data));
    if (!array) return nullptr;
    auto* items = static_cast<PyObject**>(data);
    for (std::size_t i = 0; i < values.size(); ++i) {
        PyObject* item = PyFloat_FromDouble(values[i]);
        if (item == nullptr) return nullptr;
        Py_XSETREF(items[i], item);
    }
    return array.release();
}

bool ArrayRead::open(PyObject* o) {
    // Only numpy's own array type: other exporters keep the general path.
    if (std::strcmp(Py_TYPE(o)->tp_name, "numpy.ndarray") != 0) return false;
    if (PyObject_GetBuffer(o, &view_, PyBUF_RECORDS_RO) != 0) {
        PyErr_Clear();
        return false;
    }
    open_ = true;
    const auto dtype = dtype_of_format(view_.format, view_.itemsize);
    if (!dtype || view_.ndim < 1 || view_.ndim > 2 || view_.shape == nullptr || view_.strides == nullptr)
        return false;
    dtype_ = *dtype;
    return true;
}

ArrayRead::~ArrayRead() {
    if (open_) PyBuffer_Release(&view_);
}

}  // namespace bind::numpy
