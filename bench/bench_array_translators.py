"""NumpyTranslator, AwsTranslator and QctrlTranslator beside dimod's own
sample-set construction, in one run.

Samples over 100 Binary variables, for 10^4, 10^5 and 3·10^5 rows to show
the growth (10^5 is the reference size):
- `NumpyTranslator.translate` on the aggregated arrays (float64 table in C
  and in Fortran order, uint64 indices and counts, float64 energies): the
  core step;
- `NumpyTranslator.to_ek` and `AwsTranslator.to_ek` on the raw int64 table
  (numpy's aggregation inside);
- dimod: `SampleSet.from_samples((table, names), "BINARY", energy=energies)`
  and its `aggregate()`.
Then `QctrlTranslator.translate` on a distribution of distinct 100-bit
strings, beside dimod's construction from the same strings (decoded into a
table with numpy, then `from_samples`).

Prints seconds (best of a few runs), ns per value and ratios ours / peer:
below 1 is ours faster. Timing only; nothing here is a test.
"""

import dimod
import numpy as np

from orvane._core import Environment, Variable
from orvane._core.translator import AwsTranslator, NumpyTranslator, QctrlTranslator
from timing import best_of, ratio, sized

VARS = 100
SIZES = sized((10_000, 100_000, 300_000), (1_000,))


def bench_arrays(env, names, rows):
    rng = np.random.default_rng(rows)
    table = rng.integers(0, 2, size=(rows, VARS), dtype=np.int64)
    energies = rng.normal(size=rows)
    sol_agg, indices, counts = np.unique(table, return_index=True, return_counts=True, axis=0)
    sol_agg = sol_agg.astype(np.float64, order="C")
    fortran = np.asfortranarray(sol_agg)
    indices, counts = indices.astype(np.uint64), counts.astype(np.uint64)
    values = len(sol_agg) * VARS
    slow = 5 if rows <= 100_000 else 2

    t_c, sol = best_of(lambda: NumpyTranslator.translate(sol_agg, indices, counts, energies, None, env), 5)
    assert len(sol) == len(sol_agg)
    t_f, _ = best_of(lambda: NumpyTranslator.translate(fortran, indices, counts, energies, None, env), 5)
    t_from, ss = best_of(lambda: dimod.SampleSet.from_samples((table, names), "BINARY", energy=energies), slow)
    t_agg, agg = best_of(lambda: ss.aggregate(), 1 if rows > 10_000 else 3)
    t_np, sol_np = best_of(lambda: NumpyTranslator.to_ek(table, energies, env=env), slow)
    aws_result = {"samples": table, "energies": energies}
    t_aws, _ = best_of(lambda: AwsTranslator.to_ek(aws_result, env=env), slow)
    assert len(sol_np) == len(agg)
    t_peer = t_from + t_agg
    print(f"  {rows:>7} rows  translate C {t_c * 1e3:8.2f} ms ({t_c / values * 1e9:4.2f} ns/value)  "
          f"F {t_f * 1e3:8.2f} ms ({t_f / values * 1e9:4.2f} ns/value)  | dimod from_samples "
          f"{t_from * 1e3:8.2f} ms  {ratio(t_c, t_from)}")
    print(f"  {'':>7}       NumpyTranslator.to_ek {t_np * 1e3:8.2f} ms  AwsTranslator.to_ek {t_aws * 1e3:8.2f} ms"
          f"  | dimod from_samples + aggregate {t_peer * 1e3:8.2f} ms  {ratio(t_np, t_peer)}")


def bench_qctrl(env, rows):
    rng = np.random.default_rng(7)
    table = np.unique(rng.integers(0, 2, size=(rows, VARS), dtype=np.uint8), axis=0)
    rng.shuffle(table)
    strings = [bytes(row).decode("ascii") for row in (table + ord("0"))]
    distribution = {s: int(c) for s, c in zip(strings, rng.integers(1, 100, len(strings)))}
    index_map = {f"x[{i}]": VARS - 1 - i for i in range(VARS)}
    names = [f"x{i}" for i in range(VARS)]
    values = len(distribution) * VARS

    t_ours, sol = best_of(lambda: QctrlTranslator.translate("0", 0.0, distribution, index_map, None, env), 5)
    assert len(sol) == len(distribution)

    def peer():
        text = "".join(distribution).encode("ascii")
        bits = (np.frombuffer(text, dtype=np.uint8).reshape(-1, VARS) - ord("0"))[:, ::-1]
        counts = np.fromiter(distribution.values(), dtype=np.int64, count=len(distribution))
        return dimod.SampleSet.from_samples((bits, names), "BINARY", energy=np.zeros(len(counts)),
                                            num_occurrences=counts)

    t_peer, ss = best_of(peer, 5)
    assert len(ss) == len(sol)
    # dimod sorts the labels: compare by name.
    assert sol.samples.tolist()[0] == [int(ss.record.sample[0][ss.variables.index(n)]) for n in names]
    print(f"  {len(distribution):>7} distinct bitstrings  translate {t_ours * 1e3:8.2f} ms "
          f"({t_ours / values * 1e9:4.2f} ns/value)  | dimod from the same strings {t_peer * 1e3:8.2f} ms  "
          f"{ratio(t_ours, t_peer)}")


def main():
    with Environment() as env:
        names = [Variable(f"x{i}").name for i in range(VARS)]
        print(f"NumpyTranslator and AwsTranslator, {VARS} Binary variables")
        for rows in SIZES:
            bench_arrays(env, names, rows)
        print(f"QctrlTranslator, {VARS} Binary variables")
        for rows in SIZES[:2]:
            bench_qctrl(env, rows)


if __name__ == "__main__":
    main()
