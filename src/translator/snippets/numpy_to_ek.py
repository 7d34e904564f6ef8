
import numpy as np
from orvane._core import translator


def extract(result, energies, timing, env):
    (sol_agg, indices, num_occ) = np.unique(result, return_index=True, return_counts=True, axis=0)
    sol_agg = sol_agg.astype(np.float64, order='C')
    indices = indices.astype(np.uint64, order='C')
    num_occ = num_occ.astype(np.uint64, order='C')
    energies = energies.astype(np.float64, order='C')
    return translator.NumpyTranslator.translate(sol_agg, indices, num_occ, energies, timing, env)
