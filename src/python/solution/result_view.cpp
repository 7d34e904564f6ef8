// orvane._core.ResultView: one row of a solution, read live at every access.
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "core/solution/sample_text.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/numpy.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/module/classes.hpp"
#include "python/solution/solution_errors.hpp"
#include "python/solution/solution_objects.hpp"

namespace py {
namespace {

using orvane::Solution;
using orvane::SolutionError;

// Presents one row of a solution to Python by storing a handle and a row number and looking the
// data up when asked. Most getters and both text slots pass a callback to read_row, which runs it
// on the locked record and turns a SolutionError into an exception. optional_float and
// optional_flags build on that for lists a solution may lack. The sample getter takes no lock and
// passes handle and row on. Comparison works on two handles and locks both only when the cheaper
// tests leave the answer open.
const PyResultView& view_of(PyObject* self) { return bind::unbox<PyResultView>(self); }

/// f(const Solution&, row) -> std::expected<PyObject*, SolutionError> on the
/// locked record; an error is raised after the lock is released.
template <class F>
PyObject* read_row(PyObject* self, F&& f) {
    return bind::guarded([&]() -> PyObject* {
        const PyResultView& v = view_of(self);
        // The inner lambda limits the life of record, so the lock is gone before the result is
        // looked at. Whatever f returns must therefore not refer to data inside the solution.
        const std::expected<PyObject*, SolutionError> result = [&] {
            const auto record = v.handle.read();
            return f(*record, v.row);
        }();
        if (!result) return raise(result.error());
        // This can be nullptr when creating a Python object failed inside f. The Python error is
        // set by then, so the pointer is passed on as it is.
        return *result;
    });
}

/// The row's entry of an optional per-row float list, after the row check.
PyObject* optional_float(PyObject* self, std::optional<std::vector<double>> Solution::* list) {
    // The pointer to member selects the list, so obj_values and raw_energies share one body and
    // the same order of checks.
    return read_row(self, [&](const Solution& s, std::uint64_t row) -> std::expected<PyObject*, SolutionError> {
        // The row is checked before the list is tested for presence. In the other order, a view of
        // a row that no longer exists would answer None instead of raising whenever the list is
        // absent.
        if (auto ok = s.check_row(row); !ok) return std::unexpected(std::move(ok.error()));
        if (!(s.*list)) return bind::none();
        const auto value = Solution::entry(*(s.*list), row);
        if (!value) return std::unexpected(value.error());
        return PyFloat_FromDouble(*value);
    });
}

/// The row's flags of an optional per-row flag list as a new bool array.
PyObject* optional_flags(PyObject* self, std::optional<std::vector<orvane::FlagRow>> Solution::* rows) {
    // This runs before read_row takes the lock, so preparing numpy never happens while the
    // solution is held. On failure the getter ends here.
    if (!bind::numpy::ready()) return nullptr;
    return read_row(self, [&](const Solution& s, std::uint64_t row) -> std::expected<PyObject*, SolutionError> {
        if (auto ok = s.check_row(row); !ok) return std::unexpected(std::move(ok.error()));
        if (!(s.*rows)) return bind::none();
        const auto flags = Solution::flag_row(*(s.*rows), row);
        if (!flags) return std::unexpected(flags.error());
        // The lookup yields a pointer to the row, not a copy. The reference is good only while the
        // record is locked, which is why the array is filled inside this callback.
        const orvane::FlagRow& f = **flags;
        return bind::numpy::bool_vector(f.size(), [&](std::size_t i) { return f[i]; });
    });
}

constexpr char sample_doc[] = "Get the sample of the result.";
// Nothing is read or checked here. The new sample gets the same handle and row and stays a live
// view, so an invalid row shows up only when that sample is used.
PyObject* get_sample(PyObject* self, void*) {
    return bind::guarded([&] {
        const PyResultView& v = view_of(self);
        return new_sample(PySample(v.handle, v.row));
    });
}

constexpr char counts_doc[] = "Return how often this result appears in the solution.";
// The counts list is not optional, so there is no None case, and the error from entry is enough to
// report a bad row. The unsigned conversion keeps counts above the signed 64-bit range positive.
PyObject* get_counts(PyObject* self, void*) {
    return read_row(self, [](const Solution& s, std::uint64_t row) -> std::expected<PyObject*, SolutionError> {
        const auto count = Solution::entry(s.counts, row);
        if (!count) return std::unexpected(count.error());
        return PyLong_FromUnsignedLongLong(*count);
    });
}

constexpr char obj_value_doc[] =
    "Get the objective value of this sample if present. This is the value computed\n"
    "by the corresponding EkModel.";
PyObject* get_obj_value(PyObject* self, void*) { return optional_float(self, &Solution::obj_values); }

constexpr char raw_energy_doc[] =
    "Get the raw energy returned by the algorithm if present. This value is not\n"
    "guaranteed to be accurate under consideration of the corresponding EkModel.";
PyObject* get_raw_energy(PyObject* self, void*) { return optional_float(self, &Solution::raw_energies); }

constexpr char constraints_doc[] =
    "Get this result's feasibility values of all constraints. Note that\n"
    "`results.constraints[i]` iff. `model.constraints[i]` is feasible for\n"
    "this result.";
PyObject* get_constraints(PyObject* self, void*) { return optional_flags(self, &Solution::constraints); }

constexpr char variable_bounds_doc[] = "Get this result's feasibility values of all variable bounds.";
PyObject* get_variable_bounds(PyObject* self, void*) { return optional_flags(self, &Solution::variable_bounds); }

constexpr char feasible_doc[] = "Return whether all constraint results are feasible for this result.";
// None means that the solution holds no feasibility list at all; with a list, the row's own flag
// decides between True and False. A bad row raises in both cases.
PyObject* get_feasible(PyObject* self, void*) {
    return read_row(self, [](const Solution& s, std::uint64_t row) -> std::expected<PyObject*, SolutionError> {
        if (auto ok = s.check_row(row); !ok) return std::unexpected(std::move(ok.error()));
        if (!s.feasible) return bind::none();
        const auto flag = Solution::entry(*s.feasible, row);
        if (!flag) return std::unexpected(flag.error());
        return bind::boolean(*flag);
    });
}

// There is no separate row check: sample_text gets the row inside the SampleRef and reports
// failure through its own result.
PyObject* str(PyObject* self) {
    return read_row(self, [](const Solution& s, std::uint64_t row) -> std::expected<PyObject*, SolutionError> {
        auto text = orvane::sample_text(orvane::SampleRef(s, row));
        if (!text) return std::unexpected(std::move(text.error()));
        return bind::to_str(*text);
    });
}

PyObject* repr(PyObject* self) {
    return read_row(self, [](const Solution& s, std::uint64_t row) -> std::expected<PyObject*, SolutionError> {
        auto text = orvane::result_view_debug(s, row);
        if (!text) return std::unexpected(std::move(text.error()));
        return bind::to_str(*text);
    });
}

// Views are equal when they have the same row number and their solutions are equal. Ordering is
// not supported: returning NotImplemented lets Python try the other operand and then raise
// TypeError.
PyObject* richcompare(PyObject* self, PyObject* other, int op) {
    return bind::guarded([&]() -> PyObject* {
        switch (op) {
            case Py_EQ: break;
            // Inequality is derived from equality, so the rule below exists in one place.
            case Py_NE: return bind::negated_equality(self, other);
            case Py_LT:
            case Py_LE:
            case Py_GT:
            case Py_GE: return bind::not_implemented();
            default: orvane::panic("invalid compareop");
        }
        const PyResultView* mine = result_view_of(self);
        const PyResultView* theirs = result_view_of(other);
        // For a foreign type the decision is left to Python, so comparing a view with 3 ends in
        // False instead of an error.
        if (mine == nullptr || theirs == nullptr) return bind::not_implemented();
        // Rows are compared by number, not content: rows 0 and 1 of one solution are unequal even
        // if they hold identical samples. This needs no lock.
        if (mine->row != theirs->row) return bind::boolean(false);
        // Two handles on the same record are settled here, before read_both would have to lock
        // that one record for both sides.
        if (mine->handle.same(theirs->handle)) return bind::boolean(true);
        // eq receives the whole solutions and not the row, so a difference in another row can make
        // two views of row 0 unequal.
        return bind::boolean(orvane::read_both(mine->handle, theirs->handle,
                                               [](const Solution& a, const Solution& b) { return a.eq(b); }));
    });
}

constexpr char result_view_doc[] =
    "A result view object serves as a view into one row of a solution object.\n\n"
    "The class is read-only: it shows the sample of its row and that row's\n"
    "metadata as they are in the solution at each access. Most properties of a\n"
    "solution exist here in the singular form: `solution.obj_values` holds the\n"
    "objective values of all rows, `result.obj_value` the one of this row.\n\n"
    "Examples\n"
    "--------\n"
    ">>> from orvane import Solution\n"
    ">>> solution = ...\n"
    ">>> for result in solution:\n"
    "...     print(result.sample, result.obj_value, result.feasible)";

PyGetSetDef result_view_getset[] = {
    bind::getter<get_sample>("sample", sample_doc),
    bind::getter<get_counts>("counts", counts_doc),
    bind::getter<get_obj_value>("obj_value", obj_value_doc),
    bind::getter<get_raw_energy>("raw_energy", raw_energy_doc),
    bind::getter<get_constraints>("constraints", constraints_doc),
    bind::getter<get_variable_bounds>("variable_bounds", variable_bounds_doc),
    bind::getter<get_feasible>("feasible", feasible_doc),
    {},
};

}  // namespace

// Equality depends on contents that are read live, so a stable hash is not possible. The hash slot
// is set to refuse explicitly, and views cannot be dict keys or set members.
PyTypeObject* result_view_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.ResultView",
            .doc = result_view_doc,
            .basicsize = sizeof(bind::Box<PyResultView>),
            .constructible = false,
            .slots = {
                bind::slot<bind::box_dealloc<PyResultView>>(Py_tp_dealloc),
                {Py_tp_getset, result_view_getset},
                bind::slot<str>(Py_tp_str),
                bind::slot<repr>(Py_tp_repr),
                bind::slot<richcompare>(Py_tp_richcompare),
                {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
            },
        };
    });
}

// The row is stored unchecked; the accessors deal with a bad one. The signature has to stay as it
// is, because row_iterator_spec takes this function as a template argument.
PyObject* new_result_view(orvane::SolutionHandle handle, std::uint64_t row) {
    return bind::new_instance<PyResultView, result_view_class>(PyResultView{std::move(handle), row});
}

// Gives nullptr for objects of other classes, which richcompare relies on. The pointer is borrowed
// from o and ends with it.
const PyResultView* result_view_of(PyObject* o) {
    return bind::value_if_instance<PyResultView, result_view_class>(o);
}

}  // namespace py
