// orvane._core.Expression: construction, environment and the class record,
// which lists every member (their bodies live in the files beside this one).
#include "core/environment/active.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/table.hpp"
#include "python/environment/env_errors.hpp"
#include "python/environment/objects.hpp"
#include "python/expression/expression_blob.hpp"
#include "python/expression/expression_members.hpp"
#include "python/expression/py_expr.hpp"
#include "python/expression/py_expr_value.hpp"
#include "python/module/classes.hpp"

namespace py {
namespace {

namespace m = expression_members;
using Blobs = BlobMembers<m::Blob>;

// Makes an empty expression in the given or active environment and gathers the behaviour of the
// class into one record. The constructor only picks the environment and boxes an expression
// without terms; content arrives later through operators such as +=. The tables below bind Python
// names to functions in expression_members, with the four blob rows generated from m::Blob, and
// expression_class hands tables and operator slots over together. A bad env argument is reported
// before the active environment is consulted.
PyObject* expression_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
    static const bind::Params<1> params{"Expression", {"env"}};
    bind::Args<1> a;
    if (!params.parse_call(args, kwargs, a)) return nullptr;
    // Stays null when env is omitted or None, and that null is what makes the lookup below fall
    // back to the active environment.
    const orvane::EnvHandle* given = nullptr;
    if (!arg_opt_environment(a[0], "env", given)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        auto env = orvane::given_or_active_environment(given);
        if (!env) return raise(env.error());
        // Allocates with tp, the type Python was asked to construct, and stores an expression
        // owned by the new object rather than a view into a model.
        return bind::box_new<PyExpr>(tp, orvane::LazyExpression(orvane::Expression::empty(*env)));
    });
}

// This environment_of takes the unboxed expression, not a Python object as the function of the
// same name in objects.hpp does. Each read makes a new Environment object on the shared handle, so
// two reads need not be the same Python object.
PyObject* expression_get_environment(PyObject* self, void*) {
    return bind::guarded([&] { return new_environment(environment_of(bind::unbox<PyExpr>(self))); });
}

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

// Rows made with noargs accept no arguments, while fastcall rows receive an argument array and
// parse it themselves. The Blobs rows take their bodies and docstrings from m::Blob. The empty row
// ends the table, and the method objects keep pointing into it, so it must have static storage.
PyMethodDef expression_methods[] = {
    bind::noargs<m::degree>("degree", m::degree_doc),
    bind::noargs<m::get_offset>("get_offset", m::get_offset_doc),
    bind::fastcall<m::get_linear>("get_linear", m::get_linear_doc),
    bind::fastcall<m::get_quadratic>("get_quadratic", m::get_quadratic_doc),
    bind::fastcall<m::get_higher_order>("get_higher_order", m::get_higher_order_doc),
    bind::noargs<m::has_quadratic>("has_quadratic", m::has_quadratic_doc),
    bind::noargs<m::has_higher_order>("has_higher_order", m::has_higher_order_doc),
    bind::noargs<m::is_constant>("is_constant", m::is_constant_doc),
    bind::fastcall<m::is_equal>("is_equal", m::is_equal_doc),
    bind::fastcall<m::equal_contents>("equal_contents", m::equal_contents_doc),
    bind::fastcall<m::substitute>("substitute", m::substitute_doc),
    bind::noargs<m::variables>("variables", m::variables_doc),
    bind::noargs<m::items>("items", m::items_doc),
    bind::noargs<m::linear_items>("linear_items", m::linear_items_doc),
    bind::noargs<m::quadratic_items>("quadratic_items", m::quadratic_items_doc),
    bind::noargs<m::higher_order_items>("higher_order_items", m::higher_order_items_doc),
    Blobs::encode_row(),
    Blobs::serialize_row(),
    Blobs::decode_row(),
    Blobs::deserialize_row(),
    {},
};

// num_variables is read as an attribute, whereas variables in the table above has to be called.
// The null doc leaves _environment without a docstring.
PyGetSetDef expression_getset[] = {
    bind::getter<expression_get_environment>("_environment", nullptr),
    bind::getter<m::get_num_variables>("num_variables", m::num_variables_doc),
    {},
};

}  // namespace

// The in-place slots make e += x call m::inplace_add rather than m::add. There is no in-place
// power slot, so e **= 2 computes through m::power and rebinds e. A comparison slot without a hash
// slot makes Python treat expressions as unhashable, so they cannot be dict keys or set members.
PyTypeObject* expression_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.Expression",
            .doc = expression_doc,
            .basicsize = sizeof(bind::Box<PyExpr>),
            .slots = {
                bind::slot<expression_new>(Py_tp_new),
                bind::slot<bind::box_dealloc<PyExpr>>(Py_tp_dealloc),
                {Py_tp_methods, expression_methods},
                {Py_tp_getset, expression_getset},
                bind::slot<m::add>(Py_nb_add),
                bind::slot<m::subtract>(Py_nb_subtract),
                bind::slot<m::multiply>(Py_nb_multiply),
                bind::slot<m::power>(Py_nb_power),
                bind::slot<m::negative>(Py_nb_negative),
                bind::slot<m::inplace_add>(Py_nb_inplace_add),
                bind::slot<m::inplace_subtract>(Py_nb_inplace_subtract),
                bind::slot<m::inplace_multiply>(Py_nb_inplace_multiply),
                bind::slot<m::richcompare>(Py_tp_richcompare),
                bind::slot<m::str>(Py_tp_str),
                bind::slot<m::repr>(Py_tp_repr),
            },
        };
    });
}

}  // namespace py
