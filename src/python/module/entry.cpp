// The init function of the extension module; everything else lives in the
// shared library it links.
#include "python/bind/guard.hpp"
#include "python/module/module_parts.hpp"

PyMODINIT_FUNC PyInit__core() { return bind::entry<py::module_entry>(); }
