"""Sums built with `+` hold their terms until the value is needed; the value
is always the one that adding eagerly at the time of writing gives."""
import pytest

from orvane._core import Environment, Expression, Model, Variable, Vtype
from orvane._core.errors import InternalPanicError


def test_a_reused_slot_does_not_change_a_pending_sum():
    env = Environment()
    n = Variable("n", Vtype.Integer, env=env)
    e = n * n + n * n
    f = n * n
    f += n * n
    Model(env=env).substitute(n, Expression(env))
    Variable("b", env=env)  # reuses n's slot as a binary variable
    assert str(e) == "2 * b * b"
    assert str(f) == "2 * b * b"


def poison(hooks, var):
    """Breaks the environment of `var` for good."""
    with pytest.raises(InternalPanicError, match="poisoned on purpose"):
        hooks.poison_environment(var)
    with pytest.raises(InternalPanicError, match=r"Poisoned\(\.\.\)$"):
        var.name


@pytest.mark.parametrize("spin", [False, True])
def test_a_pending_sum_answers_after_its_environment_broke(hooks, spin):
    env = Environment()
    x = Variable("x", Vtype.Spin if spin else Vtype.Integer, env=env)
    y = Variable("y", env=env)
    pending = x * x + 2 * y + x * y + 1.5
    eager = x * x
    eager += 2 * y
    eager += x * y
    eager += 1.5
    model = Model(env=env)
    poison(hooks, y)
    for value in (pending, eager):
        assert value.get_offset() == (2.5 if spin else 1.5)
        assert value.degree() == 2
        model.objective = value
        assert model.objective.get_offset() == value.get_offset()
