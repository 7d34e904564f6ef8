"""Solution.from_dicts and Solution.from_counts beside dimod's
SampleSet.from_samples(...).aggregate() on the same data, in one run.

from_dicts: n dicts over 100 Binary variables, half of them repeating an
earlier sample (the repeat is the same dict object, which keeps the input's
memory at half; every dict is read in full either way), for n = 10^4, 10^5
and 10^6. The time of the argument conversion alone is taken from a call
that converts every argument and then stops at the env-and-model conflict;
the rest is the body (placing, finding repeats, pushing). dimod gets the
same dicts and zero energies.

from_counts: 10^5 distinct 100-bit strings with counts; dimod gets the
samples as a NumPy array made from the same strings (bytes minus '0',
reversed for the right-to-left bit order) and the counts.

Prints seconds (best of a few runs) and ns per dict entry. Timing only;
nothing here is a test.
"""


import dimod
import numpy as np

from orvane._core import Environment, Model, Solution, Variable
from timing import best_of, ratio, sized

VARS = 100
SIZES = sized((10_000, 100_000, 1_000_000), (1_000,))
COUNT_ROWS = sized(100_000, 1_000)


def conversion_only(data, env, model):
    try:
        Solution.from_dicts(data, env=env, model=model)
    except ValueError:
        pass


def bench_dicts(env, names, n, with_dimod):
    rng = np.random.default_rng(n)
    distinct = rng.integers(0, 2, size=(n // 2, VARS)).tolist()
    dicts = [dict(zip(names, row)) for row in distinct]
    order = rng.permutation(n) % (n // 2)
    data = [dicts[i] for i in order]
    repeat = 3 if n <= 100_000 else 1
    other = Model()
    t_convert, _ = best_of(lambda: conversion_only(data, env, other), repeat)
    t_ours, s = best_of(lambda: Solution.from_dicts(data, env=env), repeat)
    assert len(s) == len(set(map(tuple, distinct))) and int(s.counts.sum()) == n
    entries = n * VARS
    line = (f"  {n:>9} dicts  from_dicts {t_ours:8.3f} s  {t_ours / entries * 1e9:5.1f} ns/entry  "
            f"(conversion {t_convert / t_ours:4.0%})")
    if with_dimod:
        energies = np.zeros(n)
        t_dimod, agg = best_of(
            lambda: dimod.SampleSet.from_samples(data, vartype="BINARY", energy=energies).aggregate(), repeat)
        assert len(agg) == len(s)
        line += f"  dimod {t_dimod:8.3f} s  ({ratio(t_ours, t_dimod)})"
    print(line)
    del s, data, dicts


def bench_counts(env):
    rng = np.random.default_rng(7)
    bits = np.unique(rng.integers(0, 2, size=(COUNT_ROWS, VARS), dtype=np.uint8), axis=0)
    keys = ["".join("1" if b else "0" for b in row) for row in bits.tolist()]
    counts = rng.integers(1, 1000, len(keys)).tolist()
    data = dict(zip(keys, counts))

    t_ours, s = best_of(lambda: Solution.from_counts(data, env=env), 3)
    assert len(s) == len(keys)

    def with_dimod():
        raw = np.frombuffer("".join(data).encode(), dtype=np.uint8).reshape(len(data), VARS) - ord("0")
        samples = raw[:, ::-1]  # right to left: the last character is the first variable
        return dimod.SampleSet.from_samples(samples, vartype="BINARY", energy=np.zeros(len(data)),
                                            num_occurrences=np.fromiter(data.values(), np.int64)).aggregate()

    t_dimod, agg = best_of(with_dimod, 3)
    assert len(agg) == len(s)
    print(f"from_counts of {len(keys)} distinct {VARS}-bit strings")
    print(f"  from_counts {t_ours * 1e3:8.1f} ms  {t_ours / (len(keys) * VARS) * 1e9:5.2f} ns/bit   "
          f"dimod (NumPy samples) {t_dimod * 1e3:8.1f} ms  ({ratio(t_ours, t_dimod)})")


def main():
    env = Environment()
    names = [Variable(f"x{i}", env=env).name for i in range(VARS)]
    print(f"from_dicts over {VARS} Binary variables, half of the dicts repeating an earlier one")
    for n in SIZES:
        bench_dicts(env, names, n, with_dimod=True)
    bench_counts(env)


if __name__ == "__main__":
    main()
