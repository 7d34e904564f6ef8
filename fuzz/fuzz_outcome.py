"""What the targets share: the failure they raise and the steps that run one
use of a decoded object while telling a tolerated refusal from a failure."""

import re

from orvane._core.errors import InternalPanicError

# An internal panic about a lock means a reader left its object locked or
# poisoned: never tolerated.
LOCK_TEXT = re.compile(r"lock|poison|WouldBlock", re.IGNORECASE)


class Failure(Exception):
    """What the system must never do, with the step that showed it."""


def shape(text):
    """A message with its numbers replaced by N, for the counts by outcome."""
    return re.sub(r"[0-9]+", "N", text)


def panic_label(err):
    return f"refused: InternalPanicError ({shape(str(err))})"


def attempt(step, action, tolerated=()):
    """action()'s result, or None when it raised one of `tolerated`
    (InternalPanicError among them: any panic but one about a lock);
    anything else it raises is a Failure named after `step`."""
    try:
        return action()
    except Failure:
        raise
    except InternalPanicError as err:
        if InternalPanicError in tolerated and not LOCK_TEXT.search(str(err)):
            return None
        raise Failure(f"{step} raised InternalPanicError: {err}") from err
    except tolerated:
        return None
    except Exception as err:  # noqa: BLE001 - any other class is the finding
        raise Failure(f"{step} raised {type(err).__name__}: {err}") from err


def decode_as_stored(blob, decode, other_form):
    """decode(blob), or the exception it raises, once `decode` was found to
    read `blob` and its other form (its payload stored where it is
    compressed, compressed where stored: `other_form`) alike: the same bytes
    written again, or the same exception and text; Failure otherwise."""
    other = other_form(blob)
    try:
        obj = decode(blob)
    except Exception as err:
        if other is not None:
            _read_alike(_raised(err), decode, other)
        raise
    if other is not None:
        _read_alike(_written_again(obj), decode, other)
    return obj


def _read_alike(outcome, decode, other):
    try:
        other_outcome = _written_again(decode(other))
    except Exception as err:  # noqa: BLE001 - the class and text are the outcome
        other_outcome = _raised(err)
    if outcome != other_outcome:
        raise Failure(f"a stored and a compressed payload read differently: {outcome!r} / {other_outcome!r}")


def _written_again(obj):
    try:
        return "read", obj.encode(compress=False)
    except Exception as err:  # noqa: BLE001 - the class and text are the outcome
        return _raised(err)


def _raised(err):
    return type(err).__name__, str(err)
