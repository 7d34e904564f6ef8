// orvane._core.Sense: minimise or maximise.
#include "python/model/sense.hpp"

#include <string>

#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/table.hpp"
#include "python/common/enum_support.hpp"
#include "python/module/classes.hpp"

namespace py {
namespace {

using orvane::Sense;

// No type check happens here, so self must already be a Sense. Python guarantees that for the
// getters and slots below, and sense_of_object tests is_instance before it calls this.
Sense sense_value(PyObject* self) { return static_cast<Sense>(enum_value(self)); }

PyObject* sense_get_name(PyObject* self, void*) {
    return bind::guarded([&] { return bind::to_str(orvane::sense_name(sense_value(self))); });
}

PyObject* sense_get_value(PyObject* self, void*) {
    return bind::guarded([&] { return bind::to_str(orvane::sense_text(sense_value(self))); });
}

PyObject* sense_repr(PyObject* self) {
    return bind::to_str(std::string("Sense.") + std::string(orvane::sense_name(sense_value(self))));
}

PyObject* sense_richcompare(PyObject* self, PyObject* other, int op) {
    return enum_richcompare(sense_class(), self, other, op, true);
}

constexpr char sense_doc[] =
    "Enumeration of optimization senses supported by the optimization system.\n\n"
    "This enumeration defines the type of optimization used for a model. The type\n"
    "influences the domain and behaviour of the model during optimization.\n";

PyGetSetDef sense_getset[] = {
    bind::getter<sense_get_name>("name", nullptr),
    bind::getter<sense_get_value>("value", nullptr),
    {},
};

// These numbers must equal the underlying values of orvane::Sense, because new_sense and
// sense_value convert with a plain cast and no table. An object made from a core sense of 1 is Max
// and reads back as the same sense.
constexpr EnumMember sense_members[] = {{"Min", 0}, {"Max", 1}};

}  // namespace

PyTypeObject* sense_class() {
    return bind::class_once([] {
        return create_enum_class("orvane._core.Sense", sense_doc, sense_members,
                                 {
                                     {Py_tp_getset, sense_getset},
                                     bind::slot<sense_repr>(Py_tp_repr),
                                     bind::slot<sense_richcompare>(Py_tp_richcompare),
                                 });
    });
}

PyObject* new_sense(Sense s) { return new_enum_object(sense_class(), static_cast<std::uint8_t>(s)); }

std::optional<Sense> sense_of_object(PyObject* o) {
    PyTypeObject* cls = sense_class();
    if (cls == nullptr) {
        // A failure to create the class counts as "not a Sense". Its error is cleared so that
        // nullopt comes back with no exception pending, and arg_sense can then raise its own
        // TypeError.
        PyErr_Clear();
        return std::nullopt;
    }
    if (!bind::is_instance(o, cls)) return std::nullopt;
    return sense_value(o);
}

// Writes out only on success; on failure the caller's value stays as it was and a Python error is
// set.
bool arg_sense(PyObject* o, const char* name, Sense& out) {
    const std::optional<Sense> sense = sense_of_object(o);
    if (!sense) return bind::fail_arg_type(name, o, "Sense");
    out = *sense;
    return true;
}

bool arg_opt_sense(PyObject* o, const char* name, std::optional<Sense>& out) {
    // Emptied first, so an earlier value survives neither an omitted argument nor a failed
    // conversion. The return value tells the two apart: true with an empty out means nothing was
    // given, false means an error is set.
    out.reset();
    if (o == nullptr || o == Py_None) return true;
    Sense sense{};
    if (!arg_sense(o, name, sense)) return false;
    out = sense;
    return true;
}

}  // namespace py
