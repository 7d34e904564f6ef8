// The name of the expression class, for headers that only pass expressions
// by reference or declare functions over them: their includers then do not
// recompile when the expression's interface (expression.hpp) changes.
#pragma once

namespace orvane {

class Expression;

}  // namespace orvane
