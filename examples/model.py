"""A small production-planning model: build it, inspect it, print it."""

from orvane import Model, Sense, Unbounded, Vtype

model = Model("production", Sense.Max)

# Which of two lines to open, how many batches each runs, overtime hours,
# and a spin variable that picks the shift pattern.
open_a = model.add_variable("open_a")
open_b = model.add_variable("open_b")
batches_a = model.add_variable("batches_a", Vtype.Integer, upper=20)
batches_b = model.add_variable("batches_b", Vtype.Integer, upper=15)
overtime = model.add_variable("overtime", Vtype.Real, lower=0, upper=Unbounded)
shift = model.add_variable("shift", Vtype.Spin)

model.objective = 12 * batches_a + 9 * batches_b - 1.5 * overtime - 40 * open_a - 30 * open_b + 2 * shift
model.add_constraint(batches_a - 20 * open_a <= 0, "link_a")
model.add_constraint(batches_b - 15 * open_b <= 0, "link_b")
model.add_constraint(2 * batches_a + 3 * batches_b - overtime <= 50, "hours")
model.add_constraint(open_a + open_b >= 1)

model._metadata["owner"] = "planning"
model._metadata["version"] = 3

print(model)
print()
print("variables used:", model.num_variables, "of", len(model.variables()))
print("types:", ", ".join(str(t) for t in model.vtypes()))
print("constraints:", model.num_constraints)
print("metadata:", model._metadata)

# Fold the overtime into a fixed allowance and look again.
model.substitute(overtime, 1 * batches_b + 4)
print()
print("after fixing overtime:")
print(model.objective)
print(model.constraints)
print("clone matches:", model.deep_clone().equal_contents(model))
