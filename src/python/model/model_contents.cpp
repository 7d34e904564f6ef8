// Model members over the whole model: equality, equal_contents, deep_clone,
// the text form and the representation, substitution and the metadata map.
#include <utility>

#include "core/util/siphash.hpp"
#include "core/writer/model_text.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/expression/expression_errors.hpp"
#include "python/expression/operand.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/expression/py_expr.hpp"
#include "python/expression/text_forms.hpp"
#include "python/model/model.hpp"
#include "python/model/model_errors.hpp"
#include "python/model/model_members.hpp"
#include "python/module/exceptions.hpp"
#include "python/serialization/ser_errors.hpp"
#include "serialization/model_hash.hpp"
#include "translator/lp/model_repr.hpp"
#include "python/environment/objects.hpp"

namespace py {
namespace {

using orvane::Expression;
using orvane::Model;
using orvane::ModelHandle;

/// Compares `a` with `b` by `same` and gives the answer as a bool, or its
/// error raised once both locks are released; one handle is equal to itself
/// without locking. Locks a, then b.
template <class Same>
PyObject* compare_models(const ModelHandle& a, const ModelHandle& b, Same same) {
    // Besides saving work, this keeps the two reads below on different handles, so `m == m` never
    // asks for the lock of one model twice.
    if (a.same(b)) return bind::boolean(true);
    // The lambda exists for its scope: `ma` and `mb` are destroyed when it returns, so only the
    // plain answer or error leaves it and no Python object is made under a lock.
    const orvane::ModelResult<bool> answer = [&] {
        auto ma = a.read();
        auto mb = b.read();
        return same(*ma, *mb);
    }();
    return answer_or_raise(answer, raise);
}

}  // namespace

namespace model_members {

// NotImplemented hands the decision back to Python, which tries the other operand and then its
// defaults: `model == 3` becomes False, while `model < model` raises TypeError. This slot
// therefore answers only == and != between two Model objects.
PyObject* richcompare(PyObject* self, PyObject* other, int op) {
    const ModelHandle* theirs = model_of(other);
    if (theirs == nullptr || (op != Py_EQ && op != Py_NE)) return bind::not_implemented();
    if (op == Py_NE) {
        // Through Python's comparison, so that a subclass's own __eq__ decides.
        return bind::negated_equality(self, other);
    }
    return bind::guarded([&] { return compare_models(model_handle(self), *theirs, Model::eq); });
}

constexpr char equal_contents_doc[] = "equal_contents($self, other)\n--\n\n";
// Shares the locking of == but compares with Model::equal_contents. Being a named method, it
// refuses an argument that is not a Model with an error, where == would answer NotImplemented.
PyObject* equal_contents(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"equal_contents", {"other"}, 1};
    bind::Args<1> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    const ModelHandle* other = model_of(a[0]);
    if (other == nullptr) return bind::fail_arg_type("other", a[0], "Model"), nullptr;
    return bind::guarded([&] { return compare_models(model_handle(self), *other, Model::equal_contents); });
}

constexpr char deep_clone_doc[] = "deep_clone($self)\n--\n\n";
// The lock taken by read() lasts until the end of the statement that makes the copy, so new_model
// runs with the source model already unlocked.
PyObject* deep_clone(PyObject* self, PyObject*) {
    return bind::guarded([&] {
        Model copy = model_handle(self).read()->deep_clone();
        return new_model(std::move(copy));
    });
}

// Text is built under the model's lock, which ends with that statement; the Python string, or the
// exception if rendering failed, is made afterwards.
PyObject* str(PyObject* self) {
    return bind::guarded([&] {
        auto rendered = orvane::model_text(*model_handle(self).read());
        return text_or_raise(rendered);
    });
}

// Follows the same steps as str and differs only in the writer that produces the text.
PyObject* repr(PyObject* self) {
    return bind::guarded([&] {
        auto rendered = orvane::model_repr_text(*model_handle(self).read());
        return text_or_raise(rendered);
    });
}

// The metadata map belongs to the Python object; neither direction locks or
// runs under the guard.
PyObject* get_metadata(PyObject* self, void*) { return new_model_metadata(model_value(self).metadata); }

// Follows the setter protocol: 0 for success, -1 with an exception set for failure. A null value
// is how Python passes on `del model._metadata`. The type is checked before the assignment, so a
// refused value leaves the current map in place.
int set_metadata(PyObject* self, PyObject* value, void*) {
    if (value == nullptr) return bind::refuse_attribute_delete();
    const MetadataHandle* map = model_metadata_of(value);
    if (map == nullptr) {
        bind::fail_arg_type("_metadata", value, "ModelMetadata");
        return -1;
    }
    model_value(self).metadata = *map;
    return 0;
}

constexpr char substitute_doc[] =
    "substitute($self, target, replacement)\n--\n\n"
    "Substitute every occurrence of a variable in the model\u2019s objective and constraint expressions with another "
    "expression.\n\n"
    "Given a `Model` instance `self`, this method replaces all occurrences of `target`\n"
    "with `replacement` for the objective and each constraint. If any substitution would\n"
    "cross differing environments (e.g. captures from two different scopes), it raises\n"
    "a `DifferentEnvsError`.\n\n"
    "Parameters\n"
    "----------\n"
    "target : VarRef\n"
    "    The variable reference to replace.\n"
    "replacement : Expression\n"
    "    The expression to insert in place of `target`.\n\n"
    "Returns\n"
    "-------\n"
    "None\n"
    "    Performs substitution in place; no return value.\n\n"
    "Raises\n"
    "------\n"
    "DifferentEnvsError\n"
    "    If the environments of `self`, `target`, and `replacement`\n"
    "    are not compatible.";
// Arguments are parsed before the guard and before any lock, so a bad call leaves the model
// untouched. `target` is only a pointer, while the replacement is turned into an expression of its
// own first.
PyObject* substitute(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const orvane::VarRef* target = nullptr;
    Replacement given;
    if (!parse_substitute_args(args, nargs, kwnames, target, given)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        // A view is copied under its own model's lock before this model is locked.
        const orvane::ExpressionBox replacement = given.to_expression();
        // For `m.substitute(x, m.objective)` the replacement comes from the very model being
        // changed; had it not been copied above, its lock would be needed again while held here
        // for writing. The write lock ends with this statement, so the error below is raised
        // without it.
        const auto done = model_handle(self).write()->substitute(*target, *replacement);
        if (!done) return raise(done.error());
        return bind::none();
    });
}

// Stops the build on platforms where Py_hash_t is narrower, such as 32-bit ones, instead of
// cutting the hash short.
static_assert(sizeof(Py_hash_t) == sizeof(std::int64_t), "the model hash is a 64-bit value");

// Python takes -1 from a hash slot as a sign that an exception is set, so a failed hash raises
// first and then returns -1. The hash is taken from the model's encoding, so a model used as a
// dictionary key or set member has to stay unchanged meanwhile.
Py_hash_t hash(PyObject* self) {
    return bind::guarded([&]() -> Py_hash_t {
        const auto h = orvane::ser::hash_model_handle(model_handle(self));
        if (!h) {
            raise(h.error());
            return Py_hash_t{-1};
        }
        return orvane::python_hash_value(*h);
    });
}

}  // namespace model_members
}  // namespace py
