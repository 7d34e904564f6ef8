import pytest
from qiskit import QuantumCircuit
from qiskit.primitives import StatevectorSampler
from qiskit.primitives.containers import BitArray, DataBin, PrimitiveResult, SamplerPubResult
from qiskit_optimization import QuadraticProgram

from orvane._core import Environment, Model, Sense, Timer, Variable, Vtype
from orvane._core.errors import (
    NoActiveEnvironmentFoundError,
    SampleIncompatibleVtypeError,
    SampleIncorrectLengthError,
    SampleUnexpectedVariableError,
    SolutionTranslationError,
    VariableNotExistingError,
)
from orvane._core.translator import IbmTranslator

translate = IbmTranslator.translate
to_ek = IbmTranslator.to_ek

INCOMPATIBLE = "sample contains variable assignments incompatible with the model's variable types."
INCORRECT_LENGTH = "sample length is different from the number of variables in the environment"


@pytest.fixture
def ab():
    with Environment() as env:
        yield env, Variable("a"), Variable("b")


def rows_of(sol):
    """The rows as (values, count, energy), for comparison as a set."""
    energies = [None] * len(sol) if sol.raw_energies is None else list(sol.raw_energies)
    return {(tuple(r), int(c), e) for r, c, e in zip(sol.samples.tolist(), sol.counts, energies)}


class TestTranslate:
    def test_rows_follow_the_shortest_list(self, ab):
        env, a, b = ab
        timing = Timer.start().stop()
        sol = translate([[1, 0], [0, 1], [1, 1]], [a, b], [0.5, -1.5], [4, 5, 6, 7], timing=timing)
        assert sol.variable_names == ["a", "b"]
        assert sol.samples.tolist() == [[1, 0], [0, 1]]
        assert list(sol.counts) == [4, 5]
        assert list(sol.raw_energies) == [0.5, -1.5]
        assert sol.sense == Sense.Min
        assert sol.obj_values is None and sol.best_sample_idx is None
        assert sol.runtime.start == timing.start and sol.runtime.end == timing.end

    def test_no_samples(self, ab):
        env, a, b = ab
        sol = translate([], [a, b], [1.0], [1], env=env)
        assert len(sol) == 0
        assert sol.raw_energies is None
        assert sol.variable_names == ["a", "b"]
        assert sol.runtime is None

    @pytest.mark.parametrize("order, rows", [
        # Shorter orderings drop the later positions; unnamed columns hold 0.
        ("a", [[5, 0], [2, 0]]),
        ("", [[0, 0], [0, 0]]),
        # Each value goes to its variable's column, whatever the position.
        ("ba", [[9, 5], [3, 2]]),
        # A variable named twice keeps the later value.
        ("aa", [[9, 0], [3, 0]]),
    ])
    def test_orderings_place_the_values(self, order, rows):
        with Environment():
            named = {n: Variable(n, Vtype.Integer) for n in "ab"}
            sol = translate([[5, 9], [2, 3]], [named[n] for n in order], [0.0, 0.0], [1, 1])
            assert sol.samples.tolist() == rows
            assert sol.variable_names == ["a", "b"]

    def test_column_types(self):
        with Environment():
            variables = [Variable("s", Vtype.Spin), Variable("b"), Variable("i", Vtype.Integer),
                         Variable("r", Vtype.Real)]
            sol = translate([[-1, 255, -(2**63), 2**53 + 1]], variables, [0.0], [1])
            assert sol.samples.tolist() == [[-1, 255, -(2**63), float(2**53)]]

    @pytest.mark.parametrize("vtype, value", [(Vtype.Binary, 300), (Vtype.Binary, -1), (Vtype.Spin, 128),
                                              (Vtype.Spin, -129)])
    def test_value_that_does_not_fit(self, vtype, value):
        with Environment():
            v = Variable("v", vtype)
            with pytest.raises(SampleIncompatibleVtypeError) as info:
                translate([[0], [value]], [v], [0.0, 0.0], [1, 1])
            assert str(info.value) == INCOMPATIBLE
            assert isinstance(info.value, SolutionTranslationError)

    def test_row_of_the_wrong_length(self, ab):
        env, a, b = ab
        for rows in ([[1]], [[1, 0], [1, 0, 1]]):
            with pytest.raises(SampleIncorrectLengthError) as info:
                translate(rows, [a, b], [0.0, 0.0], [1, 1])
            assert str(info.value) == INCORRECT_LENGTH
        # Rows beyond the shortest list are not looked at.
        assert len(translate([[1, 0], [1]], [a, b], [0.0], [1, 1])) == 1

    @pytest.mark.parametrize("rows, error", [
        # Row by row: a misfit in row 0 comes before a wrong length in row 1,
        ([[300, 0], [1]], SampleIncompatibleVtypeError),
        # and a wrong length in row 1 before a misfit in row 2.
        ([[1, 0], [1], [0, 300]], SampleIncorrectLengthError),
    ])
    def test_errors_in_row_order(self, ab, rows, error):
        env, a, b = ab
        with pytest.raises(error):
            translate(rows, [a, b], [0.0] * 3, [1] * 3)

    def test_counts_are_non_negative(self, ab):
        env, a, b = ab
        with pytest.raises(ValueError) as info:
            translate([[1, 0]], [a, b], [0.0], [-1])
        assert str(info.value) == "Expected a non-negative number, received: -1"

    def test_no_environment(self):
        with Environment():
            a = Variable("a")
        with pytest.raises(NoActiveEnvironmentFoundError) as info:
            translate([[1]], [a], [0.0], [1])
        assert str(info.value) == "no active environment found."

    @pytest.mark.parametrize("args, message", [
        (("ab", [], [], []), "argument 'samples': 'str' object cannot be converted to 'Sequence'"),
        (([["1"]], [], [], []), "argument 'samples': 'str' object cannot be interpreted as an integer"),
        (([[1.0]], [], [], []), "argument 'samples': 'float' object cannot be interpreted as an integer"),
        (([], "a", [], []), "argument 'orderings': 'str' object cannot be converted to 'Sequence'"),
        (([], ["a"], [], []), "argument 'orderings': 'str' object cannot be converted to 'Variable'"),
        (([], [], "1", []), "argument 'energies': 'str' object cannot be converted to 'Sequence'"),
        (([], [], [], [1.5]), "argument 'counts': 'float' object cannot be interpreted as an integer"),
        (([], [], [], [], "t"), "argument 'timing': 'str' object cannot be converted to 'Timing'"),
        (([], [], [], [], None, "e"), "argument 'env': 'str' object cannot be converted to 'Environment'"),
    ])
    def test_argument_types(self, ab, args, message):
        with pytest.raises(TypeError) as info:
            translate(*args)
        assert str(info.value) == message

    def test_surface(self):
        assert translate.__text_signature__ == "(samples, orderings, energies, counts, timing=None, env=None)"
        assert to_ek.__text_signature__ == "(result, quadratic_program, timing=None, env=None)"
        assert IbmTranslator.__module__ == "orvane._core.translator"
        with pytest.raises(TypeError) as info:
            IbmTranslator()
        assert str(info.value) == "No constructor defined for IbmTranslator"
        with pytest.raises(TypeError):
            type("Sub", (IbmTranslator,), {})


class TestRemovedSlots:
    """Values go to the column of the variable's id, not to the slot's position."""

    def test_removed_slot_between(self):
        with Environment() as env:
            a, b, c = Variable("a"), Variable("b"), Variable("c")
            m = Model(env=env)
            m.substitute(b, a)
            sol = translate([[1, 0], [0, 1]], [c, a], [0.0, 0.0], [1, 1])
            assert sol.variable_names == ["a", "c"]
            assert sol.samples.tolist() == [[0, 1], [1, 0]]

    def test_variable_of_a_larger_environment(self, ab):
        env, a, b = ab
        larger = Environment()
        Variable("x", env=larger)
        Variable("y", env=larger)
        far = Variable("far", env=larger)
        with pytest.raises(SampleUnexpectedVariableError) as info:
            translate([[1, 0]], [a, far], [0.0], [1], env=env)
        assert str(info.value) == "found unexpected variable in sample: 'far'"
        # The length of row 0 is tested first.
        with pytest.raises(SampleIncorrectLengthError):
            translate([[1]], [a, far], [0.0], [1], env=env)
        # Without rows nothing is placed, so nothing fails.
        assert len(translate([], [a, far], [], [], env=env)) == 0


def program_ab():
    qp = QuadraticProgram()
    qp.binary_var("a")
    qp.binary_var("b")
    qp.minimize(linear={"a": 1, "b": -2})
    return qp


def counts_result(counts, num_bits):
    return PrimitiveResult([SamplerPubResult(DataBin(meas=BitArray.from_counts(counts, num_bits=num_bits)))])


class TestToEk:
    def test_hand_built_result(self, ab):
        env, a, b = ab
        sol = to_ek(counts_result({"01": 5, "10": 3}, 2), program_ab(), env=env)
        assert sol.variable_names == ["a", "b"]
        assert rows_of(sol) == {((1, 0), 5, 1.0), ((0, 1), 3, -2.0)}
        assert sol.sense == Sense.Min

    def test_sampled_result(self, ab):
        env, a, b = ab
        circuit = QuantumCircuit(2)
        circuit.x(0)
        circuit.measure_all()
        result = StatevectorSampler().run([circuit], shots=64).result()
        sol = to_ek(result, program_ab(), env=env)
        assert rows_of(sol) == {((1, 0), 64, 1.0)}

    def test_program_order_against_environment_order(self):
        # The environment holds b before a; bit positions follow the program.
        with Environment() as env:
            Variable("b")
            Variable("a")
        sol = to_ek(counts_result({"01": 2}, 2), program_ab(), env=env)
        assert sol.variable_names == ["b", "a"]
        assert rows_of(sol) == {((0, 1), 2, 1.0)}

    def test_timing_reaches_the_solution(self, ab):
        env, a, b = ab
        timing = Timer.start().stop()
        sol = to_ek(counts_result({"11": 1}, 2), program_ab(), timing, env)
        assert sol.runtime.start == timing.start and sol.runtime.end == timing.end

    def test_environment_resolution(self):
        qp, result = program_ab(), counts_result({"10": 1}, 2)
        with Environment():
            Variable("a")
            Variable("b")
            sol = to_ek(result, qp)
        assert rows_of(sol) == {((0, 1), 1, -2.0)}
        with pytest.raises(NoActiveEnvironmentFoundError) as info:
            to_ek(result, qp)
        assert str(info.value) == "no active environment found."

    def test_program_variable_the_environment_lacks(self):
        with Environment() as env:
            Variable("a")
            Variable("c")
        with pytest.raises(VariableNotExistingError) as info:
            to_ek(counts_result({"01": 1}, 2), program_ab(), env=env)
        assert str(info.value) == "variable does not exists in environment"

    def test_outside_errors_pass_unchanged(self, ab):
        env, a, b = ab
        with pytest.raises(IndexError):
            to_ek([], program_ab(), env=env)
        with pytest.raises(AttributeError):
            to_ek([object()], program_ab(), env=env)

    def test_argument_types(self, ab):
        env, a, b = ab
        with pytest.raises(TypeError) as info:
            to_ek(None, None, timing=1)
        assert str(info.value) == "argument 'timing': 'int' object cannot be converted to 'Timing'"
        with pytest.raises(TypeError) as info:
            to_ek(None, None, env=1)
        assert str(info.value) == "argument 'env': 'int' object cannot be converted to 'Environment'"
