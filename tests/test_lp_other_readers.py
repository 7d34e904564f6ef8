"""LP texts that SCIP and HiGHS (the real packages) read alike, read by
`LpTranslator.to_ek` as the same problem: the same variables with their
integrality and bounds, objective and constraints, term by term."""

import math

import highspy
import pyscipopt
import pytest

from orvane._core import Sense, Unbounded, Vtype
from orvane._core.errors import TranslationError
from orvane._core.translator import LpTranslator
from lp_texts import READ_ALIKE
from qm_terms import our_terms

INF = math.inf

# The texts that only this file reads, beside those of lp_texts.READ_ALIKE.
OWN_TEXTS = [
    # Lines continue with a blank between them.
    "Maximize\n obj: 2 x\n - 3 y\nSubject To\n c1: x + y\n <= 4\nEnd",
    # Headers indented; 'Bound' after a list.
    "Minimize\n obj: x + y\n  End",
    "Minimize\n obj: x + y\n\tSubject To\n c1: x + y >= 1\n  Bounds\n x <= 4\n Binaries\n y\nEnd",
    "Minimize\n obj: x + y\nBinaries\n x\nBound\n y free\nEnd",
    # Comments anywhere on a line.
    "Minimize \\ cost\n obj: x + y \\ cost: z\nSubject To\n c1: x + y >= 1 \\ demand\n \\ c2: x <= 2\n"
    "Bounds\n x <= 4 \\ cap\nGenerals \\ none\nEnd \\ done",
    # Names with coefficient 0.
    "Minimize\n obj: 2 x + 0 c6\nSubject To\n c1: x + 0 d >= 1\nEnd",
    # Signs apart from their numbers.
    "Minimize\n obj: x + y + z\nSubject To\n c1: x + y >= - 3\nBounds\n - infinity <= x <= + infinity\n"
    " y >= - inf\n z >= - 5\nEnd",
    # An indented End, with a comment after it, ends the text.
    "Minimize\n obj: x + b\nSubject To\n c1: x >= 1\n End \\ end: b >= 2",
]
TEXTS = ["\n".join(lines + ["End"]) for lines in READ_ALIKE.values()] + OWN_TEXTS


def bound(value):
    """A bound as a float, every infinite one (SCIP's 1e20 among them) as inf."""
    if isinstance(value, Unbounded):
        return INF
    return math.copysign(INF, value) if abs(value) >= 1e20 else value


def ours(text):
    m = LpTranslator.to_ek(text)
    variables = {}
    for v in m.variables():
        lower = -INF if isinstance(v.bounds.lower, Unbounded) else bound(v.bounds.lower)
        variables[v.name] = (v.vtype != Vtype.Real, lower, bound(v.bounds.upper))

    def linear(expression):
        return {key: bias for key, bias in our_terms(expression).items() if isinstance(key, str)}

    constraints = {}
    for c in m.constraints:
        lower = c.rhs if c.comparator.name in ("Ge", "Eq") else -INF
        upper = c.rhs if c.comparator.name in ("Le", "Eq") else INF
        constraints[c.name] = (linear(c.lhs), lower, upper)
    return m.sense == Sense.Max, variables, linear(m.objective), constraints


def scip(path):
    s = pyscipopt.Model()
    s.hideOutput()
    s.readProblem(str(path))
    variables = {v.name: (v.vtype() != "CONTINUOUS", bound(v.getLbOriginal()), bound(v.getUbOriginal()))
                 for v in s.getVars()}
    objective = {v.name: v.getObj() for v in s.getVars() if v.getObj() != 0}
    constraints = {c.name: ({n: b for n, b in s.getValsLinear(c).items() if b != 0}, bound(s.getLhs(c)),
                            bound(s.getRhs(c))) for c in s.getConss()}
    return s.getObjectiveSense() == "maximize", variables, objective, constraints


def highs(path):
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    assert h.readModel(str(path)) == highspy.HighsStatus.kOk
    lp = h.getLp()
    integral = [bool(lp.integrality_) and lp.integrality_[k] == highspy.HighsVarType.kInteger
                for k in range(lp.num_col_)]
    variables = {name: (integral[k], bound(lp.col_lower_[k]), bound(lp.col_upper_[k]))
                 for k, name in enumerate(lp.col_names_)}
    objective = {name: lp.col_cost_[k] for k, name in enumerate(lp.col_names_) if lp.col_cost_[k] != 0}
    rows = [{} for _ in range(lp.num_row_)]
    matrix = lp.a_matrix_
    for k, name in enumerate(lp.col_names_):  # stored by column
        for at in range(matrix.start_[k], matrix.start_[k + 1]):
            if matrix.value_[at] != 0:
                rows[matrix.index_[at]][name] = matrix.value_[at]
    constraints = {name: (rows[r], bound(lp.row_lower_[r]), bound(lp.row_upper_[r]))
                   for r, name in enumerate(lp.row_names_)}
    return lp.sense_ == highspy.ObjSense.kMaximize, variables, objective, constraints


@pytest.mark.parametrize("text", TEXTS)
def test_read_as_scip_and_highs_read_it(text, tmp_path):
    path = tmp_path / "text.lp"
    path.write_text(text)
    assert ours(text) == scip(path) == highs(path)


# Texts that SCIP reads and HiGHS refuses: a bracket group's divisor with a
# factor after it (SCIP adds the factor as a term of its own). We refuse them.
DIVISOR_FOLLOWED = ["[ 2 x * y ] / 2x", "[ 2 x * y ] / 2 x", "[ 2 x * y ] / 2.0x", "[ 2 x * y ] / 2 3"]


@pytest.mark.parametrize("objective", DIVISOR_FOLLOWED)
def test_not_read_alike_and_refused(objective, tmp_path):
    path = tmp_path / "text.lp"
    path.write_text(f"Minimize\n obj: {objective}\nEnd")
    s = pyscipopt.Model()
    s.hideOutput()
    s.readProblem(str(path))
    assert s.getNVars() == 3  # x, y and the variable SCIP adds for a quadratic objective
    with pytest.raises(AssertionError):
        highs(path)
    with pytest.raises(TranslationError):
        LpTranslator.to_ek(path)
