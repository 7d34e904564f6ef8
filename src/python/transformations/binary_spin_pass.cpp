// BinarySpinPass: the built-in pass that exchanges binary and spin
// variables. An object holds the pass itself; a pass list holds a copy of it.
#include <optional>
#include <string>

#include "core/text/debug_string.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/table.hpp"
#include "python/environment/vtype.hpp"
#include "python/module/classes.hpp"
#include "python/transformations/builtin_passes.hpp"

namespace py {
namespace {

using orvane::BinarySpinPass;

const BinarySpinPass& pass_of(PyObject* self) { return bind::unbox<BinarySpinPass>(self); }

// Arguments are checked in the order vtype, prefix, and the first bad one decides the error. The
// object is made only after both were accepted, so no failure path has anything to free.
PyObject* binary_spin_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
    // The closing 2 is the number of required arguments: prefix has no default and must be passed
    // even when there is none to set.
    static const bind::Params<2> params{"BinarySpinPass", {"vtype", "prefix"}, 2};
    bind::Args<2> a;
    if (!params.parse_call(args, kwargs, a)) return nullptr;
    const std::optional<orvane::Vtype> vtype = vtype_of_object(a[0]);
    // An empty result only says that the object is no Vtype, so the argument error that names the
    // parameter and the expected class is raised here.
    if (!vtype) {
        bind::fail_arg_type("vtype", a[0], "Vtype");
        return nullptr;
    }
    std::optional<std::string> prefix;
    if (!bind::arg_opt_str(a[1], "prefix", prefix)) return nullptr;
    // Building the pass and its object may throw, and a C++ exception must not unwind through the
    // interpreter's C frames, hence the guard.
    return bind::guarded([&] { return bind::box_new<BinarySpinPass>(tp, *vtype, std::move(prefix)); });
}

PyObject* binary_spin_get_vtype(PyObject* self, void*) {
    return bind::guarded([&] { return new_vtype(pass_of(self).vtype()); });
}

PyObject* binary_spin_get_prefix(PyObject* self, void*) {
    return bind::guarded([&] {
        const std::optional<std::string>& prefix = pass_of(self).prefix();
        // Only a missing prefix becomes None; an empty string is a prefix that is set and comes
        // back as an empty str.
        return prefix ? bind::to_str(*prefix) : bind::none();
    });
}

PyObject* binary_spin_get_name(PyObject* self, void*) {
    return bind::guarded([&] { return bind::to_str(pass_of(self).name()); });
}

// requires and invalidates: no names.
PyObject* binary_spin_get_no_names(PyObject*, void*) {
    // Each read makes a new list, so appending to the result does not carry over to the next read
    // or to the pass.
    return bind::guarded([] { return PyList_New(0); });
}

PyObject* binary_spin_repr(PyObject* self) {
    return bind::guarded([&] {
        const BinarySpinPass& pass = pass_of(self);
        // Builds the text piece by piece, with the vtype name bare and the strings in debug form.
        // Without a prefix it reads "prefix=None"; with one, the "Some(" wrapper keeps a prefix
        // spelled None apart from a missing one.
        std::string text = "BinarySpinPass(vtype=";
        text += orvane::vtype_name(pass.vtype());
        text += ", prefix=";
        if (pass.prefix()) {
            text += "Some(";
            orvane::text::append_debug_string(text, *pass.prefix());
            text += ')';
        } else {
            text += "None";
        }
        text += ", name=";
        orvane::text::append_debug_string(text, pass.name());
        text += ')';
        return bind::to_str(text);
    });
}

// The entries for requires and invalidates share one getter, so giving either of them names means
// splitting it first.
PyGetSetDef binary_spin_getset[] = {
    bind::getter<binary_spin_get_vtype>("vtype", nullptr),
    bind::getter<binary_spin_get_prefix>("prefix", nullptr),
    bind::getter<binary_spin_get_name>("name", nullptr),
    bind::getter<binary_spin_get_no_names>("requires", nullptr),
    bind::getter<binary_spin_get_no_names>("invalidates", nullptr),
    {},
};

}  // namespace

// The class sets no gc flag and has no traverse or clear slot. A pass that came to hold Python
// references would need all three, as the IR class has them, or cycles through it would never be
// collected.
PyTypeObject* binary_spin_pass_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "BinarySpinPass",
            .doc = "BinarySpinPass(vtype, prefix)\n--\n\n",
            .basicsize = sizeof(bind::Box<BinarySpinPass>),
            .slots = {
                bind::slot<binary_spin_new>(Py_tp_new),
                bind::slot<bind::box_dealloc<BinarySpinPass>>(Py_tp_dealloc),
                bind::slot<binary_spin_repr>(Py_tp_repr),
                {Py_tp_getset, binary_spin_getset},
            },
        };
    });
}

// The result points into the object's own storage, so it is good only while the caller keeps the
// object alive; copy the pass to hold it longer.
const BinarySpinPass* binary_spin_pass_of(PyObject* o) {
    return bind::value_if_instance<BinarySpinPass, binary_spin_pass_class>(o);
}

}  // namespace py
