/*
 * Translates passes between three forms: Python objects, the AnyPass union, and the pass nodes of
 * the core. Reading tries the variants table row by row and gathers a reason for each row that
 * does not fit; the argument readers add the parameter name to that error. Nodes are then built
 * from the union, singly or as a list. Passes written in Python travel as a reference to their
 * object, while the built-in ones travel as their settings and are built anew on the other side.
 */
#include "python/transformations/any_pass.hpp"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "core/panic.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/error_text.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/union_failure.hpp"
#include "python/module/classes.hpp"
#include "python/transformations/builtin_passes.hpp"
#include "python/transformations/foreign_object.hpp"
#include "python/transformations/if_else_object.hpp"
#include "python/transformations/pipeline_object.hpp"
#include "python/transformations/python_pass_adapters.hpp"
#include "transformations/binary_spin_pass.hpp"
#include "transformations/change_sense_pass.hpp"
#include "transformations/max_bias_analysis.hpp"

namespace py {
namespace {

using orvane::AnyPass;

/// A variant's reading of an object of its class; nothing with the error set.
using ReadVariant = std::optional<AnyPass> (*)(PyObject* o);

// One row of the union: name is the variant as error texts show it, class_name the class that was
// expected. The reader may be called only with an object that passed the instance check against
// the class from class_getter.
struct Variant {
    const char* name;
    const char* class_name;
    PyTypeObject* (*class_getter)();
    ReadVariant read;
};

/// A union value holding variant V made of `args`, built in place (moving a
/// union value trips the sanitized build's uninitialized-value warnings).
template <class V, class... A>
std::optional<AnyPass> any_pass_of(A&&... args) {
    // MaxBias serves as the starting variant because it can be made without arguments; emplace
    // then replaces it with V inside the same optional.
    std::optional<AnyPass> out(std::in_place, decltype(AnyPass::value)(std::in_place_type<orvane::any_pass::MaxBias>));
    out->value.template emplace<V>(std::forward<A>(args)...);
    return out;
}

template <class V>
std::optional<AnyPass> read_python_pass(PyObject* o) {
    // The union value holds its own reference to the object, so it stays usable after the caller
    // has dropped o.
    return any_pass_of<V>(foreign_object(bind::Ref::borrow(o)));
}

std::optional<AnyPass> read_change_sense(PyObject* o) {
    // The pointer is used without a null check. This relies on read_any_pass having checked the
    // class first, as do the readers for BinarySpin and IfElse.
    return any_pass_of<orvane::any_pass::ChangeSense>(change_sense_pass_of(o)->sense());
}

// The object is ignored, as this variant has no settings to read from it.
std::optional<AnyPass> read_max_bias(PyObject*) { return any_pass_of<orvane::any_pass::MaxBias>(); }

std::optional<AnyPass> read_binary_spin(PyObject* o) {
    const orvane::BinarySpinPass* pass = binary_spin_pass_of(o);
    return any_pass_of<orvane::any_pass::BinarySpin>(pass->vtype(), pass->prefix());
}

std::optional<AnyPass> read_if_else(PyObject* o) { return any_pass_of<orvane::any_pass::IfElse>(if_else_pass_of(o)); }

// The order decides: an object that is an instance of two of these classes is read as the earlier
// one. The names must also match, in the same order, the list that read_any_pass gives to its
// failure report.
constexpr Variant variants[] = {
    {"PyAnalysisPass", "AnalysisPass", analysis_pass_class, read_python_pass<orvane::any_pass::PyAnalysisPass>},
    {"PyTransformationPass", "TransformationPass", transformation_pass_class,
     read_python_pass<orvane::any_pass::PyTransformationPass>},
    {"PyPipeline", "Pipeline", pipeline_class, read_python_pass<orvane::any_pass::PyPipeline>},
    {"PyMetaAnalysisPass", "MetaAnalysisPass", meta_analysis_pass_class,
     read_python_pass<orvane::any_pass::PyMetaAnalysisPass>},
    {"ChangeSense", "ChangeSensePass", change_sense_pass_class, read_change_sense},
    {"MaxBias", "MaxBiasAnalysis", max_bias_analysis_class, read_max_bias},
    {"BinarySpin", "BinarySpinPass", binary_spin_pass_class, read_binary_spin},
    {"IfElse", "IfElsePass", if_else_pass_class, read_if_else},
};

std::string variant_reason(const Variant& v, std::string_view cause) {
    // For the Pipeline row, the field named in the reason is AnyPass::PyPipeline.0.
    return bind::field_failure_reason(std::string("AnyPass::") + v.name + ".0", cause);
}

}  // namespace

std::optional<AnyPass> read_any_pass(PyObject* o) {
    bind::UnionFailure failure("AnyPass", {"PyAnalysisPass", "PyTransformationPass", "PyPipeline",
                                           "PyMetaAnalysisPass", "ChangeSense", "MaxBias", "BinarySpin", "IfElse"});
    for (const Variant& v : variants) {
        PyTypeObject* cls = v.class_getter();
        // A class that cannot be created is not a mismatch. Its own error stays set and ends the
        // search, instead of becoming one of the collected reasons.
        if (cls == nullptr) return std::nullopt;
        if (bind::is_instance(o, cls)) {
            if (auto read = v.read(o)) return read;
            // Taking the text also clears the pending error, so the next row starts without one. A
            // reader that fails therefore does not end the search by itself.
            failure.add(variant_reason(v, bind::take_error_text()));
            continue;
        }
        failure.add(variant_reason(v, bind::type_mismatch_reason(o, v.class_name)));
    }
    // Getting here means that all eight rows refused the object, and the raised error carries one
    // reason for each of them.
    failure.raise();
    return std::nullopt;
}

std::optional<AnyPass> arg_any_pass(PyObject* o, const char* name) {
    std::optional<AnyPass> pass = read_any_pass(o);
    // The error from the union is already set; this only ties it to the parameter, so callers must
    // not raise another.
    if (!pass) bind::rewrap_arg_error(name);
    return pass;
}

bool arg_any_passes(PyObject* o, const char* name, std::vector<AnyPass>& out) {
    // The items are gathered in a local vector, so a bad item in the middle leaves the caller's
    // list as it was.
    std::vector<AnyPass> read;
    // The length only saves reallocations; the vector still grows if more items arrive.
    read.reserve(bind::known_length(o));
    const bool ok = bind::for_each_item(o, name, [&](PyObject* item) {
        // Returning false stops the iteration with the item's error set, which names the whole
        // argument.
        std::optional<AnyPass> pass = arg_any_pass(item, name);
        if (!pass) return false;
        read.push_back(std::move(*pass));
        return true;
    });
    // Success replaces what was in out, unlike pass_nodes_of, which appends.
    if (ok) out = std::move(read);
    return ok;
}

// The union is taken by value because the visitor moves the prefix and the if-else pass out of it.
// Callers that still need theirs must pass a copy.
std::optional<orvane::PassNode> pass_node_of(AnyPass pass) {
    return std::visit(
        [](auto& v) -> std::optional<orvane::PassNode> {
            using T = std::decay_t<decltype(v)>;
            // The object pointer is borrowed from the union, which is destroyed when this function
            // ends, so the node is given a reference of its own. A new variant needs a branch in
            // this chain: the last one stops the compilation for a type that is not handled.
            if constexpr (std::is_same_v<T, orvane::any_pass::PyAnalysisPass>)
                return python_analysis_node(bind::Ref::borrow(object_of_foreign(v.object)));
            else if constexpr (std::is_same_v<T, orvane::any_pass::PyTransformationPass>)
                return python_transformation_node(bind::Ref::borrow(object_of_foreign(v.object)));
            else if constexpr (std::is_same_v<T, orvane::any_pass::PyPipeline>)
                return python_pipeline_node(bind::Ref::borrow(object_of_foreign(v.object)));
            else if constexpr (std::is_same_v<T, orvane::any_pass::PyMetaAnalysisPass>)
                return python_meta_analysis_node(bind::Ref::borrow(object_of_foreign(v.object)));
            else if constexpr (std::is_same_v<T, orvane::any_pass::ChangeSense>)
                return orvane::PassNode::transformation(std::make_unique<orvane::ChangeSensePass>(v.sense));
            else if constexpr (std::is_same_v<T, orvane::any_pass::MaxBias>)
                return orvane::PassNode::analysis(std::make_unique<orvane::MaxBiasAnalysis>());
            else if constexpr (std::is_same_v<T, orvane::any_pass::BinarySpin>)
                return orvane::PassNode::transformation(
                    std::make_unique<orvane::BinarySpinPass>(v.vtype, std::move(v.prefix)));
            else if constexpr (std::is_same_v<T, orvane::any_pass::IfElse>)
                return orvane::PassNode::if_else(std::make_unique<orvane::IfElsePass>(std::move(v.pass)));
            else
                static_assert(sizeof(T) == 0, "every variant of the pass union makes a pass node");
        },
        pass.value);
}

PyObject* any_pass_to_python(const AnyPass& pass) {
    return std::visit(
        [](const auto& v) -> PyObject* {
            using T = std::decay_t<decltype(v)>;
            // The variants with an object field are the ones written in Python, and they return
            // the very object that was read. A built-in variant must not get a field of that name,
            // or it would be caught by this branch.
            if constexpr (requires { v.object; })
                return Py_NewRef(object_of_foreign(v.object));
            else if constexpr (std::is_same_v<T, orvane::any_pass::ChangeSense>)
                return bind::new_instance<orvane::ChangeSensePass, change_sense_pass_class>(v.sense);
            else if constexpr (std::is_same_v<T, orvane::any_pass::MaxBias>)
                return bind::new_instance<orvane::MaxBiasAnalysis, max_bias_analysis_class>();
            else if constexpr (std::is_same_v<T, orvane::any_pass::BinarySpin>)
                return bind::new_instance<orvane::BinarySpinPass, binary_spin_pass_class>(v.vtype, v.prefix);
            else if constexpr (std::is_same_v<T, orvane::any_pass::IfElse>)
                return new_if_else_pass(v.pass);
            else
                static_assert(sizeof(T) == 0, "every variant of the pass union has a Python object");
        },
        pass.value);
}

PyObject* pass_node_to_python(const orvane::PassNode& node) {
    // Each kind of pass describes itself as a union value first. That value is temporary, so the
    // conversion has to hand out references that do not depend on it.
    return std::visit(
        [](const auto& pass) -> PyObject* { return any_pass_to_python(pass->to_any_pass()); },
        node.pass());
}

bool pass_nodes_of(std::vector<AnyPass> passes, orvane::PassList& out) {
    // Building into a local list makes the call all or nothing: if the third of four passes fails,
    // the two finished nodes are destroyed and out is unchanged.
    orvane::PassList nodes;
    nodes.reserve(passes.size());
    for (AnyPass& pass : passes) {
        // Each pass is moved from, so the input vector holds nothing useful after its turn; it
        // belongs to this function.
        std::optional<orvane::PassNode> node = pass_node_of(std::move(pass));
        if (!node) return false;
        nodes.push_back(std::move(*node));
    }
    // The new nodes go behind those already in out and keep their order. They are moved, since
    // each node owns its pass.
    out.insert(out.end(), std::make_move_iterator(nodes.begin()), std::make_move_iterator(nodes.end()));
    return true;
}

}  // namespace py
