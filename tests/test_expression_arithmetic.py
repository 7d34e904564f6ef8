import math

import numpy as np
import pytest

from orvane._core import Environment, Expression, Variable, Vtype
from orvane._core.errors import (
    NoActiveEnvironmentFoundError,
    VariableNotExistingError,
    VariablesFromDifferentEnvsError,
)

DIFF_ENVS = "operation on two variables from different environments is not supported"


def vars_of(vtype, *names):
    return [Variable(n, vtype) for n in names]


class TestBuilding:
    def test_linear_terms_and_constant(self, env):
        x, = vars_of(Vtype.Binary, "x")
        e = 2 * x + 3
        assert e.get_offset() == 3.0 and e.get_linear(x) == 2.0

    def test_zero_coefficient_keeps_variable_present(self, env):
        x, = vars_of(Vtype.Binary, "x")
        assert (x * 0).num_variables == 1
        assert (x - x).num_variables == 1 and (x - x).get_linear(x) == 0.0

    def test_reflected_subtraction(self, env):
        a, = vars_of(Vtype.Integer, "a")
        e = 10 - (2 * a + 3)
        assert e.get_offset() == 7.0 and e.get_linear(a) == -2.0
        e = (2 * a + 3) - 10
        assert e.get_offset() == -7.0 and e.get_linear(a) == 2.0
        e = -(2 * a + 3)
        assert e.get_offset() == -3.0 and e.get_linear(a) == -2.0

    def test_bool_adds_one(self, env):
        x, = vars_of(Vtype.Binary, "x")
        assert (x + True).get_offset() == 1.0


class TestProducts:
    @pytest.mark.parametrize("c", [2.5, -0.0, 0.0, math.nan, -math.inf, 1e308])
    def test_float_times_variable_as_any_number_times_it(self, env, c):
        class Number(float):
            pass

        x, y = vars_of(Vtype.Binary, "x", "y")
        results = [c * y, y * c, Number(c) * y, y * Number(c)]
        for e in results:
            assert e.num_variables == 1 and not e.has_quadratic()
            assert str(e) == str(results[0])
            assert math.copysign(1.0, e.get_offset()) == 1.0 and e.get_offset() == 0.0
            assert repr(e.get_linear(x)) == repr(results[0].get_linear(x))
            assert repr(e.get_linear(y)) == repr(float(c))

    def test_binary_reductions(self, env):
        x, y, z = vars_of(Vtype.Binary, "x", "y", "z")
        assert ((x * y * z + x * y) * z).is_equal(2 * x * y * z)
        assert ((x * y * z + x * y) * (1 * z)).is_equal(2 * x * y * z)
        square = (x + y) * (x + y)
        assert square.get_linear(x) == 1.0 and square.get_linear(y) == 1.0
        assert square.get_quadratic(x, y) == 2.0 and square.degree() == 2

    def test_spin_product_cancels(self, env):
        s, t = vars_of(Vtype.Spin, "s", "t")
        e = (s + t) * (s - t)
        assert e.get_offset() == 0.0 and e.num_variables == 2
        assert not e.has_quadratic() and e.degree() == 0

    def test_integer_square_is_kept(self, env):
        x, = vars_of(Vtype.Integer, "x")
        assert (x * x).get_quadratic(x, x) == 1.0

    @pytest.mark.parametrize("vtype,power,offset,linear,quadratic", [
        (Vtype.Binary, 2, 0.0, 1.0, True),
        (Vtype.Binary, 5, 0.0, 1.0, False),
        (Vtype.Spin, 2, 1.0, 0.0, True),
        (Vtype.Spin, 3, 0.0, 1.0, False),
        (Vtype.Integer, 0, 1.0, None, False),
        (Vtype.Integer, 1, 0.0, 1.0, False),
    ])
    def test_variable_powers(self, env, vtype, power, offset, linear, quadratic):
        v, = vars_of(vtype, "v")
        e = v ** power
        assert e.get_offset() == offset
        assert e.has_quadratic() is quadratic
        if linear is None:
            assert e.num_variables == 0
        else:
            assert e.get_linear(v) == linear

    def test_expression_power_equals_repeated_product(self, env):
        x, y = vars_of(Vtype.Integer, "x", "y")
        e = x + 2 * y + 1
        assert (e ** 2).equal_contents(e * e)
        assert (e ** 0).get_offset() == 1.0 and (e ** 0).num_variables == 0
        assert (e ** 1).is_equal(e)


class TestOperandErrors:
    @pytest.mark.parametrize("make", [lambda x: x ** -1, lambda x: (x + 1) ** -1])
    def test_negative_exponent(self, env, make):
        x, = vars_of(Vtype.Binary, "x")
        with pytest.raises(ValueError) as info:
            make(x)
        assert str(info.value) == "Expected a non-negative number, received: -1"

    @pytest.mark.parametrize("make", [lambda x: pow(x, 2, 3), lambda x: pow(x + 1, 2, 5), lambda x: pow(x, -1, 5)])
    def test_modulus_refused(self, env, make):
        x, = vars_of(Vtype.Binary, "x")
        with pytest.raises(RuntimeError) as info:
            make(x)
        assert str(info.value) == "the parameter 'mod' is not supported."

    @pytest.mark.parametrize("make", [lambda x: x ** 2.0, lambda x: 2 ** x, lambda x: (x + 1) ** 2.0,
                                      lambda x: 2 ** (x + 1), lambda x: "a" - (x + 1), lambda x: x < 1,
                                      lambda x: (x + 1) > 1, lambda x: x / 2, lambda x: (x + 1) / 2])
    def test_pythons_own_type_errors(self, env, make):
        x, = vars_of(Vtype.Binary, "x")
        with pytest.raises(TypeError) as info:
            make(x)
        assert str(info.value) != "unsupported type for operation"

    @pytest.mark.parametrize("make", [lambda x: "a" + x, lambda x: x + "a", lambda x: x * None,
                                      lambda x: "a" - x, lambda x: (x + 1) + 10**400, lambda x: "a" + (x + 1),
                                      lambda x: (x + 1) * None, lambda x: x == None,  # noqa: E711
                                      lambda x: (x + 1) == "a", lambda x: x <= "a", lambda x: (x + 1) != "a"])
    def test_unsupported_operand(self, env, make):
        x, = vars_of(Vtype.Binary, "x")
        with pytest.raises(TypeError) as info:
            make(x)
        assert str(info.value) == "unsupported type for operation"

    @pytest.mark.parametrize("op", [
        lambda a, b: a + b, lambda a, b: a - b, lambda a, b: a * b, lambda a, b: a <= b, lambda a, b: a >= b,
        lambda a, b: (a + 1) + b, lambda a, b: (a + 1) * b, lambda a, b: (a + 1) - (b + 1),
        lambda a, b: (a + 1) == b,
    ])
    def test_operands_of_two_environments(self, op):
        a = Variable("a", env=Environment())
        b = Variable("b", env=Environment())
        with pytest.raises(VariablesFromDifferentEnvsError) as info:
            op(a, b)
        assert str(info.value) == DIFF_ENVS

    def test_variable_equality_across_environments_is_false(self):
        a = Variable("a", env=Environment())
        b = Variable("a", env=Environment())
        assert (a == b) is False

    def test_removed_variable_as_left_operand(self, env, hooks):
        x, y = vars_of(Vtype.Binary, "x", "y")
        hooks.remove_variable(x)
        for op in (lambda: x + 1, lambda: 1 + x, lambda: x * y, lambda: -x, lambda: x ** 2, lambda: x <= 1,
                   lambda: x == y, lambda: 2.5 * x, lambda: x * 2.5):
            with pytest.raises(VariableNotExistingError):
                op()
        assert (y + x).num_variables == 2  # the right operand is not tested


class TestInPlace:
    def test_in_place_changes_the_shared_object(self, env):
        x, = vars_of(Vtype.Binary, "x")
        e = x + 1
        f = e
        e += 1
        assert f is e and f.get_offset() == 2.0
        g = e
        e = e + 1
        assert g.get_offset() == 2.0 and e.get_offset() == 3.0

    def test_self_operand(self, env):
        x, = vars_of(Vtype.Integer, "x")
        e = 2 * x + 1
        e += e
        assert e.get_linear(x) == 4.0 and e.get_offset() == 2.0
        e -= e
        assert e.get_linear(x) == 0.0 and e.get_offset() == 0.0 and e.num_variables == 1
        e = x + 1
        e *= e
        assert e.equal_contents((x + 1) * (x + 1))

    @pytest.mark.parametrize("op", ["+=", "-=", "*="])
    def test_failure_leaves_target_unchanged(self, env, op):
        x, = vars_of(Vtype.Binary, "x")
        e = 2 * x + 1
        before = e * 1
        other = Variable("o", env=Environment())
        for operand in (other, other + 1, "a"):
            with pytest.raises((VariablesFromDifferentEnvsError, TypeError)):
                exec(f"e {op} operand", {"e": e, "operand": operand})
            assert e.equal_contents(before)

    def test_in_place_scaling_prunes(self, env):
        x, y = vars_of(Vtype.Binary, "x", "y")
        e = x * y + x
        e *= 0
        assert not e.has_quadratic() and e.num_variables == 2


class TestLazySums:
    def test_sum_matches_in_place_accumulation(self, env):
        xs = [Variable(f"x{i}", Vtype.Integer) for i in range(50)]
        total = sum((i + 0.1) * x for i, x in enumerate(reversed(xs)))
        acc = Expression()
        for i, x in enumerate(reversed(xs)):
            acc += (i + 0.1) * x
        assert total.equal_contents(acc)

    def test_operands_stay_unchanged(self, env):
        x, y = vars_of(Vtype.Binary, "x", "y")
        a = x + 1
        b = a + y
        a += 5
        assert b.get_offset() == 1.0 and a.get_offset() == 6.0 and b.get_linear(y) == 1.0
        assert a.num_variables == 1

    def test_long_chain(self, env):
        x, = vars_of(Vtype.Binary, "x")
        e = x * 1
        for _ in range(200_000):
            e = e + 1
        assert e.get_offset() == 200_000.0
        del e  # releasing a long pending chain must not overflow the stack

    def test_mixed_environments_fail_at_the_operator(self):
        a = Variable("a", env=Environment())
        b = Variable("b", env=Environment())
        with pytest.raises(VariablesFromDifferentEnvsError):
            sum([a * 1, b * 1])

    def test_numpy_object_arrays_do_not_change_their_elements(self, env):
        x, y = vars_of(Vtype.Binary, "x", "y")
        arr = np.array([2 * x, 3 * y], dtype=object)
        shifted = arr + 1
        assert arr[0].get_offset() == 0.0 and shifted[0].get_offset() == 1.0
        total = arr.sum()
        assert total.get_linear(x) == 2.0 and total.get_linear(y) == 3.0
        assert arr[0].num_variables == 1


class TestConstruction:
    def test_needs_an_environment(self):
        with pytest.raises(NoActiveEnvironmentFoundError, match=r"^no active environment found\.$"):
            Expression()
        with pytest.raises(TypeError):
            Expression(env=3)

    def test_empty_expression(self, env):
        e = Expression()
        assert e.get_offset() == 0.0 and e.num_variables == 0 and e.is_constant()
        assert Expression(env).get_offset() == 0.0
        assert e._environment == env

    def test_class_surface(self):
        assert Expression.__text_signature__ == "(env=None)"
        assert Expression.__doc__.startswith(
            "Polynomial expression supporting symbolic arithmetic, constraint creation, and encoding.")
        with pytest.raises(TypeError):
            class Sub(Expression):
                pass
        with Environment():
            with pytest.raises(TypeError):
                hash(Expression())

    def test_nan_propagates(self, env):
        x, = vars_of(Vtype.Real, "x")
        e = x * float("nan")
        assert math.isnan(e.get_linear(x))
