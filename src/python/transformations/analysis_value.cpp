#include "python/transformations/analysis_value.hpp"

#include <variant>

#include "core/panic.hpp"

#include "python/transformations/analysis_records.hpp"

namespace py {
namespace {

using orvane::AnalysisValue;
using orvane::ForeignValue;

void retain_object(void* o) noexcept { Py_INCREF(static_cast<PyObject*>(o)); }
void release_object(void* o) noexcept { Py_DECREF(static_cast<PyObject*>(o)); }

// The text of a stored object is its __repr__(); a failure (a raise, a
// non-str result) leaves the Python error set for the caller to raise.
bool object_text(void* o, std::string& out) {
    bind::Ref repr = bind::Ref::steal(PyObject_Repr(static_cast<PyObject*>(o)));
    if (!repr) return false;
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(repr.get(), &size);
    if (data == nullptr) return false;
    out.append(data, static_cast<std::size_t>(size));
    return true;
}

constexpr ForeignValue::Ops python_object_ops{retain_object, release_object, object_text};

}  // namespace

AnalysisValue analysis_value_of_object(bind::Ref object) {
    ORVANE_CHECK(object, "an analysis value made of no object");
    return ForeignValue(object.release(), python_object_ops);
}

PyObject* object_of_value(const AnalysisValue& v) {
    const auto* foreign = std::get_if<ForeignValue>(&v);
    if (foreign == nullptr || &foreign->ops() != &python_object_ops) return nullptr;
    return static_cast<PyObject*>(foreign->object());
}

PyObject* analysis_value_to_python(const AnalysisValue& v) {
    return std::visit(
        [&v](const auto& value) -> PyObject* {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, orvane::MaxBias>) {
                return new_max_bias(value);
            } else if constexpr (std::is_same_v<T, orvane::BinarySpinInfo>) {
                return new_binary_spin_info(value);
            } else if constexpr (std::is_same_v<T, orvane::IfElseInfo>) {
                return new_if_else_info(value);
            } else {
                PyObject* object = object_of_value(v);
                if (object == nullptr) orvane::panic("an analysis value of an unknown kind reached Python");
                return Py_NewRef(object);
            }
        },
        v);
}

int traverse_cache(const orvane::AnalysisCache& cache, visitproc visit, void* arg) noexcept {
    for (const auto& [key, value] : cache.entries()) Py_VISIT(object_of_value(value));
    for (const auto& replaced : cache.replaced()) Py_VISIT(object_of_value(replaced.value));
    return 0;
}

}  // namespace py
