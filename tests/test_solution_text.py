import math

import numpy as np
import pytest

from orvane._core import Environment, Model, Sense, Solution, Timer, Variable, Vtype
from orvane._core.errors import InternalPanicError

WOULD_BLOCK = "internal panic: called `Result::unwrap()` on an `Err` value: WouldBlock"
FORMATTING = "internal panic: Formatting argument out of range"


def solution_a():
    return Solution._build(
        [Vtype.Binary, Vtype.Integer, Vtype.Real], ["x", "y", "z"],
        binary_cols=[[1, 0, 1]], int_cols=[[3, -12, 7]], real_cols=[[0.25, 1.5, 2.0]],
        counts=[1, 3, 2], obj_values=[2.5, -1.0, 0.0], feasible=[True, False, True])


def solution_b(**kwargs):
    return Solution._build(
        [Vtype.Binary, Vtype.Binary, Vtype.Spin, Vtype.Integer, Vtype.Real, Vtype.Binary],
        ["a", "b", "c", "d", "e", "f"],
        binary_cols=[[1, 0, 1, 1], [0, 0, 1, 1], [1, 1, 1, 0]], spin_cols=[[1, -1, 1, -1]],
        int_cols=[[10, 200, 3000, 40000]], real_cols=[[0.5, 1.25, -3.0, 100.0]],
        counts=[5, 1, 2, 2], obj_values=[1.0, 1.0, 3.0, -2.0], raw_energies=[0.1, 0.2, 0.3, 0.4],
        sense=Sense.Max, **kwargs)


def plain(x):
    """The plain float text: shortest digits, positional, no point on whole numbers."""
    return np.format_float_positional(x, trim="-")


A_COLUMNS = """\
x   y    z │ feas raw  obj count
1   7  2.0 │    t   ?  0.0     2
1   3 0.25 │    t   ?  2.5     1
0 -12  1.5 │    f   ? -1.0     3

Total samples: 3
Total variables: 3"""

A_ROWS = """\
         x     1     1     0
         y     7     3   -12
         z   2.0  0.25   1.5
────────────────────────────
  feasible     t     t     f
raw energy     ?     ?     ?
 objective   0.0   2.5  -1.0
     count     2     1     3

Total samples: 3
Total variables: 3"""

B_COLUMNS = """\
a b     │ feas raw obj count
1 1 ... │    ? 0.3 3.0     2
0 0 ... │    ? 0.2 1.0     1
1 0 ... │    ? 0.1 1.0     5
...

Total samples: 4
Total variables: 6"""

B_ROWS = """\
         a     1     0 ...
         b     1     0 ...
         c     1    -1 ...
...
──────────────────────────
  feasible     ?     ? ...
raw energy   0.3   0.2 ...
 objective   3.0   1.0 ...
     count     2     1 ...

Total samples: 4
Total variables: 6"""


class TestPrintSurface:
    def test_signature_and_docstring(self):
        assert Solution.print.__text_signature__ == (
            "($self, layout=..., max_line_length=..., max_column_length=..., max_lines=..., "
            "max_var_name_length=..., show_metadata=...)")
        assert Solution.print.__doc__.startswith("Show a solution object as a human-readable string.")

    def test_worked_examples(self, capsys):
        s = solution_a()
        assert s.print() == A_COLUMNS
        assert s.print(layout="row") == A_ROWS
        assert str(s) == s.print()
        b = solution_b()
        assert b.print(max_line_length=30, max_lines=3) == B_COLUMNS
        assert b.print(layout="row", max_line_length=30, max_lines=3) == B_ROWS
        assert capsys.readouterr() == ("", "")

    def test_arguments_by_position(self):
        b = solution_b()
        assert b.print("row", 30, 5, 3, 10, "after") == B_ROWS
        assert b.print("column", 30, 5, 3, 10, "hide") == b.print(max_line_length=30, max_lines=3,
                                                                 show_metadata="hide")

    @pytest.mark.parametrize("kwargs, exc, text", [
        ({"layout": "ROW"}, ValueError, "Invalid spec 'ROW'. Expected one of 'row', 'column'."),
        ({"show_metadata": "x"}, ValueError, "Invalid spec 'x'. Expected one of 'before', 'after', 'hide'."),
        ({"max_lines": -1}, ValueError, "Expected a non-negative number, received: -1"),
        ({"max_lines": 0}, ValueError, "`max_lines` needs to be at least 1; actual value: 0"),
        ({"max_line_length": 4}, ValueError, "`max_line_length needs` to be at least 5; actual value: 4"),
        ({"max_column_length": 0}, ValueError, "`max_column_length` needs to be at least 1; actual value: 0"),
        ({"max_var_name_length": 0}, ValueError, "`max_var_name_length` needs to be at least 1; actual value: 0"),
        ({"max_var_name_length": 0, "layout": "row"}, ValueError,
         "`max_var_name_length` needs to be at least 1; actual value: 0"),
        # The minimums in order, after every conversion.
        ({"max_line_length": 0, "max_lines": 0}, ValueError,
         "`max_line_length needs` to be at least 5; actual value: 0"),
        ({"max_lines": 0, "show_metadata": "x"}, ValueError,
         "Invalid spec 'x'. Expected one of 'before', 'after', 'hide'."),
        ({"layout": "ROW", "max_lines": -1}, ValueError, "Invalid spec 'ROW'. Expected one of 'row', 'column'."),
    ])
    def test_refused_values(self, kwargs, exc, text):
        with pytest.raises(exc) as info:
            solution_a().print(**kwargs)
        assert str(info.value) == text

    @pytest.mark.parametrize("name", ["layout", "max_line_length", "max_column_length", "max_lines",
                                      "max_var_name_length", "show_metadata"])
    def test_none_is_a_type_error_naming_the_argument(self, name):
        with pytest.raises(TypeError, match=f"^argument '{name}': "):
            solution_a().print(**{name: None})

    def test_options_are_checked_before_the_lock(self, hooks):
        s = solution_a()

        def attempt():
            with pytest.raises(ValueError, match="max_lines"):
                s.print(max_lines=0)
            with pytest.raises(InternalPanicError) as info:
                str(s)
            return str(info.value)

        assert hooks.with_solution_locked(s, attempt) == WOULD_BLOCK
        assert str(s) == A_COLUMNS


class TestColumnLayout:
    def test_no_rows(self):
        s = Solution._build([Vtype.Binary, Vtype.Real], ["x", "y"], binary_cols=[[]], real_cols=[[]])
        assert s.print() == "x    y │ feas raw obj count\n\nTotal samples: 0\nTotal variables: 2"

    def test_no_columns(self):
        s = Solution._build([], counts=[])
        assert s.print() == "│ feas raw obj count\n\nTotal samples: 0\nTotal variables: 0"
        rows = Solution._build([Vtype.Binary], binary_cols=[[0, 1]], obj_values=[1.0, 2.0])
        rows.remove_var("b0")
        assert rows.print() == (
            "│ feas raw obj count\n │    ?   ? 1.0     1\n │    ?   ? 2.0     1\n\nTotal samples: 2\nTotal variables: 0")
        assert rows.print(show_metadata="before") == (
            "feas raw obj count │\n   ?   ? 1.0     1 │ \n   ?   ? 2.0     1 │ \n\nTotal samples: 2\nTotal variables: 0")

    def test_placements(self):
        s = solution_a()
        assert s.print(show_metadata="before").splitlines()[:2] == [
            "feas raw  obj count │ x   y    z", "   t   ?  0.0     2 │ 1   7  2.0"]
        hidden = s.print(show_metadata="hide")
        assert hidden.splitlines()[:4] == ["x   y    z", "1   7  2.0", "1   3 0.25", "0 -12  1.5"]
        assert "│" not in hidden and "─" not in s.print(layout="row", show_metadata="hide")

    def test_more_rows_than_lines(self):
        s = Solution._build([Vtype.Integer], ["n"], int_cols=[list(range(5))], obj_values=[5.0, 4, 3, 2, 1])
        assert s.print(max_lines=2) == (
            " n │ feas raw obj count\n 4 │    ?   ? 1.0     1\n 3 │    ?   ? 2.0     1\n...\n\n"
            "Total samples: 5\nTotal variables: 1")

    def test_cells_and_widths(self):
        s = Solution._build(
            [Vtype.Integer, Vtype.Real, Vtype.Spin, Vtype.Binary], ["long_name", "r", "s", "b"],
            int_cols=[[123456, 12345, 0, 0, 0, 0]], real_cols=[[0.25, 2.0, -1.5, 123.456, 1234.5, 1e-7]],
            spin_cols=[[1, -1, 0, 5, 1, 1]], binary_cols=[[0, 1, 7, 0, 0, 0]])
        # The Integer column grows to its widest cell and its name is cut to that width only.
        assert s.print(show_metadata="hide").splitlines()[:7] == [
            "long_name     r  s b",
            "1.23456e5  0.25  1 0",
            "    12345   2.0 -1 1",
            "        0  -1.5 -1 1",
            "        0 123.5 -1 0",
            "        0 1.2e3  1 0",
            "        0   0.0  1 0",
        ]

    def test_minimum_widths_and_cut_names(self):
        s = Solution._build([Vtype.Binary, Vtype.Spin, Vtype.Real, Vtype.Binary], ["a", "s", "r", "äöüßxyz"],
                            binary_cols=[[1], [0]], spin_cols=[[-1]], real_cols=[[0.5]])
        assert s.print(show_metadata="hide").splitlines()[:2] == [
            "a  s    r äöüßx", "1 -1  0.5     0"]

    def test_elision_replaces_the_previous_column_when_the_line_is_full(self):
        s = Solution._build([Vtype.Binary] * 3 + [Vtype.Real], ["a", "b", "c", "d"], binary_cols=[[1]] * 3,
                            real_cols=[[0.5]])
        assert s.print(max_line_length=10, show_metadata="hide").splitlines()[:2] == ["a b c    ", "1 1 1 ..."]
        assert s.print(max_line_length=9, show_metadata="hide").splitlines()[:2] == ["a b    ", "1 1 ..."]
        assert s.print(max_line_length=11, show_metadata="hide").splitlines()[:2] == ["a b c    d", "1 1 1  0.5"]


class TestRowLayout:
    def test_no_rows(self):
        s = Solution._build([Vtype.Binary, Vtype.Real], ["x", "yy"], binary_cols=[[]], real_cols=[[]])
        assert s.print(layout="row") == (
            "         x\n        yy\n──────────\n  feasible\nraw energy\n objective\n     count\n\n"
            "Total samples: 0\nTotal variables: 2")
        assert s.print(layout="row", show_metadata="hide") == " x\nyy\n\nTotal samples: 0\nTotal variables: 2"

    def test_no_columns(self):
        s = Solution._build([Vtype.Binary], binary_cols=[[1]], obj_values=[2.0])
        s.remove_var("b0")
        assert s.print(layout="row") == (
            "\n──────────────\n  feasible   ?\nraw energy   ?\n objective 2.0\n     count   1\n\n"
            "Total samples: 1\nTotal variables: 0")

    def test_before_and_more_variables_than_lines(self):
        s = Solution._build([Vtype.Binary] * 3, ["a", "b", "c"], binary_cols=[[1], [0], [1]])
        assert s.print(layout="row", max_lines=2, show_metadata="before", max_var_name_length=3) == (
            "fea     ?\nraw     ?\nobj     ?\ncou     1\n─────────\n  a     1\n  b     0\n...\n\n"
            "Total samples: 1\nTotal variables: 3")

    @pytest.mark.parametrize("call", [
        lambda s: s.print(layout="row", max_line_length=5),
        lambda s: s.print(layout="row", max_line_length=8, max_var_name_length=5, show_metadata="hide"),
    ], ids=["no-cell-fits", "names-wider-than-the-line"])
    def test_nothing_to_show_fails_without_poisoning(self, call):
        s = Solution._build([Vtype.Binary], ["abcde"], binary_cols=[[1, 0]])
        with pytest.raises(InternalPanicError, match="^internal panic: range end index .* out of range for slice"):
            call(s)
        assert len(s) == 2 and s.print(layout="row").startswith("     abcde")

    def test_hide_with_rows_but_no_columns(self):
        s = Solution._build([Vtype.Binary], binary_cols=[[1, 0]])
        s.remove_var("b0")
        with pytest.raises(InternalPanicError, match="^internal panic: range end index 3 out of range for slice of "
                                                     "length 1$"):
            s.print(layout="row", show_metadata="hide")
        assert len(s) == 2


class TestOrder:
    @staticmethod
    def rows_in_print_order(s, lines=100):
        """The rows shown, read from a one-column table whose Integer cells are the row numbers."""
        shown = s.print(show_metadata="hide", max_lines=lines).splitlines()
        return [int(line) for line in shown[1:min(len(s), lines) + 1]]

    @pytest.mark.parametrize("kwargs, order", [
        ({"obj_values": [1.0, 1.0, 1.0], "counts": [1, 1, 1]}, [0, 1, 2]),
        ({"obj_values": [1.0, 3.0, 2.0], "sense": Sense.Max}, [1, 2, 0]),
        ({"obj_values": [1.0, 3.0, 2.0]}, [0, 2, 1]),
        ({"obj_values": [1.0, 1.0, 2.0], "counts": [1, 5, 9]}, [1, 0, 2]),
        ({"obj_values": [1.0, 2.0, 0.0], "feasible": [False, True, True]}, [2, 1, 0]),
        ({"raw_energies": [3.0, 1.0, 2.0], "counts": [4, 4, 9]}, [1, 2, 0]),
        ({"counts": [1, 3, 2]}, [1, 2, 0]),
        # NaN products order after every number; two NaN pass to the next key.
        ({"obj_values": [math.nan, 1.0, math.nan, 0.5]}, [3, 1, 0, 2]),
        ({"obj_values": [math.nan, 1.0, math.nan, 0.5], "sense": Sense.Max}, [1, 3, 0, 2]),
        ({"obj_values": [math.nan, math.nan], "counts": [1, 2]}, [1, 0]),
        ({"raw_energies": [math.nan, -math.inf, math.inf]}, [1, 2, 0]),
    ])
    def test_keys(self, kwargs, order):
        n = len(order)
        kwargs.setdefault("counts", [1] * n)
        s = Solution._build([Vtype.Integer], ["row"], int_cols=[list(range(n))], **kwargs)
        assert self.rows_in_print_order(s) == order

    def test_first_lines_are_those_of_the_full_order(self):
        rng = np.random.default_rng(5)
        n = 200
        obj = rng.integers(0, 6, n).astype(float)
        obj[rng.integers(0, n, 20)] = math.nan
        counts = rng.integers(1, 4, n).tolist()
        feasible = (rng.random(n) < 0.7).tolist()
        s = Solution._build([Vtype.Integer], ["row"], int_cols=[list(range(n))], obj_values=obj.tolist(),
                            counts=counts, feasible=feasible)

        def key(r):
            o = obj[r]
            return (not feasible[r], math.isnan(o), 0 if math.isnan(o) else o, -counts[r], r)

        expected = sorted(range(n), key=key)
        for lines in [1, 7, 100, n]:
            assert self.rows_in_print_order(s, lines) == expected[:lines]


class TestFooter:
    def test_timing_lines(self):
        timing = Timer.start().stop()
        timing.qpu = 0.002
        s = Solution._build([Vtype.Binary], binary_cols=[[1]], timing=timing)
        for layout in ["column", "row"]:
            text = s.print(layout=layout)
            assert text.endswith(f"\n\nTotal samples: 1\nTotal variables: 1\n\nTiming:\n"
                                 f"Total: {plain(timing.total_seconds)}s\nQPU: 0.002s")
        timing.qpu = None
        s = Solution._build([Vtype.Binary], binary_cols=[[1]], timing=timing)
        assert "\nQPU" not in str(s) and "\nTotal: " in str(s)


class TestFailures:
    def test_narrow_float_cells_fail_and_leave_the_solution_usable(self):
        s = Solution._build([Vtype.Real], real_cols=[[0.5, 12.0]])
        with pytest.raises(InternalPanicError) as info:
            s.print(max_column_length=1)
        assert str(info.value) == FORMATTING
        assert len(s) == 2 and s.print().startswith("  r0 │")
        with pytest.raises(InternalPanicError, match=FORMATTING):
            s.print(max_column_length=3)
        with pytest.raises(InternalPanicError, match=FORMATTING):
            s.print(max_column_length=65536)
        with pytest.raises(InternalPanicError, match=FORMATTING):
            Solution._build([Vtype.Binary], binary_cols=[[1]]).print(layout="row", max_column_length=65536)
        assert Solution._build([Vtype.Binary], binary_cols=[[1]]).print(max_column_length=65536).startswith("b0 │")

    def test_short_lists_fail_with_the_index_text(self):
        s = Solution._build([Vtype.Binary], binary_cols=[[1, 0, 1]], obj_values=[1.0])
        with pytest.raises(InternalPanicError, match="^internal panic: index out of bounds: the len is 1 but"):
            str(s)
        assert len(s) == 3
        with pytest.raises(InternalPanicError, match="index out of bounds"):
            Solution._build([Vtype.Binary], binary_cols=[[1, 0]], feasible=[True]).print(layout="row")


class TestRepr:
    def test_empty(self):
        assert repr(Solution._build([])) == (
            "Solution(samples=[], obj_values=None, raw_energies=None, counts=[], constraints=None, "
            "variable_bounds=None, feasible=None, best_sample_idx=None, runtime=None, n_samples=0, "
            "variable_names=[], sense=Minimize)")

    def test_unevaluated_and_evaluated(self):
        with Environment() as env:
            x, y = Variable("x"), Variable("y")
        m = Model(env=env)
        m.set_objective(0.5 * x - y)
        m.add_constraint(x + y <= 1)
        m.add_constraint(y >= 1)
        s = Solution._build([Vtype.Binary, Vtype.Binary], ["x", "y"], binary_cols=[[1, 0], [0, 1]], counts=[1, 2])
        assert repr(s) == (
            "Solution(samples=[[1, 0], [0, 1]], obj_values=None, raw_energies=None, counts=[1, 2], constraints=None, "
            "variable_bounds=None, feasible=None, best_sample_idx=None, runtime=None, n_samples=2, "
            "variable_names=[x, y], sense=Minimize)")
        assert repr(m.evaluate(s)) == (
            "Solution(samples=[[1, 0], [0, 1]], obj_values=[0.5, -1], raw_energies=None, counts=[1, 2], "
            "constraints=[[True, False], [True, True]], variable_bounds=[[True, True], [True, True]], "
            "feasible=[False, True], best_sample_idx=1, runtime=None, n_samples=2, variable_names=[x, y], "
            "sense=Minimize)")

    def test_values(self):
        s = Solution._build(
            [Vtype.Real, Vtype.Spin], ["a, b", "c"], real_cols=[[0.5] * 6], spin_cols=[[-1] * 6],
            obj_values=[2.0, -0.0, 1e20, 1e-7, math.nan, math.inf], raw_energies=[], constraints=[[], []],
            feasible=[], sense=Sense.Max)
        text = repr(s)
        assert "obj_values=[2, -0, 100000000000000000000, 0.0000001, NaN, inf], raw_energies=[]" in text
        assert "constraints=[[], []], variable_bounds=None, feasible=[], best_sample_idx=None" in text
        assert text.endswith("n_samples=6, variable_names=[a, b, c], sense=Maximize)")
        assert text.startswith("Solution(samples=[[0.5, -1], [0.5, -1],")

    def test_runtime(self):
        timing = Timer.start().stop()
        s = Solution._build([Vtype.Binary], binary_cols=[[1]], timing=timing)
        assert f", runtime={timing!r}, n_samples=1," in repr(s)

    def test_wide_rows_keep_their_line_breaks(self):
        s = Solution._build([Vtype.Binary] * 40, binary_cols=[[1, 0]] * 40)
        text = repr(s)
        assert str(s[0]) in text and "\n" in str(s[0])
        assert text.startswith("Solution(samples=[" + str(s[0]) + ", " + str(s[1]) + "], obj_values=None")

    def test_busy_lock(self, hooks):
        s = solution_a()

        def attempt():
            with pytest.raises(InternalPanicError) as info:
                repr(s)
            return str(info.value)

        assert hooks.with_solution_locked(s, attempt) == WOULD_BLOCK
        assert repr(s).startswith("Solution(samples=[[1, 3, 0.25]")
