// orvane._core.HigherOrder: the marker of the variables of a higher-order term.
#include "python/expression/markers.hpp"
#include "python/module/classes.hpp"

namespace py {
namespace {

using namespace markers;

constexpr auto higher_order_doc = bind::join_doc(
    "Marks the set of variables of a higher-order term (three or more factors)\n"
    "when iterating over the components of an expression. The bias of the term\n"
    "is not part of this class.\n\n",
    components_example);

constexpr char higher_order_vars_doc[] = "The variables of the higher-order term, in index order.";
// Builds a new list of new Variable objects on each access, so changing the list leaves the marker
// as it was.
PyObject* higher_order_get_vars(PyObject* self, void*) {
    const HigherOrderVars& m = marker_of<HigherOrderVars>(self);
    return bind::guarded([&]() -> PyObject* {
        // `Ref` owns the list until the end, so a failure halfway frees it with the variables
        // already stored; slots still null are allowed then.
        Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(m.ids.size())));
        if (!list) return nullptr;
        for (std::size_t k = 0; k < m.ids.size(); ++k) {
            PyObject* var = new_variable_at(m.env, m.ids[k]);
            if (var == nullptr) return nullptr;
            // Takes over the reference to `var`, which is why it is not released here.
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(k), var);
        }
        return list.release();
    });
}

// Names are looked up now, not when the marker was made: ids named a, b and c give HigherOrder(a,
// b, c).
PyObject* higher_order_str(PyObject* self) {
    const HigherOrderVars& m = marker_of<HigherOrderVars>(self);
    return bind::guarded([&] { return marker_text("HigherOrder", m.env, m.ids); });
}

// The empty entry ends the table. CPython keeps pointers into it, so it needs static storage.
PyGetSetDef higher_order_getset[] = {bind::getter<higher_order_get_vars>("vars", higher_order_vars_doc), {}};
// One name for the whole list: `case HigherOrder(ho)` binds `ho` to `vars`, not to separate
// variables.
constexpr const char* higher_order_match_args[] = {"vars"};

}  // namespace

PyTypeObject* higher_order_class() {
    return bind::class_once([] {
        return create_marker_class<HigherOrderVars, higher_order_str>("orvane._core.HigherOrder",
                                                                      higher_order_doc.data(), higher_order_getset,
                                                                      higher_order_match_args);
    });
}

}  // namespace py
