"""Filtering and statistics of solutions, beside dimod and NumPy in one run:
filter(lambda r: r.obj_value < t) on 10^5 rows x 1,000 Binary columns beside
dimod.SampleSet.filter with the same predicate on its rows; filter_feasible()
and the three statistics on 10^6 rows beside the NumPy one-liners over the
same arrays. Prints seconds (best of a few runs). Timing only; nothing here
is a test.
"""


import dimod
import numpy as np

from orvane._core import Solution, Vtype
from timing import best_of, ratio, sized

REPEAT = 3


def filter_bench():
    rows, cols = sized((100_000, 1_000), (100, 10))
    rng = np.random.default_rng(11)
    samples = rng.integers(0, 2, size=(rows, cols), dtype=np.uint8)
    objs = rng.normal(0.0, 1.0, rows)
    solution = Solution._build([Vtype.Binary] * cols, binary_cols=samples.T, obj_values=objs)
    sampleset = dimod.SampleSet.from_samples(samples, vartype="BINARY", energy=objs)
    t = 0.0
    t_ours, kept = best_of(lambda: solution.filter(lambda r: r.obj_value < t))
    t_dimod, theirs = best_of(lambda: sampleset.filter(lambda d: d.energy < t))
    t_calls, _ = best_of(lambda: [o < t for o in objs.tolist()])
    assert len(kept) == len(theirs)
    print(f"filter on {rows} rows x {cols} Binary columns ({len(kept)} kept)")
    print(f"  Solution.filter                {t_ours * 1e3:8.2f} ms  ({t_ours / rows * 1e9:6.0f} ns per row)")
    print(f"  dimod SampleSet.filter         {t_dimod * 1e3:8.2f} ms  ({ratio(t_ours, t_dimod)})")
    print(f"  the comparisons alone          {t_calls * 1e3:8.2f} ms")


def statistics_bench():
    rows = sized(1_000_000, 1_000)
    rng = np.random.default_rng(12)
    objs = rng.normal(0.0, 1.0, rows)
    counts = rng.integers(1, 10, rows).astype(np.uint64)
    feasible = rng.random(rows) < 0.6
    flags = rng.random((rows, 4)) < 0.9
    solution = Solution._build([Vtype.Binary] * 10, binary_cols=rng.integers(0, 2, (10, rows), dtype=np.uint8),
                               obj_values=objs, counts=counts, feasible=feasible, constraints=flags)
    cases = [
        ("expectation_value", solution.expectation_value, lambda: np.average(objs, weights=counts)),
        ("feasibility_ratio", solution.feasibility_ratio, lambda: counts[feasible].sum() / counts.sum()),
        ("highest_constraint_violations", solution.highest_constraint_violations,
         lambda: int(np.argmax(((~flags) * counts[:, None]).sum(axis=0)))),
        ("filter_feasible", solution.filter_feasible, None),
    ]
    print(f"statistics on {rows} rows")
    for name, ours, numpy_way in cases:
        t_ours, a = best_of(ours)
        line = f"  {name:<30} {t_ours * 1e3:8.2f} ms"
        if numpy_way is not None:
            t_np, b = best_of(numpy_way)
            assert abs(float(a) - float(b)) <= 1e-9 * abs(float(b)) + 1e-12, (name, a, b)
            line += f"  (NumPy {t_np * 1e3:8.2f} ms, {t_ours / t_np:5.2f}x)"
        print(line)


if __name__ == "__main__":
    filter_bench()
    statistics_bench()
