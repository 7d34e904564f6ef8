"""Writes the seed corpus: real blobs of every decoder's class, plain and
compressed, made by the encoder from the models below.

    python fuzz/make_corpus.py [folder]      # default: fuzz/corpus

Run it again when the encoder's output changes; the files are kept in the
repository so a run needs no build step to start from them. Expression and
Constraints seeds are written over the slots of fuzz_targets.SLOTS, the
environment they are decoded into.
"""

import math
import pathlib
import sys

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
            plain = obj.encode(compress=False)
            if (target, plain) in written:
                continue
            written.add((target, plain))
            (folder / f"{target}-{label}.bin").write_bytes(plain)
            (folder / f"{target}-{label}.z.bin").write_bytes(obj.encode())
    print(f"{len(list(folder.glob('*.bin')))} seeds in {folder}")


if __name__ == "__main__":
    use_package_dir()
    write(pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else CORPUS)
