import math

import dimod
import numpy as np
import pytest

from orvane._core import Environment, Sense, Timer, Variable, Vtype
from orvane._core.errors import (
    InternalPanicError,
    NoActiveEnvironmentFoundError,
    SampleIncompatibleVtypeError,
    SampleIncorrectLengthError,
    SampleUnexpectedVariableError,
    SolutionTranslationError,
)
from orvane._core.translator import DwaveTranslator

translate = DwaveTranslator.translate
to_ek = DwaveTranslator.to_ek

INCOMPATIBLE = "sample contains variable assignments incompatible with the model's variable types."
INCORRECT_LENGTH = "sample length is different from the number of variables in the environment"


def arrays(table, counts=None, energy=None):
    table = np.asarray(table, dtype=np.int64)
    rows = table.shape[0]
    counts = np.ones(rows, dtype=np.int64) if counts is None else np.asarray(counts, dtype=np.int64)
    energy = np.zeros(rows) if energy is None else np.asarray(energy, dtype=np.float64)
    return table, counts, energy


@pytest.fixture
def ab():
    with Environment() as env:
        Variable("a")
        Variable("b")
        yield env


@pytest.fixture
def sbir():
    """An active environment of a Spin s, a Binary b, an Integer i and a Real r."""
    with Environment() as env:
        for name, vtype in (("s", Vtype.Spin), ("b", Vtype.Binary), ("i", Vtype.Integer), ("r", Vtype.Real)):
            Variable(name, vtype)
        yield env


def rows_of(sol):
    """The rows as (values, count, energy), for comparison as a set."""
    energies = [None] * len(sol) if sol.raw_energies is None else list(sol.raw_energies)
    return {(tuple(r), int(c), e) for r, c, e in zip(sol.samples.tolist(), sol.counts, energies)}


class TestTranslate:
    def test_values_are_placed_by_name(self, ab):
        sol = translate(np.array([[1, 0]]), ["b", "a"], np.array([1]), np.array([0.5]), env=ab)
        assert sol.variable_names == ["a", "b"]
        assert sol.samples.tolist() == [[0, 1]]
        assert list(sol.counts) == [1]
        assert list(sol.raw_energies) == [0.5]
        assert sol.sense == Sense.Min
        assert sol.obj_values is None
        assert sol.runtime is None

    def test_timing_and_active_environment(self, ab):
        timing = Timer.start().stop()
        table, counts, energy = arrays([[1, 1], [0, 1]], [3, 4], [1.5, -2.0])
        sol = translate(table, ["a", "b"], counts, energy, timing=timing)
        assert sol.runtime.start == timing.start and sol.runtime.end == timing.end
        assert sol.samples.tolist() == [[1, 1], [0, 1]]
        assert list(sol.counts) == [3, 4]
        assert list(sol.raw_energies) == [1.5, -2.0]

    def test_unnamed_variables_hold_zero_and_later_names_win(self, ab):
        table, counts, energy = arrays([[5, 1]])
        # One name for two columns: b is named by none and holds 0.
        assert translate(table, ["a"], counts, energy).samples.tolist() == [[5, 0]]
        # Both columns name a: the later column's value stays, b holds 0.
        assert translate(table, ["a", "a"], counts, energy).samples.tolist() == [[1, 0]]

    def test_sequences_other_than_lists(self, ab):
        table, counts, energy = arrays([[1, 0]])
        assert translate(table, ("b", "a"), counts, energy).samples.tolist() == [[0, 1]]
        assert translate(table, dimod.variables.Variables(["b", "a"]), counts, energy).samples.tolist() == [[0, 1]]

    def test_fortran_order_gives_the_same_solution(self):
        with Environment() as env:
            names = [Variable(f"x{i}", Vtype.Integer).name for i in range(7)]
            table = np.arange(300 * 7, dtype=np.int64).reshape(300, 7) - 1000
            counts, energy = np.arange(1, 301, dtype=np.int64), np.linspace(-1, 1, 300)
            c = translate(table, names, counts, energy)
            f = translate(np.asfortranarray(table), names, counts, energy)
            assert f.samples.tolist() == c.samples.tolist() == table.tolist()
            assert list(f.counts) == list(c.counts) == list(range(1, 301))
            assert list(f.raw_energies) == list(energy)

    def test_values_are_stored_as_sampled(self, sbir):
        big = 2**62 + 1
        table, counts, energy = arrays([[-1, 255, -(2**63), big], [1, 0, 2**63 - 1, -3], [127, 7, 0, 0]])
        sol = translate(table, ["s", "b", "i", "r"], counts, energy)
        assert sol.samples.tolist() == [[-1, 255, -(2**63), float(big)], [1, 0, 2**63 - 1, -3.0],
                                        [127, 7, 0, 0.0]]

    def test_float_table_goes_through_each_columns_conversion(self, sbir):
        table = np.array([[-1.0, 0.99, -2.7, 1.75], [1.0, 255.5, 2.0**62, -0.5], [0.7, 1.0, 7.0, math.nan]])
        for order in (table, np.asfortranarray(table)):
            sol = translate(order, ["s", "b", "i", "r"], np.ones(3, dtype=np.int64), np.zeros(3))
            values = sol.samples.tolist()
            assert values[:2] == [[-1, 0, -2, 1.75], [1, 255, 2**62, -0.5]]
            assert values[2][:3] == [0, 1, 7] and math.isnan(values[2][3])

    @pytest.mark.parametrize("vtype, value", [(Vtype.Binary, -1), (Vtype.Binary, 256), (Vtype.Spin, -129),
                                              (Vtype.Spin, 128), (Vtype.Binary, -1.0), (Vtype.Binary, 256.0),
                                              (Vtype.Spin, -129.0), (Vtype.Integer, 2.0**63),
                                              (Vtype.Integer, math.nan)])
    def test_value_that_does_not_fit(self, vtype, value):
        with Environment():
            Variable("v", vtype)
            table = np.array([[0], [value]], dtype=np.float64 if isinstance(value, float) else np.int64)
            with pytest.raises(SampleIncompatibleVtypeError) as info:
                translate(table, ["v"], *arrays([[0], [0]])[1:])
            assert str(info.value) == INCOMPATIBLE
            assert isinstance(info.value, SolutionTranslationError)

    def test_zero_rows(self, ab):
        for cols in (0, 2, 5):
            sol = translate(np.zeros((0, cols), dtype=np.int64), ["zz"] * cols, np.zeros(0, dtype=np.int64),
                            np.zeros(0))
            assert len(sol) == 0
            assert sol.variable_names == ["a", "b"]
            assert sol.raw_energies is None
            assert sol.samples.tolist() == []

    def test_surplus_counts_and_energies_are_ignored(self, ab):
        sol = translate(np.array([[1, 0]]), ["a", "b"], np.array([2, -5]), np.array([0.5, 1.0, 2.0]))
        assert list(sol.counts) == [2]
        assert list(sol.raw_energies) == [0.5]


class TestTranslateErrors:
    def test_unexpected_variable(self, ab):
        with pytest.raises(SampleUnexpectedVariableError) as info:
            translate(*arrays([[1, 0]])[:1], ["a", "c"], *arrays([[1, 0]])[1:])
        assert str(info.value) == "found unexpected variable in sample: 'c'"

    @pytest.mark.parametrize("order", [["a", "b"], ["b", "c"], ["c", "a"]])
    def test_two_columns_three_variables(self, order):
        with Environment():
            for name in "abc":
                Variable(name)
            table, counts, energy = arrays([[1, 0]])
            with pytest.raises(SampleIncorrectLengthError) as info:
                translate(table, order, counts, energy)
            assert str(info.value) == INCORRECT_LENGTH

    def test_name_checks_come_before_the_fatal_ones(self, ab):
        with pytest.raises(SampleUnexpectedVariableError):
            translate(np.array([[1, 0]]), ["zz", "a"], np.zeros(0, dtype=np.int64), np.zeros(0))
        # A known name at a position past the table's columns: b is at 1, the table has one column.
        with pytest.raises(SampleIncorrectLengthError):
            translate(np.array([[1]]), ["b"], np.zeros(0, dtype=np.int64), np.zeros(0))

    @pytest.mark.parametrize("counts, energy", [([1], [0.0, 0.0]), ([1, -1], [0.0, 0.0]), ([1, 1], [0.0])])
    def test_short_or_negative_counts_and_short_energies_are_fatal(self, ab, counts, energy):
        table = np.array([[1, 0], [0, 1]])
        with pytest.raises(InternalPanicError):
            translate(table, ["a", "b"], np.array(counts, dtype=np.int64), np.array(energy))
        # The environment stays usable.
        assert translate(table, ["a", "b"], np.array([1, 1]), np.array([0.0, 0.0])).samples.tolist() == [
            [1, 0], [0, 1]]

    def test_fatal_row_against_misfit_row(self, ab):
        # A misfit in row 0 comes before the missing count of row 1.
        with pytest.raises(SampleIncompatibleVtypeError):
            translate(np.array([[7, 300], [0, 1]]), ["a", "b"], np.array([1]), np.array([0.0, 0.0]))
        # A missing count of row 1 comes before a misfit in row 1.
        with pytest.raises(InternalPanicError):
            translate(np.array([[0, 1], [0, 300]]), ["a", "b"], np.array([1]), np.array([0.0, 0.0]))
        # At row 0 the fatal check comes before the column count.
        with pytest.raises(InternalPanicError):
            translate(np.array([[0]]), [], np.zeros(0, dtype=np.int64), np.zeros(1))

    def test_not_contiguous(self, ab):
        table = np.zeros((4, 2), dtype=np.int64)[::2]
        with pytest.raises(TypeError) as info:
            translate(table, ["a", "b"], np.ones(2, dtype=np.int64), np.zeros(2))
        assert str(info.value) == "The given array is not contiguous"
        with pytest.raises(TypeError, match="^The given array is not contiguous$"):
            translate(np.zeros((2, 2), dtype=np.int64), ["a", "b"], np.ones(4, dtype=np.int64)[::2], np.zeros(2))
        with pytest.raises(TypeError, match="^The given array is not contiguous$"):
            translate(np.zeros((2, 2), dtype=np.int64), ["a", "b"], np.ones(2, dtype=np.int64), np.zeros(4)[::2])

    @pytest.mark.parametrize("args, message", [
        ((np.zeros((1, 2), dtype=np.float32), ["a", "b"], np.ones(1, dtype=np.int64), np.zeros(1)),
         "argument 'samples': type mismatch: from=float32, to=int64"),
        ((np.zeros(2, dtype=np.int64), ["a", "b"], np.ones(1, dtype=np.int64), np.zeros(1)),
         "argument 'samples': dimensionality mismatch: from=1, to=2"),
        ((np.zeros((1, 2), dtype=np.int64), "ab", np.ones(1, dtype=np.int64), np.zeros(1)),
         "argument 'variables_order': 'str' object cannot be converted to 'Sequence'"),
        ((np.zeros((1, 2), dtype=np.int64), ["a", 2], np.ones(1, dtype=np.int64), np.zeros(1)),
         "argument 'variables_order': 'int' object cannot be converted to 'str'"),
        ((np.zeros((1, 2), dtype=np.int64), ["a", "b"], [1], np.zeros(1)),
         "argument 'counts': 'list' object cannot be converted to 'ndarray'"),
        ((np.zeros((1, 2), dtype=np.int64), ["a", "b"], np.ones(1, dtype=np.int64), np.zeros(1, dtype=np.float32)),
         "argument 'energy': type mismatch: from=float32, to=float64"),
    ])
    def test_argument_types(self, ab, args, message):
        with pytest.raises(TypeError) as info:
            translate(*args)
        assert str(info.value) == message

    def test_timing_and_env_types(self, ab):
        table, counts, energy = arrays([[1, 0]])
        with pytest.raises(TypeError, match="^argument 'timing': "):
            translate(table, ["a", "b"], counts, energy, timing="x")
        with pytest.raises(TypeError, match="^argument 'env': "):
            translate(table, ["a", "b"], counts, energy, env=3)

    def test_no_active_environment(self):
        table, counts, energy = arrays([[1, 0]])
        with pytest.raises(NoActiveEnvironmentFoundError) as info:
            translate(table, ["a", "b"], counts, energy)
        assert str(info.value) == "no active environment found."
        # The environment is resolved before the arrays are looked at.
        with pytest.raises(NoActiveEnvironmentFoundError):
            translate(np.zeros((4, 2), dtype=np.int64)[::2], ["a", "b"], counts, energy)


class TestToEk:
    def test_aggregates_a_real_sample_set(self, ab):
        ss = dimod.SampleSet.from_samples([{"a": 1, "b": 0}, {"a": 1, "b": 0}, {"a": 0, "b": 1}], "BINARY",
                                          energy=[-1.0, -1.0, 2.0])
        sol = to_ek(ss, env=ab)
        assert rows_of(sol) == {((1, 0), 2, -1.0), ((0, 1), 1, 2.0)}
        assert sol.variable_names == ["a", "b"]

    def test_exact_solver_over_the_environment(self):
        with Environment() as env:
            names = [Variable(n).name for n in ("x", "y", "z")]
            bqm = dimod.BinaryQuadraticModel({"x": 1.0, "y": -2.0, "z": 0.5}, {("x", "y"): 3.0, ("y", "z"): -1.5},
                                             0.25, "BINARY")
            ss = dimod.ExactSolver().sample(bqm)
            sol = to_ek(ss, env=env)
            assert len(sol) == 8
            expected = {(tuple(int(s[n]) for n in names), 1, float(e)) for s, e in ss.data(["sample", "energy"])}
            assert rows_of(sol) == expected

    def test_spin_sample_set_keeps_its_values(self):
        with Environment() as env:
            Variable("s", Vtype.Spin)
            Variable("t", Vtype.Spin)
            ss = dimod.SampleSet.from_samples([{"s": -1, "t": 1}], "SPIN", energy=[0.0])
            assert to_ek(ss, env=env).samples.tolist() == [[-1, 1]]

    @pytest.mark.parametrize("names", [("n", "r", "s"), ("s", "r", "n")])
    def test_real_values_of_a_cqm_sample_set_are_kept(self, names):
        cqm = dimod.ConstrainedQuadraticModel()
        cqm.set_objective(dimod.Integer("n", lower_bound=-10, upper_bound=10) +
                          2 * dimod.Real("r", lower_bound=-5, upper_bound=5) + dimod.Spin("s"))
        ss = dimod.SampleSet.from_samples_cqm([{"n": -3, "r": 1.75, "s": -1}, {"n": -3, "r": 1.25, "s": -1}], cqm)
        kinds = {"n": Vtype.Integer, "r": Vtype.Real, "s": Vtype.Spin}
        with Environment() as env:
            for name in names:
                Variable(name, kinds[name])
        sol = to_ek(ss, env=env)
        rows = [{"n": -3, "r": 1.75, "s": -1}, {"n": -3, "r": 1.25, "s": -1}]
        assert sol.samples.tolist() == [[row[name] for name in names] for row in rows]
        assert list(sol.raw_energies) == [-0.5, -1.5]
        with env:
            assert to_ek(ss).samples.tolist() == sol.samples.tolist()

    @pytest.mark.parametrize("with_real", [False, True])
    def test_integer_tables_stay_exact(self, with_real):
        # 2**62 + 1 has no float: an integer table is read as integers, Real variable or not.
        with Environment() as env:
            Variable("i", Vtype.Integer)
            if with_real:
                Variable("r", Vtype.Real)
        sample = {"i": 2**62 + 1, "r": -3} if with_real else {"i": 2**62 + 1}
        ss = dimod.SampleSet.from_samples([sample], "INTEGER", energy=[0.0])
        assert ss.record.sample.dtype.kind == "i"
        assert to_ek(ss, env=env).samples.tolist() == [list(sample.values())]

    def test_float_table_without_a_real_variable_keeps_its_integer_path(self):
        # Without a Real variable the table goes as int64: -2.7 becomes -2, as it always did.
        with Environment() as env:
            Variable("i", Vtype.Integer)
        ss = dimod.SampleSet.from_samples([{"i": -2.7}], "INTEGER", energy=[0.0])
        assert to_ek(ss, env=env).samples.tolist() == [[-2]]

    def test_timing_is_passed_on(self, ab):
        ss = dimod.SampleSet.from_samples([{"a": 1, "b": 0}], "BINARY", energy=[0.0])
        timing = Timer.start().stop()
        sol = to_ek(ss, timing, ab)
        assert sol.runtime.start == timing.start
        with pytest.raises(TypeError) as info:
            to_ek(ss, timing="x", env=ab)
        assert str(info.value).startswith("argument 'timing': ")

    def test_errors_of_translate_come_through(self, ab):
        ss = dimod.SampleSet.from_samples([{"a": 1, "c": 0}], "BINARY", energy=[0.0])
        with pytest.raises(SampleUnexpectedVariableError, match="^found unexpected variable in sample: 'c'$"):
            to_ek(ss, env=ab)

    def test_active_environment_and_wrong_env(self, ab):
        ss = dimod.SampleSet.from_samples([{"a": 0, "b": 1}], "BINARY", energy=[0.0])
        assert to_ek(ss).samples.tolist() == [[0, 1]]
        with pytest.raises(TypeError, match="^argument 'env': "):
            to_ek(ss, env="x")

    def test_object_without_aggregate(self, ab):
        with pytest.raises(AttributeError):
            to_ek([1, 2], env=ab)


def test_class():
    with pytest.raises(TypeError) as info:
        DwaveTranslator()
    assert str(info.value) == "No constructor defined for DwaveTranslator"
    with pytest.raises(TypeError):
        type("Sub", (DwaveTranslator,), {})
    assert DwaveTranslator.__module__ == "orvane._core.translator"
    assert DwaveTranslator.translate.__text_signature__ == (
        "(samples, variables_order, counts, energy, timing=None, env=None)")
    assert DwaveTranslator.to_ek.__text_signature__ == "(sample_set, timing=None, env=None)"
