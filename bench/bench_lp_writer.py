"""LP writing: `LpTranslator.from_ek` to text and to a file, beside
`dimod.lp.dumps` of the same problem as a CQM, in one run; and the time the
GLPK (`glpsol --check`) and CBC (`cbc FILE quit`) programs take to import the
file we write for the problem without its quadratic objective terms.

The problem at n variables is the one of bench_lp_reader.py's dimod rows: a
third each Binary, Integer and Real, a linear objective term on every
variable and n quadratic ones among the Binary and Integer variables, n
constraints of 5 linear terms. Prints seconds (best of a few runs), MB/s of
the LP text we write and the ratio ours / dimod. Timing only; nothing here is
a test.

    python bench/bench_lp_writer.py [n ...]     (default: 10^4 10^5 10^6)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import dimod

from bench_lp_reader import dimod_cqm, row
from timing import best_of, runs, sized
from orvane._core.translator import LpTranslator

REPEAT = 3


def our_model(cqm):
    return LpTranslator.to_ek(dimod.lp.dumps(cqm))


def import_seconds(args):
    start = time.perf_counter()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    sizes = [int(float(a)) for a in sys.argv[1:]] or sized([10**4, 10**5, 10**6], [10**3])
    print(f"{'LP writing':40s} {'seconds':>9s} {'MB/s':>9s}")
    for n in sizes:
        cqm = dimod_cqm(n)
        model = our_model(cqm)
        repeat = 1 if n >= 10**6 else REPEAT
        t_text, text = best_of(lambda: LpTranslator.from_ek(model), repeat)
        size = len(text.encode())
        print(f"-- {n} variables, {n} constraints: {size / 1e6:.1f} MB of LP text")
        t_dimod, theirs = best_of(lambda: dimod.lp.dumps(cqm), repeat)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "bench.lp")
            t_file, _ = best_of(lambda: LpTranslator.from_ek(model, path), repeat)
            row("from_ek, text", t_text, size, t_dimod)
            row("from_ek, file", t_file, size, t_dimod)
            print(f"{'dimod.lp.dumps, text':40s} {t_dimod:9.3f} {len(theirs.encode()) / 1e6 / t_dimod:9.1f}"
                  f"   ({len(theirs.encode()) / 1e6:.1f} MB)")

            linear = our_model(dimod_cqm(n, quadratic=False))
            LpTranslator.from_ek(linear, path)
            linear_size = os.path.getsize(path)
            for name, args in (("glpsol --check", ["glpsol", "--lp", path, "--check"]),
                               ("cbc import", ["cbc", path, "quit"])):
                if shutil.which(args[0]) is None:
                    continue
                seconds = min(import_seconds(args) for _ in range(runs(repeat)))
                row(f"{name} (linear, {linear_size / 1e6:.1f} MB)", seconds, linear_size)


if __name__ == "__main__":
    main()
