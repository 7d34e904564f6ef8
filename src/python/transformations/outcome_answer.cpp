/*
 * Turns what a Python pass returned into a native transformation outcome, in two steps.
 * read_outcome_answer matches the object against the accepted forms and collects a reason for each
 * one that does not fit; outcome_to_transformation_outcome then takes the model out of its handle.
 * outcome_from_answer joins the two and releases the Python answer in between, because the model
 * can be taken only by its last holder. Failures of the reading step travel as a pending Python
 * exception, those of the conversion as an error value, and the joined call turns both into plain
 * text.
 */
#include "python/transformations/outcome_answer.hpp"

#include <string_view>
#include <utility>

#include "python/bind/error_text.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/union_failure.hpp"
#include "python/model/model.hpp"
#include "python/transformations/action_type.hpp"
#include "python/transformations/analysis_value.hpp"

namespace py {
namespace {

using orvane::ActionType;

const PyModel* model_value_of(PyObject* o) { return bind::value_if_instance<PyModel, model_class>(o); }

bind::Ref none_as_empty(PyObject* o) { return o == Py_None ? bind::Ref() : bind::Ref::borrow(o); }

// The parts of a form, each read with its field name for the reason.
struct PartReader {
    std::string_view form;
    std::string reason;

    // Returns false in every case so that callers can write it as the last operand of a condition.
    // For form "Tuple2" and field "0" the path reads "PyTransformationOutcome::Tuple2.0".
    bool fail_field(std::string_view field, PyObject* given, std::string_view expected) {
        std::string path = "PyTransformationOutcome::";
        path += form;
        path += '.';
        path += field;
        reason = bind::field_failure_reason(path, bind::type_mismatch_reason(given, expected));
        return false;
    }
    // On success out points into the Python object, so that object must stay alive until the model
    // value has been copied.
    bool model(PyObject* o, std::string_view field, const PyModel*& out) {
        out = model_value_of(o);
        return out != nullptr || fail_field(field, o, "Model");
    }
    bool action(PyObject* o, std::string_view field, ActionType& out) {
        const std::optional<ActionType> a = action_type_of(o);
        if (!a) return fail_field(field, o, "ActionType");
        out = *a;
        return true;
    }
};

// Reads the attributes in the order model, action, analysis and stops at the first that is missing
// or of the wrong type, so the reason names one field only. An analysis of None counts as none,
// but the attribute itself must exist.
std::optional<OutcomeAnswer> read_structured(PyObject* answer, PartReader& r) {
    bind::Ref model = bind::Ref::steal(PyObject_GetAttrString(answer, "model"));
    const PyModel* m = nullptr;
    if (!model) {
        // Taking the text also clears the pending exception, so the next form is tried without a
        // stale error set.
        r.reason = bind::take_error_text();
        return std::nullopt;
    }
    if (!r.model(model.get(), "model", m)) return std::nullopt;
    bind::Ref action = bind::Ref::steal(PyObject_GetAttrString(answer, "action"));
    ActionType a{};
    if (!action) {
        r.reason = bind::take_error_text();
        return std::nullopt;
    }
    if (!r.action(action.get(), "action", a)) return std::nullopt;
    bind::Ref analysis = bind::Ref::steal(PyObject_GetAttrString(answer, "analysis"));
    if (!analysis) {
        r.reason = bind::take_error_text();
        return std::nullopt;
    }
    // The model is copied here while the local reference still keeps its Python object alive; m
    // would dangle once that reference is dropped.
    return OutcomeAnswer{*m, a, none_as_empty(analysis.get())};
}

std::optional<OutcomeAnswer> read_tuple(PyObject* answer, Py_ssize_t length, PartReader& r) {
    if (!PyTuple_Check(answer)) {
        r.reason = bind::type_mismatch_reason(answer, "tuple");
        return std::nullopt;
    }
    if (PyTuple_GET_SIZE(answer) != length) {
        // Asked for length 3 with a pair, this gives "TypeError: expected tuple of length 3, but
        // got tuple of length 2".
        r.reason = "TypeError: expected tuple of length " + std::to_string(length) + ", but got tuple of length " +
                   std::to_string(PyTuple_GET_SIZE(answer));
        return std::nullopt;
    }
    const PyModel* m = nullptr;
    ActionType a{};
    if (!r.model(PyTuple_GET_ITEM(answer, 0), "0", m) || !r.action(PyTuple_GET_ITEM(answer, 1), "1", a))
        return std::nullopt;
    return OutcomeAnswer{*m, a, length == 3 ? none_as_empty(PyTuple_GET_ITEM(answer, 2)) : bind::Ref()};
}

}  // namespace

std::optional<OutcomeAnswer> read_outcome_answer(PyObject* answer) {
    // A plain tuple has no attribute `model`: the Structured form cannot fit,
    // so the common answers skip its failed lookup (and the text of its
    // AttributeError). Only a tuple that fits no form takes the full road,
    // for the reasons of the message.
    if (PyTuple_CheckExact(answer)) {
        // Sizes other than 2 get the label "Tuple3", which does no harm: the reader is used only
        // for sizes 2 and 3, and its reason is discarded.
        PartReader quiet{PyTuple_GET_SIZE(answer) == 2 ? "Tuple2" : "Tuple3", {}};
        const Py_ssize_t size = PyTuple_GET_SIZE(answer);
        if (size == 2 || size == 3)
            if (auto read = read_tuple(answer, size, quiet)) return read;
    }
    // The reasons below must be added in the order of these names, one for each form.
    bind::UnionFailure failure("PyTransformationOutcome", {"Structured", "Tuple2", "Tuple3"});
    PartReader structured{"Structured", {}};
    if (auto read = read_structured(answer, structured)) return read;
    failure.add(structured.reason);
    PartReader pair{"Tuple2", {}};
    if (auto read = read_tuple(answer, 2, pair)) return read;
    failure.add(pair.reason);
    PartReader triple{"Tuple3", {}};
    if (auto read = read_tuple(answer, 3, triple)) return read;
    failure.add(triple.reason);
    failure.raise();
    return std::nullopt;
}

std::expected<orvane::TransformationOutcome, orvane::TransformError> outcome_to_transformation_outcome(
    OutcomeAnswer answer) {
    // Gives nothing when the model handle has another holder; the answer is a by-value parameter,
    // so its remaining handles are released on return either way.
    std::optional<orvane::Model> model = orvane::ModelHandle::take_unique(std::move(answer.model.model));
    if (!model) return std::unexpected(orvane::transform_error::model_reference_leaked());
    std::optional<orvane::AnalysisValue> analysis;
    if (answer.analysis) analysis = analysis_value_of_object(std::move(answer.analysis));
    return orvane::TransformationOutcome{std::move(*model), std::move(analysis), answer.action};
}

std::expected<orvane::TransformationOutcome, std::string> outcome_from_answer(bind::Ref answer) {
    std::optional<OutcomeAnswer> read = read_outcome_answer(answer.get());
    if (!read) return std::unexpected(bind::take_error_text());
    // The Python answer still reaches the Model object, which holds the same handle as the copy in
    // read. Without this release the handle would have two holders and the take in the next step
    // would fail.
    answer = bind::Ref();
    auto outcome = outcome_to_transformation_outcome(std::move(*read));
    if (!outcome) return std::unexpected(std::move(outcome.error().text));
    return std::move(*outcome);
}

}  // namespace py
