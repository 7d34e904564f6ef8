// orvane._core.Constraints: an owned collection or a live view of a model's
// constraints.
//
// A view keeps nothing but the model handle: every member locks the model
// (tried, never waited for) for its core step only, after the arguments are
// converted and before the result becomes a Python object. Constraints cross
// in both directions as copies; only adding renames the caller's Constraint
// object first, through its own handle. Locks nest model before constraint.
#include "python/model/constraints.hpp"

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "core/util/function_ref.hpp"
#include "core/writer/model_text.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/expression/expression_errors.hpp"
#include "python/expression/text_forms.hpp"
#include "python/model/model_errors.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/model/comparator.hpp"
#include "python/model/constraint.hpp"
#include "python/model/constraints_blob.hpp"
#include "python/module/exceptions.hpp"

namespace py {
namespace {

using orvane::Constraint;
using orvane::ConstraintKey;
using orvane::Constraints;
using Blobs = BlobMembers<ConstraintsBlob>;

// Implements the Python members of a constraint collection on top of PyConstraints, whose read and
// write run a callback on the underlying Constraints. A member first turns its arguments into a
// key or a constraint handle, then does its core step in such a callback, and last turns the
// outcome into an object or an exception. Adding goes through add_constraint_to, whether it starts
// from the method, from += or from a model, and lookups by get, subscript and iteration meet in
// get_body. Owned collections and views are objects of the same class and share these members.
PyConstraints& value_of(PyObject* self) { return bind::unbox<PyConstraints>(self); }

// Reports the type of the object and not its value, so the index -1 appears as an 'int' that
// cannot be converted.
[[gnu::cold]] bool fail_key(PyObject* o, const char* name) {
    std::string text = "cannot convert '";
    text += _PyType_Name(Py_TYPE(o));
    text += "' object to 'ConstraintKey' (ConstraintKey::Int takes an integer from 0 to 2**64 - 1, "
            "ConstraintKey::Str takes a str)";
    return bind::fail_arg(name, text);
}

/// A position (anything with an integer index that fits an unsigned 64-bit
/// number, bool included), else a name (a str, viewed for the call); otherwise
/// a TypeError. No counting from the end: a negative position is refused.
bool arg_key(PyObject* o, const char* name, ConstraintKey& out) {
    // The integer test comes first, but a failed conversion does not end the function: an object
    // that also is a str can still serve as a name. A plain int such as 2**64 fails here, is no
    // str either, and so ends in fail_key.
    if (PyIndex_Check(o)) {
        bind::Ref index = bind::Ref::steal(PyNumber_Index(o));
        if (index) {
            const unsigned long long position = PyLong_AsUnsignedLongLong(index.get());
            // The value that marks a failure is 2**64 - 1, which is also a legal position. Only a
            // pending Python error tells the two apart, so both parts of the test are needed.
            if (!(position == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
                out = static_cast<std::uint64_t>(position);
                return true;
            }
        }
        // Drops the OverflowError of a negative or too large number, or whatever __index__ raised,
        // so that the outcome is either a name or the TypeError from fail_key.
        bind::drop_error();
    }
    if (PyUnicode_Check(o)) {
        std::string_view text;
        if (!bind::arg_str(o, name, text)) return false;
        out = text;
        return true;
    }
    return fail_key(o, name);
}

/// The constraint of a Constraint argument.
const ConstraintHandle* arg_constraint(PyObject* o, const char* name) {
    const ConstraintHandle* c = constraint_of(o);
    if (c == nullptr) bind::fail_arg_type(name, o, "Constraint");
    return c;
}

/// Where add_constraint_to stores its copy: the collection's add (a refusal leaves it as it was).
using StoreConstraint = orvane::FunctionRef<std::expected<void, orvane::ModelError>(Constraint&&)>;

/// add_constraint and `+=`: stores a copy of the caller's constraint under
/// the name or an automatic key, then gives the caller's constraint the name
/// (none clears it). A refused name or a taken key leaves the collection and
/// the caller's constraint as they were.
PyObject* add_constraint_to(StoreConstraint store, const ConstraintHandle& c, std::optional<std::string> name) {
    return bind::guarded([&]() -> PyObject* {
        // The copy is taken under a read lock that ends with this statement. The constraint is
        // therefore not locked when store locks the model, which keeps to the nesting order. The
        // copy starts unnamed because the old name of the caller's constraint plays no part in the
        // add.
        Constraint copy = c.with_read([&](const Constraint& own) {
            return Constraint{own.lhs, own.rhs, own.comparator, std::nullopt};
        });
        // The name is checked before anything is stored or renamed, so a refusal has nothing to
        // undo.
        if (auto refused = Constraint::check_name(name); !refused) return raise(refused.error());
        copy.name = name;
        // A taken key shows up only here, inside the collection's own add. Returning on that error
        // skips the rename below.
        const auto added = store(std::move(copy));
        if (!added) return raise(added.error());
        // Comes last because the rename would have to be undone if the add failed. The stored copy
        // already has its own copy of the name, so moving it is fine here. After an unnamed add of
        // a constraint called "a", the caller's object has the name None.
        c.with_write([&](Constraint& own) { own.name = std::move(name); });
        return bind::none();
    });
}

// Supplies the store step for a PyConstraints, owned or view. The lambda is a temporary that lives
// until the inner call returns, which is long enough because store is called before that and is
// not kept.
PyObject* add_constraint_to(PyConstraints& target, const ConstraintHandle& c, std::optional<std::string> name) {
    return add_constraint_to(
        [&](Constraint&& copy) { return target.write([&](Constraints& cs) { return cs.add(std::move(copy)); }); }, c,
        std::move(name));
}

/// The arguments of add_constraint(constraint, name=None); false with the error set.
bool parse_add_constraint(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, const ConstraintHandle*& c,
                          std::optional<std::string>& name) {
    // The 1 is the count of required arguments: constraint must be given, name may be left out.
    static const bind::Params<2> params{"add_constraint", {"constraint", "name"}, 1};
    bind::Args<2> a;
    if (!params.parse(args, nargs, kwnames, a)) return false;
    c = arg_constraint(a[0], "constraint");
    // When c is nullptr, arg_constraint has already set the error and the name is not looked at.
    // On success c is borrowed from the argument, so it must not be used after the call.
    return c != nullptr && bind::arg_opt_str(a[1], "name", name);
}

/// Item access and get: a new Constraint object holding a copy.
PyObject* get_body(PyObject* self, const ConstraintKey& key) {
    return bind::guarded([&]() -> PyObject* {
        using Found = std::expected<Constraint, orvane::ModelError>;
        auto found = value_of(self).read([&](const Constraints& cs) -> Found {
            auto got = cs.get(key);
            if (!got) return std::unexpected(std::move(got.error()));
            // Copies the entry while the lock is still held; a pointer into the collection could
            // go stale once another writer gets in. Changing the object that cs[0] returns
            // therefore leaves the stored entry as it is.
            return **got;
        });
        if (!found) return raise(found.error());
        return new_constraint(std::move(*found));
    });
}

// ---------------------------------------------------------------------------
// Members

PyObject* constraints_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
    static const bind::Params<0> params{"Constraints", {}};
    bind::Args<0> a;
    if (!params.parse_call(args, kwargs, a)) return nullptr;
    return bind::guarded([&] { return bind::box_new<PyConstraints>(tp, Constraints{}); });
}

Py_ssize_t constraints_len(PyObject* self) {
    return bind::guarded([&] {
        const std::size_t n = value_of(self).read([](const Constraints& cs) { return cs.size(); });
        return static_cast<Py_ssize_t>(n);
    });
}

constexpr char add_constraint_doc[] =
    "add_constraint($self, constraint, name=None)\n--\n\n"
    "Add a constraint to the collection.\n\n"
    "Parameters\n"
    "----------\n"
    "constraint : Constraint\n"
    "    The constraint to be added.\n"
    "name : str, optional\n"
    "    The name of the constraint to be added.";
PyObject* constraints_add_constraint(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return add_constraint_member(value_of(self), args, nargs, kwnames);
}

/// `+=` with a Constraint (added unnamed) or a (Constraint, str) pair.
PyObject* constraints_inplace_add(PyObject* self, PyObject* other) {
    const ConstraintHandle* c = nullptr;
    std::optional<std::string> name;
    if (PyTuple_Check(other) && PyTuple_GET_SIZE(other) == 2) {
        PyObject* text = PyTuple_GET_ITEM(other, 1);
        // The second item must be a str before the first is looked at. A pair such as (c, None)
        // leaves c as nullptr and ends in the operand error below, and so does a tuple of another
        // length.
        c = PyUnicode_Check(text) ? constraint_of(PyTuple_GET_ITEM(other, 0)) : nullptr;
        if (c != nullptr) {
            Py_ssize_t size = 0;
            const char* data = PyUnicode_AsUTF8AndSize(text, &size);
            // Text with no UTF-8 form, such as a lone surrogate, fails with Python's own error,
            // which is passed on. The explicit size above keeps a name with an embedded null
            // character whole.
            if (data == nullptr) return nullptr;
            name.emplace(data, static_cast<std::size_t>(size));
        }
    } else {
        c = constraint_of(other);
    }
    // Raises at once instead of returning NotImplemented, so Python does not go on to try a plain
    // + with the other operand.
    if (c == nullptr) return raise(orvane::expr_error::unsupported_operand());
    bind::Ref done = bind::Ref::steal(add_constraint_to(value_of(self), *c, std::move(name)));
    if (!done) return nullptr;
    // Python binds the left-hand name to whatever += returns, so this must be a new reference to
    // the collection itself and not the None that the add gave.
    return Py_NewRef(self);
}

constexpr char get_doc[] = "get($self, item)\n--\n\n";
PyObject* constraints_get(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"get", {"item"}, 1};
    bind::Args<1> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    ConstraintKey key;
    if (!arg_key(a[0], "item", key)) return nullptr;
    return get_body(self, key);
}

PyObject* constraints_subscript(PyObject* self, PyObject* item) {
    ConstraintKey key;
    if (!arg_key(item, "n", key)) return nullptr;
    return get_body(self, key);
}

/// Iteration and membership: positions 0, 1, 2, ... until the lookup error,
/// which is an IndexError.
PyObject* constraints_item(PyObject* self, Py_ssize_t i) {
    // PySequence_GetItem adds the length to a negative index before calling this slot. With 3
    // entries, -1 arrives as 2 and is looked up, while -4 arrives as -1 and is refused here. The
    // int object is made only for the error text.
    if (i < 0) {
        bind::Ref position = bind::Ref::steal(PyLong_FromSsize_t(i));
        if (position) fail_key(position.get(), "n");
        return nullptr;
    }
    return get_body(self, ConstraintKey{static_cast<std::uint64_t>(i)});
}

/// Item assignment keeps the entry's key; deletion is refused.
int constraints_ass_subscript(PyObject* self, PyObject* item, PyObject* value) {
    // Python calls this same slot for del cs[key], with a null value.
    if (value == nullptr) return bind::refuse_item_delete();
    ConstraintKey key;
    if (!arg_key(item, "n", key)) return -1;
    const ConstraintHandle* c = arg_constraint(value, "c");
    if (c == nullptr) return -1;
    return bind::guarded([&]() -> int {
        // The read guard ends with this statement, so the constraint is unlocked again before the
        // collection is locked. Unlike an add, assignment does not rename the caller's object.
        Constraint copy = *c->read();
        const auto set =
            value_of(self).write([&](Constraints& cs) { return cs.set(key, std::move(copy)); });
        if (!set) return raise(set.error()), -1;
        return 0;
    });
}

constexpr char remove_doc[] = "remove($self, item)\n--\n\n";
PyObject* constraints_remove(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"remove", {"item"}, 1};
    bind::Args<1> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    ConstraintKey key;
    if (!arg_key(a[0], "item", key)) return nullptr;
    return bind::guarded([&] {
        value_of(self).write([&](Constraints& cs) { cs.remove(key); });
        return bind::none();
    });
}

constexpr char ctypes_doc[] =
    "ctypes($self)\n--\n\n"
    "Get all unique constraint types identified using their comparator.";
PyObject* constraints_ctypes(PyObject* self, PyObject*) {
    // Collects the result in fixed-size storage so that no Python object is made while the
    // collection is locked. Comparators stand in the order they are first met, and only the first
    // count entries are filled: for <=, ==, <= the order is Le, Eq and count is 2.
    struct Seen {
        std::array<orvane::Comparator, orvane::kComparatorCount> order{};
        std::size_t count = 0;
    };
    return bind::guarded([&]() -> PyObject* {
        const Seen seen = value_of(self).read([](const Constraints& cs) {
            Seen s;
            std::array<bool, orvane::kComparatorCount> met{};
            cs.for_each([&](const std::string&, const Constraint& c) {
                // The comparator's number is the index here, so it must stay below
                // kComparatorCount. A comparator is stored only on first sight, so order cannot
                // run over its end.
                auto& m = met[static_cast<std::size_t>(c.comparator)];
                if (!m) s.order[s.count++] = c.comparator;
                m = true;
            });
            return s;
        });
        bind::Ref list = bind::Ref::steal(PyList_New(static_cast<Py_ssize_t>(seen.count)));
        if (!list) return nullptr;
        for (std::size_t i = 0; i < seen.count; ++i) {
            PyObject* member = new_comparator(seen.order[i]);
            // Leaving early is fine with a half-filled list: its unset slots are null, and Python
            // skips those when the list is freed.
            if (member == nullptr) return nullptr;
            // PyList_SET_ITEM takes over the reference to member, so it is not released here.
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), member);
        }
        return list.release();
    });
}

constexpr char equal_contents_doc[] = "equal_contents($self, other)\n--\n\n";
PyObject* constraints_equal_contents(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"equal_contents", {"other"}, 1};
    bind::Args<1> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    PyConstraints* other = constraints_of(a[0]);
    if (other == nullptr) return bind::fail_arg_type("other", a[0], "Constraints"), nullptr;
    PyConstraints& mine = value_of(self);
    return bind::guarded([&] {
        // Answers for one and the same collection without read_pair, which would have to read it
        // as both sides.
        if (mine.same_view(*other)) return bind::boolean(true);
        const auto answer = read_pair(
            mine, *other, [](const Constraints& x, const Constraints& y) { return Constraints::equal_contents(x, y); });
        return answer_or_raise(answer, raise);
    });
}

// Unlike equal_contents, which raises for an argument of another type, this returns
// NotImplemented, so cs == 5 ends as False. Ordering operators get NotImplemented as well, and !=
// is derived from ==.
PyObject* constraints_richcompare(PyObject* self, PyObject* other, int op) {
    PyConstraints* theirs = constraints_of(other);
    if (theirs == nullptr || (op != Py_EQ && op != Py_NE)) return bind::not_implemented();
    if (op == Py_NE) {
        return bind::negated_equality(self, other);
    }
    PyConstraints& mine = value_of(self);
    return bind::guarded([&] {
        if (mine.same_view(*theirs)) return bind::boolean(true);
        return answer_or_raise(read_pair(mine, *theirs, Constraints::is_equal), raise);
    });
}

/// "key: constraint" per line, for both __str__ and __repr__.
PyObject* constraints_str(PyObject* self) {
    return bind::guarded([&] { return text_or_raise(value_of(self).read(orvane::display_constraints)); });
}

constexpr char constraints_doc[] =
    "Constraints()\n--\n\n"
    "A collection of symbolic constraints used to define a model.\n\n"
    "The Constraints object serves as a container for individual `Constraint`\n"
    "instances. It supports adding constraints programmatically and exporting\n"
    "them for serialization.\n\n"
    "Constraints are typically added using `add_constraint()` or the `+=` operator.\n\n"
    "Examples\n"
    "--------\n"
    ">>> from orvane import Constraints, Environment, Variable\n"
    ">>> with Environment():\n"
    "...     x = Variable(\"x\")\n"
    "...     c = x <= 5\n"
    ">>> cs = Constraints()\n"
    ">>> cs.add_constraint(c, \"max_x\")\n"
    ">>> cs += x >= 1\n"
    ">>> blob = cs.encode()\n\n"
    "Notes\n"
    "-----\n"
    "- This class does not check feasibility or enforce satisfaction.\n"
    "- Use `encode()`/`decode()` to serialize constraints alongside expressions.";

// The empty row at the end tells Python where the table stops, so new methods go above it. The
// encode and decode rows come from BlobMembers.
PyMethodDef constraints_methods[] = {
    bind::fastcall<constraints_add_constraint>("add_constraint", add_constraint_doc),
    bind::fastcall<constraints_get>("get", get_doc),
    bind::fastcall<constraints_remove>("remove", remove_doc),
    bind::noargs<constraints_ctypes>("ctypes", ctypes_doc),
    bind::fastcall<constraints_equal_contents>("equal_contents", equal_contents_doc),
    Blobs::encode_row(),
    Blobs::serialize_row(),
    Blobs::decode_row(),
    Blobs::deserialize_row(),
    {},
};

}  // namespace

// Parsing is finished before the target is touched, so a bad argument fails without the collection
// being locked.
PyObject* add_constraint_member(PyConstraints& target, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const ConstraintHandle* c = nullptr;
    std::optional<std::string> name;
    if (!parse_add_constraint(args, nargs, kwnames, c, name)) return nullptr;
    return add_constraint_to(target, *c, std::move(name));
}

// Does the same as add_constraint_member but locks the model handle directly, so no view object is
// needed for the add. Naming, refusal and renaming of the caller's constraint are the same, as
// only the store step differs.
PyObject* add_model_constraint_member(const orvane::ModelHandle& model, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames) {
    const ConstraintHandle* c = nullptr;
    std::optional<std::string> name;
    if (!parse_add_constraint(args, nargs, kwnames, c, name)) return nullptr;
    return add_constraint_to(
        [&](Constraint&& copy) {
            return model.with_write([&](orvane::Model& m) { return m.constraints.add(std::move(copy)); });
        },
        *c, std::move(name));
}

// The copy is made inside the read callback, so it is one consistent state. For a view it is
// detached: later changes to the model do not reach it.
orvane::Constraints copy_of(PyConstraints& p) {
    return p.read([](const Constraints& cs) { return cs; });
}

// The mapping slots serve subscripts by position or name, while the sequence item slot takes only
// a position. With no iterator slot in the list, Python iterates through that sequence slot. The
// length function fills both length slots, and str and repr share one function.
PyTypeObject* constraints_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.Constraints",
            .doc = constraints_doc,
            .basicsize = sizeof(bind::Box<PyConstraints>),
            .slots = {
                bind::slot<constraints_new>(Py_tp_new),
                bind::slot<bind::box_dealloc<PyConstraints>>(Py_tp_dealloc),
                {Py_tp_methods, constraints_methods},
                bind::slot<constraints_len>(Py_mp_length),
                bind::slot<constraints_len>(Py_sq_length),
                bind::slot<constraints_subscript>(Py_mp_subscript),
                bind::slot<constraints_ass_subscript>(Py_mp_ass_subscript),
                bind::slot<constraints_item>(Py_sq_item),
                bind::slot<constraints_inplace_add>(Py_nb_inplace_add),
                bind::slot<constraints_richcompare>(Py_tp_richcompare),
                bind::slot<constraints_str>(Py_tp_str),
                bind::slot<constraints_str>(Py_tp_repr),
            },
        };
    });
}

// Makes an owned collection by moving the constraints in, where new_constraints_view stores a
// model handle in the same kind of object.
PyObject* new_constraints(orvane::Constraints c) {
    return bind::new_instance<PyConstraints, constraints_class>(std::move(c));
}

PyObject* new_constraints_view(const orvane::ModelHandle& model) {
    return bind::new_instance<PyConstraints, constraints_class>(model);
}

// The pointer is not const because callers lock and change the collection through it. Other
// objects give nullptr, which callers turn into an error or NotImplemented.
PyConstraints* constraints_of(PyObject* o) {
    return bind::value_if_instance<PyConstraints, constraints_class>(o);
}

}  // namespace py
