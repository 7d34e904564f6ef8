"""Model blobs: encode and decode of a large model, beside dimod's own
serialisation of the same problem as a binary quadratic model, in one run.

The problem: 10^6 Binary variables named x0, x1, ..., a linear term on every
one and 10^6 quadratic terms (each variable with a pseudo-random partner).
Prints seconds (best of a few runs) and MB/s, the megabytes being those of
the bytes each side writes or reads.

Then the rows that set our decode beside our own encode of the same blob
(CPU time, runs alternated), each beside its aim: stored, the environment of
that model, the model, and a chain of 200,000 variables (1.5 x_i and
0.5 x_i x_{i+1}); compressed, 150,000 constraints of distinct left-hand sides
x_{k mod 300} + (k div 300 + 1) x_{(7k + 1) mod 300} <= k mod 7, whose sides
come before the lists that say how many are used.

Then compressed blobs beside their floor, the plain path plus zstd alone
(libzstd's one-shot call at the same level, bench/zstd_alone.py), CPU time,
runs alternated: Environment.decode of the 10^6 names, Solution.encode() of
2,000 rows x 10^4 columns (half Integer, half Real), and Model.decode of a
dense model (a 2,000 x 2,000 QUBO, about 2 million terms) in fresh
processes, where the memory of earlier runs is not there to be used again.
Each is beside its aim: the floor itself for Solution.encode(), for the
decodes about what a build of e4e36e5 shows (1.11 to 1.16 and 1.06 to 1.15
on the machine of the first figures). Timing only; nothing here is a test.
"""

import json
import os
import subprocess
import sys
import tempfile

import dimod
import numpy as np

from orvane._core import Environment, Model, Solution, Vtype
import orvane._core as _core
from orvane._core.translator import QuboTranslator
from timing import aim_line, best_of, runs, side_by_side, sized
import zstd_alone

N = sized(1_000_000, 1_000)
REPEAT = 3
CHAIN = sized(200_000, 1_000)
SIDES = sized(150_000, 1_000)
SOLUTION_ROWS, SOLUTION_HALF = sized((2_000, 5_000), (20, 50))
QUBO = sized(2_000, 50)


def problem():
    """Linear coefficients and distinct quadratic pairs (i < j) with their coefficients."""
    rng = np.random.default_rng(7)
    linear = rng.uniform(-1.0, 1.0, N)
    i = np.arange(N)
    partner = (i + 1 + rng.integers(0, N - 1, N)) % N  # never i itself
    rows, cols = np.minimum(i, partner), np.maximum(i, partner)
    keys = np.unique(rows.astype(np.int64) * N + cols)
    extra = N - len(keys)  # fill up pairs lost to duplicates with neighbours (i, i + 1)
    if extra:
        fill = np.setdiff1d(np.arange(N - 1, dtype=np.int64) * N + np.arange(1, N), keys)[:extra]
        keys = np.concatenate([keys, fill])
    rng.shuffle(keys)
    rows, cols = keys // N, keys % N
    quadratic = rng.uniform(-1.0, 1.0, N)
    return linear, rows, cols, quadratic


def build_orvane(linear, rows, cols, quadratic):
    m = Model("bench")
    xs = [m.add_variable(f"x{k}") for k in range(N)]
    e = _core.utils.quicksum(c * x for c, x in zip(linear.tolist(), xs))
    for a, b, q in zip(rows.tolist(), cols.tolist(), quadratic.tolist()):
        e += q * xs[a] * xs[b]
    m.objective = e
    return m


def build_dimod(linear, rows, cols, quadratic):
    names = [f"x{k}" for k in range(N)]
    return dimod.BinaryQuadraticModel.from_numpy_vectors(linear, (rows, cols, quadratic), 0.0, "BINARY",
                                                         variable_order=names)


def dimod_bytes(bqm):
    with bqm.to_file() as f:
        return f.read()


def row(name, seconds, size):
    print(f"{name:44s} {seconds:9.3f} {size / 1e6:10.1f} {size / 1e6 / seconds:9.1f}")


def chain_model():
    m = Model("chain")
    xs = [m.add_variable(f"x{k}") for k in range(CHAIN)]
    e = _core.utils.quicksum(1.5 * x for x in xs)
    e += _core.utils.quicksum(0.5 * xs[k] * xs[k + 1] for k in range(CHAIN - 1))
    m.objective = e
    return m


def distinct_sides_model():
    m = Model("sides")
    xs = [m.add_variable(f"x{k}", Vtype.Real) for k in range(300)]
    for k in range(SIDES):
        m.add_constraint(xs[k % 300] + (k // 300 + 1) * xs[(7 * k + 1) % 300] <= k % 7, f"c{k}")
    return m


def decode_rows(model):
    """Our decode against our encode of the same blob, beside each aim."""
    env = model.environment
    chain = chain_model()
    sides = distinct_sides_model()
    for label, encode, decode, aim in (
        ("Environment.decode vs encode, 10^6 variables", lambda: env.encode(compress=False), Environment.decode, 2.0),
        ("Model.decode vs encode, 10^6 + 10^6 terms", lambda: model.encode(compress=False), Model.decode, 1.5),
        ("Model.decode vs encode, 200,000-variable chain", lambda: chain.encode(compress=False), Model.decode, 1.5),
        ("Model.decode vs encode, zstd, 150,000 distinct sides", sides.encode, Model.decode, 2.5),
    ):
        blob = encode()
        t_decode, t_encode, _, _ = side_by_side(lambda: decode(blob), encode)
        print(aim_line(label, t_decode, t_encode, aim, "encode"))
        sys.stdout.flush()


def numeric_solution():
    """SOLUTION_ROWS rows of SOLUTION_HALF Integer and SOLUTION_HALF Real columns."""
    rng = np.random.default_rng(11)
    ints = rng.integers(-1000, 1000, size=(SOLUTION_HALF, SOLUTION_ROWS), dtype=np.int64)
    reals = rng.uniform(-1.0, 1.0, size=(SOLUTION_HALF, SOLUTION_ROWS))
    counts = rng.integers(1, 10, SOLUTION_ROWS).astype(np.uint64)
    return Solution._build([Vtype.Integer] * SOLUTION_HALF + [Vtype.Real] * SOLUTION_HALF, int_cols=ints,
                           real_cols=reals, counts=counts)


# A fresh interpreter that decodes the model blob in the file argv[1] (with
# argv[2] "zstd": the stored blob argv[3] after zstd alone takes the frame
# argv[1]) and prints the shortest CPU time of its runs.
FRESH_DECODE = """
import gc, json, sys, time
sys.path.insert(0, {bench_dir!r})
from orvane._core import Model
import zstd_alone
blob = open(sys.argv[1], "rb").read()
if sys.argv[2] == "zstd":
    stored = open(sys.argv[3], "rb").read()
    decode = lambda: (zstd_alone.decompress(blob, len(stored)), Model.decode(stored))
else:
    decode = lambda: Model.decode(blob)
best = float("inf")
for _ in range({repeat}):
    result = None
    gc.collect()
    start = time.process_time()
    result = decode()
    best = min(best, time.process_time() - start)
print(json.dumps(best))
"""


def fresh_decode_rows(model):
    """Model.decode of the compressed blob of `model` against the stored blob
    plus zstd alone, each in fresh interpreters, alternated."""
    code = FRESH_DECODE.format(bench_dir=os.path.dirname(os.path.abspath(__file__)), repeat=runs(3))
    with tempfile.TemporaryDirectory() as folder:
        packed, stored, frame = (f"{folder}/{name}" for name in ("packed", "stored", "frame"))
        plain = model.encode(compress=False)
        for path, data in ((packed, model.encode()), (stored, plain), (frame, zstd_alone.compress(plain))):
            with open(path, "wb") as f:
                f.write(data)
        best = [float("inf"), float("inf")]
        for _ in range(runs(3)):
            for i, args in enumerate(([packed, "ours"], [frame, "zstd", stored])):
                out = subprocess.run([sys.executable, "-c", code, *args], check=True, capture_output=True, text=True)
                best[i] = min(best[i], json.loads(out.stdout))
    return best


def zstd_rows(model):
    """Compressed blobs against the plain path plus zstd alone, beside each aim."""
    env = model.environment
    plain_env = env.encode(compress=False)
    packed_env, env_frame = env.encode(), zstd_alone.compress(plain_env)
    t_ours, t_floor, _, _ = side_by_side(
        lambda: Environment.decode(packed_env),
        lambda: (zstd_alone.decompress(env_frame, len(plain_env)), Environment.decode(plain_env)))
    print(aim_line("Environment.decode, zstd, 10^6 names", t_ours, t_floor, 1.15, "floor"))
    sys.stdout.flush()

    solution = numeric_solution()
    t_ours, t_floor, _, _ = side_by_side(solution.encode,
                                         lambda: zstd_alone.compress(solution.encode(compress=False)))
    print(aim_line("Solution.encode(), zstd, 2,000 x 10^4 Integer/Real", t_ours, t_floor, 1.00, "floor"))
    sys.stdout.flush()

    dense = QuboTranslator.to_ek(np.random.default_rng(3).uniform(-1.0, 1.0, size=(QUBO, QUBO)))
    t_ours, t_floor = fresh_decode_rows(dense)
    print(aim_line("Model.decode, zstd, 2,000-variable QUBO, fresh process", t_ours, t_floor, 1.10, "floor"))
    sys.stdout.flush()


def main():
    linear, rows, cols, quadratic = problem()
    t_build, model = best_of(lambda: build_orvane(linear, rows, cols, quadratic), repeat=1)
    t_bqm, bqm = best_of(lambda: build_dimod(linear, rows, cols, quadratic), repeat=1)
    print(f"model built in {t_build:.1f} s (orvane, through the Python API), {t_bqm:.1f} s (dimod, from numpy)")
    assert bqm.num_variables == N and bqm.num_interactions == N

    print(f"{'step':44s} {'seconds':>9s} {'MB':>10s} {'MB/s':>9s}")
    t, plain = best_of(lambda: model.encode(compress=False))
    row("orvane encode, uncompressed", t, len(plain))
    t, back = best_of(lambda: Model.decode(plain))
    row("orvane decode, uncompressed", t, len(plain))
    assert back.equal_contents(model)

    t, packed = best_of(lambda: model.encode())
    row("orvane encode, zstd level 3", t, len(packed))
    t, _ = best_of(lambda: Model.decode(packed))
    row("orvane decode, zstd level 3", t, len(packed))
    print(f"{'':44s} (zstd level 3 keeps {len(packed) / len(plain):.0%} of {len(plain) / 1e6:.1f} MB)")

    t, h = best_of(lambda: hash(model))
    row("orvane hash(model)", t, len(plain))
    print()
    decode_rows(model)
    print()
    zstd_rows(model)
    print()

    # dimod's runs are long and steady: one each. Labelled x0, x1, ... as our
    # variables are, and with dimod's own index labels 0 .. n-1.
    indexed = dimod.BinaryQuadraticModel.from_numpy_vectors(linear, (rows, cols, quadratic), 0.0, "BINARY")
    for label, q in (("names", bqm), ("index labels", indexed)):
        t, data = best_of(lambda: dimod_bytes(q), repeat=1)
        row(f"dimod BQM.to_file ({label})", t, len(data))
        t, again = best_of(lambda: dimod.BinaryQuadraticModel.from_file(data), repeat=1)
        row(f"dimod BQM.from_file ({label})", t, len(data))
        assert again.num_interactions == N
    sys.stdout.flush()


if __name__ == "__main__":
    main()
