"""The LP reader target: LpTranslator.to_ek over mutated LP texts.

An input is the bytes of a text. The reader gets them twice: as a file
(to_ek with a path) and, when they are UTF-8 text that names no file, as a
str. check() returns the outcome label, or raises Failure when:
  - either read raises anything but TranslationError (an internal panic,
    a recursion or memory error included): every text gives a model or a
    refusal;
  - the two reads disagree (one model and one refusal, two refusals with
    other messages, or two models of other blobs or texts);
  - a file that is no UTF-8 text gives a model;
  - using the model fails: text forms, queries, a deep copy that takes
    changes, and its blob read back (the Model target's checks); then one
    sample of every variable (a value of its type within its bounds)
    evaluated through Model.evaluate, evaluate_sample and
    violated_constraints, which must agree with each other.

The mutations work on the bytes (flips, odd UTF-8, cuts, insertions,
splices), on the tokens (deleted, repeated, swapped, replaced by keywords,
operators, edge numbers and names of the text, one name renamed
throughout) and on the lines (deleted, repeated, swapped, spliced from
another text, joined, split, unindented), 1 to 8 stacked. All randomness
comes from the `rng` passed in.
"""

import atexit
import math
import os
import pathlib
import re
import shutil
import tempfile

from fuzz_outcome import Failure, shape
from orvane._core import Model, Solution, Vtype
from orvane._core.errors import SampleIncompatibleVtypeError, TranslationError
from orvane._core.translator import LpTranslator

PREFIX = "error encountered during translation: "

# ---------------------------------------------------------------- checks

_INPUT = None


def use_folder(folder):
    """Reads files from `folder` (the fuzzer's state folder, which outlives
    a worker that crashes) instead of a temporary folder."""
    global _INPUT
    _INPUT = pathlib.Path(folder) / "lp-input.lp"


def input_file():
    """The file that the path reads go through: one per process, in a
    folder of its own that is removed at exit, unless use_folder() named one."""
    global _INPUT
    if _INPUT is None:
        folder = tempfile.mkdtemp(prefix="orvane-lp-fuzz-")
        atexit.register(shutil.rmtree, folder, True)
        _INPUT = pathlib.Path(folder) / "input.lp"
    return _INPUT


def read(step, source):
    """The model of to_ek(source), or the message of its TranslationError."""
    try:
        model = LpTranslator.to_ek(source)
    except TranslationError as err:
        text = str(err)
        if not text.startswith(PREFIX):
            raise Failure(f"{step} raised a TranslationError without its prefix: {text}") from err
        return text[len(PREFIX):]
    except Exception as err:  # noqa: BLE001 - any other class is the finding
        raise Failure(f"{step} raised {type(err).__name__}: {str(err)[:500]}") from err
    if not isinstance(model, Model):
        raise Failure(f"{step} returned {type(model).__name__}")
    return model


def names_an_entry(text):
    """Whether to_ek would take this str as a path (as the reader asks: the
    metadata of the entry, following links)."""
    try:
        os.stat(text)
    except (OSError, ValueError):
        return False
    return True


def check(data, check_model):
    """`check_model(model)` runs the Model target's checks on a model."""
    path = input_file()
    path.write_bytes(data)
    from_file = read("to_ek(path)", path)
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        if isinstance(from_file, Model):
            raise Failure("a file that is no UTF-8 text read as a model") from None
        return f"refused: TranslationError ({label(from_file)})"
    if names_an_entry(text):
        outcome = "names a file: read as a file only"
    else:
        from_text = read("to_ek(text)", text)
        agree(from_file, from_text)
        outcome = None
    if isinstance(from_file, str):
        return outcome or f"refused: TranslationError ({label(from_file)})"
    model_outcome = check_model(from_file)
    if not model_outcome.startswith("decoded"):
        raise Failure(f"the blob of a model read from LP text: {model_outcome}")
    evaluation = evaluate(from_file)
    return outcome or "model" + (f": {evaluation}" if evaluation else "")


def label(message):
    """A refusal's message as a label for the counts: the text before what
    it quotes of the input, the input file named FILE."""
    message = message.replace(str(input_file()), "FILE")
    if message.startswith(("couldn't read", "couldn't open")):
        return shape(message)
    return shape(re.split(r": |, is ", message, maxsplit=1)[0])[:80]


def agree(from_file, from_text):
    if isinstance(from_file, str) or isinstance(from_text, str):
        if from_file != from_text:
            raise Failure(f"the path and the text read differently: {describe(from_file)} / {describe(from_text)}")
        return
    # the blobs compare NaN by its bits, where equal_contents never holds
    if from_file.encode(compress=False) != from_text.encode(compress=False) or str(from_file) != str(from_text):
        raise Failure("the path and the text read into models of other contents")


def describe(outcome):
    return f"model {outcome.name!r}" if isinstance(outcome, Model) else f"refusal {outcome!r}"


# ---------------------------------------------------------------- evaluation

def bound(value, default):
    return value if isinstance(value, float) else default


def sample_value(v, k):
    """Row k's value of `v`: 0 and 1 for Binary, -1 and 1 for Spin, else 0
    and 1.5 moved into the bounds (rounded up for Integer)."""
    if v.vtype == Vtype.Binary:
        return float(k)
    if v.vtype == Vtype.Spin:
        return (-1.0, 1.0)[k]
    b = v.bounds
    lower, upper = bound(b.lower, -math.inf), bound(b.upper, math.inf)
    x = max(lower, min(upper, (0.0, 1.5)[k]))
    return float(math.ceil(x)) if v.vtype == Vtype.Integer and math.isfinite(x) else x


def evaluate(m):
    """Evaluates two samples; a label when there was nothing to compare."""
    live = m.variables()
    rows = [{v.name: sample_value(v, k) for v in live} for k in (0, 1)]
    try:
        solution = Solution.from_dicts(rows, env=m.environment)
    except SampleIncompatibleVtypeError:
        return "a variable takes no value of its type"
    except Exception as err:  # noqa: BLE001
        raise Failure(f"from_dicts over the model's variables raised {type(err).__name__}: {err}") from err
    try:
        evaluated = m.evaluate(solution)
        single = m.evaluate_sample(solution[0].sample)
        violated = m.violated_constraints(solution[0].sample)
        row = evaluated[0]
        flags = (row.obj_value, row.feasible, row.constraints.tolist(), row.variable_bounds.tolist())
        alone = (single.obj_value, single.feasible, single.constraints.tolist(), single.variable_bounds.tolist())
        str(evaluated), str(single)
    except Exception as err:  # noqa: BLE001
        raise Failure(f"evaluation raised {type(err).__name__}: {err}") from err
    if not (flags[0] == alone[0] or (math.isnan(flags[0]) and math.isnan(alone[0]))) or flags[1:] != alone[1:]:
        raise Failure(f"evaluate and evaluate_sample disagree: {flags} / {alone}")
    if len(violated) != alone[2].count(False):
        raise Failure(f"{len(violated)} violated constraints beside the flags {alone[2]}")
    if len(evaluated.obj_values) != len(evaluated):
        raise Failure("evaluate gave other than one objective value per row")
    return None


# ---------------------------------------------------------------- mutations

TOKEN = re.compile(r"\s+|[0-9.]+|[A-Za-z_][^\s:<>=+\-*/^\[\]()]*|<=|>=|=<|=>|==|.", re.DOTALL)
KEYWORDS = ["Minimize", "Maximize", "minimize", "MAXIMIZE", "Minimum", "Maximum", "min", "max", "Subject To",
            "subject to", "such that", "st", "s.t.", "ST", "Bounds", "bound", "Binaries", "Binary", "bin",
            "Generals", "General", "gen", "Integers", "Semi-continuous", "End", "end", "free", "Free", "obj:",
            "Integer", "Continuous", "SOS", "S1::", "Lazy Constraints", "User Cuts", "General Constraints",
            "GenCons", "PWL", "\\ Problem name: fuzz", "\\ Model fuzz", "\\"]
OPERATORS = ["<=", ">=", "=", "=<", "=>", "==", "<", ">", "+", "-", "*", "^", "/", "/ 2", "]/2", "] / 2", "[", "]",
             "(", ")", ":", "::", "+ -", "- -", ",", ";", "!"]
NUMBERS = ["0", "00", "-0", "1", "2", ".5", "1.", ".", "..", "1.2.3", "1e5", "1e+5", "1E-5", "1e400", "1e-400",
           "1e308", "2e308", "1e-324", "9" * 40, "9" * 400, "0." + "0" * 400 + "1", "4.9406564584124654e-324",
           "inf", "-inf", "+inf", "infinity", "Infinity", "nan", "NaN", "1000", "1001", "999999999999999999999"]
NAMES = ["x", "y", "x1", "e", "e5", "E", "inf", "nan", "free", "st", "end", "x.y", "x,y", "x_", "_x", "a" * 300,
         "\u00e9", "x\u00e9", "\u00c5ngstr\u00f6m", "\u03bb", "x\u200b", "\ufeffx", "c0", "c1", "obj", "R0", "9x",
         "x(1)", "x[1]", "x.1"]
ODD_TEXT = ["\r", "\r\n", "\n", "\t", "\x00", "\x0b", "\x0c", "\u00a0", "\u2028", "\u2029", "\ufeff",
            "\U0001f600", "\\", "\\ x", "  ", "\n\n\n"]
ODD_BYTES = [b"\xff", b"\xc3", b"\xc0\xaf", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xe2\x82", b"\x80", b"\x00"]
PIECES = KEYWORDS + OPERATORS + NUMBERS + NAMES + ODD_TEXT


def encode(text):
    return text.encode("utf-8", "surrogateescape")


def decode(data):
    return data.decode("utf-8", "surrogateescape")


class Mutator:
    """The mutations of LP texts; `donors` are the other texts to splice from."""

    def __init__(self, rng, donors):
        self.rng = rng
        self.donors = donors

    def blob(self, seed):
        rng = self.rng
        data = seed
        for _ in range(rng.randint(1, 8)):
            choice = rng.random()
            if choice < 0.15:  # often ill-formed UTF-8, which the first check refuses
                data = self.bytes_level(data)
            elif choice < 0.7:
                data = encode(self.tokens_level(decode(data)))
            else:
                data = encode(self.lines_level(decode(data)))
        return data

    # -- bytes

    def bytes_level(self, data):
        rng = self.rng
        op = rng.randrange(7)
        i = rng.randrange(len(data) + 1)
        if op == 0 and data:  # flip a bit
            i %= len(data)
            return data[:i] + bytes([data[i] ^ 1 << rng.randrange(8)]) + data[i + 1:]
        if op == 1 and data:  # overwrite a byte, mostly with a printable one
            i %= len(data)
            byte = rng.randrange(32, 127) if rng.random() < 0.8 else rng.randrange(256)
            return data[:i] + bytes([byte]) + data[i + 1:]
        if op == 2:  # cut
            return data[:i]
        if op == 3:  # ill-formed or odd UTF-8
            return data[:i] + rng.choice(ODD_BYTES + [encode(t) for t in ODD_TEXT]) + data[i:]
        if op == 4:  # erase
            return data[:i] + data[i + rng.randint(1, 16):]
        if op == 5:  # random bytes
            return data[:i] + rng.randbytes(rng.randint(1, 8)) + data[i:]
        donor = rng.choice(self.donors)  # splice
        j = rng.randrange(len(donor) + 1)
        return data[:i] + donor[j:j + rng.randint(1, 200)] + (data[i:] if rng.random() < 0.5 else b"")

    # -- tokens

    def tokens_level(self, text):
        rng = self.rng
        tokens = TOKEN.findall(text)
        if not tokens:
            return rng.choice(PIECES)
        op = rng.randrange(9)
        i = rng.randrange(len(tokens))
        if op == 0:  # delete
            del tokens[i:i + rng.choice([1, 1, 2, 3])]
        elif op == 1:  # duplicate
            tokens.insert(i, tokens[i])
        elif op == 2:  # swap
            j = rng.randrange(len(tokens))
            tokens[i], tokens[j] = tokens[j], tokens[i]
        elif op == 3:  # replace by a piece
            tokens[i] = rng.choice(PIECES)
        elif op == 4:  # insert a piece, spaced or not
            space = rng.choice(["", " "])
            tokens.insert(i, space + rng.choice(PIECES) + space)
        elif op == 5:  # a number replaced by an edge number, a name by another name of the text
            names = [t for t in tokens if t[0].isalpha() or t[0] == "_"]
            if tokens[i][0].isdigit() or tokens[i][0] == ".":
                tokens[i] = rng.choice(NUMBERS)
            elif names:
                tokens[i] = rng.choice(names)
        elif op == 6:  # one name renamed throughout
            names = sorted({t for t in tokens if t[0].isalpha() or t[0] == "_"})
            if names:
                old, new = rng.choice(names), rng.choice(NAMES + names)
                tokens = [new if t == old else t for t in tokens]
        elif op == 7:  # a run of tokens repeated
            # Not 1000 times: a product with a sum among its factors is
            # expanded factor by factor, in time quadratic in their number
            # as its terms grow ('x ( x ( ... ( x + 3 ) ... )' a thousand
            # deep: a tenth of a second, over a second under the
            # sanitizers, which the watchdog reports as too slow).
            run = tokens[i:i + rng.randint(1, 6)]
            tokens[i:i] = run * rng.choice([2, 3, 10, 100, 300])
        else:  # a keyword or name in another letter case
            t = tokens[i]
            tokens[i] = rng.choice([t.upper(), t.lower(), t.swapcase(), t.title()])
        return "".join(tokens)

    # -- lines

    def lines_level(self, text):
        rng = self.rng
        lines = text.split("\n")
        op = rng.randrange(8)
        i = rng.randrange(len(lines))
        if op == 0:  # delete
            del lines[i:i + rng.randint(1, 3)]
        elif op == 1:  # duplicate
            lines.insert(rng.randrange(len(lines) + 1), lines[i])
        elif op == 2:  # swap
            j = rng.randrange(len(lines))
            lines[i], lines[j] = lines[j], lines[i]
        elif op == 3:  # lines of another text
            other = decode(rng.choice(self.donors)).split("\n")
            start = rng.randrange(len(other))
            lines[i:i + rng.randint(0, 2)] = other[start:start + rng.randint(1, 8)]
        elif op == 4:  # join with the next line
            lines[i:i + 2] = [rng.choice(["", " "]).join(lines[i:i + 2])]
        elif op == 5:  # split
            at = rng.randrange(len(lines[i]) + 1)
            lines[i:i + 1] = [lines[i][:at], lines[i][at:]]
        elif op == 6:  # unindent, or indent
            lines[i] = lines[i].lstrip() if rng.random() < 0.7 else " " + lines[i]
        else:  # a section moved
            headers = [k for k, line in enumerate(lines) if line and not line[0].isspace()]
            if headers:
                start = rng.choice(headers)
                end = next((k for k in headers if k > start), len(lines))
                block = lines[start:end]
                del lines[start:end]
                at = rng.randrange(len(lines) + 1)
                lines[at:at] = block
        return "\n".join(lines)
