"""What orvane._core offers so far."""

import orvane._core as core
from orvane import Bounds, Unbounded, Vtype

print("orvane._core", core.__version__)
print("variable types:", ", ".join(f"{t.name}={int(t)}" for t in (Vtype.Binary, Vtype.Spin, Vtype.Integer, Vtype.Real)))
print("bounds:", Bounds(-1.0, 10), "|", repr(Bounds(lower=Unbounded)))
print("error classes:", len(core.errors.__all__))
