"""The Solution blob target: Solution.decode over both payload layouts
(envelope version 0, envelope version 1, and input that is no envelope),
then every reader of the decoded solution, then its own blob read back.

check() returns the outcome label, or raises Failure when:
  - decode raises anything but DecodeError, OSError or InternalPanicError;
  - a reader raises a class it has no cause to raise. Decoded records may be
    inconsistent (short counts, names or flag rows, a best row past the
    rows, times beyond the calendar), and the readers that index such lists
    raise InternalPanicError, as for a solution built from short lists;
    the timing readers raise ValueError or RuntimeError, best() IndexError,
    the statistics ComputationError. A panic about a lock is never
    tolerated;
  - the solution is changed or left unusable by its readers (its bytes, or
    its refusal to encode, differ before and after);
  - encode refuses it other than as a record the layout cannot keep: a
    column shorter than its rows (InternalPanicError, which only a short
    version-0 blob leaves behind), or a Binary or Spin value that layout 1
    cannot store (ValueError; a panic when the column has no name);
  - its own blob is refused, or does not settle: flag rows beyond the rows
    are dropped when read, so the bytes are a fixed point after one more
    round; the values, counts, lists, names, sense and best row survive the
    first round, and the second reads back as the first (by repr, in which
    flag lists without rows stand for absent ones, as a blob cannot tell
    them apart; and by ==, NaN aside, which never compares equal).
"""

import itertools
import re

import fuzz_mutate
import fuzz_wire as pw
from fuzz_outcome import Failure, attempt, decode_as_stored, hooks, panic_label
from orvane._core import Solution
from orvane._core.errors import ComputationError, DecodeError, InternalPanicError

PANIC = (InternalPanicError,)
ROWS_READ = 48       # rows read through each kind of view
FILTER_ROWS = 512    # filter copies the whole solution once per row
EDIT_ROWS = 1 << 16  # rows of the column added to a copy

# The refusals of encode that a decoded record may earn.
SHORT_COLUMN = re.compile(r"^internal panic: column \d+ holds \d+ values but the solution has \d+ rows$")
FEW_COUNTS = re.compile(r"^internal panic: the solution has \d+ rows but \d+ counts, more rows than a message of "
                        r"\d+ bytes can carry$")
NAMELESS = re.compile(r"^internal panic: index out of bounds: the len is \d+ but the index is \d+$")
NOT_ENCODABLE = re.compile(r"^(Binary|Spin) variable '.*' holds -?\d+ in row \d+; only (0 and 1|-1 and 1) can be "
                           r"encoded$", re.DOTALL)


def layout(blob):
    """The payload message a blob holds, by its envelope's version."""
    try:
        version = dict((n, v) for n, _, v in pw.parse(blob)).get(1, 0)
    except ValueError:
        return "solution_v1"  # no envelope: the newest layout
    return "solution_v0" if version == 0 else "solution_v1"


class Mutator:
    """Most inputs are a seed's payload after 1 to 8 stacked mutations (one,
    mostly: few payloads survive many, as any slip of the wire format is
    refused), put back into well-formed layers: the envelope of its own
    version, mostly, else of the other layout's, or one that no reader
    knows, or none; stored or compressed. The rest go through the blob
    mutations of every class, which break the layers too (and mostly the
    envelope)."""

    def __init__(self, rng, donors):
        self.rng = rng
        self.donors = donors

    def blob(self, seed):
        rng = self.rng
        kind = layout(seed)
        payload = pw.unwrap(seed)
        inner = fuzz_mutate.Mutator(rng, kind, self.donors, bytes_share=0.3)
        if payload is None or rng.random() < 0.3:
            return inner.blob(seed)
        for _ in range(rng.choice([1, 1, 2, 3, 4, 8])):
            payload = inner.message(payload, kind)
        version = int(kind == "solution_v1")
        choice = rng.random()
        if choice < 0.1:
            return payload  # no envelope
        if choice < 0.2:
            version = 1 - version
        elif choice < 0.23:
            version = rng.choice([2, 3, 2**31, 2**32 - 1, 2**32, 2**32 + 1])
        return pw.wrap(payload, compressed=rng.random() < 0.3, version=version, level=rng.choice([1, 3]))


def check(blob):
    try:
        s = decode_as_stored(blob, Solution.decode, pw.other_form,
                             lambda b, tuning: hooks().decode_tuned("solution", b, None, *tuning))
    except Failure:
        raise
    except InternalPanicError as err:
        return panic_label(err)
    except (DecodeError, OSError) as err:
        return f"refused: {type(err).__name__}"
    except Exception as err:  # noqa: BLE001
        raise Failure(f"decode raised {type(err).__name__}: {err}") from err
    if not isinstance(s, Solution):
        raise Failure(f"decode returned {type(s).__name__}")

    before = encoded(s)
    rows = attempt("len", lambda: len(s))
    read_all(s, rows)
    if encoded(s) != before or len(s) != rows:
        raise Failure("the readers changed the solution")
    edit_a_copy(blob, rows)
    return round_trip(s, rows, before)


def encoded(s):
    """s.encode(compress=False), or the text of its refusal."""
    try:
        return s.encode(compress=False)
    except (InternalPanicError, ValueError) as err:
        return f"{type(err).__name__}: {err}"
    except Exception as err:  # noqa: BLE001
        raise Failure(f"encode raised {type(err).__name__}: {err}") from err


# ---------------------------------------------------------------- readers

def read_all(s, rows):
    attempt("getters", lambda: (s.counts, s.obj_values, s.raw_energies, s.sense, s.best_sample_idx,
                                s.variable_names))
    if attempt("s == s", lambda: s == s) is not True or attempt("s != 5", lambda: s != 5) is not True:
        raise Failure("a solution is not equal to itself")
    read_timing(s)
    for step, text in [("str", lambda: str(s)), ("repr", lambda: repr(s)),
                       ("print rows", lambda: s.print(layout="row", max_lines=3, show_metadata="before")),
                       ("print narrow", lambda: s.print(max_line_length=5, max_column_length=1, max_lines=1,
                                                        max_var_name_length=1, show_metadata="hide"))]:
        attempt(step, text, PANIC)
    for name in ("expectation_value", "feasibility_ratio", "highest_constraint_violations"):
        attempt(name, getattr(s, name), (ComputationError, InternalPanicError))
    best = attempt("best", s.best, (IndexError, InternalPanicError))
    if best is not None:
        read_view(best, "best")
    read_rows(s, rows)
    read_samples(s, rows)
    read_filters(s, rows)


def read_timing(s):
    t = attempt("runtime", lambda: s.runtime)
    if t is None:
        return
    attempt("runtime qpu", lambda: t.qpu)
    # a time after the year 9999 has no RFC 3339 text: a panic
    attempt("runtime repr", lambda: repr(t), PANIC)
    # times and durations beyond Python's: ValueError from 2**31 days on,
    # below that OverflowError after the year 9999 (a total from 10**9 days)
    beyond = (ValueError, OverflowError)
    attempt("runtime start", lambda: t.start, beyond)
    attempt("runtime end", lambda: t.end, beyond)
    attempt("runtime total", lambda: (t.total, t.total_seconds), beyond + (RuntimeError,))


def read_view(v, step):
    attempt(f"{step} text", lambda: (str(v), repr(v)), PANIC)
    for name in ("counts", "obj_value", "raw_energy", "constraints", "variable_bounds", "feasible"):
        attempt(f"{step}.{name}", lambda name=name: getattr(v, name), PANIC)
    sample = attempt(f"{step}.sample", lambda: v.sample)
    read_sample(sample, f"{step}.sample")
    attempt(f"{step} == itself", lambda: v == v, PANIC)


def read_sample(sample, step):
    n = attempt(f"{step} len", lambda: len(sample))
    attempt(f"{step} values", lambda: (str(sample), list(sample), sample.to_dict()), PANIC)
    if n:
        # a column shorter than the rows has no value at this row
        attempt(f"{step}[0]", lambda: (sample[0], sample[n - 1]), (IndexError, InternalPanicError))
    past_the_end(f"{step}[len]", lambda: sample[n])


def read_rows(s, rows):
    for step, first in [("iteration", lambda: iter(s)), ("results", lambda: s.results)]:
        it = attempt(step, first)
        for k in range(min(rows, ROWS_READ) + 1):
            v = attempt(f"{step} next", lambda: next(it, None))
            if v is None:
                if k != rows:
                    raise Failure(f"{step} stopped after {k} of {rows} rows")
                break
            read_view(v, f"{step} row")
    for k in sorted({0, rows // 2, rows - 1}) if rows else []:
        read_view(attempt(f"s[{k}]", lambda k=k: s[k]), f"s[{k}]")
    past_the_end("s[len]", lambda: s[rows])


def past_the_end(step, action):
    """An index one past the end raises IndexError (or a panic where the
    record is short), nothing else."""
    gave = object()
    if attempt(step, lambda: (action(), gave)[1], (IndexError, InternalPanicError)) is gave:
        raise Failure(f"{step} gave a value")


def read_samples(s, rows):
    samples = attempt("samples", lambda: s.samples)
    if attempt("len(samples)", lambda: len(samples)) != rows:
        raise Failure("samples and solution differ in length")
    attempt("samples.tolist", samples.tolist, PANIC)
    attempt("str(samples)", lambda: str(samples), PANIC)
    for sample in itertools.islice(attempt("iter(samples)", lambda: iter(samples)), ROWS_READ):
        read_sample(sample, "samples row")
    if rows:
        attempt("samples[0, 0]", lambda: samples[0, 0], (IndexError, InternalPanicError))


def read_filters(s, rows):
    if rows <= FILTER_ROWS:
        toggle = itertools.cycle([True, False, True])
        kept = attempt("filter", lambda: s.filter(lambda view: next(toggle)), PANIC)
        if kept is not None:
            attempt("filtered text", lambda: (len(kept), str(kept), repr(kept)), PANIC)
    kept = attempt("filter_feasible", s.filter_feasible, (ComputationError, InternalPanicError))
    if kept is not None:
        attempt("feasible text", lambda: (len(kept), str(kept)), PANIC)


def edit_a_copy(blob, rows):
    """Columns removed and added on a copy of its own."""
    if rows > EDIT_ROWS:
        return
    copy = Solution.decode(blob)
    names = copy.variable_names
    if names:
        attempt("remove_var", lambda: copy.remove_var(names[0]), PANIC)
    attempt("add_var", lambda: copy.add_var("fuzz_added_column", [1.0] * rows), PANIC)
    attempt("edited text", lambda: (len(copy), str(copy), repr(copy)), PANIC)
    attempt("remove_vars", lambda: copy.remove_vars(["fuzz_added_column", "no such column"]), PANIC)


# ---------------------------------------------------------------- round trip

def round_trip(s, rows, plain):
    if isinstance(plain, str):
        if SHORT_COLUMN.match(plain.removeprefix("InternalPanicError: ")):
            return "decoded: a column shorter than the rows, not encoded"
        if FEW_COUNTS.match(plain.removeprefix("InternalPanicError: ")):
            return "decoded: fewer counts than rows, too many rows for its blob, not encoded"
        if NAMELESS.match(plain.removeprefix("InternalPanicError: ")) or NOT_ENCODABLE.match(
                plain.removeprefix("ValueError: ")):
            return "decoded: values layout 1 cannot keep, not encoded"
        raise Failure(f"encode refused a decoded solution: {plain}")

    nan = pw.has_nan(pw.unwrap(plain), "solution_v1")
    back = own_blob(plain, "encode(compress=False)")
    settled = encoded(back)
    if isinstance(settled, str):
        raise Failure(f"encode refused a solution read from its own blob: {settled}")
    for kwargs in ({}, {"compress": True, "level": 1}):
        if encoded(own_blob(s.encode(**kwargs), f"encode({kwargs})")) != settled:
            raise Failure(f"the blob of encode({kwargs}) reads back other than the plain one")
    again = own_blob(settled, "the settled blob")
    if encoded(again) != settled:
        raise Failure("the bytes do not settle after a second round")
    if len(back) != rows:
        raise Failure(f"the round trip changed the row count from {rows} to {len(back)}")
    first, second = kept_fields(s), kept_fields(back)
    for name in first:
        if first[name] != second[name]:
            raise Failure(f"the round trip changed the {name}: {first[name]} -> {second[name]}")
    shown_back, shown_again = comparable_text(back), comparable_text(again)
    if shown_back is not None and shown_again is not None and shown_back != shown_again:
        raise Failure(f"the settled blob reads back other than the solution it came from: {shown_back[:2000]} -> "
                      f"{shown_again[:2000]}")
    if not (again == own_blob(settled, "the settled blob")):
        if not nan:
            raise Failure("two reads of the same blob are unequal")
        return "decoded: holds NaN, round trip not comparable"
    return "decoded"


def comparable_text(s):
    """repr(s) (None when it cannot be written), with flag lists that hold no
    rows shown as absent: a blob keeps no difference between the two, and
    the flag rows of a record without rows read back as lists without rows."""
    shown = attempt("repr", lambda: repr(s), PANIC)
    return None if shown is None else re.sub(r"\b(constraints|variable_bounds|feasible)=\[\]", r"\1=None", shown)


def own_blob(data, step):
    try:
        return Solution.decode(data)
    except Exception as err:  # noqa: BLE001
        raise Failure(f"own blob of {step} refused: {type(err).__name__}: {err}") from err


def kept_fields(s):
    """What a round trip keeps, as text (so NaN compares by its spelling)."""
    def empty_is_absent(values):
        return None if values is None or len(values) == 0 else repr(values.tolist())

    return {
        "values": repr(s.samples.tolist()),
        "counts": repr(s.counts.tolist()),
        "objective values": empty_is_absent(s.obj_values),
        "raw energies": empty_is_absent(s.raw_energies),
        "names": s.variable_names,
        "sense": s.sense,
        "best row": s.best_sample_idx,
    }

