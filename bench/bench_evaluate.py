"""Model evaluation over many samples, beside dimod in one run.

The problem: 1,000 Binary variables, an objective of 10^4 quadratic terms
(plus a linear term per variable), and 100 linear constraints of 10 terms
each, evaluated on 10^5 samples (built from a NumPy array through
Solution._build). Beside it: dimod.BinaryQuadraticModel.energies on the same
objective and samples, and dimod.SampleSet.from_samples_cqm on the
equivalent constrained model. Prints seconds (best of a few runs) and ns per
sample x term. Timing only; nothing here is a test.
"""


import dimod
import numpy as np

from orvane._core import Environment, Model, Solution, Variable, Vtype
from orvane._core.utils import quicksum
from timing import best_of, ratio, sized

N_VARS = sized(1_000, 100)
N_QUAD = sized(10_000, 500)
N_CONS = sized(100, 10)
CON_TERMS = 10
ROWS = sized(100_000, 1_000)
REPEAT = 3


def main():
    rng = np.random.default_rng(11)
    linear = rng.uniform(-1, 1, N_VARS)
    pairs = set()
    while len(pairs) < N_QUAD:
        i, j = rng.integers(0, N_VARS, 2)
        if i != j:
            pairs.add((min(i, j), max(i, j)))
    pairs = sorted(pairs)
    quad = rng.uniform(-1, 1, N_QUAD)
    cons = [(rng.choice(N_VARS, CON_TERMS, replace=False), rng.uniform(-1, 1, CON_TERMS)) for _ in range(N_CONS)]
    samples = rng.integers(0, 2, size=(ROWS, N_VARS), dtype=np.uint8)
    names = [f"x{i}" for i in range(N_VARS)]

    with Environment() as env:
        xs = [Variable(n) for n in names]
    model = Model(env=env)
    model.set_objective(quicksum([float(linear[i]) * xs[i] for i in range(N_VARS)] +
                                 [float(c) * xs[i] * xs[j] for (i, j), c in zip(pairs, quad)]))
    for idx, coefs in cons:
        model.add_constraint(quicksum([float(c) * xs[i] for i, c in zip(idx, coefs)]) <= 1.0)
    t_build, solution = best_of(lambda: Solution._build([Vtype.Binary] * N_VARS, names, binary_cols=samples.T))
    t_eval, evaluated = best_of(lambda: model.evaluate(solution))
    objective_only = Model(env=env)
    objective_only.set_objective(model.objective)
    t_objective, _ = best_of(lambda: objective_only.evaluate(solution))

    bqm = dimod.BinaryQuadraticModel({names[i]: linear[i] for i in range(N_VARS)},
                                     {(names[i], names[j]): c for (i, j), c in zip(pairs, quad)}, 0.0, "BINARY")
    t_bqm, energies = best_of(lambda: bqm.energies((samples, names)))
    assert np.allclose(energies, np.array(evaluated.obj_values, dtype=float))

    cqm = dimod.ConstrainedQuadraticModel()
    cqm.set_objective(bqm)
    for idx, coefs in cons:
        cqm.add_constraint([(names[i], float(c)) for i, c in zip(idx, coefs)], "<=", 1.0)
    t_cqm, _ = best_of(lambda: dimod.SampleSet.from_samples_cqm((samples, names), cqm), repeat=1)

    objective_terms = N_VARS + N_QUAD
    all_terms = objective_terms + N_CONS * CON_TERMS + N_VARS  # with the bound checks
    print(f"{ROWS} samples, {N_VARS} Binary variables, {N_QUAD} quadratic terms, {N_CONS} constraints")
    print(f"  Solution._build from the array       {t_build * 1e3:9.1f} ms")
    print(f"  Model.evaluate (all)                 {t_eval * 1e3:9.1f} ms  "
          f"({t_eval / (ROWS * all_terms) * 1e9:5.2f} ns per sample x term)")
    print(f"  Model.evaluate (objective, bounds)   {t_objective * 1e3:9.1f} ms  "
          f"({t_objective / (ROWS * (objective_terms + N_VARS)) * 1e9:5.2f} ns per sample x term)")
    print(f"  dimod BQM.energies (objective)       {t_bqm * 1e3:9.1f} ms  "
          f"({t_bqm / (ROWS * objective_terms) * 1e9:5.2f} ns per sample x term)")
    print(f"  dimod SampleSet.from_samples_cqm     {t_cqm * 1e3:9.1f} ms")
    print(f"  orvane objective vs BQM.energies: {ratio(t_objective, t_bqm)}; "
          f"all vs from_samples_cqm: {ratio(t_eval, t_cqm)}")


if __name__ == "__main__":
    main()
