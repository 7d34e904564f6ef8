"""Solution tables: str() of a solution of 10^6 rows x 100 Binary columns with
objective values, beside str() of a dimod.SampleSet of the same data, in one
run; then the rows alone at 10^5, 10^6 and 4 x 10^6 rows to show how the cost
grows, and the row layout and repr() of a smaller solution. Prints seconds
(best of a few runs). Timing only; nothing here is a test.

dimod's str() of the full 10^6 rows takes minutes (about 300 s on the
development machine), so by default dimod prints the first 10^5 rows of the
same data; `--full` gives it all 10^6.
"""

import sys

import dimod
import numpy as np

from orvane._core import Solution, Vtype
from timing import best_of, ratio, sized

REPEAT = 5


def data(rows, cols, seed=3):
    rng = np.random.default_rng(seed)
    samples = rng.integers(0, 2, size=(rows, cols), dtype=np.uint8)
    objs = rng.normal(0.0, 10.0, rows)
    counts = rng.integers(1, 10, rows).astype(np.uint64)
    return samples, objs, counts


def solution_of(samples, objs, counts):
    return Solution._build([Vtype.Binary] * samples.shape[1], binary_cols=samples.T, obj_values=objs,
                           counts=counts)


def main():
    rows, cols = sized((1_000_000, 100), (1_000, 10))
    samples, objs, counts = data(rows, cols)
    solution = solution_of(samples, objs, counts)
    sampleset = dimod.SampleSet.from_samples(samples, vartype="BINARY", energy=objs, num_occurrences=counts)
    t_ours, text = best_of(lambda: str(solution), REPEAT)
    dimod_rows = rows if "--full" in sys.argv else min(rows, 100_000)
    if dimod_rows < rows:
        sampleset = dimod.SampleSet.from_samples(samples[:dimod_rows], vartype="BINARY", energy=objs[:dimod_rows],
                                                 num_occurrences=counts[:dimod_rows])
    t_dimod, _ = best_of(lambda: str(sampleset), repeat=1)
    print(f"str() of {rows} rows x {cols} columns with objective values")
    print(f"  Solution                       {t_ours * 1e3:8.2f} ms  ({len(text)} characters)")
    print(f"  dimod SampleSet, {dimod_rows:>7} rows {t_dimod * 1e3:8.2f} ms  ({ratio(t_ours, t_dimod)})")

    print("str() by rows (10 columns)")
    for n in sized([100_000, 1_000_000, 4_000_000], [1_000]):
        s = solution_of(*data(n, 10, seed=n))
        t, _ = best_of(lambda: str(s), REPEAT)
        print(f"  {n:>9} rows                 {t * 1e3:8.2f} ms  ({t / n * 1e9:5.1f} ns per row)")

    t_rows, _ = best_of(lambda: solution.print(layout="row"), REPEAT)
    print(f"print(layout='row') of {rows} rows {t_rows * 1e3:8.2f} ms")
    small = solution_of(*data(sized(10_000, 100), 100, seed=9))
    t_repr, text = best_of(lambda: repr(small), REPEAT)
    print(f"repr() of 10000 rows x 100 columns {t_repr * 1e3:8.2f} ms  ({len(text)} characters)")


if __name__ == "__main__":
    main()
