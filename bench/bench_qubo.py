"""Dense QUBO matrices: a random 2,000 x 2,000 float64 matrix (about 2 million
pairs) into a model with QuboTranslator.to_ek and back with from_ek and
Qubo.matrix, beside dimod's BinaryQuadraticModel(M, "BINARY"),
bqm.to_numpy_vectors(), and the deprecated BinaryQuadraticModel.from_numpy_matrix
/ bqm.to_numpy_matrix, in one run. Prints milliseconds (best of a few runs)
and ratios. Timing only; nothing here is a test.
"""

import warnings

import dimod
import numpy as np

from orvane._core.translator import QuboTranslator
from timing import best_of, ratio, sized

N = sized(2000, 50)
REPEAT = 7


def line(label, seconds, note=""):
    print(f"  {label:44s} {seconds * 1e3:8.2f} ms  {note}")


def main():
    rng = np.random.default_rng(1)
    m = rng.uniform(-1.0, 1.0, size=(N, N))
    order = list(range(N))
    print(f"dense {N} x {N} float64 QUBO")

    t_to, model = best_of(lambda: QuboTranslator.to_ek(m), REPEAT)
    t_from, qubo = best_of(lambda: QuboTranslator.from_ek(model), REPEAT)
    t_matrix, back = best_of(lambda: qubo.matrix, REPEAT)
    fortran = np.asfortranarray(m)
    t_fortran, _ = best_of(lambda: QuboTranslator.to_ek(fortran), REPEAT)
    assert np.allclose(back, (m + m.T) / 2)

    t_bqm, bqm = best_of(lambda: dimod.BinaryQuadraticModel(m, "BINARY"), REPEAT)
    t_vectors, _ = best_of(lambda: bqm.to_numpy_vectors(), REPEAT)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        t_from_matrix, old = best_of(lambda: dimod.BinaryQuadraticModel.from_numpy_matrix(m), REPEAT)
        t_to_matrix, dense = best_of(lambda: old.to_numpy_matrix(order), REPEAT)
    assert np.allclose(np.diag(dense), np.diag(back)) and np.allclose(np.triu(dense, 1), 2 * np.triu(back, 1))

    back = t_from + t_matrix
    print("matrix to model")
    line("QuboTranslator.to_ek (C order)", t_to)
    line("QuboTranslator.to_ek (Fortran order)", t_fortran)
    line('dimod BinaryQuadraticModel(M, "BINARY")', t_bqm, f"({ratio(t_to, t_bqm)})")
    line("dimod BinaryQuadraticModel.from_numpy_matrix", t_from_matrix, f"({ratio(t_to, t_from_matrix)})")
    print("model to matrix")
    line("QuboTranslator.from_ek + Qubo.matrix", back)
    line("  QuboTranslator.from_ek", t_from)
    line("  Qubo.matrix", t_matrix)
    line("dimod bqm.to_numpy_matrix (dense)", t_to_matrix, f"({ratio(back, t_to_matrix)})")
    line("dimod bqm.to_numpy_vectors (sparse vectors)", t_vectors, f"({ratio(back, t_vectors)})")


if __name__ == "__main__":
    main()
