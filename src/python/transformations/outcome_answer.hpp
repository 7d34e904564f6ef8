// The answer of a Python transformation pass and its native outcome.
//
// A pass answers its run in one of three forms, tried in order: Structured
// (any object with the attributes model, action and analysis, such as a
// TransformationOutcome), Tuple2 (model, action) and Tuple3 (model, action,
// analysis). The answer holds the model's handles, not a copy; the native
// outcome takes the model out of its handle, which only the last holder can.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "python/bind/python.hpp"
#include "python/bind/ref.hpp"
#include "python/model/model_class.hpp"
#include "transformations/transform_error.hpp"
#include "transformations/transformation_outcome.hpp"

namespace py {

struct OutcomeAnswer {
    PyModel model;              ///< the model and metadata handles
    orvane::ActionType action;  ///< any value: the executor narrows them
    bind::Ref analysis;         ///< empty: none
};

/// Reads `answer` as the first form that fits; nothing with TypeError
/// "failed to extract enum PyTransformationOutcome ('Structured | Tuple2 |
/// Tuple3')" and one line per form with its reason set when none does.
/// A FatalError raised by an attribute comes back as a fatal error.
std::optional<OutcomeAnswer> read_outcome_answer(PyObject* answer);

/// Takes the model out of its handle, drops the metadata handle and keeps
/// the analysis as a Python analysis value. The handle must have no other
/// holder and must not be poisoned, else model_reference_leaked (the handle
/// is given up either way). Release every other Python reference to the
/// model first.
std::expected<orvane::TransformationOutcome, orvane::TransformError> outcome_to_transformation_outcome(
    OutcomeAnswer answer);

/// Both steps for a pass's answer, which is released between them. The
/// failure is the pass error's message: the text of the reading error
/// ("TypeError: failed to extract enum ...") or of the conversion's.
std::expected<orvane::TransformationOutcome, std::string> outcome_from_answer(bind::Ref answer);

}  // namespace py
