#include "python/expression/expression_class.hpp"

namespace py {

void add_expression_blobs(ExpressionMembers&) {}

}  // namespace py
