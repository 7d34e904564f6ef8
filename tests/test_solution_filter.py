import math

import numpy as np
import pytest

from orvane._core import Environment, Model, Sense, Solution, Timer, Variable, Vtype
from orvane._core.errors import ComputationError, InternalPanicError

WOULD_BLOCK = "internal panic: called `Result::unwrap()` on an `Err` value: WouldBlock"
PREFIX = "Encountered error in computation: "


def binary(n, **kwargs):
    return Solution._build([Vtype.Binary], ["x"], binary_cols=[list(range(n))], **kwargs)


def evaluated():
    """Three rows of an evaluated model: rows 0 and 2 feasible, row 1 not."""
    with Environment() as env:
        x, y = Variable("x"), Variable("y")
    m = Model(env=env)
    m.set_objective(x + 2 * y)
    m.add_constraint(x + y <= 1)
    m.add_constraint(x >= 0)
    s = Solution._build([Vtype.Binary, Vtype.Binary], ["x", "y"], binary_cols=[[0, 1, 1], [1, 1, 0]],
                        counts=[4, 2, 1])
    return m.evaluate(s)


class TestStatistics:
    @pytest.mark.parametrize("kwargs, expectation, ratio", [
        ({"counts": [1, 3], "obj_values": [2.0, 4.0], "feasible": [True, False]}, 3.5, 0.25),
        ({"counts": [3, 1], "obj_values": [2.0, 6.0], "feasible": [True, False]}, 3.0, 0.75),
        ({"counts": [0, 0], "obj_values": [2.0, 6.0], "feasible": [True, False]}, math.nan, math.nan),
        ({"counts": [1, 3], "obj_values": [], "feasible": []}, math.nan, math.nan),
        ({"counts": [1, 3], "obj_values": [5.0], "feasible": [False]}, 5.0, 0.0),
    ])
    def test_expectation_and_feasibility(self, kwargs, expectation, ratio):
        s = binary(2, **kwargs)
        for got, want in [(s.expectation_value(), expectation), (s.feasibility_ratio(), ratio)]:
            assert type(got) is float
            assert (math.isnan(got) and math.isnan(want)) or got == want

    def test_no_rows(self):
        s = binary(0, counts=[], obj_values=[], feasible=[], constraints=[])
        assert math.isnan(s.expectation_value()) and math.isnan(s.feasibility_ratio())
        assert s.highest_constraint_violations() is None

    def test_counts_sum_without_wrapping(self):
        big = 2 ** 64 - 1
        s = binary(3, counts=[big, big, 2], feasible=[True, True, False])
        assert s.feasibility_ratio() == (2 * big) / (2 * big + 2)
        assert binary(2, counts=[big, big], constraints=[[False, True], [True, False]]
                      ).highest_constraint_violations() == 1

    @pytest.mark.parametrize("method, text", [
        ("expectation_value", "obj_values is not set."),
        ("feasibility_ratio", "feasible is not set."),
        ("highest_constraint_violations", "constraints is not set."),
    ])
    def test_missing_lists(self, method, text):
        with pytest.raises(ComputationError) as info:
            getattr(binary(2), method)()
        assert str(info.value) == PREFIX + text

    @pytest.mark.parametrize("flags, want", [
        ([[True, False], [False, False], [True, True]], 1),
        ([[True, True], [True, True], [True, True]], 1),
        ([[False, True], [True], [True, True]], 0),
        ([[True], [True, True, False], []], 2),
        ([[], [], []], None),
    ])
    def test_highest_constraint_violations(self, flags, want):
        assert binary(3, counts=[2, 1, 5], constraints=flags).highest_constraint_violations() == want

    def test_docstrings(self):
        assert Solution.expectation_value.__doc__ == (
            "Compute the expectation value of the solution.\n\nReturns\n-------\nfloat\n    The expectation value."
            "\n\nRaises\n------\nComputationError\n    If the computation fails for any reason.")
        assert Solution.expectation_value.__text_signature__ == "($self)"
        assert Solution.feasibility_ratio.__doc__.startswith("Returns\n-------\nfloat\n    The feasibility ratio.")
        assert Solution.highest_constraint_violations.__doc__.startswith(
            "Get the index of the constraint with the highest number of violations.\n\nReturns\n-------\nint | None")
        assert Solution.filter_feasible.__doc__.startswith("Get a new solution with all infeasible samples removed.")
        assert Solution.best.__doc__ == "Get the best result."
        assert Solution.filter.__text_signature__ == "($self, f)"
        with pytest.raises(TypeError):
            binary(1).expectation_value(1)


class TestBest:
    def test_none_without_a_best_row(self):
        assert binary(2).best() is None

    def test_view_of_a_copy(self):
        s = evaluated()
        b = s.best()
        assert s.best_sample_idx == 2 and b == s[2] and b.sample.to_dict() == {"x": 1, "y": 0}
        s.add_var("z", [1, 1, 1])
        assert len(b.sample) == 2 and len(s[2].sample) == 3


class TestFilter:
    def test_not_callable(self):
        with pytest.raises(TypeError) as info:
            binary(2).filter(5)
        assert str(info.value) == "argument 'f': Filter must be callable"
        assert str(info.value.__cause__) == "Filter must be callable"

    def test_first_exception_ends_the_walk(self):
        seen = []

        def f(view):
            seen.append(view.sample[0])
            if len(seen) == 3:
                raise ValueError("bad")
            return True

        with pytest.raises(ComputationError) as info:
            binary(5).filter(f)
        assert str(info.value) == PREFIX + "ValueError: bad"
        assert info.value.__cause__ is None and info.value.__context__ is None
        assert seen == [0, 1, 2]

    def test_exception_whose_str_fails(self):
        class Odd(Exception):
            def __str__(self):
                raise RuntimeError

        def f(view):
            raise Odd()

        with pytest.raises(ComputationError, match=r"^Encountered error in computation: .*Odd: <exception str\(\) "
                                                   r"failed>$"):
            binary(1).filter(f)

    @pytest.mark.parametrize("result", [1, None, "yes", np.int64(1)])
    def test_results_other_than_bool(self, result):
        with pytest.raises(ComputationError) as info:
            binary(2).filter(lambda r: result)
        assert str(info.value).startswith(PREFIX + "TypeError: ")

    def test_bools_and_numpy_bools(self):
        s = binary(4, obj_values=[3.0, 1.0, 2.0, 0.0])
        kept = s.filter(lambda r: np.bool_(r.obj_value < 2.5) if r.sample[0] % 2 else r.obj_value > 2.5)
        assert kept.samples.tolist() == [[0], [1], [3]]
        assert kept.obj_values.tolist() == [3.0, 1.0, 0.0]

    def test_no_rows_keeps_the_shape(self):
        timing = Timer.start().stop()
        s = Solution._build([Vtype.Spin, Vtype.Real], ["s", "r"], spin_cols=[[]], real_cols=[[]], timing=timing,
                            sense=Sense.Max)
        calls = []
        t = s.filter(lambda r: calls.append(r) or True)
        assert calls == [] and len(t) == 0
        assert t.variable_names == ["s", "r"] and repr(t.runtime) == repr(timing) and t.sense == Sense.Max
        t.add_var("n", [], Vtype.Integer)
        assert t.print(show_metadata="hide").startswith(" s    r  n")
        assert t.best_sample_idx is None

    def test_all_rows_kept_is_a_copy_with_a_new_best_row(self):
        s = evaluated()
        t = s.filter(lambda r: True)
        assert t is not s and len(t) == 3
        assert t.samples.tolist() == s.samples.tolist() and t.counts.tolist() == s.counts.tolist()
        assert [r.constraints.tolist() for r in t] == [r.constraints.tolist() for r in s]

    def test_views_stay_valid_and_never_reach_the_source(self):
        s = binary(3, obj_values=[1.0, 2.0, 3.0])
        views = []
        s.filter(lambda r: views.append(r) or False)
        s.add_var("y", [5, 6, 7])
        assert [v.obj_value for v in views] == [1.0, 2.0, 3.0]
        assert [len(v.sample) for v in views] == [1, 1, 1]

    def test_touching_the_source_fails_cleanly(self):
        s = binary(2, obj_values=[1.0, 2.0])
        it = iter(s)
        with pytest.raises(ComputationError) as info:
            s.filter(lambda r: len(s) > 0)
        assert str(info.value) == PREFIX + "InternalPanicError: " + WOULD_BLOCK
        assert len(s) == 2

        def step(view):
            with pytest.raises(InternalPanicError):
                next(it)
            return True

        assert len(s.filter(step)) == 2
        assert str(next(it)) == "[0]"

    @pytest.mark.parametrize("reentry", [
        lambda s: s.filter(lambda r: True), lambda s: s.add_var("z", [0, 0]), lambda s: s.remove_var("x"),
        lambda s: s.filter_feasible(), lambda s: s.best(), lambda s: repr(s), lambda s: s.expectation_value(),
    ])
    def test_reentry_raises_and_changes_nothing(self, reentry):
        s = binary(2, obj_values=[1.0, 2.0], feasible=[True, True])
        before = repr(s)

        def f(view):
            with pytest.raises(InternalPanicError) as info:
                reentry(s)
            assert str(info.value) == WOULD_BLOCK
            return True

        assert len(s.filter(f)) == 2
        assert repr(s) == before

    def test_fatal_error_in_the_predicate_is_resumed_after_the_lock(self, hooks, capfd):
        s = binary(2)
        with pytest.raises(InternalPanicError) as info:
            s.filter(lambda r: hooks.unguarded_panic("deep"))
        assert str(info.value) == "internal panic: deep"
        assert "resuming an internal fatal error" in capfd.readouterr().err
        assert len(s) == 2 and len(s.filter(lambda r: True)) == 2

    def test_predicate_drops_the_last_reference_to_the_source(self):
        holder = [binary(3)]
        t = holder[0].filter(lambda view: holder.clear() or True)
        assert holder == [] and len(t) == 3


class TestBestRowOfTheFilter:
    @pytest.mark.parametrize("sense, obj, feasible, best", [
        (Sense.Min, [1.0, 3.0, 2.0], [False, True, True], 0),
        (Sense.Min, [5.0, 3.0, 1.0], [False, True, False], 1),
        (Sense.Max, [1.0, 4.0, 4.0], [True, True, True], 1),
        (Sense.Min, [math.nan, 3.0, 1.0], [True, True, True], 0),
        (Sense.Max, [1.0, math.nan, 2.0], [True, True, True], 2),
    ])
    def test_rule(self, sense, obj, feasible, best):
        s = binary(3, obj_values=obj, feasible=feasible, sense=sense)
        assert s.filter(lambda r: True).best_sample_idx == best

    def test_none_without_objective_or_feasibility(self):
        assert binary(2, obj_values=[1.0, 2.0]).filter(lambda r: True).best_sample_idx is None
        assert binary(2, feasible=[True, True]).filter(lambda r: True).best_sample_idx is None
        assert binary(2, obj_values=[1.0, 2.0], feasible=[True, True]).filter(lambda r: False).best_sample_idx is None


class TestFilterFeasible:
    def test_keeps_the_feasible_rows(self):
        s = evaluated()
        t = s.filter_feasible()
        assert t.samples.tolist() == [[0, 1], [1, 0]]
        assert t.counts.tolist() == [4, 1] and t.obj_values.tolist() == [2.0, 1.0]
        assert [r.constraints.tolist() for r in t] == [[True, True], [True, True]]
        assert [r.feasible for r in t] == [True, True] and len(t) == 2
        assert t.best_sample_idx == 1

    def test_unevaluated(self):
        with pytest.raises(ComputationError) as info:
            binary(2).filter_feasible()
        assert str(info.value) == PREFIX + "no feasible information on solution, evalaute first."

    def test_mask_of_the_wrong_length(self):
        s = binary(3, feasible=[True])
        with pytest.raises(InternalPanicError) as info:
            s.filter_feasible()
        assert str(info.value) == ("internal panic: Filter sample should only be called internally and provide mask "
                                   "with correct len")
        assert len(s) == 3

    def test_short_lists_are_filtered_over_their_own_length(self):
        s = binary(3, obj_values=[1.0], raw_energies=[1.0, 2.0], feasible=[True, False, True],
                   constraints=[[True], [False]])
        t = s.filter_feasible()
        assert len(t) == 2 and t.obj_values.tolist() == [1.0] and t.raw_energies.tolist() == [1.0]
        assert repr(t).count("constraints=[[True]]") == 1
