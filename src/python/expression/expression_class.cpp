// orvane._core.Expression: construction, environment and the class record.
#include "python/expression/expression_class.hpp"

#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/errors.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/table.hpp"
#include "python/expression/py_expr.hpp"
#include "python/objects.hpp"

namespace py {
namespace {

// Parses the optional `env` first, then works in the call guard: it settles on an environment,
// makes an empty expression in it and boxes that in an instance of `tp`, the type Python was asked
// to instantiate.
PyObject* expression_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
    static const bind::Params<1> params{"Expression", {"env"}};
    bind::Args<1> a;
    if (!params.parse_call(args, kwargs, a)) return nullptr;
    // Stays null when no environment was passed, which is what makes given_or_active turn to the
    // active one.
    const orvane::EnvHandle* given = nullptr;
    if (!arg_opt_environment(a[0], "env", given)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        std::optional<orvane::EnvHandle> env = given_or_active(given);
        // `Expression()` with neither an argument nor an active environment ends here, so an
        // expression is not created without an environment.
        if (!env) return bind::raise_no_active_environment();
        return bind::box_new<PyExpr>(tp, PyExpr{OwnedExpr(orvane::Expression::empty(*env))});
    });
}

PyObject* expression_get_environment(PyObject* self, void*) {
    return bind::guarded([&] { return new_environment(bind::unbox<PyExpr>(self).environment()); });
}

// CPython takes the text before `--` as the signature only if it begins with the last part of the
// class name, so `Expression(` has to match `.name` below.
constexpr char expression_doc[] =
    "Expression(env=None)\n--\n\n"
    "Polynomial expression supporting symbolic arithmetic, constraint creation, and encoding.\n\n"
    "An expression is a constant plus linear, quadratic and higher-order terms over\n"
    "the variables of one environment. Expressions are built from variables and\n"
    "numbers with +, -, * and **; binary variables reduce x * x to x and spin\n"
    "variables s * s to 1.\n\n"
    "Parameters\n"
    "----------\n"
    "env : Environment, optional\n"
    "    The environment of the expression; the active environment when omitted.\n\n"
    "Examples\n"
    "--------\n"
    ">>> from orvane import Environment, Variable, Expression\n"
    ">>> with Environment():\n"
    "...     x = Variable(\"x\")\n"
    "...     y = Variable(\"y\")\n"
    "...     e = Expression()\n"
    "...     e += 2 * x * y + x - 3\n"
    "...     c = e <= 5\n\n"
    "Supported operations: +, -, * with numbers, variables and expressions,\n"
    "** with a non-negative integer, unary -, the in-place forms +=, -=, *=,\n"
    "and ==, <=, >= that build constraints.\n";

/// The whole class record, gathered once: the tables it points into live for good.
ExpressionMembers collect_members() {
    ExpressionMembers m;
    m.getset.push_back(bind::getter<expression_get_environment>("_environment", nullptr));
    add_expression_operators(m);
    add_expression_queries(m);
    add_expression_listings(m);
    add_expression_text(m);
    add_expression_blobs(m);
    // CPython reads both tables up to an empty entry, so these two must follow every group: a
    // member added behind them would not be found.
    m.methods.push_back({});
    m.getset.push_back({});
    m.slots.push_back(bind::slot<expression_new>(Py_tp_new));
    m.slots.push_back(bind::slot<bind::box_dealloc<PyExpr>>(Py_tp_dealloc));
    // The data() pointers are taken after the last push_back to each table, because a growing
    // vector may move its entries and leave the slot pointing at freed memory.
    m.slots.push_back({Py_tp_methods, m.methods.data()});
    m.slots.push_back({Py_tp_getset, m.getset.data()});
    // Leaves by move or in place, which keeps the vectors' buffers and so the pointers stored in
    // `slots`. A copied record would still point into the tables of the original.
    return m;
}

}  // namespace

PyTypeObject* expression_class() {
    static PyTypeObject* cls = nullptr;
    if (cls != nullptr) return cls;
    // Static because the descriptors of the finished class refer to these entries for as long as
    // it exists.
    static const ExpressionMembers members = collect_members();
    cls = bind::create_class({
        .name = "orvane._core.Expression",
        .doc = expression_doc,
        .basicsize = sizeof(bind::Box<PyExpr>),
        .slots = members.slots,
    });
    return cls;
}

}  // namespace py
