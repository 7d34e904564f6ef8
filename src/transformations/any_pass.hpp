// The pass union: the form in which passes are handed over from Python and
// back (PassManager(passes), PassManager.add, Pipeline(passes), Pipeline.add
// and the pipeline argument of MetaAnalysisPass.run).
//
// Variants in union order: PyAnalysisPass, PyTransformationPass, PyPipeline,
// PyMetaAnalysisPass (Python passes and pipelines, each holding its object),
// ChangeSense (the target sense), MaxBias (nothing), BinarySpin (the target
// type and prefix), IfElse (a copy of the if/else pass).
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "core/model/sense.hpp"
#include "core/variable/vtype.hpp"
#include "transformations/foreign_value.hpp"
#include "transformations/if_else_pass.hpp"

namespace orvane {

namespace any_pass {

/// A Python analysis pass object.
struct PyAnalysisPass {
    ForeignValue object;
};

/// A Python transformation pass object.
struct PyTransformationPass {
    ForeignValue object;
};

/// A Python Pipeline object.
struct PyPipeline {
    ForeignValue object;
};

/// A Python meta-analysis pass object.
struct PyMetaAnalysisPass {
    ForeignValue object;
};

/// A ChangeSensePass with its target sense.
struct ChangeSense {
    Sense sense;
};

/// A MaxBiasAnalysis.
struct MaxBias {};

/// A BinarySpinPass with its target type and name prefix.
struct BinarySpin {
    Vtype vtype;
    std::optional<std::string> prefix;
};

/// A copy of an if/else pass.
struct IfElse {
    IfElsePass pass;
};

}  // namespace any_pass

struct AnyPass {
    std::variant<any_pass::PyAnalysisPass, any_pass::PyTransformationPass, any_pass::PyPipeline,
                 any_pass::PyMetaAnalysisPass, any_pass::ChangeSense, any_pass::MaxBias, any_pass::BinarySpin,
                 any_pass::IfElse>
        value;
};

}  // namespace orvane
