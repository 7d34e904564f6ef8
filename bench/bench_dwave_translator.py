"""DwaveTranslator beside dimod's own sample-set construction, in one run.

10^5 samples over 100 Binary variables (an int64 table, int64 counts,
float64 energies), for 10^4, 10^5 and 3·10^5 rows to show the growth:
- `translate` on the arrays (C order, and the same table in Fortran order);
- `to_ek` on the same data as a dimod SampleSet (its aggregate() included);
- dimod: `SampleSet.from_samples((table, names), "BINARY", energy=energies)`
  and its `aggregate()`.

Then the per-call cost of a snippet run on a one-sample set: `to_ek` less
the snippet function's own work (the function called directly), that is
the execution into sys.modules[""] with the code object kept, beside the
cost of compiling the snippet's text, which every call would pay without
the cache.

Prints seconds (best of a few runs), ns per value and ratios; a ratio reads
ours / dimod, below 1 is ours faster. Timing only; nothing here is a test.
"""

import pathlib
import sys
import time

import dimod
import numpy as np

from orvane._core import Environment, Variable
from orvane._core.translator import DwaveTranslator
from timing import best_of, ratio, runs, sized

VARS = 100
SIZES = sized((10_000, 100_000, 300_000), (1_000,))
SNIPPET = pathlib.Path(__file__).resolve().parent.parent / "src" / "translator" / "snippets" / "dwave_to_ek.py"


def per_call(fn, calls):
    calls = runs(calls)
    best = float("inf")
    for _ in range(runs(5)):
        start = time.perf_counter()
        for _ in range(calls):
            fn()
        best = min(best, (time.perf_counter() - start) / calls)
    return best


def bench_rows(env, names, rows):
    rng = np.random.default_rng(rows)
    table = rng.integers(0, 2, size=(rows, VARS), dtype=np.int64)
    counts = rng.integers(1, 10, rows, dtype=np.int64)
    energies = rng.normal(size=rows)
    fortran = np.asfortranarray(table)
    values = rows * VARS

    t_c, sol = best_of(lambda: DwaveTranslator.translate(table, names, counts, energies, env=env), 5)
    assert len(sol) == rows
    t_f, _ = best_of(lambda: DwaveTranslator.translate(fortran, names, counts, energies, env=env), 5)
    t_from, ss = best_of(lambda: dimod.SampleSet.from_samples((table, names), "BINARY", energy=energies), 5)
    slow = 3 if rows <= 10_000 else 1  # dimod's aggregate takes seconds
    t_agg, agg = best_of(lambda: ss.aggregate(), slow)
    t_to_ek, sol2 = best_of(lambda: DwaveTranslator.to_ek(ss, env=env), slow)
    assert len(sol2) == len(agg)
    print(f"  {rows:>7} rows  translate C {t_c * 1e3:8.2f} ms ({t_c / values * 1e9:4.2f} ns/value)  "
          f"F {t_f * 1e3:8.2f} ms  | dimod from_samples {t_from * 1e3:8.2f} ms "
          f"({ratio(t_c, t_from)})  aggregate {t_agg * 1e3:8.2f} ms")
    print(f"  {'':>7}       to_ek {t_to_ek * 1e3:8.2f} ms (aggregate inside)  "
          f"| dimod from_samples + aggregate {(t_from + t_agg) * 1e3:8.2f} ms "
          f"({ratio(t_to_ek, t_from + t_agg)})")


class Aggregated:
    """A one-sample set whose aggregate() is already done, so that the time
    left is the snippet run and its own reads, not dimod's aggregation."""

    def __init__(self, sample_set):
        self.done = sample_set.aggregate()

    def aggregate(self):
        return self.done


def bench_snippet_overhead(env, names):
    one = dimod.SampleSet.from_samples((np.zeros((1, VARS), dtype=np.int64), names), "BINARY", energy=[0.0])
    tiny = Aggregated(one)
    text = SNIPPET.read_text(encoding="utf-8")
    t_sample_set = per_call(lambda: DwaveTranslator.to_ek(one, env=env), 300)
    t_to_ek = per_call(lambda: DwaveTranslator.to_ek(tiny, env=env), 3000)
    extract = sys.modules[""].extract  # the snippet's function, called directly: its work without the run
    t_body = per_call(lambda: extract(tiny, None, env, False), 3000)
    t_compile = per_call(lambda: compile(text, "", "exec"), 3000)
    overhead = t_to_ek - t_body
    print(f"  to_ek of a one-sample SampleSet {t_sample_set * 1e6:7.1f} us (dimod's aggregate is most of it)")
    print(f"  with aggregate() done beforehand: to_ek {t_to_ek * 1e6:6.1f} us, the snippet function alone "
          f"{t_body * 1e6:6.1f} us")
    print(f"  snippet run overhead {overhead * 1e6:6.1f} us per call with the compile cache; compiling the "
          f"snippet costs {t_compile * 1e6:6.1f} us, so about {(overhead + t_compile) * 1e6:6.1f} us without it")


def main():
    with Environment() as env:
        names = [Variable(f"x{i}").name for i in range(VARS)]
        print(f"DwaveTranslator, {VARS} Binary variables")
        for rows in SIZES:
            bench_rows(env, names, rows)
        print("Snippet run per call")
        bench_snippet_overhead(env, names)


if __name__ == "__main__":
    main()
