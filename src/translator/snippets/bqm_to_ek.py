
import numpy as np
from dimod import BinaryQuadraticModel
from orvane._core import translator


def extract(bqm, name):
    if not isinstance(bqm, BinaryQuadraticModel):
        raise TypeError(f"Expected bqm to be of type BQM, received: {type(bqm)}")
    bqm_vars_ser = bqm.variables.to_serializable()
    for v in bqm_vars_ser:
        if not isinstance(v, str):
            raise TypeError(f"All BQM variables have to be of type str, received: {type(v)}")
    linears, (quad_row, quad_col, quads), _ = bqm.to_numpy_vectors(variable_order=bqm_vars_ser)
    linear_indices = np.arange(len(linears), dtype=np.uint64)
    vartype = bqm.vartype.name
    offset = float(bqm.offset)
    return translator.BqmTranslator.translate(
        bqm_vars_ser, offset, np.asarray(linears, dtype=np.float64), linear_indices,
        np.asarray(quads, dtype=np.float64), np.asarray(quad_row, dtype=np.uint64),
        np.asarray(quad_col, dtype=np.uint64), vartype, name)
