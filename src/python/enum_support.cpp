/*
 * Lets enumeration values be compared with integers: enum_operand_int turns the other operand into
 * a 64-bit value or nothing, and enum_compare answers == and != on two such values.
 */
#include "python/enum_support.hpp"

#include "python/bind/ref.hpp"

namespace py {

std::optional<std::int64_t> enum_operand_int(PyObject* other) {
    if (!PyIndex_Check(other)) return std::nullopt;
    bind::Ref index = bind::Ref::steal(PyNumber_Index(other));
    if (!index) {
        PyErr_Clear();
        return std::nullopt;
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    // -1 is also a valid value, so it means failure only with an error set; 2**63 sets overflow.
    if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return std::nullopt;
    }
    return v;
}

PyObject* enum_compare(std::int64_t self, std::int64_t other, int op) {
    switch (op) {
        case Py_EQ: return bind::boolean(self == other);
        case Py_NE: return bind::boolean(self != other);
        default: return bind::not_implemented();
    }
}

}  // namespace py
