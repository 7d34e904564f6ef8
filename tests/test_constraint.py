import math
import re

import pytest

from orvane._core import Comparator, Constraint, Environment, Model, Variable, Vtype
from orvane._core.errors import IllegalConstraintNameError, VariablesFromDifferentEnvsError


@pytest.fixture
def xy(env):
    return Variable("x"), Variable("y")


def parts(c):
    return str(c), c.comparator, c.rhs


class TestConstruction:
    def test_constant_moves_right(self, xy):
        x, _ = xy
        c = Constraint(x + 2, 5.0, Comparator.Eq)
        assert parts(c) == ("x == 3", Comparator.Eq, 3.0)
        assert str(c.lhs) == "x"
        assert c.name is None
        assert str(Constraint(x - 1.5, 5, Comparator.Le)) == "x <= 6.5"

    @pytest.mark.parametrize("build,lhs,text,rhs", [
        (lambda x, y: Constraint(x, y, Comparator.Le), "x - y", "x - y <= 0", 0.0),
        (lambda x, y: Constraint(x + 2, y + 3, Comparator.Le), "x - y", "x - y <= 1", 1.0),
        (lambda x, y: Constraint(x, 2, Comparator.Ge), "x", "x >= 2", 2.0),
        (lambda x, y: Constraint(x, True, Comparator.Ge), "x", "x >= 1", 1.0),
        (lambda x, y: Constraint(lhs=2 * x, rhs=y, comparator=Comparator.Eq), "2 * x - y", "2 * x - y == 0", 0.0),
    ])
    def test_forms(self, xy, build, lhs, text, rhs):
        c = build(*xy)
        assert str(c.lhs) == lhs
        assert str(c) == text and c.rhs == rhs and type(c.rhs) is float

    def test_same_variable_on_both_sides(self, xy):
        x, _ = xy
        c = Constraint(x, x, Comparator.Ge)
        assert c.rhs == 0.0 and str(c) == " >= 0"
        assert "        num_variables: 1,\n" in repr(c)

    @pytest.mark.parametrize("constant,rhs", [(math.inf, -math.inf), (math.nan, math.nan)])
    def test_special_constants(self, xy, constant, rhs):
        x, _ = xy
        c = Constraint(x + constant, 1.0, Comparator.Le)
        assert math.isnan(c.rhs) if math.isnan(rhs) else c.rhs == rhs

    @pytest.mark.parametrize("lhs,rhs,message", [
        (3.0, "X", "unsupported type for lhs in operation"),
        ("a", "X", "unsupported type for lhs in operation"),
        ("X", "a", "unsupported type for rhs in operation"),
        ("X", None, "unsupported type for rhs in operation"),
        ("X", 10**400, "unsupported type for rhs in operation"),
    ])
    def test_unsupported_sides(self, xy, lhs, rhs, message):
        x, _ = xy
        lhs, rhs = (x if v == "X" else v for v in (lhs, rhs))
        with pytest.raises(TypeError) as err:
            Constraint(lhs, rhs, Comparator.Le)
        assert str(err.value) == message

    def test_lhs_checked_before_name(self, xy):
        x, _ = xy
        with pytest.raises(TypeError, match="^unsupported type for lhs in operation$"):
            Constraint(3.0, x, Comparator.Le, "nan1")
        with pytest.raises(IllegalConstraintNameError):
            Constraint(x, 1, Comparator.Le, "nan1")

    @pytest.mark.parametrize("args,kwargs,argument", [
        (("X", 1, 1), {}, "comparator"),
        (("X", 1, "Le"), {}, "comparator"),
        (("X", 1, "LE_MEMBER", 5), {}, "name"),
        (("X", 1), {}, None),
        (("X",), {"rhs": 1}, None),
    ])
    def test_argument_errors(self, xy, args, kwargs, argument):
        x, _ = xy
        args = tuple(x if a == "X" else Comparator.Le if a == "LE_MEMBER" else a for a in args)
        with pytest.raises(TypeError) as err:
            Constraint(*args, **kwargs)
        if argument is not None:
            assert str(err.value).startswith(f"argument '{argument}': ")

    @pytest.mark.parametrize("rhs_kind", ["variable", "expression"])
    def test_other_environment_on_the_right(self, xy, rhs_kind):
        x, _ = xy
        w = Variable("w", env=Environment())
        rhs = w if rhs_kind == "variable" else w + 1
        with pytest.raises(VariablesFromDifferentEnvsError) as err:
            Constraint(x, rhs, Comparator.Le)
        assert str(err.value) == "operation on two variables from different environments is not supported"
        assert str(Constraint(w, 1, Comparator.Le)) == "w <= 1"


class TestNames:
    @pytest.mark.parametrize("name,message", [
        ("info", "constraint names cannot start with one of 'inf, nan', is info"),
        ("Infeasible", "constraint names cannot start with one of 'inf, nan', is Infeasible"),
        ("NaNs", "constraint names cannot start with one of 'inf, nan', is NaNs"),
        ("nancy", "constraint names cannot start with one of 'inf, nan', is nancy"),
        ("INF", "constraint names cannot start with one of 'inf, nan', is INF"),
        ("_x", "constraint names must start with an alphabetical character, is _"),
        ("1x", "constraint names must start with an alphabetical character, is 1"),
        (" x", "constraint names must start with an alphabetical character, is  "),
        ("", "constraint names cannot be empty strings"),
    ])
    def test_refused(self, xy, name, message):
        x, _ = xy
        with pytest.raises(IllegalConstraintNameError) as err:
            Constraint(x, 1.0, Comparator.Le, name)
        assert str(err.value) == "Illegal constraint name: " + message

    @pytest.mark.parametrize("name", ["xinf", "cap", "c0", "Zeta9", "é_1", "a b", "x!"])
    def test_accepted(self, xy, name):
        x, _ = xy
        assert Constraint(x, 1.0, Comparator.Le, name).name == name
        assert Constraint(x, 1.0, Comparator.Le, name=name).name == name

    def test_absent(self, xy):
        x, _ = xy
        assert Constraint(x, 1.0, Comparator.Le, None).name is None


class TestOperators:
    @pytest.mark.parametrize("build,text,comparator,rhs", [
        (lambda a, b: 2 * a + 3 <= b, "2 * a - b <= -3", Comparator.Le, -3.0),
        (lambda a, b: 2 * a + 3 == 10, "2 * a == 7", Comparator.Eq, 7.0),
        (lambda a, b: a <= 2 * b + 3, "a - 2 * b <= 3", Comparator.Le, 3.0),
        (lambda a, b: 1 <= a, "a >= 1", Comparator.Ge, 1.0),
        (lambda a, b: a >= b, "a - b >= 0", Comparator.Ge, 0.0),
        (lambda a, b: a == 1, "a == 1", Comparator.Eq, 1.0),
        (lambda a, b: a >= 3, "a >= 3", Comparator.Ge, 3.0),
        (lambda a, b: 2 * a + 3 == 5, "2 * a == 2", Comparator.Eq, 2.0),
        (lambda a, b: 5 <= 2 * a + 3, "2 * a >= 2", Comparator.Ge, 2.0),
        (lambda a, b: 2 * a + 3 == a + 1, "a == -2", Comparator.Eq, -2.0),
        (lambda a, b: (a + b) >= a, "b >= 0", Comparator.Ge, 0.0),
    ])
    def test_comparisons_build_constraints(self, env, build, text, comparator, rhs):
        a, b = Variable("a", Vtype.Integer), Variable("b", Vtype.Integer)
        c = build(a, b)
        assert isinstance(c, Constraint)
        assert parts(c) == (text, comparator, rhs)
        assert c.name is None

    def test_variable_equality_and_inequality(self, xy):
        x, y = xy
        assert (x == x) is True and (x == y) is False
        assert (x != 1) is False and (x != y) is True
        assert (x + 1 != 5) is False

    @pytest.mark.parametrize("build", [
        lambda x: x < 1, lambda x: x > 1, lambda x: x + 1 < 5, lambda x: 1 < x,
    ])
    def test_strict_comparisons_unsupported(self, xy, build):
        x, _ = xy
        with pytest.raises(TypeError):
            build(x)

    @pytest.mark.parametrize("build", [
        lambda x: x == None,  # noqa: E711
        lambda x: x <= "a",
        lambda x: x + 1 == "a",
        lambda x: x + 1 != "a",
    ])
    def test_unsupported_operands(self, xy, build):
        x, _ = xy
        with pytest.raises(TypeError) as err:
            build(x)
        assert str(err.value) == "unsupported type for operation"

    def test_other_environment(self, xy):
        x, _ = xy
        w = Variable("w", env=Environment())
        assert (x == w) is False
        for build in (lambda: x <= w, lambda: x >= w, lambda: x + 1 <= w, lambda: x == w + 1):
            with pytest.raises(VariablesFromDifferentEnvsError):
                build()

    def test_comparison_leaves_operands(self, xy):
        x, y = xy
        e = 2 * x + 3
        f = y + 1
        e <= f
        assert str(e) == "2 * x + 3" and str(f) == "y + 1"


class TestObject:
    def test_properties_return_new_objects(self, xy):
        x, y = xy
        c = Constraint(x + 2 * y, 4.0, Comparator.Ge, "cap")
        assert c.lhs is not c.lhs
        assert c.comparator == Comparator.Ge and isinstance(c.comparator, Comparator)
        lhs = c.lhs
        lhs += y
        assert str(c) == "x + 2 * y >= 4"

    def test_equality(self, xy):
        x, y = xy
        a = Constraint(x + y, 1.0, Comparator.Le, "a")
        b = Constraint(x + y, 1.0, Comparator.Le, "b")
        assert a == b and not (a != b)
        assert a == a
        assert a != Constraint(x + y, 1.0, Comparator.Ge)
        assert a != Constraint(x + y, 2.0, Comparator.Le)
        assert (a == 5) is False and (a != 5) is True
        with pytest.raises(TypeError):
            a < a
        with pytest.raises(TypeError):
            hash(a)
        assert bool(a) is True

    def test_nan_rhs_never_equal(self, xy):
        x, _ = xy
        c = x <= math.nan
        assert c != (x <= math.nan)

    def test_class_record(self):
        assert Constraint.__module__ == "orvane._core"
        assert Constraint.__text_signature__ == "(lhs, rhs, comparator, name=None)"
        assert Constraint.__doc__.startswith("A symbolic constraint formed by comparing an expression to a constant.")
        with pytest.raises(TypeError):
            class Sub(Constraint):
                pass

    @pytest.mark.parametrize("prop,doc", [
        ("name", "Get the name of the constraint."),
        ("lhs", "Get the left-hand side of the constraint"),
        ("rhs", "Get the right-hand side of the constraint"),
        ("comparator", "Get the comparator of the constraint"),
    ])
    def test_property_docs(self, prop, doc):
        assert getattr(Constraint, prop).__doc__.split("\n")[0] == doc

    def test_repr_unnamed(self, xy):
        x, _ = xy
        text = re.sub(r"environment_id: \d+,", "environment_id: ID,", repr(Constraint(x + 2, 5.0, Comparator.Eq)))
        assert text == (
            "Constraint {\n"
            "    lhs: Expression {\n"
            "        environment_id: ID,\n"
            "        offset: 0.0,\n"
            "        linear: x,\n"
            "        quadratic: None,\n"
            "        higher_order: None,\n"
            "        active: [\n"
            "            true,\n"
            "        ],\n"
            "        num_variables: 1,\n"
            "    },\n"
            "    rhs: 3.0,\n"
            "    comparator: Eq,\n"
            "    name: None,\n"
            "}")

    def test_repr_named(self, xy):
        x, _ = xy
        text = repr(Constraint(x, -0.5, Comparator.Le, "cap"))
        assert text.endswith("    rhs: -0.5,\n    comparator: Le,\n    name: Some(\n        \"cap\",\n    ),\n}")
        quoted = repr(Constraint(x, 1.0, Comparator.Le, 'a"b\\c\nd'))
        assert quoted.endswith('        "a\\"b\\\\c\\nd",\n    ),\n}')


class TestObjectiveViews:
    def test_lhs_and_rhs_from_a_view(self, env, xy):
        x, y = xy
        m = Model(env=env)
        m.objective = 2 * x + 1
        c = Constraint(m.objective, y + 1, Comparator.Le)
        assert str(c) == "2 * x - y <= 0"
        d = Constraint(m.objective, m.objective, Comparator.Eq)
        assert d.rhs == 0.0
        assert str(m.objective) == "2 * x + 1"
