
import numpy as np
from orvane._core import translator


def extract(result, qp, timing, env):
    meas = result[0].data.meas
    counts = meas.get_counts()
    samples = []
    ordering = []
    energies = []
    flat_counts = []
    for n, (bitstring, count) in enumerate(counts.items()):
        sample = [int(b) for b in bitstring]
        if n == 0:
            for i in range(len(sample)):
                ordering.append(env.get_variable(qp.variables[i].name))
        # The rightmost character is the bit of the program's first variable.
        sample = sample[::-1]
        energies.append(float(qp.objective.evaluate(sample)))
        samples.append(sample)
        flat_counts.append(count)
    return translator.IbmTranslator.translate(samples, ordering, energies, flat_counts, timing, env)
