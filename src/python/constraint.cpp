// orvane._core.Constraint: construction, properties, text forms, equality.
#include "python/constraint.hpp"

#include <string>

#include "core/writer/model_text.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/errors.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/comparator_sense.hpp"
#include "python/expression/py_expr.hpp"
#include "python/objects.hpp"

namespace py {
namespace {

using orvane::Constraint;
using orvane::Expression;

// The caller must pass a Constraint object. Slots and getters get one from Python's own dispatch,
// and constraint_of tests the type before it comes here.
const ConstraintHandle& handle_of(PyObject* self) { return bind::unbox<ConstraintHandle>(self); }

/// The left-hand side of the constructor: an Expression (copied) or a Variable.
std::optional<Expression> lhs_expression(PyObject* o) {
    // compare_to_constraint takes its left side by value and changes it in place, so it needs an
    // Expression of its own and not the one behind the Python object.
    if (PyExpr* e = expression_of(o)) return e->to_expression();
    // A Variable x becomes the one-term expression 1.0 * x in x's own environment, so a bare
    // variable can stand on the left.
    if (const orvane::VarRef* v = variable_of(o)) return Expression::from_term(v->env, v->id, 1.0);
    return std::nullopt;
}

// Checks comparator, then name, then lhs, then rhs, so with several bad arguments the first in
// that order decides the error. The 3 in params marks lhs, rhs and comparator as required; name
// may be left out.
PyObject* constraint_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
    static const bind::Params<4> params{"Constraint", {"lhs", "rhs", "comparator", "name"}, 3};
    bind::Args<4> a;
    if (!params.parse_call(args, kwargs, a)) return nullptr;
    const auto comparator = comparator_of_object(a[2]);
    if (!comparator) return bind::fail_arg_type("comparator", a[2], "Comparator"), nullptr;
    std::optional<std::string> name;
    if (!bind::arg_opt_str(a[3], "name", name)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        // An empty result comes without a Python error set, so the TypeError has to be raised
        // here.
        auto lhs = lhs_expression(a[0]);
        if (!lhs) return bind::raise(PyExc_TypeError, "unsupported type for lhs in operation");
        // rhs may also be a Variable or an Expression. For lhs = x + 2 and rhs = y the left side
        // becomes x - y + 2 against 0, which ends as x - y against -2.
        auto c = compare_to_constraint(std::move(*lhs), a[1], *comparator, std::move(name),
                                       "unsupported type for rhs in operation");
        // The Python error is already set at this point; raising another would hide it.
        if (!c) return nullptr;
        // Boxing with tp gives an instance of the class that was called, while new_constraint uses
        // constraint_class().
        return bind::box_new<ConstraintHandle>(tp, ConstraintHandle::make(std::move(*c)));
    });
}

constexpr char name_doc[] =
    "Get the name of the constraint.\n\nReturns\n-------\nstr, optional\n    The name, or None when unnamed.";
PyObject* constraint_get_name(PyObject* self, void*) {
    return bind::guarded([&]() -> PyObject* {
        // The guard c lives until the string is built, because c->name is read in place and not
        // copied first.
        auto c = handle_of(self).read();
        if (!c->name) return bind::none();
        return bind::to_str(*c->name);
    });
}

constexpr char lhs_doc[] = "Get the left-hand side of the constraint\n\nReturns\n-------\nExpression";
PyObject* constraint_get_lhs(PyObject* self, void*) {
    return bind::guarded([&] {
        // The guard is a temporary that ends with this statement, so only the clone is made under
        // the lock and new_expression runs after its release. The caller gets the clone, not the
        // constraint's own left side.
        Expression copy = handle_of(self).read()->lhs.clone();
        return new_expression(std::move(copy));
    });
}

constexpr char rhs_doc[] = "Get the right-hand side of the constraint\n\nReturns\n-------\nfloat";
PyObject* constraint_get_rhs(PyObject* self, void*) {
    return bind::guarded([&] { return PyFloat_FromDouble(handle_of(self).read()->rhs); });
}

constexpr char comparator_doc[] = "Get the comparator of the constraint\n\nReturns\n-------\nComparator";
PyObject* constraint_get_comparator(PyObject* self, void*) {
    return bind::guarded([&] { return new_comparator(handle_of(self).read()->comparator); });
}

PyObject* constraint_str(PyObject* self) {
    // The temporary guard from read() lasts to the end of the full expression, so it covers the
    // whole formatting.
    return bind::guarded([&] { return bind::to_str(orvane::display_constraint(*handle_of(self).read())); });
}

PyObject* constraint_repr(PyObject* self) {
    return bind::guarded([&] {
        std::string out;
        orvane::text::DebugWriter w(out, true);
        orvane::write_constraint_debug(w, *handle_of(self).read());
        return bind::to_str(out);
    });
}

// Only == is worked out here: != goes to negated_equality, and ordering operators or foreign
// operands give NotImplemented, which lets Python try the other operand.
PyObject* constraint_richcompare(PyObject* self, PyObject* other, int op) {
    const ConstraintHandle* theirs = constraint_of(other);
    // constraint_of leaves no error pending when it returns nullptr, so NotImplemented can be
    // returned directly.
    if (theirs == nullptr || (op != Py_EQ && op != Py_NE)) return bind::not_implemented();
    if (op == Py_NE) {
        return bind::negated_equality(self, other);
    }
    const ConstraintHandle& mine = handle_of(self);
    return bind::guarded([&] {
        // Two Python objects may share one handle. Answering that case first saves the comparison
        // and keeps this code from taking the read guard of one handle twice.
        if (mine.same(*theirs)) return bind::boolean(true);
        // Both guards have to outlive is_equal, which reads the two constraints through
        // references.
        auto a = mine.read();
        auto b = theirs->read();
        return bind::boolean(Constraint::is_equal(*a, *b));
    });
}

constexpr char constraint_doc[] =
    "Constraint(lhs, rhs, comparator, name=None)\n--\n\n"
    "A symbolic constraint formed by comparing an expression to a constant.\n\n"
    "A constraint has the form `expression comparator constant` with one of the\n"
    "comparators `==`, `<=` and `>=`. Constraints are usually made by comparing an\n"
    "`Expression` with a scalar, but they can also be built with this class.\n\n"
    "Parameters\n"
    "----------\n"
    "lhs : Expression\n"
    "    The left-hand side expression.\n"
    "rhs : float\n"
    "    The right-hand side constant.\n"
    "comparator : Comparator\n"
    "    The relation between both sides.\n\n"
    "Examples\n"
    "--------\n"
    ">>> from orvane import Environment, Variable, Constraint, Comparator\n"
    ">>> with Environment():\n"
    "...     x = Variable(\"x\")\n"
    "...     c = Constraint(x + 2, 5.0, Comparator.Eq)\n"
    ">>> with Environment():\n"
    "...     y = Variable(\"y\")\n"
    "...     expr = 2 * y + 1\n"
    "...     c = expr <= 10.0\n";

// The empty last row is the sentinel at which CPython stops reading the table, so new properties
// go above it.
PyGetSetDef constraint_getset[] = {
    bind::getter<constraint_get_name>("name", name_doc),
    bind::getter<constraint_get_lhs>("lhs", lhs_doc),
    bind::getter<constraint_get_rhs>("rhs", rhs_doc),
    bind::getter<constraint_get_comparator>("comparator", comparator_doc),
    {},
};

}  // namespace

// Brings the operands into the form "expression cmp number" by subtracting a symbolic right side
// from lhs, then lets Constraint::create finish. For 2 * y + 1 <= 10.0, rhs is 10.0 and the
// constant 1 moves over, which gives 2 * y <= 9.0.
std::optional<Constraint> compare_to_constraint(Expression lhs, PyObject* other, orvane::Comparator cmp,
                                                std::optional<std::string> name, const char* unsupported) {
    // Stays 0.0 for a Variable or an Expression, since those are subtracted from lhs as a whole,
    // constant included.
    double rhs = 0.0;
    const Operand op = classify_operand(other);
    switch (op.kind) {
        case Operand::Kind::Number: rhs = op.number; break;
        case Operand::Kind::Variable:
            // A variable id has meaning only within its own environment. Without this test,
            // add_linear could change the coefficient of an unrelated variable of lhs's
            // environment.
            if (!orvane::same_environment(lhs.env(), op.var->env))
                return bind::raise_variables_from_different_envs(), std::nullopt;
            lhs.add_linear(op.var->id, -1.0);
            break;
        case Operand::Kind::Expression: {
            // With lhs = x + 2 and b = y + 5, lhs becomes x - y - 3. A failure of sub_assign is
            // reported as differing environments, so no separate test is made here.
            const bool ok = read_expr(*op.expr, [&](const Expression& b) { return lhs.sub_assign(b).has_value(); });
            if (!ok) return bind::raise_variables_from_different_envs(), std::nullopt;
            break;
        }
        // The caller supplies the text, so the same conversion can report the operand in the
        // caller's own words.
        case Operand::Kind::Unsupported: return bind::raise(PyExc_TypeError, unsupported), std::nullopt;
    }
    auto c = Constraint::create(std::move(lhs), rhs, cmp, std::move(name));
    // An error from create is reported as an illegal name, so a new kind of failure there would
    // need its own branch here.
    if (!c) return bind::raise_illegal_constraint_name(c.error()), std::nullopt;
    return std::move(*c);
}

PyTypeObject* constraint_class() {
    static PyTypeObject* cls = nullptr;
    // The class is made on first use and kept. A null result is not remembered as a failure, so a
    // later call tries again.
    if (cls == nullptr)
        cls = bind::create_class({
            .name = "orvane._core.Constraint",
            .doc = constraint_doc,
            .basicsize = sizeof(bind::Box<ConstraintHandle>),
            .slots = {
                bind::slot<constraint_new>(Py_tp_new),
                bind::slot<bind::box_dealloc<ConstraintHandle>>(Py_tp_dealloc),
                {Py_tp_getset, constraint_getset},
                bind::slot<constraint_str>(Py_tp_str),
                bind::slot<constraint_repr>(Py_tp_repr),
                bind::slot<constraint_richcompare>(Py_tp_richcompare),
            },
        });
    return cls;
}

// Wraps c in a fresh handle, so the new object shares its constraint with no existing one. Returns
// nullptr if the class could not be made.
PyObject* new_constraint(Constraint c) {
    PyTypeObject* cls = constraint_class();
    if (cls == nullptr) return nullptr;
    return bind::box_new<ConstraintHandle>(cls, ConstraintHandle::make(std::move(c)));
}

// A type probe: callers take nullptr to mean "not a Constraint". The pointer leads into the Python
// object o and is valid only while o is alive.
const ConstraintHandle* constraint_of(PyObject* o) {
    PyTypeObject* cls = constraint_class();
    if (cls == nullptr) {
        // A failure to make the class is dropped, because a caller that goes on after nullptr must
        // not have an exception pending.
        PyErr_Clear();
        return nullptr;
    }
    return bind::is_instance(o, cls) ? &handle_of(o) : nullptr;
}

}  // namespace py
