// orvane._core.Constraint: construction, properties, text forms, equality.
#include "python/model/constraint.hpp"

#include <string>

#include "core/constraint/comparison.hpp"
#include "core/expression/expression_arithmetic.hpp"
#include "core/writer/model_text.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/model/comparator.hpp"
#include "python/expression/expression_errors.hpp"
#include "python/expression/operand.hpp"
#include "python/expression/py_expr.hpp"
#include "python/expression/text_forms.hpp"
#include "python/model/model_errors.hpp"
#include "python/module/exceptions.hpp"
#include "python/environment/objects.hpp"

namespace py {
namespace {

using orvane::Constraint;
using orvane::Expression;

// Wraps one core constraint as a Python object whose value is a shared, locked handle.
// Construction sorts the two sides into operands, lets the core compare them into a constraint,
// names it and only then boxes it. The properties and text forms read through the handle under its
// lock and hand out new Python objects, and equality reads two handles at once. Other code makes
// such objects with new_constraint and gets at the handle with constraint_of.
const ConstraintHandle& handle_of(PyObject* self) { return bind::unbox<ConstraintHandle>(self); }

PyObject* constraint_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
    // The 3 is the count of required arguments, so name may be left out.
    static const bind::Params<4> params{"Constraint", {"lhs", "rhs", "comparator", "name"}, 3};
    bind::Args<4> a;
    if (!params.parse_call(args, kwargs, a)) return nullptr;
    const auto comparator = comparator_of_object(a[2]);
    // The comparator and the name are checked before either side is looked at, so a call with
    // several bad arguments reports the comparator first.
    if (!comparator) return bind::fail_arg_type("comparator", a[2], "Comparator"), nullptr;
    std::optional<std::string> name;
    if (!bind::arg_opt_str(a[3], "name", name)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        // A number is no left-hand side: only a Variable or an Expression is.
        PyOperand lhs = classify_operand(a[0]);
        // For Constraint(5, x, Comparator.Le) the core gets a default-made operand in place of the
        // 5, while the right side is passed on just as it was classified.
        if (lhs.kind == PyOperand::Kind::number) lhs = PyOperand{};
        const PyOperand rhs = classify_operand(a[1]);
        auto c = compare_operands(lhs, rhs, *comparator, {"lhs", "rhs"});
        if (!c) return raise_operand_error(c.error(), lhs, rhs);
        // Naming comes before boxing, so a refused name raises while there is still no Python
        // object to undo. A name of None leaves the constraint unnamed.
        if (auto named = c->set_name(std::move(name)); !named) return raise(named.error());
        return bind::box_new<ConstraintHandle>(tp, ConstraintHandle::make(std::move(*c)));
    });
}

constexpr char name_doc[] =
    "Get the name of the constraint.\n\nReturns\n-------\nstr, optional\n    The name, or None when unnamed.";
PyObject* constraint_get_name(PyObject* self, void*) {
    return bind::guarded([&]() -> PyObject* {
        // The guard stays alive until the return, so the name cannot change while the Python text
        // is made from it.
        auto c = handle_of(self).read();
        if (!c->name) return bind::none();
        return bind::to_str(*c->name);
    });
}

constexpr char lhs_doc[] = "Get the left-hand side of the constraint\n\nReturns\n-------\nExpression";
PyObject* constraint_get_lhs(PyObject* self, void*) {
    return bind::guarded([&] {
        // The read guard is a temporary that ends with this statement, so the lock is gone before
        // new_expression makes a Python object. The property gives a copy, made anew on each
        // access.
        orvane::ExpressionBox copy = orvane::expr::copy(*handle_of(self).read()->lhs);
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
    return bind::guarded([&] {
        // The text is built under the read lock; turning it into a str, or its error into an
        // exception, happens after the lock is released.
        auto text = orvane::display_constraint(*handle_of(self).read());
        return text_or_raise(text);
    });
}

PyObject* constraint_repr(PyObject* self) {
    return bind::guarded([&]() -> PyObject* {
        std::string out;
        orvane::text::DebugWriter w(out, true);
        auto written = orvane::write_constraint_debug(w, *handle_of(self).read());
        // A failed write raises, so the part of the text already in out is dropped and not
        // returned.
        if (!written) return raise(written.error());
        return bind::to_str(out);
    });
}

// Answers only == and != between two Constraint objects. Anything else gives NotImplemented, so
// Python tries the other operand and then falls back: c == 5 ends as False, while c < c ends as a
// TypeError. The != case is derived from ==, which keeps the two from disagreeing.
PyObject* constraint_richcompare(PyObject* self, PyObject* other, int op) {
    const ConstraintHandle* theirs = constraint_of(other);
    if (theirs == nullptr || (op != Py_EQ && op != Py_NE)) return bind::not_implemented();
    if (op == Py_NE) {
        return bind::negated_equality(self, other);
    }
    const ConstraintHandle& mine = handle_of(self);
    return bind::guarded([&]() -> PyObject* {
        // An object compared with itself is answered here; going on would take two read guards on
        // one handle.
        if (mine.same(*theirs)) return bind::boolean(true);
        // The lambda limits the life of both guards: they are released when it returns, before
        // answer_or_raise makes a Python result or exception.
        const orvane::ExprResult<bool> same = [&] {
            auto a = mine.read();
            auto b = theirs->read();
            return Constraint::is_equal(*a, *b);
        }();
        return answer_or_raise(same, raise);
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

PyGetSetDef constraint_getset[] = {
    bind::getter<constraint_get_name>("name", name_doc),
    bind::getter<constraint_get_lhs>("lhs", lhs_doc),
    bind::getter<constraint_get_rhs>("rhs", rhs_doc),
    bind::getter<constraint_get_comparator>("comparator", comparator_doc),
    {},
};

}  // namespace

PyTypeObject* constraint_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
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
        };
    });
}

// Takes the constraint by value and moves it into the handle, so a caller that must keep its own
// passes a copy.
PyObject* new_constraint(Constraint c) {
    return bind::new_instance<ConstraintHandle, constraint_class>(ConstraintHandle::make(std::move(c)));
}

// Callers decide what a nullptr means: constraint_richcompare turns it into NotImplemented, while
// an argument check sets its own TypeError.
const ConstraintHandle* constraint_of(PyObject* o) {
    return bind::value_if_instance<ConstraintHandle, constraint_class>(o);
}

}  // namespace py
