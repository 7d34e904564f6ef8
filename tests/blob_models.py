"""Models for the blob tests."""

from orvane._core import Model, Sense, Vtype


def make_rich_model(hooks):
    """Every variable type, a removed slot, linear, quadratic and higher-order
    terms (the latter added out of index order) and constraints of every
    comparator, named and unnamed."""
    m = Model("rich", Sense.Max)
    x, y = m.add_variable("x"), m.add_variable("y")
    gone = m.add_variable("gone")
    n = m.add_variable("n", Vtype.Integer, -3, 7)
    r = m.add_variable("r", Vtype.Real, lower=-1.5)
    s = m.add_variable("s", Vtype.Spin)
    hooks.remove_variable(gone)
    m.objective = 2 * x * n * r + x * y * s - 0.5 * y * n * r + 3 * x * y + n * n - r + 4
    m.add_constraint(x + y <= 1)
    m.add_constraint(n - 2 * r >= -2.5, "cap")
    m.add_constraint(x * y * s + n == 2)
    return m
