// Passes written in Python: the adapters that put instances of subclasses of
// AnalysisPass, TransformationPass and MetaAnalysisPass behind the pass
// interfaces.
//
// Wrapping first tests the instance's class for the required overrides, in
// this order: name, run (and backwards for transformation passes). A member
// counts as overridden when looking it up on the class finds another object
// than looking it up on the base class. An adapter holds one reference to
// the instance; its clones share it. Every operation takes the interpreter
// lock (re-entrantly) and reads the Python members anew:
//   name, requires, invalidates: a missing member (AttributeError) or a
//     value of the wrong shape is a fatal error "no 'name' method: ..." (and
//     so on); an exception that reading the value raised otherwise (in a
//     property, a __len__ or __getitem__, RecursionError) ends the call from
//     Python that read it, which raises it unchanged;
//   run: a Python exception is a pass error "{qualname}: {str(e)}";
//   backwards: a raise, an answer that is no Solution, or a Solution kept
//     beyond the call is a fatal error ending with the pass error's debug form.
#pragma once

#include <optional>

#include "python/bind/python.hpp"
#include "python/bind/ref.hpp"
#include "transformations/pass_node.hpp"

namespace py {

/// The pass node of a Python analysis pass; nothing with the error set
/// (RuntimeError "{cls} is not a valid AnalysisPass: must override '{attr}'",
/// or the error of reading the class) when it is refused.
std::optional<orvane::PassNode> python_analysis_node(bind::Ref instance);
/// The same for a transformation pass ("... is not a valid TransformationPass: ...").
std::optional<orvane::PassNode> python_transformation_node(bind::Ref instance);
/// The same for a meta-analysis pass (refused with the AnalysisPass text).
std::optional<orvane::PassNode> python_meta_analysis_node(bind::Ref instance);

}  // namespace py
