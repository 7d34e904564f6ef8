"""What the targets share: the failure they raise, the steps that run one
use of a decoded object while telling a tolerated refusal from a failure,
and the comparison of a blob's forms."""

import hashlib
import os
import pathlib
import random
import re
import sys

import fuzz_wire as pw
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


def decode_as_stored(blob, decode, other_form, decode_tuned=None):
    """decode(blob), or the exception it raises, once `decode` was found to
    read `blob` and its other form (its payload stored where it is
    compressed, compressed where stored: `other_form`, which gives none
    unless a compressed frame decompresses whole) alike, and
    `decode_tuned(data, tuning)` (the decoder with the sizes of
    `tuning_of(data)`) to read the compressed one of the two as `decode`
    reads `blob`: the same bytes written again, or the same exception and
    text; Failure otherwise. (How far the decompressor has come when a
    damaged frame fails depends on those sizes, so damaged frames are not
    compared.)"""
    other = other_form(blob)
    try:
        obj = decode(blob)
    except Exception as err:
        _forms_alike(_raised(err), blob, other, decode, decode_tuned)
        raise
    _forms_alike(_written_again(obj), blob, other, decode, decode_tuned)
    return obj


def _forms_alike(outcome, blob, other, decode, decode_tuned):
    if other is None:
        return
    _read_alike(outcome, decode, other)
    if decode_tuned is not None:
        compressed = other if pw.is_compressed(other) else blob
        _read_alike(outcome, lambda data: decode_tuned(data, tuning_of(data)), compressed)


def tuning_of(data):
    """Small sizes for a decoder (base margin, margin per input byte, largest
    record with a margin of its own, window piece, output per call), drawn
    from `data`: windows that end inside records, margins that run out and
    second passes, which only large inputs reach with the sizes decoders take."""
    rng = random.Random(hashlib.sha1(data).digest())
    return (rng.choice([0, 1, 8, 64, 1024, 1 << 20]), rng.choice([0, 1, 8, 64]), rng.choice([0, 8, 64, 1 << 20]),
            rng.choice([1, 2, 3, 7, 16, 64, 4096]), rng.choice([1, 2, 5, 64, 4096]))


_HOOKS = None


def hooks():
    """The test-only extension (tests/hooks) of the build under test: its
    decode_tuned reads a blob with the sizes given."""
    global _HOOKS
    if _HOOKS is None:
        root = pathlib.Path(__file__).resolve().parent.parent
        folder = os.environ.get("ORVANE_TEST_HOOKS_DIR", str(root / "build" / "cp312" / "testhooks"))
        sys.path.insert(0, folder)
        try:
            import _orvane_testhooks
        finally:
            sys.path.remove(folder)
        _HOOKS = _orvane_testhooks
    return _HOOKS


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
