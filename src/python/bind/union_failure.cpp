/*
 * Collects one reason per failed variant and joins them into a single TypeError text. Reasons pair
 * with variants purely by position, so add must be called in variant order. Nothing is formatted
 * until text or raise runs.
 */
#include "python/bind/union_failure.hpp"

#include "python/bind/raise.hpp"

namespace bind {

// The names are kept as views, so their characters must outlive this object; add copies its
// reason, so a temporary will do there.
UnionFailure::UnionFailure(std::string_view union_name, std::initializer_list<std::string_view> variants)
    : union_name_(union_name), variants_(variants) {
    reasons_.reserve(variants_.size());
}

void UnionFailure::add(std::string_view reason) { reasons_.emplace_back(reason); }

std::string UnionFailure::text() const {
    std::string out = "failed to extract enum ";
    out += union_name_;
    out += " ('";
    for (std::size_t i = 0; i < variants_.size(); ++i) {
        if (i > 0) out += " | ";
        out += variants_[i];
    }
    out += "')";
    // Stops at the shorter list: variants A and B with the single reason "x" give one line, "-
    // variant A (A): x".
    for (std::size_t i = 0; i < reasons_.size() && i < variants_.size(); ++i) {
        out += "\n- variant ";
        out += variants_[i];
        out += " (";
        out += variants_[i];
        out += "): ";
        out += reasons_[i];
    }
    return out;
}

std::nullptr_t UnionFailure::raise() const { return bind::raise(PyExc_TypeError, text()); }

std::string type_mismatch_reason(PyObject* given, std::string_view expected) {
    std::string out = "TypeError: '";
    // _PyType_Name drops the module part, so "decimal.Decimal" appears as "Decimal".
    out += _PyType_Name(Py_TYPE(given));
    out += "' object cannot be converted to '";
    out += expected;
    out += '\'';
    return out;
}

std::string field_failure_reason(std::string_view field, std::string_view cause) {
    std::string out = "TypeError: failed to extract field ";
    out += field;
    out += ", caused by ";
    out += cause;
    return out;
}

}  // namespace bind
