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


def read_as_stored(blob, decode, other_form):
    """Failure unless `decode` reads `blob` and its other form (its payload
    stored where it is compressed, compressed where stored: `other_form`)
    alike: the same bytes written again, or the same exception and text."""
    other = other_form(blob)
    if other is None:
        return
    outcomes = [_read_outcome(decode, b) for b in (blob, other)]
    if outcomes[0] != outcomes[1]:
        raise Failure(f"a stored and a compressed payload read differently: {outcomes[0]!r} / {outcomes[1]!r}")


def _read_outcome(decode, blob):
    try:
        return "read", decode(blob).encode(compress=False)
    except Exception as err:  # noqa: BLE001 - the class and text are the outcome
        return type(err).__name__, str(err)
