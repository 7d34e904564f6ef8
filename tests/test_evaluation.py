import math
import random
import struct

import pytest

from orvane._core import (Bounds, Constraints, Environment, Model, Result, Sense, Solution, Unbounded, Variable,
                          Vtype)
from orvane._core.errors import EvaluationError, InternalPanicError


@pytest.fixture
def xy_model():
    with Environment() as env:
        x, y = Variable("x"), Variable("y")
    m = Model(env=env)
    m.set_objective(x + 2 * y + 3 * x * y)
    m.add_constraint(x <= 1)
    m.add_constraint(x + y <= 1)
    return m


def xy_solution(names=("x", "y"), cols=([1, 1, 0], [0, 1, 0])):
    return Solution._build([Vtype.Binary] * len(names), list(names), binary_cols=[list(c) for c in cols])


class TestEvaluate:
    def test_rows(self, xy_model):
        s = xy_solution()
        e = xy_model.evaluate(s)
        assert list(e.obj_values) == [1.0, 6.0, 0.0]
        assert e[1].constraints.tolist() == [True, False]
        assert e[1].variable_bounds.tolist() == [True, True]
        assert e[1].feasible is False and e[0].feasible is True
        assert e.best_sample_idx == 2
        assert s.obj_values is None and s.best_sample_idx is None and s[1].feasible is None
        again = xy_model.evaluate(s)
        assert again is not e and again == e
        assert list(xy_model.evaluate(e).obj_values) == [1.0, 6.0, 0.0]

    def test_every_row_agrees_with_its_single_sample(self):
        rng = random.Random(4)
        with Environment() as env:
            n = Variable("n", vtype=Vtype.Integer, bounds=Bounds(-3, 3))
            r = Variable("r", vtype=Vtype.Real, bounds=Bounds(-1.0, 1.0))
            b = Variable("b")
        m = Model(env=env)
        m.set_objective(2 * n * r - b + 0.5 * n * r * b)
        m.add_constraint(n + r <= 1.5, "first")
        m.add_constraint(n * b >= 0)
        rows = 700
        s = Solution._build([Vtype.Real, Vtype.Binary, Vtype.Integer], ["r", "b", "n"],
                            real_cols=[[rng.uniform(-2, 2) for _ in range(rows)]],
                            binary_cols=[[rng.randint(0, 1) for _ in range(rows)]],
                            int_cols=[[rng.randint(-4, 4) for _ in range(rows)]])
        e = m.evaluate(s)
        for k in range(rows):
            single = m.evaluate_sample(s[k].sample)
            assert bits(single.obj_value) == bits(e[k].obj_value)
            assert single.constraints.tolist() == e[k].constraints.tolist()
            assert single.variable_bounds.tolist() == e[k].variable_bounds.tolist()
            assert single.feasible == e[k].feasible
            assert len(m.violated_constraints(s[k].sample)) == e[k].constraints.tolist().count(False)

    def test_names_match_by_name_not_position(self, xy_model):
        swapped = xy_solution(("y", "x"), ([0, 1, 0], [1, 1, 0]))
        assert list(xy_model.evaluate(swapped).obj_values) == [1.0, 6.0, 0.0]

    @pytest.mark.parametrize("names,text", [
        (["x", "z"], "error occurred during solution evaluation: solution contains variables not present in "
                     "model: 'z', and missing variables in solution present in model: 'y'"),
        (["x", "y", "z"], "error occurred during solution evaluation: solution contains variables not present "
                          "in model: 'z'"),
        (["x"], "error occurred during solution evaluation: missing variables in solution present in model: 'y'"),
    ])
    def test_name_mismatch(self, xy_model, names, text):
        s = Solution._build([Vtype.Binary] * len(names), names, binary_cols=[[0]] * len(names))
        with pytest.raises(EvaluationError) as info:
            xy_model.evaluate(s)
        assert str(info.value) == text

    def test_repeated_names_pass_the_set_check(self, xy_model):
        s = Solution._build([Vtype.Binary] * 3, ["x", "y", "x"], binary_cols=[[0], [1], [1]])
        assert list(xy_model.evaluate(s).obj_values) == [6.0]  # the later x wins

    def test_zero_rows(self, xy_model):
        e = xy_model.evaluate(Solution._build([Vtype.Binary] * 2, ["x", "y"], binary_cols=[[], []]))
        assert e.obj_values.tolist() == [] and e.best_sample_idx is None and len(e) == 0

    def test_arguments(self, xy_model):
        with pytest.raises(TypeError, match="^argument 'solution': "):
            xy_model.evaluate(5)
        with pytest.raises(TypeError, match="^argument 'sample': "):
            xy_model.evaluate_sample(xy_solution())
        with pytest.raises(TypeError, match="^argument 'sample': "):
            xy_model.violated_constraints(xy_solution()[0])
        assert Model.evaluate.__text_signature__ == "($self, solution)"
        assert Model.evaluate_sample.__text_signature__ == "($self, sample)"
        assert Model.violated_constraints.__text_signature__ == "($self, sample)"
        assert Model.evaluate.__doc__.startswith("Evaluate the model given a solution.")
        assert Model.evaluate_sample.__doc__.startswith("Evaluate the model given a single sample.")
        assert Model.violated_constraints.__doc__.startswith(
            "Get all model constraints that are violated by the given sample.")


def single_real_model(sense=Sense.Min):
    with Environment() as env:
        v = Variable("v", vtype=Vtype.Real, bounds=Bounds(lower=Unbounded, upper=Unbounded))
    m = Model(env=env, sense=sense)
    m.set_objective(1.0 * v)
    return m


class TestBestRow:
    @pytest.mark.parametrize("values,sense,best", [
        ([3, 5, 5], Sense.Max, 2),
        ([5, 3, 3], Sense.Min, 1),
        ([5, 3, 3], Sense.Max, 0),
    ])
    def test_integer_objectives_follow_the_solution_sense(self, values, sense, best):
        with Environment() as env:
            n = Variable("n", vtype=Vtype.Integer, bounds=Bounds(-100, 100))
        for model_sense in (Sense.Min, Sense.Max):
            m = Model(env=env, sense=model_sense)
            m.set_objective(1 * n)
            s = Solution._build([Vtype.Integer], ["n"], int_cols=[values], sense=sense)
            assert m.evaluate(s).best_sample_idx == best

    @pytest.mark.parametrize("values,sense,best", [
        ([1.0, math.nan, 2.0], Sense.Max, 1),
        ([1.0, -math.nan, 2.0], Sense.Min, 1),
        ([-math.inf, 2.0, -math.inf], Sense.Min, 0),
    ])
    def test_total_order(self, values, sense, best):
        m = single_real_model()
        s = Solution._build([Vtype.Real], ["v"], real_cols=[values], sense=sense)
        assert m.evaluate(s).best_sample_idx == best

    def test_an_infeasible_row_can_be_best(self, xy_model):
        s_max = Solution._build([Vtype.Binary] * 2, ["x", "y"], binary_cols=[[1, 0], [1, 0]], sense=Sense.Max)
        e = xy_model.evaluate(s_max)
        assert e.best_sample_idx == 0 and e[0].feasible is False


class TestExactness:
    def test_no_tolerance(self):
        with Environment() as env:
            x = Variable("x", vtype=Vtype.Real)
        m = Model(env=env)
        m.add_constraint(x == 0.1 + 0.2)
        e = m.evaluate(Solution._build([Vtype.Real], ["x"], real_cols=[[0.3, 0.1 + 0.2]]))
        assert e[0].constraints.tolist() == [False] and e[1].constraints.tolist() == [True]

    def test_bounds(self):
        with Environment() as env:
            n = Variable("n", vtype=Vtype.Integer, bounds=Bounds(0, 10))
            r = Variable("r", vtype=Vtype.Real, bounds=Bounds(lower=Unbounded, upper=Unbounded))
            s = Variable("s", vtype=Vtype.Spin)
        m = Model(env=env)
        sol = Solution._build([Vtype.Integer, Vtype.Real, Vtype.Spin], ["n", "r", "s"], int_cols=[[11, 10]],
                              real_cols=[[math.nan, -math.inf]], spin_cols=[[-1, 1]])
        e = m.evaluate(sol)
        assert e[0].variable_bounds.tolist() == [False, True, True] and e[0].feasible is False
        assert e[1].variable_bounds.tolist() == [True, True, True] and e[1].feasible is True

    def test_nan_never_satisfies(self):
        with Environment() as env:
            r = Variable("r", vtype=Vtype.Real, bounds=Bounds(lower=Unbounded, upper=Unbounded))
        m = Model(env=env)
        m.add_constraint(r <= 1.0)
        m.add_constraint(r >= 1.0)
        m.add_constraint(r == 1.0)
        e = m.evaluate(Solution._build([Vtype.Real], ["r"], real_cols=[[math.nan]]))
        assert e[0].constraints.tolist() == [False, False, False]

    def test_large_integers_round_before_multiplying(self):
        with Environment() as env:
            n = Variable("n", vtype=Vtype.Integer, bounds=Bounds(lower=Unbounded, upper=Unbounded))
        m = Model(env=env)
        m.set_objective(3 * n)
        big = 2 ** 53 + 1
        e = m.evaluate(Solution._build([Vtype.Integer], ["n"], int_cols=[[big]]))
        assert e.obj_values[0] == 3.0 * float(big)


def bits(x):
    return struct.pack("<d", x)


def reference(expression, value_of):
    """The evaluation order: offset, linear by index, quadratic rows ascending by
    (row, neighbour) as (c * v(j)) * v(i), higher-order terms in insertion order."""
    result = expression.get_offset()
    for var, c in sorted(expression.linear_items(), key=lambda t: t[0].id):
        result = result + c * value_of(var.id)
    pairs = [(min(a.id, b.id), max(a.id, b.id), c) for a, b, c in expression.quadratic_items()]
    for i, j, c in sorted(pairs):
        result = result + (c * value_of(j)) * value_of(i)
    for key, c in expression.higher_order_items():
        p = 1.0
        for k in sorted(v.id for v in key):
            p = p * value_of(k)
        result = result + c * p
    return result


class TestReferenceEvaluator:
    @pytest.mark.parametrize("seed", [1, 2, 3])
    def test_bit_identical_objectives(self, hooks, seed):
        rng = random.Random(seed)
        with Environment() as env:
            vs = [Variable(f"v{i}", vtype=Vtype.Real, bounds=Bounds(lower=Unbounded, upper=Unbounded))
                  for i in range(7)]
        hooks.remove_variable(vs[3])
        live = [v for i, v in enumerate(vs) if i != 3]
        objective = 0.75
        for v in live:
            objective += rng.uniform(-3, 3) * v
        for _ in range(8):
            a, b = rng.sample(live, 2)
            objective += rng.uniform(-3, 3) * a * b
        for _ in range(5):
            a, b, c = rng.sample(live, 3)
            objective += rng.uniform(-3, 3) * a * b * c
        objective += rng.uniform(-1, 1) * live[0] * live[1] * live[2] * live[4]
        m = Model(env=env)
        m.set_objective(objective)
        assert m.objective.has_higher_order()

        rows = 600  # more than one block of rows
        order = list(range(len(live)))
        rng.shuffle(order)  # columns in another order than the environment's
        values = {v.id: [rng.uniform(-10, 10) for _ in range(rows)] for v in live}
        names = [live[k].name for k in order]
        s = Solution._build([Vtype.Real] * len(live), names, real_cols=[values[live[k].id] for k in order])
        got = m.evaluate(s).obj_values
        for r in range(rows):
            want = reference(m.objective, lambda i: values[i][r])
            assert bits(got[r]) == bits(want), r
        # One sample at a time, viewed and owned, gives the same bits.
        for r in (7, 599):
            result = m.evaluate_sample(s[r].sample)
            assert bits(result.obj_value) == bits(got[r])
            assert bits(m.evaluate_sample(result.sample).obj_value) == bits(got[r])

    def test_pending_sum_evaluates_as_in_place_sums(self):
        with Environment() as env:
            vs = [Variable(f"v{i}", vtype=Vtype.Real) for i in range(6)]
        terms = [(0.1 * (i + 1)) * vs[i] * vs[(i + 1) % 6] for i in range(6)] + [0.3 * v for v in vs]
        pending = sum(terms)
        in_place = 0
        for t in terms:
            in_place += t
        a, b = Model(env=env), Model(env=env)
        a.set_objective(pending)
        b.set_objective(in_place)
        rng = random.Random(9)
        s = Solution._build([Vtype.Real] * 6, [v.name for v in vs],
                            real_cols=[[rng.uniform(-5, 5) for _ in range(20)] for _ in vs])
        assert [bits(v) for v in a.evaluate(s).obj_values] == [bits(v) for v in b.evaluate(s).obj_values]


class TestEvaluateSample:
    def test_view_and_owned(self, xy_model):
        s = xy_solution()
        r = xy_model.evaluate_sample(s[0].sample)
        assert isinstance(r, Result)
        assert r.obj_value == 1.0 and str(r) == "[1, 0]"
        assert r.feasible == (all(r.constraints) and all(r.variable_bounds))
        owned = xy_model.evaluate_sample(r.sample)
        assert (owned.obj_value, owned.feasible, owned.constraints.tolist(), owned.variable_bounds.tolist()) == \
            (r.obj_value, r.feasible, r.constraints.tolist(), r.variable_bounds.tolist())
        assert r.sample is not r.sample and r.sample.to_dict() == {"x": 1, "y": 0}

    def test_results_compare_by_identity(self, xy_model):
        sample = xy_solution()[0].sample
        r, again = xy_model.evaluate_sample(sample), xy_model.evaluate_sample(sample)
        assert r == r and not (r != r)
        assert r != again and not (r == again)
        assert hash(r) == hash(r)

    def test_name_mismatch(self, xy_model):
        s = Solution._build([Vtype.Binary], ["x"], binary_cols=[[0]])
        with pytest.raises(EvaluationError) as info:
            xy_model.evaluate_sample(s[0].sample)
        assert str(info.value) == (
            "error occurred during sample evaluation: missing variables in solution present in model: 'y'")

    def test_names_are_listed_in_order_of_first_appearance(self):
        with Environment() as env:
            Variable("x"), Variable("y"), Variable("w"), Variable("v")
        m = Model(env=env)
        s = Solution._build([Vtype.Binary] * 4, ["q", "x", "p", "q"], binary_cols=[[0]] * 4)
        both = ("contains variables not present in model: 'q, p', and missing variables in solution present in "
                "model: 'y, w, v'")
        for call, text in [(lambda: m.evaluate(s), "solution evaluation: solution " + both),
                           (lambda: m.evaluate_sample(s[0].sample), "sample evaluation: sample " + both)]:
            with pytest.raises(EvaluationError) as info:
                call()
            assert str(info.value) == "error occurred during " + text

    def test_result_repr(self):
        with Environment() as env:
            x = Variable("x")
        m = Model(env=env)
        m.set_objective(-3 * x)
        m.add_constraint(x <= 1)
        r = m.evaluate_sample(Solution._build([Vtype.Binary], ["x"], binary_cols=[[1]])[0].sample)
        assert repr(r) == (
            "OwnedResult {\n"
            "    sample: SampleOwned {\n"
            "        variable_names: [\n"
            "            \"x\",\n"
            "        ],\n"
            "        actual: [\n"
            "            Binary(\n"
            "                1,\n"
            "            ),\n"
            "        ],\n"
            "        var_indices: [\n"
            "            VarId(\n"
            "                0,\n"
            "            ),\n"
            "        ],\n"
            "    },\n"
            "    obj_value: Some(\n"
            "        -3.0,\n"
            "    ),\n"
            "    constraint_satisfaction: Some(\n"
            "        [\n"
            "            true,\n"
            "        ],\n"
            "    ),\n"
            "    variable_bounds_satisfaction: Some(\n"
            "        [\n"
            "            true,\n"
            "        ],\n"
            "    ),\n"
            "    feasible: Some(\n"
            "        true,\n"
            "    ),\n"
            "}")


class TestViolatedConstraints:
    def test_keys_and_contents(self, xy_model):
        s = xy_solution()
        vc = xy_model.violated_constraints(s[1].sample)
        assert isinstance(vc, Constraints) and len(vc) == 1
        assert str(vc.get("c1")) == str(vc.get(0)) == "x + y <= 1"
        assert str(vc) == "c1: x + y <= 1"
        assert len(xy_model.violated_constraints(s[0].sample)) == 0
        assert xy_model.num_constraints == 2

    def test_extra_variables_are_ignored(self, xy_model):
        s = Solution._build([Vtype.Binary] * 3, ["z", "y", "x"], binary_cols=[[1], [1], [1]])
        assert len(xy_model.violated_constraints(s[0].sample)) == 1

    def test_missing_variable_is_fatal_and_leaves_everything_usable(self, xy_model):
        only_x = Solution._build([Vtype.Binary], ["x"], binary_cols=[[1]])
        with pytest.raises(InternalPanicError) as info:
            xy_model.violated_constraints(only_x[0].sample)
        assert str(info.value) == "internal panic: no entry found for key"
        assert len(only_x) == 1 and list(xy_model.evaluate(xy_solution()).obj_values) == [1.0, 6.0, 0.0]

    def test_foreign_objective(self):
        with Environment() as env:
            x = Variable("x")
        with Environment():
            a, b, c = Variable("a"), Variable("b"), Variable("c")
        m = Model(env=env)
        m.set_objective(2 * c)
        s = Solution._build([Vtype.Binary], ["x"], binary_cols=[[1]])
        with pytest.raises(InternalPanicError, match="^internal panic: no entry found for key$"):
            m.evaluate(s)
        with pytest.raises(InternalPanicError, match="^internal panic: no entry found for key$"):
            m.evaluate_sample(s[0].sample)
        assert len(s) == 1
        assert m.evaluate(Solution._build([Vtype.Binary], ["x"], binary_cols=[[]])).obj_values.tolist() == []
        m.set_objective(2 * a)  # a foreign index that exists here reads that slot's value
        assert m.evaluate(s).obj_values.tolist() == [2.0]


class TestLocks:
    def test_short_columns_and_busy_locks(self, xy_model, hooks):
        s = xy_solution()
        with pytest.raises(InternalPanicError):
            hooks.with_solution_locked(s, lambda: xy_model.evaluate(s))
        with pytest.raises(InternalPanicError):
            hooks.with_solution_locked(s, lambda: xy_model.evaluate_sample(s[0].sample))
        assert list(xy_model.evaluate(s).obj_values) == [1.0, 6.0, 0.0]
        assert xy_model.evaluate_sample(s[0].sample).obj_value == 1.0
