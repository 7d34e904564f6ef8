"""Solution blobs: encode and decode of 10^6 values, with and without zstd,
beside dimod's SampleSet.to_serializable(pack_samples=True) /
from_serializable and pickle of the same sample set, in one run.

The data: 10^3 rows x 10^3 Binary columns, and 10^4 rows x 100 columns
(50 Integer, 50 Real), each with counts and energies. MB/s counts the
sample values as they lie in memory (one byte per Binary value, eight per
Integer or Real value), the same figure for every side, so the rates compare
time only. Prints seconds (best of a few runs), MB/s and the blob sizes.

Then W7: our stored blob of the Integer and Real case written and read
against pickle of dimod's sample set (pickle.dumps / pickle.loads), CPU
time, runs alternated, each beside its aim. Timing only; nothing here is a
test.
"""

import pickle

import dimod
import numpy as np

from orvane._core import Solution, Vtype
from timing import aim_line, best_of, side_by_side, sized

REPEAT = 5


def binary_case(rng):
    rows, cols = sized((1_000, 1_000), (10, 10))
    samples = rng.integers(0, 2, size=(rows, cols), dtype=np.uint8)
    energies = rng.uniform(-1.0, 1.0, rows)
    counts = rng.integers(1, 10, rows).astype(np.uint64)
    s = Solution._build([Vtype.Binary] * cols, binary_cols=np.ascontiguousarray(samples.T), raw_energies=energies,
                        counts=counts)
    ss = dimod.SampleSet.from_samples(samples, vartype="BINARY", energy=energies, num_occurrences=counts)
    return "10^3 rows x 10^3 Binary", s, ss, samples.nbytes


def mixed_case(rng):
    rows, half = sized((10_000, 50), (100, 5))
    ints = rng.integers(-1000, 1000, size=(half, rows), dtype=np.int64)
    reals = rng.uniform(-1.0, 1.0, size=(half, rows))
    energies = rng.uniform(-1.0, 1.0, rows)
    counts = rng.integers(1, 10, rows).astype(np.uint64)
    s = Solution._build([Vtype.Integer] * half + [Vtype.Real] * half, int_cols=ints, real_cols=reals,
                        raw_energies=energies, counts=counts)
    samples = np.concatenate([ints.T.astype(np.float64), reals.T], axis=1)
    ss = dimod.SampleSet.from_samples(samples, vartype="INTEGER", energy=energies, num_occurrences=counts)
    return "10^4 rows x 100 Integer and Real", s, ss, ints.nbytes + reals.nbytes


def report(name, seconds, nbytes, size=None):
    rate = nbytes / seconds / 1e6
    extra = "" if size is None else f"  blob {size / 1e6:7.2f} MB"
    print(f"    {name:<34} {seconds * 1e3:9.2f} ms  {rate:9.0f} MB/s{extra}")


def w7_rows(s, ss):
    """Our stored blob against pickle of the same sample set, both ways."""
    dumps = lambda: pickle.dumps(ss, protocol=pickle.HIGHEST_PROTOCOL)  # noqa: E731
    t_ours, t_pickle, blob, pickled = side_by_side(lambda: s.encode(compress=False), dumps, repeat=9)
    print(aim_line("W7 Solution.encode(compress=False) vs pickle.dumps", t_ours, t_pickle, 1.0, "pickle"))
    t_ours, t_pickle, _, _ = side_by_side(lambda: Solution.decode(blob), lambda: pickle.loads(pickled), repeat=9)
    print(aim_line("W7 Solution.decode vs pickle.loads", t_ours, t_pickle, 1.0, "pickle"))


def main():
    rng = np.random.default_rng(11)
    cases = (binary_case(rng), mixed_case(rng))
    for title, s, ss, nbytes in cases:
        print(f"{title} ({nbytes / 1e6:.0f} MB of values)")
        t, raw = best_of(lambda: s.encode(compress=False), REPEAT)
        report("orvane encode, uncompressed", t, nbytes, len(raw))
        t, back = best_of(lambda: Solution.decode(raw), REPEAT)
        assert back == s
        report("orvane decode, uncompressed", t, nbytes)
        t, packed = best_of(lambda: s.encode(), REPEAT)
        report("orvane encode, zstd level 3", t, nbytes, len(packed))
        t, back = best_of(lambda: Solution.decode(packed), REPEAT)
        assert back == s
        report("orvane decode, zstd level 3", t, nbytes)

        t, ser = best_of(lambda: ss.to_serializable(pack_samples=True), REPEAT)
        report("dimod to_serializable(pack)", t, nbytes)
        t, _ = best_of(lambda: dimod.SampleSet.from_serializable(ser), REPEAT)
        report("dimod from_serializable", t, nbytes)
        t, pickled = best_of(lambda: pickle.dumps(ss, protocol=pickle.HIGHEST_PROTOCOL), REPEAT)
        report("pickle.dumps(sample set)", t, nbytes, len(pickled))
        t, _ = best_of(lambda: pickle.loads(pickled), REPEAT)
        report("pickle.loads(sample set)", t, nbytes)
    _, s, ss, _ = cases[1]
    print()
    w7_rows(s, ss)


if __name__ == "__main__":
    main()
