
from dimod import ConstrainedQuadraticModel
from dimod import lp as dimod_lp
from orvane._core import translator


def extract(model):
    lp = translator.LpTranslator.from_ek(model)
    return dimod_lp.loads(lp)
