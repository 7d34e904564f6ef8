"""The README example: variables, an objective, constraints, text and a blob round trip."""

from orvane import Environment, Model, Sense, Variable, Vtype, Bounds
from orvane._core.utils import quicksum

with Environment() as env:
    x = [Variable(f"x{i}") for i in range(3)]                 # binary
    n = Variable("n", Vtype.Integer, Bounds(0, 10))
    model = Model("example", Sense.Max)
    model.objective = quicksum(2 * v for v in x) + 3 * n - x[0] * x[1]
    model.add_constraint(x[0] + x[1] + x[2] <= 2, "cap")
    model.add_constraint(n - 4 * x[2] >= 0)

print(model)                       # the model as text
blob = model.encode()              # zstd-compressed blob
copy = Model.decode(blob)          # a new model in a new environment
assert copy.equal_contents(model)

print()
print(f"blob: {len(blob)} bytes, decoded copy has the same contents: {copy.equal_contents(model)}")
