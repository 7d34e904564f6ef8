"""BinarySpinPass and ChangeSensePass on a large model, and walking many
samples back, beside dimod.

Run: a maximising model over Binary variables with one linear term per
variable and nine quadratic terms per variable (10^5 variables give 10^6
terms), run through PassManager([BinarySpinPass(Spin), ChangeSensePass(Min)]).
The run's two deep copies are timed apart with Model.deep_clone; the passes'
share is read from the run's log. Beside it dimod does
bqm.change_vartype("SPIN", inplace=False) and scale(-1) on the same BQM
(the copy is part of change_vartype there).

Backwards: a solution of 10^5 rows over the 100 spin variables of a
1,000-term model, built from NumPy arrays with Solution._build, walked back
with PassManager.backwards (copy, conversion of the columns, evaluation on
the input model); beside dimod's SampleSet.change_vartype("BINARY",
inplace=False) on the same samples plus bqm.energies.

W8: PassManager([BinarySpinPass(Spin)]).run(m) alone against dimod's
bqm.change_vartype("SPIN", inplace=False) on a BQM with string labels (m is
that BQM through BqmTranslator.to_ek), CPU time with the two alternated, at 10^5, 10^6 and 10^7 terms, with the time
per term of ours at each size (the aim: linear).

Prints seconds (best of a few runs, of more below 10^7 terms) and ratios ours / dimod. Sizes: the
arguments list the term counts of the W8 rows (default 1e5 1e6 1e7); the
other sections run at 1e5 and 1e6. Timing only; nothing here is a test.
"""

import itertools
import sys
import time

import dimod
import numpy as np

import orvane._core as core
from orvane._core import Environment, Model, Sense, Solution, Variable, Vtype
from orvane._core.utils import quicksum
from timing import aim_line, best_of, side_by_side, sized

t = core.transformations
REPEAT = 3


def random_bqm_data(n_vars, n_quad, rng):
    linear = rng.uniform(-1, 1, n_vars)
    rows = rng.integers(0, n_vars - 1, 2 * n_quad)
    cols = np.minimum(rows + 1 + rng.integers(0, 60, 2 * n_quad), n_vars - 1)
    pairs = np.unique(np.stack([rows, cols], axis=1), axis=0)
    pairs = pairs[rng.permutation(len(pairs))[:n_quad]]
    quad = rng.uniform(-2, 2, len(pairs))
    return linear, pairs, quad


def build_model(linear, pairs, quad, sense):
    with Environment() as env:
        xs = [Variable(f"x{i}") for i in range(len(linear))]
    model = Model(sense=sense, env=env)
    linear_terms = (c * x for c, x in zip(linear.tolist(), xs))
    quadratic_terms = (c * xs[i] * xs[j] for (i, j), c in zip(pairs.tolist(), quad.tolist()))
    model.set_objective(quicksum(itertools.chain(linear_terms, quadratic_terms)))
    return model


def w8_row(n_terms, rng):
    """PassManager([BinarySpinPass(Spin)]).run against dimod's change_vartype
    on the same problem; returns ours per term."""
    n_vars = n_terms // 10
    linear, pairs, quad = random_bqm_data(n_vars, n_terms - n_vars, rng)
    names = [f"x{i}" for i in range(n_vars)]
    bqm = dimod.BinaryQuadraticModel.from_numpy_vectors(linear, (pairs[:, 0], pairs[:, 1], quad), 0.0, "BINARY",
                                                        variable_order=names)
    model = core.translator.BqmTranslator.to_ek(bqm)  # the same problem, built at C speed
    pm = t.PassManager([t.BinarySpinPass(Vtype.Spin, None)])
    # Below 10^7 terms a run is short: more runs there, so that the best of
    # each side is not one that another process disturbed.
    repeat = max(REPEAT, 10_000_000 // n_terms)
    ours, peer, ir, spin = side_by_side(lambda: pm.run(model), lambda: bqm.change_vartype("SPIN", inplace=False),
                                        repeat=repeat)
    # Our exchange is x = (1 - s) / 2, dimod's x = (s + 1) / 2: the offsets agree.
    assert abs(ir.model.objective.get_offset() - spin.offset) <= 1e-6 * max(1.0, abs(spin.offset))
    print(aim_line(f"W8 BinarySpinPass run, {n_terms:.0e} terms", ours, peer, 1.0, "dimod") +
          f"  {ours / n_terms * 1e9:.0f} ns a term")
    return ours / n_terms


def bench_run(n_terms, rng):
    n_vars = n_terms // 10
    linear, pairs, quad = random_bqm_data(n_vars, n_terms - n_vars, rng)
    start = time.perf_counter()
    model = build_model(linear, pairs, quad, Sense.Max)
    t_build = time.perf_counter() - start

    pm = t.PassManager([t.BinarySpinPass(Vtype.Spin, None), t.ChangeSensePass(Sense.Min)])
    t_run, ir = best_of(lambda: pm.run(model))
    logged = {e.pass_name: e.timing.total_seconds for e in ir.execution_log}
    t_copies, _ = best_of(lambda: (model.deep_clone(), model.deep_clone()))
    t_passes = sum(logged.values())

    names = [f"x{i}" for i in range(n_vars)]
    bqm = dimod.BinaryQuadraticModel.from_numpy_vectors(linear, (pairs[:, 0], pairs[:, 1], quad), 0.0, "BINARY",
                                                        variable_order=names)

    def dimod_work():
        spin = bqm.change_vartype("SPIN", inplace=False)
        spin.scale(-1)
        return spin

    t_dimod, spin = best_of(dimod_work)
    # The two agree on the rewritten model (our objective is the negated
    # spin polynomial): compare the offsets.
    assert abs(ir.model.objective.get_offset() - spin.offset) <= 1e-6 * max(1.0, abs(spin.offset))

    print(f"{n_vars} Binary variables, {n_vars} linear and {len(pairs)} quadratic terms "
          f"(model built in {t_build:.1f} s)")
    print(f"  PassManager.run (copies + passes)        {t_run:8.3f} s")
    print(f"    two Model.deep_clone                   {t_copies:8.3f} s")
    for name, seconds in logged.items():
        print(f"    {name + ' (its log entry)':38} {seconds:8.3f} s")
    print(f"    the passes (log entries)               {t_passes:8.3f} s   aim <= 0.2 s at 10^6 terms")
    print(f"  dimod change_vartype + scale             {t_dimod:8.3f} s")
    print(f"  passes / dimod                           {t_passes / t_dimod:8.2f}x")
    print(f"  run / dimod                              {t_run / t_dimod:8.2f}x")
    print(f"  passes per term                          {t_passes / n_terms * 1e9:8.1f} ns")
    return t_passes


def bench_backwards(rng):
    n_vars, n_rows = 100, sized(100_000, 1_000)
    linear, pairs, quad = random_bqm_data(n_vars, 900, rng)
    model = build_model(linear, pairs, quad, Sense.Min)
    pm = t.PassManager([t.BinarySpinPass(Vtype.Spin, None)])
    ir = pm.run(model)
    names = [v.name for v in ir.model.variables()]
    spins = rng.choice(np.array([-1, 1], dtype=np.int8), size=(n_rows, n_vars))
    cols = [np.ascontiguousarray(spins[:, i]) for i in range(n_vars)]
    sol = Solution._build([Vtype.Spin] * n_vars, names, spin_cols=cols)

    t_back, back = best_of(lambda: pm.backwards(sol, ir))

    bqm = dimod.BinaryQuadraticModel.from_numpy_vectors(linear, (pairs[:, 0], pairs[:, 1], quad), 0.0, "BINARY",
                                                        variable_order=[f"x{i}" for i in range(n_vars)])
    by_name = {n: i for i, n in enumerate(names)}
    order = [by_name["s_" + f"x{i}"] for i in range(n_vars)]
    # Our exchange is x = (1 - s) / 2, dimod's x = (s + 1) / 2: dimod gets -s.
    sampleset = dimod.SampleSet.from_samples((-spins[:, order], [f"x{i}" for i in range(n_vars)]), "SPIN",
                                             energy=np.zeros(n_rows))

    def dimod_work():
        binary = sampleset.change_vartype("BINARY", inplace=False)
        return bqm.energies(binary)

    t_dimod, energies = best_of(dimod_work)
    assert np.allclose(np.asarray(back.obj_values), energies)

    print(f"backwards: {n_rows} rows over {n_vars} spin variables, {n_vars + len(pairs)}-term model")
    print(f"  PassManager.backwards (copy, columns, evaluation)  {t_back:8.3f} s   aim <= 0.2 s")
    print(f"  dimod change_vartype + energies                    {t_dimod:8.3f} s")
    print(f"  ours / dimod                                       {t_back / t_dimod:8.2f}x")


def main():
    sizes = [int(float(s)) for s in sys.argv[1:]] or sized([100_000, 1_000_000, 10_000_000], [10_000])
    rng = np.random.default_rng(7)
    per_term = [(n_terms, w8_row(n_terms, rng)) for n_terms in sizes]
    if len(per_term) > 1:
        print("W8 scaling, ours per term: " + ", ".join(f"{n:.0e}: {s * 1e9:.0f} ns" for n, s in per_term))
    per_term = [(n_terms, bench_run(n_terms, rng) / n_terms) for n_terms in sized((100_000, 1_000_000), (10_000,))]
    print("linearity: passes per term " + ", ".join(f"{n:.0e}: {s * 1e9:.1f} ns" for n, s in per_term))
    bench_backwards(rng)


if __name__ == "__main__":
    main()
