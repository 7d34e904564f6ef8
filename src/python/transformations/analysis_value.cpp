/*
 * Carries analysis values between the core and Python. A Python object goes in as a foreign value
 * and comes out as the same object, while the core's own records come out as new objects of their
 * classes. The garbage collector's traversal uses the same unwrapping to find the Python objects
 * in a cache.
 */
#include "python/transformations/analysis_value.hpp"

#include <utility>
#include <variant>

#include "core/panic.hpp"

#include "python/transformations/analysis_records.hpp"
#include "python/transformations/foreign_object.hpp"

namespace py {

using orvane::AnalysisValue;
using orvane::ForeignValue;

AnalysisValue analysis_value_of_object(bind::Ref object) {
    return foreign_object(std::move(object));
}

PyObject* object_of_value(const AnalysisValue& v) {
    // The result is borrowed: the value keeps its reference, and a caller that returns the object
    // must add one.
    const auto* foreign = std::get_if<ForeignValue>(&v);
    return foreign != nullptr ? object_of_foreign(*foreign) : nullptr;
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
                // This branch takes whatever is not a record. A value without a Python object here
                // breaks an invariant of the program, so it stops instead of raising.
                if (object == nullptr) orvane::panic("an analysis value of an unknown kind reached Python");
                return Py_NewRef(object);
            }
        },
        v);
}

int traverse_cache(const orvane::AnalysisCache& cache, visitproc visit, void* arg) noexcept {
    // Py_VISIT skips the null that records give, and returns from this function at once if the
    // visitor reports a nonzero value.
    for (const auto& [key, value] : cache.entries()) Py_VISIT(object_of_value(value));
    // Replaced values still own references. If they were left out, the collector would count too
    // few and keep the cycles through them alive.
    for (const auto& replaced : cache.replaced()) Py_VISIT(object_of_value(replaced.value));
    return 0;
}

}  // namespace py
