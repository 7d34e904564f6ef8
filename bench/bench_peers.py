"""Building expressions and constraints against the fastest peers (amplify,
pyoptinterface), in one process.

Every row is ours / peer (below 1: ours is faster), CPU time, the minimum of
REPEAT runs with ours and the peer alternated, beside the aim for that row.
The peak memory of W1c is measured in a fresh interpreter per variant (its
peak resident set above the start). Timing only; nothing here is a test.

  W1a  e += 0.5 * x[i] * x[j]               every pair of N1 variables (about 10^6)
  W1c  quicksum(0.5 * x[i] * x[j] ...)      the same pairs
  W3a  e += c[i] * x[i]                     N3 terms
  W3c  quicksum(c[i] * x[i] ...)            N3 terms
  W2   NC constraints quicksum(10 terms) <= 5, each named, added to a model
  W3c/W3a  quicksum(c[i] * x[i] ...) against our own e += c[i] * x[i] loop,
       2*10^5 and 10^6 terms (timing.side_by_side, aim <= 1.00)

Decoding blobs against encoding them is bench_blobs.py.

Pass row names (W1a W1c W3a W3c W2 mem) to run only those.
"""

import gc
import os
import sys
import time
import subprocess

import amplify  # noqa: E402
import numpy as np  # noqa: E402
import pyoptinterface as poi  # noqa: E402

import orvane._core as _core  # noqa: E402
from orvane._core import Environment, Expression, Model, Variable  # noqa: E402
from timing import aim_line, runs, side_by_side, sized  # noqa: E402

quicksum = _core.utils.quicksum

N1 = sized(1415, 30)  # 1415 * 1414 / 2 = 1,000,405 pairs
N3 = sized(1_000_000, 1_000)
NC = sized(100_000, 100)
REPEAT = 3


def cpu(fn):
    """CPU seconds of fn(); the result is freed outside the timing."""
    gc.collect()
    start = time.process_time()
    result = fn()
    seconds = time.process_time() - start
    del result
    return seconds


def duel(ours, peer, repeat=REPEAT):
    """Minimum CPU seconds of each, runs alternated."""
    best_ours = best_peer = float("inf")
    for _ in range(runs(repeat)):
        best_ours = min(best_ours, cpu(ours))
        best_peer = min(best_peer, cpu(peer))
    return best_ours, best_peer


def pairs(n):
    return [(i, j) for i in range(n) for j in range(i + 1, n)]


# -- Workloads -----------------------------------------------------------------


def orvane_workloads():
    env = Environment()
    x1 = [Variable(f"x{i}", env=env) for i in range(N1)]
    x3 = [Variable(f"y{i}", env=env) for i in range(N3)]
    c3 = np.random.default_rng(3).uniform(-1, 1, N3).tolist()
    ij = pairs(N1)

    def w1a():
        e = Expression(env)
        for i, j in ij:
            e += 0.5 * x1[i] * x1[j]
        return e

    def w1c():
        return quicksum(0.5 * x1[i] * x1[j] for i, j in ij)

    def w3a():
        e = Expression(env)
        for c, x in zip(c3, x3):
            e += c * x
        return e

    def w3c():
        return quicksum(c * x for c, x in zip(c3, x3))

    return {"W1a": w1a, "W1c": w1c, "W3a": w3a, "W3c": w3c}


def peer_workloads(peer):
    c3 = np.random.default_rng(3).uniform(-1, 1, N3).tolist()
    ij = pairs(N1)
    if peer == "amplify":
        gen = amplify.VariableGenerator()
        x1 = list(gen.array("Binary", N1))
        x3 = list(gen.array("Binary", N3))
        new, total = amplify.Poly, amplify.sum
    else:
        x1 = [poi.VariableIndex(i) for i in range(N1)]
        x3 = [poi.VariableIndex(N1 + i) for i in range(N3)]
        new, total = poi.ExprBuilder, poi.quicksum

    def w1a():
        e = new()
        for i, j in ij:
            e += 0.5 * x1[i] * x1[j]
        return e

    def w1c():
        return total(0.5 * x1[i] * x1[j] for i, j in ij)

    def w3a():
        e = new()
        for c, x in zip(c3, x3):
            e += c * x
        return e

    def w3c():
        return total(c * x for c, x in zip(c3, x3))

    return {"W1a": w1a, "W1c": w1c, "W3a": w3a, "W3c": w3c}


def constraint_terms():
    rng = np.random.default_rng(2)
    columns = rng.integers(0, 1000, (NC, 10)).tolist()
    coefs = rng.uniform(-1, 1, (NC, 10)).tolist()
    return columns, coefs


def w2_orvane():
    columns, coefs = constraint_terms()

    def run():
        m = Model("w2")
        x = [m.add_variable(f"x{i}") for i in range(1000)]
        for k in range(NC):
            col, cf = columns[k], coefs[k]
            m.add_constraint(quicksum(cf[t] * x[col[t]] for t in range(10)) <= 5, f"c{k}")
        return m

    return run


def w2_amplify():
    columns, coefs = constraint_terms()

    def run():
        x = list(amplify.VariableGenerator().array("Binary", 1000))
        cl = amplify.ConstraintList()
        for k in range(NC):
            col, cf = columns[k], coefs[k]
            cl += amplify.less_equal(amplify.sum(cf[t] * x[col[t]] for t in range(10)), 5, label=f"c{k}")
        return cl

    return run


def quicksum_against_loop():
    """W3c against our own += loop over the same terms, at two sizes."""
    for n in sized((200_000, 1_000_000), (1_000,)):
        env = Environment()
        xs = [Variable(f"y{i}", env=env) for i in range(n)]
        cs = np.random.default_rng(3).uniform(-1, 1, n).tolist()

        def loop():
            e = Expression(env)
            for c, x in zip(cs, xs):
                e += c * x
            return e

        def summed():
            return quicksum(c * x for c, x in zip(cs, xs))

        t_sum, t_loop, _, _ = side_by_side(summed, loop, repeat=5)
        print(aim_line(f"W3c quicksum against the += loop, {n} terms", t_sum, t_loop, 1.0, "loop"))


# -- Peak memory ----------------------------------------------------------------


def status_kb(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def w1_alone(name):
    """The W1 workload `name` over its own environment, nothing else alive."""
    env = Environment()
    x1 = [Variable(f"x{i}", env=env) for i in range(N1)]
    ij = pairs(N1)

    def w1a():
        e = Expression(env)
        for i, j in ij:
            e += 0.5 * x1[i] * x1[j]
        return e

    def w1c():
        return quicksum(0.5 * x1[i] * x1[j] for i, j in ij)

    return {"W1a": w1a, "W1c": w1c}[name]


def peak_mb(name):
    """Peak resident megabytes above the start while a fresh interpreter runs
    the W1 workload `name` (a fresh one, so that no memory freed earlier is
    reused unseen)."""
    out = subprocess.run([sys.executable, __file__, "--peak", name], check=True, capture_output=True, text=True)
    return int(out.stdout) / 1024


def print_peak(name):
    work = w1_alone(name)
    gc.collect()
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # resets the peak to the current resident set
    base = status_kb("VmRSS")
    result = work()
    print(status_kb("VmHWM") - base)
    del result


# -- Report ------------------------------------------------------------------------

AIMS = {"W1a": 0.8, "W1c": 0.8, "W3a": 0.7, "W3c": 0.7}


def line(name, peer, ours, theirs, aim, note=""):
    ratio = ours / theirs
    mark = "ok" if ratio <= aim else "MISSED"
    print(f"{name:6s} {peer:15s} {ours:9.3f} {theirs:9.3f} {ratio:8.2f} {'<= ' + format(aim, '.2f'):>8s}  {mark}{note}")


def main():
    if sys.argv[1:2] == ["--peak"]:
        return print_peak(sys.argv[2])
    wanted = set(sys.argv[1:]) or {"W1a", "W1c", "W3a", "W3c", "W2", "mem"}
    print(f"{'row':6s} {'peer':15s} {'ours s':>9s} {'peer s':>9s} {'ours/peer':>8s} {'aim':>8s}")
    ours = orvane_workloads()
    own = {}
    for peer in ("amplify", "pyoptinterface"):
        theirs = peer_workloads(peer)
        for name in ("W1a", "W1c", "W3a", "W3c"):
            if name not in wanted:
                continue
            t_ours, t_peer = duel(ours[name], theirs[name])
            own[name] = min(own.get(name, t_ours), t_ours)
            line(name, peer, t_ours, t_peer, AIMS[name])
        del theirs
        sys.stdout.flush()
    for a, c, n in (("W1a", "W1c", N1 * (N1 - 1) // 2), ("W3a", "W3c", N3)):
        if a in own and c in own:
            print(f"{c} / {a} (quicksum against our own +=): {own[c] / own[a]:.2f} (aim <= 1.00);"
                  f" {own[a] / n * 1e6:.2f} and {own[c] / n * 1e6:.2f} us a term")
    del ours

    if "W3c" in wanted:
        quicksum_against_loop()
        sys.stdout.flush()

    if "W2" in wanted:
        t_ours, t_peer, _, _ = side_by_side(w2_orvane(), w2_amplify(), repeat=REPEAT)
        print(aim_line(f"W2 {NC} named constraints of 10 terms", t_ours, t_peer, 0.6, "amplify") +
              f"  ({t_ours / NC * 1e6:.1f} us a constraint)")
        sys.stdout.flush()

    if "mem" in wanted:
        mem = {name: peak_mb(name) for name in ("W1a", "W1c")}
        ratio = mem["W1c"] / mem["W1a"] if mem["W1a"] else float("inf")  # a quick run may not grow
        print(f"W1c peak memory: quicksum {mem['W1c']:.0f} MB, += loop {mem['W1a']:.0f} MB, ratio {ratio:.2f}"
              f" (aim <= 2.00)  {'ok' if ratio <= 2 else 'MISSED'}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
