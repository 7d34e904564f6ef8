"""BinarySpinPass: binary and spin variables exchanged, solutions mapped back."""
import random

import numpy as np
import pytest

import orvane._core as core
from orvane._core import Environment, Model, Sense, Solution, Vtype
from orvane._core.errors import CompilationError

t = core.transformations

PREFIX_ERROR = ("Compilation Error: Error in transformation pass 'binary-spin': variable creation failed: "
                "Variable names must start with an alphabetic character.")


def binaries_and_integer():
    """Binaries a, b (ids 0, 1) and an Integer n (id 2); objective 3a + 2b + n."""
    m = Model("m")
    a, b = m.add_variable("a"), m.add_variable("b")
    n = m.add_variable("n", Vtype.Integer)
    m.set_objective(3 * a + 2 * b + n)
    return m


def names_and_ids(model):
    return [(v.name, v.id) for v in model.variables()]


def usable_and_unchanged(m, text, names):
    assert str(m) == text
    assert names_and_ids(m) == names
    extra = m.add_variable("extra_after_failure")
    m.set_objective(m.objective + extra)


class TestClass:
    def test_surface(self):
        cls = t.BinarySpinPass
        assert cls.__module__ == "builtins"
        assert cls.__doc__ == ""
        assert cls.__text_signature__ == "(vtype, prefix)"
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})

    def test_getters_and_texts(self):
        p = t.BinarySpinPass(Vtype.Binary, "q")
        assert repr(p) == str(p) == 'BinarySpinPass(vtype=Binary, prefix=Some("q"), name="binary-spin")'
        assert repr(t.BinarySpinPass(vtype=Vtype.Spin, prefix=None)) == \
            'BinarySpinPass(vtype=Spin, prefix=None, name="binary-spin")'
        assert repr(t.BinarySpinPass(Vtype.Spin, 'a"\\')) == \
            'BinarySpinPass(vtype=Spin, prefix=Some("a\\"\\\\"), name="binary-spin")'
        assert p.vtype == Vtype.Binary and p.prefix == "q" and p.name == "binary-spin"
        assert t.BinarySpinPass(Vtype.Spin, None).prefix is None
        assert p.requires == [] and p.invalidates == []
        assert repr(t.PassManager([t.BinarySpinPass(Vtype.Spin, "q")])) == \
            'PassManager { passes: [Transformation(BinarySpinPass { vtype: Spin, prefix: Some("q") })] }'
        assert repr(t.PassManager([t.BinarySpinPass(Vtype.Real, None)])) == \
            'PassManager { passes: [Transformation(BinarySpinPass { vtype: Real, prefix: None })] }'

    @pytest.mark.parametrize("make, message", [
        (lambda: t.BinarySpinPass("Spin", None), "argument 'vtype': "),
        (lambda: t.BinarySpinPass(Sense.Min, None), "argument 'vtype': "),
        (lambda: t.BinarySpinPass(Vtype.Spin, 3), "argument 'prefix': "),
        (lambda: t.BinarySpinPass(Vtype.Spin, b"q"), "argument 'prefix': "),
        (lambda: t.BinarySpinPass(Vtype.Spin), ""),
        (lambda: t.BinarySpinPass(prefix=None), ""),
        (lambda: t.BinarySpinPass(Vtype.Spin, None, None), ""),
    ])
    def test_argument_refusals(self, make, message):
        with pytest.raises(TypeError) as info:
            make()
        assert str(info.value).startswith(message)

    def test_any_target_type_is_accepted_at_construction(self):
        for vtype in (Vtype.Integer, Vtype.Real):
            assert t.BinarySpinPass(vtype, None).vtype == vtype


class TestRun:
    def test_binaries_become_spins(self):
        m = binaries_and_integer()
        before = str(m)
        ir = t.PassManager([t.BinarySpinPass(Vtype.Spin, None)]).run(m)
        out = ir.model
        assert names_and_ids(out) == [("s_b", 0), ("n", 2), ("s_a", 3)]
        s_b, n, s_a = out.variables()
        assert (s_a.vtype, s_b.vtype, n.vtype) == (Vtype.Spin, Vtype.Spin, Vtype.Integer)
        objective = out.objective
        assert objective.get_linear(s_a) == -1.5
        assert objective.get_linear(s_b) == -1.0
        assert objective.get_linear(n) == 1.0
        assert objective.get_offset() == 2.5
        [entry] = ir.execution_log
        assert entry.pass_name == "binary-spin" and int(entry.kind) == 2
        info = ir.cache.get("binary-spin")
        assert info.map == {"a": "s_a", "b": "s_b"}
        assert list(info.map) == ["a", "b"]
        assert (info.old_vtype, info.new_vtype) == (Vtype.Binary, Vtype.Spin)
        text = 'BinarySpinInfo(map={"a": "s_a", "b": "s_b"}, old_vtype=Binary, new_vtype=Spin)'
        assert repr(info) == text
        assert repr(ir.cache.binary_spin_info()) == text
        assert repr(ir.cache) == f" binary-spin: {text}"
        assert str(m) == before

    def test_spins_become_binaries_everywhere(self):
        with Environment() as env:
            pass
        m = Model("m", Sense.Min, env)
        z = m.add_variable("z", Vtype.Spin)
        r = m.add_variable("r", Vtype.Real)
        m.set_objective(4 * z)
        m.add_constraint(z * r + 2 * z <= 3, "c")
        ir = t.PassManager([t.BinarySpinPass(Vtype.Binary, "q")]).run(m)
        out = ir.model
        assert names_and_ids(out) == [("r", 1), ("q_z", 2)]
        assert out.variables()[1].vtype == Vtype.Binary
        assert "z" not in out.environment
        assert str(out.objective) == "-8 * q_z + 4"
        assert str(out.constraints["c"]) == "-2 * r * q_z + r - 4 * q_z + 2 <= 3"
        assert ir.cache.binary_spin_info().map == {"z": "q_z"}
        assert (ir.cache.binary_spin_info().old_vtype, ir.cache.binary_spin_info().new_vtype) == \
            (Vtype.Spin, Vtype.Binary)

    def test_new_variables_take_the_freed_slots(self):
        m = Model()
        a = m.add_variable("a")
        gone = m.add_variable("gone", Vtype.Real)
        b = m.add_variable("b")
        m.set_objective(a + b + gone)
        m.substitute(gone, a * 0 + 1)
        out = t.PassManager([t.BinarySpinPass(Vtype.Spin, None)]).run(m).model
        # s_a takes the removed slot 1, s_b the slot a left; b's slot stays free.
        assert names_and_ids(out) == [("s_b", 0), ("s_a", 1)]
        assert out.add_variable("late").id == 2

    def test_no_variable_of_the_replaced_type(self):
        m = Model()
        n = m.add_variable("n", Vtype.Integer)
        m.set_objective(2 * n)
        pm = t.PassManager([t.BinarySpinPass(Vtype.Spin, None)])
        ir = pm.run(m)
        assert int(ir.execution_log[0].kind) == 5
        assert ir.cache.get("binary-spin") is None
        assert ir.cache.binary_spin_info() is None
        assert ir.model.equal_contents(m)
        sol = Solution.from_dict({"n": 3}, model=ir.model)
        back = pm.backwards(sol, ir)
        assert back.variable_names == ["n"] and back.samples[0]["n"] == 3

    def test_clash_suffix(self):
        m = Model()
        a = m.add_variable("a")
        m.add_variable("s_a", Vtype.Real)
        m.set_objective(2 * a)
        ir = t.PassManager([t.BinarySpinPass(Vtype.Spin, None)]).run(m)
        assert ir.cache.binary_spin_info().map == {"a": "s_a_bM"}
        assert str(ir.model.objective) == "-s_a_bM + 1"

    def test_taken_suffixed_name_fails(self):
        m = Model()
        a = m.add_variable("a")
        m.add_variable("s_a", Vtype.Real)
        m.add_variable("s_a_bM", Vtype.Real)
        m.set_objective(2 * a)
        text, names = str(m), names_and_ids(m)
        with pytest.raises(CompilationError) as info:
            t.PassManager([t.BinarySpinPass(Vtype.Spin, None)]).run(m)
        assert str(info.value) == ("Compilation Error: Error in transformation pass 'binary-spin': variable creation "
                                   "failed: variable 's_a_bM' already exists")
        usable_and_unchanged(m, text, names)

    @pytest.mark.parametrize("vtype, prefix, message", [
        (Vtype.Spin, "1", PREFIX_ERROR),
        (Vtype.Spin, "", PREFIX_ERROR),
        (Vtype.Binary, "_q", PREFIX_ERROR),
        (Vtype.Spin, "q-", "Compilation Error: Error in transformation pass 'binary-spin': variable creation "
                           "failed: Variable names must only contain alphanumeric characters or '_' or ','."),
        (Vtype.Integer, None, "Compilation Error: Error in transformation pass 'binary-spin': Vtype 'Integer' not "
                              "supported."),
        (Vtype.Real, "q", "Compilation Error: Error in transformation pass 'binary-spin': Vtype 'Real' not "
                          "supported."),
    ])
    def test_failed_runs_leave_the_model(self, vtype, prefix, message):
        m = Model()
        a = m.add_variable("a")
        z = m.add_variable("z", Vtype.Spin)
        m.set_objective(3 * a + z)
        m.add_constraint(a + z >= 0, "c")
        text, names = str(m), names_and_ids(m)
        with pytest.raises(CompilationError) as info:
            t.PassManager([t.ChangeSensePass(Sense.Max), t.BinarySpinPass(vtype, prefix)]).run(m)
        assert str(info.value) == message
        usable_and_unchanged(m, text, names)

    def test_in_a_pipeline(self):
        p = t.BinarySpinPass(Vtype.Spin, "q")
        pipeline = t.Pipeline([p], "ex")
        first, second = pipeline.passes[0], pipeline.passes[0]
        assert type(first) is t.BinarySpinPass and first is not p and first is not second
        assert (first.vtype, first.prefix) == (Vtype.Spin, "q")
        assert t.Pipeline([t.BinarySpinPass(Vtype.Binary, None)]).passes[0].prefix is None
        pm = t.PassManager([pipeline])
        ir = pm.run(binaries_and_integer())
        assert names_and_ids(ir.model) == [("q_b", 0), ("n", 2), ("q_a", 3)]
        assert ir.cache.binary_spin_info().map == {"a": "q_a", "b": "q_b"}
        back = pm.backwards(Solution.from_dict({"q_a": 1, "q_b": -1, "n": 2}, model=ir.model), ir)
        assert back.samples[0].to_dict() == {"b": 1, "n": 2, "a": 0}
        assert list(back.obj_values) == [4.0]

    def test_the_given_model_and_the_results_stay_apart(self):
        # The run's copies share the given environment's variables until one
        # side changes them: a change on either side shows on that side only,
        # and the walk back evaluates on the model as it was given.
        m = binaries_and_integer()
        pm = t.PassManager([t.BinarySpinPass(Vtype.Spin, None)])
        ir = pm.run(m)
        m.add_variable("late")
        back = pm.backwards(Solution.from_dict({"s_a": -1, "s_b": 1, "n": 0}, model=ir.model), ir)
        assert back.samples[0].to_dict() == {"b": 0, "n": 0, "a": 1}
        assert list(back.obj_values) == [3.0]
        ir.model.add_variable("later")
        assert names_and_ids(m) == [("a", 0), ("b", 1), ("n", 2), ("late", 3)]
        assert names_and_ids(ir.model) == [("s_b", 0), ("later", 1), ("n", 2), ("s_a", 3)]
        with pytest.raises(core.errors.EvaluationError, match="not present in model: 'later'"):
            pm.backwards(Solution.from_dict({"s_a": -1, "s_b": 1, "n": 0, "later": 0}, model=ir.model), ir)
        again = pm.run(m)
        assert names_and_ids(again.model) == [("s_b", 0), ("s_late", 1), ("n", 2), ("s_a", 4)]

    def test_a_pass_in_a_list_is_a_copy(self):
        p = t.BinarySpinPass(Vtype.Spin, "q")
        pm = t.PassManager([p])
        del p
        assert t.PassManager([t.BinarySpinPass(Vtype.Spin, "q")]).run(binaries_and_integer()).model \
            .equal_contents(pm.run(binaries_and_integer()).model)


class TestBackwards:
    def test_spins_back_to_binaries(self):
        m = binaries_and_integer()
        pm = t.PassManager([t.BinarySpinPass(Vtype.Spin, None)])
        ir = pm.run(m)
        sol = Solution.from_dict({"s_a": -1, "s_b": 1, "n": 0}, model=ir.model)
        back = pm.backwards(sol, ir)
        assert back.variable_names == ["b", "n", "a"]
        assert back.samples[0]["a"] == 1
        assert back.samples[0]["b"] == 0
        assert back.samples[0].to_dict() == {"b": 0, "n": 0, "a": 1}
        assert list(back.obj_values) == [3.0]
        assert sol.variable_names == ["s_b", "n", "s_a"]

    @pytest.mark.parametrize("a, b", [(1, 1), (1, 0), (0, 1), (0, 0)])
    def test_round_trips(self, a, b):
        # binary -> spin -> binary: the spin solution of the binary model maps back to a, b.
        m = binaries_and_integer()
        there = t.PassManager([t.BinarySpinPass(Vtype.Spin, None)])
        ir = there.run(m)
        spins = {"s_a": 1 - 2 * a, "s_b": 1 - 2 * b, "n": 0}
        back = there.backwards(Solution.from_dict(spins, model=ir.model), ir)
        assert back.samples[0].to_dict() == {"b": b, "n": 0, "a": a}
        assert list(back.obj_values) == [3.0 * a + 2.0 * b]
        # spin -> binary -> spin on a spin model: q columns map back to the spins.
        s = Model()
        x, y = s.add_variable("x", Vtype.Spin), s.add_variable("y", Vtype.Spin)
        s.set_objective(x - 2 * y)
        back_pm = t.PassManager([t.BinarySpinPass(Vtype.Binary, "q")])
        ir2 = back_pm.run(s)
        back2 = back_pm.backwards(Solution.from_dict({"q_x": a, "q_y": b}, model=ir2.model), ir2)
        assert back2.samples[0].to_dict() == {"y": 1 - 2 * b, "x": 1 - 2 * a}
        assert list(back2.obj_values) == [(1 - 2 * a) - 2.0 * (1 - 2 * b)]

    def test_whole_columns(self):
        m = Model()
        a, b = m.add_variable("a"), m.add_variable("b")
        m.set_objective(a - b)
        pm = t.PassManager([t.BinarySpinPass(Vtype.Spin, None)])
        ir = pm.run(m)
        spins = [np.array([1, -1, -1], dtype=np.int8), np.array([-1, -1, 1], dtype=np.int8)]
        sol = Solution._build([Vtype.Spin, Vtype.Spin], ["s_b", "s_a"], spin_cols=spins, counts=[1, 2, 3])
        back = pm.backwards(sol, ir)
        assert back.variable_names == ["b", "a"]
        assert [r.to_dict() for r in back.samples] == [{"b": 0, "a": 1}, {"b": 1, "a": 1}, {"b": 1, "a": 0}]
        assert list(back.obj_values) == [1.0, 0.0, -1.0]
        assert list(back.counts) == [1, 2, 3]


# -- Exactness: the pass against the same rewrite done one variable at a time --

NAMES = ["v%d" % i for i in range(40)]


def random_model(seed):
    rng = random.Random(seed)
    m = Model("r", rng.choice([Sense.Min, Sense.Max]))
    kinds = [Vtype.Binary, Vtype.Spin, Vtype.Integer, Vtype.Real]
    variables = []
    for name in rng.sample(NAMES, rng.randint(4, 14)):
        variables.append(m.add_variable(name, rng.choice(kinds)))
    doomed = variables.pop(rng.randrange(len(variables)))

    def coefficient():
        return rng.choice([rng.uniform(-10, 10), rng.randint(-3, 3), 1 / 3, -2 / 7, 0.0,
                           rng.uniform(-1e-3, 1e-3), 123456.78901234567])

    def expression(terms):
        e = 0 * variables[0] + coefficient()
        for _ in range(terms):
            factors = rng.choices(variables, k=rng.choice([1, 1, 2, 2, 3, 4]))
            term = coefficient()
            for f in factors:
                term = term * f
            e = e + term
        return e

    m.set_objective(expression(rng.randint(0, 25)) + doomed)
    comparisons = [lambda e, r: e <= r, lambda e, r: e >= r, lambda e, r: e == r]
    for i in range(rng.randint(0, 5)):
        c = rng.choice(comparisons)(expression(rng.randint(0, 8)), coefficient())
        if rng.random() < 0.5:
            m.add_constraint(c, "k%d" % i)
        else:
            m.add_constraint(c)
    m.substitute(doomed, 0 * variables[0] + 1.5)
    return m


def one_by_one(m, vtype, prefix):
    """The pass's rewrite spelt out with add_variable and substitute."""
    old = Vtype.Binary if vtype == Vtype.Spin else Vtype.Spin
    coef, constant = (-0.5, 0.5) if vtype == Vtype.Spin else (-2.0, 1.0)
    for v in [v for v in m.variables() if v.vtype == old]:
        new = m.add_variable(prefix + "_" + v.name, vtype)
        m.substitute(v, coef * new + constant)
    return m


@pytest.mark.parametrize("seed", range(60))
@pytest.mark.parametrize("vtype, prefix", [(Vtype.Spin, "s"), (Vtype.Binary, "x")])
def test_same_as_one_substitution_after_the_other(seed, vtype, prefix):
    ir = t.PassManager([t.BinarySpinPass(vtype, None)]).run(random_model(seed))
    expected = one_by_one(random_model(seed), vtype, prefix)
    assert str(ir.model) == str(expected)
    assert ir.model.equal_contents(expected)
    assert names_and_ids(ir.model) == names_and_ids(expected)
