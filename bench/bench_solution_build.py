"""Solution._build from NumPy arrays and the counts getter, beside dimod's
SampleSet.from_samples of the same samples, in one run.

The data: 10^5 rows x 1,000 Binary columns plus one Real column (built as
columns: a C-contiguous (1000, 10^5) uint8 array, and the transposed view of
a row-major (10^5, 1000) samples array), and a solution of 10^6 rows whose
counts are read. Prints seconds (best of a few runs) and ratios against a
plain NumPy copy of the same bytes and against dimod. Timing only; nothing
here is a test.
"""


import dimod
import numpy as np

from orvane._core import Solution, Vtype
from timing import best_of, ratio, sized

ROWS = sized(100_000, 100)
COLS = sized(1_000, 10)
COUNT_ROWS = sized(1_000_000, 1_000)
REPEAT = 3


def main():
    rng = np.random.default_rng(3)
    samples = rng.integers(0, 2, size=(ROWS, COLS), dtype=np.uint8)  # row-major, as solvers give them
    columns = np.ascontiguousarray(samples.T)
    reals = rng.uniform(-1.0, 1.0, ROWS)
    types = [Vtype.Binary] * COLS + [Vtype.Real]

    t_copy, _ = best_of(lambda: samples.copy())
    t_cols, s1 = best_of(lambda: Solution._build(types, binary_cols=columns, real_cols=[reals]))
    t_view, s2 = best_of(lambda: Solution._build(types, binary_cols=samples.T, real_cols=[reals]))
    assert s1 == s2 and len(s1) == ROWS
    t_dimod, _ = best_of(lambda: dimod.SampleSet.from_samples(samples, vartype="BINARY", energy=reals))

    print(f"_build {ROWS} rows x {COLS} Binary + 1 Real columns")
    print(f"  numpy copy of the samples      {t_copy * 1e3:8.1f} ms")
    print(f"  _build, contiguous columns     {t_cols * 1e3:8.1f} ms  ({t_cols / t_copy:5.1f}x numpy copy)")
    print(f"  _build, transposed view        {t_view * 1e3:8.1f} ms  ({t_view / t_copy:5.1f}x numpy copy)")
    print(f"  dimod SampleSet.from_samples   {t_dimod * 1e3:8.1f} ms  "
          f"({ratio(t_cols, t_dimod)} / {ratio(t_view, t_dimod)})")

    counts = rng.integers(1, 100, COUNT_ROWS).astype(np.uint64)
    big = Solution._build([Vtype.Binary], binary_cols=np.zeros((1, COUNT_ROWS), dtype=np.uint8), counts=counts)
    t_counts, got = best_of(lambda: big.counts, repeat=10)
    assert (got == counts).all()
    t_counts_copy, _ = best_of(lambda: counts.copy(), repeat=10)
    sampleset = dimod.SampleSet.from_samples(np.zeros((COUNT_ROWS, 1), dtype=np.uint8), vartype="BINARY",
                                             energy=np.zeros(COUNT_ROWS), num_occurrences=counts)
    t_dimod_counts, _ = best_of(lambda: sampleset.record.num_occurrences.copy(), repeat=10)
    print(f"counts getter of {COUNT_ROWS} rows")
    print(f"  Solution.counts                {t_counts * 1e3:8.2f} ms  ({t_counts / t_counts_copy:5.1f}x numpy copy)")
    print(f"  dimod record.num_occurrences   {t_dimod_counts * 1e3:8.2f} ms (copy)")


if __name__ == "__main__":
    main()
