"""IbmTranslator.translate beside dimod's SampleSet.from_samples, in one run.

Rows as the IBM snippet hands them over: Python lists of ints, one list per
row, with a list of energies and a list of counts. 20 and 100 Binary
variables, 10^4 and 10^5 rows:
- ours: `IbmTranslator.translate(rows, orderings, energies, counts)`;
- dimod: `SampleSet.from_samples((rows, names), "BINARY", energy=energies,
  num_occurrences=counts)` on the same lists.

Then `to_ek` on a hand-built qiskit result of 2^8 distinct bitstrings over
8 variables, beside the snippet's own Python work alone (bit lists and
`QuadraticProgram.objective.evaluate`), to show where its time goes.

Prints seconds (best of a few runs), ns per value and ratios; a ratio
reads ours / dimod, below 1 is ours faster. Timing only; nothing here is a
test.
"""

import random

import dimod
from qiskit.primitives.containers import BitArray, DataBin, PrimitiveResult, SamplerPubResult
from qiskit_optimization import QuadraticProgram

from orvane._core import Environment, Variable
from orvane._core.translator import IbmTranslator
from timing import best_of, sized


def bench_rows(width, rows):
    rng = random.Random(rows * 1000 + width)
    with Environment() as env:
        variables = [Variable(f"x{i}") for i in range(width)]
    names = [v.name for v in variables]
    table = [[rng.randint(0, 1) for _ in range(width)] for _ in range(rows)]
    energies = [rng.random() for _ in range(rows)]
    counts = [rng.randint(1, 9) for _ in range(rows)]
    values = rows * width

    ours, sol = best_of(lambda: IbmTranslator.translate(table, variables, energies, counts, env=env), 5)
    assert len(sol) == rows
    peer, ss = best_of(lambda: dimod.SampleSet.from_samples((table, names), "BINARY", energy=energies,
                                                            num_occurrences=counts), 3)
    assert len(ss) == rows
    print(f"  {width:>4} vars {rows:>7} rows  translate {ours * 1e3:8.2f} ms ({ours / values * 1e9:5.2f} ns/value)"
          f"  | dimod from_samples {peer * 1e3:8.2f} ms  ratio ours/dimod {ours / peer:5.2f}")


def bench_to_ek(bits):
    qp = QuadraticProgram()
    for i in range(bits):
        qp.binary_var(f"x{i}")
    qp.minimize(linear={f"x{i}": (-1) ** i * (i + 1) for i in range(bits)},
                quadratic={(f"x{i}", f"x{(i + 1) % bits}"): 0.5 for i in range(bits)})
    counts = {format(n, f"0{bits}b"): n % 7 + 1 for n in range(2**bits)}
    result = PrimitiveResult([SamplerPubResult(DataBin(meas=BitArray.from_counts(counts, num_bits=bits)))])
    with Environment() as env:
        for i in range(bits):
            Variable(f"x{i}")

    def python_side():
        got = result[0].data.meas.get_counts()
        return [float(qp.objective.evaluate([int(b) for b in s][::-1])) for s in got]

    t_ek, sol = best_of(lambda: IbmTranslator.to_ek(result, qp, env=env), 3)
    assert len(sol) == 2**bits
    t_py, _ = best_of(python_side, 3)
    print(f"  to_ek {2**bits} bitstrings x {bits} bits: {t_ek * 1e3:8.2f} ms, of which the snippet's "
          f"reading and evaluate alone {t_py * 1e3:8.2f} ms ({t_py / t_ek:4.0%})")


def main():
    print("IbmTranslator.translate beside dimod SampleSet.from_samples (ratio ours / dimod)")
    for width in (20, 100):
        for rows in sized((10_000, 100_000), (100,)):
            bench_rows(width, rows)
    bench_to_ek(8)


if __name__ == "__main__":
    main()
