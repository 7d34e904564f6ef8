"""Model representation: `repr` of a model with 10^6 linear and 10^6 quadratic
terms, and of models of a tenth and a hundredth of that size, to show that
the cost grows linearly with the stored terms.

Prints seconds (best of a few runs) and MB/s of representation text. Timing
only; nothing here is a test.
"""


import numpy as np

from orvane._core import Model, Vtype
from orvane._core.utils import quicksum
from timing import best_of, sized

REPEAT = 3


def build(n):
    """n Real variables, a linear term on each and n quadratic terms between
    pseudo-random pairs (squares included)."""
    rng = np.random.default_rng(11)
    m = Model("bench")
    xs = [m.add_variable(f"x{k}", Vtype.Real) for k in range(n)]
    linear = rng.uniform(-1.0, 1.0, n).round(3).tolist()
    e = quicksum(c * x for c, x in zip(linear, xs))
    rows = rng.integers(0, n, n).tolist()
    cols = rng.integers(0, n, n).tolist()
    for a, b, q in zip(rows, cols, rng.uniform(-1.0, 1.0, n).round(3).tolist()):
        e += q * xs[a] * xs[b]
    m.objective = e
    return m


def main():
    print(f"{'model repr':44s} {'seconds':>9s} {'MB':>10s} {'MB/s':>9s}")
    for n in sized((10**4, 10**5, 10**6), (10**3,)):
        model = build(n)
        seconds, text = best_of(lambda: repr(model))
        size = len(text.encode())
        print(f"{f'repr, {n} linear + {n} quadratic terms':44s} {seconds:9.3f} {size / 1e6:10.1f} "
              f"{size / 1e6 / seconds:9.1f}")


if __name__ == "__main__":
    main()
