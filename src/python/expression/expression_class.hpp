// Member tables of the Python class Expression, gathered from the files that
// define them, and the class getter.
#pragma once

#include <vector>

#include "python/bind/python.hpp"

namespace py {

PyTypeObject* expression_class();

/// Each group adds its members (methods, getters, slots) to the class record.
struct ExpressionMembers {
    std::vector<PyMethodDef> methods;
    std::vector<PyGetSetDef> getset;
    std::vector<PyType_Slot> slots;
};
void add_expression_operators(ExpressionMembers& m);
void add_expression_queries(ExpressionMembers& m);
/// substitute(); added by add_expression_queries.
void add_expression_substitute(ExpressionMembers& m);
void add_expression_listings(ExpressionMembers& m);
void add_expression_text(ExpressionMembers& m);
void add_expression_blobs(ExpressionMembers& m);

}  // namespace py
