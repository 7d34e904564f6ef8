import math

import numpy as np
import pytest

from orvane._core import Comparator, Constraint, Constraints, Environment, Model, Variable, Vtype
from orvane._core.errors import (
    DuplicateConstraintNameError,
    IllegalConstraintNameError,
    NoConstraintForKeyError,
)


@pytest.fixture
def xyz(env):
    return Variable("x"), Variable("y"), Variable("z", Vtype.Integer)


def keys(coll):
    """The keys in position order, read from the text form."""
    text = str(coll)
    return [line.split(": ", 1)[0] for line in text.split("\n")] if text else []


def filled(xyz, n=3):
    x, y, z = xyz
    coll = Constraints()
    for c in [x + y <= 1, x - z >= -2.5, y + z == 2][:n]:
        coll.add_constraint(c)
    return coll


class TestSurface:
    def test_class_record(self):
        assert Constraints.__module__ == "orvane._core"
        assert Constraints.__text_signature__ == "()"
        assert Constraints.__doc__.startswith("A collection of symbolic constraints used to define a model.")
        with pytest.raises(TypeError):
            class Sub(Constraints):
                pass
        with pytest.raises(TypeError):
            hash(Constraints())
        with pytest.raises(AttributeError):
            Constraints().extra = 1

    @pytest.mark.parametrize("member,signature", [
        ("add_constraint", "($self, constraint, name=None)"),
        ("get", "($self, item)"),
        ("remove", "($self, item)"),
        ("ctypes", "($self)"),
        ("equal_contents", "($self, other)"),
    ])
    def test_text_signatures(self, member, signature):
        assert getattr(Constraints, member).__text_signature__ == signature

    def test_docstrings(self):
        assert Constraints.ctypes.__doc__ == "Get all unique constraint types identified using their comparator."
        assert Constraints.add_constraint.__doc__ == (
            "Add a constraint to the collection.\n\n"
            "Parameters\n----------\n"
            "constraint : Constraint\n    The constraint to be added.\n"
            "name : str, optional\n    The name of the constraint to be added.")
        doc = Constraints.__doc__
        assert "This class does not check feasibility or enforce satisfaction." in doc
        assert "Use `encode()`/`decode()` to serialize constraints alongside expressions." in doc

    @pytest.mark.parametrize("args,kwargs", [((1,), {}), ((), {"env": None}), ((None,), {})])
    def test_constructor_takes_nothing(self, args, kwargs):
        with pytest.raises(TypeError):
            Constraints(*args, **kwargs)

    def test_empty(self):
        coll = Constraints()
        assert len(coll) == 0 and not coll
        assert str(coll) == repr(coll) == ""
        assert coll.ctypes() == []
        assert list(coll) == []


class TestAdding:
    def test_automatic_keys_and_free_key_after_removal(self, xyz):
        x, y, _ = xyz
        coll = filled(xyz)
        assert keys(coll) == ["c0", "c1", "c2"]
        second = coll[1]
        coll.remove("c0")
        assert keys(coll) == ["c1", "c2"]
        assert coll[0] == second and coll.get("c1") == second
        c = x <= 0
        coll += c
        assert len(coll) == 3 and keys(coll)[:2] == ["c1", "c2"]
        assert keys(coll)[2] not in ("c1", "c2") and keys(coll)[2].startswith("c")
        assert coll[2] == c and c.name is None
        before = str(coll)
        with pytest.raises(DuplicateConstraintNameError) as err:
            coll += (c, "c1")
        assert str(err.value) == "duplicate constraint name used: c1"
        assert c.name is None
        assert str(coll) == before

    def test_automatic_key_skips_taken_keys(self, xyz):
        x, y, _ = xyz
        coll = Constraints()
        coll.add_constraint(x <= 1, "c2")
        for c in [y <= 1, x + y <= 1, x - y <= 1]:
            coll += c
        assert keys(coll) == ["c2", "c1", "c3", "c4"]
        with pytest.raises(DuplicateConstraintNameError, match="^duplicate constraint name used: c4$"):
            coll.add_constraint(y >= 0, "c4")

    @pytest.mark.parametrize("how", ["method", "iadd"])
    def test_unnamed_addition_clears_the_name(self, xyz, how):
        x, y, _ = xyz
        c = Constraint(x + y, 1.0, Comparator.Le, "cap")
        coll = Constraints()
        if how == "method":
            assert coll.add_constraint(c) is None
        else:
            coll += c
        assert keys(coll) == ["c0"] and c.name is None and coll[0].name is None

    @pytest.mark.parametrize("how", ["method", "keyword", "iadd"])
    def test_named_addition_names_the_constraint(self, xyz, how):
        x, y, _ = xyz
        c = x + y <= 1
        coll = Constraints()
        if how == "method":
            coll.add_constraint(c, "cap")
        elif how == "keyword":
            coll.add_constraint(constraint=c, name="cap")
        else:
            coll += (c, "cap")
        assert str(coll) == "cap: x + y <= 1"
        assert c.name == "cap" and coll["cap"].name == "cap"

    def test_same_object_twice(self, xyz):
        x, y, _ = xyz
        c = x + y <= 1
        coll = Constraints()
        coll.add_constraint(c, "a")
        with pytest.raises(DuplicateConstraintNameError) as err:
            coll.add_constraint(c, "a")
        assert str(err.value) == "duplicate constraint name used: a"
        assert c.name == "a" and len(coll) == 1
        twice = Constraints()
        twice.add_constraint(c)
        twice.add_constraint(c)
        assert keys(twice) == ["c0", "c1"]

    def test_failed_named_addition_keeps_the_old_name(self, xyz):
        x, y, _ = xyz
        coll = Constraints()
        coll.add_constraint(x <= 1, "cap")
        c = Constraint(y, 1.0, Comparator.Le, "old")
        with pytest.raises(DuplicateConstraintNameError, match="^duplicate constraint name used: cap$"):
            coll.add_constraint(c, "cap")
        assert c.name == "old" and keys(coll) == ["cap"]

    @pytest.mark.parametrize("name,message", [
        ("", "constraint names cannot be empty strings"),
        ("1x", "constraint names must start with an alphabetical character, is 1"),
        ("Infeasible", "constraint names cannot start with one of 'inf, nan', is Infeasible"),
    ])
    @pytest.mark.parametrize("how", ["method", "iadd"])
    def test_illegal_name_changes_nothing(self, xyz, name, message, how):
        x, _, _ = xyz
        c = Constraint(x, 1.0, Comparator.Le, "keep")
        coll = Constraints()
        with pytest.raises(IllegalConstraintNameError) as err:
            if how == "method":
                coll.add_constraint(c, name)
            else:
                coll += (c, name)
        assert str(err.value) == "Illegal constraint name: " + message
        assert c.name == "keep" and len(coll) == 0

    def test_other_environment_is_accepted(self, xyz):
        x, _, _ = xyz
        w = Variable("w", env=Environment())
        coll = Constraints()
        coll += x <= 1
        coll += w >= 0
        assert str(coll) == "c0: x <= 1\nc1: w >= 0"

    @pytest.mark.parametrize("args,kwargs,prefix", [
        ((5,), {}, "argument 'constraint': "),
        ((None,), {}, "argument 'constraint': "),
        ((), {}, None),
        (("C", 5), {}, "argument 'name': "),
    ])
    def test_argument_errors(self, xyz, args, kwargs, prefix):
        x, _, _ = xyz
        args = tuple(x <= 1 if a == "C" else a for a in args)
        coll = Constraints()
        with pytest.raises(TypeError) as err:
            coll.add_constraint(*args, **kwargs)
        if prefix is not None:
            assert str(err.value).startswith(prefix)
        assert len(coll) == 0

    def test_iadd_returns_the_same_object(self, xyz):
        x, _, _ = xyz
        coll = Constraints()
        alias = coll
        coll += x <= 1
        assert coll is alias and len(alias) == 1

    @pytest.mark.parametrize("make", [
        lambda c, coll: 5,
        lambda c, coll: "c",
        lambda c, coll: None,
        lambda c, coll: (c, 5),
        lambda c, coll: [c, "a"],
        lambda c, coll: (c,),
        lambda c, coll: (c, "a", "b"),
        lambda c, coll: ("a", c),
        lambda c, coll: coll,
        lambda c, coll: Constraints(),
    ])
    def test_iadd_refuses_other_operands(self, xyz, make):
        x, _, _ = xyz
        c = Constraint(x, 1.0, Comparator.Le, "keep")
        coll = Constraints()
        coll += x >= 0
        operand = make(c, coll)
        with pytest.raises(TypeError) as err:
            coll += operand
        assert str(err.value) == "unsupported type for operation"
        assert str(coll) == "c0: x >= 0" and c.name == "keep"


class TestLookup:
    def test_out_of_bounds_and_missing_key(self, xyz):
        coll = filled(xyz)
        with pytest.raises(NoConstraintForKeyError) as err:
            coll[3]
        assert str(err.value) == "index '3' out of bounds for constraints of len 3"
        assert isinstance(err.value, IndexError)
        with pytest.raises(NoConstraintForKeyError) as err:
            coll["y"]
        assert str(err.value) == "no constraint for key: y"
        with pytest.raises(NoConstraintForKeyError) as err:
            coll.get(5)
        assert str(err.value) == "index '5' out of bounds for constraints of len 3"
        with pytest.raises(NoConstraintForKeyError) as err:
            coll.get(item=2**64 - 1)
        assert str(err.value) == "index '18446744073709551615' out of bounds for constraints of len 3"

    @pytest.mark.parametrize("key,position", [
        (True, 1), (False, 0), (np.int64(2), 2), (np.uint8(1), 1), ("c2", 2), (0, 0),
    ])
    def test_positions_and_names(self, xyz, key, position):
        coll = filled(xyz)
        texts = ["x + y <= 1", "x - z >= -2.5", "y + z == 2"]
        assert str(coll[key]) == texts[position]
        assert str(coll.get(key)) == texts[position]

    @pytest.mark.parametrize("key", [-1, 1.0, None, 2**64, [0], np.float64(1.0)])
    def test_refused_keys(self, xyz, key):
        coll = filled(xyz)
        for call, prefix in [(coll.get, "argument 'item': "), (coll.remove, "argument 'item': "),
                             (coll.__getitem__, "argument 'n': ")]:
            with pytest.raises(TypeError) as err:
                call(key)
            text = str(err.value)
            assert text.startswith(prefix)
            assert "ConstraintKey" in text and "ConstraintKey::Int" in text and "ConstraintKey::Str" in text
        assert len(coll) == 3

    def test_results_are_copies(self, xyz):
        coll = filled(xyz)
        first, again = coll[0], coll[0]
        assert first is not again and first == again
        Constraints().add_constraint(first, "renamed")
        assert first.name == "renamed" and coll[0].name is None and keys(coll)[0] == "c0"


class TestAssignmentAndRemoval:
    def test_assignment_keeps_the_key(self, xyz):
        x, y, _ = xyz
        coll = Constraints()
        coll.add_constraint(x <= 1, "a")
        c = Constraint(y, 2.0, Comparator.Ge, "b")
        coll["a"] = c
        assert str(coll) == "a: y >= 2"
        assert coll["a"].name == "b"
        with pytest.raises(NoConstraintForKeyError, match="^no constraint for key: b$"):
            coll.get("b")
        Constraints().add_constraint(c, "other")
        assert coll[0].name == "b"

    def test_assignment_by_position(self, xyz):
        x, y, _ = xyz
        coll = filled(xyz)
        coll[1] = Constraint(x, 0.0, Comparator.Eq, "z")
        assert keys(coll) == ["c0", "c1", "c2"] and str(coll[1]) == "x == 0"
        coll.add_constraint(y <= 3, "z")
        assert keys(coll) == ["c0", "c1", "c2", "z"]

    @pytest.mark.parametrize("key,message", [
        ("x", "no constraint for key: x"),
        (3, "index '3' out of bounds for constraints of len 3"),
    ])
    def test_assignment_never_inserts(self, xyz, key, message):
        x, _, _ = xyz
        coll = filled(xyz)
        before = str(coll)
        with pytest.raises(NoConstraintForKeyError) as err:
            coll[key] = x <= 0
        assert str(err.value) == message
        assert str(coll) == before

    def test_assignment_argument_errors(self, xyz):
        coll = filled(xyz)
        before = str(coll)
        with pytest.raises(TypeError, match="^argument 'c': "):
            coll[0] = 5
        with pytest.raises(TypeError, match="^argument 'n': "):
            coll[-1] = xyz[0] <= 1
        assert str(coll) == before

    @pytest.mark.parametrize("key", [0, "c0", "missing", 1.5, None])
    def test_deletion_is_refused(self, xyz, key):
        coll = filled(xyz)
        with pytest.raises(NotImplementedError) as err:
            del coll[key]
        assert str(err.value) == "can't delete item"
        assert len(coll) == 3

    @pytest.mark.parametrize("key", [99, 3, "missing"])
    def test_remove_unknown_changes_nothing(self, xyz, key):
        coll = filled(xyz)
        before = str(coll)
        assert coll.remove(key) is None
        assert str(coll) == before

    @pytest.mark.parametrize("key,left", [(0, ["c1", "c2"]), (1, ["c0", "c2"]), ("c2", ["c0", "c1"])])
    def test_remove(self, xyz, key, left):
        coll = filled(xyz)
        assert coll.remove(item=key) is None
        assert keys(coll) == left
        assert [coll.get(k) == coll[i] for i, k in enumerate(left)] == [True, True]


    @pytest.mark.parametrize("removed", [[0], [150], [299], [0, 0, 0], [10, 200, 5, 280, 0]])
    def test_many_keys_after_removals(self, xyz, removed):
        x, y, _ = xyz
        coll = Constraints()
        names = [f"k{i}" for i in range(300)]
        for i, name in enumerate(names):
            coll.add_constraint(x <= i, name)
        gone = []
        for position in removed:
            coll.remove(position)
            gone.append(names.pop(position))
        assert keys(coll) == names
        assert all(coll.get(name) == coll[i] for i, name in enumerate(names))
        for name in gone:
            with pytest.raises(NoConstraintForKeyError):
                coll.get(name)
        with pytest.raises(DuplicateConstraintNameError, match=f"^duplicate constraint name used: {names[-1]}$"):
            coll.add_constraint(y <= 0, names[-1])
        for name in gone:
            coll.add_constraint(y <= len(names), name)
        assert keys(coll) == names + gone
        assert coll.get(gone[-1]) == coll[len(coll) - 1]

class TestIterationAndText:
    def test_iteration_and_membership(self, xyz):
        x, y, z = xyz
        coll = filled(xyz)
        assert [str(c) for c in coll] == ["x + y <= 1", "x - z >= -2.5", "y + z == 2"]
        assert (x - z >= -2.5) in coll
        assert (x - z >= -2) not in coll
        assert (x <= 1) not in Constraints()

    def test_removal_while_iterating_skips(self, xyz):
        coll = filled(xyz)
        seen = []
        for c in coll:
            seen.append(str(c))
            if len(seen) == 1:
                coll.remove(0)
        assert seen == ["x + y <= 1", "y + z == 2"]

    def test_text(self, xyz):
        x, y, z = xyz
        coll = Constraints()
        coll += x + y <= 1
        assert str(coll) == repr(coll) == "c0: x + y <= 1"
        coll += (z - x >= -2.5, "cap")
        assert str(coll) == "c0: x + y <= 1\ncap: -x + z >= -2.5"

    def test_ctypes(self, xyz):
        x, y, _ = xyz
        coll = Constraints()
        for c in [x <= 1, x == 1, y <= 2, y >= 0]:
            coll += c
        kinds = coll.ctypes()
        assert kinds == [Comparator.Le, Comparator.Eq, Comparator.Ge]
        assert all(isinstance(k, Comparator) for k in kinds)


class TestEquality:
    def test_same_keys_same_constraints(self, xyz):
        a, b = filled(xyz), filled(xyz)
        assert a == b and not (a != b)
        assert a.equal_contents(b) and a.equal_contents(other=b)

    def test_order_and_keys_matter(self, xyz):
        x, y, _ = xyz
        a, b = Constraints(), Constraints()
        a.add_constraint(x <= 1, "p")
        a.add_constraint(y <= 1, "q")
        b.add_constraint(y <= 1, "q")
        b.add_constraint(x <= 1, "p")
        assert a != b and not a.equal_contents(b)
        c = Constraints()
        c.add_constraint(x <= 1, "p")
        c.add_constraint(y <= 1, "r")
        assert a != c

    def test_names_are_not_compared_only_keys(self, xyz):
        x, _, _ = xyz
        a, b = Constraints(), Constraints()
        a.add_constraint(x <= 1, "k")
        b.add_constraint(x <= 0, "k")
        b["k"] = Constraint(x, 1.0, Comparator.Le, "other")
        assert a == b
        assert not a.equal_contents(b)

    def test_nan_rhs(self, xyz):
        x, _, _ = xyz
        coll = Constraints()
        coll += x <= math.nan
        assert coll != coll and not coll.equal_contents(coll)

    def test_other_environment(self, xyz):
        x, y, _ = xyz
        a = Constraints()
        a += x + y <= 1
        other = Environment()
        u, v = Variable("x", env=other), Variable("y", env=other)
        Variable("z", Vtype.Integer, env=other)
        b = Constraints()
        b += u + v <= 1
        assert a != b
        assert a.equal_contents(b)

    def test_each_pair_of_environments_is_compared(self):
        # One collection over two environments: the first pair being equal
        # says nothing about the second.
        def over(*second_types):
            coll = Constraints()
            for vtype in (Vtype.Binary, *second_types):
                env = Environment()
                x, _ = Variable("x", env=env), Variable("y", vtype, env=env)
                coll += x <= 1
            return coll

        mixed = over(Vtype.Integer)
        assert mixed.equal_contents(over(Vtype.Integer))
        assert not mixed.equal_contents(over(Vtype.Binary))

    def test_other_objects(self, xyz):
        coll = filled(xyz)
        assert (coll == 5) is False and (coll != 5) is True
        assert coll != [c for c in coll]
        with pytest.raises(TypeError):
            coll < coll
        with pytest.raises(TypeError, match="^argument 'other': "):
            coll.equal_contents(5)


class TestViews:
    @pytest.fixture
    def model(self, env):
        return Model(env=env)

    def test_view_follows_the_model(self, model, xyz):
        x, y, _ = xyz
        view = model.constraints
        assert len(view) == 0 and not view
        model.add_constraint(x + y <= 1)
        assert len(view) == 1 and str(view) == "c0: x + y <= 1"
        view.add_constraint(x >= 0, "lo")
        assert model.num_constraints == 2 and str(model.constraints) == "c0: x + y <= 1\nlo: x >= 0"
        assert view["lo"] == (x >= 0) and view.ctypes() == [Comparator.Le, Comparator.Ge]
        view[0] = y <= 2
        view.remove("lo")
        assert str(model.constraints) == "c0: y <= 2"

    def test_iadd_on_the_property(self, model, xyz):
        x, _, _ = xyz
        model.constraints += x <= 1
        model.constraints += (x >= 0, "lo")
        assert str(model.constraints) == "c0: x <= 1\nlo: x >= 0"
        with pytest.raises(DuplicateConstraintNameError):
            model.constraints += (x >= 0, "lo")
        assert model.num_constraints == 2

    def test_two_reads_are_equal(self, model, xyz):
        x, _, _ = xyz
        model.add_constraint(x <= math.nan)
        a, b = model.constraints, model.constraints
        assert a is not b
        assert a == b and not (a != b) and a.equal_contents(b)

    def test_view_and_owned(self, model, xyz):
        x, y, _ = xyz
        coll = Constraints()
        coll += x + y <= 1
        model.constraints = coll
        assert model.constraints == coll and coll == model.constraints
        coll += x >= 0
        assert model.num_constraints == 1
        view = model.constraints
        model.constraints = coll
        assert len(view) == 2 and view == coll

    def test_views_of_two_models(self, model, env, xyz):
        x, _, _ = xyz
        other = Model(env=env)
        model.add_constraint(x <= 1)
        other.add_constraint(x <= 1)
        assert model.constraints == other.constraints
        other.add_constraint(x >= 0)
        assert model.constraints != other.constraints
        assert not model.constraints.equal_contents(other.constraints)
