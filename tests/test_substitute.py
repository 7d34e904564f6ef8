import pytest

from orvane._core import Environment, Expression, Model, Variable, Vtype
from orvane._core.errors import DifferentEnvsError, VariableOutOfRangeError

DIFFERENT_ENVS = "operation on two variables from different environments is not supported"


def integers(*names):
    return [Variable(n, vtype=Vtype.Integer) for n in names]


def snapshot(e):
    """An independent copy of e's value."""
    return Expression(e._environment) + e


class TestSurface:
    def test_signature_and_summary(self):
        assert Expression.substitute.__text_signature__ == "($self, target, replacement)"
        assert Expression.substitute.__doc__.splitlines()[0] == (
            "Substitute every occurrence of a variable in an expression with another expression.")

    def test_keywords(self, env):
        x, y = Variable("x"), Variable("y")
        e = 2 * x + 1
        assert e.substitute(replacement=y, target=x).is_equal(2 * y + 1)

    def test_target_must_be_a_variable(self, env):
        x = Variable("x")
        with pytest.raises(TypeError) as info:
            (x + 1).substitute(1 * x, x)
        assert str(info.value) == "argument 'target': 'Expression' object cannot be converted to 'Variable'"

    def test_replacement_must_be_an_expression_or_a_variable(self, env):
        x = Variable("x")
        with pytest.raises(TypeError) as info:
            (x + 1).substitute(x, 3)
        assert str(info.value) == (
            "argument 'replacement': failed to extract union 'Replacement' from 'int' object\n"
            "- variant Expr: 'int' object cannot be converted to 'Expression'\n"
            "- variant Var: 'int' object cannot be converted to 'Variable'")

    def test_target_is_converted_first(self, env):
        x = Variable("x")
        with pytest.raises(TypeError, match="^argument 'target': "):
            (x + 1).substitute("x", None)

    def test_missing_replacement(self, env):
        x = Variable("x")
        with pytest.raises(TypeError):
            (x + 1).substitute(x)


class TestResults:
    def test_expression_replacement_expands_every_term(self, env):
        x, y, z = integers("x", "y", "z")
        e = x * y + 2 * x + 3
        r = e.substitute(x, z + 1)
        assert r.is_equal(y * z + y + 2 * z + 5)
        assert r.get_quadratic(y, z) == 1.0
        assert r.get_linear(y) == 1.0
        assert r.get_linear(z) == 2.0
        assert r.get_offset() == 5.0
        assert r.get_linear(x) == 0.0
        assert r.num_variables == 2

    def test_binary_products_reduce(self, env):
        x, y = Variable("x"), Variable("y")
        r = (x * y).substitute(x, y)
        assert r.get_linear(y) == 1.0
        assert r.degree() == 1
        assert r.has_quadratic() is False
        assert r.num_variables == 1

    def test_constant_replacement_lowers_the_degree(self, env):
        x, y, z = integers("x", "y", "z")
        e = x * y * z + x * y
        r = e.substitute(x, Expression() + 2)
        assert r.degree() == 2
        assert r.get_quadratic(y, z) == 2.0
        assert r.get_linear(y) == 2.0
        assert r.num_variables == 2

    def test_squared_target(self, env):
        x, y = integers("x", "y")
        r = (3 * x * x).substitute(x, y + 1)
        assert r.is_equal(3 * y * y + 6 * y + 3)

    def test_repeated_target_in_a_higher_order_term(self, env):
        x, y, z = integers("x", "y", "z")
        r = (x * x * y).substitute(x, 1 * z)
        assert r.get_higher_order([z, z, y]) == 1.0
        assert r.num_variables == 2

    def test_variable_and_expression_of_it_agree(self, env):
        x, y, z = integers("x", "y", "z")
        e = 2 * x * y * z + x * y - x + 4
        assert e.substitute(x, z).is_equal(e.substitute(x, 1 * z))

    def test_target_not_held(self, env):
        x, y, z = integers("x", "y", "z")
        e = x * y + 2 * x + 3
        r = e.substitute(z, 1 * y)
        assert r.equal_contents(e)

    def test_zero_quadratic_entries_are_not_carried_over(self, env):
        x, y, z = Variable("x"), Variable("y"), Variable("z")
        e = x * y - x * y
        r = e.substitute(z, 1 * z)
        assert e.degree() == 2
        assert r.degree() == 0
        assert r.has_quadratic() is True
        assert r.num_variables == 2

    def test_target_replaced_by_itself(self, env):
        x, y = integers("x", "y")
        e = x * y + 2 * x + 3
        r = e.substitute(x, x)
        assert r.is_equal(e)
        assert r.get_linear(x) == 2.0

    def test_replacement_holding_the_target(self, env):
        x, y = Variable("x"), Variable("y")
        r = (2 * x + y).substitute(x, x + 1)
        assert r.is_equal(2 * x + y + 2)
        assert r.num_variables == 2

    def test_target_below_the_last_slot(self, env):
        x1, x2 = Variable("x1"), Variable("x2")
        r = (x1 + x2).substitute(x1, Expression() + 5)
        assert r.get_linear(x1) == 0.0
        assert r.get_linear(x2) == 1.0
        assert r.get_offset() == 5.0
        assert r.num_variables == 1

    def test_target_in_the_last_slot(self, env):
        x0, x1 = Variable("x0"), Variable("x1")
        r = (x0 + x1).substitute(x1, Expression() + 5)
        with pytest.raises(VariableOutOfRangeError) as info:
            r.get_linear(x1)
        assert str(info.value) == f"variable is out of range (is {x1.id})"
        assert r.get_linear(x0) == 1.0
        assert r.num_variables == 1

    def test_replacement_holding_the_target_with_coefficient_zero(self, env):
        y, x = Variable("y"), Variable("x")
        r = (1 * x).substitute(x, y + x - x)
        assert r.num_variables == 1
        assert r.get_linear(y) == 1.0
        with pytest.raises(VariableOutOfRangeError):
            r.get_linear(x)

    def test_operands_unchanged(self, env):
        x, y, z = integers("x", "y", "z")
        e = x * y * z + 2 * x + 3
        p = z + 1
        before_e, before_p = snapshot(e), snapshot(p)
        r = e.substitute(x, p)
        r += 100
        assert e.is_equal(before_e) and e.equal_contents(before_e)
        assert p.is_equal(before_p)
        assert r is not e


class TestEnvironments:
    def test_replacement_from_another_environment(self, env):
        x = Variable("x")
        e = 2 * x + 1
        before = snapshot(e)
        other = Variable("a", env=Environment())
        for replacement in (other, 1 * other):
            with pytest.raises(DifferentEnvsError) as info:
                e.substitute(x, replacement)
            assert str(info.value) == DIFFERENT_ENVS
        assert e.equal_contents(before)

    def test_target_from_another_environment(self, env):
        x = Variable("x")
        other = Variable("x", env=Environment())
        with pytest.raises(DifferentEnvsError, match=f"^{DIFFERENT_ENVS}$"):
            (2 * x).substitute(other, x)

    def test_same_environment_through_two_objects(self, env):
        x, y = Variable("x"), Variable("y")
        assert (Expression(env) + x).substitute(x, Expression(env) + y).is_equal(1 * y)


class TestViews:
    @pytest.fixture
    def model(self, env):
        m = Model(env=env)
        x, y = integers("x", "y")
        o = m.objective
        o += x * y + 2 * x + 3
        return m, x, y

    def test_view_with_itself_as_replacement(self, model):
        m, x, y = model
        before = snapshot(m.objective)
        r = m.objective.substitute(x, m.objective)
        expected = (x * y + 2 * x + 3) * y + 2 * (x * y + 2 * x + 3) + 3
        assert r.is_equal(expected)
        assert m.objective.equal_contents(before)

    def test_result_is_a_new_owned_expression(self, model):
        m, x, y = model
        before = snapshot(m.objective)
        r = m.objective.substitute(x, y)
        r += 1
        assert m.objective.equal_contents(before)
        assert r.is_equal(y * y + 2 * y + 4)

    def test_view_and_owned_mixed(self, model, env):
        m, x, y = model
        assert (2 * x).substitute(x, m.objective).is_equal(2 * (x * y + 2 * x + 3))
        assert m.objective.substitute(y, Expression() + 1).is_equal(3 * x + 3)

    def test_views_of_two_models(self, model, env):
        m, x, y = model
        other = Model(env=env)
        o = other.objective
        o += 1 * y
        assert m.objective.substitute(x, other.objective).is_equal(y * y + 2 * y + 3)
