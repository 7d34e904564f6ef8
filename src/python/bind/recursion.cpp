/*
 * Joins the shared text and the caller's context without a separator.
 */
#include "python/bind/recursion.hpp"

namespace bind {

bool refuse_recursion(const char* context) {
    PyErr_Format(PyExc_RecursionError, "%s%s", kRecursionText, context);
    return false;
}

}  // namespace bind
