"""Terms of our expressions and of dimod's quadratic models in one comparable
form: {name: c, frozenset({a, b}): c, (): offset}."""

from orvane._core import Constant, Linear, Quadratic


def our_terms(expression):
    """The components of one of our expressions."""
    out = {}
    for marker, bias in expression.items():
        match marker:
            case Linear(v):
                out[v.name] = bias
            case Quadratic(a, b):
                out[frozenset((a.name, b.name))] = bias
            case Constant():
                out[()] = bias
    return out


def dimod_terms(qm, offset=True):
    """The non-zero biases of a dimod objective or constraint side."""
    out = {v: b for v, b in qm.iter_linear() if b}
    out.update({frozenset((u, v)): b for u, v, b in qm.iter_quadratic() if b})
    if offset and qm.offset:
        out[()] = qm.offset
    return out
