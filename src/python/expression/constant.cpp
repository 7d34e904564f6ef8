// orvane._core.Constant: the marker of the constant term.
#include "python/expression/markers.hpp"
#include "python/module/classes.hpp"

namespace py {
namespace {

using namespace markers;

// Builds a marker class that carries no variables, with a docstring joined at compile time from
// its own text and the shared iteration example.
constexpr auto constant_doc = bind::join_doc(
    "Marks the constant term when iterating over the components of an expression.\n\n"
    "The constant term has no variables, so the marker holds nothing; the bias\n"
    "(the constant's value) comes with it from the iterator, not from this class.\n\n",
    components_example);

// Ignores the instance, since there is no content that could make two markers print differently.
PyObject* constant_str(PyObject*) {
    return bind::guarded([] { return bind::to_str("Constant()"); });
}

}  // namespace

PyTypeObject* constant_class() {
    return bind::class_once([] {
        return create_marker_class<NoVars, constant_str>("orvane._core.Constant", constant_doc.data(), nullptr, {});
    });
}

}  // namespace py
