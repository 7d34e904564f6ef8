
import numpy as np
from orvane._core import translator


def extract(sampleset, timing, env):
    sampleset = sampleset.aggregate()
    variables = sampleset.variables
    record = sampleset.record
    sample = record.sample.astype(np.int64, order='C')
    counts = record.num_occurrences.astype(np.int64, order='C')
    energy = record.energy.astype(np.float64, order='C')
    return translator.DwaveTranslator.translate(sample, variables, counts, energy, timing, env)
