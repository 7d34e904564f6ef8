"""dimod models: a BINARY BQM of 2,000 variables with a dense upper triangle
of random biases (about 2 million interactions) through BqmTranslator.to_ek,
translate on its arrays and from_ek, beside dimod's own constructors
(BinaryQuadraticModel.from_numpy_vectors on the same arrays,
BinaryQuadraticModel(linear_dict, quadratic_dict, offset, "BINARY")) and
bqm.to_numpy_vectors(); then a CQM of 10,000 variables and 10,000 constraints
through CqmTranslator.from_ek and to_ek beside dimod.lp.dumps and
dimod.lp.loads, in one run. Prints milliseconds (best of a few runs) and
ratios ours / peer. Timing only; nothing here is a test.
"""

import random

import dimod
import numpy as np

from orvane._core.translator import BqmTranslator, CqmTranslator
from timing import best_of, ratio, sized

N = sized(2000, 100)
REPEAT = 5


def line(label, seconds, peer=None, peer_label=""):
    note = f"{ratio(seconds, peer)} ({peer_label})" if peer else ""
    print(f"  {label:56s} {seconds * 1e3:9.2f} ms  {note}")


def by_iteration(bqm, name=None):
    """The to_ek arrays gathered item by item from bqm.linear and bqm.quadratic,
    the alternative to to_numpy_vectors in the embedded snippet."""
    labels = bqm.variables.to_serializable()
    position = {v: i for i, v in enumerate(labels)}
    linears, linear_indices, quads, rows, cols = [], [], [], [], []
    for v, b in bqm.linear.items():
        linears.append(b)
        linear_indices.append(position[v])
    for (u, v), b in bqm.quadratic.items():
        quads.append(b)
        rows.append(position[u])
        cols.append(position[v])
    return BqmTranslator.translate(np.array(labels), float(bqm.offset), np.array(linears, dtype=np.float64),
                                   np.array(linear_indices, dtype=np.uint64), np.array(quads, dtype=np.float64),
                                   np.array(rows, dtype=np.uint64), np.array(cols, dtype=np.uint64),
                                   bqm.vartype.name, name)


def bench_bqm():
    rng = np.random.default_rng(7)
    labels = [f"x{i}" for i in range(N)]
    rows, cols = np.triu_indices(N, 1)
    quad = rng.uniform(-1.0, 1.0, size=rows.size)
    linear = rng.uniform(-1.0, 1.0, size=N)
    offset = 0.5
    print(f"BINARY BQM: {N} variables, {rows.size} interactions")

    linear_dict = dict(zip(labels, linear.tolist()))
    quadratic_dict = {(labels[i], labels[j]): b for i, j, b in zip(rows.tolist(), cols.tolist(), quad.tolist())}
    t_dict, bqm = best_of(lambda: dimod.BinaryQuadraticModel(linear_dict, quadratic_dict, offset, "BINARY"), 2)
    t_vectors, vectors = best_of(lambda: bqm.to_numpy_vectors(variable_order=labels), REPEAT)
    v_rows, v_cols = vectors.quadratic.row_indices, vectors.quadratic.col_indices
    v_quad, v_linear = vectors.quadratic.biases, vectors.linear_biases
    t_numpy, _ = best_of(lambda: dimod.BinaryQuadraticModel.from_numpy_vectors(
        v_linear, (v_rows, v_cols, v_quad), offset, "BINARY", variable_order=labels), REPEAT)

    u_rows, u_cols = v_rows.astype(np.uint64), v_cols.astype(np.uint64)
    indices = np.arange(N, dtype=np.uint64)
    t_translate, model = best_of(lambda: BqmTranslator.translate(
        labels, offset, v_linear, indices, v_quad, u_rows, u_cols, "BINARY"), REPEAT)
    shuffle = rng.permutation(v_quad.size)
    s_rows, s_cols, s_quad = u_rows[shuffle], u_cols[shuffle], v_quad[shuffle]
    t_shuffled, _ = best_of(lambda: BqmTranslator.translate(
        labels, offset, v_linear, indices, s_quad, s_rows, s_cols, "BINARY"), REPEAT)
    t_to_ek, _ = best_of(lambda: BqmTranslator.to_ek(bqm), REPEAT)
    t_from_ek, back = best_of(lambda: BqmTranslator.from_ek(model), REPEAT)
    assert back == bqm
    t_iterated, by_items = best_of(lambda: by_iteration(bqm), 1)
    assert BqmTranslator.from_ek(by_items) == bqm

    print("arrays to BQM / model")
    line("dimod BinaryQuadraticModel.from_numpy_vectors", t_numpy)
    line("BqmTranslator.translate (dimod's pair order)", t_translate, t_numpy, "from_numpy_vectors")
    line("BqmTranslator.translate (pairs shuffled)", t_shuffled, t_numpy, "from_numpy_vectors")
    print("BQM to model")
    line('dimod BinaryQuadraticModel(dict, dict, offset, "BINARY")', t_dict)
    line("BqmTranslator.to_ek (snippet on to_numpy_vectors)", t_to_ek, t_dict, "BQM(dicts)")
    line("  the same snippet iterating linear/quadratic items", t_iterated, t_dict, "BQM(dicts)")
    line("  of which dimod bqm.to_numpy_vectors", t_vectors)
    print("model to BQM")
    line("BqmTranslator.from_ek", t_from_ek, t_numpy, "from_numpy_vectors")


def random_cqm(n, m, seed=3):
    rng = random.Random(seed)
    cqm = dimod.ConstrainedQuadraticModel()
    labels = [f"v{i}" for i in range(n)]
    for i, v in enumerate(labels):
        if i % 2:
            cqm.add_variable("BINARY", v)
        else:
            cqm.add_variable("INTEGER", v, lower_bound=-5, upper_bound=rng.randint(1, 50))
    objective = [(v, rng.uniform(-5, 5)) for v in labels]
    objective += [(*rng.sample(labels, 2), rng.uniform(-5, 5)) for _ in range(n)]
    cqm.set_objective(objective)
    for k in range(m):
        terms = [(v, rng.randint(1, 9)) for v in rng.sample(labels, 5)]
        cqm.add_constraint_from_iterable(terms, rng.choice(["<=", ">=", "=="]), rhs=rng.randint(0, 20),
                                         label=f"c{k}")
    return cqm


def bench_cqm():
    n = m = sized(10_000, 300)
    cqm = random_cqm(n, m)
    print(f"CQM: {n} variables, {m} constraints")
    t_dumps, text = best_of(lambda: dimod.lp.dumps(cqm), 3)
    t_loads, _ = best_of(lambda: dimod.lp.loads(text), 3)
    t_to_ek, model = best_of(lambda: CqmTranslator.to_ek(cqm), 3)
    t_from_ek, back = best_of(lambda: CqmTranslator.from_ek(model), 3)
    assert set(back.variables) == set(cqm.variables) and len(back.constraints) == m
    peer = t_dumps + t_loads
    line("dimod.lp.dumps", t_dumps)
    line("dimod.lp.loads", t_loads)
    line("CqmTranslator.to_ek (dimod dumps + our reader)", t_to_ek, peer, "dumps + loads")
    line("CqmTranslator.from_ek (our writer + dimod loads)", t_from_ek, peer, "dumps + loads")


if __name__ == "__main__":
    bench_bqm()
    bench_cqm()
