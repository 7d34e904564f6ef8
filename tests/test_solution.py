import math
import sys
import textwrap

import numpy as np
import pytest

from orvane._core import Sense, Solution, Timer, Timing, Vtype
from orvane._core.errors import InternalPanicError

from child_python import run_child


def solution_a():
    return Solution._build(
        [Vtype.Binary, Vtype.Integer, Vtype.Real], ["x", "y", "z"],
        binary_cols=[[1, 0, 1]], int_cols=[[3, -12, 7]], real_cols=[[0.25, 1.5, 2.0]],
        counts=[1, 3, 2], obj_values=[2.5, -1.0, 0.0], feasible=[True, False, True])


class TestClass:
    def test_no_constructor_no_subclass_no_hash_no_order(self):
        with pytest.raises(TypeError, match="^No constructor defined for Solution$"):
            Solution()
        with pytest.raises(TypeError):
            type("Sub", (Solution,), {})
        s = solution_a()
        with pytest.raises(TypeError):
            hash(s)
        with pytest.raises(TypeError):
            s < s

    def test_docstrings(self):
        assert Solution.__doc__.startswith("The solution object that is obtained by running an algorihtm.\n")
        assert Solution._build.__text_signature__ == (
            "(component_types, variable_names=None, binary_cols=None, spin_cols=None, int_cols=None, "
            "real_cols=None, raw_energies=None, timing=None, counts=None, sense=None, obj_values=None, "
            "constraints=None, variable_bounds=None, feasible=None)")
        assert Solution._build.__doc__.startswith(
            "Build a `Solution` based on the provided input data. The solution is constructed\n"
            "based on a column layout of the solution.")
        assert Solution.obj_values.__doc__ == (
            "Get the objective values of the single samples as a ndarray. A value will be\n"
            "None if the sample hasn't yet been evaluated.")
        assert Solution.counts.__doc__ == "Return how often each sample occurred in the solution."

    def test_attributes_are_read_only(self):
        s = solution_a()
        for name in ["obj_values", "raw_energies", "counts", "runtime", "sense", "best_sample_idx",
                     "variable_names"]:
            with pytest.raises(AttributeError):
                setattr(s, name, None)


class TestAccessors:
    def test_solution_a(self):
        s = solution_a()
        assert len(s) == 3
        assert s.counts.dtype == np.uint64 and s.counts.tolist() == [1, 3, 2]
        obj = s.obj_values
        assert obj.dtype == object and obj.shape == (3,)
        assert [type(v) for v in obj] == [float] * 3 and obj.tolist() == [2.5, -1.0, 0.0]
        assert s.raw_energies is None
        assert s.best_sample_idx is None
        assert s.runtime is None
        assert s.sense == Sense.Min
        assert s.variable_names == ["x", "y", "z"]

    def test_results_are_copies(self):
        s = solution_a()
        s.counts[0] = 99
        names = s.variable_names
        names.append("w")
        s.obj_values[0] = 7.0
        assert s.counts.tolist() == [1, 3, 2]
        assert s.variable_names == ["x", "y", "z"]
        assert s.obj_values.tolist() == [2.5, -1.0, 0.0]
        assert s.counts is not s.counts

    def test_raw_energies_and_runtime(self):
        timing = Timer.start().stop()
        s = Solution._build([Vtype.Real], real_cols=[[0.5, 1.5]], raw_energies=[-1.0, 2.0], timing=timing,
                            sense=Sense.Max)
        assert s.raw_energies.dtype == object and s.raw_energies.tolist() == [-1.0, 2.0]
        runtime = s.runtime
        assert isinstance(runtime, Timing) and runtime is not timing and runtime is not s.runtime
        assert runtime.start == timing.start and runtime.end == timing.end
        assert s.sense == Sense.Max
        timing.qpu = 1.0
        assert s.runtime.qpu is None


class TestBuild:
    def test_default_names_and_counts(self):
        s = Solution._build([Vtype.Binary, Vtype.Binary, Vtype.Spin], binary_cols=[[0, 1], [1, 1]],
                            spin_cols=[[-1, 1]])
        assert s.variable_names == ["b0", "b1", "s0"]
        assert s.counts.tolist() == [1, 1]
        assert s.sense == Sense.Min and s.best_sample_idx is None
        mixed = Solution._build([Vtype.Integer, Vtype.Real, Vtype.Integer], int_cols=[[1], [2]], real_cols=[[0.5]])
        assert mixed.variable_names == ["i0", "r0", "i1"]

    def test_empty(self):
        s = Solution._build([])
        assert len(s) == 0 and s.variable_names == [] and s.counts.tolist() == []
        assert len(Solution._build([], counts=[])) == 0

    @pytest.mark.parametrize("kwargs", [
        dict(binary_cols=[[0, 1], [1, 1], [1, 0, 1]]),
        dict(binary_cols=((0, 1), (1, 1), ())),
    ])
    def test_lists_beyond_those_taken_are_ignored(self, kwargs):
        s = Solution._build([Vtype.Binary, Vtype.Binary], **kwargs)
        assert len(s) == 2 and s == Solution._build([Vtype.Binary] * 2, binary_cols=[[0, 1], [1, 1]])

    @pytest.mark.parametrize("spin", [[5], [-128, 127]])
    def test_spin_values_are_not_checked_for_plus_minus_one(self, spin):
        assert len(Solution._build([Vtype.Spin], spin_cols=[spin])) == len(spin)

    def test_integers_through_index_and_numbers_through_float(self):
        class Two:
            def __index__(self):
                return 2

            def __float__(self):
                return 2.5

        s = Solution._build([Vtype.Integer, Vtype.Real], int_cols=[[True, Two()]], real_cols=[[1, Two()]],
                            counts=[True, Two()])
        assert s == Solution._build([Vtype.Integer, Vtype.Real], int_cols=[[1, 2]], real_cols=[[1.0, 2.5]],
                                    counts=[1, 2])

    def test_ghost_entries_add_no_column(self):
        ghost = getattr(Vtype, "__Ghost")
        s = Solution._build([Vtype.Binary, ghost], ["a", "b"], binary_cols=[[]])
        assert s.variable_names == ["a"] and len(s) == 0

    def test_flags_are_stored_as_passed(self):
        s = Solution._build([Vtype.Binary], binary_cols=[[1, 0]], constraints=[[True], [False, True]],
                            variable_bounds=[[True]], feasible=[np.bool_(True)])
        other = Solution._build([Vtype.Binary], binary_cols=[[1, 0]], constraints=[[True], [False, True]],
                                variable_bounds=[[True]], feasible=[True])
        assert s == other

    @pytest.mark.parametrize("call,exc,text", [
        (lambda: Solution._build([Vtype.Binary] * 3, ["x", "y"]), RuntimeError,
         "length of variable names and length of component types do not match, is: '2', actual: '3'"),
        (lambda: Solution._build([Vtype.Binary, Vtype.Real], binary_cols=[[0, 1]], real_cols=[[0.5]]),
         RuntimeError, "The number of samples does not match for column 1"),
        (lambda: Solution._build([Vtype.Spin]), InternalPanicError,
         "internal panic: index out of bounds: the len is 0 but the index is 0"),
        (lambda: Solution._build([Vtype.Binary, Vtype.Binary], binary_cols=[[1]]), InternalPanicError,
         "internal panic: index out of bounds: the len is 1 but the index is 1"),
        (lambda: Solution._build([], counts=[1]), RuntimeError, "counts does not match the number of samples given."),
        (lambda: Solution._build([], counts=[-1]), ValueError, "Expected a non-negative number, received: -1"),
        (lambda: Solution._build([], counts=[-2**100]), ValueError,
         f"Expected a non-negative number, received: {-2**100}"),
        (lambda: Solution._build([], counts=[2**64 + 5]), OverflowError, None),
        (lambda: Solution._build([], counts=[-2**130]), OverflowError, None),
        (lambda: Solution._build([Vtype.Binary], binary_cols=[[256]]), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda: Solution._build([Vtype.Binary], binary_cols=[[-1]]), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda: Solution._build([Vtype.Spin], spin_cols=[[128]]), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda: Solution._build([Vtype.Integer], int_cols=[[2**63]]), OverflowError, None),
        (lambda: Solution._build("ab"), TypeError,
         "argument 'component_types': 'str' object cannot be converted to 'Sequence'"),
        (lambda: Solution._build([Vtype.Binary], binary_cols=["01"]), TypeError,
         "argument 'binary_cols': 'str' object cannot be converted to 'Sequence'"),
        (lambda: Solution._build([Vtype.Binary], binary_cols=[[1.5]]), TypeError, None),
        (lambda: Solution._build([1]), TypeError, None),
        (lambda: Solution._build([Vtype.Binary], [1], binary_cols=[[1]]), TypeError, None),
        (lambda: Solution._build([], raw_energies=[None]), TypeError, None),
        (lambda: Solution._build([], timing=5), TypeError, None),
        (lambda: Solution._build([], sense="min"), TypeError, None),
        (lambda: Solution._build([], feasible=[1]), TypeError, None),
        (lambda: Solution._build([], constraints=[[1]]), TypeError, None),
        (lambda: Solution._build([], counts=[1.0]), TypeError, None),
        (lambda: Solution._build(), TypeError, None),
        (lambda: Solution._build([], bogus=1), TypeError, None),
    ])
    def test_errors(self, call, exc, text):
        with pytest.raises(exc) as info:
            call()
        if text is not None:
            assert str(info.value) == text

    def test_conversion_errors_name_the_argument(self):
        for kwargs, name in [(dict(binary_cols=[[1.5]]), "binary_cols"), (dict(raw_energies=[None]), "raw_energies"),
                             (dict(timing=5), "timing"), (dict(feasible=[1]), "feasible"),
                             (dict(variable_names=[1]), "variable_names"), (dict(counts=["1"]), "counts")]:
            with pytest.raises(TypeError) as info:
                Solution._build([Vtype.Binary], **{"binary_cols": [[1]], **kwargs})
            assert str(info.value).startswith(f"argument '{name}': ")

    def test_first_failing_argument_in_signature_order_wins(self):
        with pytest.raises(TypeError, match="^argument 'raw_energies'"):
            Solution._build([Vtype.Binary], binary_cols=[[1]], counts=["x"], raw_energies=[None])
        with pytest.raises(OverflowError):
            Solution._build([Vtype.Binary], binary_cols=[[256]], real_cols="x")

    def test_sequence_claiming_a_huge_length_is_not_trusted(self):
        class Liar:
            def __len__(self):
                return sys.maxsize

            def __getitem__(self, i):
                raise IndexError(i)

        with pytest.raises(IndexError):
            Solution._build([], counts=Liar())


class TestNumpyArrays:
    @pytest.mark.parametrize("as_array", [
        lambda cols, dtype: np.array(cols, dtype=dtype),
        lambda cols, dtype: [np.array(c, dtype=dtype) for c in cols],
        lambda cols, dtype: np.array(cols, dtype=dtype).T.copy().T,
        lambda cols, dtype: np.array(cols, dtype=np.int64 if dtype != np.float64 else np.float32),
    ])
    def test_arrays_give_the_same_solution_as_lists(self, as_array):
        cols = dict(binary=[[1, 0, 1], [0, 0, 1]], spin=[[-1, 1, 1]], ints=[[3, -12, 7]], reals=[[0.25, 1.5, 2.0]])
        kwargs = dict(obj_values=[1.0, 2.0, 3.0], raw_energies=[0.5, 0.25, 0.125], feasible=[True, False, True],
                      constraints=[[True, False], [False, False], [True, True]], counts=[1, 2, 3])
        types = [Vtype.Binary, Vtype.Spin, Vtype.Integer, Vtype.Real, Vtype.Binary]
        from_lists = Solution._build(types, binary_cols=cols["binary"], spin_cols=cols["spin"],
                                     int_cols=cols["ints"], real_cols=cols["reals"], **kwargs)
        from_arrays = Solution._build(
            types, binary_cols=as_array(cols["binary"], np.uint8), spin_cols=as_array(cols["spin"], np.int8),
            int_cols=as_array(cols["ints"], np.int64), real_cols=as_array(cols["reals"], np.float64),
            obj_values=np.array(kwargs["obj_values"]), raw_energies=np.array(kwargs["raw_energies"]),
            feasible=np.array(kwargs["feasible"]), constraints=np.array(kwargs["constraints"]),
            counts=np.array(kwargs["counts"], dtype=np.uint64))
        assert from_arrays == from_lists

    def test_out_of_range_values_in_other_dtypes(self):
        with pytest.raises(OverflowError):
            Solution._build([Vtype.Binary], binary_cols=np.array([[0, 256]], dtype=np.int64))
        with pytest.raises(ValueError, match="^Expected a non-negative number, received: -1$"):
            Solution._build([Vtype.Binary], binary_cols=[[0]], counts=np.array([-1]))
        with pytest.raises(TypeError, match="^argument 'binary_cols': "):
            Solution._build([Vtype.Binary], binary_cols=np.array([0, 1], dtype=np.uint8))

    def test_strided_and_non_contiguous_arrays(self):
        samples = np.arange(24, dtype=np.int64).reshape(6, 4) % 2
        binary = samples.astype(np.uint8)
        s = Solution._build([Vtype.Binary] * 4, binary_cols=binary.T)
        assert s == Solution._build([Vtype.Binary] * 4, binary_cols=binary.T.tolist())
        every_other = Solution._build([Vtype.Integer] * 2, int_cols=samples.T[::2, ::2])
        assert every_other == Solution._build([Vtype.Integer] * 2, int_cols=samples.T[::2, ::2].tolist())


class TestEquality:
    def test_equal_and_unequal(self):
        s = solution_a()
        assert s == s and not (s != s)
        assert s == solution_a()
        assert (s == 5) is False and (s != 5) is True

    def test_nan_objective(self):
        def build():
            return Solution._build([Vtype.Binary], binary_cols=[[1]], obj_values=[math.nan])

        s = build()
        assert s == s
        assert s != build()

    def test_sense_is_not_compared(self):
        def build(sense):
            return Solution._build([Vtype.Binary], binary_cols=[[1]], sense=sense)

        assert build(Sense.Min) == build(Sense.Max)

    def test_names_and_counts_are_compared(self):
        base = Solution._build([Vtype.Binary], ["x"], binary_cols=[[1]])
        assert base != Solution._build([Vtype.Binary], ["y"], binary_cols=[[1]])
        assert base != Solution._build([Vtype.Binary], ["x"], binary_cols=[[1]], counts=[2])


def run_python(code):
    return run_child(textwrap.dedent(code))


def test_numpy_is_imported_on_first_array_only():
    out = run_python("""
        import sys
        from orvane._core import Solution, Vtype
        s = Solution._build([Vtype.Binary], binary_cols=[[1]])
        print("numpy" in sys.modules, len(s), s.variable_names)
        print(s.counts.tolist(), "numpy" in sys.modules)
    """)
    assert out.stdout == "False 1 ['b0']\n[1] True\n"


def test_numpy_missing_when_an_array_is_built():
    out = run_python("""
        import sys
        sys.modules["numpy"] = None
        from orvane._core import Solution, Vtype
        from orvane._core.errors import InternalPanicError
        s = Solution._build([Vtype.Binary], binary_cols=[[1]], obj_values=[1.0])
        for name in ["counts", "obj_values"]:
            try:
                getattr(s, name)
            except InternalPanicError as e:
                print(str(e).startswith("internal panic: "), type(e.__cause__).__name__)
        print(len(s))
    """)
    assert out.stdout == "True ImportError\nTrue ImportError\n1\n"
