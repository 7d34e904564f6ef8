
import numpy as np
from orvane._core import translator


def extract(sampleset, timing, env, real_values):
    sampleset = sampleset.aggregate()
    variables = sampleset.variables
    record = sampleset.record
    sample = record.sample
    # Real values keep their fractions; an integer table stays exact as int64.
    as_float = real_values and sample.dtype.kind not in 'biu'
    sample = sample.astype(np.float64 if as_float else np.int64, order='C')
    counts = record.num_occurrences.astype(np.int64, order='C')
    energy = record.energy.astype(np.float64, order='C')
    return translator.DwaveTranslator.translate(sample, variables, counts, energy, timing, env)
