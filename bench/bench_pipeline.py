"""Pipelines of many passes: len, repr and a run of a pipeline of N trivial
built-in passes (MaxBiasAnalysis over a 10-variable model) through a
PassManager, beside the same N passes given to the manager directly, and a
pipeline nested D levels deep. Every use of a pipeline in a pass list reads
the Pipeline object afresh (a deep copy of its record for runs and texts),
so the overhead should stay linear in N. Prints microseconds (best of a few
runs). Timing only; nothing here is a test.
"""

import orvane._core as core
from orvane._core import Environment, Model, Variable
from orvane._core.utils import quicksum
from timing import best_of, sized

t = core.transformations

N = sized(1_000, 10)
DEPTH = sized(50, 5)
REPEAT = 7


def main():
    with Environment() as env:
        xs = [Variable(f"x{i}") for i in range(10)]
    model = Model(env=env)
    model.set_objective(quicksum([(i + 1) * x for i, x in enumerate(xs)]))

    for n in (N, 4 * N):
        passes = [t.MaxBiasAnalysis() for _ in range(n)]
        pipeline = t.Pipeline(passes, "p")
        direct, wrapped = t.PassManager(passes), t.PassManager([pipeline])
        t_len = best_of(lambda: len(pipeline), REPEAT)[0]
        t_repr = best_of(lambda: repr(pipeline), REPEAT)[0]
        t_direct = best_of(lambda: direct.run(model), REPEAT)[0]
        t_wrapped = best_of(lambda: wrapped.run(model), REPEAT)[0]
        print(f"N={n}: len {t_len * 1e6:.2f} us, repr {t_repr * 1e6:.0f} us; run direct {t_direct * 1e6:.0f} us, "
              f"through the pipeline {t_wrapped * 1e6:.0f} us "
              f"(overhead {(t_wrapped - t_direct) / n * 1e9:.0f} ns per pass)")

    nested = t.Pipeline([t.MaxBiasAnalysis()], "level-0")
    for level in range(1, DEPTH):
        nested = t.Pipeline([nested, t.MaxBiasAnalysis()], f"level-{level}")
    manager = t.PassManager([nested])
    t_run = best_of(lambda: manager.run(model), REPEAT)[0]
    t_repr = best_of(lambda: repr(nested), REPEAT)[0]
    t_wrap = best_of(lambda: t.Pipeline([nested]), REPEAT)[0]
    print(f"depth {DEPTH}: run {t_run * 1e6:.0f} us, repr {t_repr * 1e6:.0f} us, wrapping it {t_wrap * 1e6:.1f} us")


if __name__ == "__main__":
    main()
