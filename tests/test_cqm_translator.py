"""CqmTranslator: dimod constrained quadratic models (the real package) into models and back."""
import os
import random
import string

import dimod
import numpy as np
import pytest

import orvane._core as core
from orvane._core import Comparator, Environment, Model, Sense, Unbounded, Vtype
from orvane._core.errors import TranslationError
from orvane._core.translator import CqmTranslator, LpTranslator
from qm_terms import dimod_terms, our_terms

to_ek = CqmTranslator.to_ek
from_ek = CqmTranslator.from_ek

VTYPES = {dimod.BINARY: Vtype.Binary, dimod.INTEGER: Vtype.Integer, dimod.REAL: Vtype.Real}
COMPARATORS = {"<=": Comparator.Le, ">=": Comparator.Ge, "==": Comparator.Eq}
# The limits dimod takes for a side that is not bounded.
INTEGER_LIMIT = 2.0**53 - 1
REAL_LIMIT = 1e30


def mixed_model():
    env = Environment()
    m = Model(env=env, name="mixed")
    x = m.add_variable("x", vtype=Vtype.Binary)
    n = m.add_variable("n", vtype=Vtype.Integer, lower=-3, upper=12)
    k = m.add_variable("k", vtype=Vtype.Integer)
    r = m.add_variable("r", vtype=Vtype.Real, upper=7.5)
    s = m.add_variable("s", vtype=Vtype.Real, lower=Unbounded, upper=20)
    q = m.add_variable("q", vtype=Vtype.Integer, lower=Unbounded, upper=Unbounded)
    m.set_objective(2 * x * n - 1.5 * n * k + 0.25 * r + s - x + q * q + 4)
    m.add_constraint(x + n + k <= 9, "cap")
    m.add_constraint(r - 2 * s >= -1)
    m.add_constraint(n - k == 0, "tie")
    return m


class TestFromEk:
    def test_mixed_model(self):
        m = mixed_model()
        cqm = from_ek(m)
        assert isinstance(cqm, dimod.ConstrainedQuadraticModel)
        assert set(cqm.variables) == {"x", "n", "k", "r", "s", "q"}
        for v in m.variables():
            assert VTYPES[cqm.vartype(v.name)] == v.vtype
        bounds = {v: (cqm.lower_bound(v), cqm.upper_bound(v)) for v in cqm.variables}
        assert bounds == {"x": (0.0, 1.0), "n": (-3.0, 12.0), "k": (0.0, INTEGER_LIMIT), "r": (0.0, 7.5),
                          "s": (-REAL_LIMIT, 20.0), "q": (-INTEGER_LIMIT, INTEGER_LIMIT)}
        assert dimod_terms(cqm.objective) == our_terms(m.objective)
        assert list(cqm.constraints) == ["cap", "c1", "tie"]
        for key, c in zip(cqm.constraints, m.constraints):
            theirs = cqm.constraints[key]
            assert COMPARATORS[theirs.sense.value] == c.comparator
            assert theirs.rhs - theirs.lhs.offset == c.rhs
            assert dimod_terms(theirs.lhs, offset=False) == our_terms(c.lhs)
        # The model is read, not changed.
        assert m.name == "mixed" and len(m.constraints) == 3

    def test_spin_variable(self):
        m = Model(env=Environment())
        s = m.add_variable("s", vtype=Vtype.Spin)
        m.set_objective(2 * s)
        with pytest.raises(TranslationError) as info:
            from_ek(m)
        assert str(info.value) == "error encountered during translation: LP files cannot contain variables of type SPIN"

    @pytest.mark.parametrize("variable, constraint", [
        ("free", "c"), ("Free", "c"), ("infeasible", "c"), ("Inf1", "c"), ("nanny", "c"), ("NaNa", "c"),
        ("x", "st"), ("x", "End"), ("x", "Bounds"), ("x", "bin"), ("x", "general"), ("x", "sos"),
    ])
    def test_names_dimod_refuses(self, variable, constraint):
        """Our text of the model is written, and dimod's reader refuses it."""
        m = Model("m")
        y, v = m.add_variable("y", Vtype.Real), m.add_variable(variable, Vtype.Integer, upper=5)
        m.objective = y + 2 * v
        m.add_constraint(y + v <= 3, constraint)
        back = LpTranslator.to_ek(LpTranslator.from_ek(m))
        assert {v.name for v in back.variables()} == {"y", variable}
        assert [c.name for c in back.constraints] == [constraint]
        with pytest.raises(ValueError) as info:
            from_ek(m)
        assert type(info.value) is ValueError

    def test_argument_type(self):
        with pytest.raises(TypeError) as from_cqm:
            from_ek(5)
        with pytest.raises(TypeError) as from_lp:
            LpTranslator.from_ek(5)
        assert str(from_cqm.value) == str(from_lp.value) == (
            "argument 'model': 'int' object cannot be converted to 'Model'")


FIRST = [c for c in string.ascii_letters if c not in "eE"]
REST = string.ascii_letters + string.digits + "_"


def label(rng, taken):
    while True:
        text = rng.choice(FIRST) + "".join(rng.choice(REST) for _ in range(rng.randint(0, 7)))
        if text not in taken and not text.lower().startswith(("inf", "nan")):
            taken.add(text)
            return text


def random_cqm(seed):
    rng = random.Random(seed)
    cqm = dimod.ConstrainedQuadraticModel()
    taken = set()
    variables, discrete = [], []
    for _ in range(rng.randint(3, 12)):
        name = label(rng, taken)
        kind = rng.choice("BIR")
        if kind == "B":
            variables.append(dimod.Binary(name))
            discrete.append(variables[-1])
        elif kind == "I":
            lower = rng.randint(-20, 5)
            variables.append(dimod.Integer(name, lower_bound=lower, upper_bound=lower + rng.randint(1, 40)))
            discrete.append(variables[-1])
        else:
            variables.append(dimod.Real(name, lower_bound=round(rng.uniform(-50, 0), 2)))

    def coefficient():
        c = rng.choice([rng.randint(1, 9), round(rng.uniform(0.01, 100), 3), 10.0 ** -rng.randint(1, 7)])
        return c if rng.random() < 0.5 else -c

    def expression(linear_terms, quadratic_terms):
        e = coefficient() * rng.choice(variables)
        for _ in range(linear_terms):
            e += coefficient() * rng.choice(variables)
        for _ in range(quadratic_terms if discrete else 0):
            e += coefficient() * rng.choice(discrete) * rng.choice(discrete)
        return e

    cqm.set_objective(expression(rng.randint(1, 6), rng.randint(0, 4)) + rng.choice([0, coefficient()]))
    for _ in range(rng.randint(0, 6)):
        cqm.add_constraint(expression(rng.randint(0, 4), 0), rng.choice(["<=", ">=", "=="]), coefficient(),
                           label=label(rng, taken) if rng.random() < 0.7 else None)
    return cqm


class TestToEk:
    @pytest.mark.parametrize("seed", range(12))
    def test_random_cqms(self, seed):
        cqm = random_cqm(seed)
        m = to_ek(cqm)
        assert isinstance(m, Model) and m.sense == Sense.Min
        ours = {v.name: v for v in m.variables()}
        # The reader creates variables in the order the text first names them.
        assert set(ours) == set(cqm.variables)
        for name in cqm.variables:
            assert ours[name].vtype == VTYPES[cqm.vartype(name)]
            if cqm.vartype(name) is not dimod.BINARY:
                assert (ours[name].bounds.lower, ours[name].bounds.upper) == (
                    cqm.lower_bound(name), cqm.upper_bound(name))
        assert our_terms(m.objective) == dimod_terms(cqm.objective)
        assert [c.name for c in m.constraints] == list(cqm.constraints)
        for c in m.constraints:
            theirs = cqm.constraints[c.name]
            assert c.comparator == COMPARATORS[theirs.sense.value]
            assert c.rhs == theirs.rhs - theirs.lhs.offset
            assert our_terms(c.lhs) == dimod_terms(theirs.lhs, offset=False)

    def test_each_call_makes_a_new_environment(self):
        cqm = random_cqm(0)
        assert to_ek(cqm).environment != to_ek(cqm).environment

    def test_small_coefficient(self):
        cqm = dimod.ConstrainedQuadraticModel()
        x = dimod.Real("x", upper_bound=3)
        cqm.set_objective(1e-05 * x)
        assert "1e-05 x" in dimod.lp.dumps(cqm)
        m = to_ek(cqm)
        assert [v.name for v in m.variables()] == ["x"]
        assert m.objective.get_linear(m.environment.get_variable("x")) == 1e-05
        assert "e" not in m.environment

    def test_round_trip_through_both_directions(self):
        m = to_ek(from_ek(mixed_model()))
        assert our_terms(m.objective) == our_terms(mixed_model().objective)
        assert [c.name for c in m.constraints] == ["cap", "c1", "tie"]

    @pytest.mark.parametrize("given", [
        dimod.BinaryQuadraticModel({"a": 1.0}, {}, 0.0, "BINARY"), {}, None,
    ])
    def test_refused_objects(self, given):
        with pytest.raises(TypeError) as info:
            to_ek(given)
        assert str(info.value) == f"Expected cqm to be of type CQM, received: {type(given)}"

    @pytest.mark.parametrize("seed", range(4))
    def test_feasibility_cqm(self, seed):
        # dimod writes no objective section for a zero objective: the model minimises zero.
        cqm = random_cqm(seed)
        cqm.set_objective(0 * dimod.Binary("unused"))
        cqm.add_constraint(dimod.Binary("x") + dimod.Integer("n", upper_bound=5) <= 3, label="cap")
        text = dimod.lp.dumps(cqm)
        assert "Minimize" not in text and "Maximize" not in text
        m = to_ek(cqm)
        assert m.sense == Sense.Min
        assert list(m.objective.items()) == [] and m.objective.num_variables == 0
        assert [c.name for c in m.constraints] == list(cqm.constraints)
        for c in m.constraints:
            theirs = cqm.constraints[c.name]
            assert c.comparator == COMPARATORS[theirs.sense.value]
            assert our_terms(c.lhs) == dimod_terms(theirs.lhs, offset=False)
        # LP text without an objective section is still refused as such.
        with pytest.raises(TranslationError) as info:
            LpTranslator.to_ek(text)
        assert str(info.value) == "error encountered during translation: must have an objective in model"

    @pytest.mark.parametrize("names", [["bin"], ["st", "x"], ["Max", "n"], ["pwl", "gen", "semi"]])
    def test_variables_named_as_keywords(self, names):
        # dimod writes them first on a line of its lists, where LP readers take a keyword for a header.
        cqm = dimod.ConstrainedQuadraticModel()
        xs = [dimod.Binary(names[0])] + [dimod.Integer(n, upper_bound=5) for n in names[1:]]
        cqm.set_objective(sum((k + 2) * x for k, x in enumerate(xs)))
        m = to_ek(cqm)
        assert [(v.name, v.vtype) for v in m.variables()] == [
            (n, Vtype.Binary if k == 0 else Vtype.Integer) for k, n in enumerate(names)]
        assert our_terms(m.objective) == {n: k + 2.0 for k, n in enumerate(names)}

    def test_a_file_named_like_the_text_is_not_read(self, tmp_path, monkeypatch):
        cqm = dimod.ConstrainedQuadraticModel()
        cqm.set_objective(3 * dimod.Binary("x"))
        text = dimod.lp.dumps(cqm)
        monkeypatch.chdir(tmp_path)
        # A file of that very name, holding another problem.
        with open(text, "w") as f:
            f.write("Minimize\n obj: 5 y\nBinary\n y\nEnd\n")
        assert os.path.exists(text)
        m = to_ek(cqm)
        assert [v.name for v in m.variables()] == ["x"]
        assert our_terms(m.objective) == {"x": 3.0}

    def test_dimod_errors_pass_through(self, monkeypatch):
        def refuse(cqm):
            raise RuntimeError("no text today")

        monkeypatch.setattr(dimod.lp, "dumps", refuse)
        with pytest.raises(RuntimeError, match="^no text today$"):
            to_ek(random_cqm(1))


def test_class():
    with pytest.raises(TypeError) as info:
        CqmTranslator()
    assert str(info.value) == "No constructor defined for CqmTranslator"
    with pytest.raises(TypeError):
        type("Sub", (CqmTranslator,), {})
    assert CqmTranslator.__module__ == "orvane._core.translator"
    assert from_ek.__text_signature__ == "(model)"
    assert to_ek.__text_signature__ == "(cqm)"
    names = core.translator.__all__
    assert names.index("BqmTranslator") + 1 == names.index("CqmTranslator")
