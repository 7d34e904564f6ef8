"""LP texts written by dimod (the real package) read as the problems they state."""

import random
import string

import dimod
import pytest

from orvane._core import Comparator, Sense, Vtype
from orvane._core.translator import LpTranslator
from qm_terms import dimod_terms, our_terms

VTYPES = {dimod.BINARY: Vtype.Binary, dimod.INTEGER: Vtype.Integer, dimod.REAL: Vtype.Real}
SENSES = {"<=": Comparator.Le, ">=": Comparator.Ge, "==": Comparator.Eq}
FIRST = [c for c in string.ascii_letters if c not in "eE"]
REST = string.ascii_letters + string.digits + "_"


def label(rng, taken):
    while True:
        text = rng.choice(FIRST) + "".join(rng.choice(REST) for _ in range(rng.randint(0, 7)))
        # Constraint names may not begin with "inf" or "nan" in any letter case.
        if text not in taken and not text.lower().startswith(("inf", "nan")):
            taken.add(text)
            return text


def coefficient(rng):
    """Non-zero, of both signs, whole or not, down to 1e-7."""
    magnitude = rng.choice([rng.randint(1, 9), round(rng.uniform(0.01, 100), rng.randint(1, 6)),
                            rng.uniform(1e-7, 1e-5), 10.0 ** -rng.randint(1, 7)])
    return magnitude if rng.random() < 0.5 else -magnitude


def random_cqm(seed):
    rng = random.Random(seed)
    cqm = dimod.ConstrainedQuadraticModel()
    taken = set()
    binaries, integers, reals = [], [], []
    for _ in range(rng.randint(3, 14)):
        name = label(rng, taken)
        kind = rng.choice("BIR")
        if kind == "B":
            binaries.append(dimod.Binary(name))
        elif kind == "I":
            if rng.random() < 0.5:
                integers.append(dimod.Integer(name))
            else:
                lower = rng.randint(-20, 5)
                integers.append(dimod.Integer(name, lower_bound=lower, upper_bound=lower + rng.randint(1, 40)))
        else:
            if rng.random() < 0.4:
                reals.append(dimod.Real(name))
            else:
                lower = round(rng.uniform(-50, 5), 3)
                reals.append(dimod.Real(name, lower_bound=lower, upper_bound=lower + round(rng.uniform(0.5, 1e3), 2)))
    every = binaries + integers + reals
    discrete = binaries + integers  # dimod allows no interactions of Real variables

    def expression(linear_terms, quadratic_terms):
        e = coefficient(rng) * rng.choice(every)
        for _ in range(linear_terms):
            e += coefficient(rng) * rng.choice(every)
        if discrete:
            for _ in range(quadratic_terms):
                e += coefficient(rng) * rng.choice(discrete) * rng.choice(discrete)
        return e

    cqm.set_objective(expression(rng.randint(0, 8), rng.randint(0, 6)) + rng.choice([0, coefficient(rng)]))
    for k in range(rng.randint(1, 8)):
        lhs = expression(rng.randint(0, 5), rng.randint(0, 3) if rng.random() < 0.5 else 0)
        sense = rng.choice(["<=", ">=", "=="])
        rhs = coefficient(rng)
        name = label(rng, taken) if rng.random() < 0.7 else None
        cqm.add_constraint(lhs, sense, rhs, label=name)
    return cqm


@pytest.mark.parametrize("seed", range(40))
def test_dimod_texts_read_as_the_same_problem(seed):
    cqm = random_cqm(seed)
    text = dimod.lp.dumps(cqm)
    m = LpTranslator.to_ek(text)

    assert m.sense == Sense.Min
    ours = {v.name: v for v in m.variables()}
    assert set(ours) == set(cqm.variables)
    for name in cqm.variables:
        v = ours[name]
        assert v.vtype == VTYPES[cqm.vartype(name)]
        if cqm.vartype(name) is not dimod.BINARY:
            # The limits dimod writes for its defaults are numbers too.
            assert (v.bounds.lower, v.bounds.upper) == (cqm.lower_bound(name), cqm.upper_bound(name))

    assert our_terms(m.objective) == dimod_terms(cqm.objective)
    assert [c.name for c in m.constraints] == list(cqm.constraints)
    for c in m.constraints:
        theirs = cqm.constraints[c.name]
        assert c.comparator == SENSES[theirs.sense.value]
        assert c.rhs == theirs.rhs - theirs.lhs.offset
        assert our_terms(c.lhs) == dimod_terms(theirs.lhs, offset=False)


def test_long_lines_that_dimod_breaks():
    cqm = dimod.ConstrainedQuadraticModel()
    xs = [dimod.Binary(f"x{i}") for i in range(60)]
    ns = [dimod.Integer(f"n{i}", upper_bound=9) for i in range(20)]
    cqm.set_objective(sum((i + 0.5) * x for i, x in enumerate(xs)) + sum(ns[i] * ns[i + 1] for i in range(19)))
    cqm.add_constraint(sum(xs) + sum(n * n for n in ns) <= 30, label="wide")
    text = dimod.lp.dumps(cqm)
    assert max(len(line) for line in text.splitlines()) < 90 and text.count("\n") > 20
    m = LpTranslator.to_ek(text)
    assert our_terms(m.objective) == dimod_terms(cqm.objective)
    assert our_terms(m.constraints["wide"].lhs) == dimod_terms(cqm.constraints["wide"].lhs, offset=False)
    assert [v.name for v in m.variables()] == [f"x{i}" for i in range(60)] + [f"n{i}" for i in range(20)]


def test_dimod_reads_the_same_text():
    """The oracle agrees: dimod's own reader takes the text back unchanged."""
    cqm = random_cqm(123)
    again = dimod.lp.loads(dimod.lp.dumps(cqm))
    assert dimod_terms(again.objective) == dimod_terms(cqm.objective)
