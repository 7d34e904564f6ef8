// orvane._core.Environment: the Python face of an environment.
#include <string>

#include "core/environment/active.hpp"
#include "core/environment/environment_debug.hpp"
#include "python/serialization/blob_members.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/environment/env_errors.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/module/classes.hpp"
#include "python/module/exceptions.hpp"
#include "python/environment/objects.hpp"
#include "serialization/convert/environment.hpp"

namespace py {
namespace {

using orvane::EnvHandle;
using EnvBox = bind::Box<EnvHandle>;

// The object's payload is a handle, not the environment itself, so several Python objects can
// stand for one environment.
const EnvHandle& env_of(PyObject* self) { return bind::unbox<EnvHandle>(self); }

// The empty parameter list means that a call with arguments fails. Each successful call makes a
// new environment.
PyObject* environment_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
    static const bind::Params<0> params{"Environment", {}};
    bind::Args<0> a;
    if (!params.parse_call(args, kwargs, a)) return nullptr;
    return bind::guarded([&] { return bind::box_new<EnvHandle>(tp, orvane::Environment::create()); });
}

constexpr char enter_doc[] =
    "__enter__($self)\n--\n\n"
    "Activate this environment for variable creation.\n\n"
    "Returns a new Environment object on the same environment.";
// In `with env as e`, e is the object returned here. `e is env` is therefore false, though both
// lead to the same environment and a variable added through one is seen through the other.
PyObject* environment_enter(PyObject* self, PyObject*) {
    return bind::guarded([&]() -> PyObject* {
        // On failure Python skips the with body and does not call __exit__, so there is nothing to
        // undo here.
        if (auto entered = orvane::enter_environment(env_of(self)); !entered) return raise(entered.error());
        return new_environment(env_of(self));
    });
}

constexpr char exit_doc[] =
    "__exit__($self, _exc_type, _exc_value, _traceback)\n--\n\n"
    "Deactivate this environment.";
// The object itself is not used: exit_environment takes no argument and so cannot depend on which
// Environment __exit__ was called on. The three exception arguments must be present, but their
// values are ignored.
PyObject* environment_exit(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<3> params{"__exit__", {"_exc_type", "_exc_value", "_traceback"}, 3};
    bind::Args<3> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    return bind::guarded([] {
        orvane::exit_environment();
        // None counts as false, so an exception raised inside the with block goes on to the
        // caller.
        return bind::none();
    });
}

constexpr char get_variable_doc[] =
    "get_variable($self, name)\n--\n\n"
    "Get a variable by its label (name).\n\n"
    "Raises\n------\nVariableNotExistingError\n    If no variable of that name exists in the environment.";
PyObject* environment_get_variable(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"get_variable", {"name"}, 1};
    bind::Args<1> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    // Only a view of the text, not a copy. The str in args must stay alive while it is used, which
    // holds for the length of this call.
    std::string_view name;
    if (!bind::arg_str(a[0], "name", name)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        auto ref = orvane::get_variable(env_of(self), name);
        // The reason for a failed lookup is not looked at: it is reported as a missing variable,
        // which env_rows maps to VariableNotExistingError.
        if (!ref) return raise(orvane::env_error::variable_not_existing());
        return new_variable(std::move(*ref));
    });
}

// The slot answers 1 or 0, and -1 with an exception set. A key that arg_str rejects therefore
// raises instead of counting as "not in the environment".
int environment_contains(PyObject* self, PyObject* key) {
    std::string_view name;
    if (!bind::arg_str(key, "varname", name)) return -1;
    return bind::guarded([&] { return orvane::contains_name(env_of(self), name) ? 1 : 0; });
}

constexpr char equal_contents_doc[] = "equal_contents($self, other)\n--\n\n";
PyObject* environment_equal_contents(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"equal_contents", {"other"}, 1};
    bind::Args<1> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    // This test must come before env_of(a[0]), which reads the object as an Environment without
    // asking.
    if (!bind::arg_instance(a[0], "other", environment_class())) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        // Compares what the two environments hold, where == goes through environment_eq. By the
        // rule stated for decode, a decoded copy never equals its source under ==, so this is the
        // method for comparing such a pair.
        const auto same = orvane::equal_contents(env_of(self), env_of(a[0]));
        // same holds either the answer or an error, so it cannot go straight to bind::boolean. The
        // raise passed along turns the error case into a Python exception.
        return answer_or_raise(same, raise);
    });
}

// The parts that are particular to Environment. BlobMembers takes this struct as its template
// argument and supplies the four method rows used in environment_methods, so the member names here
// are an interface and must not be renamed alone.
struct Blob {
    static constexpr const char* encode_doc =
    "encode($self, compress=True, level=3)\n--\n\n"
    "Serialize the environment into a compact binary format.\n\n"
    "The bytes hold every variable (name, type, bounds and slot, removed\n"
    "slots included) and can be read back with `Environment.decode`.\n\n"
    "Parameters\n----------\n"
    "compress : bool or None, default True\n"
    "    Compress the payload with zstd. None means no compression.\n"
    "level : int or None, default 3\n"
    "    zstd compression level; None means 3. Used only when compressing.\n\n"
    "Raises\n------\nCompressionError\n    If the compressor fails.";
    static constexpr const char* serialize_doc =
    "serialize($self, compress=True, level=3)\n--\n\n"
    "Alias for `encode()`.";
    static constexpr const char* decode_doc =
    "decode($cls, data)\n--\n\n"
    "Reconstruct an environment from binary data.\n\n"
    "The result is a new environment with a new id: it holds the same\n"
    "variables as the encoded one but never compares equal to it.\n\n"
    "Raises\n------\nDecodeError\n    If the data is not an encoded environment.\n"
    "OSError\n    If the compressed payload is damaged.";
    static constexpr const char* deserialize_doc =
    "deserialize($cls, data)\n--\n\n"
    "Alias for `decode()`.";

    static std::expected<orvane::ser::Bytes, orvane::ser::SerError> encode(PyObject* self, const EncodeArgs& o) {
        // The temporary guard from read() lasts until encode_environment returns, so the
        // environment is read under it throughout.
        return orvane::ser::encode_environment(*env_of(self).read(), o.compress, o.level);
    }
    static auto read_blob(orvane::ser::ByteView blob) { return orvane::ser::decode_environment_blob(blob); }
    // The decoded environment goes into a handle of its own and so shares nothing with an
    // Environment object that already exists.
    static PyObject* wrap(orvane::Environment e) { return new_environment(EnvHandle::make(std::move(e))); }
};
using Blobs = BlobMembers<Blob>;

PyObject* environment_richcompare(PyObject* self, PyObject* other, int op) {
    // The type of other must be tested before env_of(other) below. Ordering operators and foreign
    // operands give NotImplemented and leave the decision to Python.
    if ((op != Py_EQ && op != Py_NE) || !bind::is_instance(other, environment_class())) return bind::not_implemented();
    return bind::guarded([&] {
        const bool equal = orvane::environment_eq(env_of(self), env_of(other));
        // Both operators come from one result, so == and != cannot contradict each other.
        return bind::boolean(op == Py_EQ ? equal : !equal);
    });
}

PyObject* environment_str(PyObject* self) {
    return bind::guarded([&] { return bind::to_str(env_of(self).read()->display()); });
}

PyObject* environment_repr(PyObject* self) {
    return bind::guarded([&] { return bind::to_str(orvane::environment_debug(*env_of(self).read(), true)); });
}

constexpr char environment_doc[] =
    "Environment()\n--\n\n"
    "Execution context for variable creation and expression scoping.\n\n"
    "An environment holds the variables of one problem. Inside a `with`\n"
    "block it is the active environment, which variables, expressions and\n"
    "models use when no environment is passed to them explicitly.\n"
    "Environments cannot be nested.\n\n"
    "Examples\n"
    "--------\n"
    ">>> from orvane import Environment, Variable\n"
    ">>> with Environment() as env:\n"
    "...     x = Variable(\"x\")\n"
    ">>> data = env.encode()\n"
    ">>> restored = Environment.decode(data)\n";

// The empty last row ends the table for CPython; a row placed after it would not be seen.
PyMethodDef environment_methods[] = {
    bind::noargs<environment_enter>("__enter__", enter_doc),
    bind::fastcall<environment_exit>("__exit__", exit_doc),
    bind::fastcall<environment_get_variable>("get_variable", get_variable_doc),
    bind::fastcall<environment_equal_contents>("equal_contents", equal_contents_doc),
    Blobs::encode_row(),
    Blobs::serialize_row(),
    Blobs::decode_row(),
    Blobs::deserialize_row(),
    {},
};

}  // namespace

// The size, box_new in environment_new and box_dealloc must agree on EnvHandle as the payload. A
// change of payload has to reach all of them.
PyTypeObject* environment_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.Environment",
            .doc = environment_doc,
            .basicsize = sizeof(EnvBox),
            .slots = {
                bind::slot<environment_new>(Py_tp_new),
                bind::slot<bind::box_dealloc<EnvHandle>>(Py_tp_dealloc),
                {Py_tp_methods, environment_methods},
                bind::slot<environment_contains>(Py_sq_contains),
                bind::slot<environment_richcompare>(Py_tp_richcompare),
                bind::slot<environment_str>(Py_tp_str),
                bind::slot<environment_repr>(Py_tp_repr),
            },
        };
    });
}

// Takes a handle, so the new object stands for the environment behind env and does not copy its
// contents. environment_enter relies on this.
PyObject* new_environment(const EnvHandle& env) {
    return bind::new_instance<EnvHandle, environment_class>(env);
}

// Returns nullptr for other objects. The pointer leads into o and must not be used after o is
// gone.
const EnvHandle* environment_of(PyObject* o) {
    return bind::value_if_instance<EnvHandle, environment_class>(o);
}

// A null out is not a failure: omitted and None both return true with out null. Only false means
// that an exception is set, so callers must test the return value and not the pointer.
bool arg_opt_environment(PyObject* o, const char* name, const EnvHandle*& out) {
    out = nullptr;
    if (o == nullptr || o == Py_None) return true;
    out = environment_of(o);
    // fail_arg_type runs only when out is null, and its result then becomes the return value.
    return out != nullptr || bind::fail_arg_type(name, o, "Environment");
}

}  // namespace py
