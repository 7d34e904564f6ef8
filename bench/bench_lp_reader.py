"""LP reading: `LpTranslator.to_ek(path)` beside HiGHS (`highspy.Highs.readModel`)
and SCIP (`pyscipopt.Model.readProblem`) on the same file, and beside
`dimod.lp.loads` on the same text.

W9, the problem at T terms: n = T / 7 variables (in turn Binary, Integer in
[-10, 100] and Real with lower bound -5.5), an objective with a linear term
on every variable and n constraints of 6 linear terms each (of the three
senses in turn), written as an LP file by `LpTranslator.from_ek`. Each row is
ours / peer in CPU time, the shortest of a few runs with ours and the peer
alternated (bench/timing.py), beside the aim 0.8; then the scaling of ours
in nanoseconds per term from 10^5 to 10^7 terms.

The dimod rows read the problem of bench_lp_reader's earlier form (a third
each Binary, Integer and Real; n quadratic objective terms; n constraints of
5 terms) as text written by `dimod.lp.dumps`, from text and from a file.
Timing only; nothing here is a test.

    python bench/bench_lp_reader.py [T ...]      W9 sizes (default 1e4 1e5 1e6 1e7)
    python bench/bench_lp_reader.py --dimod [n ...]  (default 1e4)
"""

import os
import sys
import tempfile
import time

import dimod
import highspy
import numpy as np
import pyscipopt

from orvane._core import Model, Sense, Vtype
from orvane._core.translator import LpTranslator
from orvane._core.utils import quicksum
from timing import aim_line, best_of, ratio, side_by_side, sized

AIM = 0.8


def repeats(terms):
    return 7 if terms <= 10**4 else 5 if terms <= 10**5 else 3 if terms <= 10**6 else 2


# -- W9 ------------------------------------------------------------------------

def w9_model(terms, seed=9):
    rng = np.random.default_rng(seed)
    n = terms // 7
    m = Model("w9", Sense.Min)
    xs = []
    for i in range(n):
        if i % 3 == 0:
            xs.append(m.add_variable(f"b{i}"))
        elif i % 3 == 1:
            xs.append(m.add_variable(f"n{i}", Vtype.Integer, lower=-10, upper=100))
        else:
            xs.append(m.add_variable(f"r{i}", Vtype.Real, lower=-5.5))
    coefficients = (rng.integers(1, 1000, 7 * n) / 8 * rng.choice([-1, 1], 7 * n)).tolist()
    picks = rng.integers(0, n, (n, 6)).tolist()
    m.objective = quicksum([c * x for c, x in zip(coefficients[:n], xs)])
    k = n
    for j, row in enumerate(picks):
        lhs = quicksum([coefficients[k + t] * xs[i] for t, i in enumerate(row)])
        k += 6
        sense = j % 3
        m.add_constraint(lhs <= j % 17 if sense == 0 else lhs >= -(j % 17) if sense == 1 else lhs == j % 5)
    return m


def highs_read(path):
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.readModel(path)
    return h


def scip_read(path):
    s = pyscipopt.Model()
    s.hideOutput()
    s.readProblem(path)
    return s


def w9(sizes):
    per_term = {}
    with tempfile.TemporaryDirectory() as folder:
        for terms in sizes:
            path = os.path.join(folder, f"w9_{terms}.lp")
            start = time.perf_counter()
            LpTranslator.from_ek(w9_model(terms), path)
            print(f"-- W9 {terms:.0e} terms: {os.path.getsize(path) / 1e6:.1f} MB "
                  f"(made in {time.perf_counter() - start:.1f} s)", flush=True)
            ours, highs, model, h = side_by_side(lambda: LpTranslator.to_ek(path), lambda: highs_read(path),
                                                 repeats(terms))
            assert model.num_constraints == terms // 7 and h.getNumRow() == terms // 7
            del model, h
            print(aim_line(f"W9 to_ek(path) {terms:.0e} terms vs HiGHS readModel", ours, highs, AIM, "HiGHS"),
                  flush=True)
            best = ours
            ours, scip, model, s = side_by_side(lambda: LpTranslator.to_ek(path), lambda: scip_read(path),
                                                repeats(terms))
            assert s.getNConss() == terms // 7
            del model, s
            print(aim_line(f"W9 to_ek(path) {terms:.0e} terms vs SCIP readProblem", ours, scip, AIM, "SCIP"),
                  flush=True)
            per_term[terms] = min(best, ours) / terms
            os.remove(path)
    scaled = [t for t in sorted(per_term) if t >= 10**5]
    if len(scaled) > 1:
        print("W9 scaling of to_ek(path): " + ", ".join(f"{t:.0e} terms {per_term[t] * 1e9:.0f} ns/term"
                                                          for t in scaled)
              + f"; {scaled[-1]:.0e} / {scaled[0]:.0e} per term {per_term[scaled[-1]] / per_term[scaled[0]]:.2f}")


# -- dimod ---------------------------------------------------------------------

def dimod_cqm(n, quadratic=True):
    """A third each Binary, Integer and Real; n quadratic objective terms (none when not `quadratic`); n
    constraints of 5 terms."""
    rng = np.random.default_rng(5)
    third = n // 3
    binaries = [f"b{k}" for k in range(third)]
    integers = [f"n{k}" for k in range(third)]
    reals = [f"r{k}" for k in range(n - 2 * third)]
    cqm = dimod.ConstrainedQuadraticModel()
    cqm.add_variables("BINARY", binaries)
    cqm.add_variables("INTEGER", integers, lower_bound=-10, upper_bound=100)
    cqm.add_variables("REAL", reals, lower_bound=-5.5, upper_bound=1e6)
    names = binaries + integers + reals
    discrete = binaries + integers

    def coefficients(size):
        return (rng.integers(1, 1000, size) / 8 * rng.choice([-1, 1], size)).tolist()

    objective = list(zip(names, coefficients(n)))
    pairs = rng.integers(0, len(discrete), (n, 2)).tolist()
    products = [(discrete[i], discrete[j], c) for (i, j), c in zip(pairs, coefficients(n)) if i != j]
    cqm.set_objective(objective + products if quadratic else objective)
    picks = rng.integers(0, n, (n, 5)).tolist()
    senses = ["<=", ">=", "=="]
    for k, row in enumerate(picks):
        terms = {names[i]: c for i, c in zip(row, coefficients(5))}
        cqm.add_constraint_from_iterable(list(terms.items()), senses[k % 3], rhs=float(k % 17), label=f"c{k}")
    return cqm


def row(name, seconds, size, reference=None):
    shown = ratio(seconds, reference) if reference else ""
    print(f"{name:40s} {seconds:9.3f} {size / 1e6 / seconds:9.1f} {shown}")


def against_dimod(sizes):
    print(f"{'LP reading':40s} {'seconds':>9s} {'MB/s':>9s}")
    for n in sizes:
        start = time.perf_counter()
        text = dimod.lp.dumps(dimod_cqm(n))
        size = len(text.encode())
        print(f"-- {n} variables, {n} constraints: {size / 1e6:.1f} MB of LP text "
              f"(made by dimod in {time.perf_counter() - start:.1f} s)")
        t_text, model = best_of(lambda: LpTranslator.to_ek(text), 3)
        assert model.num_constraints == n
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "bench.lp")
            with open(path, "w") as f:
                f.write(text)
            t_file, _ = best_of(lambda: LpTranslator.to_ek(path), 3)
        t_dimod, cqm = best_of(lambda: dimod.lp.loads(text), 3)
        assert len(cqm.constraints) == n
        row("to_ek, text", t_text, size, t_dimod)
        row("to_ek, file", t_file, size, t_dimod)
        row("dimod.lp.loads, text", t_dimod, size)


def main():
    args = sys.argv[1:]
    if args[:1] == ["--dimod"]:
        against_dimod([int(float(a)) for a in args[1:]] or sized([10**4], [10**3]))
        return
    w9([int(float(a)) for a in args] or sized([10**4, 10**5, 10**6, 10**7], [10**4]))
    against_dimod(sized([10**4], [10**3]))


if __name__ == "__main__":
    main()
