// AnalysisPass, TransformationPass, MetaAnalysisPass and BasePass: the
// classes that passes written in Python subclass. They carry no data; their
// members answer for optional members and refuse for required ones, after
// their arguments are checked. BasePass has no members and no constructor.
//
// The members of AnalysisPass and TransformationPass run inside the guard,
// those of MetaAnalysisPass without it; none of them can fail internally.
#include <string_view>
#include <vector>

#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/table.hpp"
#include "python/model/model.hpp"
#include "python/module/classes.hpp"
#include "python/solution/solution.hpp"
#include "python/transformations/analysis_cache.hpp"
#include "python/transformations/any_pass.hpp"
#include "python/transformations/transformations_errors.hpp"

namespace py {
namespace {

/// Runs `body` inside the guard when `Guarded`, else as it is.
template <bool Guarded, class F>
auto maybe_guarded(F&& body) {
    // The choice is made at compile time, so each getter or constructor exists in a guarded and an
    // unguarded version with the same body.
    if constexpr (Guarded)
        return bind::guarded(body);
    else
        return body();
}

// Returns what raise returns, a null result with the Python error set, so callers can hand it
// straight back to the interpreter.
PyObject* not_implemented(std::string_view member, std::string_view what) {
    return raise(orvane::transform_error::not_implemented(member, what));
}

// The constructor takes any arguments and ignores them, so a subclass may
// define __init__ with parameters of its own.
template <bool Guarded>
PyObject* pass_new(PyTypeObject* tp, PyObject*, PyObject*) {
    // Allocates through the type being instantiated, so an instance of a Python subclass gets the
    // size that subclass needs. There are no C++ members to construct afterwards.
    return maybe_guarded<Guarded>([&] { return tp->tp_alloc(tp, 0); });
}

// Reading the name on the base class raises, so a Python pass has to define its own name
// attribute.
template <bool Guarded>
PyObject* pass_get_name(PyObject*, void*) {
    return maybe_guarded<Guarded>([] { return not_implemented("name", "property"); });
}

// requires and invalidates: no names.
template <bool Guarded>
PyObject* pass_get_no_names(PyObject*, void*) {
    // A new list on each read keeps a caller's changes away from other passes.
    return maybe_guarded<Guarded>([] { return PyList_New(0); });
}

// Gives true for an AnalysisCache; otherwise the right-hand side sets the argument error and makes
// the result false. Callers then just return null.
bool arg_cache(PyObject* o) {
    return analysis_cache_of(o) != nullptr || bind::fail_arg_type("cache", o, "AnalysisCache");
}

constexpr char run_doc[] = "run($self, /, model, cache)\n--\n\n";
// Shared by AnalysisPass and TransformationPass. The arguments are checked first, so calling the
// base method with a wrong model or cache reports that argument, and only a well-formed call
// reaches the not-implemented error.
PyObject* pass_run(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<2> params{"run", {"model", "cache"}, 2};
    bind::Args<2> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    // The comma expression sets the error and then yields a null pointer, since the result of
    // fail_arg_type is not itself the method's return value.
    if (model_of(a[0]) == nullptr) return bind::fail_arg_type("model", a[0], "Model"), nullptr;
    if (!arg_cache(a[1])) return nullptr;
    return bind::guarded([] { return not_implemented("run", "method"); });
}

constexpr char backwards_doc[] = "backwards($self, /, solution, cache)\n--\n\n";
// Follows the same order as run: count and names of the arguments, then the solution, then the
// cache, then the refusal. A subclass that leaves backwards out therefore fails when it is called,
// not when the pass is created.
PyObject* pass_backwards(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<2> params{"backwards", {"solution", "cache"}, 2};
    bind::Args<2> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    if (solution_of(a[0]) == nullptr) return bind::fail_arg_type("solution", a[0], "Solution"), nullptr;
    if (!arg_cache(a[1])) return nullptr;
    return bind::guarded([] { return not_implemented("backwards", "method"); });
}

// The pass list is read as the pass union, without the override check.
constexpr char meta_run_doc[] = "run($self, /, pipeline, cache)\n--\n\n";
// The list is converted into native passes purely to check it; the vector is dropped on return and
// no pass is run. The refusal at the end is raised without the guard, in line with this class's
// other members.
PyObject* meta_pass_run(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<2> params{"run", {"pipeline", "cache"}, 2};
    bind::Args<2> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    std::vector<orvane::AnyPass> pipeline;
    // The short circuit matters: when the pass list is bad its error is already set, and checking
    // the cache as well could replace it.
    if (!arg_any_passes(a[0], "pipeline", pipeline) || !arg_cache(a[1])) return nullptr;
    return not_implemented("run", "method");
}

PyGetSetDef analysis_pass_getset[] = {
    bind::getter<pass_get_name<true>>("name", nullptr),
    bind::getter<pass_get_no_names<true>>("requires", nullptr),
    {},
};

PyMethodDef analysis_pass_methods[] = {
    bind::fastcall<pass_run>("run", run_doc),
    {},
};

// The same getter serves requires and invalidates, so a transformation pass that defines neither
// asks for no analyses and declares none invalidated.
PyGetSetDef transformation_pass_getset[] = {
    bind::getter<pass_get_name<true>>("name", nullptr),
    bind::getter<pass_get_no_names<true>>("requires", nullptr),
    bind::getter<pass_get_no_names<true>>("invalidates", nullptr),
    {},
};

PyMethodDef transformation_pass_methods[] = {
    bind::fastcall<pass_run>("run", run_doc),
    bind::fastcall<pass_backwards>("backwards", backwards_doc),
    {},
};

// Uses the unguarded versions of the getters; the template argument here and the one in the
// class's Py_tp_new slot have to agree to keep the class uniform.
PyGetSetDef meta_analysis_pass_getset[] = {
    bind::getter<pass_get_name<false>>("name", nullptr),
    bind::getter<pass_get_no_names<false>>("requires", nullptr),
    {},
};

PyMethodDef meta_analysis_pass_methods[] = {
    bind::fastcall<meta_pass_run>("run", meta_run_doc),
    {},
};

}  // namespace

// The size is that of a bare Python object because instances carry no native state. A subclass
// overrides the members by ordinary Python attribute lookup, which finds its own definitions
// before the ones in these tables.
PyTypeObject* analysis_pass_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "AnalysisPass",
            .doc = "AnalysisPass(*args, **kwargs)\n--\n\n",
            .basicsize = sizeof(PyObject),
            .subclassable = true,
            .slots = {
                bind::slot<pass_new<true>>(Py_tp_new),
                {Py_tp_getset, analysis_pass_getset},
                {Py_tp_methods, analysis_pass_methods},
            },
        };
    });
}

PyTypeObject* transformation_pass_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "TransformationPass",
            .doc = "TransformationPass(*args, **kwargs)\n--\n\n",
            .basicsize = sizeof(PyObject),
            .subclassable = true,
            .slots = {
                bind::slot<pass_new<true>>(Py_tp_new),
                {Py_tp_getset, transformation_pass_getset},
                {Py_tp_methods, transformation_pass_methods},
            },
        };
    });
}

PyTypeObject* meta_analysis_pass_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "MetaAnalysisPass",
            .doc = "MetaAnalysisPass(*args, **kwargs)\n--\n\n",
            .basicsize = sizeof(PyObject),
            .subclassable = true,
            .slots = {
                bind::slot<pass_new<false>>(Py_tp_new),
                {Py_tp_getset, meta_analysis_pass_getset},
                {Py_tp_methods, meta_analysis_pass_methods},
            },
        };
    });
}

// Can be subclassed but not constructed itself, and supplies no slots, so a subclass gets no
// default name, requires or run from it.
PyTypeObject* base_pass_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "BasePass",
            .basicsize = sizeof(PyObject),
            .subclassable = true,
            .constructible = false,
        };
    });
}

}  // namespace py
