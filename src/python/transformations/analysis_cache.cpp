// AnalysisCache: what the passes of a run found, keyed by pass name. The
// framework hands out copies, so nothing done to an object reaches a run.
#include "python/transformations/analysis_cache.hpp"

#include <string_view>
#include <utility>

#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/module/classes.hpp"
#include "python/transformations/analysis_records.hpp"
#include "python/transformations/analysis_value.hpp"

namespace py {
namespace {

using orvane::AnalysisCache;

// The reference leads to the copy inside self and is valid only while self is alive.
AnalysisCache& cache_of(PyObject* self) { return bind::unbox<AnalysisCache>(self); }

// A null pointer means that the cache has no such entry. Otherwise the result is a new reference
// that does not depend on the pointer any more.
PyObject* value_or_none(const orvane::AnalysisValue* v) {
    return v != nullptr ? analysis_value_to_python(*v) : bind::none();
}

// Both get and the [] operator end here, so they behave alike: a missing name gives None in both
// cases, and cache["unknown"] raises no KeyError.
PyObject* lookup(PyObject* self, PyObject* key) {
    std::string_view name;
    // A key that is no string fails here, before the cache is searched.
    if (!bind::arg_str(key, "key", name)) return nullptr;
    // The pointer from find leads into the cache, so it is converted at once and not kept.
    return bind::guarded([&] { return value_or_none(cache_of(self).find(name)); });
}

constexpr char get_doc[] = "get($self, /, key)\n--\n\n";
PyObject* cache_get(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"get", {"key"}, 1};
    bind::Args<1> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    return lookup(self, a[0]);
}

// The subscript slot receives the key directly, so there is no argument list to parse as in
// cache_get.
PyObject* cache_getitem(PyObject* self, PyObject* key) { return lookup(self, key); }

// The typed getters share this step: make is called only for a record that exists, and it copies
// the record into a new Python object.
template <class Record>
PyObject* record_or_none(const Record* r, PyObject* (*make)(const Record&)) {
    return r != nullptr ? make(*r) : bind::none();
}

constexpr char max_bias_doc[] = "max_bias($self, /)\n--\n\n";
PyObject* cache_max_bias(PyObject* self, PyObject*) {
    // Each call returns a new object, so two calls give equal contents but not the same object.
    // The two getters below work in the same way.
    return bind::guarded([&] { return record_or_none(cache_of(self).max_bias(), new_max_bias); });
}

constexpr char binary_spin_info_doc[] = "binary_spin_info($self, /)\n--\n\n";
PyObject* cache_binary_spin_info(PyObject* self, PyObject*) {
    return bind::guarded([&] { return record_or_none(cache_of(self).binary_spin_info(), new_binary_spin_info); });
}

constexpr char if_else_info_doc[] = "if_else_info($self, /)\n--\n\n";
PyObject* cache_if_else_info(PyObject* self, PyObject*) {
    return bind::guarded([&] { return record_or_none(cache_of(self).if_else_info(), new_if_else_info); });
}

PyObject* cache_repr(PyObject* self) {
    return bind::guarded([&]() -> PyObject* {
        // A stored object's __repr__ that raises or returns no str leaves its
        // error set, and the text is not made.
        std::optional<std::string> text = orvane::cache_text(cache_of(self));
        if (!text) return nullptr;
        return bind::to_str(*text);
    });
}

// The garbage collector calls this to break a cycle, for example when a stored Python object
// refers back to this cache. The old contents are released when the local variable goes out of
// scope at the end, after the member has already been replaced by an empty cache.
void cache_clear(AnalysisCache& cache) noexcept {
    // Emptied first: finalizers of the dropped values see an empty cache.
    AnalysisCache dropped = std::exchange(cache, AnalysisCache{});
}

PyMethodDef cache_methods[] = {
    bind::fastcall<cache_get>("get", get_doc),
    bind::noargs<cache_max_bias>("max_bias", max_bias_doc),
    bind::noargs<cache_binary_spin_info>("binary_spin_info", binary_spin_info_doc),
    bind::noargs<cache_if_else_info>("if_else_info", if_else_info_doc),
    {},
};

}  // namespace

PyTypeObject* analysis_cache_class() {
    return bind::class_once([] {
        // The cache can hold arbitrary Python objects and so can be part of a reference cycle.
        // That is why it takes part in garbage collection, with a traverse and a clear slot;
        // without them such a cycle would never be freed.
        return bind::ClassSpec{
            .name = "AnalysisCache",
            .doc = "",
            .basicsize = sizeof(bind::Box<AnalysisCache>),
            .constructible = false,
            .gc = true,
            .slots = {
                bind::slot<bind::box_dealloc<AnalysisCache>>(Py_tp_dealloc),
                bind::traverse_slot<AnalysisCache, traverse_cache>(),
                bind::clear_slot<AnalysisCache, cache_clear>(),
                {Py_tp_methods, cache_methods},
                bind::slot<cache_getitem>(Py_mp_subscript),
                bind::slot<cache_repr>(Py_tp_repr),
            },
        };
    });
}

// The cache is taken by value and moved into the object. A caller that passes a named cache makes
// a copy, with one more reference to each stored Python object; one that is done with its cache
// should move it in.
PyObject* new_analysis_cache(AnalysisCache cache) {
    return bind::new_instance<AnalysisCache, analysis_cache_class>(std::move(cache));
}

// The pointer is borrowed from the object and must not outlive it. It is const, so a caller that
// wants to change the cache has to copy it.
const AnalysisCache* analysis_cache_of(PyObject* o) {
    return bind::value_if_instance<AnalysisCache, analysis_cache_class>(o);
}

}  // namespace py
