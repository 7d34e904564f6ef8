// The TypeError of a value that fits no variant of a union of forms.
//
//   bind::UnionFailure failure("PyTransformationOutcome", variants);
//   failure.add(bind::take_error_text());   // one reason per variant, in order
//   return failure.raise();
//
// Its text: "failed to extract enum {union} ('{v1} | {v2} | ...')" followed,
// for each variant in order, by "\n- variant {v} ({v}): {reason}".
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "python/bind/python.hpp"

namespace bind {

class UnionFailure {
public:
    UnionFailure(std::string_view union_name, std::initializer_list<std::string_view> variants);

    /// The reason the next variant failed.
    void add(std::string_view reason);
    /// The whole text; variants without a reason are left out.
    [[nodiscard]] std::string text() const;
    /// Raises TypeError with the text; returns nullptr.
    std::nullptr_t raise() const;

private:
    std::string_view union_name_;
    std::vector<std::string_view> variants_;
    std::vector<std::string> reasons_;
};

/// "TypeError: '{type of given}' object cannot be converted to '{expected}'".
std::string type_mismatch_reason(PyObject* given, std::string_view expected);
/// "TypeError: failed to extract field {field}, caused by {cause}".
std::string field_failure_reason(std::string_view field, std::string_view cause);

}  // namespace bind
