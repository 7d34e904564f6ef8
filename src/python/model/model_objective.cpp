// Model members for the objective, the constraints and the sense.
//
// The getters of `objective` and `constraints` hand out live views on the
// model's handle; every setter and adder stores a copy, taken before this
// model is locked, so a model's own views may be passed back to it.
#include <optional>
#include <string>
#include <utility>

#include "core/expression/expression_arithmetic.hpp"
#include "core/expression/expression_terms.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/expression/expression_errors.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/model/sense.hpp"
#include "python/model/constraints.hpp"
#include "python/expression/py_expr.hpp"
#include "python/model/model_members.hpp"

namespace py {
namespace {

using orvane::Expression;

/// An Expression argument (owned or a view), or nullptr with a TypeError.
PyExpr* expression_arg(PyObject* o, const char* name) {
    // Looks at the object's type and takes no model lock, so the members call it before entering
    // the guard.
    PyExpr* e = expression_of(o);
    if (e == nullptr) bind::fail_arg_type(name, o, "Expression");
    return e;
}

}  // namespace

namespace model_members {

// ---------------------------------------------------------------------------
// Sense

constexpr char set_sense_doc[] =
    "set_sense($self, sense)\n--\n\n"
    "Set the optimization sense of a model.\n\n"
    "Parameters\n"
    "----------\n"
    "sense : Sense\n"
    "    The sense of the model (minimization, maximization)";
PyObject* set_sense(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"set_sense", {"sense"}, 1};
    bind::Args<1> a;
    orvane::Sense sense{};
    if (!params.parse(args, nargs, kwnames, a) || !arg_sense(a[0], "sense", sense)) return nullptr;
    return bind::guarded([&] {
        // The write lock is a temporary that lasts to the end of this statement, so it is gone
        // before the return value is made.
        model_handle(self).write()->sense = sense;
        return bind::none();
    });
}

constexpr char sense_doc[] =
    "Get the sense of the model\n\n"
    "Returns\n"
    "-------\n"
    "Sense\n"
    "    The sense of the model (Min or Max).";
PyObject* get_sense(PyObject* self, void*) {
    return bind::guarded([&] {
        // The sense is copied out and the lock released with this statement; the Python object is
        // created afterwards.
        const orvane::Sense sense = model_handle(self).read()->sense;
        return new_sense(sense);
    });
}

// ---------------------------------------------------------------------------
// Objective

constexpr char objective_doc[] = "Get the objective expression of the model.";
PyObject* get_objective(PyObject* self, void*) {
    // No lock and no copy here: the view keeps the model's handle, so it shows later changes to
    // the objective and stays usable after the Python model object is gone.
    return bind::guarded([&] { return new_objective_view(model_handle(self)); });
}

int set_objective_attr(PyObject* self, PyObject* value, void*) {
    // CPython calls a setter with a null value for `del model.objective`. Setters report failure
    // as -1 and success as 0.
    if (value == nullptr) return bind::refuse_attribute_delete();
    PyExpr* e = expression_arg(value, "value");
    if (e == nullptr) return -1;
    return bind::guarded([&] {
        // For `model.objective = model.objective` the argument is a view on this very model. Its
        // content is read and copied in full here, before the next statement asks for the write
        // lock.
        orvane::ExpressionBox copy = copy_expression(*e);
        model_handle(self).write()->objective = std::move(copy);
        return 0;
    });
}

constexpr char set_objective_doc[] =
    "set_objective($self, expression, sense=None)\n--\n\n"
    "Set the model's objective to this expression.\n\n"
    "Parameters\n"
    "----------\n"
    "expression : Expression\n"
    "    The expression assigned to the model's objective.\n"
    "sense : Sense, optional\n"
    "    The sense of the model for this objective, by default Sense.Min.";
PyObject* set_objective(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<2> params{"set_objective", {"expression", "sense"}, 1};
    bind::Args<2> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    PyExpr* e = expression_arg(a[0], "expression");
    std::optional<orvane::Sense> sense;
    // A failed expression check ends the condition at once, so the sense is not examined while a
    // TypeError is already set.
    if (e == nullptr || !arg_opt_sense(a[1], "sense", sense)) return nullptr;
    return bind::guarded([&] {
        orvane::ExpressionBox copy = copy_expression(*e);
        // One write lock covers the sense and the objective, so no reader can see the new sense
        // with the old objective. Everything that can be refused was checked or copied before.
        // Without a sense argument the model keeps the sense it has.
        auto m = model_handle(self).write();
        if (sense) m->sense = *sense;
        m->objective = std::move(copy);
        return bind::none();
    });
}

constexpr char add_objective_doc[] = "add_objective($self, expression)\n--\n\n";
// Adds to the current objective in place: with x + y stored, adding z leaves x + y + z. The
// expression has to belong to the model's environment, which is compared by id under the lock that
// also covers the addition.
PyObject* add_objective(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"add_objective", {"expression"}, 1};
    bind::Args<1> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    PyExpr* e = expression_arg(a[0], "expression");
    if (e == nullptr) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        const orvane::ExpressionBox copy = copy_expression(*e);
        // Read before the model is locked: a broken environment of the
        // argument then fails without touching the model.
        const std::uint64_t theirs = orvane::env_id(orvane::expr::env(*copy));
        // The lambda bounds the write lock, so the exception below is raised with the model
        // unlocked.
        const bool added = [&] {
            auto m = model_handle(self).write();
            // A mismatch returns before anything is added, so the objective is left as it was.
            if (orvane::env_id(orvane::expr::env(*m->objective)) != theirs) return false;
            return orvane::expr::add_assign(*m->objective, *copy).has_value();
        }();
        // Both the id mismatch and a failed add_assign arrive here as false and raise the same
        // error.
        if (!added) return raise(orvane::expr_error::different_envs());
        return bind::none();
    });
}

// ---------------------------------------------------------------------------
// Constraints

constexpr char add_constraint_doc[] =
    "add_constraint($self, constraint, name=None)\n--\n\n"
    "Add a constraint to the model's constraint collection.\n\n"
    "Parameters\n"
    "----------\n"
    "constraint : Constraint\n"
    "    The constraint to be added.\n"
    "name : str, optional\n"
    "    The name of the constraint to be added.";
PyObject* add_constraint(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // Parsing, checking and adding are all left to the function shared through the constraints
    // header; this member supplies the handle of the model to change.
    return add_model_constraint_member(model_handle(self), args, nargs, kwnames);
}

constexpr char constraints_doc[] = "Access the set of constraints associated with the model.";
PyObject* get_constraints(PyObject* self, void*) {
    // Like the objective getter, this hands over the handle rather than the collection, so changes
    // made through the view act on the model itself.
    return bind::guarded([&] { return new_constraints_view(model_handle(self)); });
}

int set_constraints_attr(PyObject* self, PyObject* value, void*) {
    if (value == nullptr) return bind::refuse_attribute_delete();
    PyConstraints* given = constraints_of(value);
    if (given == nullptr) {
        bind::fail_arg_type("value", value, "Constraints");
        return -1;
    }
    return bind::guarded([&] {
        // The argument may be a collection of its own or a view on some model, this one included.
        // Copying it first means its source is read before this model is locked, and later changes
        // to `value` do not reach the model.
        orvane::Constraints copy = copy_of(*given);
        model_handle(self).write()->constraints = std::move(copy);
        return 0;
    });
}

constexpr char num_constraints_doc[] =
    "Return the number of constraints defined in the model.\n\n"
    "Returns\n"
    "-------\n"
    "int\n"
    "    Total number of constraints.";
PyObject* get_num_constraints(PyObject* self, void*) {
    return bind::guarded([&] {
        // The count is read under the lock and kept, so the Python int is made after the release.
        const std::size_t n = model_handle(self).read()->constraints.size();
        return PyLong_FromSize_t(n);
    });
}

}  // namespace model_members
}  // namespace py
