"""The targets under test and what every decoded object must stand.

A target reads an input and, when that succeeds, uses the object the way a
caller would: text forms, queries, iteration, encoding (plain and
compressed), decoding its own blobs again and comparing. check() returns the
outcome as a short label for the counts, or raises Failure when the system
did something it must never do. The Solution blobs (fuzz_solution.py) and
the LP reader (fuzz_lp.py) have checks and mutations of their own; for the
blob decoders of the symbolic classes, a failure is when:
  - a decoder raises anything but DecodeError, OSError or InternalPanicError;
  - a payload's stored and compressed forms read differently, or the
    compressed one differently again with small windows and margins
    (fuzz_outcome.decode_as_stored);
  - using a decoded object raises, except where a caller's environment lacks
    the slots an expression names (Expression and Constraints decode into a
    caller's environment and do not check it);
  - a self-contained object (Environment, Model) is left poisoned;
  - a blob written by the encoder is refused, or its bytes or contents do
    not survive a round trip (contents compared by equal_contents, which no
    NaN ever satisfies). An object that holds a NaN anywhere is counted, not
    failed: NaN compares unequal, and arithmetic on it is no fixed point (a
    constraint moves its left-hand constant c to the right as rhs - c and
    leaves c - c, so the constant of -inf decodes as NaN beside rhs +inf,
    and the next decode makes the right-hand side NaN too).
Crashes and sanitizer reports end the process; the driver catches those.
A new decoder is one more Target in TARGETS.
"""

import re
from dataclasses import dataclass
from typing import Callable

import fuzz_lp
import fuzz_mutate
import fuzz_solution
import fuzz_wire as pw
from fuzz_outcome import Failure, decode_as_stored, hooks
from orvane._core import Constraints, Environment, Expression, Model, Sense, Variable, Vtype
from orvane._core.errors import DecodeError, InternalPanicError

REFUSALS = (DecodeError, OSError, InternalPanicError)


def caller_environment_blob():
    """The environment that Expression and Constraints blobs decode into: the
    slots of the seed models (every type, bounds, a removed slot)."""
    m = Model("slots")
    for name, vtype, lower, upper in SLOTS:
        m.add_variable(name, vtype, lower, upper)
    m.substitute(m.get_variable("gone"), 1 * m.get_variable("x"))
    return m.environment.encode(compress=False)


# The variables of the seed models and of the caller's environment.
SLOTS = [("x", Vtype.Binary, None, None), ("y", Vtype.Binary, None, None), ("gone", Vtype.Binary, None, None),
         ("n", Vtype.Integer, -3, 7), ("r", Vtype.Real, -1.5, None), ("s", Vtype.Spin, None, None),
         ("free", Vtype.Real, float("-inf"), float("inf")), ("k", Vtype.Integer, None, 12)]

_CALLER_ENV = None


def caller_environment():
    """A fresh copy for every input: a use that panics poisons it."""
    global _CALLER_ENV
    if _CALLER_ENV is None:
        _CALLER_ENV = caller_environment_blob()
    return Environment.decode(_CALLER_ENV)


CALLER_SLOTS = len(SLOTS)


@dataclass
class Target:
    name: str                                  # file prefix of its seeds and failures
    payload_kind: str | Callable               # the message inside the layers (fuzz_wire.SCHEMA), or
                                               # (seed blob) -> that message
    decode: Callable = None                    # (blob, context) -> object
    use: Callable = None                       # (object) -> None, raising on misbehaviour
    in_callers_environment: bool = False       # decodes into an environment it does not check
    encode_kinds: tuple = ({"compress": False}, {}, {"compress": True, "level": 1})
    checker: Callable = None                   # (input) -> outcome, in place of the checks of decoded blobs
    mutator: Callable = None                   # (rng, donors) -> a mutator of its own, in place of the
                                               # structure-aware blob mutations
    family: str = "blob"                       # inputs splice pieces of seeds of their family only

    def mutate(self, rng, seed, donors):
        """`seed` after 1 to 8 stacked mutations; `donors` are seeds of the family."""
        if self.mutator is not None:
            return self.mutator(rng, donors).blob(seed)
        kind = self.payload_kind(seed) if callable(self.payload_kind) else self.payload_kind
        return fuzz_mutate.Mutator(rng, kind, donors).blob(seed)


def use_environment(env):
    str(env), repr(env)
    if "x" in env:
        env.get_variable("x").bounds


def use_expression(e):
    str(e), repr(e)
    e.degree(), e.is_constant(), e.num_variables, e.get_offset(), e.has_quadratic(), e.has_higher_order()
    items = list(e.items())
    list(e.linear_items()), list(e.quadratic_items()), list(e.higher_order_items())
    e.variables()
    # a decoded expression takes part in the algebra like any other
    str(e + e), str(-e), str(e * 2.5 - 1), str(e <= 3)
    if len(items) <= 12:
        str(e * e)


def use_constraints(cs):
    str(cs), repr(cs), len(cs)
    for c in cs:
        str(c), repr(c), c.name, c.rhs, c.comparator
        use_expression(c.lhs)


def use_model(m):
    str(m), repr(m), hash(m), m.name, m.sense, m.num_variables, m.num_constraints
    m.variables(), m.vtypes()
    use_expression(m.objective)
    use_constraints(m.constraints)
    clone = m.deep_clone()
    if not clone.equal_contents(m) and not _nan_in(m, "model"):
        raise Failure("deep_clone differs from its source")
    # the copy takes changes like any model
    clone.objective = clone.objective * 2 + 1
    clone.add_constraint(clone.objective <= 1)
    live = clone.variables()
    if len(live) >= 2 and model_degree(clone) <= SUBSTITUTE_MAX_DEGREE:
        clone.substitute(live[0], 1 * live[1])
    str(clone), clone.encode()


# A substitution multiplies the replacement into a term once per factor, and
# a term whose coefficient is NaN or infinite gains one term with every
# factor (the coefficient times the replacement's constant 0.0 is NaN, and
# NaN is never pruned): its cost grows with the fourth power of the degree.
# An LP product of hundreds of factors whose coefficient overflowed makes such
# terms; 500 factors take a minute, so models of higher degree are not
# substituted.
SUBSTITUTE_MAX_DEGREE = 64


def model_degree(m):
    return max([m.objective.degree()] + [c.lhs.degree() for c in m.constraints])


def _nan_in(obj, kind):
    return pw.has_nan(pw.unwrap(obj.encode(compress=False)), kind)


def check_model_object(m):
    """The checks of a model that did not come from a blob: its uses, then
    its own blob through the Model target."""
    try:
        use_model(m)
    except Failure:
        raise
    except Exception as err:  # noqa: BLE001
        raise Failure(f"use raised {type(err).__name__}: {err}") from err
    return check(TARGETS["model"], encode(m, {"compress": False}, "encode"))


TARGETS = {
    t.name: t for t in [
        Target("environment", "environment", lambda b, ctx: Environment.decode(b), use_environment, False),
        Target("expression", "expression", lambda b, ctx: Expression.decode(b, ctx), use_expression, True),
        Target("constraints", "constraints", lambda b, ctx: Constraints.decode(b, ctx), use_constraints, True),
        Target("model", "model", lambda b, ctx: Model.decode(b), use_model, False),
        Target("solution", fuzz_solution.layout, checker=fuzz_solution.check, mutator=fuzz_solution.Mutator),
        Target("lp", "", checker=lambda data: fuzz_lp.check(data, check_model_object), mutator=fuzz_lp.Mutator,
               family="text"),
    ]
}


def is_read(outcome):
    """Whether an outcome label is that of an input read (a blob decoded, an
    LP text into a model), whatever happened to the object afterwards."""
    return outcome.startswith(("decoded", "model"))


def refers_past(target, payload):
    """Whether a decoded object of a caller's-environment target names a slot
    that environment lacks (read from its own canonical payload)."""
    if target.payload_kind == "expression":
        return pw.active_slots(payload) >= CALLER_SLOTS
    return any(pw.active_slots(v) >= CALLER_SLOTS for n, _, v in pw.parse(payload) if n == 1)


def check(target, blob):
    """The outcome label of decoding and using `blob`; Failure when a rule broke."""
    if target.checker is not None:
        return target.checker(blob)
    # Expression and Constraints read into a fresh caller's environment each: a panic poisons it.
    fresh = (lambda: caller_environment()) if target.in_callers_environment else (lambda: None)
    try:
        obj = decode_as_stored(blob, lambda b: target.decode(b, fresh()), pw.other_form,
                               lambda b, tuning: hooks().decode_tuned(target.name, b, fresh(), *tuning))
    except Failure:
        raise
    except InternalPanicError as err:
        # the fatal errors the layout leaves for lists that run short, by text
        return f"refused: InternalPanicError ({re.sub(r'[0-9]+', 'N', str(err))})"
    except REFUSALS as err:
        return f"refused: {type(err).__name__}"
    except Exception as err:  # noqa: BLE001 - any other class is the finding
        raise Failure(f"decode raised {type(err).__name__}: {err}") from err

    plain = encode(obj, {"compress": False}, "encode")
    payload = pw.unwrap(plain)
    # Such an object may fail where names or types are read (an internal
    # panic, which poisons the caller's environment); its bytes still hold.
    past = target.in_callers_environment and refers_past(target, payload)
    outcome = "decoded: names slots the caller's environment lacks" if past else "decoded"
    try:
        target.use(obj)
    except Failure:
        raise
    except InternalPanicError as err:
        if not past:
            raise Failure(f"use raised InternalPanicError: {err}") from err
    except Exception as err:  # noqa: BLE001
        raise Failure(f"use raised {type(err).__name__}: {err}") from err

    nan = pw.has_nan(payload, target.payload_kind)
    again_env = caller_environment() if target.in_callers_environment else None
    for kwargs in target.encode_kinds:
        blob_again = encode(obj, kwargs, f"encode({kwargs})")
        try:
            again = target.decode(blob_again, again_env)
        except Exception as err:  # noqa: BLE001
            raise Failure(f"own blob of encode({kwargs}) refused: {type(err).__name__}: {err}") from err
        if encode(again, {"compress": False}, "encode") != plain:
            if not nan:
                raise Failure(f"round trip through encode({kwargs}) changed the bytes")
            outcome = "decoded: holds NaN, round trip not comparable"
        elif not past and not again.equal_contents(obj):
            if not nan:
                raise Failure(f"round trip through encode({kwargs}) changed the contents")
            outcome = "decoded: holds NaN, round trip not comparable"
        if isinstance(obj, Model) and hash(again) != hash(obj):
            if not nan:
                raise Failure("round trip changed the model hash")
            outcome = "decoded: holds NaN, round trip not comparable"
    if not target.in_callers_environment:
        probe(obj)
    return outcome


def encode(obj, kwargs, step):
    try:
        return obj.encode(**kwargs)
    except Exception as err:  # noqa: BLE001
        raise Failure(f"{step} raised {type(err).__name__}: {err}") from err


def probe(obj):
    """A self-contained object still takes a new variable: nothing poisoned it."""
    try:
        if isinstance(obj, Model):
            obj.add_variable("fuzz_probe_variable")
            obj.set_sense(Sense.Max)
        else:
            Variable("fuzz_probe_variable", env=obj)
    except Exception as err:  # noqa: BLE001
        raise Failure(f"the decoded object is unusable afterwards: {type(err).__name__}: {err}") from err
