"""LP reading: `LpTranslator.to_ek` from text and from a file, beside
`dimod.lp.loads` of the same text, in one run.

The problem at n variables (a third each Binary, Integer and Real): an
objective with a linear term on every variable and n quadratic terms among
the Binary and Integer variables, and n constraints of 5 linear terms each
(of the three senses in turn), written as LP text by `dimod.lp.dumps`.
Prints seconds (best of a few runs), MB/s of LP text and dimod's time over
ours. Timing only; nothing here is a test.

    python bench/bench_lp_reader.py [n ...]     (default: 10^4 10^5 10^6)
"""

import os
import sys
import tempfile
import time

import dimod
import numpy as np

from orvane._core.translator import LpTranslator
from timing import best_of, ratio

REPEAT = 3


def problem_cqm(n, quadratic=True):
    """The problem as a dimod CQM; without its quadratic objective terms when not `quadratic`."""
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


def problem_text(n):
    return dimod.lp.dumps(problem_cqm(n))


def row(name, seconds, size, reference=None):
    shown = ratio(seconds, reference) if reference else ""
    print(f"{name:40s} {seconds:9.3f} {size / 1e6 / seconds:9.1f} {shown}")


def main():
    sizes = [int(float(a)) for a in sys.argv[1:]] or [10**4, 10**5, 10**6]
    print(f"{'LP reading':40s} {'seconds':>9s} {'MB/s':>9s} {'dimod/us':>9s}")
    for n in sizes:
        start = time.perf_counter()
        text = problem_text(n)
        size = len(text.encode())
        print(f"-- {n} variables, {n} constraints: {size / 1e6:.1f} MB of LP text "
              f"(made by dimod in {time.perf_counter() - start:.1f} s)")
        repeat = 1 if n >= 10**6 else REPEAT
        t_text, model = best_of(lambda: LpTranslator.to_ek(text), repeat)
        assert model.num_constraints == n
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "bench.lp")
            with open(path, "w") as f:
                f.write(text)
            t_file, _ = best_of(lambda: LpTranslator.to_ek(path), repeat)
        t_dimod, cqm = best_of(lambda: dimod.lp.loads(text), repeat)
        assert len(cqm.constraints) == n
        row("to_ek, text", t_text, size, t_dimod)
        row("to_ek, file", t_file, size, t_dimod)
        row("dimod.lp.loads, text", t_dimod, size)


if __name__ == "__main__":
    main()
