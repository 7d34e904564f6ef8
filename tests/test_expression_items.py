import gc
import math
import re

import pytest

from orvane._core import (
    Constant,
    Environment,
    Expression,
    ExpressionIterator,
    HigherOrder,
    Linear,
    Model,
    Quadratic,
    Variable,
    Vtype,
)
from orvane._core.errors import VariableNotExistingError

MARKERS = [Constant, Linear, Quadratic, HigherOrder]
LISTINGS = ["variables", "items", "linear_items", "quadratic_items", "higher_order_items"]


@pytest.fixture
def xyz(env):
    return Variable("x"), Variable("y"), Variable("z")


def names(variables):
    return [v.name for v in variables]


def shape(marker):
    """A marker as (class, variable names), for comparing listings."""
    match marker:
        case Constant():
            return (Constant, [])
        case Linear(v):
            return (Linear, [v.name])
        case Quadratic(a, b):
            return (Quadratic, [a.name, b.name])
        case HigherOrder(vs):
            return (HigherOrder, names(vs))


def components_of(it):
    return [(*shape(marker), bias) for marker, bias in it]


def components(e):
    return components_of(e.items())


class TestListings:
    @pytest.mark.parametrize("build", [
        lambda x, y, z: Expression(),
        lambda x, y, z: Expression() + 0.0,
        lambda x, y, z: Expression() - 0.0,
    ])
    def test_empty(self, xyz, build):
        e = build(*xyz)
        assert e.variables() == []
        assert e.linear_items() == []
        assert e.quadratic_items() == []
        assert e.higher_order_items() == []
        assert list(e.items()) == []

    def test_zero_terms_keep_variables_but_list_nothing(self, xyz):
        x, y, _ = xyz
        e = x + y - y
        assert names(e.variables()) == ["x", "y"]
        assert [(v.name, c) for v, c in e.linear_items()] == [("x", 1.0)]
        assert components(e) == [(Linear, ["x"], 1.0)]

    def test_order_constant_then_linear_then_quadratic_then_higher_order(self, env):
        a, b, c, d, f = (Variable(n, Vtype.Integer) for n in "abcdf")
        e = 2 * a * b * c + 3 * f + 4 * d * b + b * b + 5 * a * f + 1 * a * b + 6 + 7 * a
        assert components(e) == [
            (Constant, [], 6.0),
            (Linear, ["a"], 7.0),
            (Linear, ["f"], 3.0),
            (Quadratic, ["a", "b"], 1.0),
            (Quadratic, ["a", "f"], 5.0),
            (Quadratic, ["b", "b"], 1.0),
            (Quadratic, ["b", "d"], 4.0),
            (HigherOrder, ["a", "b", "c"], 2.0),
        ]
        assert [(v.name, c) for v, c in e.linear_items()] == [("a", 7.0), ("f", 3.0)]
        assert [(a.name, b.name, c) for a, b, c in e.quadratic_items()] == [
            ("a", "b", 1.0), ("a", "f", 5.0), ("b", "b", 1.0), ("b", "d", 4.0)]
        assert [(names(vs), c) for vs, c in e.higher_order_items()] == [(["a", "b", "c"], 2.0)]

    def test_constant_and_linear(self, xyz):
        x, _, _ = xyz
        (m0, b0), (m1, b1) = list((3 + 2 * x).items())
        assert type(m0) is Constant and b0 == 3.0 and type(b0) is float
        assert type(m1) is Linear and m1.var == x and b1 == 2.0

    @pytest.mark.parametrize("c,expected", [(-0.0, []), (0.0, [])])
    def test_zero_constant_yields_no_component(self, env, c, expected):
        e = Expression()
        e += c
        assert components(e) == expected

    def test_nan_constant_and_coefficient_are_listed(self, xyz):
        x, _, _ = xyz
        items = components(math.nan * x + math.nan)
        assert [(kind, vs) for kind, vs, _ in items] == [(Constant, []), (Linear, ["x"])]
        assert all(math.isnan(bias) for _, _, bias in items)

    def test_binary_square_has_no_quadratic_items(self, xyz):
        x, _, _ = xyz
        e = x * x
        assert e.quadratic_items() == []
        assert components(e) == [(Linear, ["x"], 1.0)]

    def test_integer_square(self, env):
        n = Variable("n", Vtype.Integer)
        e = n * n
        [(marker, bias)] = list(e.items())
        assert type(marker) is Quadratic and bias == 1.0
        assert marker.var_a == n and marker.var_b == n
        assert [(a.name, b.name, c) for a, b, c in e.quadratic_items()] == [("n", "n", 1.0)]

    def test_higher_order_in_index_order(self, xyz):
        x, y, z = xyz
        e = 2 * z * y * x
        [(marker, bias)] = list(e.items())
        assert type(marker) is HigherOrder and bias == 2.0
        assert names(marker.vars) == ["x", "y", "z"]
        assert str(marker) == "HigherOrder(x, y, z)"
        [(vs, c)] = e.higher_order_items()
        assert names(vs) == ["x", "y", "z"] and c == 2.0

    def test_repeated_integer_factor(self, env):
        n = Variable("n", Vtype.Integer)
        m = Variable("m", Vtype.Integer)
        [(marker, _)] = list((n * m * n).items())
        assert names(marker.vars) == ["n", "n", "m"]
        assert str(marker) == "HigherOrder(n, n, m)"

    def test_higher_order_listings_agree(self, env):
        v = [Variable(f"v{i}") for i in range(6)]
        e = v[3] * v[4] * v[5] + 2 * v[0] * v[1] * v[2] + 3 * v[1] * v[3] * v[5] - v[0] * v[2] * v[4]
        from_items = [(vs, c) for kind, vs, c in components(e) if kind is HigherOrder]
        from_list = [(names(vs), c) for vs, c in e.higher_order_items()]
        assert from_items == from_list
        assert sorted(from_list) == [
            (["v0", "v1", "v2"], 2.0), (["v0", "v2", "v4"], -1.0),
            (["v1", "v3", "v5"], 3.0), (["v3", "v4", "v5"], 1.0)]
        assert re.findall(r"v\d \* v\d \* v\d", str(e)) == [" * ".join(vs) for vs, _ in from_list]

    def test_each_call_makes_new_objects(self, xyz):
        x, _, _ = xyz
        e = 2 * x
        first, second = e.variables(), e.variables()
        assert first is not second and first[0] is not second[0] and first == second

    @pytest.mark.parametrize("method", LISTINGS)
    def test_no_arguments(self, xyz, method):
        e = xyz[0] + 1
        with pytest.raises(TypeError):
            getattr(e, method)(1)
        assert getattr(Expression, method).__text_signature__ == "($self)"

    @pytest.mark.parametrize("method,summary", [
        ("variables", "Get all variables that are part of this expression."),
        ("linear_items", "Get all linear components."),
        ("quadratic_items", "Get all quadratic components."),
        ("higher_order_items", "Get all higher-order components."),
    ])
    def test_docstring_summaries(self, method, summary):
        assert getattr(Expression, method).__doc__.split("\n")[0] == summary

    def test_items_docstring(self):
        doc = Expression.items.__doc__
        assert doc.startswith(
            "Iterate over the single components of an expression. An *component* refers to\n")
        assert "ExpressionIterator" in doc

    def test_objective_view_uses_the_model_environment(self):
        m = Model("m")
        x = m.add_variable("x")
        y = m.add_variable("y")
        m.set_objective(3 * x * y + y)
        view = m.objective
        assert view.variables() == [x, y]
        assert [(a, b, c) for a, b, c in view.quadratic_items()] == [(x, y, 3.0)]
        assert [m.var for m, _ in view.items() if type(m) is Linear] == [y]


class TestIterator:
    def test_iter_returns_itself_and_end_is_sticky(self, xyz):
        x, _, _ = xyz
        it = (x + 1).items()
        assert type(it) is ExpressionIterator
        assert iter(it) is it
        assert len(list(it)) == 2
        for _ in range(3):
            with pytest.raises(StopIteration):
                next(it)

    def test_snapshot(self, xyz):
        x, y, z = xyz
        e = x + 2 * y
        it = e.items()
        e += z
        assert components_of(it) == [(Linear, ["x"], 1.0), (Linear, ["y"], 2.0)]
        assert names(e.variables()) == ["x", "y", "z"]

    def test_snapshot_of_a_view(self):
        m = Model("m")
        x = m.add_variable("x")
        y = m.add_variable("y")
        m.set_objective(2 * x)
        it = m.objective.items()
        m.set_objective(x + y)
        assert components_of(it) == [(Linear, ["x"], 2.0)]

    def test_markers_keep_the_environment_alive(self):
        def make():
            with Environment():
                x = Variable("x")
                return next((5 * x).items())[0]
        marker = make()
        gc.collect()
        assert str(marker) == "Linear(x)"
        assert marker.var.name == "x"


class TestMarkers:
    def test_texts(self, xyz):
        x, y, _ = xyz
        markers = [m for m, _ in (1 + x + x * y).items()]
        assert [str(m) for m in markers] == ["Constant()", "Linear(x)", "Quadratic(x, y)"]

    def test_match_by_keyword_and_position(self, xyz):
        x, _, _ = xyz
        [(marker, _)] = list((2 * x).items())
        match marker:
            case Linear(var=v):
                assert v == x
            case _:
                pytest.fail("Linear(var=v) did not match")
        match marker:
            case Quadratic(_, _) | HigherOrder(_) | Constant():
                pytest.fail("matched another marker")
            case Linear(v):
                assert v == x

    @pytest.mark.parametrize("cls,args", [
        (Linear, ("var",)),
        (Quadratic, ("var_a", "var_b")),
        (HigherOrder, ("vars",)),
    ])
    def test_match_args(self, cls, args):
        assert cls.__match_args__ == args

    def test_constant_defines_no_match_args(self):
        assert not hasattr(Constant, "__match_args__")

    @pytest.mark.parametrize("cls", [ExpressionIterator, *MARKERS])
    def test_no_constructor(self, cls):
        with pytest.raises(TypeError) as info:
            cls()
        assert str(info.value) == f"No constructor defined for {cls.__name__}"

    @pytest.mark.parametrize("cls", [ExpressionIterator, *MARKERS])
    def test_not_subclassable(self, cls):
        with pytest.raises(TypeError, match="is not an acceptable base type"):
            type("Sub", (cls,), {})

    @pytest.mark.parametrize("cls", [ExpressionIterator, *MARKERS])
    def test_module_and_docstring(self, cls):
        assert cls.__module__ == "orvane._core"
        assert "for vars, bias in expr.items():" in cls.__doc__
        assert "from orvane import Constant, Expression, HigherOrder, Linear, Quadratic" in cls.__doc__

    def test_iterator_docstring_first_line(self):
        assert ExpressionIterator.__doc__.split("\n")[0] == "Iterate over the single components of an expression."

    def test_attributes_are_read_only(self, xyz):
        x, y, z = xyz
        markers = [m for m, _ in (x + x * y + x * y * z).items()]
        for marker, attr in zip(markers, ["var", "var_a", "vars"]):
            with pytest.raises(AttributeError):
                setattr(marker, attr, x)

    def test_identity_equality(self, xyz):
        x, _, _ = xyz
        e = 2 * x
        [(a, _)] = list(e.items())
        [(b, _)] = list(e.items())
        assert a != b and a == a
        assert hash(a) != hash(b)

    def test_vars_is_a_new_list_each_time(self, xyz):
        x, y, z = xyz
        [(marker, _)] = list((x * y * z).items())
        assert marker.vars is not marker.vars
        assert marker.vars == [x, y, z]

    @pytest.mark.parametrize("build,removed,text_before", [
        (lambda x, y, z: 2 * y, 1, "Linear(y)"),
        (lambda x, y, z: x * y, 1, "Quadratic(x, y)"),
        (lambda x, y, z: x * y * z, 2, "HigherOrder(x, y, z)"),
    ])
    def test_text_of_a_removed_variable(self, xyz, hooks, build, removed, text_before):
        [(marker, _)] = list(build(*xyz).items())
        assert str(marker) == text_before
        hooks.remove_variable(xyz[removed])
        with pytest.raises(VariableNotExistingError) as info:
            str(marker)
        assert str(info.value) == "variable does not exists in environment"

    def test_getter_of_a_removed_variable_still_returns_it(self, xyz, hooks):
        _, y, _ = xyz
        [(marker, _)] = list((2 * y).items())
        hooks.remove_variable(y)
        assert isinstance(marker.var, Variable)
        assert marker.var.id == y.id
