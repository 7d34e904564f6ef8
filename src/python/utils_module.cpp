// Functions of orvane._core.utils.
#include "python/module_parts.hpp"

namespace py {

bool add_utils_functions(PyObject*) { return true; }

}  // namespace py
