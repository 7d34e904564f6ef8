// Read-only questions of Expression: degree, constant, coefficients, presence
// of parts, variable count and equality.
//
// Coefficient getters use only a variable's index: its environment is not
// compared with the expression's, and a removed slot is not looked at.
#include <optional>
#include <vector>

#include "core/expression/expression_queries.hpp"
#include "core/expression/expression_terms.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/expression/expression_errors.hpp"
#include "python/expression/expression_members.hpp"
#include "python/expression/py_expr.hpp"
#include "python/module/exceptions.hpp"
#include "python/environment/objects.hpp"

namespace py {
namespace {

using orvane::Expression;
using orvane::VarId;
namespace expr = orvane::expr;

PyExpr& value_of(PyObject* self) { return expression_value(self); }

/// The index of a Variable argument, or nullopt with the argument TypeError set.
std::optional<VarId> arg_variable(PyObject* o, const char* name) {
    // Points into the Variable object, so only the index is copied out; the getters need nothing
    // more.
    const orvane::VarRef* v = variable_of(o);
    if (v == nullptr) return bind::fail_arg_type(name, o, "Variable"), std::nullopt;
    return v->id;
}

/// The indices of a sequence of Variables (a str is refused); false with the
/// argument TypeError set.
bool arg_variable_sequence(PyObject* o, const char* name, std::vector<VarId>& out) {
    // Saves reallocation while the loop appends.
    out.reserve(bind::known_length(o));
    // A callback that returns false ends the loop. Indices added before that stay in `out`, so a
    // caller must not use it after a failure. The given order and repetitions are kept, since
    // get_higher_order reports the first unknown variable in that order.
    return bind::for_each_item(o, name, [&](PyObject* item) {
        const orvane::VarRef* v = variable_of(item);
        // Reports the offending item rather than the sequence that holds it.
        if (v == nullptr) return bind::fail_arg_type(name, item, "Variable");
        out.push_back(v->id);
        return true;
    });
}

/// A coefficient, or VariableOutOfRangeError for the index it names.
PyObject* coefficient_result(orvane::ExprResult<double> r) {
    // The callers' read has finished by the time this runs, so the exception or the float is made
    // after the expression was let go.
    if (!r) return raise(r.error());
    return PyFloat_FromDouble(*r);
}

}  // namespace

namespace expression_members {

constexpr char degree_doc[] =
    "degree($self)\n--\n\n"
    "Get the degree of the expression.\n\n"
    "The degree is the largest number of factors in a stored term: 0 for a\n"
    "constant, 1 when a linear coefficient is not zero, 2 when a quadratic\n"
    "term is stored, and the length of the longest higher-order term when\n"
    "there is one. Factors of one variable are counted with their repetitions.\n\n"
    "Returns\n"
    "-------\n"
    "int\n"
    "    The degree of the expression.";
PyObject* degree(PyObject* self, PyObject*) {
    return bind::guarded([&] {
        // Only a plain number leaves the read, and the Python int is made afterwards. For 2 * x *
        // y + x - 3 with two different variables it is 2, from the quadratic term.
        const std::size_t d = read_expression(value_of(self), expr::degree);
        return PyLong_FromSize_t(d);
    });
}

constexpr char get_offset_doc[] =
    "get_offset($self)\n--\n\n"
    "Get the constant (offset) term in the expression.\n\n"
    "Returns\n"
    "-------\n"
    "float\n"
    "    The constant term.";
PyObject* get_offset(PyObject* self, PyObject*) {
    return bind::guarded([&] {
        // The inner call completes first, so the float is created from a copied double.
        return PyFloat_FromDouble(read_expression(value_of(self), expr::offset));
    });
}

constexpr char get_linear_doc[] =
    "get_linear($self, variable)\n--\n\n"
    "Get the coefficient of a linear term for a given variable.\n\n"
    "Parameters\n"
    "----------\n"
    "variable : Variable\n"
    "    The variable whose coefficient is read.\n\n"
    "Returns\n"
    "-------\n"
    "float\n"
    "    The coefficient; 0.0 for a variable that the expression does not\n"
    "    hold but whose index lies within its range.\n\n"
    "Raises\n"
    "------\n"
    "VariableOutOfRangeError\n"
    "    If the variable lies beyond the variables the expression reaches.";
// The pattern of the coefficient getters: parse, turn Variables into indices, then read the
// coefficient in the guard. Argument errors therefore surface before the expression is touched.
PyObject* get_linear(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // Built once, on the first call. The trailing number is how many arguments are required; the
    // constructor's table leaves it out because `env` is optional.
    static const bind::Params<1> params{"get_linear", {"variable"}, 1};
    bind::Args<1> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    const auto i = arg_variable(a[0], "variable");
    if (!i) return nullptr;
    return bind::guarded([&] {
        // Refers to `i` without copying it, which works because the read is over before this
        // function returns. If the expression's range ends at index 2, an index 1 that it does not
        // hold gives 0.0, and index 3 gives the error.
        const auto linear = [&](const Expression& e) { return expr::get_linear(e, *i); };
        return coefficient_result(read_expression(value_of(self), linear));
    });
}

constexpr char get_quadratic_doc[] =
    "get_quadratic($self, u, v)\n--\n\n"
    "Get the coefficient for a quadratic term (u * v).\n\n"
    "Parameters\n"
    "----------\n"
    "u : Variable\n"
    "    The first variable of the term.\n"
    "v : Variable\n"
    "    The second variable of the term.\n\n"
    "Returns\n"
    "-------\n"
    "float\n"
    "    The coefficient of u * v (the same as that of v * u); 0.0 when the\n"
    "    term is not stored.\n\n"
    "Raises\n"
    "------\n"
    "VariableOutOfRangeError\n"
    "    If u or v lies beyond the variables the expression reaches (u is\n"
    "    checked first).";
PyObject* get_quadratic(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<2> params{"get_quadratic", {"u", "v"}, 2};
    bind::Args<2> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    // `u` is converted before `v`, so when both have the wrong type the TypeError names `u`,
    // matching the order of the range checks.
    const auto i = arg_variable(a[0], "u");
    if (!i) return nullptr;
    const auto j = arg_variable(a[1], "v");
    if (!j) return nullptr;
    return bind::guarded([&] {
        // Passes the indices as given, without sorting them: that u * v and v * u read the same
        // coefficient is up to expr::get_quadratic.
        return coefficient_result(
            read_expression(value_of(self), [&](const Expression& e) { return expr::get_quadratic(e, *i, *j); }));
    });
}

constexpr char get_higher_order_doc[] =
    "get_higher_order($self, variables)\n--\n\n"
    "Get the coefficient for a higher-order term (degree \u2265 3).\n\n"
    "Parameters\n"
    "----------\n"
    "variables : Sequence[Variable]\n"
    "    The factors of the term, in any order. A variable that occurs more\n"
    "    than once in the term is listed that many times.\n\n"
    "Returns\n"
    "-------\n"
    "float\n"
    "    The coefficient of the term; 0.0 when it is not stored.\n\n"
    "Raises\n"
    "------\n"
    "VariableOutOfRangeError\n"
    "    If a variable is not part of the expression (the first in the\n"
    "    given order is named).";
PyObject* get_higher_order(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"get_higher_order", {"variables"}, 1};
    bind::Args<1> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    std::vector<VarId> indices;
    // Walking the sequence can run Python code of the caller, so it is finished before
    // read_expression, which may hold a model's lock. The read then works on plain indices alone.
    if (!arg_variable_sequence(a[0], "variables", indices)) return nullptr;
    return bind::guarded([&] {
        // Neither the order nor the length is checked here. [x, x, y] and [y, x, x] name the same
        // term, and it is higher_order_coefficient that has to match them; a list with fewer than
        // three variables reaches it as well.
        const auto coefficient = [&](const Expression& e) { return expr::higher_order_coefficient(e, indices); };
        return coefficient_result(read_expression(value_of(self), coefficient));
    });
}

// Has no `name($self)` head with `--`, unlike the docs of the methods, because an attribute has no
// call signature.
constexpr char num_variables_doc[] = "Return the number of distinct variables in the expression.";
PyObject* get_num_variables(PyObject* self, void*) {
    return bind::guarded([&] {
        // The count is a 64-bit value, hence the unsigned long long conversion below instead of
        // the size_t one used for the degree.
        const std::uint64_t n = read_expression(value_of(self), expr::num_variables);
        return PyLong_FromUnsignedLongLong(n);
    });
}

// Holds just the signature that CPython offers as `__text_signature__`, with no description after
// it.
constexpr char has_quadratic_doc[] = "has_quadratic($self)\n--\n\n";
PyObject* has_quadratic(PyObject* self, PyObject*) {
    return bind::guarded([&] {
        // The question is answered inside the read and only the bool comes out, so nothing refers
        // to the expression once the Python object is made.
        return bind::boolean(read_expression(value_of(self), expr::has_quadratic));
    });
}

constexpr char has_higher_order_doc[] = "has_higher_order($self)\n--\n\n";
PyObject* has_higher_order(PyObject* self, PyObject*) {
    return bind::guarded([&] {
        return bind::boolean(read_expression(value_of(self), expr::has_higher_order));
    });
}

constexpr char is_constant_doc[] = "is_constant($self)\n--\n\n";
PyObject* is_constant(PyObject* self, PyObject*) {
    return bind::guarded([&] {
        // Asks expr::is_constant directly instead of deriving the answer from degree or the two
        // presence tests above.
        return bind::boolean(read_expression(value_of(self), expr::is_constant));
    });
}

/// The shared body of is_equal and equal_contents: two views of one model are
/// equal without locking it; otherwise the views' models are locked in order,
/// and an interrupted comparison is raised once they are released.
template <orvane::ExprResult<bool> (*Compare)(const Expression&, const Expression&)>
static PyObject* compare_expressions(const bind::Params<1>& params, PyObject* self, PyObject* const* args,
                              Py_ssize_t nargs, PyObject* kwnames) {
    // The caller passes its own `params`, so that parse errors name the method that was called,
    // while `Compare` is fixed at compile time for each of the two.
    bind::Args<1> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    PyExpr* other = expression_of(a[0]);
    // A wrong type is a TypeError here, not NotImplemented: this is a named method, and Python has
    // no reflected call to try.
    if (other == nullptr) return bind::fail_arg_type("other", a[0], "Expression"), nullptr;
    return bind::guarded([&]() -> PyObject* {
        PyExpr& value = value_of(self);
        // Has to come before the pair read, as it is what spares two views of one objective the
        // locking. Two expressions that are not such views go on to the full comparison, even when
        // both are the same object.
        if (same_objective_view(value, *other)) return bind::boolean(true);
        // The outcome is kept as a value, a bool or an error, so that nothing is raised inside the
        // read.
        const orvane::ExprResult<bool> same = read_expression_pair(value, *other, Compare);
        // Passes `raise` along as the way to turn an ExprError into its Python exception;
        // otherwise the bool becomes the answer.
        return answer_or_raise(same, raise);
    });
}

constexpr char is_equal_doc[] =
    "is_equal($self, other)\n--\n\n"
    "Compare two expressions for equality.\n\n"
    "Two expressions are equal when they belong to the same environment and\n"
    "hold the same constant, variable count and coefficients. Coefficients\n"
    "are compared as floats, so an expression holding NaN is not equal to\n"
    "itself. Unlike ``==``, which builds a constraint, this returns a bool.\n\n"
    "Parameters\n"
    "----------\n"
    "other : Expression\n"
    "    The expression to compare with.\n\n"
    "Returns\n"
    "-------\n"
    "bool\n"
    "    True if the expressions are equal.";
PyObject* is_equal(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // Each method has a static table of its own, since the name in it is the one that shows up in
    // argument errors.
    static const bind::Params<1> params{"is_equal", {"other"}, 1};
    return compare_expressions<expr::is_equal>(params, self, args, nargs, kwnames);
}

constexpr char equal_contents_doc[] = "equal_contents($self, other)\n--\n\n";
PyObject* equal_contents(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"equal_contents", {"other"}, 1};
    // Takes the same path as is_equal, including the shortcut for views; only the comparison
    // function differs.
    return compare_expressions<expr::equal_contents>(params, self, args, nargs, kwnames);
}

}  // namespace expression_members
}  // namespace py
