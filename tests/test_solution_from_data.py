import math
import random
import re

import numpy as np
import pytest

from orvane._core import Environment, Model, Sense, Solution, Timer, Variable, Vtype
from orvane._core.errors import (InternalPanicError, NoActiveEnvironmentFoundError,
                                 SampleIncompatibleVtypeError, SampleIncorrectLengthError,
                                 SampleUnexpectedVariableError, VariableNotExistingError)

INCORRECT_LENGTH = "sample length is different from the number of variables in the environment"
INCOMPATIBLE = "sample contains variable assignments incompatible with the model's variable types."
KEYS = "argument 'data': keys have to be 'str' or 'Variable'"
ENV_AND_MODEL = "either `env` or `model` has to be `None`"
SENSE_AND_MODEL = "either `sense` or `model` has to be `None`"
NON_BINARY = "environment contains non-binary or non-spin variables."

BUILDERS = {
    "from_dict": lambda data, **kw: Solution.from_dict(data, **kw),
    "from_dicts": lambda data, **kw: Solution.from_dicts([data], **kw),
    "from_counts": lambda data, **kw: Solution.from_counts({"01": 1} if data is None else data, **kw),
}


def rows(s):
    return s.samples.tolist()


def removed_in(env, name):
    """Removes the variable `name` of `env` through a model substitution."""
    m = Model(env=env)
    m.substitute(m.get_variable(name), m.variables()[0] if m.variables()[0].name != name else m.variables()[1])


@pytest.fixture
def xy():
    with Environment() as env:
        yield env, Variable("x"), Variable("y")


class TestSurface:
    @pytest.mark.parametrize("name, signature, opening", [
        ("from_dict", "(data, env=None, model=None, timing=None, counts=None, sense=None, energy=None)",
         "Create a `Solution` from a dict that maps variables or variable names to their\nassigned values.\n\n"
         "If a Model is passed, the solution will be evaluated immediately. Otherwise,\n"
         "there has to be an environment present to determine the correct variable types."),
        ("from_dicts", "(data, env=None, model=None, timing=None, counts=None, sense=None, energies=None)",
         "Create a `Solution` from multiple dicts that map variables or variable names to their\n"
         "assigned values.\n\nIf a Model is passed, the solution will be evaluated immediately. Otherwise,\n"
         "there has to be an environment present to determine the correct variable types."),
        ("from_counts", "(data, env=None, model=None, timing=None, sense=None, bit_order=..., energies=None)",
         "Create a `Solution` from a dict that maps measured bitstrings to counts.\n\n"
         "If a Model is passed, the solution will be evaluated immediately. Otherwise,\n"
         "there has to be an environment present to determine the correct variable types.\n"
         "Only applicable to binary or spin models."),
    ])
    def test_docstrings(self, name, signature, opening):
        method = getattr(Solution, name)
        assert method.__text_signature__ == signature
        assert method.__doc__.startswith(opening)
        assert "\nParameters\n----------\n" in method.__doc__

    def test_arguments_by_keyword(self, xy):
        _, x, y = xy
        s = Solution.from_dicts(data=[{x: 1, y: 0}], counts=[4], energies=[1.5], sense=Sense.Max)
        assert rows(s) == [[1, 0]] and s.counts.tolist() == [4] and s.raw_energies.tolist() == [1.5]
        assert s.sense == Sense.Max

    @pytest.mark.parametrize("call, error, text", [
        (lambda: Solution.from_dict([("x", 1)]), TypeError,
         "argument 'data': 'list' object cannot be converted to 'dict'"),
        (lambda: Solution.from_dicts("xy"), TypeError,
         "argument 'data': 'str' object cannot be converted to 'Sequence'"),
        (lambda: Solution.from_dicts([{"x": 1}, 5]), TypeError,
         "argument 'data': 'int' object cannot be converted to 'dict'"),
        (lambda: Solution.from_dict({"x": "1"}), TypeError, "argument 'data': must be real number, not str"),
        (lambda: Solution.from_dict({1: 0}), TypeError, KEYS),
        (lambda: Solution.from_dicts([{"x": 1}, {(1,): 0}]), TypeError, KEYS),
        (lambda: Solution.from_counts({1: 1}), TypeError,
         "argument 'data': 'int' object cannot be converted to 'str'"),
        (lambda: Solution.from_counts({"01": 1.0}), TypeError,
         "argument 'data': 'float' object cannot be interpreted as an integer"),
        (lambda: Solution.from_counts({"01": 1}, bit_order=None), TypeError,
         "argument 'bit_order': 'NoneType' object cannot be converted to 'str'"),
        (lambda: Solution.from_dict({"x": 1}, env=5), TypeError,
         "argument 'env': 'int' object cannot be converted to 'Environment'"),
        (lambda: Solution.from_dicts([{"x": 1}], model=5), TypeError,
         "argument 'model': 'int' object cannot be converted to 'Model'"),
        (lambda: Solution.from_dict({"x": 1}, timing=5), TypeError,
         "argument 'timing': 'int' object cannot be converted to 'Timing'"),
        (lambda: Solution.from_dicts([{"x": 1}], energies="1"), TypeError,
         "argument 'energies': 'str' object cannot be converted to 'Sequence'"),
        (lambda: Solution.from_dict({"x": 1}, counts=-1), OverflowError, "can't convert negative int to unsigned"),
        (lambda: Solution.from_dicts([{"x": 1}], counts=[-1]), OverflowError,
         "can't convert negative int to unsigned"),
        (lambda: Solution.from_dicts([{"x": 1}], counts=[2**64]), OverflowError, "int too big to convert"),
        (lambda: Solution.from_counts({"01": -1}), OverflowError, "can't convert negative int to unsigned"),
        (lambda: Solution.from_counts({"01": 2**64}), OverflowError, "int too big to convert"),
    ])
    def test_conversion_errors(self, xy, call, error, text):
        with pytest.raises(error) as err:
            call()
        assert str(err.value) == text

    def test_conversion_comes_before_the_body(self):
        env, m = Environment(), Model()
        with pytest.raises(TypeError, match="^" + KEYS + "$"):
            Solution.from_dicts([{"x": 1}, {2: 0}], env=env, model=m)
        with pytest.raises(OverflowError):
            Solution.from_dicts([{"x": 1}], env=env, model=m, counts=[-1])

    def test_removed_variable_key(self, xy):
        env, x, _ = xy
        removed_in(env, "x")
        with pytest.raises(VariableNotExistingError, match="^variable does not exists in environment$"):
            Solution.from_dict({x: 1})

    def test_counts_and_energies_as_numpy_arrays(self, xy):
        s = Solution.from_dicts([{"x": 1, "y": 0}, {"x": 0, "y": 0}], counts=np.array([3, 4], dtype=np.uint64),
                                energies=np.array([0.5, 1.5]))
        assert s.counts.tolist() == [3, 4] and s.raw_energies.tolist() == [0.5, 1.5]


class TestConflictsAndEnvironment:
    @pytest.mark.parametrize("builder", BUILDERS)
    def test_env_and_model(self, builder):
        m = Model()
        data = {"unknown": 1} if builder != "from_counts" else {"0": 1}
        with pytest.raises(ValueError) as err:
            BUILDERS[builder](data, env=m.environment, model=m)
        assert str(err.value) == ENV_AND_MODEL
        with pytest.raises(ValueError) as err:
            BUILDERS[builder](data, model=m, sense=Sense.Max)
        assert str(err.value) == SENSE_AND_MODEL

    @pytest.mark.parametrize("builder", BUILDERS)
    def test_no_active_environment(self, builder):
        with pytest.raises(NoActiveEnvironmentFoundError, match=r"^no active environment found\.$"):
            BUILDERS[builder]({} if builder != "from_counts" else None)

    def test_given_environment(self):
        env = Environment()
        x = Variable("x", env=env)
        s = Solution.from_dict({x: 1}, env=env)
        assert rows(s) == [[1]] and s.variable_names == ["x"]


class TestFromDict:
    @pytest.mark.parametrize("data, error, text", [
        ({"x": 1}, SampleIncorrectLengthError, INCORRECT_LENGTH),
        ({}, SampleIncorrectLengthError, INCORRECT_LENGTH),
        ({"x": 1, "y": 0, "z": 1}, SampleUnexpectedVariableError, "found unexpected variable in sample: 'z'"),
        ({"z": 1}, SampleUnexpectedVariableError, "found unexpected variable in sample: 'z'"),
        ({"x": 256, "y": 0}, SampleIncompatibleVtypeError, INCOMPATIBLE),
        ({"x": -1, "y": 0}, SampleIncompatibleVtypeError, INCOMPATIBLE),
        ({"x": math.nan, "y": 0}, SampleIncompatibleVtypeError, INCOMPATIBLE),
    ])
    def test_refusals(self, xy, data, error, text):
        with pytest.raises(error) as err:
            Solution.from_dict(data)
        assert str(err.value) == text

    def test_values_and_fields(self, xy):
        _, x, _ = xy
        s = Solution.from_dict({"y": 0, "x": 1})
        assert rows(s) == [[1, 0]] and s.variable_names == ["x", "y"]
        assert s.counts.tolist() == [1] and s.raw_energies is None and s.obj_values is None
        assert s.sense == Sense.Min and s.runtime is None and s.best_sample_idx is None
        assert rows(Solution.from_dict({"x": 1, x: 0, "y": 1})) == [[0, 1]]
        assert rows(Solution.from_dict({"x": 7, "y": 0.9})) == [[7, 0]]
        assert Solution.from_dict({"x": 1, "y": 0}, counts=0).counts.tolist() == [0]
        assert Solution.from_dict({"x": 1, "y": 0}, energy=2.5).raw_energies.tolist() == [2.5]
        timing = Timer.start().stop()
        timed = Solution.from_dict({"x": 1, "y": 0}, timing=timing, sense=Sense.Max)
        assert repr(timed.runtime) == repr(timing) and timed.sense == Sense.Max

    def test_variable_of_another_environment_counts_by_name(self, xy):
        other = Environment()
        foreign_x = Variable("x", env=other)
        assert rows(Solution.from_dict({foreign_x: 1, "y": 0})) == [[1, 0]]

    def test_empty_environment(self):
        with Environment():
            s = Solution.from_dict({})
        assert len(s) == 1 and rows(s) == [[]] and s.counts.tolist() == [1]

    def test_first_unknown_name_in_the_dict_order(self):
        # More than 20 entries, unknown names before and among known ones.
        with Environment():
            names = [f"v{i}" for i in range(30)]
            for n in names:
                Variable(n)
            data = {"zz": 1, **{n: 0 for n in names[:15]}, "aa": 1, **{n: 0 for n in names[15:]}}
            with pytest.raises(SampleUnexpectedVariableError, match="'zz'$"):
                Solution.from_dict(data)
            assert rows(Solution.from_dict(dict(reversed(list({n: i % 2 for i, n in enumerate(names)}.items())))))\
                == [[i % 2 for i in range(30)]]

    def test_dict_subclass_and_str_subclass_keys(self, xy):
        class Name(str):
            def __hash__(self):
                return 7

        class Data(dict):
            pass

        assert rows(Solution.from_dict(Data({Name("x"): 1, "y": 0, Name("y"): 1}))) == [[1, 1]]

    def test_value_conversion_that_changes_the_dict(self, xy):
        data = {"x": 0, "y": 0}

        class Sneaky:
            def __float__(self):
                data.clear()
                return 1.0

        data["x"] = Sneaky()
        with pytest.raises(SampleIncorrectLengthError):
            Solution.from_dict(data)

    def test_columns_follow_the_environment_with_a_removed_variable(self):
        # sample[var] finds the column by the variable's own id: z stands at
        # position 1 but has id 2.
        with Environment() as env:
            x, y, z = Variable("x"), Variable("y", Vtype.Integer), Variable("z", Vtype.Real)
            removed_in(env, "y")
            s = Solution.from_dict({"z": 0.5, "x": 1})
        assert rows(s) == [[1, 0.5]] and s.variable_names == ["x", "z"]
        sample = s[0].sample
        assert sample[z] == 0.5 and sample[x] == 1 and sample["z"] == 0.5
        with pytest.raises(IndexError, match=r"^Index VarId\(1\) out of bounds$"):
            sample[y]
        assert Solution.from_dicts([{"x": 1, "z": 0.5}], env=env)[0].sample[z] == 0.5


class TestFromDicts:
    def test_repeated_samples_add_their_counts(self):
        with Environment():
            Variable("x")
            Variable("y")
            s = Solution.from_dicts([{"x": 1, "y": 0}, {"y": 0, "x": 1}])
        assert rows(s) == [[1, 0]] and s.counts.tolist() == [2]
        with Environment():
            Variable("r", Vtype.Real)
            Variable("b")
            nans = Solution.from_dicts([{"r": math.nan, "b": 1}, {"r": math.nan, "b": 1}])
            assert len(nans) == 2 and nans.counts.tolist() == [1, 1]
            zeros = Solution.from_dicts([{"r": 0.0, "b": 0}, {"r": -0.0, "b": 0}])
            assert len(zeros) == 1 and zeros.counts.tolist() == [2]
            assert math.copysign(1, zeros[0].sample["r"]) == 1
            truncated = Solution.from_dicts([{"r": 1.0, "b": 0.2}, {"r": 1.0, "b": 0.4}, {"r": 1.0, "b": 0.2}])
            assert rows(truncated) == [[1.0, 0], [1.0, 0]] and truncated.counts.tolist() == [2, 1]

    def test_counts_and_energies(self):
        with Environment():
            Variable("x")
            s = Solution.from_dicts([{"x": 1}, {"x": 1}], counts=[2, 3], energies=[5.0, 7.0])
            assert len(s) == 1 and s.counts.tolist() == [5] and s.raw_energies.tolist() == [5.0]
            s = Solution.from_dicts([{"x": 1}, {"x": 1}], counts=[2, 3], energies=[5.0])
            assert s.counts.tolist() == [5] and s.raw_energies.tolist() == [5.0]
            s = Solution.from_dicts([{"x": 1}, {"x": 0}, {"x": 1}], energies=[1.0, 2.0])
            assert s.counts.tolist() == [2, 1] and s.raw_energies.tolist() == [1.0, 2.0]
            s = Solution.from_dicts([{"x": 0}, {"x": 1}], counts=[0, 2**64 - 1], energies=[1.0, 2.0, 3.0])
            assert s.counts.tolist() == [0, 2**64 - 1] and s.raw_energies.tolist() == [1.0, 2.0]
            with pytest.raises(InternalPanicError) as err:
                Solution.from_dicts([{"x": 1}, {"x": 0}], energies=[5.0])
            assert str(err.value) == "internal panic: index out of bounds: the len is 1 but the index is 1"
            with pytest.raises(OverflowError):
                Solution.from_dicts([{"x": 1}, {"x": 1}], counts=[2**64 - 1, 1])
            assert Solution.from_dicts([{"x": 1}, {"x": 1}], counts=[2**64 - 2, 1]).counts.tolist() == [2**64 - 1]

    def test_empty_and_mismatched_counts(self):
        with pytest.raises(ValueError) as err:
            Solution.from_dicts([{"x": 1}], counts=[1, 2])
        assert str(err.value) == ("the number of samples and the number of counts do not match: "
                                  "num samples is '1', num counts is '2'")
        with pytest.raises(ValueError, match="num samples is '0', num counts is '1'"):
            Solution.from_dicts([], counts=[1])
        with pytest.raises(NoActiveEnvironmentFoundError, match=r"^no active environment found\.$"):
            Solution.from_dicts([])
        with Environment():
            with pytest.raises(RuntimeError, match=r"^empty data passed\.$"):
                Solution.from_dicts([])
            with pytest.raises(RuntimeError, match=r"^empty data passed\.$"):
                Solution.from_dicts(())

    def test_errors_follow_the_sample_order(self, xy):
        with pytest.raises(SampleIncorrectLengthError):
            Solution.from_dicts([{"x": 1, "y": 0}, {"x": 1}, {"z": 1}])
        with pytest.raises(SampleUnexpectedVariableError, match="'w'$"):
            Solution.from_dicts([{"x": 1, "y": 0}, {"w": 1, "x": 1, "v": 0}, {"x": 1}])

    def test_inputs_are_unchanged(self, xy):
        data = [{"x": 1, "y": 0}, {"x": 1, "y": 0}]
        counts, energies = [1, 2], [0.5, 1.5]
        Solution.from_dicts(data, counts=counts, energies=energies)
        assert data == [{"x": 1, "y": 0}, {"x": 1, "y": 0}] and counts == [1, 2] and energies == [0.5, 1.5]

    @pytest.mark.parametrize("seed", range(4))
    def test_agrees_with_a_scan_over_earlier_rows(self, seed):
        # The reference finds duplicates as the plain definition says: the
        # first earlier row equal value by value as floats.
        rng = random.Random(seed)
        pools = [(Vtype.Binary, [0, 1, 0.5, -0.0, 1.0]), (Vtype.Spin, [-1, 1, -0.5, 1.0]),
                 (Vtype.Integer, [-3, 0, 7, 2.5, -0.0]), (Vtype.Real, [0.25, -0.0, 0.0, math.nan, 1e300])]
        with Environment():
            kinds = [rng.choice(pools) for _ in range(rng.randint(1, 4))]
            vars_ = [Variable(f"v{i}", vtype) for i, (vtype, _) in enumerate(kinds)]
            data, counts, energies = [], [], []
            for i in range(300):
                sample = {v.name: rng.choice(pool) for v, (_, pool) in zip(vars_, kinds)}
                data.append(dict(rng.sample(list(sample.items()), len(sample))))
                counts.append(rng.randint(0, 5))
                energies.append(float(i))
            s = Solution.from_dicts(data, counts=counts, energies=energies)
        kept, kept_counts, kept_energies = [], [], []
        for sample, count, energy in zip(data, counts, energies):
            row = [sample[v.name] for v in vars_]
            for k, earlier in enumerate(kept):
                if all(a == b for a, b in zip(row, earlier)):
                    kept_counts[k] += count
                    break
            else:
                kept.append(row)
                kept_counts.append(count)
                kept_energies.append(energy)
        assert len(s) == len(kept)
        assert s.counts.tolist() == kept_counts and s.raw_energies.tolist() == kept_energies
        for got, want in zip(rows(s), kept):
            for v, a, b in zip(vars_, got, want):
                expected = b if v.vtype == Vtype.Real else int(b)
                assert a == expected or (math.isnan(a) and math.isnan(b))


class TestFromCounts:
    @pytest.mark.parametrize("vtype, bit_order, data, expected", [
        (Vtype.Binary, "RTL", {"01": 3}, [[1, 0]]),
        (Vtype.Binary, "LTR", {"01": 3}, [[0, 1]]),
        (Vtype.Spin, "RTL", {"01": 3}, [[-1, 1]]),
        (Vtype.Spin, "LTR", {"01": 3}, [[1, -1]]),
        (Vtype.Binary, "RTL", {"110": 5}, [[0, 1, 1]]),
        (Vtype.Binary, "LTR", {"110": 5}, [[1, 1, 0]]),
    ])
    def test_bit_order(self, vtype, bit_order, data, expected):
        width = len(next(iter(data)))
        with Environment():
            for i in range(width):
                Variable(f"x{i}", vtype)
            s = Solution.from_counts(data, bit_order=bit_order)
        assert rows(s) == expected and s.counts.tolist() == list(data.values())
        assert s.variable_names == [f"x{i}" for i in range(width)]

    def test_mixed_binary_and_spin_rows_in_order(self):
        with Environment():
            Variable("b")
            Variable("s", Vtype.Spin)
            s = Solution.from_counts({"00": 1, "11": 2, "10": 0}, energies=[1.0])
        assert rows(s) == [[0, 1], [1, -1], [0, -1]] and s.counts.tolist() == [1, 2, 0]
        assert s.raw_energies.tolist() == [1.0] and s.sense == Sense.Min

    @pytest.mark.parametrize("data, bit_order, error, text", [
        ({"01": 1}, "rtl", ValueError, "`bit_order` must be 'RTL' or 'LTR'."),
        ({}, "", ValueError, "`bit_order` must be 'RTL' or 'LTR'."),
        ({"0a": 1}, "RTL", ValueError, "unexpected char in bitstring."),
        ({"1 ": 1}, "LTR", ValueError, "unexpected char in bitstring."),
        ({"00": 1, "é0": 1}, "RTL", SampleIncorrectLengthError, INCORRECT_LENGTH),
        ({"011": 1}, "RTL", SampleIncorrectLengthError, INCORRECT_LENGTH),
        ({"0": 1}, "RTL", SampleIncorrectLengthError, INCORRECT_LENGTH),
    ])
    def test_refusals(self, xy, data, bit_order, error, text):
        with pytest.raises(error) as err:
            Solution.from_counts(data, bit_order=bit_order)
        assert str(err.value) == text

    def test_environment_of_binary_and_spin_only(self):
        with Environment() as env:
            Variable("b")
            Variable("n", Vtype.Integer)
            for data in [{}, {"01": 1}]:
                with pytest.raises(ValueError, match="^" + re.escape(NON_BINARY) + "$"):
                    Solution.from_counts(data, bit_order="bad")
            removed_in(env, "n")
            with pytest.raises(ValueError, match="^" + re.escape(NON_BINARY) + "$"):
                Solution.from_counts({})
        with Environment():
            Variable("b")
            s = Solution.from_counts({}, energies=[1.0, 2.0])
        assert len(s) == 0 and rows(s) == [] and s.counts.tolist() == [] and s.raw_energies.tolist() == [1.0, 2.0]
        assert s.variable_names == ["b"]


class TestWithModel:
    @pytest.fixture
    def model(self):
        m = Model("m", Sense.Max)
        x, y = m.add_variable("x"), m.add_variable("y")
        m.set_objective(x + 2 * y - 3 * x * y)
        m.add_constraint(x + y <= 1)
        return m

    @pytest.mark.parametrize("build", [
        lambda m: Solution.from_dict({"x": 1, "y": 1}, model=m),
        lambda m: Solution.from_dicts([{"x": 1, "y": 1}, {"y": 1, "x": 0}, {"x": 1, "y": 1}], model=m),
        lambda m: Solution.from_counts({"11": 2, "10": 1, "00": 4}, model=m),
    ])
    def test_evaluated_like_model_evaluate(self, model, build):
        before = str(model)
        s = build(model)
        assert s.variable_names == ["x", "y"] and s.sense == Sense.Max
        assert s.obj_values is not None and s.best_sample_idx is not None
        cols = [list(c) for c in zip(*rows(s))]
        plain = Solution._build([Vtype.Binary] * 2, ["x", "y"], binary_cols=cols, counts=s.counts.tolist(),
                                sense=Sense.Max)
        assert model.evaluate(plain) == s
        assert [r.feasible for r in s] == [r.feasible for r in model.evaluate(plain)]
        assert str(model) == before

    def test_model_sense_and_a_failing_evaluation(self, model):
        assert Solution.from_dict({"x": 0, "y": 1}, model=model).best_sample_idx == 0
        # The columns come from the model's environment, so names always
        # match; an objective over another environment's variable fails when
        # a row is evaluated, and leaves the model usable.
        other = Model()
        foreign = Model()
        foreign.set_objective(2 * other.add_variable("w"))
        assert Solution.from_counts({}, model=foreign).obj_values.tolist() == []
        with pytest.raises(InternalPanicError, match="^internal panic: no entry found for key$"):
            Solution.from_dict({}, model=foreign)
        assert str(foreign.objective) == "2 * w"
