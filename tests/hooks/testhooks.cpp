// A tiny extension module built only for the tests: it drives the call guard,
// the binding layer's catch and the shared handle's poisoning directly, which
// no public member can do on demand.
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/environment/environment.hpp"
#include "core/shared_locked.hpp"
#include "core/solution/solution.hpp"
#include "core/util/interrupt.hpp"
#include "python/bind/args.hpp"
#include "python/bind/borrow.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/raise.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/numpy.hpp"
#include "python/bind/ref.hpp"
#include "python/environment/objects.hpp"
#include "python/environment/vtype.hpp"
#include "python/model/model.hpp"
#include "python/transformations/analysis_cache.hpp"
#include "python/transformations/analysis_value.hpp"
#include "python/transformations/ir.hpp"
#include "python/transformations/outcome_answer.hpp"
#include "python/expression/expression_blob.hpp"
#include "python/model/constraints_blob.hpp"
#include "python/model/model_blob.hpp"
#include "python/serialization/blob_members.hpp"
#include "python/solution/solution_blob.hpp"
#include "serialization/compression.hpp"
#include "serialization/convert/environment.hpp"
#include "serialization/convert/model.hpp"
#include "serialization/read/blob_read.hpp"
#include "serialization/envelope.hpp"
#include "serialization/read/decode_tuning.hpp"

namespace {

struct Counter {
    int value = 0;
};

std::optional<orvane::SharedLocked<Counter>> handle;

std::string text_arg(PyObject* o) {
    const char* s = PyUnicode_AsUTF8(o);
    return s != nullptr ? s : "";
}

PyObject* guarded_panic(PyObject*, PyObject* arg) {
    std::string text = text_arg(arg);
    return bind::guarded([&]() -> PyObject* { orvane::panic(text); });
}

PyObject* nested_guarded_panic(PyObject*, PyObject* arg) {
    std::string text = text_arg(arg);
    return bind::guarded([&] { return bind::guarded([&]() -> PyObject* { orvane::panic(text); }); });
}

PyObject* unguarded_panic(PyObject*, PyObject* arg) { orvane::panic(text_arg(arg)); }

// A C++ exception that is no fatal error of ours (a broken library call).
PyObject* unguarded_foreign_exception(PyObject*, PyObject* arg) { throw std::runtime_error(text_arg(arg)); }


// guarded_allocation_failure(size=None, purpose=None, held=None): a guarded
// body that fails to allocate, holding the lock of `held` (a Model or an
// Environment) meanwhile when given: with a size, an AllocationFailure
// naming it and the purpose (None: unnamed); without, a plain std::bad_alloc.
PyObject* guarded_allocation_failure(PyObject*, PyObject* args) {
    PyObject* size = Py_None;
    const char* purpose = nullptr;
    PyObject* held = Py_None;
    if (!PyArg_ParseTuple(args, "|OzO", &size, &purpose, &held)) return nullptr;
    const std::size_t bytes = size == Py_None ? 0 : PyLong_AsSize_t(size);
    if (PyErr_Occurred()) return nullptr;
    const auto fail = [&] {
        if (size == Py_None) throw std::bad_alloc();
        orvane::fail_allocation(bytes, purpose);
    };
    return bind::guarded([&]() -> PyObject* {
        if (const orvane::ModelHandle* model = py::model_of(held)) {
            const auto lock = model->write();
            fail();
        }
        if (const orvane::EnvHandle* env = py::environment_of(held)) {
            const auto lock = env->write();
            fail();
        }
        fail();
        return nullptr;
    });
}

// Removes a variable from its environment. Trusts that `var` is an
// orvane._core.Variable (same layout in both extension modules).
PyObject* remove_variable(PyObject*, PyObject* var) {
    const auto& ref = bind::unbox<orvane::VarRef>(var);
    return bind::guarded([&] {
        orvane::remove_variable(ref.env, ref.id);
        return bind::none();
    });
}

// Poisons the environment of `var` for good: a fatal error while its lock is
// held. Trusts that `var` is an orvane._core.Variable.
PyObject* poison_environment(PyObject*, PyObject* var) {
    const auto& ref = bind::unbox<orvane::VarRef>(var);
    return bind::guarded([&]() -> PyObject* {
        auto guard = ref.env.read();
        orvane::panic("poisoned on purpose");
    });
}

PyObject* reset_handle(PyObject*, PyObject*) {
    handle = orvane::SharedLocked<Counter>::make();
    return bind::none();
}

// Takes the handle's lock and, while holding it, takes it again.
PyObject* lock_twice(PyObject*, PyObject*) {
    return bind::guarded([]() -> PyObject* {
        auto outer = handle->write();
        auto inner = handle->write();
        inner->value += 1;
        return bind::none();
    });
}

// Takes the lock and fails with an ordinary Python error while holding it.
PyObject* error_while_locked(PyObject*, PyObject*) {
    return bind::guarded([]() -> PyObject* {
        auto guard = handle->write();
        guard->value += 1;
        return bind::raise(PyExc_ValueError, "ordinary failure");
    });
}

PyObject* read_handle(PyObject*, PyObject*) {
    return bind::guarded([] { return PyLong_FromLong(handle->read()->value); });
}

// Calls fn() while holding the lock of `args[0]`, a Solution (same layout in
// both extension modules), as `Solution.filter` does while its predicate runs.
PyObject* with_solution_locked(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 2) return bind::raise(PyExc_TypeError, "with_solution_locked(solution, fn)");
    const auto& solution = bind::unbox<orvane::SolutionHandle>(args[0]);
    return bind::guarded([&]() -> PyObject* {
        const auto held = solution.write();
        return PyObject_CallNoArgs(args[1]);
    });
}

// Calls fn() while the lock of a model or an environment is held.
PyObject* with_locked(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 2) return bind::raise(PyExc_TypeError, "with_locked(model or environment, fn)");
    return bind::guarded([&]() -> PyObject* {
        if (const orvane::ModelHandle* model = py::model_of(args[0])) {
            const auto held = model->write();
            return PyObject_CallNoArgs(args[1]);
        }
        if (const orvane::EnvHandle* env = py::environment_of(args[0])) {
            const auto held = env->write();
            return PyObject_CallNoArgs(args[1]);
        }
        return bind::raise(PyExc_TypeError, "with_locked(model or environment, fn)");
    });
}

// ---------------------------------------------------------------------------
// Interrupts on demand: a check for interrupts of the core meets an
// exception as if a signal handler had raised it then.

PyObject* pending_interrupt = nullptr;
orvane::InterruptHook replaced_hook = nullptr;
Py_ssize_t checks_to_pass = 0;

// Stands in for the module's hook: lets `checks_to_pass` checks go on, each
// making the next check ask too, then raises the pending exception, keeps it
// for the entry as the module's hook does, and puts that hook back.
bool raise_pending_interrupt() noexcept {
    if (checks_to_pass > 0) {
        --checks_to_pass;
        orvane::ask_at_next_check();
        return false;
    }
    orvane::set_interrupt_hook(replaced_hook);
    PyErr_SetRaisedException(std::exchange(pending_interrupt, nullptr));
    bind::keep_error_for_entry();
    return true;
}

// interrupt_next_check(exception, passed=0): every later check for
// interrupts asks, and the one after the first `passed` raises the exception.
// With None: no check will (the module's hook is back).
PyObject* interrupt_next_check(PyObject*, PyObject* args) {
    PyObject* exc = nullptr;
    Py_ssize_t passed = 0;
    if (!PyArg_ParseTuple(args, "O|n", &exc, &passed)) return nullptr;
    if (exc == Py_None) {
        if (pending_interrupt != nullptr) orvane::set_interrupt_hook(replaced_hook);
        Py_CLEAR(pending_interrupt);
        return bind::none();
    }
    if (!PyExceptionInstance_Check(exc) || passed < 0)
        return bind::raise(PyExc_TypeError, "interrupt_next_check(exception or None, passed=0)");
    if (pending_interrupt == nullptr) replaced_hook = orvane::set_interrupt_hook(raise_pending_interrupt);
    Py_XSETREF(pending_interrupt, Py_NewRef(exc));
    checks_to_pass = passed;
    orvane::ask_at_next_check();
    return bind::none();
}

// ---------------------------------------------------------------------------
// The borrow state, on one flag of the hooks.

bind::BorrowFlag borrow_flag;

// Takes a "read" or "write" borrow of the flag; with a callable, holds it
// while calling it and returns its result; otherwise releases it at once.
PyObject* borrow(PyObject*, PyObject* args) {
    const char* kind = nullptr;
    PyObject* fn = nullptr;
    if (!PyArg_ParseTuple(args, "s|O", &kind, &fn)) return nullptr;
    auto hold = [fn](auto taken) -> PyObject* {
        if (!taken) return nullptr;
        return fn != nullptr ? PyObject_CallNoArgs(fn) : bind::none();
    };
    if (std::string_view(kind) == "write") return hold(bind::ExclusiveBorrow::take(borrow_flag));
    return hold(bind::SharedBorrow::take(borrow_flag));
}

// Calls `fn` with each piece of the payload of a blob (bytes), as it is
// decompressed when its layer is compressed, and returns None: a digest of a
// payload far larger than the memory a test allows.
PyObject* payload_pieces(PyObject*, PyObject* args) {
    const char* data = nullptr;
    Py_ssize_t size = 0;
    PyObject* fn = nullptr;
    if (!PyArg_ParseTuple(args, "y#O", &data, &size, &fn)) return nullptr;
    const orvane::ser::ByteView blob(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size));
    const auto give = [fn](orvane::ser::ByteView piece) {
        const bind::Ref bytes = bind::Ref::steal(
            PyBytes_FromStringAndSize(reinterpret_cast<const char*>(piece.data()),
                                      static_cast<Py_ssize_t>(piece.size())));
        return bytes && bind::Ref::steal(PyObject_CallOneArg(fn, bytes.get()));
    };
    const orvane::ser::Unwrapped outer = orvane::ser::unwrap_versioned(blob);
    const auto layer = orvane::ser::decode_compressed(outer.payload);
    if (!layer) return give(outer.payload) ? bind::none() : nullptr;
    if (!layer->compressed) return give(layer->data) ? bind::none() : nullptr;
    orvane::ser::ZstdSource zstd(layer->data);
    while (!zstd.reaches_end()) {
        if (!zstd.advance(zstd.end(), 1)) return bind::raise(PyExc_OSError, zstd.failure()->text);
        if (!give(orvane::ser::ByteView(zstd.begin(), zstd.end()))) return nullptr;
    }
    return bind::none();
}

// decode_tuned(kind, data, env, base_margin, margin_per_input_byte, local_record, window_piece,
// output_per_call): what <Kind>.decode(data) (with env for an Expression or
// Constraints) gives, read with those sizes (serialization/read/decode_tuning.hpp)
// in place of the defaults: the new object, or the exception decode raises.
PyObject* decode_tuned(PyObject*, PyObject* args) {
    const char* kind = nullptr;
    const char* data = nullptr;
    Py_ssize_t size = 0;
    PyObject* env_object = nullptr;
    unsigned long long base_margin = 0, per_byte = 0, local_record = 0, window_piece = 0, per_call = 0;
    if (!PyArg_ParseTuple(args, "sy#OKKKKK", &kind, &data, &size, &env_object, &base_margin, &per_byte,
                          &local_record, &window_piece, &per_call))
        return nullptr;
    const orvane::ser::DecodeTuning tuning{
        base_margin, per_byte, local_record,
        {static_cast<std::size_t>(window_piece), static_cast<std::size_t>(per_call)}};
    const orvane::ser::ByteView blob(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size));
    const std::string_view name(kind);
    const orvane::EnvHandle* env = py::environment_of(env_object);
    return bind::guarded([&]() -> PyObject* {
        namespace ser = orvane::ser;
        if (name == "environment") {
            const auto wrap = [](orvane::Environment e) {
                return py::new_environment(orvane::EnvHandle::make(std::move(e)));
            };
            return py::wrap_decoded(ser::decode_environment_blob(blob, tuning), wrap);
        }
        if (name == "model")
            return py::wrap_decoded(ser::decode_model_blob(blob, tuning), py::model_members::Blob::wrap);
        if (name == "solution")
            return py::wrap_decoded(ser::decode_solution_blob(blob, tuning), py::solution_members::Blob::wrap);
        if (env == nullptr) return bind::raise(PyExc_TypeError, "an Environment is needed");
        if (name == "expression") {
            return py::wrap_decoded(ser::decode_expression_blob(blob, *env, tuning),
                                    py::expression_members::Blob::wrap);
        }
        if (name == "constraints")
            return py::wrap_decoded(ser::decode_constraints_blob(blob, *env, tuning), py::ConstraintsBlob::wrap);
        return bind::raise(PyExc_ValueError, "unknown kind");
    });
}

// model_decode_passes(blob, base_margin, margin_per_input_byte, local_record):
// how many times Model.decode(blob) reads the payload, with those sizes
// (serialization/read/decode_tuning.hpp; the defaults where not given).
PyObject* model_decode_passes(PyObject*, PyObject* args) {
    const char* data = nullptr;
    Py_ssize_t size = 0;
    orvane::ser::DecodeTuning tuning;
    unsigned long long base_margin = tuning.base_margin, per_byte = tuning.margin_per_input_byte;
    unsigned long long local_record = tuning.local_record;
    if (!PyArg_ParseTuple(args, "y#|KKK", &data, &size, &base_margin, &per_byte, &local_record)) return nullptr;
    tuning.base_margin = base_margin;
    tuning.margin_per_input_byte = per_byte;
    tuning.local_record = local_record;
    const orvane::ser::ByteView blob(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size));
    return bind::guarded([&]() -> PyObject* {
        namespace ser = orvane::ser;
        long passes = 0;
        const auto read = [&](ser::wire::Source& source, ser::DecodePass& pass, ser::EnvelopeVersion) {
            ++passes;
            ser::wire::Reader<ser::ModelField> r(source);
            return ser::read_model(r, pass);
        };
        if (!ser::read_blob<orvane::Model>(blob, read, tuning))
            return bind::raise(PyExc_ValueError, "the blob is refused");
        return PyLong_FromLong(passes);
    });
}

// ---------------------------------------------------------------------------
// Records of a run, made directly until passes make them.

std::string_view text_of(PyObject* o) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(o, &size);
    return data != nullptr ? std::string_view(data, static_cast<std::size_t>(size)) : std::string_view();
}

// (key, kind, payload): kind "object" stores the payload itself, "max_bias" a
// float, "if_else" a bool, "binary_spin" a (target Vtype, [(old, new), ...]).
bool fill_cache(orvane::AnalysisCache& cache, PyObject* entries) {
    bind::Ref seq = bind::Ref::steal(PySequence_Fast(entries, "entries must be a sequence"));
    if (!seq) return false;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq.get()); ++i) {
        PyObject *key = nullptr, *kind_obj = nullptr, *payload = nullptr;
        if (!PyArg_ParseTuple(PySequence_Fast_GET_ITEM(seq.get(), i), "UUO", &key, &kind_obj, &payload)) return false;
        const std::string_view kind = text_of(kind_obj);
        std::string name(text_of(key));
        if (kind == "object") {
            cache.insert(std::move(name), py::analysis_value_of_object(bind::Ref::borrow(payload)));
        } else if (kind == "max_bias") {
            cache.insert(std::move(name), orvane::MaxBias{PyFloat_AsDouble(payload)});
        } else if (kind == "if_else") {
            cache.insert(std::move(name), orvane::IfElseInfo{payload == Py_True});
        } else {
            PyObject *target = nullptr, *pairs = nullptr;
            if (!PyArg_ParseTuple(payload, "OO", &target, &pairs)) return false;
            auto info = orvane::BinarySpinInfo::for_target(*py::vtype_of_object(target));
            if (!info) return bind::raise(PyExc_ValueError, info.error().text), false;
            bind::Ref items = bind::Ref::steal(PySequence_Fast(pairs, "pairs must be a sequence"));
            if (!items) return false;
            for (Py_ssize_t j = 0; j < PySequence_Fast_GET_SIZE(items.get()); ++j) {
                PyObject *old_name = nullptr, *new_name = nullptr;
                if (!PyArg_ParseTuple(PySequence_Fast_GET_ITEM(items.get(), j), "UU", &old_name, &new_name))
                    return false;
                info->map.push(text_of(old_name), text_of(new_name));
            }
            cache.insert(std::move(name), std::move(*info));
        }
    }
    return true;
}

PyObject* make_cache(PyObject*, PyObject* entries) {
    orvane::AnalysisCache cache;
    if (!fill_cache(cache, entries)) return nullptr;
    return py::new_analysis_cache(std::move(cache));
}

bool fill_log(std::vector<orvane::LogElement>& log, PyObject* entries) {
    bind::Ref seq = bind::Ref::steal(PySequence_Fast(entries, "log must be a sequence"));
    if (!seq) return false;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq.get()); ++i) {
        PyObject* name = nullptr;
        int kind = 0;
        long long start_s = 0, end_s = 0;
        unsigned int start_ns = 0, end_ns = 0;
        if (!PyArg_ParseTuple(PySequence_Fast_GET_ITEM(seq.get(), i), "Ui(LI)(LI)", &name, &kind, &start_s, &start_ns,
                              &end_s, &end_ns))
            return false;
        log.push_back(orvane::LogElement{orvane::Timing{{start_s, start_ns}, {end_s, end_ns}, std::nullopt},
                                         std::string(text_of(name)), std::nullopt,
                                         static_cast<orvane::ActionType>(kind)});
    }
    return true;
}

// make_ir(model, cache entries, log entries (name, kind, (s, ns), (s, ns)))
PyObject* make_ir(PyObject*, PyObject* args) {
    PyObject *model = nullptr, *entries = nullptr, *log_entries = nullptr;
    if (!PyArg_ParseTuple(args, "OOO", &model, &entries, &log_entries)) return nullptr;
    const orvane::ModelHandle* model_handle = py::model_of(model);
    if (model_handle == nullptr) return bind::raise(PyExc_TypeError, "a Model is needed");
    orvane::AnalysisCache cache;
    std::vector<orvane::LogElement> log;
    if (!fill_cache(cache, entries) || !fill_log(log, log_entries)) return nullptr;
    return bind::guarded([&] {
        return py::new_ir(orvane::IR{model_handle->read()->clone(), std::nullopt, std::move(cache), std::move(log)});
    });
}

// nested_pipeline_ir(model, depth): an IR whose log is that of a run of
// `depth` pipelines each holding the next, the innermost holding one
// transformation that transformed: (p, DidPipeline, [(p, DidPipeline, [...
// [(change-sense, DidTransform)]])]).
PyObject* nested_pipeline_ir(PyObject*, PyObject* args) {
    PyObject* model = nullptr;
    unsigned long depth = 0;
    if (!PyArg_ParseTuple(args, "Ok", &model, &depth)) return nullptr;
    const orvane::ModelHandle* model_handle = py::model_of(model);
    if (model_handle == nullptr) return bind::raise(PyExc_TypeError, "a Model is needed");
    return bind::guarded([&] {
        const orvane::Timing zero{{0, 0}, {0, 0}, std::nullopt};
        std::vector<orvane::LogElement> log;
        log.emplace_back(zero, "change-sense", std::nullopt, orvane::ActionType::DidTransform);
        for (unsigned long i = 0; i < depth; ++i) {
            std::vector<orvane::LogElement> outer;
            outer.emplace_back(zero, "p", std::move(log), orvane::ActionType::DidPipeline);
            log = std::move(outer);
        }
        return py::new_ir(orvane::IR{model_handle->read()->clone(), std::nullopt, orvane::AnalysisCache{}, std::move(log)});
    });
}

// Calls `make()` and converts its answer as a transformation pass's answer
// is converted: (Model on the taken model, int action, analysis or None), or
// the failure text.
PyObject* convert_outcome(PyObject*, PyObject* make) {
    bind::Ref answer = bind::Ref::steal(PyObject_CallNoArgs(make));
    if (!answer) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        auto outcome = py::outcome_from_answer(std::move(answer));
        if (!outcome) return bind::to_str(outcome.error());
        bind::Ref model = bind::Ref::steal(py::new_model(std::move(outcome->model)));
        if (!model) return nullptr;
        bind::Ref analysis =
            outcome->analysis ? bind::Ref::borrow(py::object_of_value(*outcome->analysis)) : bind::Ref::borrow(Py_None);
        return Py_BuildValue("(OiO)", model.get(), static_cast<int>(outcome->action), analysis.get());
    });
}

/// The new arrays of the numpy layer: float64 and int32 vectors and a
/// (2, 3) float64 matrix, each with fixed contents, and empty ones.
PyObject* numpy_arrays(PyObject*, PyObject*) {
    return bind::guarded([&]() -> PyObject* {
        const double floats[] = {0.5, -1.0, 1e300};
        const std::int32_t ints[] = {1, -2, 2147483647};
        const double cells[] = {1, 2, 3, 4, 5, 6};
        namespace np = bind::numpy;
        return Py_BuildValue("(NNNNNN)", np::f64_vector(floats), np::i32_vector(ints), np::f64_matrix(cells, 2, 3),
                             np::f64_vector({}), np::i32_vector({}), np::f64_matrix({}, 0, 4));
    });
}

/// The numpy layer's exact check of `array` against (dtype name, ndim):
/// None when it fits, else the reason.
PyObject* array_check(PyObject*, PyObject* args) {
    PyObject* array = nullptr;
    const char* dtype = nullptr;
    int ndim = 0;
    if (!PyArg_ParseTuple(args, "Osi", &array, &dtype, &ndim)) return nullptr;
    using bind::numpy::Dtype;
    const std::pair<const char*, Dtype> dtypes[] = {{"bool", Dtype::boolean}, {"uint8", Dtype::u8},
                                                    {"int8", Dtype::i8},      {"int32", Dtype::i32},
                                                    {"int64", Dtype::i64},    {"uint64", Dtype::u64},
                                                    {"float64", Dtype::f64}};
    for (const auto& [name, d] : dtypes) {
        if (std::string_view(name) != dtype) continue;
        bind::numpy::ArrayRead read;
        const auto reason = read.open_exact(array, d, ndim);
        if (!reason) Py_RETURN_NONE;
        return bind::to_str(*reason);
    }
    PyErr_SetString(PyExc_ValueError, "unknown dtype");
    return nullptr;
}

/// The layout the numpy layer reads of a two-dimensional float64 array:
/// (C-contiguous, Fortran-contiguous, (stride 0, stride 1)).
PyObject* array_layout(PyObject*, PyObject* array) {
    bind::numpy::ArrayRead read;
    if (const auto reason = read.open_exact(array, bind::numpy::Dtype::f64, 2)) return bind::to_str(*reason);
    return Py_BuildValue("(OO(nn))", read.c_contiguous() ? Py_True : Py_False,
                         read.f_contiguous() ? Py_True : Py_False, read.stride(0), read.stride(1));
}

PyMethodDef methods[] = {
    {"numpy_arrays", bind::entry<numpy_arrays>, METH_NOARGS, nullptr},
    {"array_layout", bind::entry<array_layout>, METH_O, nullptr},
    {"array_check", bind::entry<array_check>, METH_VARARGS, nullptr},
    {"with_solution_locked", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(
                                 bind::entry<with_solution_locked>)), METH_FASTCALL, nullptr},
    {"with_locked", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(bind::entry<with_locked>)),
     METH_FASTCALL, nullptr},
    {"guarded_panic", bind::entry<guarded_panic>, METH_O, nullptr},
    {"guarded_allocation_failure", bind::entry<guarded_allocation_failure>, METH_VARARGS, nullptr},
    {"nested_guarded_panic", bind::entry<nested_guarded_panic>, METH_O, nullptr},
    {"unguarded_panic", bind::entry<unguarded_panic>, METH_O, nullptr},
    {"unguarded_foreign_exception", bind::entry<unguarded_foreign_exception>, METH_O, nullptr},
    {"remove_variable", bind::entry<remove_variable>, METH_O, nullptr},
    {"payload_pieces", bind::entry<payload_pieces>, METH_VARARGS, nullptr},
    {"decode_tuned", bind::entry<decode_tuned>, METH_VARARGS, nullptr},
    {"model_decode_passes", bind::entry<model_decode_passes>, METH_VARARGS, nullptr},
    {"poison_environment", bind::entry<poison_environment>, METH_O, nullptr},
    {"reset_handle", bind::entry<reset_handle>, METH_NOARGS, nullptr},
    {"lock_twice", bind::entry<lock_twice>, METH_NOARGS, nullptr},
    {"error_while_locked", bind::entry<error_while_locked>, METH_NOARGS, nullptr},
    {"read_handle", bind::entry<read_handle>, METH_NOARGS, nullptr},
    {"borrow", bind::entry<borrow>, METH_VARARGS, nullptr},
    {"make_cache", bind::entry<make_cache>, METH_O, nullptr},
    {"make_ir", bind::entry<make_ir>, METH_VARARGS, nullptr},
    {"convert_outcome", bind::entry<convert_outcome>, METH_O, nullptr},
    {"nested_pipeline_ir", bind::entry<nested_pipeline_ir>, METH_VARARGS, nullptr},
    {"interrupt_next_check", bind::entry<interrupt_next_check>, METH_VARARGS, nullptr},
    {},
};

PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "_orvane_testhooks", nullptr, -1, methods,
                          nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__orvane_testhooks() { return PyModule_Create(&module_def); }
