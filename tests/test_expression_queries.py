import math

import pytest

from orvane._core import Environment, Expression, Model, Variable, Vtype
from orvane._core.errors import VariableOutOfRangeError


def integers(*names):
    return [Variable(n, vtype=Vtype.Integer) for n in names]


def out_of_range(index):
    return f"variable is out of range (is {index})"


class TestSurface:
    @pytest.mark.parametrize("name,signature,summary", [
        ("degree", "($self)", "Get the degree of the expression."),
        ("get_offset", "($self)", "Get the constant (offset) term in the expression."),
        ("get_linear", "($self, variable)", "Get the coefficient of a linear term for a given variable."),
        ("get_quadratic", "($self, u, v)", "Get the coefficient for a quadratic term (u * v)."),
        ("get_higher_order", "($self, variables)", "Get the coefficient for a higher-order term (degree \u2265 3)."),
        ("is_equal", "($self, other)", "Compare two expressions for equality."),
    ])
    def test_documented_methods(self, name, signature, summary):
        method = getattr(Expression, name)
        assert method.__text_signature__ == signature
        assert method.__doc__.splitlines()[0] == summary

    @pytest.mark.parametrize("name,signature", [
        ("has_quadratic", "($self)"),
        ("has_higher_order", "($self)"),
        ("is_constant", "($self)"),
        ("equal_contents", "($self, other)"),
    ])
    def test_signature_only_methods(self, name, signature):
        method = getattr(Expression, name)
        assert method.__text_signature__ == signature
        assert method.__doc__ is None

    def test_num_variables_is_a_read_only_property(self, env):
        assert Expression.num_variables.__doc__ == "Return the number of distinct variables in the expression."
        e = Expression()
        with pytest.raises(AttributeError):
            e.num_variables = 3

    def test_keyword_arguments(self, env):
        x, y = Variable("x"), Variable("y")
        e = 3 * x + 2 * x * y
        assert e.get_linear(variable=x) == 3.0
        assert e.get_quadratic(v=y, u=x) == 2.0
        assert e.is_equal(other=e) is True
        assert e.equal_contents(other=e) is True

    def test_methods_without_arguments_refuse_arguments(self, env):
        with pytest.raises(TypeError):
            Expression().degree(1)


class TestDegree:
    @pytest.mark.parametrize("build,degree", [
        (lambda x, y, z: Expression(), 0),
        (lambda x, y, z: Expression() + 5, 0),
        (lambda x, y, z: x - x, 0),
        (lambda x, y, z: 0 * x, 0),
        (lambda x, y, z: 2 * x + 1, 1),
        (lambda x, y, z: x * y, 2),
        (lambda x, y, z: x * y - x * y, 2),
        (lambda x, y, z: x * x, 2),
        (lambda x, y, z: x * y * z, 3),
        (lambda x, y, z: x * x * y, 3),
        (lambda x, y, z: x * y * z * z + x, 4),
    ])
    def test_integer_variables(self, env, build, degree):
        assert build(*integers("x", "y", "z")).degree() == degree

    def test_binary_square_by_variable_product(self, env):
        x = Variable("x")
        e = x * x
        assert e.has_quadratic() is True
        assert e.degree() == 1
        assert e.get_quadratic(x, x) == 0.0

    def test_nan_linear_coefficient_counts(self, env):
        x = Variable("x")
        assert (math.nan * x).degree() == 1


class TestSimpleQueries:
    def test_empty_expression(self, env):
        e = Expression()
        assert e.degree() == 0
        assert e.is_constant() is True
        assert e.get_offset() == 0.0
        assert e.num_variables == 0
        assert e.has_quadratic() is False and e.has_higher_order() is False

    def test_constant_expression(self, env):
        e = Expression() + 5
        assert e.is_constant() is True
        assert e.get_offset() == 5.0

    def test_cancelled_variable_is_still_held(self, env):
        x = Variable("x")
        e = x - x
        assert e.degree() == 0
        assert e.is_constant() is False
        assert e.num_variables == 1
        assert e.get_linear(x) == 0.0

    @pytest.mark.parametrize("build,quadratic,higher", [
        (lambda x, y, z: 2 * x + 3, False, False),
        (lambda x, y, z: x * y, True, False),
        (lambda x, y, z: x * y - x * y, True, False),
        (lambda x, y, z: x * y * z, False, True),
        (lambda x, y, z: x * y * z + x * y, True, True),
    ])
    def test_parts_present(self, env, build, quadratic, higher):
        e = build(*integers("x", "y", "z"))
        assert e.has_quadratic() is quadratic
        assert e.has_higher_order() is higher

    def test_num_variables_counts_distinct_variables(self, env):
        x, y, z = integers("x", "y", "z")
        assert (x * y + 2 * x + z - z).num_variables == 3

    def test_queries_change_nothing(self, env):
        x, y = Variable("x"), Variable("y")
        e = 2 * x * y + x + 1
        before = Expression() + e
        e.degree(), e.get_linear(x), e.get_quadratic(x, y), e.is_constant(), e.num_variables
        assert e.is_equal(before)


class TestCoefficients:
    def test_linear(self, env):
        x, y, z = Variable("x"), Variable("y"), Variable("z")
        e = 2 * x + 3 * z
        assert e.get_linear(x) == 2.0
        assert e.get_linear(z) == 3.0
        # inside the expression's range but never held
        assert e.get_linear(y) == 0.0

    def test_linear_past_the_size(self, env):
        x, y, z = Variable("x"), Variable("y"), Variable("z")
        e = 2 * x + y
        for v in (z, Variable("w")):
            with pytest.raises(VariableOutOfRangeError) as info:
                e.get_linear(v)
            assert str(info.value) == out_of_range(v.id)

    def test_linear_ignores_the_variable_environment(self, env):
        x = Variable("x")
        other = Variable("a", env=Environment())
        assert (5 * x).get_linear(other) == 5.0

    def test_quadratic_is_symmetric(self, env):
        x, y, z = integers("x", "y", "z")
        e = 4 * x * z + 2 * y * y
        assert e.get_quadratic(x, z) == 4.0
        assert e.get_quadratic(z, x) == 4.0
        assert e.get_quadratic(y, y) == 2.0
        assert e.get_quadratic(x, y) == 0.0

    @pytest.mark.parametrize("build", [
        pytest.param(lambda x, y: x + y, id="without-quadratic-part"),
        pytest.param(lambda x, y: x * y - x * y, id="after-cancellation"),
    ])
    def test_quadratic_of_no_held_term_is_zero(self, env, build):
        x, y = Variable("x"), Variable("y")
        assert build(x, y).get_quadratic(x, y) == 0.0

    @pytest.mark.parametrize("pair,named", [("uv", "u"), ("ux", "u"), ("xv", "v")])
    def test_quadratic_out_of_range_names_u_first(self, env, pair, named):
        x, y = Variable("x"), Variable("y")
        u, v = Variable("u"), Variable("v")
        e = x * y
        names = {"x": x, "u": u, "v": v}
        with pytest.raises(VariableOutOfRangeError) as info:
            e.get_quadratic(names[pair[0]], names[pair[1]])
        assert str(info.value) == out_of_range(names[named].id)

    @pytest.mark.parametrize("order", [(0, 1, 2), (2, 0, 1), (1, 2, 0), (2, 1, 0)])
    def test_higher_order_in_any_order(self, env, order):
        xyz = integers("x", "y", "z")
        e = 7 * xyz[0] * xyz[1] * xyz[2]
        assert e.get_higher_order([xyz[i] for i in order]) == 7.0
        assert e.get_higher_order(tuple(xyz[i] for i in order)) == 7.0

    def test_higher_order_with_repetition(self, env):
        x, y = integers("x", "y")
        e = 3 * x * x * y
        assert e.get_higher_order([x, y, x]) == 3.0
        assert e.get_higher_order([x, y]) == 0.0

    @pytest.mark.parametrize("variables", [lambda x, y: [x, y], lambda x, y: [x], lambda x, y: []])
    def test_higher_order_of_short_lists(self, env, variables):
        x, y = integers("x", "y")
        assert (x * y).get_higher_order(variables(x, y)) == 0.0
        assert (x * y * x * y).get_higher_order(variables(x, y)) == 0.0

    def test_higher_order_of_an_inactive_variable(self, env):
        x, y, z = integers("x", "y", "z")
        e = x * z * z
        with pytest.raises(VariableOutOfRangeError) as info:
            e.get_higher_order([x, y, z])
        assert str(info.value) == out_of_range(y.id)

    def test_higher_order_names_the_first_missing_in_list_order(self, env):
        x, y, z = integers("x", "y", "z")
        u, w = integers("u", "w")
        e = x * y * z
        with pytest.raises(VariableOutOfRangeError) as info:
            e.get_higher_order([x, w, u])
        assert str(info.value) == out_of_range(w.id)

    def test_higher_order_accepts_any_sequence(self, env):
        class Seq:
            def __init__(self, items):
                self.items = items

            def __len__(self):
                return len(self.items)

            def __getitem__(self, i):
                return self.items[i]

        x, y, z = integers("x", "y", "z")
        assert (2 * x * y * z).get_higher_order(Seq([z, y, x])) == 2.0

    @pytest.mark.parametrize("length", [2**40, 2**62])
    def test_higher_order_reads_a_sequence_that_overstates_its_length(self, env, length):
        x, y, z = integers("x", "y", "z")

        class Claims:
            def __len__(self):
                return length

            def __getitem__(self, i):
                if i < 3:
                    return [x, y, z][i]
                raise IndexError("no more factors")

        with pytest.raises(IndexError, match="^no more factors$"):
            (2 * x * y * z).get_higher_order(Claims())


class TestArgumentErrors:
    @pytest.mark.parametrize("call,argument", [
        (lambda e, x: e.get_linear(1), "variable"),
        (lambda e, x: e.get_linear(e), "variable"),
        (lambda e, x: e.get_quadratic(x, "y"), "v"),
        (lambda e, x: e.get_quadratic("x", "y"), "u"),
        (lambda e, x: e.get_higher_order("xyz"), "variables"),
        (lambda e, x: e.get_higher_order(x), "variables"),
        (lambda e, x: e.get_higher_order([x, 1]), "variables"),
        (lambda e, x: e.is_equal(x), "other"),
        (lambda e, x: e.equal_contents(3), "other"),
    ])
    def test_type_errors_name_the_argument(self, env, call, argument):
        x = Variable("x")
        with pytest.raises(TypeError, match=f"^argument '{argument}': "):
            call(x + 1, x)

    def test_exact_text(self, env):
        with pytest.raises(TypeError) as info:
            Expression().get_linear(1)
        assert str(info.value) == "argument 'variable': 'int' object cannot be converted to 'Variable'"

    def test_missing_argument(self, env):
        with pytest.raises(TypeError):
            Expression().get_quadratic(Variable("x"))


class TestEquality:
    def test_same_polynomial_twice(self, env):
        x = Variable("x")
        assert (x + 1).is_equal(x + 1) is True
        assert (x + 1).equal_contents(x + 1) is True

    @pytest.mark.parametrize("left,right", [
        (lambda x, y: x + 1, lambda x, y: x + 2),
        (lambda x, y: x + y, lambda x, y: x + 2 * y),
        (lambda x, y: x * y, lambda x, y: 2 * x * y),
        (lambda x, y: x * y * x, lambda x, y: x * y * y),
        (lambda x, y: 1 * x, lambda x, y: x + 0 * y),
    ])
    def test_different_polynomials(self, env, left, right):
        x, y = integers("x", "y")
        a, b = left(x, y), right(x, y)
        assert a.is_equal(b) is False
        assert b.is_equal(a) is False
        assert a.equal_contents(b) is False

    def test_linear_lengths_must_agree(self, env):
        x, y, z = Variable("x"), Variable("y"), Variable("z")
        a, b = 0 * x + y, y + 0 * z
        assert a.num_variables == b.num_variables == 2
        assert a.is_equal(b) is False
        assert a.equal_contents(b) is False

    def test_nan_is_not_equal_to_itself(self, env):
        x = Variable("x")
        e = math.nan * x
        assert e.is_equal(e) is False
        assert e.equal_contents(e) is False

    def test_zero_and_negative_zero_are_equal(self, env):
        x = Variable("x")
        assert (x - x).is_equal(-0.0 * x) is True
        assert (x - x).equal_contents(-0.0 * x) is True

    def test_present_but_empty_quadratic_part_differs(self, env):
        x = Variable("x")
        empty_quadratic = x * x  # binary: 1.0 x, with an empty quadratic part
        assert empty_quadratic.has_quadratic() and not (1 * x).has_quadratic()
        assert empty_quadratic.is_equal(1 * x) is False
        assert empty_quadratic.equal_contents(1 * x) is False

    def test_only_equal_contents_compares_active_flags(self, env):
        x, y, z = Variable("x"), Variable("y"), Variable("z")
        a = 0 * x + z
        b = 0 * y + z
        assert a.is_equal(b) is True
        assert a.equal_contents(b) is False

    def test_two_environments(self):
        def build():
            with Environment():
                x, y, z = integers("x", "y", "z")
                return 2 * x * y * z + x * y - 3 * z + 1

        a, b = build(), build()
        assert a.is_equal(b) is False
        assert a.equal_contents(b) is True

    def test_two_environments_with_other_variables(self):
        with Environment():
            a = 2 * Variable("x")
        with Environment():
            b = 2 * Variable("y")
        assert a.equal_contents(b) is False


class TestViews:
    @pytest.fixture
    def model(self, env):
        m = Model(env=env)
        x, y = integers("x", "y")
        o = m.objective
        o += 2 * x * y + 3 * x + 4
        return m, x, y

    def test_queries_read_the_objective(self, model):
        m, x, y = model
        o = m.objective
        assert o.degree() == 2
        assert o.get_offset() == 4.0
        assert o.get_linear(x) == 3.0
        assert o.get_quadratic(y, x) == 2.0
        assert o.num_variables == 2
        assert o.has_quadratic() is True and o.is_constant() is False

    def test_views_of_one_model_are_equal(self, model):
        m, x, y = model
        o = m.objective
        o += math.nan * x
        assert m.objective.is_equal(m.objective) is True
        assert m.objective.equal_contents(m.objective) is True

    def test_view_and_owned(self, model):
        m, x, y = model
        same = 2 * x * y + 3 * x + 4
        assert m.objective.is_equal(same) is True
        assert same.is_equal(m.objective) is True
        assert m.objective.is_equal(same + 1) is False

    def test_views_of_two_models(self, model, env):
        m, x, y = model
        other = Model(env=env)
        o = other.objective
        o += 2 * x * y + 3 * x + 4
        assert m.objective.is_equal(other.objective) is True
        assert other.objective.equal_contents(m.objective) is True
