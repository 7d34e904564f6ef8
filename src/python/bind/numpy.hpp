// NumPy arrays in and out: the one file of the binding layer that uses
// NumPy's C API.
//
// The array API (and so numpy itself) is imported on first use, never at
// module import: `import orvane._core` works without numpy, and only a member
// that builds an array needs it. Numpy missing then raises
// InternalPanicError with the ImportError as __cause__. Members call ready()
// before they lock a shared record, so no import runs under a lock.
//
// Out: new arrays that own their memory and share nothing, filled directly
// (`new_vector` and `new_f64_matrix` give the data pointer; the helpers below
// cover the element kinds the members return): one-dimensional arrays of any
// `Dtype`, two-dimensional C-order float64 arrays.
//
// In: `ArrayRead` reads a numpy array through the buffer protocol; it needs
// no import, since a numpy array exists only where numpy was imported. Two
// ways to open one:
//   - open(o): for fast paths beside a general one. Only an ndarray of one or
//     two dimensions with a native element type listed in `Dtype` qualifies;
//     anything else is left to the caller's general path (no error set).
//   - open_exact(o, dtype, ndim): for arguments that must be arrays. `o` must
//     be an ndarray (or a subclass) of exactly `ndim` dimensions whose
//     elements are of type `dtype` or an equivalent one (int64 stored as C
//     long or long long, float64 in native byte order); nothing is
//     converted. A mismatch gives the reason as text, for the caller's
//     TypeError: "'list' object cannot be converted to 'ndarray'",
//     "dimensionality mismatch: from=1, to=2" or "type mismatch:
//     from=float32, to=float64".
// Either way the elements are read by strides (any layout: C or Fortran
// order, slices with steps, negative or zero strides), only at indices below
// the extents; c_contiguous() and f_contiguous() tell whether a faster copy
// applies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/util/interrupt.hpp"
#include "python/bind/python.hpp"

namespace bind::numpy {

/// Element types: bool, uint8, int8, int32, int64, uint64, float64, object.
enum class Dtype : std::uint8_t { boolean, u8, i8, i32, i64, u64, f64, object };

/// numpy's name of the element type ("float64").
const char* dtype_name(Dtype dtype) noexcept;

/// Imports the array API once; false with InternalPanicError set when numpy
/// cannot be imported (a later call tries again).
bool ready();

/// A new one-dimensional array of `n` elements of `dtype`, and in `data` the
/// start of its C-contiguous elements (object elements start as NULL, which
/// numpy reads as None; store new references). nullptr with the error set on
/// failure. Calls ready() itself.
PyObject* new_vector(Dtype dtype, std::size_t n, void*& data);
/// A new two-dimensional C-order float64 array of rows × cols elements, and
/// in `data` the start of its elements (row after row). nullptr with the
/// error set on failure. Calls ready() itself.
PyObject* new_f64_matrix(std::size_t rows, std::size_t cols, double*& data);
/// A new (rows, cols) float64 array holding a copy of `values`, which must
/// hold rows·cols values in row-major order (fatal error otherwise). Checks
/// for interrupts while it copies: nullptr with the kept exception set when
/// told to stop (interrupt.hpp). O(rows·cols).
PyObject* f64_matrix(std::span<const double> values, std::size_t rows, std::size_t cols);
/// A new float64 array holding a copy of `values`. O(n).
PyObject* f64_vector(std::span<const double> values);
/// A new int32 array holding a copy of `values`. O(n).
PyObject* i32_vector(std::span<const std::int32_t> values);
/// A new uint64 array holding a copy of `values`. O(n).
PyObject* u64_vector(std::span<const std::uint64_t> values);
/// A new object array holding one new Python float per value; checks for
/// interrupts as it goes (nullptr with the kept exception set). O(n).
PyObject* float_object_vector(std::span<const double> values);
/// A new bool array of `n` elements, element i set to flag(i). O(n).
template <class Flag>
PyObject* bool_vector(std::size_t n, const Flag& flag) {
    void* data = nullptr;
    PyObject* array = new_vector(Dtype::boolean, n, data);
    if (array == nullptr) return nullptr;
    auto* bytes = static_cast<std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = flag(i) ? 1 : 0;
    return array;
}

/// A read of a numpy array's elements through the buffer protocol; the
/// buffer is released with the object.
class ArrayRead {
public:
    /// Tries `o`: true when it is an ndarray of 1 or 2 dimensions with a native
    /// element type of `Dtype` (not object); false otherwise, with no error set.
    bool open(PyObject* o);
    /// Opens `o` as an ndarray (or subclass instance) of exactly `ndim`
    /// dimensions (1 or 2) and element type `dtype` (not object) or an
    /// equivalent one. Nothing on success; otherwise the reason (see the top
    /// of this file), with no error set. May be tried again with another form.
    std::optional<std::string> open_exact(PyObject* o, Dtype dtype, int ndim);
    ArrayRead() = default;
    ArrayRead(const ArrayRead&) = delete;
    ArrayRead& operator=(const ArrayRead&) = delete;
    ~ArrayRead();

    [[nodiscard]] Dtype dtype() const noexcept { return dtype_; }
    [[nodiscard]] int ndim() const noexcept { return view_.ndim; }
    /// Length of dimension `d` (0 or 1).
    [[nodiscard]] std::size_t extent(int d) const noexcept { return static_cast<std::size_t>(view_.shape[d]); }
    /// Bytes from one element to the next along dimension `d` (any sign, 0
    /// when the array repeats an element).
    [[nodiscard]] Py_ssize_t stride(int d) const noexcept { return view_.strides[d]; }
    /// The element at index 0 (or (0, 0)); the others lie at the strides from it.
    [[nodiscard]] const std::byte* data() const noexcept { return static_cast<const std::byte*>(view_.buf); }
    /// Whether the elements lie back to back in C (row-major) order.
    [[nodiscard]] bool c_contiguous() const noexcept { return PyBuffer_IsContiguous(&view_, 'C') != 0; }
    /// Whether the elements lie back to back in Fortran (column-major) order.
    [[nodiscard]] bool f_contiguous() const noexcept { return PyBuffer_IsContiguous(&view_, 'F') != 0; }
    /// Element (i) of a 1-D array or (i, j) of a 2-D one, as T (the caller
    /// picks T from dtype(); bool elements are read as std::uint8_t, nonzero
    /// meaning true, since an array's bytes need not be 0 or 1).
    template <class T>
    [[nodiscard]] T at(std::size_t i, std::size_t j = 0) const noexcept {
        const char* p = static_cast<const char*>(view_.buf) + static_cast<Py_ssize_t>(i) * view_.strides[0];
        if (view_.ndim == 2) p += static_cast<Py_ssize_t>(j) * view_.strides[1];
        T v;
        __builtin_memcpy(&v, p, sizeof v);
        return v;
    }
    // The copies below ask `check` (core/util/interrupt.hpp) as they go:
    // false when told to stop, with a part copied and no error set.

    /// Row i of a 2-D array (or the whole 1-D array) copied into `out` as T. O(n).
    template <class T>
    [[nodiscard]] bool copy_row(std::size_t i, T* out, orvane::InterruptCheck& check) const noexcept {
        const std::size_t n = view_.ndim == 2 ? extent(1) : extent(0);
        const char* p = static_cast<const char*>(view_.buf);
        Py_ssize_t step = view_.strides[0];
        if (view_.ndim == 2) {
            p += static_cast<Py_ssize_t>(i) * view_.strides[0];
            step = view_.strides[1];
        }
        return !check.in_runs(n, orvane::work::kElement, [&](std::size_t first, std::size_t end) {
            const char* from = p + static_cast<Py_ssize_t>(first) * step;
            if (step == static_cast<Py_ssize_t>(sizeof(T))) {
                __builtin_memcpy(out + first, from, (end - first) * sizeof(T));
                return;
            }
            for (std::size_t k = first; k < end; ++k, from += step) __builtin_memcpy(out + k, from, sizeof(T));
        });
    }

    /// Every row of a 2-D array copied into `outs[i]` (each with room for
    /// extent(1) values) as T. Rows whose elements lie apart (a transposed
    /// array) are read in blocks of rows, so each pass over the columns reads
    /// neighbouring bytes. O(n).
    template <class T>
    [[nodiscard]] bool copy_rows(T* const* outs, orvane::InterruptCheck& check) const noexcept {
        const std::size_t rows = extent(0), n = extent(1);
        if (view_.strides[1] == static_cast<Py_ssize_t>(sizeof(T))) {
            for (std::size_t i = 0; i < rows; ++i)
                if (!copy_row(i, outs[i], check)) return false;
            return true;
        }
        // Tiles of 128 rows x 512 elements: the first row of a tile loads
        // its cache lines, the other rows find them in cache.
        constexpr std::size_t tile_rows = 128, tile_elements = 512;
        const char* const base = static_cast<const char*>(view_.buf);
        const Py_ssize_t row_step = view_.strides[0], step = view_.strides[1];
        for (std::size_t i0 = 0; i0 < rows; i0 += tile_rows) {
            const std::size_t i1 = i0 + tile_rows < rows ? i0 + tile_rows : rows;
            for (std::size_t j0 = 0; j0 < n; j0 += tile_elements) {
                const std::size_t j1 = j0 + tile_elements < n ? j0 + tile_elements : n;
                if (check.before(orvane::work::kElement * (i1 - i0) * (j1 - j0))) return false;
                for (std::size_t i = i0; i < i1; ++i) {
                    T* const out = outs[i];
                    const char* const row = base + static_cast<Py_ssize_t>(i) * row_step;
                    for (std::size_t j = j0; j < j1; ++j)
                        __builtin_memcpy(out + j, row + static_cast<Py_ssize_t>(j) * step, sizeof(T));
                }
            }
        }
        return true;
    }

private:
    Py_buffer view_{};
    bool open_ = false;
    Dtype dtype_ = Dtype::object;
};

}  // namespace bind::numpy
