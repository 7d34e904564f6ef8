"""A number conversion that raises keeps its exception as the __cause__ of
the error the member raises: coefficients (operators, comparisons,
Constraint), sum items (quicksum) and bounds (Bounds, Model.add_variable).
The error itself stays as it was."""

import pytest

from orvane._core import Bounds, Comparator, Constraint, Model, Variable, Vtype
from orvane._core.utils import quicksum


class Boom:
    """A number whose conversion fails."""

    def __float__(self):
        raise ZeroDivisionError("boom")


class Index:
    """An integer whose conversion fails."""

    def __index__(self):
        raise KeyError("deep")


HUGE = 2**1100  # no float holds it


# (operation on x, message); the refused operand is the one that converts badly
OPERATIONS = [
    (lambda x, n: x * n, "unsupported type for operation"),
    (lambda x, n: n * x, "unsupported type for operation"),
    (lambda x, n: x + n, "unsupported type for operation"),
    (lambda x, n: x - n, "unsupported type for operation"),
    (lambda x, n: (x + 1) * n, "unsupported type for operation"),
    (lambda x, n: n + (x + 1), "unsupported type for operation"),
    (lambda x, n: (x + 1) - n, "unsupported type for operation"),
    (lambda x, n: x <= n, "unsupported type for operation"),
    (lambda x, n: (x + 1) >= n, "unsupported type for operation"),
    (lambda x, n: (x + 1) == n, "unsupported type for operation"),
    (lambda x, n: quicksum([x, n]), "unsupported type for operation"),
    (lambda x, n: quicksum([n], start=x + 1), "unsupported type for operation"),
    (lambda x, n: Constraint(x, n, Comparator.Le), "unsupported type for rhs in operation"),
    (lambda x, n: Constraint(n, x, Comparator.Le), "unsupported type for lhs in operation"),
]


def in_place(x, n):
    e = x + 1
    e *= n


OPERATIONS.append((in_place, "unsupported type for operation"))


@pytest.mark.parametrize("number, cause, cause_text", [
    (Boom(), ZeroDivisionError, "boom"),
    (HUGE, OverflowError, "int too large to convert to float"),
    (Index(), KeyError, "'deep'"),
])
@pytest.mark.parametrize("operation, message", OPERATIONS)
def test_operand_conversion_is_the_cause(env, operation, message, number, cause, cause_text):
    x = Variable("x")
    with pytest.raises(TypeError) as info:
        operation(x, number)
    assert type(info.value) is TypeError and str(info.value) == message
    assert type(info.value.__cause__) is cause and str(info.value.__cause__) == cause_text


@pytest.mark.parametrize("operation, message", OPERATIONS)
def test_no_conversion_no_cause(env, operation, message):
    x = Variable("x")
    with pytest.raises(TypeError) as info:
        operation(x, object())
    assert str(info.value) == message and info.value.__cause__ is None


def test_the_refused_side_gives_the_cause(env):
    # the left side is refused first: its own (missing) cause counts, not the right's
    with pytest.raises(TypeError) as info:
        Constraint("a", Boom(), Comparator.Le)
    assert str(info.value) == "unsupported type for lhs in operation" and info.value.__cause__ is None


@pytest.mark.parametrize("build, name", [
    (lambda n: Bounds(lower=n), "lower"),
    (lambda n: Bounds(upper=n), "upper"),
    (lambda n: Model().add_variable("i", Vtype.Integer, lower=n), "lower"),
    (lambda n: Model().add_variable("i", Vtype.Real, upper=n), "upper"),
])
@pytest.mark.parametrize("number, cause, cause_text", [
    (Boom(), ZeroDivisionError, "boom"),
    (HUGE, OverflowError, "int too large to convert to float"),
    ("1", TypeError, "must be real number, not str"),
])
def test_bound_conversion_is_the_cause(build, name, number, cause, cause_text):
    with pytest.raises(TypeError) as info:
        build(number)
    assert str(info.value) == f"argument '{name}': Expected float, None, or 'Unbounded'"
    assert type(info.value.__cause__) is cause and str(info.value.__cause__) == cause_text
