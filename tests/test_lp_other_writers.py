"""LP files that other tools write (SCIP through pyscipopt, HiGHS through
highspy, PuLP; the real packages; GLPK, Debian's glpsol) read by
`LpTranslator.to_ek` as the problems those tools hold: the same variables,
types and bounds, and at random points the same objective value and the same
feasibility as the writer's own model evaluates.

Each problem is a random linear MIP, feasible at a point it is built around.
Data are integers and halves, so every evaluation is exact. The shapes the
writers use are all there: fixed variables ('x = 4'), lone lower bounds
('-3 <= x'), upper bounds only ('-inf <= x <= 4'), free variables, bounds
lines that restate a Binary variable's domain ('0 <= b <= 1', 'b <= 1'),
empty sections (HiGHS's 'semi').
"""

import math
import random
import subprocess
from dataclasses import dataclass, field

import highspy
import pulp
import pyscipopt
import pytest

from orvane._core import Model, Sense, Solution, Unbounded, Vtype
from orvane._core.translator import LpTranslator

INF = math.inf
KINDS = {"B": Vtype.Binary, "I": Vtype.Integer, "C": Vtype.Real}
PROBLEMS = 100


@dataclass
class Problem:
    """A linear MIP: variables (name, kind "B"/"I"/"C", lower, upper), the
    objective's coefficients and constant, constraints (name, {variable:
    coefficient}, sense "<=", ">=" or "=", right-hand side), and the point it
    is feasible at."""

    maximize: bool
    variables: list = field(default_factory=list)
    objective: dict = field(default_factory=dict)
    constant: float = 0.0
    constraints: list = field(default_factory=list)
    point: dict = field(default_factory=dict)


def random_problem(seed, constant=True):
    rng = random.Random(seed)
    p = Problem(maximize=rng.random() < 0.5)
    for i in range(rng.randint(2, 10)):
        kind = rng.choice("BIC")
        name = f"{kind.lower()}{i}"
        if kind == "B":
            lower, upper = 0, 1
        else:
            low, high = rng.randint(-9, 2), rng.randint(3, 9)
            if kind == "C":
                low, high = low - rng.randint(0, 1) / 2, high + rng.randint(0, 1) / 2
            # (SCIP turns an Integer variable within [0, 1] into a Binary one,
            # and a fixed Binary variable is refused: none is fixed at 0 or 1.)
            fixed = low if low not in (0, 1) else -4
            lower, upper = rng.choice([(low, high), (fixed, fixed), (low, INF), (-INF, high), (-INF, INF), (0, INF)])
        p.variables.append((name, kind, lower, upper))
        low = max(lower, -10)
        high = min(upper, 10)
        if kind == "C":
            p.point[name] = rng.randint(math.ceil(2 * low), math.floor(2 * high)) / 2
        else:
            p.point[name] = rng.randint(math.ceil(low), math.floor(high))
    names = [v[0] for v in p.variables]
    for name in rng.sample(names, rng.randint(1, len(names))):
        p.objective[name] = rng.choice([-1, 1]) * rng.randint(1, 9)
    if constant and rng.random() < 0.5:
        p.constant = rng.randint(-20, 20)
    for k in range(rng.randint(1, 6)):
        terms = {n: rng.choice([-1, 1]) * rng.randint(1, 6) for n in rng.sample(names, rng.randint(1, min(5, len(names))))}
        at = sum(c * p.point[n] for n, c in terms.items())
        sense = rng.choice(["<=", ">=", "="])
        rhs = at + rng.randint(0, 4) if sense == "<=" else at - rng.randint(0, 4) if sense == ">=" else at
        p.constraints.append((f"c{k}", terms, sense, rhs))
    return p


def random_points(seed, p, count=5):
    """The point the problem is built around, then points anywhere within the bounds."""
    rng = random.Random(seed)
    points = [p.point]
    for _ in range(count - 1):
        point = {}
        for name, kind, lower, upper in p.variables:
            low, high = max(lower, -10), min(upper, 10)
            if kind == "C":
                point[name] = rng.randint(math.ceil(2 * low), math.floor(2 * high)) / 2
            else:
                point[name] = rng.randint(math.ceil(low), math.floor(high))
        points.append(point)
    return points


def ours(m, point):
    """Our model's objective value and feasibility at `point`."""
    row = Solution.from_dict({v.name: point[v.name] for v in m.variables()}, model=m)[0]
    return row.obj_value, bool(row.feasible)


def check_variables(m, p):
    """Every variable of ours is the writer's, with its kind and bounds (a
    writer may leave out a variable that no line needs)."""
    theirs = {name: (kind, lower, upper) for name, kind, lower, upper in p.variables}
    for v in m.variables():
        kind, lower, upper = theirs[v.name]
        if kind == "I" and (lower, upper) == (0, 1) and v.vtype == Vtype.Binary:
            continue  # how SCIP and HiGHS write an Integer variable within [0, 1]
        assert v.vtype == KINDS[kind], v.name
        if kind == "B":
            continue
        ours_lower = -INF if isinstance(v.bounds.lower, Unbounded) else v.bounds.lower
        ours_upper = INF if isinstance(v.bounds.upper, Unbounded) else v.bounds.upper
        assert (ours_lower, ours_upper) == (lower, upper), v.name
    used = set(p.objective) | {n for _, terms, _, _ in p.constraints for n in terms}
    assert used <= {v.name for v in m.variables()}


# -- SCIP ----------------------------------------------------------------------

def scip_model(p):
    s = pyscipopt.Model()
    s.hideOutput()
    xs = {}
    for name, kind, lower, upper in p.variables:
        xs[name] = s.addVar(name, vtype=kind, lb=None if lower == -INF else lower, ub=None if upper == INF else upper)
    s.setObjective(pyscipopt.quicksum(c * xs[n] for n, c in p.objective.items()) + p.constant,
                   "maximize" if p.maximize else "minimize")
    for name, terms, sense, rhs in p.constraints:
        lhs = pyscipopt.quicksum(c * xs[n] for n, c in terms.items())
        s.addCons(lhs <= rhs if sense == "<=" else lhs >= rhs if sense == ">=" else lhs == rhs, name)
    return s


def scip_at(s, point):
    sol = s.createSol()
    for v in s.getVars():
        s.setSolVal(sol, v, point[v.name])
    return s.getSolObjVal(sol), bool(s.checkSol(sol, printreason=False, completely=True, original=True))


@pytest.mark.parametrize("chunk", range(4))
def test_scip_files(chunk, tmp_path):
    for seed in range(chunk * PROBLEMS // 4, (chunk + 1) * PROBLEMS // 4):
        p = random_problem(seed)
        s = scip_model(p)
        path = tmp_path / f"scip{seed}.lp"
        s.writeProblem(str(path), verbose=False)
        m = LpTranslator.to_ek(path)
        check_variables(m, p)
        for point in random_points(seed, p):
            assert ours(m, point) == scip_at(s, point), (seed, point, path.read_text())
        s.freeProb()


# -- HiGHS ---------------------------------------------------------------------

def highs_model(p):
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    index = {}
    for k, (name, kind, lower, upper) in enumerate(p.variables):
        h.addVar(-highspy.kHighsInf if lower == -INF else lower, highspy.kHighsInf if upper == INF else upper)
        h.passColName(k, name)
        if kind != "C":
            h.changeColIntegrality(k, highspy.HighsVarType.kInteger)
        index[name] = k
    for name, c in p.objective.items():
        h.changeColCost(index[name], c)
    h.changeObjectiveOffset(p.constant)
    if p.maximize:
        h.changeObjectiveSense(highspy.ObjSense.kMaximize)
    for row, (name, terms, sense, rhs) in enumerate(p.constraints):
        lower = rhs if sense in (">=", "=") else -highspy.kHighsInf
        upper = rhs if sense in ("<=", "=") else highspy.kHighsInf
        h.addRow(lower, upper, len(terms), [index[n] for n in terms], list(terms.values()))
        h.passRowName(row, name)
    return h


def highs_at(h, point):
    """The objective and feasibility that HiGHS's model states, read back from it."""
    lp = h.getLp()
    x = [point[name] for name in lp.col_names_]
    objective = lp.offset_ + sum(c * v for c, v in zip(lp.col_cost_, x))
    feasible = all(low <= v <= high for low, v, high in zip(lp.col_lower_, x, lp.col_upper_))
    feasible &= all(v == round(v) for v, kind in zip(x, lp.integrality_) if kind == highspy.HighsVarType.kInteger)
    activity = [0.0] * lp.num_row_
    matrix = lp.a_matrix_
    for col in range(lp.num_col_):  # stored by column
        for k in range(matrix.start_[col], matrix.start_[col + 1]):
            activity[matrix.index_[k]] += matrix.value_[k] * x[col]
    feasible &= all(low <= a <= high for low, a, high in zip(lp.row_lower_, activity, lp.row_upper_))
    return objective, feasible


@pytest.mark.parametrize("chunk", range(4))
def test_highs_files(chunk, tmp_path):
    for seed in range(chunk * PROBLEMS // 4, (chunk + 1) * PROBLEMS // 4):
        p = random_problem(seed + 1000)
        h = highs_model(p)
        path = tmp_path / f"highs{seed}.lp"
        h.writeModel(str(path))
        m = LpTranslator.to_ek(path)
        check_variables(m, p)
        for point in random_points(seed, p):
            assert ours(m, point) == highs_at(h, point), (seed, point, path.read_text())


# -- PuLP ----------------------------------------------------------------------

def pulp_model(p):
    """PuLP writes no objective constant, so the problems have none."""
    q = pulp.LpProblem("mip", pulp.LpMaximize if p.maximize else pulp.LpMinimize)
    cats = {"B": "Binary", "I": "Integer", "C": "Continuous"}
    xs = {name: q.add_variable(name, None if lower == -INF else lower, None if upper == INF else upper, cats[kind])
          for name, kind, lower, upper in p.variables}
    q += pulp.lpSum(c * xs[n] for n, c in p.objective.items())
    for name, terms, sense, rhs in p.constraints:
        lhs = pulp.lpSum(c * xs[n] for n, c in terms.items())
        q += (lhs <= rhs if sense == "<=" else lhs >= rhs if sense == ">=" else lhs == rhs), name
    return q, xs


def pulp_at(q, xs, point):
    for name, x in xs.items():
        x.setInitialValue(point[name])
    feasible = all(c.valid(0) for c in q.constraints()) and all(x.valid(0) for x in xs.values())
    return q.objective.value(), feasible


@pytest.mark.parametrize("chunk", range(4))
def test_pulp_files(chunk, tmp_path):
    for seed in range(chunk * PROBLEMS // 4, (chunk + 1) * PROBLEMS // 4):
        p = random_problem(seed + 2000, constant=False)
        q, xs = pulp_model(p)
        path = tmp_path / f"pulp{seed}.lp"
        q.writeLP(str(path))
        m = LpTranslator.to_ek(path)
        check_variables(m, p)
        for point in random_points(seed, p):
            assert ours(m, point) == pulp_at(q, xs, point), (seed, point, path.read_text())


# -- GLPK ----------------------------------------------------------------------

def our_model(p):
    m = Model("mip", Sense.Max if p.maximize else Sense.Min)
    xs = {}
    for name, kind, lower, upper in p.variables:
        if kind == "B":
            xs[name] = m.add_variable(name)
        else:
            xs[name] = m.add_variable(name, KINDS[kind], lower=Unbounded if lower == -INF else lower,
                                      upper=Unbounded if upper == INF else upper)
    m.objective = sum(c * xs[n] for n, c in p.objective.items()) + p.constant
    for name, terms, sense, rhs in p.constraints:
        lhs = sum(c * xs[n] for n, c in terms.items())
        m.add_constraint(lhs <= rhs if sense == "<=" else lhs >= rhs if sense == ">=" else lhs == rhs, name)
    return m


@pytest.mark.parametrize("chunk", range(4))
def test_glpk_files(chunk, tmp_path):
    """glpsol reads our file and writes its own, which lists a column without
    a nonzero and without bounds of its own as '+ 0 x' in the objective: it
    is a variable all the same, and a solution over every column fits."""
    unused = 0
    for seed in range(chunk * PROBLEMS // 4, (chunk + 1) * PROBLEMS // 4):
        p = random_problem(seed + 3000, constant=False)  # glpsol refuses an objective constant
        m = our_model(p)
        ours_path, path = tmp_path / f"ours{seed}.lp", tmp_path / f"glpk{seed}.lp"
        LpTranslator.from_ek(m, ours_path)
        subprocess.run(["glpsol", "--lp", str(ours_path), "--wlp", str(path)], capture_output=True, check=True)
        text = path.read_text()
        used = set(p.objective) | {n for _, terms, _, _ in p.constraints for n in terms}
        unused += sum(name not in used and kind != "B" and (lower, upper) == (0, INF)
                      for name, kind, lower, upper in p.variables)
        back = LpTranslator.to_ek(path)
        assert {v.name for v in back.variables()} == {v.name for v in m.variables()}, text
        for point in random_points(seed, p):
            expected = Solution.from_dict(point, model=m)[0]
            row = Solution.from_dict(point, model=back)[0]
            assert (row.obj_value, row.feasible) == (expected.obj_value, expected.feasible), (seed, point, text)
    assert unused > 0  # the files hold such columns
