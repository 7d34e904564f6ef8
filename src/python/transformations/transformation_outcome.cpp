// TransformationOutcome: how a Python transformation pass answers its run.
// It holds the handles of the given model (not a copy), an action and an
// optional analysis object, behind the binding layer's borrow state. None of
// its members runs inside the guard; the object is not bound to a thread.
#include <optional>
#include <utility>

#include "python/bind/args.hpp"
#include "python/bind/borrow.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/model/model.hpp"
#include "python/model/model_class.hpp"
#include "python/module/classes.hpp"
#include "python/transformations/action_type.hpp"

namespace py {
namespace {

using orvane::ActionType;

// Both creators, outcome_new and outcome_nothing, pass their values in this member order, so a
// reordered or added member means changing both calls.
struct OutcomeObject {
    bind::BorrowFlag borrow;
    PyModel model;
    ActionType action;
    bind::Ref analysis;  ///< empty: none
};

OutcomeObject& outcome_of(PyObject* self) { return bind::unbox<OutcomeObject>(self); }

// On success `out` points to the handles of `o` without owning them: use it only while `o` is
// alive, and copy `*out` to keep them. On a mismatch it is null and the result is false.
bool arg_model(PyObject* o, const PyModel*& out) {
    out = bind::value_if_instance<PyModel, model_class>(o);
    return out != nullptr || bind::fail_arg_type("model", o, "Model");
}

// An omitted argument (null) and an explicit None both become the empty reference, so the two
// cannot be told apart later. Another object gains a reference of its own.
bind::Ref optional_object(PyObject* o) { return o == nullptr || o == Py_None ? bind::Ref() : bind::Ref::borrow(o); }

// Only `analysis` may be left out; its slot is then null, which optional_object accepts. The
// arguments are converted before the object is made, model first: with both model and action
// wrong, the error is about the model.
PyObject* outcome_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
    static const bind::Params<3> params{"TransformationOutcome", {"model", "action", "analysis"}, 2};
    bind::Args<3> a;
    if (!params.parse_call(args, kwargs, a)) return nullptr;
    const PyModel* model = nullptr;
    ActionType action{};
    if (!arg_model(a[0], model) || !arg_action_type(a[1], "action", action)) return nullptr;
    return bind::box_new<OutcomeObject>(tp, bind::BorrowFlag{}, *model, action, optional_object(a[2]));
}

constexpr char nothing_doc[] = "nothing(model)\n--\n\n";
// As a static method it receives no class, so calling it through a subclass still gives a plain
// TransformationOutcome.
PyObject* outcome_nothing(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"nothing", {"model"}, 1};
    bind::Args<1> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    const PyModel* model = nullptr;
    if (!arg_model(a[0], model)) return nullptr;
    return bind::new_instance<OutcomeObject, transformation_outcome_class>(bind::BorrowFlag{}, *model,
                                                                          ActionType::DidNothing, bind::Ref());
}

// A new Model object on the same model and metadata handles.
PyObject* outcome_get_model(PyObject* self, void*) {
    auto reading = bind::SharedBorrow::take(outcome_of(self).borrow);
    if (!reading) return nullptr;
    PyModel handles = outcome_of(self).model;
    // The borrow ends before the new Model is made, because an allocation can start a collection,
    // and a finalizer run by it may set a member of this outcome. The copied handles no longer
    // depend on the field.
    reading.reset();
    return bind::new_instance<PyModel, model_class>(std::move(handles));
}

PyObject* outcome_get_action(PyObject* self, void*) {
    auto reading = bind::SharedBorrow::take(outcome_of(self).borrow);
    if (!reading) return nullptr;
    return new_action_type(outcome_of(self).action);
}

// Hands out the stored object itself with a new reference, not a copy; an empty field reads as
// None.
PyObject* outcome_get_analysis(PyObject* self, void*) {
    auto reading = bind::SharedBorrow::take(outcome_of(self).borrow);
    if (!reading) return nullptr;
    const bind::Ref& analysis = outcome_of(self).analysis;
    return analysis ? Py_NewRef(analysis.get()) : bind::none();
}

// The setters swap under the writer's borrow and drop the old value after
// it: a finalizer run by the drop may read the object again.
template <class T>
int replace_field(PyObject* self, T OutcomeObject::*field, T value) {
    {
        auto writing = bind::ExclusiveBorrow::take(outcome_of(self).borrow);
        if (!writing) return -1;
        // With A stored and B assigned, the field now holds B and `value` holds A, which is
        // released only when the parameter goes, after the block has ended the borrow. When the
        // borrow is refused, the field keeps A.
        std::swap(outcome_of(self).*field, value);
    }
    return 0;
}

// Python passes a null value for `del outcome.model`. A value of the wrong type is refused before
// the borrow is taken, so the old model stays.
int outcome_set_model(PyObject* self, PyObject* value, void*) {
    if (value == nullptr) return bind::refuse_attribute_delete();
    const PyModel* model = nullptr;
    if (!arg_model(value, model)) return -1;
    return replace_field(self, &OutcomeObject::model, *model);
}

int outcome_set_action(PyObject* self, PyObject* value, void*) {
    if (value == nullptr) return bind::refuse_attribute_delete();
    ActionType action{};
    if (!arg_action_type(value, "action", action)) return -1;
    return replace_field(self, &OutcomeObject::action, action);
}

// Deleting is refused, but assigning None empties the field. Objects of any type are accepted.
int outcome_set_analysis(PyObject* self, PyObject* value, void*) {
    if (value == nullptr) return bind::refuse_attribute_delete();
    return replace_field(self, &OutcomeObject::analysis, optional_object(value));
}

// An outcome holds a Python object: its analysis.
int outcome_visit(const OutcomeObject& o, visitproc visit, void* arg) noexcept {
    // Py_VISIT skips a null pointer, returns early when the visitor answers nonzero, and needs the
    // parameters to be called `visit` and `arg`.
    Py_VISIT(o.analysis.get());
    return 0;
}
// The field is emptied before the reference is dropped, so code run by the drop finds no analysis
// here instead of a dying object.
void outcome_clear(OutcomeObject& o) noexcept { bind::Ref dropped = std::exchange(o.analysis, bind::Ref()); }

constexpr char outcome_doc[] = "TransformationOutcome(model, action, analysis=None)\n--\n\n";

// The empty last entry ends the table, here and in outcome_getset; new members go before it.
PyMethodDef outcome_methods[] = {
    bind::staticmethod_fastcall<outcome_nothing>("nothing", nothing_doc),
    {},
};

PyGetSetDef outcome_getset[] = {
    bind::getset<outcome_get_model, outcome_set_model>("model", nullptr),
    bind::getset<outcome_get_action, outcome_set_action>("action", nullptr),
    bind::getset<outcome_get_analysis, outcome_set_analysis>("analysis", nullptr),
    {},
};

}  // namespace

// An analysis can lead back to its outcome, as after `o.analysis = [o]`. Reference counts alone
// never free such a cycle, hence the gc flag with the traverse and clear slots.
PyTypeObject* transformation_outcome_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "TransformationOutcome",
            .doc = outcome_doc,
            .basicsize = sizeof(bind::Box<OutcomeObject>),
            .gc = true,
            .slots = {
                bind::slot<outcome_new>(Py_tp_new),
                bind::slot<bind::box_dealloc<OutcomeObject>>(Py_tp_dealloc),
                bind::traverse_slot<OutcomeObject, outcome_visit>(),
                bind::clear_slot<OutcomeObject, outcome_clear>(),
                {Py_tp_methods, outcome_methods},
                {Py_tp_getset, outcome_getset},
            },
        };
    });
}

}  // namespace py
