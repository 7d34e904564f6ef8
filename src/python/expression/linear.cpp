// orvane._core.Linear: the marker of the variable of a linear term.
#include "python/expression/markers.hpp"
#include "python/module/classes.hpp"

namespace py {
namespace {

using namespace markers;

constexpr auto linear_doc = bind::join_doc(
    "Marks the variable of a linear term when iterating over the components of\n"
    "an expression. The bias of the term is not part of this class; the iterator\n"
    "yields it next to the marker.\n\n",
    components_example);

constexpr char linear_var_doc[] = "The variable of the linear term.";
// new_variable_at does not check liveness, so this still gives a Variable where str() would raise
// for one that is no longer live.
PyObject* linear_get_var(PyObject* self, void*) {
    const LinearVars& m = marker_of<LinearVars>(self);
    return bind::guarded([&] { return new_variable_at(m.env, m.ids[0]); });
}

// An id whose variable is named x gives "Linear(x)"; the name is read again on each call.
PyObject* linear_str(PyObject* self) {
    const LinearVars& m = marker_of<LinearVars>(self);
    return bind::guarded([&] { return marker_text("Linear", m.env, m.ids); });
}

// The empty entry ends the table.
PyGetSetDef linear_getset[] = {bind::getter<linear_get_var>("var", linear_var_doc), {}};
// Lets `case Linear(x)` bind its one positional item by reading `var`, so this name must match the
// getter's.
constexpr const char* linear_match_args[] = {"var"};

}  // namespace

PyTypeObject* linear_class() {
    return bind::class_once([] {
        return create_marker_class<LinearVars, linear_str>("orvane._core.Linear", linear_doc.data(), linear_getset,
                                                           linear_match_args);
    });
}

}  // namespace py
