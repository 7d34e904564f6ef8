"""Mutation fuzzer for the blob decoders (Environment, Expression,
Constraints, Model, Solution) and the LP reader.

    python fuzz/blob_fuzz.py [--seconds 60] [--seed 1]      # fuzz, time-boxed
    python fuzz/blob_fuzz.py --replay fuzz/failures/*.bin   # check stored inputs

`make fuzz` runs it on the AddressSanitizer + UBSan build. Input number i of
a run is a function of (seed, i) alone, so a run is repeated by its seed.
The fuzzing happens in a worker process; this process watches it: before each
input the worker writes it to a state file, so when the worker dies (a crash,
a sanitizer report) or runs one input longer than its target allows (a hang:
a minute; an LP text: a second) the input is known.
Every failing input is written to the failures folder as
<target>-<hash>.bin with a .txt beside it telling what happened;
tests/test_fuzz_inputs.py replays them all. At the end the counts of
outcomes are printed per target; the exit status is 1 when anything failed.
"""

import argparse
import collections
import faulthandler
import hashlib
import json
import os
import pathlib
import random
import subprocess
import sys
import time
import traceback

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE / "corpus"
FAILURES = HERE / "failures"
HANG_SECONDS = 60.0
SLOW_SECONDS = {"lp": 1.0}  # targets whose inputs fail sooner, as too slow
POLL_SECONDS = 0.1
FUZZER_ERROR = 3  # the worker's exit status when the fuzzer itself broke
FLUSH_SECONDS = 1.0
CROSS_CLASS = 0.05  # share of inputs made from a seed of another class of the same family


def use_package_dir():
    """Import orvane from ORVANE_TEST_PACKAGE_DIR (the sanitized build) when set."""
    package_dir = os.environ.get("ORVANE_TEST_PACKAGE_DIR")
    if package_dir:
        sys.meta_path[:] = [f for f in sys.meta_path if "editable" not in type(f).__module__]
        sys.path.insert(0, package_dir)


def load_corpus(corpus):
    """{target name: [blob, ...]} from <target>-<label>.bin files."""
    seeds = collections.defaultdict(list)
    for path in sorted(corpus.glob("*.bin")):
        seeds[path.name.split("-", 1)[0]].append(path.read_bytes())
    return dict(seeds)


def save_failure(failures, target, data, reason):
    """Writes the input and its reason once; returns the file name."""
    failures.mkdir(parents=True, exist_ok=True)
    name = f"{target}-{hashlib.sha1(data).hexdigest()[:16]}"
    path = failures / f"{name}.bin"
    if not path.exists():
        path.write_bytes(data)
        (failures / f"{name}.txt").write_text(reason)
    return path.name


# ---------------------------------------------------------------- worker

class State:
    """The worker's side of the state folder: the input in flight and the counts."""

    def __init__(self, folder):
        self.folder = folder
        self.current = os.open(folder / "current", os.O_RDWR | os.O_CREAT, 0o644)
        self.last_flush = 0.0

    def start(self, i, target, data):
        record = f"{i} {target}\n".encode() + data
        os.pwrite(self.current, record, 0)
        os.ftruncate(self.current, len(record))

    def flush(self, counts, next_input, done=False, force=False):
        now = time.monotonic()
        if not force and now - self.last_flush < FLUSH_SECONDS:
            return
        self.last_flush = now
        tmp = self.folder / "stats.tmp"
        tmp.write_text(json.dumps({"counts": counts, "next": next_input, "done": done}))
        tmp.replace(self.folder / "stats.json")


def run_worker(args):
    import fuzz_lp
    import fuzz_targets as targets

    faulthandler.enable()  # a crash leaves the Python stack in the log

    seeds = load_corpus(args.corpus)
    names = sorted(n for n in targets.TARGETS if n in seeds and (not args.targets or n in args.targets))
    family = collections.defaultdict(list)  # the targets whose seeds mix
    for name in names:
        family[targets.TARGETS[name].family].append(name)
    donors = {kind: [blob for name in members for blob in seeds[name]] for kind, members in family.items()}
    state = State(args.state)
    fuzz_lp.use_folder(args.state)
    counts = collections.Counter()
    deadline = args.deadline
    i = args.start
    while time.time() < deadline:
        rng = random.Random(f"{args.seed}/{i}")
        target = targets.TARGETS[rng.choice(names)]
        kin = family[target.family]
        pool = seeds[rng.choice(kin)] if rng.random() < CROSS_CLASS else seeds[target.name]
        try:
            data = target.mutate(rng, rng.choice(pool), donors[target.family])
            if not isinstance(data, bytes):
                raise TypeError(f"an input of type {type(data).__name__}")
        except Exception:  # noqa: BLE001 - a fault of the fuzzer, not of the decoders
            traceback.print_exc()
            print(f"the fuzzer broke while making input {i}", file=sys.stderr)
            return FUZZER_ERROR
        state.start(i, target.name, data)
        try:
            outcome = targets.check(target, data)
        except targets.Failure as failure:
            outcome = f"FAILURE: {failure}"
            save_failure(args.failures, target.name, data,
                         f"seed {args.seed}, input {i}\n{failure}\n\n{traceback.format_exc()}")
        counts[f"{target.name}\t{outcome}"] += 1
        i += 1
        state.flush(dict(counts), i)
    state.flush(dict(counts), i, done=True, force=True)
    return 0


# ---------------------------------------------------------------- supervisor

def check_corpus(corpus):
    """Every seed is read (a blob decoded, an LP text into a model) and
    passes the checks; returns the problems."""
    import fuzz_targets as targets

    problems = []
    for path in sorted(corpus.glob("*.bin")):
        target = targets.TARGETS[path.name.split("-", 1)[0]]
        try:
            outcome = targets.check(target, path.read_bytes())
        except targets.Failure as failure:
            outcome = f"FAILURE: {failure}"
        if not targets.is_read(outcome):
            problems.append(f"{path.name}: {outcome}")
    return problems


def read_current(state):
    try:
        record = (state / "current").read_bytes()
    except FileNotFoundError:
        return None
    header, _, data = record.partition(b"\n")
    fields = header.decode(errors="replace").split(" ", 1)
    if len(fields) != 2 or not fields[0].isdigit():
        return None  # nothing written yet
    return int(fields[0]), fields[1], data


def read_stats(state):
    try:
        return json.loads((state / "stats.json").read_text())
    except (FileNotFoundError, json.JSONDecodeError):
        return {"counts": {}, "next": None, "done": False}


def classify_death(log_text, returncode):
    if "ERROR: AddressSanitizer" in log_text or "runtime error:" in log_text \
            or "ERROR: UndefinedBehaviorSanitizer" in log_text:
        return "FAILURE: sanitizer report"
    return f"FAILURE: crash (exit status {returncode})"


def supervise(args):
    import fuzz_targets as targets

    unknown = sorted(set(args.targets or []) - set(targets.TARGETS))
    if unknown:
        print(f"no such targets: {', '.join(unknown)} (there are {', '.join(sorted(targets.TARGETS))})",
              file=sys.stderr)
        return 2
    state = args.state
    state.mkdir(parents=True, exist_ok=True)
    problems = check_corpus(args.corpus)
    if problems:
        print("seeds that no longer decode cleanly:\n  " + "\n  ".join(problems), file=sys.stderr)
        return 2
    deadline = time.time() + args.seconds
    totals = collections.Counter()
    start, restarts = 0, 0
    while time.time() < deadline:
        for stale in ("current", "stats.json"):
            (state / stale).unlink(missing_ok=True)
        log_path = state / f"worker-{restarts}.log"
        with open(log_path, "wb") as log:
            worker = subprocess.Popen(
                [sys.executable, __file__, "--worker", "--seed", str(args.seed), "--start", str(start),
                 "--targets", ",".join(args.targets or []),
                 "--deadline", repr(deadline), "--state", str(state), "--corpus", str(args.corpus),
                 "--failures", str(args.failures)],
                stdout=log, stderr=log)
            returncode, overran = watch(worker, state)
        stats = read_stats(state)
        totals.update(stats["counts"])
        if returncode == 0 and stats["done"] and not overran:
            break
        if returncode == FUZZER_ERROR:
            print(f"the fuzzer broke; see {log_path}", file=sys.stderr)
            return 2
        current = read_current(state)
        if current is None:
            print(f"worker died before its first input (status {returncode}); see {log_path}", file=sys.stderr)
            return 2
        i, target, data = current
        log_text = log_path.read_text(errors="replace")
        outcome = overran or classify_death(log_text, returncode)
        name = save_failure(args.failures, target, data,
                            f"seed {args.seed}, input {i}\n{outcome}\n\n{log_text[-20000:]}")
        totals[f"{target}\t{outcome}"] += 1
        print(f"input {i} ({target}): {outcome} -> {args.failures / name}", file=sys.stderr)
        start, restarts = i + 1, restarts + 1
    report(totals, args)
    return 1 if any(key.split("\t", 1)[1].startswith("FAILURE") for key in totals) else 0


def watch(worker, state):
    """Waits for the worker; kills it when one input ran longer than its
    target allows (SLOW_SECONDS, else HANG_SECONDS). Returns the exit status
    and the failure label of such an input, or None."""
    last, since = None, time.monotonic()
    while True:
        try:
            return worker.wait(timeout=POLL_SECONDS), None
        except subprocess.TimeoutExpired:
            pass
        current = read_current(state)
        marker = current[:2] if current else None  # the input's number and target
        limit = SLOW_SECONDS.get(marker[1], HANG_SECONDS) if marker else HANG_SECONDS
        if marker != last:
            last, since = marker, time.monotonic()
        elif time.monotonic() - since > limit:
            worker.kill()
            return worker.wait(), "FAILURE: hang" if limit == HANG_SECONDS else f"FAILURE: slow (over {limit:g} s)"


def report(totals, args):
    by_target = collections.defaultdict(dict)
    for key, n in totals.items():
        target, outcome = key.split("\t", 1)
        by_target[target][outcome] = n
    print(f"fuzzing: seed {args.seed}, {args.seconds:g} s, {sum(totals.values())} inputs")
    for target in sorted(by_target):
        outcomes = by_target[target]
        print(f"  {target}: {sum(outcomes.values())}")
        for outcome, n in sorted(outcomes.items(), key=lambda kv: (-kv[1], kv[0])):
            print(f"    {n:9d}  {outcome}")
    failures = sum(n for key, n in totals.items() if key.split("\t", 1)[1].startswith("FAILURE"))
    print(f"  failures: {failures}" + (f" (inputs in {args.failures})" if failures else ""))


def replay(args):
    import fuzz_targets as targets

    failed = 0
    for path in args.replay:
        path = pathlib.Path(path)
        target = targets.TARGETS[path.name.split("-", 1)[0]]
        try:
            outcome = targets.check(target, path.read_bytes())
        except targets.Failure as failure:
            outcome, failed = f"FAILURE: {failure}", failed + 1
        print(f"{path.name}: {outcome}")
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=float(os.environ.get("FUZZ_SECONDS", 60)))
    parser.add_argument("--seed", type=int, default=int(os.environ.get("FUZZ_SEED", 1)))
    parser.add_argument("--corpus", type=pathlib.Path, default=CORPUS)
    parser.add_argument("--failures", type=pathlib.Path, default=FAILURES)
    parser.add_argument("--state", type=pathlib.Path, default=pathlib.Path("build/fuzz-state"))
    parser.add_argument("--targets", type=lambda text: [t for t in text.split(",") if t], default=None,
                        help="fuzz only these targets, comma-separated (default: all)")
    parser.add_argument("--replay", nargs="+", metavar="FILE")
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--start", type=int, default=0, help=argparse.SUPPRESS)
    parser.add_argument("--deadline", type=float, help=argparse.SUPPRESS)
    args = parser.parse_args()
    use_package_dir()
    if args.worker:
        return run_worker(args)
    if args.replay:
        return replay(args)
    return supervise(args)


if __name__ == "__main__":
    sys.exit(main())
