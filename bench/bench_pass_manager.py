"""PassManager.run with ChangeSensePass and MaxBiasAnalysis, beside dimod.

The model: maximise an objective of 10^6 linear and 10^6 quadratic terms
over 10^6 Binary variables. A run makes two deep copies of the model (the
working model and the input model kept in the IR) and then runs the passes;
the copies are timed apart with Model.deep_clone, and the passes' share is
read from the run's own log (each entry's timing spans the pass and its
cache update), besides the run less a run of an empty manager. Beside it, dimod on the same BQM does the same work: two
bqm.copy(), bqm.scale(-1) and the largest absolute bias from
to_numpy_vectors. Prints seconds (best of a few runs) and ratios, each row
with an aim marked "ok" or "MISS". Timing only; nothing here is a test.
"""

import time

import dimod
import numpy as np

import orvane._core as core
from orvane._core import Environment, Model, Sense, Variable
from orvane._core.utils import quicksum
from timing import best_of, judged, sized

t = core.transformations

N_VARS = sized(1_000_000, 1_000)
N_QUAD = sized(1_000_000, 1_000)
REPEAT = 3
PASSES_AIM = 0.050  # seconds for the passes' log entries together
DIMOD_AIM = 1.0  # the whole run against dimod's same work


def main():
    rng = np.random.default_rng(7)
    linear = rng.uniform(-1, 1, N_VARS)
    rows = rng.integers(0, N_VARS - 1, N_QUAD)
    cols = rows + 1 + rng.integers(0, 50, N_QUAD)
    cols = np.minimum(cols, N_VARS - 1)
    pairs = np.unique(np.stack([rows, cols], axis=1), axis=0)
    quad = rng.uniform(-2, 2, len(pairs))
    quad[len(pairs) // 2] = 7.5  # the largest bias

    start = time.perf_counter()
    with Environment() as env:
        xs = [Variable(f"x{i}") for i in range(N_VARS)]  # dimod gets the same labels
    model = Model(sense=Sense.Max, env=env)
    model.set_objective(quicksum([float(c) * x for c, x in zip(linear, xs)] +
                                 [float(c) * xs[i] * xs[j] for (i, j), c in zip(pairs.tolist(), quad)]))
    t_build = time.perf_counter() - start

    pm = t.PassManager([t.ChangeSensePass(Sense.Min), t.MaxBiasAnalysis()])
    t_run, ir = best_of(lambda: pm.run(model))
    logged = {e.pass_name: e.timing.total_seconds for e in ir.execution_log}
    assert ir.cache.max_bias().val == 7.5
    assert ir.model.sense == Sense.Min
    t_copies, _ = best_of(lambda: (model.deep_clone(), model.deep_clone()))
    t_empty, _ = best_of(lambda: t.PassManager().run(model))
    t_passes = t_run - t_empty

    names = [f"x{i}" for i in range(N_VARS)]
    bqm = dimod.BinaryQuadraticModel.from_numpy_vectors(linear, (pairs[:, 0], pairs[:, 1], quad), 0.0, "BINARY",
                                                        variable_order=names)

    def dimod_work(q):
        working, kept = q.copy(), q.copy()
        working.scale(-1)
        ldata, (_, _, qdata), _ = working.to_numpy_vectors()
        return kept, max(np.abs(ldata).max(), np.abs(qdata).max())

    t_dimod, (_, dimod_bias) = best_of(lambda: dimod_work(bqm))
    assert dimod_bias == 7.5
    t_dimod_copies, _ = best_of(lambda: (bqm.copy(), bqm.copy()))
    # The same BQM with dimod's own integer labels 0..n-1 (no names to copy).
    indexed = dimod.BinaryQuadraticModel.from_numpy_vectors(linear, (pairs[:, 0], pairs[:, 1], quad), 0.0, "BINARY")
    t_indexed, _ = best_of(lambda: dimod_work(indexed))

    print(f"{N_VARS} Binary variables, {N_VARS} linear and {len(pairs)} quadratic terms "
          f"(model built in {t_build:.1f} s)")
    print(f"  PassManager.run (copies + passes)    {t_run:8.3f} s")
    print(f"    two Model.deep_clone               {t_copies:8.3f} s")
    print(f"    an empty manager's run             {t_empty:8.3f} s")
    print(f"    the passes (run - empty run)       {t_passes:8.3f} s")
    for name, seconds in logged.items():
        print(f"    {name + ' (its log entry)':34} {seconds:8.4f} s")
    t_logged = sum(logged.values())
    print(f"    the passes (log entries)           {t_logged:8.4f} s   aim <= {PASSES_AIM:.3f} s  "
          f"{judged(t_logged <= PASSES_AIM)}")
    print(f"  dimod: two copies, scale, max bias   {t_dimod:8.3f} s")
    print(f"    two bqm.copy                       {t_dimod_copies:8.3f} s")
    print(f"  run / dimod                          {t_run / t_dimod:8.2f}x   aim < {DIMOD_AIM:g}  "
          f"{judged(t_run / t_dimod < DIMOD_AIM)}")
    print(f"  dimod, integer labels, same work     {t_indexed:8.3f} s   (run / this: {t_run / t_indexed:.2f}x)")


if __name__ == "__main__":
    main()
