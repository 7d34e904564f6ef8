"""Our LP files read by other LP readers as the problems we wrote: dimod's
reader and SCIP's (the real packages), our own, and the CBC and GLPK solvers
(the real programs, from Debian's coinor-cbc and glpk-utils), which must also
agree on the optimum that `Model.evaluate` gives for CBC's solution."""

import math
import random
import re
import subprocess

import dimod
import pyscipopt
import pytest

from orvane._core import Constant, Linear, Model, Quadratic, Sense, Solution, Unbounded, Vtype
from orvane._core.translator import LpTranslator
from qm_terms import our_terms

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
    # CBC 2.10.8's preprocessing answers wrongly on some valid files.
    run("cbc", str(path), "preprocess", "off", "solve", "printingOptions", "all", "solution", str(out))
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


# -- Round trips through our reader, dimod's and SCIP's --------------------------
#
# Coefficients, bounds and values are multiples of 1/8 and small: every sum is
# exact, so the four evaluations agree to the bit. Quadratic terms join two
# different Binary or Integer variables (dimod refuses interactions of Real
# variables, SCIP a square written 'x ^ 2'); a Binary x * x is x.


def eighths(rng, low, high):
    return rng.randint(low * 8, high * 8) / 8


def random_round_trip_model(seed):
    rng = random.Random(seed)
    m = Model(f"trip{seed}", rng.choice([Sense.Min, Sense.Max]))
    variables = []
    # The reader creates Binary, then Integer, then Real variables.
    kinds = sorted((rng.choice([Vtype.Binary, Vtype.Integer, Vtype.Real]) for _ in range(rng.randint(2, 9))),
                   key=[Vtype.Binary, Vtype.Integer, Vtype.Real].index)
    for i, kind in enumerate(kinds):
        if kind == Vtype.Binary:
            variables.append(m.add_variable(f"b{i}"))
            continue
        low, high = rng.randint(-6, 0), rng.randint(1, 6)
        if kind == Vtype.Real:
            low, high = low - rng.randint(0, 7) / 8, high + rng.randint(0, 7) / 8
        lower, upper = rng.choice([(low, high), (low, Unbounded), (Unbounded, high), (Unbounded, Unbounded)])
        variables.append(m.add_variable(f"{PREFIX[kind.name]}{i}", kind, lower=lower, upper=upper))
    discrete = [v for v in variables if v.vtype != Vtype.Real]

    def coefficient():
        return rng.choice([-1, 1]) * rng.randint(1, 40) / 8

    def pair():
        a, b = rng.sample(discrete, 2) if len(discrete) > 1 else (discrete[0], discrete[0])
        return a, (b if a.vtype == Vtype.Binary or a is not b else a)

    def expression(linear, quadratic, cancelled):
        e = 0 * variables[0]  # zero terms are not written
        for _ in range(linear):
            e += coefficient() * rng.choice(variables)
        for _ in range(quadratic if discrete else 0):
            a, b = pair()
            if a is not b or a.vtype == Vtype.Binary:
                e += coefficient() * a * b
        for _ in range(cancelled):  # terms that cancel: a quadratic part may be left with zeros only
            c, v = coefficient(), rng.choice(variables)
            if discrete and rng.random() < 0.7:
                a, b = pair()
                if a is not b or a.vtype == Vtype.Binary:
                    e = e + c * a * b - c * a * b
            else:
                e = e + c * v - c * v
        return e

    objective = expression(rng.randint(0, 5), rng.randint(0, 4), rng.randint(0, 2))
    if rng.random() < 0.2:
        objective = expression(0, 0, rng.randint(0, 2))  # an empty objective
    m.objective = objective + rng.choice([0, coefficient()])
    for k in range(rng.randint(0, 5)):
        lhs = coefficient() * rng.choice(variables) + expression(rng.randint(0, 3), rng.randint(0, 2),
                                                                 rng.randint(0, 1))
        if not our_terms(lhs) or all(b == 0 for key, b in our_terms(lhs).items() if key != ()):
            continue  # no reader takes an empty side
        rhs = eighths(rng, -10, 10)
        constraint = [lhs <= rhs, lhs >= rhs, lhs == rhs][rng.randint(0, 2)]
        m.add_constraint(constraint, f"k{k}" if rng.random() < 0.5 else None)
    # SCIP refuses a file that lists under Binaries a variable no term holds.
    used = set()
    for e in [m.objective] + [c.lhs for c in m.constraints]:
        for key, b in our_terms(e).items():
            if b != 0:
                used.update([key] if isinstance(key, str) else key)
    for v in variables:
        if v.vtype == Vtype.Binary and v.name not in used:
            m.add_constraint(1 * v <= 1, f"use_{v.name}")
    return m


def random_point(rng, m):
    """A value for every variable within its bounds."""
    point = {}
    for v in m.variables():
        if v.vtype == Vtype.Binary:
            point[v.name] = rng.randint(0, 1)
            continue
        low = -8 if isinstance(v.bounds.lower, Unbounded) else v.bounds.lower
        high = 8 if isinstance(v.bounds.upper, Unbounded) else v.bounds.upper
        if v.vtype == Vtype.Integer:
            point[v.name] = rng.randint(math.ceil(low), math.floor(high))
        else:
            point[v.name] = rng.randint(math.ceil(low * 8), math.floor(high * 8)) / 8
    return point


def terms_value(terms, point):
    total = 0.0
    for key, c in terms.items():
        factors = [key] if isinstance(key, str) else list(key)
        if isinstance(key, frozenset) and len(key) == 1:
            factors *= 2  # a square
        total += c * math.prod(point[name] for name in factors)
    return total


SATISFIED = {"<=": lambda v: v <= 0, ">=": lambda v: v >= 0, "==": lambda v: v == 0}
COMPARATOR_TEXT = {"Le": "<=", "Ge": ">=", "Eq": "=="}


def ours_at(m, point):
    """Our evaluation: objective, each constraint's (lhs - rhs, satisfied), feasibility."""
    row = Solution.from_dict(point, model=m)[0]
    sides = [(terms_value(our_terms(c.lhs), point) - c.rhs, bool(flag))
             for c, flag in zip(m.constraints, row.constraints)]
    return row.obj_value, sides, bool(row.feasible)


def dimod_at(cqm, point, sense):
    objective = cqm.objective.energy(point)
    sides = []
    for c in cqm.constraints.values():
        value = c.lhs.energy(point) - c.rhs
        sides.append((value, SATISFIED[c.sense.value](value)))
    # dimod's reader minimises: a maximised objective comes back negated.
    return (-objective if sense == Sense.Max else objective), sides, all(ok for _, ok in sides)


def scip_activity(scip, cons, point):
    if cons.isLinear():
        return sum(c * point[name] for name, c in scip.getValsLinear(cons).items()), 0.0
    bilinear, squares, linear = scip.getTermsQuadratic(cons)
    total = sum(c * point[x.name] * point[y.name] for x, y, c in bilinear)
    total += sum(sq * point[x.name] ** 2 + lin * point[x.name] for x, sq, lin in squares)
    own = 0.0  # the coefficient of the objective's own variable, where SCIP made one
    for x, c in linear:
        if x.name in point:
            total += c * point[x.name]
        else:
            own += c
    return total, own


def scip_at(scip, point, comparators):
    """SCIP's model at `point`: its objective (a quadratic one is a constraint
    on a variable of SCIP's own), each constraint's (activity - rhs, satisfied)."""
    values = dict(point)
    constraints = []
    for cons in scip.getConss():
        activity, own = scip_activity(scip, cons, point)
        if own:
            values["__objective__"] = -activity / own
            constraints.append(None)
            continue
        constraints.append((cons, activity))
    objective = scip.getObjoffset()
    for term, c in scip.getObjective().terms.items():
        name = term.vartuple[0].name
        objective += c * values[name if name in point else "__objective__"]
    sides = []
    for entry, comparator in zip([e for e in constraints if e is not None], comparators):
        cons, activity = entry
        lhs, rhs = scip.getLhs(cons), scip.getRhs(cons)
        bound = rhs if comparator == "<=" else lhs
        sides.append((activity - bound, lhs <= activity <= rhs))
    return objective, sides, all(ok for _, ok in sides)


@pytest.mark.parametrize("chunk", range(10))
def test_round_trips_evaluate_the_same(chunk, tmp_path):
    """200 models written by from_ek, read back by to_ek, dimod and SCIP."""
    rng = random.Random(chunk)
    for seed in range(chunk * 20, chunk * 20 + 20):
        m = random_round_trip_model(seed)
        path = tmp_path / f"trip{seed}.lp"
        LpTranslator.from_ek(m, path)
        text = path.read_text()
        back = LpTranslator.to_ek(path)
        cqm = dimod.lp.loads(text)
        scip = pyscipopt.Model()
        scip.hideOutput()
        scip.readProblem(str(path))

        assert [(v.name, v.vtype, repr(v.bounds)) for v in back.variables()] == [
            (v.name, v.vtype, repr(v.bounds)) for v in m.variables()]
        assert [c.name for c in back.constraints] == [c.name or f"c{k}" for k, c in enumerate(m.constraints)]
        assert set(cqm.variables) == {v.name for v in m.variables()}
        assert {v.name for v in scip.getVars()} >= {v.name for v in m.variables()}
        comparators = [COMPARATOR_TEXT[c.comparator.name] for c in m.constraints]
        assert [c.sense.value for c in cqm.constraints.values()] == comparators
        expected_scip_sense = "maximize" if m.sense == Sense.Max else "minimize"
        assert scip.getObjectiveSense() == expected_scip_sense
        for _ in range(5):
            point = random_point(rng, m)
            expected = ours_at(m, point)
            assert ours_at(back, point) == expected, (seed, text)
            assert dimod_at(cqm, point, m.sense) == expected, (seed, text)
            assert scip_at(scip, point, comparators) == expected, (seed, text)
        scip.freeProb()


# -- Names and long lines, with SCIP and HiGHS as the reference -------------------
#
# test_lp_other_readers describes a file as SCIP, HiGHS and our reader read it:
# its sense, variables (integrality, bounds), linear objective and linear
# constraints. A file of ours must read alike in all three, and as the model
# written; SCIP and HiGHS may refuse only what the README names.

from orvane._core.errors import TranslationError  # noqa: E402
from test_lp_other_readers import highs, ours, scip  # noqa: E402


def read_by(reader, path):
    """A reader's description of the file, or None when it refuses the file."""
    try:
        return reader(path)
    except (OSError, AssertionError):  # SCIP raises, highs() asserts the status
        return None


def as_written(m, text):
    """Our reader takes `text` back as `m`."""
    back = LpTranslator.to_ek(text)
    return (back.name == m.name and back.sense == m.sense
            and sorted((v.name, v.vtype.name, repr(v.bounds)) for v in back.variables())
            == sorted((v.name, v.vtype.name, repr(v.bounds)) for v in m.variables())
            and str(back.objective) == str(m.objective)
            and [c.name for c in back.constraints] == [c.name or f"c{k}" for k, c in enumerate(m.constraints)]
            and [str(c) for c in back.constraints] == [str(c) for c in m.constraints])


def placeholder_text(build, name):
    """The text an earlier build wrote for the model build(name), which this
    one refuses: the text of build("zqzqz") with the name put in its place."""
    return re.sub(r"\bzqzqz\b", lambda _: name, LpTranslator.from_ek(build("zqzqz")))


def objective_of(name, vtype=Vtype.Real):
    m = Model("m")
    x = m.add_variable("x", Vtype.Real)
    v = m.add_variable(name, vtype)
    m.objective = x + 2 * v
    m.add_constraint(x - v >= -4, "c1")
    return m


def listed(name, vtype=Vtype.Binary):
    """The name alone on the first line of its list, after another name on the second."""
    m = Model("m")
    first = m.add_variable(name, vtype)
    others = [m.add_variable("w" * 86 + str(k), vtype) for k in range(2)]
    second = m.add_variable(name + "_" if name.isascii() else "n", vtype)
    m.objective = first + sum(others) + second
    return m


def constraint_named(name):
    m = Model("m")
    x, y = m.add_variable("x", Vtype.Real), m.add_variable("y", Vtype.Real)
    m.objective = x + y
    m.add_constraint(x >= 0, "c0")
    m.add_constraint(-2 * x + y >= 1, name)
    m.add_constraint(1 * y <= 5, "c2")
    return m


# The names the writer refuses: as an earlier build wrote them, SCIP or HiGHS
# read another model, or refuse the file (our reader, for the comma).
REFUSED = [
    # Keywords, anywhere in a line for SCIP, at the start of one for HiGHS.
    ("End", objective_of), ("bin", objective_of), ("St", lambda n: objective_of(n, Vtype.Integer)),
    ("MINIMUM", objective_of), ("Generals", listed), ("sos", listed), ("int", objective_of),
    ("maximise", listed), ("Bound", lambda n: listed(n, Vtype.Integer)), ("semis", objective_of),
    # Numbers.
    ("Inf", objective_of), ("nan", objective_of), ("infinity", listed),
    # Constraint names.
    ("st x", constraint_named), ("End here", constraint_named), ("subject to", constraint_named),
    ("a:b", constraint_named), ("a\\b", constraint_named), ("a-1", constraint_named), ("Obj+", constraint_named),
    ("e[", constraint_named), ("a<=b", constraint_named), ("a ", constraint_named), ("c" * 65536, constraint_named),
]


def renamed(description, old, new):
    """A reader's description with the name `old` written `new`."""
    if isinstance(description, dict):
        return {(new if k == old else k): renamed(v, old, new) for k, v in description.items()}
    if isinstance(description, tuple):
        return tuple(renamed(part, old, new) for part in description)
    return description


@pytest.mark.parametrize("name, build", REFUSED, ids=lambda v: repr(v)[:24] if isinstance(v, str) else "")
def test_refused_names_are_read_as_another_model(name, build, tmp_path):
    """The writer refuses the name; the text an earlier build wrote for it
    SCIP or HiGHS read as another model, or refuse."""
    with pytest.raises(TranslationError):
        LpTranslator.from_ek(build(name))
    path = tmp_path / "earlier.lp"
    path.write_text(placeholder_text(build, name))
    written = renamed(ours(LpTranslator.from_ek(build("zqzqz"))), "zqzqz", name)
    assert read_by(scip, path) != written or read_by(highs, path) != written


def long_name_after_a_decimal():
    m = Model("m")
    v, y = m.add_variable("v" * 85, Vtype.Real), m.add_variable("y", Vtype.Real)
    m.objective = 2.5 * v + y
    return m, (" obj: 2.5 ", " obj: 2.\n 5 ")


def comma_name_after_a_long_one():
    m = Model("m")
    a, _, b = (m.add_variable(name, Vtype.Integer, upper=9) for name in ("a" * 85, "p,q", "b"))
    m.objective = a + b
    return m, (f" {'a' * 85} \n p,q b", f" {'a' * 85} p,\n q b")


@pytest.mark.parametrize("build", [long_name_after_a_decimal, comma_name_after_a_long_one])
def test_no_number_or_name_is_parted(build, tmp_path):
    """Now and as an earlier build broke the line inside '2.5' or 'p,q'."""
    m, (now, earlier) = build()
    text = LpTranslator.from_ek(m)
    assert now in text and as_written(m, text)
    path = tmp_path / "now.lp"
    path.write_text(text)
    written = ours(text)
    assert scip(path) == written == highs(path)
    path.write_text(text.replace(now, earlier))
    assert read_by(scip, path) != written and read_by(highs, path) != written


# Random models with awkward names: keywords in every letter case, ",", long
# names after decimal coefficients (the objective breaks between them),
# constraint names with ":", "\\", signs, brackets, blanks and keywords.

WORDS = ["min", "Maximize", "minimise", "minimum", "st", "bounds", "bound", "bin", "binaries", "gen", "generals",
         "integer", "int", "semi", "semis", "sos", "end", "inf", "infinity", "nan", "free", "subject", "to", "such",
         "that", "lazy", "constraints", "user", "cuts", "gencons", "pwl", "continuous", "e", "e5", "obj", "sos1", "st1"]
CONSTRAINT_NAMES = ["a b", "c 1", "a:b", "a\\b", "a ", "st x", "End here", "a,b", "a[1]", "a^2", "a*b", "a+b", "a-b",
                    "a<b", "a/b", "a.b", "\u00e9t\u00e9", "a\u00a0b", "a\x01b", "s.t. x", "subject to", "x st", "a\tb",
                    "st", "End", "q#2", "free x", "Lazy Constraints", "b]", "ST. 1", "sub to"]
MODEL_NAMES = ["m", "my model", "Model", "", " lead", "trail ", "a\\b", "x: y", "End"]
REFUSAL = re.compile(r"error encountered during translation: LP files cannot contain the (variable|constraint|model) "
                     r"name '(.*)': .+", re.S)


def in_some_case(rng, word):
    return "".join(c.upper() if rng.random() < 0.5 else c for c in word)


def awkward_model(seed):
    rng = random.Random(seed)
    odd, constraint_odd = rng.choice([0.0, 0.0, 0.02, 0.1]), rng.choice([0.0, 0.2, 0.5])
    m = Model(rng.choice(MODEL_NAMES) if rng.random() < 0.15 else f"m{seed}", rng.choice([Sense.Min, Sense.Max]))
    taken = set()

    def variable_name():
        r = rng.random()
        if r < odd:
            return in_some_case(rng, rng.choice(WORDS))
        if r < odd + 0.03:
            return rng.choice("abpq") + "," + rng.choice("xyz,") + rng.choice(["", "1", ",b"])
        if r < odd + 0.2:
            return rng.choice("abvw") + "".join(rng.choice("abcxyz0123456789_,") for _ in range(rng.randint(30, 100)))
        return rng.choice("abcdnrvxyzABXYZe") + "".join(rng.choice("abcxyz019_") for _ in range(rng.randint(0, 5)))

    def constraint_name():
        r = rng.random()
        if r < constraint_odd:
            name = rng.choice(CONSTRAINT_NAMES)
            return in_some_case(rng, name) if name.isascii() else name
        if r < constraint_odd * 1.3:
            return (in_some_case(rng, rng.choice(WORDS)) + rng.choice([" ", "\t", "-", "[", "^", "]", ".", "\u00a0", ""])
                    + rng.choice(["x", "1", "", "y z"]))
        return rng.choice("dkw") + "".join(rng.choice("abc012_") for _ in range(rng.randint(0, 6)))

    variables = []
    kinds = sorted((rng.choice([Vtype.Binary, Vtype.Integer, Vtype.Real]) for _ in range(rng.randint(2, 30))),
                   key=[Vtype.Binary, Vtype.Integer, Vtype.Real].index)
    for kind in kinds:
        name = variable_name()
        while name in taken:
            name = variable_name()
        taken.add(name)
        if kind == Vtype.Binary:
            variables.append(m.add_variable(name))
        else:
            lower, upper = rng.choice([Unbounded, 0, rng.randint(-9, 3), -2.5]), rng.choice([Unbounded, rng.randint(4, 40), 7.5])
            variables.append(m.add_variable(name, kind, lower=lower, upper=upper))

    def coefficient():
        value = rng.choice([rng.randint(1, 9), rng.randint(1, 79) / 8, 2.5, 0.125])
        return value if rng.random() < 0.5 else -value

    plain = [v for v in variables if "," not in v.name] or variables
    objective = 0 * variables[0]
    for v in variables:  # a name with "," in the objective now and then
        if v in plain or rng.random() < 0.1:
            objective += coefficient() * v
    m.objective = objective
    names = set()
    for _ in range(rng.randint(0, 6)):
        lhs = coefficient() * rng.choice(plain)
        for _ in range(rng.randint(0, 5)):
            lhs += coefficient() * rng.choice(plain)
        if not any(b for key, b in our_terms(lhs).items() if key != ()):
            continue
        name = constraint_name() if rng.random() < 0.8 else None
        if name in names or (name and (name[:3].lower() in ("inf", "nan") or not name[0].isalpha())):
            name = None
        names.add(name)
        rhs = rng.randint(-40, 40) / 8
        m.add_constraint([lhs <= rhs, lhs >= rhs, lhs == rhs][rng.randint(0, 2)], name)
    return m


def refusal_is_named(m, reader):
    """Whether the README names why `reader` refuses our file of `m`."""
    names = [c.name or "" for c in m.constraints]
    if any(re.search(r"[ \t\v\f\]^*]", name) for name in names):
        return True  # SCIP and HiGHS: constraint names with white space, "]", "^" or "*"
    if reader is highs:
        return any(re.search(r"[\x00-\x1f\x7f]", name) for name in names)  # HiGHS: control characters
    used = {key for e in [m.objective] + [c.lhs for c in m.constraints] for key, b in our_terms(e).items() if b}
    return any(v.vtype == Vtype.Binary and v.name not in used for v in m.variables())  # SCIP: an unused Binary


@pytest.mark.parametrize("chunk", range(8))
def test_awkward_names_are_refused_or_read_back_everywhere(chunk, tmp_path):
    """Each model is refused with a named reason, or read back as written by
    us, and by SCIP and HiGHS unless the README names why they refuse it."""
    path = tmp_path / "awkward.lp"
    refused = written = 0
    for seed in range(chunk * 40, chunk * 40 + 40):
        m = awkward_model(seed)
        try:
            text = LpTranslator.from_ek(m)
        except TranslationError as e:
            match = REFUSAL.fullmatch(str(e))
            assert match, str(e)
            names = {"variable": [v.name for v in m.variables()],
                     "constraint": [c.name for c in m.constraints if c.name], "model": [m.name]}[match[1]]
            named = match[2]
            assert any(n == named or (named.endswith("...") and n.startswith(named[:-3])) for n in names), str(e)
            refused += 1
            continue
        written += 1
        assert as_written(m, text), (seed, text)
        path.write_text(text)
        expected = ours(text)
        for reader in (scip, highs):
            theirs = read_by(reader, path)
            assert theirs == expected or (theirs is None and refusal_is_named(m, reader)), (seed, reader, text)
    assert refused and written
