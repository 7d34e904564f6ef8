"""Our LP files read by other LP readers as the problems we wrote: dimod's
reader (the real package), and the CBC and GLPK solvers (the real programs,
from Debian's coinor-cbc and glpk-utils), which must also agree on the
optimum that `Model.evaluate` gives for CBC's solution."""

import math
import random
import re
import subprocess

import dimod
import pytest

from orvane._core import Constant, Linear, Model, Quadratic, Sense, Solution, Unbounded, Vtype
from orvane._core.translator import LpTranslator

# Keyed by the names of our types and comparators (their objects are not hashable).
VARTYPES = {"Binary": dimod.BINARY, "Integer": dimod.INTEGER, "Real": dimod.REAL}
SENSES = {"Le": "<=", "Ge": ">=", "Eq": "=="}
PREFIX = {"Binary": "b", "Integer": "n", "Real": "r"}
# dimod's stand-ins for an unbounded side.
DIMOD_LIMITS = {"Integer": 2.0**53 - 1, "Real": 1e30}


def terms(expression, scale=1.0):
    """{name: c, (a, b): c (sorted), (): offset} of our expression."""
    out = {}
    for marker, bias in expression.items():
        match marker:
            case Linear(v):
                out[v.name] = scale * bias
            case Quadratic(a, b):
                out[tuple(sorted((a.name, b.name)))] = scale * bias
            case Constant():
                out[()] = scale * bias
    return out


def dimod_terms(qm, offset=True):
    out = {v: b for v, b in qm.iter_linear() if b}
    out.update({tuple(sorted((u, v))): b for u, v, b in qm.iter_quadratic() if b})
    if offset and qm.offset:
        out[()] = qm.offset
    return out


def bounds_of_every_shape(rng):
    return rng.choice([(rng.randint(-9, 0), rng.randint(1, 9)), (rng.randint(-9, 3), Unbounded),
                       (Unbounded, rng.randint(-3, 9)), (Unbounded, Unbounded)])


# -- dimod ---------------------------------------------------------------------

def coefficient(rng):
    value = rng.choice([rng.randint(1, 9), round(rng.uniform(0.01, 100), rng.randint(1, 6)),
                        10.0 ** -rng.randint(1, 7)])
    return value if rng.random() < 0.5 else -value


def random_quadratic_model(seed):
    rng = random.Random(seed)
    m = Model(f"dimod{seed}", rng.choice([Sense.Min, Sense.Max]))
    kinds = sorted((rng.choice([Vtype.Binary, Vtype.Integer, Vtype.Real]) for _ in range(rng.randint(3, 10))),
                   key=[Vtype.Binary, Vtype.Integer, Vtype.Real].index)
    variables = []
    for i, kind in enumerate(kinds):
        name = f"{PREFIX[kind.name]}{i}_{rng.randint(0, 99)}"
        if kind == Vtype.Binary:
            variables.append(m.add_variable(name))
        else:
            lower, upper = bounds_of_every_shape(rng)
            variables.append(m.add_variable(name, kind, lower=lower, upper=upper))
    discrete = [v for v in variables if v.vtype != Vtype.Real]  # dimod allows no Real interactions

    def expression(linear, quadratic):
        e = coefficient(rng) * rng.choice(variables)
        for _ in range(linear):
            e += coefficient(rng) * rng.choice(variables)
        for _ in range(quadratic if discrete else 0):
            e += coefficient(rng) * rng.choice(discrete) * rng.choice(discrete)
        return e

    m.objective = expression(rng.randint(0, 6), rng.randint(1, 5)) + rng.choice([0, coefficient(rng)])
    for k in range(rng.randint(1, 6)):
        lhs = expression(rng.randint(0, 4), rng.choice([0, rng.randint(1, 3)]))
        rhs = coefficient(rng)
        constraint = {0: lhs <= rhs, 1: lhs >= rhs, 2: lhs == rhs}[k % 3]
        m.add_constraint(constraint, f"k{k}" if rng.random() < 0.5 else None)
    return m


@pytest.mark.parametrize("seed", range(30))
def test_dimod_reads_the_model_we_wrote(seed):
    m = random_quadratic_model(seed)
    cqm = dimod.lp.loads(LpTranslator.from_ek(m))

    ours = {v.name: v for v in m.variables()}
    assert set(cqm.variables) == set(ours)
    for name, v in ours.items():
        assert cqm.vartype(name) == VARTYPES[v.vtype.name]
        if v.vtype == Vtype.Binary:
            continue
        limit = DIMOD_LIMITS[v.vtype.name]
        lower = -limit if isinstance(v.bounds.lower, Unbounded) else v.bounds.lower
        upper = limit if isinstance(v.bounds.upper, Unbounded) else v.bounds.upper
        assert (cqm.lower_bound(name), cqm.upper_bound(name)) == (lower, upper), name

    # dimod's reader minimises: a maximised objective comes back negated.
    assert dimod_terms(cqm.objective) == terms(m.objective, -1.0 if m.sense == Sense.Max else 1.0)
    assert len(cqm.constraints) == len(m.constraints)
    for key, c in zip(cqm.constraints, m.constraints):
        assert key == (c.name or key)
        theirs = cqm.constraints[key]
        assert theirs.sense.value == SENSES[c.comparator.name]
        assert theirs.rhs - theirs.lhs.offset == c.rhs
        assert dimod_terms(theirs.lhs, offset=False) == terms(c.lhs)


# -- CBC and GLPK ----------------------------------------------------------------

BOX = 30  # every variable lies in [-BOX, BOX] by constraints, so every problem has an optimum


def random_milp(seed):
    """A small linear MILP with integer data, feasible by construction: the
    constraints hold at a random integer point."""
    rng = random.Random(seed)
    m = Model(f"milp{seed}", rng.choice([Sense.Min, Sense.Max]))
    variables, point = [], {}
    for i in range(rng.randint(3, 9)):
        kind = rng.choice([Vtype.Binary, Vtype.Integer, Vtype.Real])
        if kind == Vtype.Binary:
            v = m.add_variable(f"b{i}")
            point[v.name] = rng.randint(0, 1)
        else:
            lower, upper = bounds_of_every_shape(rng)
            v = m.add_variable(f"{'n' if kind == Vtype.Integer else 'r'}{i}", kind, lower=lower, upper=upper)
            low = -BOX if lower is Unbounded else lower
            high = BOX if upper is Unbounded else upper
            point[v.name] = rng.randint(low, high)
            if lower is Unbounded:
                m.add_constraint(1 * v >= -BOX, f"floor_{v.name}")
            if upper is Unbounded:
                m.add_constraint(1 * v <= BOX, f"ceiling_{v.name}")
        variables.append(v)

    def value(pairs):
        return sum(c * point[v.name] for c, v in pairs)

    for k in range(rng.randint(1, 5)):
        chosen = rng.sample(variables, rng.randint(2, min(4, len(variables))))
        pairs = [(rng.choice([-1, 1]) * rng.randint(1, 6), v) for v in chosen]
        lhs = sum(c * v for c, v in pairs)
        at = value(pairs)
        match rng.randint(0, 2):
            case 0:
                m.add_constraint(lhs <= at + rng.randint(0, 5), f"le{k}")
            case 1:
                m.add_constraint(lhs >= at - rng.randint(0, 5))
            case _:
                m.add_constraint(lhs == at)
    m.objective = sum(rng.choice([-1, 1]) * rng.randint(1, 9) * v for v in variables)  # no constant: GLPK refuses one
    return m


def run(*args):
    done = subprocess.run(list(args), capture_output=True, text=True, timeout=60, check=False)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def glpk_optimum(path, tmp_path):
    report = tmp_path / "glpk.txt"
    run("glpsol", "--lp", str(path), "-o", str(report))
    text = report.read_text()
    assert re.search(r"^Status:\s+(INTEGER )?OPTIMAL$", text, re.M), text
    return float(re.search(r"^Objective:\s+obj = (\S+)", text, re.M).group(1))


def cbc_solution(path, tmp_path):
    """CBC's optimum and the value of every column it reports."""
    out = tmp_path / "cbc.txt"
    run("cbc", str(path), "solve", "printingOptions", "all", "solution", str(out))
    first, *rows = out.read_text().splitlines()
    assert first.startswith("Optimal - objective value "), first
    # Rows first, then columns; each block counts from 0.
    entries = [row.replace("**", " ").split()[:3] for row in rows]
    start = max(i for i, entry in enumerate(entries) if entry[0] == "0")
    return float(first.rsplit(maxsplit=1)[1]), {name: float(value) for _, name, value in entries[start:]}


def evaluated_objective(m, values):
    """Model.evaluate of one row holding CBC's values (missing columns: 0)."""
    names = [v.name for v in m.variables()]
    types = [v.vtype for v in m.variables()]
    columns = {"Binary": [], "Integer": [], "Real": []}
    for name, kind in zip(names, types):
        x = values.get(name, 0.0)
        columns[kind.name].append([x if kind == Vtype.Real else round(x)])
    solution = Solution._build(types, names, binary_cols=columns["Binary"], int_cols=columns["Integer"],
                               real_cols=columns["Real"], sense=m.sense)
    return float(m.evaluate(solution).obj_values[0])


@pytest.mark.parametrize("seed", range(25))
def test_cbc_and_glpk_solve_the_model_we_wrote(seed, tmp_path):
    m = random_milp(seed)
    path = tmp_path / "milp.lp"
    LpTranslator.from_ek(m, path)

    check = run("glpsol", "--lp", str(path), "--check")
    assert f"{len(m.variables())} columns" in check and "error" not in check.lower(), check
    glpk = glpk_optimum(path, tmp_path)
    cbc, values = cbc_solution(path, tmp_path)
    assert set(values) <= {v.name for v in m.variables()}
    assert math.isclose(cbc, glpk, rel_tol=1e-9, abs_tol=1e-9), (cbc, glpk)
    # CBC prints its values to six or so decimals.
    assert math.isclose(evaluated_objective(m, values), cbc, rel_tol=1e-7, abs_tol=1e-4)
