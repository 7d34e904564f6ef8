// orvane._core.Quadratic: the marker of the two variables of a quadratic term.
#include "python/expression/markers.hpp"
#include "python/module/classes.hpp"

namespace py {
namespace {

using namespace markers;

constexpr auto quadratic_doc = bind::join_doc(
    "Marks the two variables of a quadratic term when iterating over the\n"
    "components of an expression (both are the same variable for a square).\n"
    "The bias of the term is not part of this class.\n\n",
    components_example);

constexpr char quadratic_var_a_doc[] = "The first variable of the quadratic term.";
// The marker holds an environment handle and two ids, not Variable objects, so the Variable is
// built from ids[0] when the attribute is read. For a square such as x * x both ids are equal, and
// var_b gives the same variable.
PyObject* quadratic_get_var_a(PyObject* self, void*) {
    const QuadraticVars& m = marker_of<QuadraticVars>(self);
    return bind::guarded([&] { return new_variable_at(m.env, m.ids[0]); });
}

constexpr char quadratic_var_b_doc[] = "The second variable of the quadratic term.";
PyObject* quadratic_get_var_b(PyObject* self, void*) {
    const QuadraticVars& m = marker_of<QuadraticVars>(self);
    return bind::guarded([&] { return new_variable_at(m.env, m.ids[1]); });
}

PyObject* quadratic_str(PyObject* self) {
    const QuadraticVars& m = marker_of<QuadraticVars>(self);
    return bind::guarded([&] { return marker_text("Quadratic", m.env, m.ids); });
}

// CPython stops at the empty entry, and the attribute descriptors keep pointing into this array,
// so it needs static storage.
PyGetSetDef quadratic_getset[] = {
    bind::getter<quadratic_get_var_a>("var_a", quadratic_var_a_doc),
    bind::getter<quadratic_get_var_b>("var_b", quadratic_var_b_doc),
    {},
};
// Sets the order of positional patterns: case Quadratic(a, b) binds var_a to a and var_b to b. The
// names have to match the getters above.
constexpr const char* quadratic_match_args[] = {"var_a", "var_b"};

}  // namespace

PyTypeObject* quadratic_class() {
    return bind::class_once([] {
        return create_marker_class<QuadraticVars, quadratic_str>("orvane._core.Quadratic", quadratic_doc.data(),
                                                                 quadratic_getset, quadratic_match_args);
    });
}

}  // namespace py
