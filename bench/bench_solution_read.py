"""Reading solutions: Samples.tolist of 10^6 values (10^4 rows x 100 columns)
and a walk over 10^5 rows reading obj_value and counts of each view, beside
the same reads of a dimod.SampleSet and NumPy's own tolist of the same array,
in one run. Prints seconds (best of a few runs) and ratios. Timing only;
nothing here is a test.
"""


import dimod
import numpy as np

from orvane._core import Solution, Vtype
from timing import best_of, ratio, sized

REPEAT = 5


def walk_views(solution):
    total = 0.0
    for view in solution:
        total += view.obj_value + view.counts
    return total


def walk_sampleset(sampleset):
    total = 0.0
    for _, energy, occurrences in sampleset.data(["sample", "energy", "num_occurrences"]):
        total += energy + occurrences
    return total


def main():
    rng = np.random.default_rng(5)
    rows, cols = sized((10_000, 100), (100, 10))
    samples = rng.integers(0, 2, size=(rows, cols), dtype=np.uint8)
    solution = Solution._build([Vtype.Binary] * cols, binary_cols=samples.T)
    sampleset = dimod.SampleSet.from_samples(samples, vartype="BINARY", energy=np.zeros(rows))
    t_ours, ours = best_of(lambda: solution.samples.tolist(), REPEAT)
    t_numpy, theirs = best_of(lambda: samples.tolist(), REPEAT)
    t_dimod, _ = best_of(lambda: sampleset.record.sample.tolist(), REPEAT)
    assert ours == theirs
    print(f"tolist of {rows} x {cols} values")
    print(f"  Samples.tolist                 {t_ours * 1e3:8.2f} ms  ({t_ours / t_numpy:4.2f}x numpy tolist)")
    print(f"  numpy tolist                   {t_numpy * 1e3:8.2f} ms")
    print(f"  dimod record.sample.tolist     {t_dimod * 1e3:8.2f} ms  ({ratio(t_ours, t_dimod)})")

    rows = sized(100_000, 1_000)
    objs = rng.uniform(-1.0, 1.0, rows)
    counts = rng.integers(1, 10, rows).astype(np.uint64)
    small = rng.integers(0, 2, size=(rows, 10), dtype=np.uint8)
    solution = Solution._build([Vtype.Binary] * 10, binary_cols=small.T, obj_values=objs, counts=counts)
    sampleset = dimod.SampleSet.from_samples(small, vartype="BINARY", energy=objs, num_occurrences=counts)
    t_views, a = best_of(lambda: walk_views(solution), REPEAT)
    t_data, b = best_of(lambda: walk_sampleset(sampleset), REPEAT)
    t_floor, _ = best_of(lambda: [None for _ in range(rows)], REPEAT)
    assert abs(a - b) < 1e-6 * abs(b) + 1e-6
    print(f"walk over {rows} rows reading obj_value and counts")
    print(f"  Solution views                 {t_views * 1e3:8.2f} ms  ({t_views / rows * 1e9:5.0f} ns per row)")
    print(f"  dimod SampleSet.data           {t_data * 1e3:8.2f} ms  ({ratio(t_views, t_data)})")
    print(f"  empty Python loop              {t_floor * 1e3:8.2f} ms")


if __name__ == "__main__":
    main()
