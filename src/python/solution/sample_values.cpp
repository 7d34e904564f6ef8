// Values and index keys shared by the solution's views.
#include <type_traits>

#include "core/panic.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/ref.hpp"
#include "python/solution/solution_objects.hpp"

namespace py {

// Turns a stored sample value into a Python float or int, and an index key into a signed 64-bit
// number. A key that gives no such number comes back as nullopt, so the caller picks the error to
// raise.
PyObject* value_object(const orvane::SampleValue& v) {
    return std::visit(
        [](auto x) -> PyObject* {
            using T = decltype(x);
            if constexpr (std::is_same_v<T, double>)
                return PyFloat_FromDouble(x);
            else if constexpr (std::is_same_v<T, orvane::SampleEnd>)
                orvane::panic("the end marker of a sample has no value");
            else
                return PyLong_FromLongLong(x);
        },
        v);
}

std::optional<std::int64_t> integer_key(PyObject* key) {
    const bind::Ref index = bind::Ref::steal(PyNumber_Index(key));
    if (!index) {
        bind::drop_error();
        return std::nullopt;
    }
    const long long v = PyLong_AsLongLong(index.get());
    // -1 is also a legal result, so only a pending error marks an overflow: 2**63 gives nullopt,
    // while -1 comes back as -1.
    if (v == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return std::nullopt;
    }
    return v;
}

}  // namespace py
