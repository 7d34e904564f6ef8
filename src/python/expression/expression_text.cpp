#include "python/expression/expression_class.hpp"

namespace py {

void add_expression_text_and_blobs(ExpressionMembers&) {}

}  // namespace py
