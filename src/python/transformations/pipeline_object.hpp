// Python Pipeline objects: what the class and the pipeline adapter share.
//
// An object holds a Pipeline record, the binding layer's borrow state and
// the thread that created it. The system never keeps a copy of an object
// that sits in a pass list: it keeps the object behind an adapter that reads
// it afresh on every use, so later changes are seen by later runs and texts.
#pragma once

#include <memory>
#include <optional>

#include "python/bind/borrow.hpp"
#include "python/bind/python.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/thread_bound.hpp"
#include "transformations/pipeline.hpp"

namespace py {

struct PipelineObject {
    bind::ThreadBound owner;
    bind::BorrowFlag borrow;
    orvane::Pipeline record;
};

/// The pipeline adapter of a Pipeline object, holding a reference to it.
std::unique_ptr<orvane::PipelinePass> python_pipeline_adapter(bind::Ref object);
/// The pipeline node of a Pipeline object: an adapter holding a reference to it.
orvane::PassNode python_pipeline_node(bind::Ref object);

}  // namespace py
