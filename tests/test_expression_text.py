import math

import pytest

from orvane._core import Expression, Model, Variable, Vtype

NAN = math.nan
INF = math.inf


def env_id(env):
    return int(str(env).split("\n")[0].split()[1])


@pytest.fixture
def xyz(env):
    return Variable("x"), Variable("y"), Variable("z")


def constant(c):
    e = Expression()
    e += c
    return e


def wrapped_sum(env, with_constant):
    xs = [Variable(f"x{i}") for i in range(12)]
    e = Expression()
    for v in xs:
        e += 1.25 * v
    if with_constant:
        e -= 7
    return e


class TestStr:
    @pytest.mark.parametrize("build,text", [
        (lambda x, y, z: x + 3, "x + 3"),
        (lambda x, y, z: -x - 3, "-x - 3"),
        (lambda x, y, z: 2 * x - 0.5 * y + 1, "2 * x - 0.5 * y + 1"),
        (lambda x, y, z: x * y + x, "x * y + x"),
        (lambda x, y, z: x * y * z + x * y + x, "x * y * z + x * y + x"),
        (lambda x, y, z: x + 2.0 * y, "x + 2 * y"),
        (lambda x, y, z: -2.5 * x + y, "-2.5 * x + y"),
        (lambda x, y, z: x - 2.5 * y - z, "x - 2.5 * y - z"),
        (lambda x, y, z: -(x * y * z) - x * y + 4, "-x * y * z - x * y + 4"),
        (lambda x, y, z: 2 * x * y * z, "2 * x * y * z"),
        (lambda x, y, z: NAN * x + y, "NaN * x + y"),
        (lambda x, y, z: x + NAN * y + NAN, "x + NaN * y + NaN"),
        (lambda x, y, z: INF * x - INF * y, "inf * x - inf * y"),
        (lambda x, y, z: -0.0 * x + y, "y"),
        (lambda x, y, z: x - INF, "x - inf"),
        (lambda x, y, z: x + 1e20, "x + 100000000000000000000"),
        (lambda x, y, z: x - x, ""),
        (lambda x, y, z: x * y - x * y + z, "z"),
        (lambda x, y, z: Expression(), ""),
        (lambda x, y, z: constant(3), "3"),
        (lambda x, y, z: constant(-3), "-3"),
        (lambda x, y, z: constant(0.5), "0.5"),
        (lambda x, y, z: constant(-0.0), ""),
    ])
    def test_texts(self, xyz, build, text):
        assert str(build(*xyz)) == text

    def test_square_of_an_integer_variable_keeps_its_power(self, env):
        n = Variable("n", Vtype.Integer)
        assert str(-3 * n * n + n) == "-3 * n * n + n"

    def test_long_sum_wraps_at_80_columns(self, env):
        text = str(wrapped_sum(env, with_constant=True))
        first, second = text.split("\n")
        assert first == "1.25 * x0 + 1.25 * x1 + 1.25 * x2 + 1.25 * x3 + 1.25 * x4 + 1.25 * x5 "
        assert len(first) == 70
        assert second == "+ 1.25 * x6 + 1.25 * x7 + 1.25 * x8 + 1.25 * x9 + 1.25 * x10 + 1.25 * x11 - 7"

    def test_removed_variable_prints_its_ghost_name(self, xyz, hooks):
        x, y, _ = xyz
        e = 2 * x + y
        hooks.remove_variable(y)
        assert str(e) == "2 * x + GHOST_VAR"

    def test_objective_view_shows_the_current_objective(self):
        m = Model("m")
        x = m.add_variable("x")
        view = m.objective
        assert str(view) == ""
        m.set_objective(2 * x - 1)
        assert str(view) == "2 * x - 1"


class TestRepr:
    def test_empty_expression(self, env):
        assert repr(Expression()) == "\n".join([
            "Expression {",
            f"    environment_id: {env_id(env)},",
            "    offset: 0.0,",
            "    linear: ,",
            "    quadratic: None,",
            "    higher_order: None,",
            "    active: [],",
            "    num_variables: 0,",
            "}",
        ])

    def test_binary_square_leaves_an_empty_quadratic_part(self, xyz):
        x, _, _ = xyz
        lines = repr(x * x).split("\n")
        assert lines[3:9] == [
            "    linear: x,",
            "    quadratic: ,",
            "    higher_order: None,",
            "    active: [",
            "        true,",
            "    ],",
        ]

    def test_all_parts(self, env, xyz):
        x, y, z = xyz
        e = 2 * x * y * z - 3 * y * z + y - 4
        assert repr(e) == "\n".join([
            "Expression {",
            f"    environment_id: {env_id(env)},",
            "    offset: -4.0,",
            "    linear: y,",
            "    quadratic: -3 * y * z,",
            "    higher_order: 2 * x * y * z,",
            "    active: [",
            "        true,",
            "        true,",
            "        true,",
            "    ],",
            "    num_variables: 3,",
            "}",
        ])

    def test_inactive_slots_and_zero_terms(self, xyz):
        x, y, z = xyz
        e = z + x * y - x * y - z
        lines = repr(e).split("\n")
        assert lines[3:11] == [
            "    linear: ,",
            "    quadratic: ,",
            "    higher_order: None,",
            "    active: [",
            "        true,",
            "        true,",
            "        true,",
            "    ],",
        ]
        y_only = Expression()
        y_only += y
        assert repr(y_only).split("\n")[6:11] == [
            "    active: [",
            "        false,",
            "        true,",
            "    ],",
            "    num_variables: 1,",
        ]

    @pytest.mark.parametrize("offset,text", [
        (3.0, "3.0"),
        (-7, "-7.0"),
        (2.5, "2.5"),
        (1e16, "1e16"),
        (1.5e-5, "1.5e-5"),
    ])
    def test_offset_in_debug_float_text(self, env, offset, text):
        assert repr(constant(offset)).split("\n")[2] == f"    offset: {text},"

    def test_each_part_starts_like_a_new_expression(self, xyz):
        x, y, z = xyz
        e = -(x * y * z) - y * z - x
        lines = repr(e).split("\n")
        assert lines[3:6] == ["    linear: -x,", "    quadratic: -y * z,", "    higher_order: -x * y * z,"]

    def test_long_part_continues_on_indented_lines(self, env):
        lines = repr(wrapped_sum(env, with_constant=True)).split("\n")
        assert lines[2:6] == [
            "    offset: -7.0,",
            "    linear: 1.25 * x0 + 1.25 * x1 + 1.25 * x2 + 1.25 * x3 + 1.25 * x4 + 1.25 * x5 ",
            "    + 1.25 * x6 + 1.25 * x7 + 1.25 * x8 + 1.25 * x9 + 1.25 * x10 + 1.25 * x11,",
            "    quadratic: None,",
        ]

    def test_objective_view_matches_an_owned_copy(self):
        m = Model("m")
        x = m.add_variable("x")
        y = m.add_variable("y")
        m.set_objective(x * y + 2 * x + 1)
        view = m.objective
        owned = x * y + 2 * x + 1
        assert repr(view) == repr(owned)
        assert f"    environment_id: {env_id(m.environment)}," in repr(view).split("\n")
