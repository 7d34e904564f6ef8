import math
import re

import pytest

from orvane._core import Environment, Solution, Variable, Vtype
from orvane._core.errors import InternalPanicError, SampleColCreationError

COLUMN_ERROR = "error when creating sample column"


def two_rows():
    return Solution._build([Vtype.Binary, Vtype.Integer], ["a", "b"], binary_cols=[[1, 0]], int_cols=[[5, -5]],
                           obj_values=[1.0, 2.0])


def columns(s):
    return s.variable_names, s.samples.tolist()


def varids(s):
    """The VarId of every column, read from the debug text of a view."""
    return [int(v) for v in re.findall(r"varid: VarId\(\s*(\d+),?\s*\)", repr(s[0]))]


class TestAddVar:
    @pytest.mark.parametrize("vtype, data, stored", [
        (None, [0.9, 255.5], [0, 255]),
        (Vtype.Binary, [7, 0], [7, 0]),
        (Vtype.Spin, [-128.7, 5], [-128, 5]),
        (Vtype.Spin, [0, 127.9], [0, 127]),
        (Vtype.Integer, [-2.0 ** 63, 1.9], [-2 ** 63, 1]),
        (Vtype.Real, [math.inf, -0.5], [math.inf, -0.5]),
    ])
    def test_values_by_type(self, vtype, data, stored):
        s = two_rows()
        assert s.add_var("z", data, vtype) is None
        assert s.variable_names == ["a", "b", "z"]
        assert [row[2] for row in s.samples.tolist()] == stored
        assert varids(s) == [0, 1, 2]

    def test_nan_in_a_real_column(self):
        s = two_rows()
        s.add_var("r", [math.nan, 1.0], Vtype.Real)
        assert math.isnan(s.samples[0, 2])

    @pytest.mark.parametrize("vtype, data", [
        (None, [256, 0]), (Vtype.Binary, [-1, 0]), (Vtype.Binary, [math.nan, 0]), (Vtype.Spin, [-129, 0]),
        (Vtype.Spin, [128, 0]), (Vtype.Integer, [2.0 ** 63, 0]), (Vtype.Integer, [math.nan, 0]),
    ])
    def test_out_of_range_changes_nothing(self, vtype, data):
        s = two_rows()
        with pytest.raises(SampleColCreationError) as info:
            s.add_var("z", data, vtype)
        assert str(info.value) == COLUMN_ERROR
        assert columns(s) == (["a", "b"], [[1, 5], [0, -5]])

    @pytest.mark.parametrize("data, text", [([0], "expected 2 values, got 1"), ([0, 0, 0], "expected 2 values, got 3"),
                                            ([], "expected 2 values, got 0")])
    def test_length_must_match_the_rows(self, data, text):
        s = two_rows()
        with pytest.raises(SampleColCreationError) as info:
            s.add_var("w", data)
        assert str(info.value) == f"{COLUMN_ERROR}: {text}"
        assert s.variable_names == ["a", "b"]

    def test_ghost_type(self):
        with pytest.raises(SampleColCreationError) as info:
            two_rows().add_var("g", [0, 0], getattr(Vtype, "__Ghost"))
        assert str(info.value) == f"{COLUMN_ERROR}: cannot create a sample column for ghost variables."

    def test_variables(self, hooks):
        with Environment():
            Variable("p")
            q = Variable("q", vtype=Vtype.Binary)
            gone = Variable("gone", vtype=Vtype.Integer)
        s = two_rows()
        s.add_var(q, [1, 0], Vtype.Real)
        assert s.variable_names == ["a", "b", "q"] and varids(s) == [0, 1, 1]
        assert [row[2] for row in s.samples.tolist()] == [1, 0]
        s.add_var(q, [0.5, 2.5], Vtype.Real)  # q's own type: Binary stores 0 and 2
        assert s.variable_names == ["a", "b", "q", "q"] and [row[3] for row in s.samples.tolist()] == [0, 2]
        hooks.remove_variable(gone)
        with pytest.raises(SampleColCreationError) as info:
            s.add_var(gone, [1, 2])
        assert str(info.value) == f"{COLUMN_ERROR}: variable does not exists in environment"
        with pytest.raises(SampleColCreationError, match="variable does not exists"):
            s.add_vars(["c", gone], [[0, 0], [1, 1]])
        assert len(s.variable_names) == 4

    @pytest.mark.parametrize("var, data, message", [
        (5, [0, 0], "argument 'var': keys have to be 'str' or 'Variable'"),
        ("z", "01", "argument 'data': 'str' object cannot be converted to 'Sequence'"),
        ("z", 5, "argument 'data': 'int' object cannot be converted to 'Sequence'"),
    ])
    def test_argument_errors(self, var, data, message):
        with pytest.raises(TypeError) as info:
            two_rows().add_var(var, data)
        assert str(info.value) == message

    def test_a_key_of_another_type_carries_its_cause(self):
        with pytest.raises(TypeError) as info:
            two_rows().add_var(5, [0, 0])
        assert type(info.value.__cause__) is TypeError
        assert str(info.value.__cause__) == "keys have to be 'str' or 'Variable'"

    def test_vtype_must_be_a_vtype(self):
        with pytest.raises(TypeError, match="^argument 'vtype': "):
            two_rows().add_var("z", [0, 0], "Binary")
        with pytest.raises(TypeError) as info:
            two_rows().add_var(5, [0, 0])
        assert str(info.value.__cause__) == "keys have to be 'str' or 'Variable'"

    def test_views_see_the_new_column(self):
        s = two_rows()
        sample = s[1].sample
        view = s.samples
        assert len(sample) == 2
        s.add_var(var="z", data=[3, 4], vtype=Vtype.Integer)
        assert len(sample) == 3 and sample["z"] == 4 and view[1, 2] == 4

    def test_signatures(self):
        assert Solution.add_var.__text_signature__ == "($self, var, data, vtype=None)"
        assert Solution.add_vars.__text_signature__ == "($self, variables, data, vtypes=None)"
        assert Solution.remove_var.__text_signature__ == "($self, var)"
        assert Solution.remove_vars.__text_signature__ == "($self, variables)"


class TestAddVars:
    def test_types_and_varids(self):
        s = two_rows()
        s.add_vars(["c", "d"], [[0, 1], [1, -1]], [None, Vtype.Spin])
        assert s.variable_names == ["a", "b", "c", "d"] and varids(s) == [0, 1, 2, 3]
        assert s.samples.tolist() == [[1, 5, 0, 1], [0, -5, 1, -1]]
        s.add_vars(["e", "f"], [[2, 3]])
        assert s.variable_names[-1] == "e" and s.samples.tolist()[0][-1] == 2
        s.add_vars(["g"], [])
        assert len(s.variable_names) == 5

    @pytest.mark.parametrize("variables, data, vtypes, text", [
        (["c", "d"], [[0, 0], [1, 1], [1, 1]], None, "the len is 2 but the index is 2"),
        (["c", "d"], [[0, 0], [1, 1]], [Vtype.Spin], "the len is 1 but the index is 1"),
        (["c"], [[0, 0], [1, 1]], [Vtype.Spin, Vtype.Spin], "the len is 1 but the index is 1"),
    ])
    def test_missing_variables_or_types(self, variables, data, vtypes, text):
        s = two_rows()
        with pytest.raises(InternalPanicError) as info:
            s.add_vars(variables, data, vtypes)
        assert str(info.value) == "internal panic: index out of bounds: " + text
        assert s.variable_names == ["a", "b"] and len(s) == 2
        s.add_var("ok", [0, 0])

    @pytest.mark.parametrize("data, text", [
        ([[0, 0], [300, 0]], COLUMN_ERROR),
        ([[0, 0], [1]], f"{COLUMN_ERROR}: expected 2 values, got 1"),
    ])
    def test_all_or_nothing(self, data, text):
        s = two_rows()
        with pytest.raises(SampleColCreationError) as info:
            s.add_vars(["c", "d"], data)
        assert str(info.value) == text
        assert columns(s) == (["a", "b"], [[1, 5], [0, -5]])

    def test_argument_errors(self):
        s = two_rows()
        with pytest.raises(TypeError, match="^argument 'variables': "):
            s.add_vars("cd", [[0, 0]])
        with pytest.raises(TypeError, match="^argument 'data': "):
            s.add_vars(["c"], ["00"])
        with pytest.raises(TypeError, match="^argument 'vtypes': "):
            s.add_vars(["c"], [[0, 0]], "Binary")
        with pytest.raises(TypeError, match="^argument 'vtypes': "):
            s.add_vars(["c"], [[0, 0]], [1])
        with pytest.raises(TypeError) as info:
            s.add_vars(["c", 3], [[0, 0]])
        assert str(info.value) == "argument 'variables': keys have to be 'str' or 'Variable'"
        assert s.variable_names == ["a", "b"]


class TestRemove:
    def test_by_name(self):
        s = Solution._build([Vtype.Binary, Vtype.Integer, Vtype.Real], ["a", "b", "c"], binary_cols=[[1, 0]],
                            int_cols=[[5, -5]], real_cols=[[0.5, 1.5]])
        assert s.remove_var("nope") is None
        assert s.variable_names == ["a", "b", "c"]
        s.remove_var("b")
        assert s.variable_names == ["a", "c"] and s.samples.tolist() == [[1, 0.5], [0, 1.5]]
        assert varids(s) == [0, 2]

    def test_a_name_held_twice(self):
        s = Solution._build([Vtype.Binary] * 3, ["a", "x", "a"], binary_cols=[[1], [0], [1]])
        s.add_var("a", [7])
        s.remove_var("a")
        assert s.variable_names == ["x", "a", "a"] and s.samples.tolist() == [[0, 1, 7]]
        s.remove_vars(["a", "a", "nope"])
        assert s.variable_names == ["x"] and s.samples.tolist() == [[0]]

    def test_variables(self, hooks):
        with Environment():
            x = Variable("x")
            y = Variable("y")
            gone = Variable("z")
        s = Solution._build([Vtype.Binary] * 3, ["x", "y", "z"], binary_cols=[[1], [0], [1]])
        s.remove_var(y)
        assert s.variable_names == ["x", "z"]
        hooks.remove_variable(gone)
        s.remove_var(gone)
        s.remove_vars([gone])
        assert s.variable_names == ["x", "z"]
        s.remove_vars([x, "z"])
        assert s.variable_names == [] and len(s) == 1

    def test_argument_errors(self):
        s = two_rows()
        with pytest.raises(TypeError) as info:
            s.remove_var(1.5)
        assert str(info.value) == "argument 'var': keys have to be 'str' or 'Variable'"
        with pytest.raises(TypeError, match="^argument 'variables': "):
            s.remove_vars("ab")
        with pytest.raises(TypeError):
            s.remove_vars(["a", None])
        assert s.variable_names == ["a", "b"]
