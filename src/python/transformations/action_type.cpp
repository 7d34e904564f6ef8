// orvane._core.ActionType: what a pass did. It defines no comparison and no
// hash of its own, so two objects are equal only when they are one object.
#include "python/transformations/action_type.hpp"

#include <string>

#include "python/bind/convert.hpp"
#include "python/bind/table.hpp"
#include "python/common/enum_support.hpp"
#include "python/module/classes.hpp"

namespace py {
namespace {

using orvane::ActionType;

PyObject* action_type_repr(PyObject* self) {
    std::string text = "ActionType.";
    // The name comes from the core and not from the table below, so the two have to spell each
    // member alike for the text to match the class attribute.
    text += orvane::action_type_name(static_cast<ActionType>(enum_value(self)));
    return bind::to_str(text);
}

// The numbers must equal those of the core enumeration, because values are cast in both directions
// without a lookup.
constexpr EnumMember action_type_members[] = {
    {"DidTransform", 0}, {"DidAnalysis", 1}, {"DidAnalysisTransform", 2},
    {"DidIfElse", 3},    {"DidPipeline", 4}, {"DidNothing", 5},
};
// This catches a member added on one side only. It compares the counts, so swapped or misnumbered
// members would still compile.
static_assert(std::size(action_type_members) == orvane::kActionTypeCount);

}  // namespace

PyTypeObject* action_type_class() {
    return bind::class_once([] {
        return create_enum_class("orvane._core.ActionType", "", action_type_members,
                                 {bind::slot<action_type_repr>(Py_tp_repr)});
    });
}

// The enumerator's number is stored as it is, which is why the table above has to agree with the
// core.
PyObject* new_action_type(ActionType a) {
    return new_enum_object(action_type_class(), static_cast<std::uint8_t>(a));
}

std::optional<ActionType> action_type_of(PyObject* o) {
    PyTypeObject* cls = action_type_class();
    if (cls == nullptr) {
        // An empty result must not leave a Python error pending, so a failure to create the class
        // is cleared and reads as "not an ActionType".
        PyErr_Clear();
        return std::nullopt;
    }
    if (!bind::is_instance(o, cls)) return std::nullopt;
    // The cast has no range check; it relies on objects of this class holding only numbers from
    // the member table.
    return static_cast<ActionType>(enum_value(o));
}

bool arg_action_type(PyObject* o, const char* name, ActionType& out) {
    const std::optional<ActionType> a = action_type_of(o);
    // The helper above left no error set, so the TypeError is made here. The output keeps its old
    // value in that case.
    if (!a) return bind::fail_arg_type(name, o, "ActionType");
    out = *a;
    return true;
}

}  // namespace py
