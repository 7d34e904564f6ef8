"""QctrlTranslator: bitstring distributions of QCTRL results into solutions."""
import textwrap

import pytest

from orvane._core import Environment, Sense, Timer, Variable, Vtype
from orvane._core.errors import (
    InternalPanicError,
    NoActiveEnvironmentFoundError,
    SampleIncorrectLengthError,
    SolutionTranslationError,
)
from orvane._core.translator import QctrlTranslator

from child_python import run_child

translate = QctrlTranslator.translate
to_ek = QctrlTranslator.to_ek

ENTRIES = ["solution_bitstring", "solution_bitstring_cost", "final_bitstring_distribution",
           "variables_to_bitstring_index_map"]


@pytest.fixture
def abc():
    with Environment() as env:
        for name in "abc":
            Variable(name)
        yield env


def rows(sol):
    return sol.samples.tolist(), list(sol.counts)


class TestTranslate:
    @pytest.mark.parametrize("keys", [["q[0]", "q[1]", "q[2]"], ["a[0]", "b[1]", "c[2]"]])
    def test_columns_read_the_mapped_positions(self, abc, keys):
        sol = translate("011", 0.0, {"011": 5}, dict(zip(keys, [2, 0, 1])), env=abc)
        assert sol.variable_names == ["a", "b", "c"]
        assert rows(sol) == ([[1, 0, 1]], [5])
        assert sol.raw_energies is None
        assert sol.obj_values is None
        assert sol.sense == Sense.Min

    # The key under test maps to position (n + 1) % 4, so column n of "5678"
    # reads its neighbour's digit; a number of 4 or more is never looked up.
    @pytest.mark.parametrize("key, number", [
        ("x[1][2]", 1), ("x[+3]", 3), ("[0]", 0), ("x[]y[2]", 2), ("x[0002]", 2), ("a[1]b", 1),
        ("x[18446744073709551615]", None), ("x[4]", None),
    ])
    def test_bracket_numbers(self, key, number):
        with Environment() as env:
            for name in "abcd":
                Variable(name, Vtype.Integer)
            index_map = {"k[0]": 0, "k[1]": 1, "k[2]": 2, "k[3]": 3, key: 0 if number is None else (number + 1) % 4}
            expected = [5, 6, 7, 8]
            if number is not None:
                expected[number] = 5 + (number + 1) % 4
            assert translate("", 0.0, {"5678": 1}, index_map, env=env).samples.tolist() == [expected]

    def test_digits_are_stored_unchanged(self):
        with Environment() as env:
            Variable("s", Vtype.Spin)
            Variable("t", Vtype.Spin)
            Variable("b")
            Variable("i", Vtype.Integer)
            Variable("r", Vtype.Real)
            index_map = {f"x[{i}]": i for i in range(5)}
            sol = translate("", 0.0, {"10799": 2, "01000": 3}, index_map, env=env)
            assert rows(sol) == ([[1, 0, 7, 9, 9.0], [0, 1, 0, 0, 0.0]], [2, 3])

    def test_empty_distribution(self, abc):
        timing = Timer.start().stop()
        sol = translate("", 1.5, {}, {}, timing, abc)
        assert len(sol) == 0
        assert sol.variable_names == ["a", "b", "c"]
        assert sol.samples.tolist() == []
        assert sol.runtime.start == timing.start

    def test_active_environment_and_timing(self, abc):
        timing = Timer.start().stop()
        sol = translate("1", 0, {"110": 1}, {"v[0]": 0, "v[1]": 1, "v[2]": 2}, timing)
        assert rows(sol) == ([[1, 1, 0]], [1])
        assert sol.runtime.end == timing.end


class TestInsertionOrder:
    def test_rows_follow_the_distribution(self):
        with Environment() as env:
            Variable("a")
            Variable("b")
            sol = translate("10", 0.0, {"10": 1, "01": 2}, {"q[0]": 0, "q[1]": 1}, env=env)
            assert rows(sol) == ([[1, 0], [0, 1]], [1, 2])

    def test_rows_do_not_depend_on_the_hash_seed(self):
        code = textwrap.dedent("""
            from orvane._core import Environment, Variable
            from orvane._core.translator import QctrlTranslator
            with Environment():
                Variable("a")
                Variable("b")
                dist = {"10": 1, "01": 2, "11": 3, "00": 4}
                sol = QctrlTranslator.translate("10", 0.0, dist, {"q[0]": 0, "q[1]": 1, "p[0]": 1, "r[0]": 0})
                print(sol.samples.tolist(), sol.counts.tolist())
        """)
        outputs = set()
        for seed in ("1", "2", "3"):
            run = run_child(code, env={"PYTHONHASHSEED": seed})
            outputs.add(run.stdout)
        assert outputs == {"[[1, 0], [0, 1], [1, 1], [0, 0]] [1, 2, 3, 4]\n"}

    def test_later_key_of_one_number_wins(self):
        with Environment() as env:
            Variable("a")
            Variable("b")
            # Bracket 0 reads position 1 when "b[0]" comes later, position 0 when "a[0]" does.
            assert translate("", 0.0, {"01": 1}, {"a[0]": 0, "b[0]": 1, "c[1]": 0}, env=env).samples.tolist() == [
                [1, 0]]
            assert translate("", 0.0, {"01": 1}, {"b[0]": 1, "a[0]": 0, "c[1]": 0}, env=env).samples.tolist() == [
                [0, 0]]


class TestErrors:
    def test_environment_comes_first(self):
        with pytest.raises(NoActiveEnvironmentFoundError) as info:
            translate(None, None, None, None)
        assert str(info.value) == "no active environment found."

    @pytest.mark.parametrize("missing", range(4))
    def test_missing_entries_in_order(self, abc, missing):
        args = ["011", 0.0, {"011": 1}, {"q[0]": 0, "q[1]": 1, "q[2]": 2}]
        for later in range(missing, 4):
            args[later] = None
        with pytest.raises(SolutionTranslationError) as info:
            translate(*args)
        assert type(info.value) is SolutionTranslationError
        assert str(info.value) == f"QCTRL result does not contain a '{ENTRIES[missing]}'."

    def test_missing_cost_alone(self, abc):
        with pytest.raises(SolutionTranslationError, match=r"^QCTRL result does not contain a "
                                                           r"'solution_bitstring_cost'\.$"):
            translate("011", None, {"011": 1}, {"q[0]": 0, "q[1]": 1, "q[2]": 2})

    @pytest.mark.parametrize("key", ["x", "x[]", "x[-1]", "x[ 1]", "x[1 ]", "x[1a]", "x[+]", "x[++1]", "x[0x1]",
                                     "x[18446744073709551616]", "x[1", "x]1[", "x[[1]"])
    def test_malformed_keys_are_fatal(self, abc, key):
        index_map = {"q[0]": 0, "q[1]": 1, "q[2]": 2, key: 0}
        with pytest.raises(InternalPanicError, match="^internal panic: "):
            translate("", 0.0, {"011": 1}, index_map)
        # Also with no bitstring to read.
        with pytest.raises(InternalPanicError):
            translate("", 0.0, {}, index_map)

    @pytest.mark.parametrize("distribution, index_map", [
        ({"01a": 1}, {"q[0]": 0, "q[1]": 1, "q[2]": 2}),     # not a digit
        ({"0 1": 1}, {"q[0]": 0, "q[1]": 1, "q[2]": 2}),
        ({"0١1": 1}, {"q[0]": 0, "q[1]": 1, "q[2]": 2}),     # a digit outside ASCII
        ({"011": 1}, {"q[0]": 0, "q[1]": 1}),                # no key numbered 2
        ({"011": 1}, {"q[0]": 0, "q[1]": 1, "q[2]": 3}),     # position past the end
        ({"01": 1, "0a1": 1}, {"q[0]": 0, "q[1]": 1, "q[2]": 2}),  # before the length of "01" is checked
    ])
    def test_unreadable_bitstrings_are_fatal(self, abc, distribution, index_map):
        with pytest.raises(InternalPanicError, match="^internal panic: "):
            translate("", 0.0, distribution, index_map)
        # The environment stays usable.
        assert translate("", 0.0, {"111": 1}, {"q[0]": 0, "q[1]": 1, "q[2]": 2}).samples.tolist() == [[1, 1, 1]]

    @pytest.mark.parametrize("bits", ["01", "0110"])
    def test_bitstring_length_differs(self, abc, bits):
        index_map = {"q[0]": 0, "q[1]": 1, "q[2]": 2, "q[3]": 3}
        with pytest.raises(SampleIncorrectLengthError) as info:
            translate("", 0.0, {bits: 1}, index_map)
        assert str(info.value) == "sample length is different from the number of variables in the environment"

    @pytest.mark.parametrize("position, value, error, message", [
        (2, {"011": -1}, ValueError, "Expected a non-negative number, received: -1"),
        (3, {"q[0]": -5}, ValueError, "Expected a non-negative number, received: -5"),
        (2, {"011": 1.0}, TypeError, None),
        (2, {1: 1}, TypeError, "argument 'final_bitstring_distribution': 'int' object cannot be converted to 'str'"),
        (3, [("q[0]", 0)], TypeError,
         "argument 'variables_to_bitstring_index_map': 'list' object cannot be converted to 'dict'"),
        (0, 11, TypeError, "argument 'solution_bitstring': 'int' object cannot be converted to 'str'"),
        (1, "cheap", TypeError, None),
    ])
    def test_argument_conversion(self, abc, position, value, error, message):
        args = ["011", 0.0, {"011": 1}, {"q[0]": 0, "q[1]": 1, "q[2]": 2}]
        args[position] = value
        with pytest.raises(error) as info:
            translate(*args)
        if message is not None:
            assert str(info.value) == message
        # Argument conversion comes before the environment is resolved.
        with pytest.raises(error):
            translate(*args, env=None)


class TestToEk:
    def test_reads_the_four_entries(self, abc):
        result = {"solution_bitstring": "011", "solution_bitstring_cost": -2.0, "final_bitstring_distribution":
                  {"011": 5, "110": 1}, "variables_to_bitstring_index_map": {"q[0]": 2, "q[1]": 0, "q[2]": 1}}
        timing = Timer.start().stop()
        sol = to_ek(result, timing, abc)
        assert rows(sol) == ([[1, 0, 1], [0, 1, 1]], [5, 1])
        assert sol.runtime.start == timing.start
        assert to_ek(result) == translate(*result.values())

    def test_missing_keys(self, abc):
        with pytest.raises(SolutionTranslationError) as info:
            to_ek({"solution_bitstring": "011", "solution_bitstring_cost": 0.0})
        assert str(info.value) == "QCTRL result does not contain a 'final_bitstring_distribution'."
        with pytest.raises(SolutionTranslationError, match="'solution_bitstring'"):
            to_ek({})

    def test_python_errors(self, abc):
        with pytest.raises(AttributeError):
            to_ek(["not", "a", "dict"])
        with pytest.raises(TypeError, match="^argument 'timing': "):
            to_ek({}, timing=0)
        with pytest.raises(TypeError, match="^argument 'env': "):
            to_ek({}, env={})
