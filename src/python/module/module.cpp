// The module orvane._core: version attributes, classes and the submodules
// translator, transformations, errors and utils.
#include <atomic>
#include <cstdint>
#include <span>

#include "core/util/interrupt.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/interrupt.hpp"
#include "python/bind/raise.hpp"
#include "python/module/exceptions.hpp"
#include "python/bind/ref.hpp"
#include "python/module/classes.hpp"
#include "python/module/module_errors.hpp"
#include "python/module/module_parts.hpp"

namespace py {
namespace {

using bind::Ref;

using ClassGetter = PyTypeObject* (*)();

// The classes of orvane._core, in the order they are added.
constexpr ClassGetter core_classes[] = {
    vtype_class,
    comparator_class,
    sense_class,
    environment_class,
    expression_class,
    expression_iterator_class,
    constant_class,
    linear_class,
    quadratic_class,
    higher_order_class,
    model_class,
    model_metadata_class,
    variable_class,
    bounds_class,
    constraint_class,
    constraints_class,
    result_view_class,
    result_class,
    result_iterator_class,
    samples_iterator_class,
    sample_iterator_class,
    samples_class,
    sample_class,
    solution_class,
    timing_class,
    timer_class,
    unbounded_class,
};

// The classes of orvane._core.translator, in this order: Qubo, QuboTranslator,
// BqmTranslator, CqmTranslator, DwaveTranslator, QctrlTranslator,
// LpTranslator, IbmTranslator, ZibTranslator, AwsTranslator, NumpyTranslator.
constexpr ClassGetter translator_classes[] = {
    qubo_class,
    qubo_translator_class,
    bqm_translator_class,
    cqm_translator_class,
    dwave_translator_class,
    qctrl_translator_class,
    lp_translator_class,
    ibm_translator_class,
    zib_translator_class,
    aws_translator_class,
    numpy_translator_class,
};

// The classes of orvane._core.transformations, in this order: AnalysisPass,
// TransformationPass, Pipeline, MetaAnalysisPass, AnalysisCache, PassManager,
// ActionType, MaxBias, IR, LogElement, BinarySpinInfo, TransformationOutcome,
// BasePass, ChangeSensePass, MaxBiasAnalysis, BinarySpinPass, IfElsePass.
constexpr ClassGetter transformations_classes[] = {
    analysis_pass_class,
    transformation_pass_class,
    pipeline_class,
    meta_analysis_pass_class,
    analysis_cache_class,
    pass_manager_class,
    action_type_class,
    max_bias_class,
    ir_class,
    log_element_class,
    binary_spin_info_class,
    transformation_outcome_class,
    base_pass_class,
    change_sense_pass_class,
    max_bias_analysis_class,
    binary_spin_pass_class,
    if_else_pass_class,
};

// The size of 0 means the module keeps no state of its own: what must last lives in the statics of
// this file. With neither methods nor slots, PyModule_Create returns a bare module, which
// init_core_module then fills.
PyModuleDef core_module_def = {
    PyModuleDef_HEAD_INIT, "_core", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// The ID of the interpreter that first imported the module, or -1 while there is none; real IDs
// start at 0. module_entry claims it once and nothing resets it, not even a failed build.
std::atomic<std::int64_t> bound_interpreter{-1};

/// The class the call guard raises; RuntimeError should it fail to be made.
PyObject* internal_panic_class() {
    // Nothing may be thrown from here: the class is asked for while another failure is being
    // reported.
    try {
        return exception_class(Exc::InternalPanicError);
    } catch (...) {
        return PyExc_RuntimeError;
    }
}
// An owned reference, held for the life of the process. It is set only after a complete build, so
// after a failed import it is still null and the next import builds again.
PyObject* cached_module = nullptr;

// Adds the classes in table order, which is also their order in `__all__`. It stops at the first
// failure and leaves the classes already added in place. A getter that returns null is expected to
// have set the Python error.
bool add_classes(PyObject* module, std::span<const ClassGetter> getters) {
    for (ClassGetter get : getters) {
        PyTypeObject* cls = get();
        if (cls == nullptr) return false;
        // _PyType_Name gives the part of the type's name after the last dot, so a type named
        // "a.b.C" is added as "C".
        if (!add_to_module(module, _PyType_Name(cls), reinterpret_cast<PyObject*>(cls))) return false;
    }
    return true;
}

// Makes `sub` reachable in two ways: as an attribute of `parent` under its own short name, and in
// sys.modules under the full key. The second is what lets `import orvane._core.translator` work,
// since no file stands behind a module made by PyModule_New.
bool register_submodule(PyObject* parent, PyObject* sub, const char* sys_modules_key) {
    Ref name = Ref::steal(PyModule_GetNameObject(sub));
    if (!name) return false;
    // The text belongs to the string object in `name`, so `name` must stay alive until
    // add_to_module has returned.
    const char* short_name = PyUnicode_AsUTF8(name.get());
    if (short_name == nullptr || !add_to_module(parent, short_name, sub)) return false;
    Ref sys = Ref::steal(PyImport_ImportModule("sys"));
    if (!sys) return false;
    Ref modules = Ref::steal(PyObject_GetAttrString(sys.get(), "modules"));
    if (!modules) return false;
    // The temporary Ref of the key lives until the end of the full expression, thus through the
    // call; sys.modules takes its own references to key and module.
    return PyObject_SetItem(modules.get(), Ref::steal(PyUnicode_FromString(sys_modules_key)).get(), sub) == 0;
}

// Fills the submodule before registering it, so one whose classes could not all be added never
// reaches sys.modules. The local Ref may go at the end, as the parent and sys.modules hold the
// module by then.
bool build_class_submodule(PyObject* core, const char* name, std::span<const ClassGetter> getters, const char* key) {
    Ref sub = Ref::steal(PyModule_New(name));
    if (!sub || !add_classes(sub.get(), getters)) return false;
    return register_submodule(core, sub.get(), key);
}

bool build_errors_submodule(PyObject* core) {
    Ref sub = Ref::steal(PyModule_New("errors"));
    if (!sub) return false;
    // The classes are the enumerators of Exc from 0 up to the count, so the order of that enum
    // decides what the submodule shows. An exception meant for it must stand among the first
    // kErrorsModuleClassCount.
    for (int i = 0; i < kErrorsModuleClassCount; ++i) {
        const auto exc = static_cast<Exc>(i);
        if (!add_to_module(sub.get(), exception_name(exc), exception_class(exc))) return false;
    }
    // No module holds CompressionError; it is made now all the same, so that
    // raising it never needs a class made at that moment.
    exception_class(Exc::CompressionError);
    return register_submodule(core, sub.get(), "orvane._core.errors");
}

bool build_utils_submodule(PyObject* core) {
    Ref sub = Ref::steal(PyModule_New("utils"));
    if (!sub || !add_utils_functions(sub.get())) return false;
    return register_submodule(core, sub.get(), "orvane._core.utils");
}

// Fills a fresh module in a fixed order: versions, classes, submodules. `__all__` ends up in that
// same order.
bool init_core_module(PyObject* module) {
    static constexpr const char* versions[][2] = {
        {"__version__", "1.0.4-rc.2"},
        {"__ek_model_version__", "0.2.0-rc2"},
        {"__orvane_version__", "1.0.4-rc.2"},
    };
    for (const auto& [name, value] : versions) {
        Ref text = Ref::steal(PyUnicode_FromString(value));
        if (!text || !add_to_module(module, name, text.get())) return false;
    }
    // The chain stops at the first step that returns false, with that step's Python error still
    // set for the import to report.
    return add_classes(module, core_classes) &&
           build_class_submodule(module, "translator", translator_classes, "orvane._core.translator") &&
           build_class_submodule(module, "transformations", transformations_classes, "orvane.transformations") &&
           build_errors_submodule(module) && build_utils_submodule(module);
}

}  // namespace

// Checks the interpreter first, then the cache, so a second interpreter is refused rather than
// handed objects that belong to the first.
PyObject* module_entry() {
    const std::int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
    // -1 is also what GetID returns on failure, hence the look at the error state.
    if (interpreter == -1 && PyErr_Occurred()) return nullptr;
    std::int64_t expected = -1;
    // The first import, say by interpreter 0, swaps -1 for 0. When 0 imports again the swap fails
    // and loads 0 into `expected`, which matches, so it goes on. Interpreter 1 also finds 0 there,
    // which differs, and gets the ImportError.
    if (!bound_interpreter.compare_exchange_strong(expected, interpreter) && expected != interpreter) {
        return raise(module_error::other_interpreter());
    }
    if (cached_module != nullptr) return Py_NewRef(cached_module);
    // The function is handed over, not its result, so no class is made at this point.
    bind::set_internal_panic_class(internal_panic_class);
    // The class of fatal errors outside a guard, made before anything can
    // raise it, so that raising it never needs a class made at that moment.
    if (bind::fatal_error_class() == nullptr) return nullptr;
    orvane::set_interrupt_hook(bind::stop_for_signal);
    Ref module = Ref::steal(PyModule_Create(&core_module_def));
    if (!module || !init_core_module(module.get())) return nullptr;
    // Two references leave here: this one stays in the cache, the one released below goes to the
    // caller. On any earlier return the Ref drops the half-built module.
    cached_module = Py_NewRef(module.get());
    return module.release();
}

bool add_to_module(PyObject* module, const char* name, PyObject* value) {
    Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        // Only a missing `__all__` is made good; any other error of the lookup is passed on.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
        PyErr_Clear();
        // The new list is stored on the module before the append, and `all` refers to that same
        // object, so the append below shows in the module.
        all = Ref::steal(PyList_New(0));
        if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return false;
    } else if (!PyList_Check(all.get())) {
        return raise(module_error::all_not_a_list()), false;
    }
    Ref text = Ref::steal(PyUnicode_FromString(name));
    if (!text) return false;
    // Names are not checked for duplicates: adding one twice lists it twice. A failed append ends
    // in a panic rather than a Python error, so the pending error is cleared first.
    if (PyList_Append(all.get(), text.get()) < 0) {
        PyErr_Clear();
        orvane::panic("could not append __name__ to __all__");
    }
    return PyObject_SetAttrString(module, name, value) == 0;
}

}  // namespace py
