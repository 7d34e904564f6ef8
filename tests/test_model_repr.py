import threading

import pytest

from orvane._core import Environment, Model, Sense, Variable, Vtype
from orvane._core.utils import quicksum


def test_worked_example():
    with Environment():
        x, y = Variable("x"), Variable("y")
        m = Model("example", Sense.Max)
    m.objective = 2 * x + 3 * y + x * y + 1
    m.add_constraint(x + y <= 1)
    m.add_constraint(x - y >= 0, "cap")
    assert repr(m) == (
        "Model(name=example, sense=Maximize, objective=2 x + 3 y + x * y + 1, "
        "constraints=[x + y <= 1, x - y >= 0])"
    )


def test_empty_model():
    assert repr(Model()) == "Model(name=unnamed, sense=Minimize, objective=, constraints=[])"


def real_xy(m):
    return m.add_variable("x", Vtype.Real), m.add_variable("y", Vtype.Real)


@pytest.mark.parametrize(
    "objective, text",
    [
        (lambda x, y: 2 * x * x + x * y + 3 * x - 2 * y + 5, "3 x - 2 y + 2 x ^ 2 + x * y + 5"),
        (lambda x, y: 2 * x - 3 * y - 4, "2 x - 3 y - 4"),
        (lambda x, y: -x + 2, "-1 x + 2"),
        (lambda x, y: float("nan") * x, "NaN x"),
        (lambda x, y: 1e21 * x + 1e-7, "1000000000000000000000 x + 0.0000001"),
        (lambda x, y: -5 + 0 * x, "- 5"),
        # The square bracket of the quadratic sum is not part of the representation.
        (lambda x, y: 0.5 * x * x - y * y, "0.5 x ^ 2 - 1 y ^ 2"),
    ],
)
def test_objective_texts(objective, text):
    m = Model()
    x, y = real_xy(m)
    m.objective = objective(x, y)
    assert repr(m) == f"Model(name=unnamed, sense=Minimize, objective={text}, constraints=[])"


def test_higher_order_terms_keep_insertion_order_and_names_ascend():
    m = Model()
    a, b, c = (m.add_variable(n) for n in "abc")
    x, y, z = (m.add_variable(n) for n in "xyz")
    m.objective = x * y * z + 3 * a * b * c
    assert repr(m) == "Model(name=unnamed, sense=Minimize, objective=x * y * z + 3 a * b * c, constraints=[])"


def test_constraints_in_key_order_without_names():
    m = Model("m")
    x, y = real_xy(m)
    m.add_constraint(2 * x - y == 3, "named")
    m.add_constraint(x * y >= -1.5)
    assert repr(m) == (
        "Model(name=m, sense=Minimize, objective=, constraints=[2 * x - y == 3, x * y >= -1.5])"
    )


def test_representation_reads_the_current_model():
    m = Model()
    x, _ = real_xy(m)
    before = repr(m)
    m.objective = 1 * x
    m.set_sense(Sense.Max)
    assert before != repr(m) == "Model(name=unnamed, sense=Maximize, objective=x, constraints=[])"


@pytest.fixture(scope="module")
def large_model():
    """10^6 linear terms, 2 x0 + 2 x1 + ..."""
    m = Model()
    xs = [m.add_variable(f"x{i}", Vtype.Real) for i in range(10**6)]
    m.objective = 2 * quicksum(xs)
    return m


def expected_large_text():
    terms = " + ".join(f"2 x{i}" for i in range(10**6))
    return f"Model(name=unnamed, sense=Minimize, objective={terms}, constraints=[])"


def test_large_model(large_model):
    assert repr(large_model) == expected_large_text()


def test_large_model_on_a_small_stack(large_model):
    result = []
    old = threading.stack_size(256 * 1024)
    try:
        t = threading.Thread(target=lambda: result.append(repr(large_model)))
        t.start()
        t.join()
    finally:
        threading.stack_size(old)
    assert result == [expected_large_text()]
