"""Per-call overhead of passes written in Python.

A PassManager runs K trivial Python passes (an analysis pass answering None
and a transformation pass answering the model it was given) over a model of
10 variables. Per pass call this costs the Python call itself, the copy of
the analysis cache handed to the pass, the new Model object (for analysis
passes over a copy of the working model), reading the pass name for the log
and the log entry. Beside it, the same K Python calls made directly on the
same objects. Prints microseconds per pass call (best of a few runs) and the
difference. Timing only; nothing here is a test.
"""

import orvane._core as core
from orvane._core import Environment, Model, Variable
from orvane._core.utils import quicksum
from timing import best_of, sized

t = core.transformations

K = sized(2_000, 10)
REPEAT = 5


class Analysis(t.AnalysisPass):
    name = "a"

    def run(self, model, cache):
        return None


class Transformation(t.TransformationPass):
    name = "t"

    def run(self, model, cache):
        return model, t.ActionType.DidTransform

    def backwards(self, solution, cache):
        return solution


def main():
    with Environment() as env:
        xs = [Variable(f"x{i}") for i in range(10)]
    model = Model(env=env)
    model.set_objective(quicksum([(i + 1) * x for i, x in enumerate(xs)]) + xs[0] * xs[1])
    cache = t.PassManager([t.MaxBiasAnalysis()]).run(model).cache

    empty = t.PassManager()
    t_empty = best_of(lambda: empty.run(model), REPEAT)[0]
    print(f"empty manager run: {t_empty * 1e6:.1f} us (two model copies)")
    for cls in (Analysis, Transformation):
        p = cls()
        pm = t.PassManager([p] * K)
        t_run = best_of(lambda: pm.run(model), REPEAT)[0]
        per_pass = (t_run - t_empty) / K

        def direct():
            for _ in range(K):
                p.run(model, cache)

        per_call = best_of(direct, REPEAT)[0] / K
        print(f"{cls.__name__:>14}: {per_pass * 1e6:6.2f} us per pass in a run, "
              f"{per_call * 1e6:6.2f} us per direct Python call, overhead {(per_pass - per_call) * 1e6:6.2f} us")


if __name__ == "__main__":
    main()
