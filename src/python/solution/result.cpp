// orvane._core.Result: the owned outcome of evaluating one sample on a model.
// It never changes and takes no lock; it compares by identity.
#include <utility>

#include "core/solution/sample_text.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/numpy.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/module/classes.hpp"
#include "python/solution/solution_errors.hpp"
#include "python/solution/solution_objects.hpp"

namespace py {
namespace {

using orvane::OwnedResult;

// Wraps an OwnedResult in a Python instance and shows it through read-only getters and two text
// forms. new_result moves the value into an instance of result_class, and result_of is the way the
// getters and slots get back to it. The reference it returns points into the instance, so it must
// not be kept longer than self.
const OwnedResult& result_of(PyObject* self) { return bind::unbox<OwnedResult>(self); }

// A missing list becomes None, while a present but empty one becomes an array of length 0, so
// callers can tell "not evaluated" from "nothing to satisfy". The flags {true, false} give an
// array of length 2.
PyObject* flags_array(const std::optional<orvane::FlagRow>& flags) {
    if (!flags) return bind::none();
    return bind::numpy::bool_vector(flags->size(), [&](std::size_t i) { return (*flags)[i]; });
}

constexpr char sample_doc[] = "Get the sample of the result.";
PyObject* get_sample(PyObject* self, void*) {
    return bind::guarded([&] { return new_sample(PySample(result_of(self).sample)); });
}

constexpr char obj_value_doc[] = "Get the objective value of the result.";
// The test asks whether a value is present, not whether it is nonzero: an objective of 0.0 comes
// back as 0.0 and only a missing one as None.
PyObject* get_obj_value(PyObject* self, void*) {
    const auto& value = result_of(self).obj_value;
    return value ? PyFloat_FromDouble(*value) : bind::none();
}

constexpr char constraints_doc[] =
    "Get this result's feasibility values of all constraints. Note that\n"
    "`results.constraints[i]` iff. `model.constraints[i]` is feasible for\n"
    "this result.";
PyObject* get_constraints(PyObject* self, void*) {
    return bind::guarded([&] { return flags_array(result_of(self).constraint_satisfaction); });
}

constexpr char variable_bounds_doc[] = "Get this result's feasibility values of all variable bounds.";
PyObject* get_variable_bounds(PyObject* self, void*) {
    return bind::guarded([&] { return flags_array(result_of(self).variable_bounds_satisfaction); });
}

constexpr char feasible_doc[] = "Return whether all constraint results are feasible for this result.";
// There are three outcomes: None when no feasibility is stored, otherwise the stored True or
// False. Code that only tests for truth treats None like False.
PyObject* get_feasible(PyObject* self, void*) {
    const auto& feasible = result_of(self).feasible;
    return feasible ? bind::boolean(*feasible) : bind::none();
}

// Wrapping the owned sample in a SampleRef lets it share sample_text with the rows of a solution.
// Formatting can fail with a SolutionError, which raise turns into the Python exception.
PyObject* str(PyObject* self) {
    return bind::guarded([&]() -> PyObject* {
        const auto text = orvane::sample_text(orvane::SampleRef(result_of(self).sample));
        if (!text) return raise(text.error());
        return bind::to_str(*text);
    });
}

PyObject* repr(PyObject* self) {
    return bind::guarded([&] { return bind::to_str(orvane::owned_result_debug(result_of(self))); });
}

constexpr char result_doc[] =
    "A result object can be understood as a solution with only one sample.\n\n"
    "It is obtained by `model.evaluate_sample` and holds the evaluated sample\n"
    "together with its objective value, the satisfaction of every constraint\n"
    "and variable bound, and its feasibility. A result is read-only.\n\n"
    "Examples\n"
    "--------\n"
    ">>> from orvane import Model\n"
    ">>> model = ...\n"
    ">>> result = model.evaluate_sample(solution[0].sample)\n"
    ">>> result.obj_value, result.feasible";

// CPython's descriptors keep pointers into this table, so it needs static storage. The empty last
// entry marks its end.
PyGetSetDef result_getset[] = {
    bind::getter<get_sample>("sample", sample_doc),
    bind::getter<get_obj_value>("obj_value", obj_value_doc),
    bind::getter<get_constraints>("constraints", constraints_doc),
    bind::getter<get_variable_bounds>("variable_bounds", variable_bounds_doc),
    bind::getter<get_feasible>("feasible", feasible_doc),
    {},
};

}  // namespace

// The size, the dealloc slot and result_of must all name the same boxed type, or the instance
// would be read or destroyed as something else.
PyTypeObject* result_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.Result",
            .doc = result_doc,
            .basicsize = sizeof(bind::Box<OwnedResult>),
            .constructible = false,
            .slots = {
                bind::slot<bind::box_dealloc<OwnedResult>>(Py_tp_dealloc),
                {Py_tp_getset, result_getset},
                bind::slot<str>(Py_tp_str),
                bind::slot<repr>(Py_tp_repr),
            },
        };
    });
}

PyObject* new_result(OwnedResult result) { return bind::new_instance<OwnedResult, result_class>(std::move(result)); }

}  // namespace py
