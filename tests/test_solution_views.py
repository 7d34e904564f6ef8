import ctypes

import numpy as np
import pytest

from orvane._core import (Environment, Result, ResultIterator, ResultView, Sample, SampleIterator, Samples,
                          SamplesIterator, Solution, Variable, Vtype)
from orvane._core.errors import InternalPanicError

WOULD_BLOCK = "internal panic: called `Result::unwrap()` on an `Err` value: WouldBlock"


def two_rows(**kwargs):
    """Rows [0, -5, 0.28] and [1, -4, -0.42] over Binary, Integer, Real; counts 3 and 1."""
    return Solution._build([Vtype.Binary, Vtype.Integer, Vtype.Real], ["x", "y", "z"], binary_cols=[[0, 1]],
                           int_cols=[[-5, -4]], real_cols=[[0.28, -0.42]], counts=[3, 1], **kwargs)


class TestClasses:
    CLASSES = [ResultView, Result, ResultIterator, SamplesIterator, SampleIterator, Samples, Sample]

    @pytest.mark.parametrize("cls", CLASSES)
    def test_no_constructor_no_subclass(self, cls):
        with pytest.raises(TypeError, match=f"^No constructor defined for {cls.__name__}$"):
            cls()
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})

    def test_docstrings_and_signatures(self):
        assert ResultView.__doc__.startswith("A result view object serves as a view into one row of a solution object.")
        assert Result.__doc__.startswith("A result object can be understood as a solution with only one sample.")
        assert Samples.__doc__.startswith(
            "A samples object is simply a set-like object that contains every different sample\nof a solution.")
        assert Sample.__doc__.startswith(
            "A sample object is an assignment of an actual value to each of the models'\nvariables.")
        assert ResultIterator.__doc__.startswith("An iterator over a solution's results.")
        assert "Note: ``solution.samples`` is automatically converted into a ``SamplesIterator``." in \
            SamplesIterator.__doc__
        assert SampleIterator.__doc__.startswith("An iterator over the variable assignments of a solution's sample.")
        assert Samples.tolist.__text_signature__ == "($self)"
        assert Sample.to_dict.__text_signature__ == "($self)"
        assert Sample.to_dict.__doc__.startswith("Convert the sample to a dictionary.\n")
        assert ResultView.obj_value.__doc__ == (
            "Get the objective value of this sample if present. This is the value computed\n"
            "by the corresponding EkModel.")


class TestTexts:
    def test_samples_and_sample_texts(self):
        s = two_rows()
        assert str(s.samples) == "{\n  [0, -5, 0.28]: 3,\n  [1, -4, -0.42]: 1,\n}"
        assert str(s[0]) == str(s[0].sample) == "[0, -5, 0.28]"
        empty = Solution._build([])
        assert str(empty.samples) == "{\n  \n}" and empty.samples.tolist() == []
        assert str(Solution._build([Vtype.Binary], binary_cols=[[1]])[0].sample) == "[1]"
        assert str(Solution._build([Vtype.Binary, Vtype.Binary], binary_cols=[[1], [0]], variable_names=["a", "b"])
                   .samples) == "{\n  [1, 0]: 1,\n}"

    def test_wrapping(self):
        zeros = Solution._build([Vtype.Binary] * 40, binary_cols=[[0]] * 40)
        assert str(zeros[0].sample) == "[" + ", ".join(["0"] * 27) + "\n, " + ", ".join(["0"] * 13) + "]"
        quarters = Solution._build([Vtype.Real] * 20, real_cols=[[0.25]] * 20)
        assert str(quarters[0]) == "[" + ", ".join(["0.25"] * 13) + ", \n" + ", ".join(["0.25"] * 7) + "]"
        reals = Solution._build([Vtype.Real] * 3 + [Vtype.Integer], real_cols=[[3.0], [1e20], [0.00001]],
                                int_cols=[[3]])
        assert str(reals[0]) == "[3.0, 1e20, 1e-5, 3]"

    def test_result_view_repr(self):
        s = Solution._build([Vtype.Binary], ["x"], binary_cols=[[1]])
        text = repr(s[0])
        assert text.count("\n") + 1 == 32
        assert text.startswith("ResultView {\n    sol: Solution {\n        samples: [\n            Binary(\n"
                               "                ColElement {\n")
        assert text.endswith("        sense: Min,\n    },\n    idx: 0,\n}")
        assert "            \"x\",\n" in text and "        timing: None,\n" in text

    def test_default_reprs(self):
        s = two_rows()
        for obj in [s.samples, s[0].sample, iter(s), iter(s.samples), iter(s[0].sample)]:
            assert repr(obj).startswith(f"<orvane._core.{type(obj).__name__} object at 0x")


class TestSolutionIndexing:
    @pytest.mark.parametrize("key,exc,text", [
        (-1, ValueError, "Expected a non-negative number, received: -1"),
        (2, IndexError, "Index 2 out of bounds"),
        ("a", TypeError, "unsupported type for indexing"),
        (2 ** 70, TypeError, "unsupported type for indexing"),
        (1.5, TypeError, "unsupported type for indexing"),
        (slice(0, 1), TypeError, "unsupported type for indexing"),
    ])
    def test_errors(self, key, exc, text):
        with pytest.raises(exc) as info:
            two_rows()[key]
        assert str(info.value) == text

    def test_rows(self):
        s = two_rows()
        assert isinstance(s[1], ResultView) and str(s[True]) == "[1, -4, -0.42]"
        assert str(s[np.int64(1)]) == "[1, -4, -0.42]"


class TestSamples:
    @pytest.mark.parametrize("key,exc,text", [
        (2, IndexError, "Index 2 out of bounds"),
        (-1, ValueError, "Expected a non-negative number, received: -1"),
        (slice(0, 1), TypeError, "unsupported type for indexing"),
        ((0, 0, 0), TypeError, "unsupported type for indexing"),
        (1.5, TypeError, "unsupported type for indexing"),
        ((0, 5), IndexError, "Index (0, 5) out of bounds"),
        ((2, 0), IndexError, "Index (2, 0) out of bounds"),
        ((-1, 5), ValueError, "Expected a non-negative number, received: -1"),
        ((0, -2), ValueError, "Expected a non-negative number, received: -2"),
        ((0, 1.0), TypeError, "unsupported type for indexing"),
    ])
    def test_errors(self, key, exc, text):
        with pytest.raises(exc) as info:
            two_rows().samples[key]
        assert str(info.value) == text

    def test_items_and_values(self):
        samples = two_rows().samples
        assert len(samples) == 2
        assert str(samples[True]) == "[1, -4, -0.42]"
        assert samples[1, 2] == samples[1][2] == -0.42
        values = [samples[0, k] for k in range(3)]
        assert values == [0, -5, 0.28] and [type(v) for v in values] == [int, int, float]
        spin = Solution._build([Vtype.Spin], spin_cols=[[-1]])
        assert spin.samples[0, 0] == -1 and type(spin.samples[0, 0]) is int
        assert samples.tolist() == [[0, -5, 0.28], [1, -4, -0.42]]

    def test_iteration(self):
        samples = two_rows().samples
        it = iter(samples)
        assert isinstance(it, SamplesIterator) and iter(it) is it
        rows = list(it)
        assert [type(r) for r in rows] == [Sample, Sample] and [str(r) for r in rows] == ["[0, -5, 0.28]",
                                                                                           "[1, -4, -0.42]"]
        with pytest.raises(StopIteration):
            next(it)
        assert len(list(iter(samples))) == 2


class TestSample:
    @pytest.fixture
    def env_solution(self):
        env = Environment()
        with env:
            x, y, z = Variable("x"), Variable("y", vtype=Vtype.Integer), Variable("z", vtype=Vtype.Real)
        s = Solution._build([Vtype.Binary, Vtype.Integer, Vtype.Real], ["x", "y", "z"], binary_cols=[[1]],
                            int_cols=[[-7]], real_cols=[[0.5]])
        return s, (x, y, z)

    def test_keys(self, env_solution):
        s, (x, y, z) = env_solution
        sample = s[0].sample
        assert sample["y"] == sample[1] == sample[y] == -7
        assert sample[z] == 0.5 and sample[True] == -7
        assert len(sample) == 3

    @pytest.mark.parametrize("key,exc,text", [
        ("w", ValueError, "unknown variable name: 'w'"),
        (3, IndexError, "Index 3 out of bounds"),
        (-1, ValueError, "Expected a non-negative number, received: -1"),
        (1.5, TypeError, "unsupported type for indexing"),
        (2 ** 70, TypeError, "unsupported type for indexing"),
        (None, TypeError, "unsupported type for indexing"),
    ])
    def test_key_errors(self, env_solution, key, exc, text):
        with pytest.raises(exc) as info:
            env_solution[0][0].sample[key]
        assert str(info.value) == text

    def test_variable_without_column(self):
        env = Environment()
        with env:
            vs = [Variable(f"v{i}") for i in range(8)]
        s = Solution._build([Vtype.Binary] * 3, binary_cols=[[1], [0], [1]])
        with pytest.raises(IndexError, match=r"^Index VarId\(7\) out of bounds$"):
            s[0].sample[vs[7]]

    def test_repeated_names(self):
        s = Solution._build([Vtype.Integer] * 3, ["a", "b", "a"], int_cols=[[1], [2], [3]])
        sample = s[0].sample
        assert sample["a"] == 1
        d = sample.to_dict()
        assert d == {"a": 3, "b": 2} and list(d) == ["a", "b"]

    def test_to_dict_and_iteration(self):
        sample = two_rows()[1].sample
        assert sample.to_dict() == {"x": 1, "y": -4, "z": -0.42}
        it = iter(sample)
        assert isinstance(it, SampleIterator) and iter(it) is it
        assert list(it) == list(sample) == [1, -4, -0.42]
        with pytest.raises(StopIteration):
            next(it)
        with pytest.raises(StopIteration):
            next(it)

    def test_sample_without_values(self):
        s = Solution._build([])
        assert str(s.samples) == "{\n  \n}"


class TestResultView:
    def test_iteration_follows_rows(self):
        s = two_rows()
        assert [str(v) for v in s.results] == [str(s[i]) for i in range(len(s))]
        it = s.results
        assert isinstance(it, ResultIterator) and iter(it) is it and isinstance(iter(s), ResultIterator)
        assert len(list(it)) == 2
        with pytest.raises(StopIteration):
            next(it)
        with pytest.raises(StopIteration):
            next(it)

    def test_getters(self):
        s = two_rows(obj_values=[1.5, -2.0], raw_energies=[0.25, 0.5], feasible=[True, False],
                     constraints=[[True, False], [False, False]], variable_bounds=[[True], [True]])
        v = s[1]
        assert v.counts == 1 and v.obj_value == -2.0 and v.raw_energy == 0.5 and v.feasible is False
        assert v.constraints.dtype == np.bool_ and v.constraints.tolist() == [False, False]
        assert v.variable_bounds.tolist() == [True]
        first = s[0].constraints
        first[0] = False
        assert s[0].constraints.tolist() == [True, False] and s[0].constraints is not s[0].constraints
        bare = two_rows()[0]
        assert (bare.obj_value, bare.raw_energy, bare.constraints, bare.variable_bounds, bare.feasible) == \
            (None, None, None, None, None)
        assert isinstance(bare.sample, Sample) and bare.sample is not bare.sample

    def test_equality(self):
        s = two_rows()
        assert s[0] == s[0] and not (s[0] != s[0])
        assert not (s[0] == s[1])
        same_rows = Solution._build([Vtype.Binary], binary_cols=[[1, 1]])
        assert same_rows[0] != same_rows[1]
        assert two_rows()[0] == two_rows()[0]
        assert (s[0] == 3) is False and (s[0] != 3) is True
        with pytest.raises(TypeError):
            hash(s[0])
        with pytest.raises(TypeError):
            s[0] < s[1]

    def test_unknown_comparison_code_is_refused(self):
        # Python never passes another code; a C caller can.
        prototype = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.py_object, ctypes.py_object, ctypes.c_int)
        rich_compare = prototype(("PyObject_RichCompare", ctypes.pythonapi))
        s = two_rows()
        with pytest.raises(InternalPanicError) as info:
            rich_compare(s[0], s[0], 6)
        assert str(info.value) == "internal panic: invalid compareop"
        assert s[0] == s[0] and len(s) == 2

    def test_short_lists_raise_and_leave_the_solution_usable(self):
        s = Solution._build([Vtype.Binary], binary_cols=[[0, 1, 1]], obj_values=[1.0])
        with pytest.raises(InternalPanicError) as info:
            s[2].obj_value
        assert str(info.value) == "internal panic: index out of bounds: the len is 1 but the index is 2"
        assert s[0].obj_value == 1.0 and len(s) == 3
        flags = Solution._build([Vtype.Binary], binary_cols=[[0, 1]], constraints=[[True]], feasible=[True])
        for getter in ["constraints", "feasible"]:
            with pytest.raises(InternalPanicError, match="the len is 1 but the index is 1"):
                getattr(flags[1], getter)
        short_counts = Solution._build([Vtype.Binary], binary_cols=[[0, 1]], counts=[1, 1])
        assert short_counts[1].counts == 1


class TestLocks:
    def test_busy_lock_raises_and_leaves_everything_usable(self, hooks):
        s = two_rows()
        other = two_rows()
        it = iter(s)
        calls = {
            "len": lambda: len(s), "counts": lambda: s.counts, "view": lambda: s[0].obj_value,
            "text": lambda: str(s.samples), "next": lambda: next(it), "equal": lambda: other == s,
            "equal_reflected": lambda: s[0] == other[0],
        }
        for name, call in calls.items():
            def attempt(call=call):
                with pytest.raises(InternalPanicError) as info:
                    call()
                return str(info.value)

            assert hooks.with_solution_locked(s, attempt) == WOULD_BLOCK, name
        assert other == s and len(s) == 2
        assert str(next(it)) == "[0, -5, 0.28]"

    def test_one_handle_compares_equal_without_its_lock(self, hooks):
        s = two_rows()
        view, same_row = s[1], s[1]
        assert hooks.with_solution_locked(s, lambda: (s == s, view == same_row, s != s)) == (True, True, False)
