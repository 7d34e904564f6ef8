"""Building expressions: orvane against dimod's symbolic building, in one run.

Prints, per workload, our time, dimod's time and the ratio ours / dimod
(below 1 means we are faster), both sides on the same sizes. Timing only;
nothing here is a test.
"""

import sys
import time

import dimod

from orvane._core import Environment, Expression, Variable
import orvane._core as _core
from timing import sized

N = sized(100_000, 1_000)
M = sized(1_000, 30)


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def orvane_rows():
    env = Environment()
    xs = [Variable(f"x{i}", env=env) for i in range(N)]
    ys = xs[:M]

    def iadd_linear():
        e = Expression(env)
        for i, x in enumerate(xs):
            e += 1.5 * x

    def builtin_sum():
        sum(1.5 * x for x in xs[: N // 10])

    def quicksum_linear():
        _core.utils.quicksum(1.5 * x for x in xs)

    def iadd_pairs():
        e = Expression(env)
        for i in range(M):
            xi = ys[i]
            for j in range(i + 1, M):
                e += 0.5 * xi * ys[j]

    rows = {"e += c*x[i] (n=1e5)": iadd_linear, "sum(c*x[i]) (n=1e4)": builtin_sum,
            "quicksum(c*x[i]) (n=1e5)": quicksum_linear, "e += q*x[i]*x[j] (499,500 pairs)": iadd_pairs}
    if not hasattr(_core.utils, "quicksum"):
        del rows["quicksum(c*x[i]) (n=1e5)"]
    return rows


def dimod_rows():
    xs = [dimod.Binary(f"x{i}") for i in range(N)]
    ys = xs[:M]

    def iadd_linear():
        e = dimod.BinaryQuadraticModel("BINARY")
        for x in xs:
            e += 1.5 * x

    def builtin_sum():
        # dimod's sum() copies the growing model at every step: both sides
        # run this row on a tenth of the terms so that it ends.
        sum(1.5 * x for x in xs[: N // 10])

    def quicksum_linear():
        dimod.quicksum(1.5 * x for x in xs)

    def iadd_pairs():
        e = dimod.BinaryQuadraticModel("BINARY")
        for i in range(M):
            xi = ys[i]
            for j in range(i + 1, M):
                e += 0.5 * xi * ys[j]

    return {"e += c*x[i] (n=1e5)": iadd_linear, "sum(c*x[i]) (n=1e4)": builtin_sum,
            "quicksum(c*x[i]) (n=1e5)": quicksum_linear, "e += q*x[i]*x[j] (499,500 pairs)": iadd_pairs}


def main():
    ours, theirs = orvane_rows(), dimod_rows()
    print(f"{'workload':40s} {'orvane s':>10s} {'dimod s':>10s} {'ours/dimod':>10s}")
    for name, fn in ours.items():
        t_ours = timed(fn)
        t_theirs = timed(theirs[name])
        print(f"{name:40s} {t_ours:10.3f} {t_theirs:10.3f} {t_ours / t_theirs:10.3f}")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
