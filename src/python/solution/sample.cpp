// orvane._core.Sample: one assignment of a value to each variable, either a
// live view of a solution row or an owned copy.
#include <expected>
#include <string>
#include <utility>

#include "core/solution/sample_text.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/environment/objects.hpp"
#include "python/module/classes.hpp"
#include "python/solution/solution_errors.hpp"
#include "python/solution/solution_objects.hpp"

namespace py {
namespace {

using orvane::SampleRef;
using orvane::SolutionError;
namespace err = orvane::solution_error;

// Gives Python indexing, length, iteration, text and a dict form of one PySample. Views and owned
// copies share all of this code, because PySample::read hands both to the callback as a SampleRef.
// read_sample wraps that call for callbacks that produce a Python object, while length calls read
// itself because it returns a number. subscript reduces a variable, a name or an integer to a
// position, and all three end in value_or_index_error.
PySample& value_of(PyObject* self) { return bind::unbox<PySample>(self); }

/// f(const SampleRef&) -> std::expected<T, SolutionError> on the sample (a
/// view's record locked for the call); an error is raised after the lock is
/// released, and a result is handed to `done`.
template <class F>
PyObject* read_sample(PyObject* self, F&& f) {
    return bind::guarded([&]() -> PyObject* {
        const std::expected<PyObject*, SolutionError> result = value_of(self).read(f);
        if (!result) return raise(result.error());
        return *result;
    });
}

/// The value at `position`, or the IndexError "Index {key} out of bounds".
std::expected<PyObject*, SolutionError> value_or_index_error(const SampleRef& s, std::size_t position,
                                                             const std::string& key) {
    // key serves only the message and can differ from position: a variable with id 3 in column 0
    // is reported as VarId(3). If value_object returns nullptr, it travels as a normal value and
    // the Python error already set is kept.
    if (auto v = s.get(position)) return value_object(*v);
    return std::unexpected(err::index_out_of_range(key));
}

// Variables and strings are recognised first; every other key goes to integer_key, whose refusal
// becomes the unsupported-index error.
PyObject* subscript(PyObject* self, PyObject* key) {
    if (const orvane::VarRef* var = variable_of(key)) {
        // The column of the variable's own id, wherever it stands.
        const orvane::VarId id = var->id;
        return read_sample(self, [&](const SampleRef& s) -> std::expected<PyObject*, SolutionError> {
            const std::string text = "VarId(" + std::to_string(orvane::index_of(id)) + ")";
            const auto position = s.position_of(id);
            if (!position) return std::unexpected(err::index_out_of_range(text));
            return value_or_index_error(s, *position, text);
        });
    }
    if (PyUnicode_Check(key)) {
        std::string_view name;
        if (!bind::arg_str(key, "key", name)) return nullptr;
        return read_sample(self, [&](const SampleRef& s) -> std::expected<PyObject*, SolutionError> {
            // An unknown name and a known name without a value are different errors: the first
            // reports the name, the second the position found for it.
            const auto position = s.position_of(name);
            if (!position) return std::unexpected(err::unknown_variable_name(name));
            return value_or_index_error(s, *position, std::to_string(*position));
        });
    }
    return bind::guarded([&]() -> PyObject* {
        const auto k = integer_key(key);
        if (!k) return raise(err::unsupported_index());
        // This must come before the cast to size_t, which would turn -1 into 18446744073709551615.
        // Negative positions do not count from the end as in a list; sample[-1] raises.
        if (*k < 0) return raise(err::negative_index(*k));
        return read_sample(self, [&](const SampleRef& s) {
            return value_or_index_error(s, static_cast<std::size_t>(*k), std::to_string(*k));
        });
    });
}

Py_ssize_t length(PyObject* self) {
    return bind::guarded([&]() -> Py_ssize_t {
        const std::expected<std::size_t, SolutionError> n =
            value_of(self).read([](const SampleRef& s) -> std::expected<std::size_t, SolutionError> {
                // length() returns a plain number and cannot report a bad row, so the row is
                // checked first.
                if (auto ok = s.check_row(); !ok) return std::unexpected(std::move(ok.error()));
                return s.length();
            });
        // raise sets the exception, and the comma expression then yields -1, the value CPython
        // expects from a failed length slot.
        if (!n) return raise(n.error()), -1;
        return static_cast<Py_ssize_t>(*n);
    });
}

constexpr char to_dict_doc[] =
    "to_dict($self)\n--\n\n"
    "Convert the sample to a dictionary.\n\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    A dictionary representation of the sample, where the keys are the\n"
    "    variable names and the values are the variables' assignments.";
PyObject* to_dict(PyObject* self, PyObject*) {
    return read_sample(self, [](const SampleRef& s) -> std::expected<PyObject*, SolutionError> {
        // Without this check, a sample with no named columns would skip the loop and return an
        // empty dict even for an invalid row.
        if (auto ok = s.check_row(); !ok) return std::unexpected(std::move(ok.error()));
        // The Ref owns the dict until release, so each early return below also frees the partly
        // filled dict.
        bind::Ref dict = bind::Ref::steal(PyDict_New());
        if (!dict) return nullptr;
        // In position order: a repeated name keeps its first place and its last value.
        for (std::size_t k = 0; k < s.named_count(); ++k) {
            const auto v = s.value_at(k);
            if (!v) return std::unexpected(v.error());
            const bind::Ref name = bind::Ref::steal(bind::to_str(s.name_at(k)));
            const bind::Ref value = bind::Ref::steal(value_object(*v));
            // PyDict_SetItem takes its own references, so name and value can drop theirs at the
            // end of each pass.
            if (!name || !value || PyDict_SetItem(dict.get(), name.get(), value.get()) < 0) return nullptr;
        }
        return dict.release();
    });
}

PyObject* iter(PyObject* self) {
    return bind::guarded([&] { return new_sample_iterator(value_of(self)); });
}

PyObject* str(PyObject* self) {
    return read_sample(self, [](const SampleRef& s) -> std::expected<PyObject*, SolutionError> {
        auto text = orvane::sample_text(s);
        if (!text) return std::unexpected(std::move(text.error()));
        return bind::to_str(*text);
    });
}

constexpr char sample_doc[] =
    "A sample object is an assignment of an actual value to each of the models'\n"
    "variables.\n\n"
    "Index it with a `Variable`, a variable name or a position to get one value;\n"
    "`list(sample)` gives the values in column order as `list[int | float]`.\n\n"
    "Examples\n"
    "--------\n"
    ">>> from orvane import Solution\n"
    ">>> solution = ...\n"
    ">>> sample = solution[0].sample\n"
    ">>> sample[\"x\"], sample[0], list(sample), sample.to_dict()";

PyMethodDef sample_methods[] = {
    bind::noargs<to_dict>("to_dict", to_dict_doc),
    {},
};

}  // namespace

// Only the mapping slots are filled for indexing, so Python has no fallback that iterates by
// trying 0, 1, 2. The Py_tp_iter slot is what makes list(sample) work.
PyTypeObject* sample_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.Sample",
            .doc = sample_doc,
            .basicsize = sizeof(bind::Box<PySample>),
            .constructible = false,
            .slots = {
                bind::slot<bind::box_dealloc<PySample>>(Py_tp_dealloc),
                {Py_tp_methods, sample_methods},
                bind::slot<length>(Py_mp_length),
                bind::slot<subscript>(Py_mp_subscript),
                bind::slot<iter>(Py_tp_iter),
                bind::slot<str>(Py_tp_str),
            },
        };
    });
}

// Accepts both forms of PySample: a result view passes one made from handle and row, a result
// passes one made from its stored sample.
PyObject* new_sample(PySample sample) { return bind::new_instance<PySample, sample_class>(std::move(sample)); }

// Returns nullptr for other classes. The pointer leads into o itself, so it is valid only while o
// is alive.
PySample* sample_of(PyObject* o) { return bind::value_if_instance<PySample, sample_class>(o); }

}  // namespace py
