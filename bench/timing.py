"""What every bench shares: the best-of timing and the ratio text."""

import gc
import time


def best_of(fn, repeat=3):
    """The shortest of `repeat` runs of `fn` and the last result. Each run
    starts with the previous result freed and garbage collected, so neither
    is timed."""
    best, result = float("inf"), None
    for _ in range(repeat):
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
