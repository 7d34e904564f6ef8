"""A model goes to dimod, dimod's exact solver samples it, the samples come back
as a Solution, and the model evaluates them."""

import dimod

from orvane import Environment, Model, Variable
from orvane._core.translator import BqmTranslator, DwaveTranslator, LpTranslator

# Pick exactly two of four items, worth as much as possible; items 0 and 2 clash.
values = [4.0, 3.0, 5.0, 2.0]
with Environment() as env:
    x = [Variable(f"x{i}") for i in range(4)]
    model = Model("pick two")
    model.objective = -sum(v * xi for v, xi in zip(values, x)) + 3 * x[0] * x[2]
    model.add_constraint(sum(x) == 2, "two")
    penalised = Model("pick two, penalised")               # what an annealer takes
    penalised.objective = model.objective + 10 * (sum(x) - 2) ** 2

print(LpTranslator.from_ek(model))                          # the model as LP text
bqm = BqmTranslator.from_ek(penalised)                      # a dimod BinaryQuadraticModel
sampleset = dimod.ExactSolver().sample(bqm)
solution = DwaveTranslator.to_ek(sampleset, env=env)        # one row per assignment
evaluated = model.evaluate(solution)                        # objective and feasibility per row
print(evaluated)
print("feasible share:", evaluated.feasibility_ratio())
feasible = evaluated.filter_feasible()                      # best() ranks by objective alone
best = feasible.best()
print("best feasible:", best.sample.to_dict(), "objective", best.obj_value)
