import math
import random

import pyscipopt
import pytest

from orvane._core import Environment, Model, Sense, Solution, Timer, Variable, Vtype
from orvane._core.errors import (
    NoActiveEnvironmentFoundError,
    SampleIncompatibleVtypeError,
    SampleIncorrectLengthError,
    SampleUnexpectedVariableError,
)
from orvane._core.translator import LpTranslator, ZibTranslator

translate = ZibTranslator.translate
to_ek = ZibTranslator.to_ek


@pytest.fixture
def xy():
    with Environment() as env:
        Variable("x")
        Variable("y")
        yield env


def solved(sense="minimize", extra=None):
    """A solved pyscipopt model over binaries x, y with objective -x + y."""
    scip = pyscipopt.Model()
    scip.hideOutput()
    x = scip.addVar("x", vtype="B")
    y = scip.addVar("y", vtype="B")
    if extra is not None:
        z = scip.addVar(extra, vtype="B")
        scip.addCons(z >= 1)
    scip.setObjective(-x + y if sense == "minimize" else x - y, sense)
    scip.optimize()
    return scip


class TestTranslate:
    def test_one_row(self, xy):
        timing = Timer.start().stop()
        sol = translate({"x": 1.0, "y": 0.0}, Sense.Min, timing, xy)
        assert sol.variable_names == ["x", "y"]
        assert sol.samples.tolist() == [[1, 0]]
        assert list(sol.counts) == [1]
        assert sol.sense == Sense.Min
        assert sol.raw_energies is None and sol.obj_values is None
        assert sol.runtime.start == timing.start and sol.runtime.end == timing.end
        assert translate({"y": 1, "x": 0}, Sense.Max, None, xy).sense == Sense.Max

    def test_variable_keys_and_active_environment(self, xy):
        x = xy.get_variable("x")
        sol = translate({x: 0, "y": 1}, Sense.Min, None, None)
        assert sol.samples.tolist() == [[0, 1]]
        assert sol.runtime is None

    @pytest.mark.parametrize("sample, error, message", [
        ({"x": 1.0, "y": 0.0, "z": 1.0}, SampleUnexpectedVariableError, "found unexpected variable in sample: 'z'"),
        ({"x": 1.0}, SampleIncorrectLengthError,
         "sample length is different from the number of variables in the environment"),
        ({"x": 2.0, "y": 300.0}, SampleIncompatibleVtypeError,
         "sample contains variable assignments incompatible with the model's variable types."),
    ])
    def test_sample_errors(self, xy, sample, error, message):
        with pytest.raises(error) as info:
            translate(sample, Sense.Min, None, xy)
        assert str(info.value) == message

    @pytest.mark.parametrize("vtype, given, stored", [
        (Vtype.Binary, 0.9999999, 1),
        (Vtype.Binary, 1e-9, 0),
        (Vtype.Binary, -1e-9, 0),
        (Vtype.Integer, -2.9999999999, -3),
        (Vtype.Integer, 4.99999972, 5),
        (Vtype.Integer, 3.0000000000000004, 3),
        (Vtype.Integer, 2.5, 3),
        (Vtype.Integer, -2.5, -3),
        (Vtype.Spin, -0.9999999, -1),
        (Vtype.Spin, 0.9999999, 1),
        (Vtype.Real, 0.9999999, 0.9999999),
        (Vtype.Real, -2.75, -2.75),
    ])
    def test_integral_columns_take_the_nearest_integer(self, vtype, given, stored):
        with Environment() as env:
            Variable("v", vtype)
            assert translate({"v": given}, Sense.Min, None, env).samples.tolist() == [[stored]]

    def test_values_off_by_the_solver_tolerance(self):
        with Environment() as env:
            Variable("x")
            Variable("n", Vtype.Integer)
            sample = {"x": 0.9999999, "n": -2.9999999999}
            assert translate(sample, Sense.Min, None, env).samples.tolist() == [[1, -3]]
            # Solutions built from dicts keep converting toward zero.
            assert Solution.from_dict(sample, env=env).samples.tolist() == [[0, -2]]

    @pytest.mark.parametrize("vtype, value", [(Vtype.Binary, -0.6), (Vtype.Binary, 255.5), (Vtype.Spin, 127.5),
                                              (Vtype.Integer, math.nan), (Vtype.Integer, math.inf)])
    def test_rounded_value_that_does_not_fit(self, vtype, value):
        with Environment() as env:
            Variable("v", vtype)
            with pytest.raises(SampleIncompatibleVtypeError):
                translate({"v": value}, Sense.Min, None, env)

    def test_no_environment(self):
        with pytest.raises(NoActiveEnvironmentFoundError) as info:
            translate({"x": 1.0}, Sense.Min, None, None)
        assert str(info.value) == "no active environment found."

    @pytest.mark.parametrize("args, message", [
        ((1, Sense.Min, None, None), "argument 'sample': 'int' object cannot be converted to 'dict'"),
        (({1: 1.0}, Sense.Min, None, None), "argument 'sample': keys have to be 'str' or 'Variable'"),
        (({"x": 1.0}, "min", None, None), "argument 'sense': 'str' object cannot be converted to 'Sense'"),
        (({"x": 1.0}, Sense.Min, 1, None), "argument 'timing': 'int' object cannot be converted to 'Timing'"),
        (({"x": 1.0}, Sense.Min, None, 1), "argument 'env': 'int' object cannot be converted to 'Environment'"),
    ])
    def test_argument_types(self, xy, args, message):
        with pytest.raises(TypeError) as info:
            translate(*args)
        assert str(info.value) == message

    def test_all_four_arguments_are_required(self, xy):
        with pytest.raises(TypeError):
            translate({"x": 1.0, "y": 0.0}, Sense.Min, None)
        sol = translate(env=xy, timing=None, sense=Sense.Min, sample={"x": 1.0, "y": 0.0})
        assert sol.samples.tolist() == [[1, 0]]

    def test_surface(self):
        assert translate.__text_signature__ == "(sample, sense, timing, env)"
        assert translate.__doc__ is None
        assert to_ek.__text_signature__ == "(model, timing=None, env=None)"
        assert to_ek.__doc__.splitlines()[0] == "Extract a solution from a ZIB model."
        assert ZibTranslator.__module__ == "orvane._core.translator"
        with pytest.raises(TypeError) as info:
            ZibTranslator()
        assert str(info.value) == "No constructor defined for ZibTranslator"
        with pytest.raises(TypeError):
            type("Sub", (ZibTranslator,), {})


class TestToEk:
    @pytest.mark.parametrize("sense, expected", [("minimize", Sense.Min), ("maximize", Sense.Max)])
    def test_solved_model(self, xy, sense, expected):
        sol = to_ek(solved(sense), env=xy)
        assert sol.variable_names == ["x", "y"]
        assert sol.samples.tolist() == [[1, 0]]
        assert list(sol.counts) == [1]
        assert sol.sense == expected

    def test_unknown_solver_variables_are_left_out(self, xy):
        sol = to_ek(solved(extra="z"), env=xy)
        assert sol.samples.tolist() == [[1, 0]]

    def test_environment_variable_the_solver_lacks(self):
        with Environment() as env:
            Variable("x")
            Variable("y")
            Variable("w")
        with pytest.raises(SampleIncorrectLengthError):
            to_ek(solved(), env=env)

    def test_active_environment(self, xy):
        # Without env the active one is passed on to the snippet and to translate.
        assert to_ek(solved()).samples.tolist() == [[1, 0]]

    def test_no_environment(self):
        with pytest.raises(NoActiveEnvironmentFoundError) as info:
            to_ek(solved())
        assert str(info.value) == "no active environment found."

    def test_timing_reaches_the_solution(self, xy):
        timing = Timer.start().stop()
        sol = to_ek(solved(), timing, xy)
        assert sol.runtime.start == timing.start and sol.runtime.end == timing.end

    def test_outside_errors_pass_unchanged(self, xy):
        with pytest.raises(AttributeError):
            to_ek(object(), env=xy)

    def test_argument_types(self, xy):
        with pytest.raises(TypeError) as info:
            to_ek(None, timing=1)
        assert str(info.value) == "argument 'timing': 'int' object cannot be converted to 'Timing'"
        with pytest.raises(TypeError) as info:
            to_ek(None, env=1)
        assert str(info.value) == "argument 'env': 'int' object cannot be converted to 'Environment'"


def test_scip_reads_solves_and_returns_the_model_we_wrote(tmp_path):
    """SCIP as an independent LP reader: our file in, its solution back."""
    m = Model(name="scip")
    b = [m.add_variable(f"b{i}") for i in range(3)]
    n = m.add_variable("n", Vtype.Integer)
    k = m.add_variable("k", Vtype.Integer)
    # No square of an Integer: SCIP's reader refuses the space in "n ^ 2" that our format writes.
    m.set_objective(3 * b[0] * b[1] - 2 * b[1] * b[2] + n * k - 5 * n + b[0] * k - 2 * k + 4 * b[2])
    m.add_constraint(b[0] + b[1] + b[2] >= 1)
    m.add_constraint(k <= 3)
    m.add_constraint(n + k <= 6)
    path = tmp_path / "model.lp"
    LpTranslator.from_ek(m, path)

    scip = pyscipopt.Model()
    scip.hideOutput()
    scip.readProblem(str(path))
    scip.optimize()
    assert scip.getStatus() == "optimal"

    sol = to_ek(scip, env=m.environment)
    assert sol.variable_names == ["b0", "b1", "b2", "n", "k"]
    # SCIP moves the quadratic objective into a variable of its own, left out.
    assert {v.name for v in scip.getVars()} > set(sol.variable_names)
    evaluated = m.evaluate(sol)
    assert evaluated.feasibility_ratio() == 1.0
    assert math.isclose(evaluated.obj_values[0], scip.getObjVal(), rel_tol=1e-9, abs_tol=1e-9)


def random_mip(seed):
    """A small random MIP over Binary, Integer and continuous variables, solved by SCIP."""
    rng = random.Random(seed)
    scip = pyscipopt.Model()
    scip.hideOutput()
    scip_vars = []
    for i in range(rng.randint(3, 6)):
        kind = rng.choice("BIIC")
        if kind == "B":
            scip_vars.append(scip.addVar(f"b{i}", vtype="B"))
        elif kind == "I":
            scip_vars.append(scip.addVar(f"n{i}", vtype="I", lb=-20, ub=20))
        else:
            scip_vars.append(scip.addVar(f"r{i}", vtype="C", lb=-5, ub=5))
    for _ in range(rng.randint(2, 4)):
        scip.addCons(pyscipopt.quicksum(round(rng.uniform(-3, 3), 3) * v for v in scip_vars)
                     <= round(rng.uniform(0, 5), 3))
    scip.setObjective(pyscipopt.quicksum(round(rng.uniform(-4, 4), 3) * v for v in scip_vars),
                      rng.choice(["minimize", "maximize"]))
    scip.optimize()
    return scip, scip_vars


def test_random_mips_give_scips_answer_rounded():
    """SCIP reports integral values within its tolerance (12.999999999999986
    for 13): the solution holds the integers it means, and continuous values
    as reported."""
    kinds = {"BINARY": Vtype.Binary, "INTEGER": Vtype.Integer, "CONTINUOUS": Vtype.Real}
    off_by_tolerance = 0
    for seed in range(40):
        scip, scip_vars = random_mip(seed)
        if scip.getStatus() != "optimal":
            continue
        with Environment() as env:
            for v in scip_vars:
                Variable(v.name, kinds[v.vtype()])
        reported = [scip.getVal(v) for v in scip_vars]
        integral = [kinds[v.vtype()] != Vtype.Real for v in scip_vars]
        off_by_tolerance += any(i and x != round(x) for i, x in zip(integral, reported))
        sol = to_ek(scip, env=env)
        assert sol.samples.tolist() == [[round(x) if i else x for i, x in zip(integral, reported)]], seed
    # The fault shows in these models: some integral values came back off.
    assert off_by_tolerance > 0
