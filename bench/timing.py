"""What every bench shares: the best-of timing, the ratio text and the quick
run.

A quick run (ORVANE_BENCH_QUICK set and not "0", as `make test` sets it)
shows that a bench still runs to its end: each bench takes its quick size
and every timing runs once, so its figures mean nothing.
"""

import gc
import os
import time

QUICK = os.environ.get("ORVANE_BENCH_QUICK", "0") not in ("", "0")


def sized(full, quick):
    """`quick` in a quick run, `full` otherwise."""
    return quick if QUICK else full


def runs(n):
    """How many times to run what a bench would run `n` times: once in a
    quick run."""
    return 1 if QUICK else n


def best_of(fn, repeat=3):
    """The shortest of `repeat` runs of `fn` and the last result. Each run
    starts with the previous result freed and garbage collected, so neither
    is timed."""
    best, result = float("inf"), None
    for _ in range(runs(repeat)):
        result = None
        gc.collect()
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result


def ratio(ours, peer):
    """The ratio text printed beside a peer's time: ours / peer, below 1 is
    ours faster."""
    return f"ours/peer {ours / peer:5.2f}"


def side_by_side(ours, peer, repeat=5):
    """CPU time of `ours` and of `peer`, each the shortest of `repeat` runs,
    the two run alternately in this process so that both see the same
    machine. Returns (ours seconds, peer seconds, ours result, peer result)."""
    best = [float("inf"), float("inf")]
    results = [None, None]
    for _ in range(runs(repeat)):
        for i, fn in enumerate((ours, peer)):
            results[i] = None
            gc.collect()
            start = time.process_time()
            results[i] = fn()
            best[i] = min(best[i], time.process_time() - start)
    return best[0], best[1], results[0], results[1]


def judged(met):
    """The mark of a row beside its aim: "ok" when the aim is met, else "MISS"."""
    return "ok" if met else "MISS"


def aim_line(label, ours, peer, aim, peer_label="peer"):
    """One row of a table of aims: both times, the ratio ours / peer and the
    ratio it aims at (below 1 is ours faster)."""
    r = ours / peer
    mark = judged(r <= aim)
    return (f"{mark:<4} {label:<58} ours {ours * 1e3:9.2f} ms  {peer_label} {peer * 1e3:9.2f} ms"
            f"  ours/{peer_label} {r:5.2f}  (aim <= {aim:.2f})")
