"""Writes the seed corpus: real blobs of every decoder's class, plain and
compressed, made by the encoder from the models and solutions below, and LP
texts.

    python fuzz/make_corpus.py [folder]      # default: fuzz/corpus

Run it again when the encoder's output changes; the files are kept in the
repository so a run needs no build step to start from them. Expression and
Constraints seeds are written over the slots of fuzz_targets.SLOTS, the
environment they are decoded into. Solution blobs of layout 0, which the
encoder no longer writes, are put together field by field from their
message definition (src/serialization/proto/solution_v0.proto). LP texts
are written by hand, by dimod from random constrained quadratic models, and
by our own writer where the module has one.
"""

import math
import pathlib
import random
import sys

import fuzz_wire as pw
from blob_fuzz import CORPUS, use_package_dir


def models():
    """(label, model) pairs over the slots of fuzz_targets.SLOTS."""
    from orvane._core import Model, Sense
    from fuzz_targets import SLOTS

    def over_slots(name, sense=Sense.Min):
        m = Model(name, sense)
        for var, vtype, lower, upper in SLOTS:
            m.add_variable(var, vtype, lower, upper)
        return m, {var: m.get_variable(var) for var, *_ in SLOTS}

    out = []
    m, v = over_slots("rich", Sense.Max)
    m.substitute(v["gone"], 1 * v["x"])
    x, y, n, r, s, free, k = (v[name] for name in ("x", "y", "n", "r", "s", "free", "k"))
    m.objective = 2 * x * n * r + x * y * s - 0.5 * y * n * r + 3 * x * y + n * n - r + 4 + k * free * s * n
    m.add_constraint(x + y <= 1)
    m.add_constraint(n - 2 * r >= -2.5, "cap")
    m.add_constraint(x * y * s + n == 2)
    m.add_constraint(-(free * k) + 0 * s <= 1e300, "c1")
    out.append(("rich", m))

    m, v = over_slots("ghost")
    kept = 2 * v["gone"] * v["n"] * v["k"] + v["y"] - 1  # keeps naming the slot that substitute removes
    m.substitute(v["gone"], 1 * v["y"])
    m.objective = kept
    m.add_constraint(kept >= -1, "uses_removed")
    out.append(("ghost", m))

    m, v = over_slots("")
    m.objective = -(2 * v["x"])  # inactive slots hold -0.0
    out.append(("negzero", m))

    m, v = over_slots("wide")
    terms = [v[name] for name in ("n", "r", "free", "k", "s", "x", "y")]
    e = 0.25 * terms[0]
    for a in range(len(terms)):
        for b in range(a + 1, len(terms)):
            e += (a + 1.5) * terms[a] * terms[b] * terms[(a + b) % len(terms)]
    m.objective = e + math.inf * v["x"] - math.inf
    out.append(("wide", m))

    m, v = over_slots("beyond")  # three slots more than the caller's environment holds
    extra = [m.add_variable(f"e{i}", v["k"].vtype) for i in range(3)]
    m.objective = v["x"] * extra[2] + 3 * extra[0] * extra[1] * v["n"] - extra[2]
    m.add_constraint(extra[1] + v["y"] <= 4)
    out.append(("beyond", m))

    out.append(("empty", over_slots("empty")[0]))
    out.append(("bare", Model("bare")))
    return out


# ---------------------------------------------------------------- solutions

def with_timing(solution, start, end, qpu=None):
    """The solution with a timing of fixed times (a Timing is only made by a
    running Timer): its blob with the timing set, read back."""
    from orvane._core import Solution

    fields = [f for f in pw.parse(pw.unwrap(solution.encode(compress=False))) if f[0] != 4]
    timing = [(1, pw.I64, pw.pack_doubles([start])), (2, pw.I64, pw.pack_doubles([end]))]
    if qpu is not None:
        timing.append((3, pw.I64, pw.pack_doubles([qpu])))
    fields.append((4, pw.LEN, pw.serialize(timing)))
    fields.sort(key=lambda f: f[0])
    return Solution.decode(pw.wrap(pw.serialize(fields), version=1))


def solutions():
    """(label, solution) pairs of several shapes, written by the encoder."""
    from orvane._core import Model, Sense, Solution, Vtype

    out = []
    # every column type, evaluated: objective values, both kinds of flags,
    # feasibility, a best row; raw energies and a timing with a QPU time
    m = Model("typed", Sense.Max)
    b, s = m.add_variable("b", Vtype.Binary), m.add_variable("s", Vtype.Spin)
    n, r = m.add_variable("n", Vtype.Integer, -3, 7), m.add_variable("r", Vtype.Real, -1.5, None)
    m.objective = 2 * b * n - r + s * b + 0.5 * n * n * r
    m.add_constraint(b + n <= 4, "cap")
    m.add_constraint(r - s >= -1)
    built = Solution._build([Vtype.Binary, Vtype.Spin, Vtype.Integer, Vtype.Real], ["b", "s", "n", "r"],
                            binary_cols=[[1, 0, 1, 1, 0]], spin_cols=[[-1, 1, 1, -1, -1]],
                            int_cols=[[3, -3, 8, 0, 7]], real_cols=[[0.25, -2.0, 1e300, -0.0, 1.5]],
                            counts=[5, 1, 2, 2**64 - 1, 7], raw_energies=[-1.5, 0.0, 2.5, 1e-300, -7.0])
    out.append(("typed", with_timing(m.evaluate(built), 1714564800.0, 1714564801.25, 0.125)))
    # flags of one kind only, a timing without a QPU time, rows with short names
    out.append(("flags", with_timing(Solution._build(
        [Vtype.Integer, Vtype.Integer], ["i", "j"], int_cols=[[-(2**63), 0, 2**63 - 1], [1, 1, 1]],
        constraints=[[True, False, True], [True, True, True], [False, False, False]], feasible=[False, True, False],
        obj_values=[1.0, -1.0, 0.5]), 2.0, 1.0)))
    out.append(("bounds", Solution._build([Vtype.Real], ["x"], real_cols=[[1.0, 2.0]],
                                          variable_bounds=[[True], [False]], feasible=[True, False],
                                          sense=Sense.Max)))
    # bit streams that cross bytes: 13 Binary and 9 Spin columns over 11 rows
    rng = random.Random(11)
    wide = [Vtype.Binary] * 13 + [Vtype.Spin] * 9
    out.append(("wide", Solution._build(
        wide, binary_cols=[[rng.randint(0, 1) for _ in range(11)] for _ in range(13)],
        spin_cols=[[rng.choice([-1, 1]) for _ in range(11)] for _ in range(9)],
        counts=[rng.randint(0, 2**64 - 1) for _ in range(11)], sense=Sense.Max)))
    out.append(("nan", Solution._build([Vtype.Real], ["r"], real_cols=[[math.nan, math.inf, -math.inf]],
                                       obj_values=[math.nan, 0.0, -0.0], raw_energies=[1.0])))
    out.append(("zero-rows", Solution._build([Vtype.Binary, Vtype.Real], ["b", "r"], binary_cols=[[]],
                                             real_cols=[[]])))
    out.append(("empty", Solution._build([])))
    return out


def solution_v0_payloads():
    """(label, payload) pairs of layout 0, field by field."""
    def flags(*rows):
        return [(number, pw.LEN, pw.serialize([(1, pw.LEN, pw.serialize([(1, pw.LEN, pw.pack_varints(row))]))]))
                for number, row in rows]

    timing = pw.serialize([(1, pw.I64, pw.pack_doubles([1.0])), (2, pw.I64, pw.pack_doubles([2.5]))])
    typed = pw.serialize([
        (1, pw.VARINT, 2), (2, pw.VARINT, 5), (3, pw.LEN, bytes([0, 4, 1, 2, 3])), (4, pw.LEN, bytes([1, 0])),
        (5, pw.LEN, pw.pack_varints([-1, 1])), (6, pw.LEN, pw.pack_varints([-3, 4])),
        (7, pw.LEN, pw.pack_doubles([0.5, 1.5])), (8, pw.LEN, pw.pack_varints([1, 2])),
        (9, pw.LEN, pw.pack_doubles([5.0, 3.0])), (10, pw.LEN, pw.pack_varints([1, 1])),
        (11, pw.LEN, pw.pack_doubles([1.0, 2.0])), (12, pw.LEN, pw.pack_varints([1, 0])), (13, pw.VARINT, 0),
        (14, pw.LEN, timing), (15, pw.LEN, b"b"), (15, pw.LEN, b"s"), (15, pw.LEN, b"i"), (15, pw.LEN, b"r"),
    ] + flags((16, [1]), (16, [1, 1]), (17, []), (17, [1])))  # no sense: inferred from the best row
    named = pw.serialize([
        (1, pw.VARINT, 3), (2, pw.VARINT, 2), (3, pw.LEN, bytes([2, 0])), (4, pw.LEN, bytes([1, 0, 1])),
        (6, pw.LEN, pw.pack_varints([7, -(2**63), 2**63 - 1])), (8, pw.LEN, pw.pack_varints([1, 1, 3])),
        (15, pw.LEN, b"n"), (15, pw.LEN, b"x"), (18, pw.LEN, b"Max")])
    # sample_len stops before the Integer column: a record with a short column
    short = pw.serialize([(1, pw.VARINT, 2), (2, pw.VARINT, 1), (3, pw.LEN, bytes([0, 2])), (4, pw.LEN, bytes([1, 0])),
                          (8, pw.LEN, pw.pack_varints([1, 1])), (15, pw.LEN, b"b"), (15, pw.LEN, b"i")])
    return [("v0-typed", typed), ("v0-named", named), ("v0-short", short), ("v0-empty", b"")]


def write_solutions(folder, written):
    for label, solution in solutions():
        write_blob(folder, written, "solution", label, solution.encode(compress=False), solution.encode())
    for label, payload in solution_v0_payloads():
        write_blob(folder, written, "solution", label, pw.wrap(payload, version=0),
                   pw.wrap(payload, compressed=True, version=0))
    # the payload alone, outside both layers
    write_blob(folder, written, "solution", "bare-empty", pw.unwrap(dict(solutions())["empty"].encode()), None)


# ---------------------------------------------------------------- LP texts

HANDWRITTEN_LP = [
    ("hand-sections",
     "\\ Model seed\n\\ Problem name: seed\n\nMaximize\n obj: [ 4 x ^ 2 + 2 x * y ] / 2 + 3 x - 2 y + 5\n"
     "Subject To\n c0: [ 3 x * y ] -1 x <= 1\n c1: x + y\n >= -2.5\n c2: 2 n - 0.5 y = 3\n"
     "Bounds\n -5 <= y <= 5\n x free\n n <= 10\n -inf <= z <= 3\n z >= -1e30\nBinaries\n b\n"
     "Generals\n n\nEnd"),
    ("hand-terse",
     "Minimize obj: 1e-05 x + 2 e5 - ( x + 3 ) * ( y - 1 ) + x ^ 3\nst c: x + y + e5 <= 1e3\n"
     "Bounds x <= inf\nBin b1 b2\nGen g\nEnd\nignored: x"),
    ("hand-crlf", "Minimum\r\n obj: - - x + + y - [ x * y ]/2\r\nSubject To\r\n k: x * x * y >= +inf\r\nEnd\r\n"),
    ("hand-higher",
     "Maximize\n obj: x ^ 3 * y - 2 x * y * z + ( x + y ) * ( z - 1 ) + 7\nSubject To\n cap: x * y * z <= 2\n"
     " pair: 0.5 x * y + z = 1\nBounds\n 0 <= z <= 4\n -1 <= y <= 1\nGenerals\n z\nEnd\n"),
    ("hand-other-writers",
     "\\ Problem name: others\nMaximize\n obj: 2x + 1e1y - z + w\nSubject to\n c0_lhs: >= -17\n sos1: x + y <= 1\n"
     " c2: w - 2 (x + y) = 0\nBounds\n -2<=x<=5\n 5 >= y >= -2\n z Free\n 3 >= w\nIntegers\n x\nContinuous\n y\n"
     "SOS\nsemi-continuous\nEnd\n"),
]


def random_cqm_text(seed):
    """dimod's LP text of a random constrained quadratic model."""
    import dimod

    rng = random.Random(seed)
    names = iter(f"{rng.choice('abcdfgxyz')}{k}{rng.choice(['', '_', 'q'])}" for k in range(1000))
    variables, discrete = [], []  # dimod has no interactions of Real variables
    for _ in range(rng.randint(3, 10)):
        kind = rng.choice("BIR")
        if kind == "B":
            discrete.append(dimod.Binary(next(names)))
        elif kind == "I":
            lower = rng.randint(-20, 5)
            discrete.append(dimod.Integer(next(names), lower_bound=lower, upper_bound=lower + rng.randint(1, 40)))
        else:
            lower = round(rng.uniform(-50, 5), 3)
            variables.append(dimod.Real(next(names), lower_bound=lower, upper_bound=lower + rng.uniform(0.5, 1e3)))
    variables += discrete

    def coefficient():
        return rng.choice([rng.randint(-9, 9) or 1, round(rng.uniform(-100, 100), rng.randint(1, 6)), 1e-7, -2.5e-6])

    def expression(linear, quadratic):
        e = coefficient() * rng.choice(variables)
        for _ in range(linear):
            e += coefficient() * rng.choice(variables)
        for _ in range(quadratic if discrete else 0):
            e += coefficient() * rng.choice(discrete) * rng.choice(discrete)
        return e

    cqm = dimod.ConstrainedQuadraticModel()
    cqm.set_objective(expression(rng.randint(0, 6), rng.randint(0, 4)) + rng.choice([0, coefficient()]))
    for k in range(rng.randint(1, 6)):
        cqm.add_constraint(expression(rng.randint(0, 4), rng.randint(0, 2)), rng.choice(["<=", ">=", "=="]),
                           coefficient(), label=f"c{k}" if rng.random() < 0.7 else None)
    return dimod.lp.dumps(cqm)


def lp_texts():
    from orvane._core.translator import LpTranslator

    out = list(HANDWRITTEN_LP)
    out += [(f"dimod-{seed}", random_cqm_text(seed)) for seed in range(6)]
    if hasattr(LpTranslator, "from_ek"):  # our own writer, where the module has one
        for label, model in models():
            try:
                out.append((f"ours-{label}", LpTranslator.from_ek(model)))
            except Exception:  # noqa: BLE001 - a model the format cannot hold
                pass
    return out


# ---------------------------------------------------------------- fields no reader keeps

# The fields of each payload that hold messages of their own, and the fields of those.
NESTED = {
    "model": {1: "expression", 2: "constraints", 3: "environment"},
    "constraints": {1: "expression"},
    "solution": {4: "timing"},
}
UNKNOWN = [(99, pw.VARINT, 7), (500, pw.LEN, b"not read"), (21, pw.I64, bytes(8))]


def with_leftovers(payload, kind):
    """`payload` with unknown fields before and after each of its fields,
    inside its nested messages too, and each field that reads one value
    given once more before it (the reader keeps the last): what a
    compressed payload drops while it is decompressed."""
    out = []
    for number, wire, value in pw.parse(payload):
        inner = NESTED.get(kind, {}).get(number)
        if inner is not None and wire == pw.LEN:
            value = with_leftovers(value, inner)
        if wire == pw.VARINT:
            out.append((number, wire, value + 1))
        out += UNKNOWN[:1 + number % 3] + [(number, wire, value)]
    return pw.serialize(out + UNKNOWN)


def write_leftovers(folder, written, target, label, blob):
    kind = "solution" if target == "solution" else target
    payload = with_leftovers(pw.unwrap(blob), kind)
    version = 1 if target == "solution" else 0
    write_blob(folder, written, target, f"{label}-leftovers", pw.wrap(payload, version=version),
               pw.wrap(payload, compressed=True, version=version))


# ---------------------------------------------------------------- files

def write_blob(folder, written, target, label, plain, compressed):
    """The plain seed and, when given, the compressed one, once per content."""
    if (target, plain) in written:
        return
    written.add((target, plain))
    (folder / f"{target}-{label}.bin").write_bytes(plain)
    if compressed is not None:
        (folder / f"{target}-{label}.z.bin").write_bytes(compressed)


def write(folder):
    from orvane._core import Constraints

    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.glob("*.bin"):
        old.unlink()
    written = set()
    for label, model in models():
        # the model's constraints as an owned collection, so an empty one is written too
        constraints = Constraints.decode(model.constraints.encode(), model.environment)
        blobs = {
            "model": model,
            "environment": model.environment,
            "expression": model.objective,
            "constraints": constraints,
        }
        for target, obj in blobs.items():
            write_blob(folder, written, target, label, obj.encode(compress=False), obj.encode())
        if label == "rich":
            for target, obj in blobs.items():
                write_leftovers(folder, written, target, label, obj.encode(compress=False))
    write_solutions(folder, written)
    for label, solution in solutions():
        write_leftovers(folder, written, "solution", label, solution.encode(compress=False))
    for label, text in lp_texts():
        (folder / f"lp-{label}.bin").write_bytes(text.encode())
    print(f"{len(list(folder.glob('*.bin')))} seeds in {folder}")


if __name__ == "__main__":
    use_package_dir()
    write(pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else CORPUS)
