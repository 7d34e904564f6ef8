"""The inputs of the fuzzer (fuzz/): every seed of its corpus is read and
passes its checks, and every input it ever failed on (fuzz/failures)
passes them now. The checks are the fuzzer's own (fuzz/fuzz_targets.py)."""

import pathlib
import sys

import pytest

FUZZ = pathlib.Path(__file__).resolve().parent.parent / "fuzz"
sys.path.insert(0, str(FUZZ))
import fuzz_targets  # noqa: E402

SEEDS = sorted((FUZZ / "corpus").glob("*.bin"))
FAILURES = sorted((FUZZ / "failures").glob("*.bin"))


def target_of(path):
    return fuzz_targets.TARGETS[path.name.split("-", 1)[0]]


@pytest.mark.parametrize("path", SEEDS, ids=lambda p: p.name)
def test_seed_decodes_and_passes_the_checks(path):
    assert fuzz_targets.is_read(fuzz_targets.check(target_of(path), path.read_bytes()))


@pytest.mark.parametrize("path", FAILURES, ids=lambda p: p.name)
def test_former_failure_passes_the_checks(path):
    fuzz_targets.check(target_of(path), path.read_bytes())


def test_every_decoder_has_seeds():
    assert {target_of(p).name for p in SEEDS} == set(fuzz_targets.TARGETS)
