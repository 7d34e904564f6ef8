
from dimod import ConstrainedQuadraticModel
from dimod import lp as dimod_lp
from orvane._core import translator


def extract(cqm):
    if not isinstance(cqm, ConstrainedQuadraticModel):
        raise TypeError(f"Expected cqm to be of type CQM, received: {type(cqm)}")
    return dimod_lp.dumps(cqm)
