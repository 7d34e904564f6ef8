"""Mutated LP texts: each reads into a model or raises TranslationError, and
nothing else (no InternalPanicError, no crash)."""

import random

import dimod
import pytest

from orvane._core import Model
from orvane._core.errors import TranslationError
from orvane._core.translator import LpTranslator

from test_lp_dimod import random_cqm

HANDWRITTEN = [
    "\\ Model seed\n\\ Problem name: seed\n\nMaximize\n obj: [ 4 x ^ 2 + 2 x * y ] / 2 + 3 x - 2 y + 5\n"
    "Subject To\n c0: [ 3 x * y ] -1 x <= 1\n c1: x + y\n >= -2.5\n c2: 2 n - 0.5 y = 3\n"
    "Bounds\n -5 <= y <= 5\n x free\n n <= 10\n -inf <= z <= 3\n z >= -1e30\nBinaries\n b\n"
    "Generals\n n\nEnd",
    "Minimize obj: 1e-05 x + 2 e5 - ( x + 3 ) * ( y - 1 ) + x ^ 3\nst c: x + y + e5 <= 1e3\n"
    "Bounds x <= inf\nBin b1 b2\nGen g\nEnd\nignored: x",
    "Minimum\r\n obj: - - x + + y - [ x * y ]/2\r\nSubject To\r\n k: x * x * y >= +inf\r\nEnd\r\n",
]

# Pieces that mutations put in: operators, keywords, separators, odd characters.
PIECES = ["", " ", ":", "<=", ">=", "=", "=>", "[", "]", "]/2", "/ 2", "(", ")", "^", "*", "+", "-", ".", "e",
          "E+", "1e400", "1e-400", "0", "-0", "nan", "inf", "free", "\\", "\t", "\r", "\n", "End", "Minimize",
          "Maximize", "Subject To", "Bounds", "Binaries", "Generals", "\u00e9", "\u00a0", "\u2028", "x", "ST",
          "9" * 40, "(" * 50, "[" * 30, "x ^ 1000", "x ^ 1001", "c0:", "\\ Model"]


def seeds():
    return HANDWRITTEN + [dimod.lp.dumps(random_cqm(seed)) for seed in range(6)]


def mutate(rng, text, others):
    lines = text.split("\n")
    kind = rng.randrange(8)
    if kind == 0 and text:  # flip characters
        chars = list(text)
        for _ in range(rng.randint(1, 4)):
            chars[rng.randrange(len(chars))] = rng.choice(PIECES + [chr(rng.randrange(32, 0x250))])
        return "".join(chars)
    if kind == 1:  # cut
        return text[: rng.randrange(len(text) + 1)]
    if kind == 2:  # delete lines
        del lines[rng.randrange(len(lines)) :][: rng.randint(1, 3)]
        return "\n".join(lines)
    if kind == 3:  # duplicate a line
        i = rng.randrange(len(lines))
        lines.insert(rng.randrange(len(lines) + 1), lines[i])
        return "\n".join(lines)
    if kind == 4:  # splice lines of another text
        other = rng.choice(others).split("\n")
        start = rng.randrange(len(other))
        lines[rng.randrange(len(lines) + 1) :] = other[start : start + rng.randint(1, 6)]
        return "\n".join(lines)
    if kind == 5:  # swap two lines
        i, j = rng.randrange(len(lines)), rng.randrange(len(lines))
        lines[i], lines[j] = lines[j], lines[i]
        return "\n".join(lines)
    if kind == 6:  # insert pieces
        at = rng.randrange(len(text) + 1)
        return text[:at] + "".join(rng.choice(PIECES) for _ in range(rng.randint(1, 3))) + text[at:]
    # strip the indentation of a line (content may become a header)
    i = rng.randrange(len(lines))
    lines[i] = lines[i].lstrip()
    return "\n".join(lines)


def test_mutated_texts_read_or_raise_translation_error(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # no mutated text names an existing file
    rng = random.Random(2024)
    base = seeds()
    outcomes = {"model": 0, "refused": 0}
    for _ in range(4000):
        text = rng.choice(base)
        for _ in range(rng.randint(1, 3)):
            text = mutate(rng, text, base)
        try:
            m = LpTranslator.to_ek(text)
        except TranslationError:
            outcomes["refused"] += 1
        else:
            assert isinstance(m, Model)
            str(m), repr(m)
            outcomes["model"] += 1
    # Both outcomes occur in numbers, or the mutations test little.
    assert min(outcomes.values()) > 400, outcomes


@pytest.mark.parametrize("text", [
    "Minimize\n obj: " + "(" * 100_000 + "x",
    "Minimize\n obj: " + "[" * 100_000 + "x",
    "Minimize\n obj: " + " + ".join(["x"] * 100_000),
    "Minimize\n obj: x\nSubject To\n c: x\n" + " + x\n" * 50_000 + " <= 1",
    "Minimize\n obj: x\nBounds\n" + " x <= 1\n" * 50_000,
    "\\ Model " + "m" * 100_000 + "\nMinimize\n obj: x",
])
def test_large_inputs(text):
    try:
        LpTranslator.to_ek(text)
    except TranslationError:
        pass
