// orvane._core.ModelMetadata: a shared map from text keys to Python objects.
//
// Members run without the call guard: a fatal error here (a busy or poisoned
// map) reaches Python as the binding layer's own fatal-error exception.
// References leave the map while it is locked but are dropped, and values
// are turned into text, only after it is released: a finalizer or a
// `__str__` that reaches the same map finds it free.
#include "python/model/model_metadata.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/table.hpp"
#include "python/module/classes.hpp"

namespace py {
namespace {

using bind::Ref;

using Entries = std::vector<std::pair<std::string, Ref>>;

// The reference points into the Python object, so it is valid while the caller holds `self`.
const MetadataHandle& map_of(PyObject* self) { return bind::unbox<MetadataHandle>(self); }

/// New references to every entry, in the map's walk order.
Entries snapshot(const MetadataHandle& map) {
    // Declared before the lock, so it is destroyed after it: if adding an entry throws, the map is
    // unlocked first and the references collected so far are dropped afterwards.
    Entries out;
    auto m = map.read();
    out.reserve(m->size());
    for (const auto& [key, value] : *m) out.emplace_back(key, value);
    return out;
}

/// The stored object (a new reference) or None.
PyObject* lookup(PyObject* self, std::string_view key) {
    // The new reference is taken under the lock, so a concurrent removal cannot free the value
    // between finding and returning it. A missing key yields None rather than a KeyError, which
    // also holds for subscripting.
    auto m = map_of(self).read();
    const auto it = m->find(key);
    return it == m->end() ? bind::none() : Py_NewRef(it->second.get());
}

void store(PyObject* self, std::string_view key, PyObject* value) {
    // Lives outside the locked block so that the old value's last reference, and with it a
    // possible finalizer, goes after the map is unlocked. Dropping it inside would let that
    // finalizer meet a locked map.
    Ref replaced;
    {
        auto m = map_of(self).write();
        const auto it = m->find(key);
        if (it == m->end()) {
            // The key is copied because the view does not own its text, while the entry outlives
            // the call.
            m->emplace(std::string(key), Ref::borrow(value));
        } else {
            replaced = std::move(it->second);
            it->second = Ref::borrow(value);
        }
    }
}

// Removing an absent key does nothing, so `del metadata[key]` raises no KeyError. A present value
// is moved out before the erase, which leaves its release to the end of the function, past the
// lock.
void remove(PyObject* self, std::string_view key) {
    Ref removed;
    {
        auto m = map_of(self).write();
        const auto it = m->find(key);
        if (it == m->end()) return;
        removed = std::move(it->second);
        m->erase(it);
    }
}

/// str(value) as UTF-8. A failing str() is reported to the unraisable hook
/// and replaced by a placeholder naming the type; an interrupt there is kept
/// for the entry, which raises it.
std::string value_text(PyObject* value) {
    Ref text = Ref::steal(PyObject_Str(value));
    if (!text) {
        // Comes before the ordinary handling, so that a fatal error raised inside `__str__` is
        // passed on instead of being reduced to a placeholder.
        bind::resume_fatal_error_if_any();
        Ref failure = Ref::steal(PyErr_GetRaisedException());
        if (!bind::keep_for_entry(failure)) {
            // PyErr_GetRaisedException cleared the error indicator, and PyErr_WriteUnraisable
            // reports what the indicator holds, so the exception is put back first.
            PyErr_SetRaisedException(failure.release());
            PyErr_WriteUnraisable(value);
        }
        return std::string("<unprintable ") + _PyType_Name(Py_TYPE(value)) + " object>";
    }
    Py_ssize_t size = 0;
    // The UTF-8 data belongs to `text`, so it is copied before `text` is released. Passing the
    // size keeps embedded null characters.
    if (const char* data = PyUnicode_AsUTF8AndSize(text.get(), &size)) return std::string(data, std::size_t(size));
    PyErr_Clear();  // lone surrogates: replace what UTF-8 cannot hold
    Ref bytes = Ref::steal(PyUnicode_AsEncodedString(text.get(), "utf-8", "replace"));
    if (!bytes) {
        PyErr_Clear();
        // Should the replacing encoder fail as well, the value is shown as empty text and no
        // exception stays set.
        return {};
    }
    return std::string(PyBytes_AS_STRING(bytes.get()), std::size_t(PyBytes_GET_SIZE(bytes.get())));
}

/// "{'k': 'v', ...}" wrapped at 80 columns (UTF-8 bytes); a line that would
/// pass column 80 starts anew, indented by two.
std::string metadata_text(const Entries& entries) {
    std::string out = "{";
    std::size_t column = 1;
    bool first = true;
    std::string item;
    for (const auto& [key, value] : entries) {
        item.clear();
        item += '\'';
        item += key;
        item += "': '";
        item += value_text(value.get());
        item += '\'';
        // Column the line would reach with this item; the 2 stands for the ", " before every item
        // but the first. With two items of 8 bytes, such as 'a': 'b', the first gives 1 + 8 = 9
        // and the second 9 + 2 + 8 = 19.
        const std::size_t needed = column + (first ? 0 : 2) + item.size();
        // At column 70 an item of 9 bytes needs 70 + 2 + 9 = 81, so it moves to a new line and the
        // column becomes 2 + 9 = 11. An item is not split, so one longer than 78 bytes still
        // passes column 80 on its own line.
        if (needed > 80) {
            out += first ? "\n  " : ",\n  ";
            column = 2 + item.size();
        } else {
            if (!first) out += ", ";
            column = needed;
        }
        out += item;
        first = false;
    }
    out += "}";
    return out;
}

// On failure the exception is set and `key` must not be used. The view owns nothing, so callers
// use it while the argument object is still held.
bool key_arg(PyObject* o, std::string_view& key) { return bind::arg_str(o, "key", key); }

// ---------------------------------------------------------------------------
// Members

PyObject* metadata_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
    static const bind::Params<0> params{"ModelMetadata", {}};
    bind::Args<0> a;
    if (!params.parse_call(args, kwargs, a)) return nullptr;
    // Each call makes a fresh map of its own; sharing a map goes through new_model_metadata.
    // Passing `tp` on lets a subclass create instances of itself.
    return bind::box_new<MetadataHandle>(tp, MetadataHandle::make());
}

constexpr char get_item_doc[] = "get_item($self, key)\n--\n\n";
PyObject* metadata_get_item(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"get_item", {"key"}, 1};
    bind::Args<1> a;
    std::string_view key;
    // The order matters: a[0] is filled in by the parse, so the key is read after that has
    // succeeded.
    if (!params.parse(args, nargs, kwnames, a) || !key_arg(a[0], key)) return nullptr;
    return lookup(self, key);
}

constexpr char set_item_doc[] = "set_item($self, key, value)\n--\n\n";
PyObject* metadata_set_item(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<2> params{"set_item", {"key", "value"}, 2};
    bind::Args<2> a;
    std::string_view key;
    if (!params.parse(args, nargs, kwnames, a) || !key_arg(a[0], key)) return nullptr;
    store(self, key, a[1]);
    return bind::none();
}

constexpr char del_item_doc[] = "del_item($self, key)\n--\n\n";
PyObject* metadata_del_item(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"del_item", {"key"}, 1};
    bind::Args<1> a;
    std::string_view key;
    if (!params.parse(args, nargs, kwnames, a) || !key_arg(a[0], key)) return nullptr;
    remove(self, key);
    return bind::none();
}

constexpr char to_dict_doc[] = "to_dict($self)\n--\n\n";
PyObject* metadata_to_dict(PyObject* self, PyObject*) {
    // The snapshot owns a reference to each value, so the dict is built with the map unlocked and
    // shows the entries of one moment, whatever changes meanwhile. The values themselves are
    // shared with the map, not copied.
    const Entries entries = snapshot(map_of(self));
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) return nullptr;
    for (const auto& [key, value] : entries) {
        Ref text = Ref::steal(bind::to_str(key));
        if (!text || PyDict_SetItem(dict.get(), text.get(), value.get()) < 0) return nullptr;
    }
    return dict.release();
}

PyObject* metadata_subscript(PyObject* self, PyObject* key) {
    std::string_view k;
    if (!key_arg(key, k)) return nullptr;
    return lookup(self, k);
}

/// Sequence access by position hands the index to item access like any key.
PyObject* metadata_item(PyObject* self, Py_ssize_t index) {
    // Reached through PySequence_GetItem and the old iteration protocol; `metadata[0]` uses the
    // mapping slot instead. Both end in the same key check.
    Ref key = Ref::steal(PyLong_FromSsize_t(index));
    if (!key) return nullptr;
    return metadata_subscript(self, key.get());
}

int metadata_ass_subscript(PyObject* self, PyObject* key, PyObject* value) {
    std::string_view k;
    if (!key_arg(key, k)) return -1;
    // CPython calls this slot with a null value for `del metadata[key]`.
    if (value == nullptr)
        remove(self, k);
    else
        store(self, k, value);
    return 0;
}

Py_ssize_t metadata_len(PyObject* self) { return static_cast<Py_ssize_t>(map_of(self).read()->size()); }

int metadata_contains(PyObject* self, PyObject* key) {
    std::string_view k;
    if (!key_arg(key, k)) return -1;
    auto m = map_of(self).read();
    return m->find(k) != m->end() ? 1 : 0;
}

// Serves both str() and repr(). The snapshot is complete before metadata_text starts, since that
// runs the `__str__` of the values.
PyObject* metadata_str(PyObject* self) {
    const std::string text = metadata_text(snapshot(map_of(self)));
    return bind::to_str(text);
}

constexpr char metadata_doc[] = "ModelMetadata()\n--\n\n";

int metadata_visit(const MetadataHandle& map, visitproc visit, void* arg) noexcept {
    return visit_metadata(map, visit, arg);
}
void metadata_clear(MetadataHandle& map) noexcept { clear_metadata(map); }

PyMethodDef metadata_methods[] = {
    bind::fastcall<metadata_get_item>("get_item", get_item_doc),
    bind::fastcall<metadata_set_item>("set_item", set_item_doc),
    bind::fastcall<metadata_del_item>("del_item", del_item_doc),
    bind::noargs<metadata_to_dict>("to_dict", to_dict_doc),
    {},
};

}  // namespace

int visit_metadata(const MetadataHandle& map, visitproc visit, void* arg) noexcept {
    // The collector subtracts one from a value's reference count per visit. A map with two holders
    // has one reference per value, so visits from both would subtract two and make a live value
    // look unreachable.
    if (map.use_count() != 1) return 0;
    // Py_VISIT returns from this function as soon as the visitor reports a nonzero result.
    for (const auto& [key, value] : map.unlocked_view()) Py_VISIT(value.get());
    return 0;
}

void clear_metadata(MetadataHandle& map) noexcept {
    // Taking the write lock of a busy or poisoned map is a fatal error, and nothing may escape a
    // noexcept function, so these cases leave before write().
    if (map.use_count() != 1 || map.locked() || map.poisoned()) return;
    MetadataMap dropped;  // destroyed after the guard below releases the map
    {
        auto m = map.write();
        // The swap leaves a valid, empty map behind, which is what a finalizer of one of the
        // dropped values then sees.
        dropped.swap(*m);
    }
}

PyTypeObject* model_metadata_class() {
    // The class takes part in garbage collection because a stored value can refer back to the
    // object holding the map. Length is registered for both the mapping and the sequence protocol,
    // and one function serves str and repr.
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.ModelMetadata",
            .doc = metadata_doc,
            .basicsize = sizeof(bind::Box<MetadataHandle>),
            .subclassable = true,
            .gc = true,
            .slots = {
                bind::slot<metadata_new>(Py_tp_new),
                bind::slot<bind::box_dealloc<MetadataHandle>>(Py_tp_dealloc),
                bind::traverse_slot<MetadataHandle, metadata_visit>(),
                bind::clear_slot<MetadataHandle, metadata_clear>(),
                {Py_tp_methods, metadata_methods},
                bind::slot<metadata_subscript>(Py_mp_subscript),
                bind::slot<metadata_ass_subscript>(Py_mp_ass_subscript),
                bind::slot<metadata_len>(Py_mp_length),
                bind::slot<metadata_len>(Py_sq_length),
                bind::slot<metadata_item>(Py_sq_item),
                bind::slot<metadata_contains>(Py_sq_contains),
                bind::slot<metadata_str>(Py_tp_str),
                bind::slot<metadata_str>(Py_tp_repr),
            },
        };
    });
}

PyObject* new_model_metadata(const MetadataHandle& map) {
    return bind::new_instance<MetadataHandle, model_metadata_class>(map);
}

const MetadataHandle* model_metadata_of(PyObject* o) {
    return bind::value_if_instance<MetadataHandle, model_metadata_class>(o);
}

}  // namespace py
