// orvane._core.ExpressionIterator: the iterator over the components of an
// expression: a snapshot of them, turned into Python objects one step at a time.
#include "python/expression/markers.hpp"
#include "python/expression/expression_iterator.hpp"
#include "python/module/classes.hpp"

namespace py {
namespace {

using namespace markers;

/// The state of an ExpressionIterator: the snapshot and the number of steps taken.
struct IteratorState {
    // Owned by the iterator, so a step needs neither the expression nor a model lock.
    orvane::ComponentList components;
    // Component indices mean something only together with their environment, so the handle is kept
    // beside them.
    EnvHandle env;
    std::size_t position = 0;
};

constexpr auto iterator_doc = bind::join_doc(
    "Iterate over the single components of an expression.\n\n"
    "Each step yields a tuple ``(vars, bias)``: ``vars`` is a ``Constant``,\n"
    "``Linear``, ``Quadratic`` or ``HigherOrder`` marker naming the variables of\n"
    "the component, and ``bias`` is its coefficient as a float. The iterator\n"
    "works on a snapshot taken by ``Expression.items()``: later changes to the\n"
    "expression are not seen.\n\n",
    components_example);

// Takes the next component and builds its marker and its float, giving up with the error set as
// soon as one of them cannot be made.
PyObject* iterator_next(PyObject* self) {
    IteratorState& it = bind::unbox<IteratorState>(self);
    return bind::guarded([&]() -> PyObject* {
        // The position advances before anything is built, so a step that fails is not repeated:
        // the next call goes on with the following component. With three components, the calls see
        // p = 0, 1 and 2, and the fourth sees 3 and ends the iteration.
        const std::size_t p = it.position++;
        if (p >= it.components.size()) return nullptr;  // no error set: StopIteration
        const orvane::Component c = it.components[p];
        Ref marker = Ref::steal(marker_for(it.env, c.indices));
        if (!marker) return nullptr;
        Ref bias = Ref::steal(PyFloat_FromDouble(c.coef));
        if (!bias) return nullptr;
        // PyTuple_Pack takes references of its own, so both Refs still release theirs.
        return PyTuple_Pack(2, marker.get(), bias.get());
    });
}

}  // namespace

PyObject* new_expression_iterator(orvane::ComponentList components, orvane::EnvHandle env) {
    return bind::new_instance<IteratorState, expression_iterator_class>(IteratorState{std::move(components), std::move(env), 0});
}

// Instances come from new_expression_iterator, not from a call in Python. Since the iterator
// returns itself for iter(), a second loop over it continues at the current position instead of
// starting again.
PyTypeObject* expression_iterator_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.ExpressionIterator",
            .doc = iterator_doc.data(),
            .basicsize = sizeof(bind::Box<IteratorState>),
            .constructible = false,
            .slots = {bind::slot<bind::box_dealloc<IteratorState>>(Py_tp_dealloc),
                      bind::slot<bind::iter_self>(Py_tp_iter),
                      bind::slot<iterator_next>(Py_tp_iternext)},
        };
    });
}

}  // namespace py
