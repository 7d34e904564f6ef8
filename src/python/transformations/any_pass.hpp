// The pass union at the Python boundary: Python objects read as AnyPass
// values, and AnyPass values turned into pass nodes.
//
// Reading tries the variants in union order, each by an instance test
// against its class: PyAnalysisPass (AnalysisPass), PyTransformationPass
// (TransformationPass), PyPipeline (Pipeline), PyMetaAnalysisPass
// (MetaAnalysisPass), ChangeSense (ChangeSensePass), MaxBias
// (MaxBiasAnalysis), BinarySpin (BinarySpinPass), IfElse (IfElsePass); an
// object that fits none is refused with one line per variant.
#pragma once

#include <optional>
#include <vector>

#include "python/bind/python.hpp"
#include "transformations/any_pass.hpp"
#include "transformations/pass_node.hpp"

namespace py {

/// The first variant `o` fits; nothing with TypeError "failed to extract
/// enum AnyPass ('PyAnalysisPass | ... | IfElse')" and one line per variant
/// set when it fits none.
std::optional<orvane::AnyPass> read_any_pass(PyObject* o);
/// The argument `o` as a pass union value; the failure as the argument
/// TypeError "argument '{name}': " + the text above.
std::optional<orvane::AnyPass> arg_any_pass(PyObject* o, const char* name);
/// Every item of the sequence argument `o` (not a str) as a pass union
/// value, in order; the first failure as the argument TypeError.
bool arg_any_passes(PyObject* o, const char* name, std::vector<orvane::AnyPass>& out);

/// The pass node of a union value; nothing with the error set when the
/// pass is refused.
std::optional<orvane::PassNode> pass_node_of(orvane::AnyPass pass);
/// The Python object of a union value: a Python pass as its own object, a
/// built-in pass as a new object of its class. nullptr with the error set
/// on failure.
PyObject* any_pass_to_python(const orvane::AnyPass& pass);

/// The Python object of a pass node, through its union value (new reference).
PyObject* pass_node_to_python(const orvane::PassNode& node);

/// The nodes of the values in order; the first refusal ends it with the
/// error set and nothing appended to `out`.
bool pass_nodes_of(std::vector<orvane::AnyPass> passes, orvane::PassList& out);

}  // namespace py
