/*
 * Lets the core hold Python objects as foreign values by pairing the object pointer with a table
 * of functions that take a reference, drop one and give the text. The address of that table also
 * marks the origin: a value is turned back into a Python object only if it carries this very
 * table. Taking and dropping references does not acquire the interpreter lock here, so copies and
 * drops of such values need a thread that already holds it.
 */
#include "python/transformations/foreign_object.hpp"

#include <charconv>
#include <cstdint>
#include <string>

#include "core/panic.hpp"

namespace py {
namespace {

void retain_object(void* o) noexcept { Py_INCREF(static_cast<PyObject*>(o)); }
void release_object(void* o) noexcept { Py_DECREF(static_cast<PyObject*>(o)); }

// The text of an object is its __repr__(); a failure (a raise, a non-str
// result) leaves the Python error set for the caller to raise.
bool object_text(void* o, std::string& out) {
    // The UTF-8 data belongs to the str, so the Ref must live until the bytes are appended.
    bind::Ref repr = bind::Ref::steal(PyObject_Repr(static_cast<PyObject*>(o)));
    if (!repr) return false;
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(repr.get(), &size);
    if (data == nullptr) return false;
    out.append(data, static_cast<std::size_t>(size));
    return true;
}

constexpr orvane::ForeignValue::Ops python_object_ops{retain_object, release_object, object_text};

}  // namespace

orvane::ForeignValue foreign_object(bind::Ref object) {
    ORVANE_CHECK(object, "a foreign value made of no object");
    // The reference passes from the Ref to the foreign value without a new count, so it is dropped
    // once, through release_object.
    return orvane::ForeignValue(object.release(), python_object_ops);
}

PyObject* object_of_foreign(const orvane::ForeignValue& v) noexcept {
    return &v.ops() == &python_object_ops ? static_cast<PyObject*>(v.object()) : nullptr;
}

void append_object_address(std::string& out, const PyObject* object) {
    // A byte takes two hex digits, so an 8-byte address needs at most 16 and the buffer cannot run
    // out. to_chars writes no terminator, which is why the end pointer bounds the append; address
    // 255 gives "Py(0xff)".
    char digits[2 * sizeof(std::uintptr_t)];
    const auto address = reinterpret_cast<std::uintptr_t>(object);
    const auto end = std::to_chars(digits, digits + sizeof digits, address, 16).ptr;
    out += "Py(0x";
    out.append(digits, end);
    out += ')';
}

}  // namespace py
