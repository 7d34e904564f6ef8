"""AwsTranslator and NumpyTranslator: aggregated sample arrays into solutions."""
import math

import numpy as np
import pytest

from orvane._core import Environment, Sense, Timer, Variable, Vtype
from orvane._core.errors import (
    InternalPanicError,
    NoActiveEnvironmentFoundError,
    SampleIncompatibleVtypeError,
    SampleIncorrectLengthError,
    SolutionTranslationError,
)
from orvane._core.translator import AwsTranslator, NumpyTranslator, QctrlTranslator

INCOMPATIBLE = "sample contains variable assignments incompatible with the model's variable types."
INCORRECT_LENGTH = "sample length is different from the number of variables in the environment"
NOT_CONTIGUOUS = "The given array is not contiguous"


def u64(values):
    return np.asarray(values, dtype=np.uint64)


def arrays(table, indices=None, counts=None, energies=None):
    """The four arrays of translate; by default row k has count 1 and energy energies[k] = 0."""
    table = np.asarray(table, dtype=np.float64)
    rows = table.shape[0]
    indices = u64(range(rows) if indices is None else indices)
    counts = u64([1] * rows if counts is None else counts)
    energies = np.zeros(rows) if energies is None else np.asarray(energies, dtype=np.float64)
    return table, indices, counts, energies


@pytest.fixture(params=[AwsTranslator, NumpyTranslator], ids=lambda c: c.__name__)
def translate(request):
    return request.param.translate


@pytest.fixture
def ab():
    with Environment() as env:
        Variable("a")
        Variable("b")
        yield env


class TestTranslate:
    def test_rows_counts_and_energies(self, translate, ab):
        timing = Timer.start().stop()
        sol = translate(*arrays([[0, 1], [1, 0]], [1, 0], [1, 2], [-1.0, 2.0, -3.0]), timing, ab)
        assert sol.variable_names == ["a", "b"]
        assert sol.samples.tolist() == [[0, 1], [1, 0]]
        assert list(sol.counts) == [1, 2]
        assert list(sol.raw_energies) == [2.0, -1.0]
        assert sol.sense == Sense.Min
        assert sol.obj_values is None
        assert sol.runtime.start == timing.start and sol.runtime.end == timing.end

    def test_energy_is_picked_by_index(self, translate, ab):
        sol = translate(*arrays([[1, 1], [0, 0]], [2, 0], [4, 5], [5.0, 6.0, 7.0]), None, None)
        assert list(sol.raw_energies) == [7.0, 5.0]
        assert list(sol.counts) == [4, 5]
        assert sol.runtime is None

    def test_zero_rows(self, translate, ab):
        # No column count check without rows, and no energies.
        for cols in (0, 2, 5):
            sol = translate(np.zeros((0, cols)), u64([]), u64([]), np.zeros(0), None, ab)
            assert len(sol) == 0
            assert sol.variable_names == ["a", "b"]
            assert sol.samples.tolist() == []
            assert sol.raw_energies is None
            assert list(sol.counts) == []

    def test_fortran_order_gives_the_same_solution(self, translate):
        with Environment() as env:
            for i in range(6):
                Variable(f"i{i}", Vtype.Integer)
            Variable("r", Vtype.Real)
            table = (np.arange(300 * 7, dtype=np.float64).reshape(300, 7) - 1000.25)
            args = arrays(table, range(299, -1, -1), range(1, 301), np.linspace(-1, 1, 300))
            c = translate(*args, None, env)
            f = translate(np.asfortranarray(table), *args[1:], None, env)
            assert f.samples.tolist() == c.samples.tolist()
            assert c.samples.tolist()[1] == [-993, -992, -991, -990, -989, -988, -987.25]
            assert list(f.counts) == list(c.counts) == list(range(1, 301))
            assert list(f.raw_energies) == list(c.raw_energies) == list(np.linspace(-1, 1, 300))[::-1]

    def test_surplus_counts_and_indices_are_ignored(self, translate, ab):
        sol = translate(np.array([[1.0, 0.0]]), u64([1, 99]), u64([3, 4, 5]), np.array([0.0, 0.5]), None, ab)
        assert list(sol.counts) == [3]
        assert list(sol.raw_energies) == [0.5]

    def test_active_environment(self, translate, ab):
        assert translate(*arrays([[1, 0]]), None, None).samples.tolist() == [[1, 0]]


NAN = float("nan")


@pytest.mark.parametrize("vtype, value, stored", [
    (Vtype.Binary, 0.0, 0), (Vtype.Binary, 0.99, 0), (Vtype.Binary, 1.0, 1), (Vtype.Binary, 255.5, 255),
    (Vtype.Binary, -0.5, 0), (Vtype.Binary, -1.0, None), (Vtype.Binary, 256.0, None), (Vtype.Binary, NAN, None),
    (Vtype.Spin, -1.0, -1), (Vtype.Spin, 0.7, 0), (Vtype.Spin, 0.0, 0), (Vtype.Spin, 1.0, 1),
    (Vtype.Spin, -128.5, -128), (Vtype.Spin, 127.9, 127), (Vtype.Spin, -129.0, None), (Vtype.Spin, 128.0, None),
    (Vtype.Spin, NAN, None),
    (Vtype.Integer, -(2.0**63), -(2**63)), (Vtype.Integer, 2.0**63, None), (Vtype.Integer, -2.5, -2),
    (Vtype.Integer, math.inf, None), (Vtype.Integer, NAN, None),
    (Vtype.Real, NAN, NAN), (Vtype.Real, -math.inf, -math.inf), (Vtype.Real, 0.1, 0.1),
])
def test_value_conversion(vtype, value, stored):
    with Environment() as env:
        Variable("v", vtype)
        args = arrays([[value]])
        if stored is None:
            with pytest.raises(SampleIncompatibleVtypeError) as info:
                NumpyTranslator.translate(*args, None, env)
            assert str(info.value) == INCOMPATIBLE
            assert isinstance(info.value, SolutionTranslationError)
        else:
            [[got]] = NumpyTranslator.translate(*args, None, env).samples.tolist()
            assert got == stored or (math.isnan(stored) and math.isnan(got))
            assert type(got) is type(stored)


class TestTranslateErrors:
    def test_column_count(self, translate):
        with Environment() as env:
            for name in "abc":
                Variable(name)
            with pytest.raises(SampleIncorrectLengthError) as info:
                translate(*arrays([[1, 0]]), None, env)
            assert str(info.value) == INCORRECT_LENGTH

    @pytest.mark.parametrize("indices, counts, energies", [
        ([0, 1], [1], [0.0, 0.0]),       # a count missing
        ([0], [1, 1], [0.0, 0.0]),       # an index missing
        ([0, 2], [1, 1], [0.0, 0.0]),    # an index past the energies
        ([0, 1], [1, 1], []),            # no energies at all
    ])
    def test_short_arrays_are_fatal(self, translate, ab, indices, counts, energies):
        table = np.array([[1.0, 0.0], [0.0, 1.0]])
        with pytest.raises(InternalPanicError, match="^internal panic: "):
            translate(table, u64(indices), u64(counts), np.array(energies), None, ab)
        # The environment stays usable.
        assert translate(*arrays(table), None, ab).samples.tolist() == [[1, 0], [0, 1]]

    def test_order_of_fatal_and_sample_errors(self, translate, ab):
        # A misfit in row 0 comes before the missing count of row 1.
        with pytest.raises(SampleIncompatibleVtypeError):
            translate(np.array([[7.0, 300.0], [0.0, 1.0]]), u64([0, 1]), u64([1]), np.zeros(2), None, ab)
        # The missing count of row 1 comes before a misfit in row 1.
        with pytest.raises(InternalPanicError):
            translate(np.array([[0.0, 1.0], [0.0, 300.0]]), u64([0, 1]), u64([1]), np.zeros(2), None, ab)
        # At row 0 the fatal checks come before the column count.
        with pytest.raises(InternalPanicError):
            translate(np.array([[0.0]]), u64([1]), u64([1]), np.zeros(1), None, ab)
        with pytest.raises(SampleIncorrectLengthError):
            translate(np.array([[0.0]]), u64([0]), u64([1]), np.zeros(1), None, ab)

    def test_many_rows_of_no_columns(self, translate, ab):
        # A shape that states 10^12 rows in no memory: nothing is sized by it.
        table = np.empty((10**12, 0))
        args = (u64([0]), u64([1]), np.zeros(1), None)
        with pytest.raises(SampleIncorrectLengthError):
            translate(table, *args, ab)
        with pytest.raises(InternalPanicError):
            translate(table, *args, Environment())

    def test_not_contiguous(self, translate, ab):
        table, indices, counts, energies = arrays([[1, 0], [0, 1]])
        for args in [(np.zeros((4, 2))[::2], indices, counts, energies),
                     (table, u64([0, 0, 1, 1])[::2], counts, energies),
                     (table, indices, u64([1, 1, 1, 1])[::2], energies),
                     (table, indices, counts, np.zeros(4)[::2])]:
            with pytest.raises(TypeError) as info:
                translate(*args, None, ab)
            assert str(info.value) == NOT_CONTIGUOUS

    def test_no_active_environment(self, translate):
        with pytest.raises(NoActiveEnvironmentFoundError) as info:
            translate(*arrays([[1, 0]]), None, None)
        assert str(info.value) == "no active environment found."
        # The environment is resolved before the arrays are looked at.
        with pytest.raises(NoActiveEnvironmentFoundError):
            translate(np.zeros((4, 2))[::2], *arrays([[1, 0]])[1:], None, None)

    @pytest.mark.parametrize("position, value, message", [
        (0, np.zeros((1, 2), dtype=np.int64), "argument 'sol_agg': type mismatch: from=int64, to=float64"),
        (0, np.zeros(2), "argument 'sol_agg': dimensionality mismatch: from=1, to=2"),
        (0, [[1.0, 0.0]], "argument 'sol_agg': 'list' object cannot be converted to 'ndarray'"),
        (1, np.zeros(1, dtype=np.int64), "argument 'indices': type mismatch: from=int64, to=uint64"),
        (2, np.ones(1), "argument 'counts': type mismatch: from=float64, to=uint64"),
        (3, np.zeros((1, 1)), "argument 'energies': dimensionality mismatch: from=2, to=1"),
        (4, "x", "argument 'timing': 'str' object cannot be converted to 'Timing'"),
        (5, 3, "argument 'env': 'int' object cannot be converted to 'Environment'"),
    ])
    def test_argument_types(self, translate, ab, position, value, message):
        args = [*arrays([[1, 0]]), None, ab]
        args[position] = value
        with pytest.raises(TypeError) as info:
            translate(*args)
        assert str(info.value) == message

    def test_all_six_arguments_are_required(self, translate, ab):
        with pytest.raises(TypeError, match="timing"):
            translate(*arrays([[1, 0]]))
        with pytest.raises(TypeError, match="env"):
            translate(*arrays([[1, 0]]), None)


class TestNumpyToEk:
    def test_aggregates_rows(self, ab):
        sol = NumpyTranslator.to_ek(np.array([[1, 0], [0, 1], [1, 0]]), np.array([-1.0, 2.0, -3.0]), env=ab)
        assert sol.samples.tolist() == [[0, 1], [1, 0]]
        assert list(sol.counts) == [1, 2]
        # The energy of a row's first occurrence.
        assert list(sol.raw_energies) == [2.0, -1.0]
        assert sol.sense == Sense.Min

    def test_third_variable(self, ab):
        Variable("c")
        with pytest.raises(SampleIncorrectLengthError) as info:
            NumpyTranslator.to_ek(np.array([[1, 0], [0, 1], [1, 0]]), np.array([-1.0, 2.0, -3.0]), env=ab)
        assert str(info.value) == INCORRECT_LENGTH

    def test_mixed_types_timing_and_active_environment(self):
        with Environment():
            Variable("s", Vtype.Spin)
            Variable("i", Vtype.Integer)
            Variable("r", Vtype.Real)
            timing = Timer.start().stop()
            table = np.array([[1, 7, 0.5], [-1, -3, 2.25], [1, 7, 0.5], [-1, 4, 1.0]])
            sol = NumpyTranslator.to_ek(table, np.array([4, 3, 2, 1], dtype=np.int32), timing)
            assert sol.samples.tolist() == [[-1, -3, 2.25], [-1, 4, 1.0], [1, 7, 0.5]]
            assert list(sol.counts) == [1, 1, 2]
            assert list(sol.raw_energies) == [3.0, 1.0, 4.0]
            assert sol.runtime.start == timing.start

    def test_errors_before_and_inside_the_snippet(self, ab):
        with pytest.raises(TypeError, match="^argument 'timing': 'str' object cannot be converted to 'Timing'$"):
            NumpyTranslator.to_ek(np.array([[1, 0]]), [0.0], timing="x", env=ab)
        with pytest.raises(TypeError, match="^argument 'env': "):
            NumpyTranslator.to_ek(np.array([[1, 0]]), np.zeros(1), env="x")
        with pytest.raises(AttributeError):
            NumpyTranslator.to_ek(np.array([[1, 0]]), [0.0], env=ab)
        with pytest.raises(SampleIncompatibleVtypeError):
            NumpyTranslator.to_ek(np.array([[1, 300]]), np.zeros(1), env=ab)


class TestAwsToEk:
    def test_one_row(self, ab):
        sol = AwsTranslator.to_ek({"samples": [[1, 1]], "energies": np.array([0.5])}, env=ab)
        assert sol.samples.tolist() == [[1, 1]]
        assert list(sol.counts) == [1]
        assert list(sol.raw_energies) == [0.5]

    def test_aggregates_like_numpy(self, ab):
        samples = [[0, 1], [1, 1], [0, 1], [0, 0], [1, 1], [0, 1]]
        energies = np.array([1.0, 2.0, 3.0, 4.0, 5.0, 6.0])
        timing = Timer.start().stop()
        sol = AwsTranslator.to_ek({"samples": samples, "energies": energies}, timing)
        assert sol.samples.tolist() == [[0, 0], [0, 1], [1, 1]]
        assert list(sol.counts) == [1, 3, 2]
        assert list(sol.raw_energies) == [4.0, 1.0, 2.0]
        assert sol.runtime.end == timing.end

    def test_missing_keys_and_plain_energies(self, ab):
        with pytest.raises(KeyError) as info:
            AwsTranslator.to_ek({})
        assert info.value.args == ("samples",)
        with pytest.raises(KeyError) as info:
            AwsTranslator.to_ek({"samples": [[1, 1]]})
        assert info.value.args == ("energies",)
        # The snippet's astype: a list has none.
        with pytest.raises(AttributeError, match="astype"):
            AwsTranslator.to_ek({"samples": [[1, 1]], "energies": [0.5]})

    def test_argument_types_before_the_snippet(self, ab):
        with pytest.raises(TypeError, match="^argument 'timing': "):
            AwsTranslator.to_ek({}, timing=1)
        with pytest.raises(TypeError, match="^argument 'env': "):
            AwsTranslator.to_ek({}, env=ab.__class__)


@pytest.mark.parametrize("cls, translate_signature, to_ek_signature", [
    (AwsTranslator, "(sol_agg, indices, counts, energies, timing, env)", "(aws_result, timing=None, env=None)"),
    (NumpyTranslator, "(sol_agg, indices, counts, energies, timing, env)",
     "(result, energies, timing=None, env=None)"),
    (QctrlTranslator, "(solution_bitstring, solution_bitstring_cost, final_bitstring_distribution, "
                      "variables_to_bitstring_index_map, timing=None, env=None)", "(result, timing=None, env=None)"),
])
def test_classes(cls, translate_signature, to_ek_signature):
    with pytest.raises(TypeError) as info:
        cls()
    assert str(info.value) == "No constructor defined for " + cls.__name__
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    assert cls.__module__ == "orvane._core.translator"
    assert cls.translate.__text_signature__ == translate_signature
    assert cls.to_ek.__text_signature__ == to_ek_signature
    assert "eks = ov.translator." + cls.__name__ + ".to_ek(" in cls.__doc__
