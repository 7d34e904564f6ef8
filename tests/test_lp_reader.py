import pathlib

import pyscipopt
import pytest

from orvane._core import Comparator, Environment, HigherOrder, Linear, Model, Quadratic, Sense, Unbounded, Vtype
from orvane._core.errors import TranslationError
from orvane._core.translator import LpTranslator
from lp_texts import READ_ALIKE

PREFIX = "error encountered during translation: "


def read(*lines):
    return LpTranslator.to_ek("\n".join(lines))


def variables(m):
    return [str(v) for v in m.variables()]


def refused(text):
    with pytest.raises(TranslationError) as caught:
        LpTranslator.to_ek(text)
    assert type(caught.value) is TranslationError
    message = str(caught.value)
    assert message.startswith(PREFIX)
    return message[len(PREFIX):]


def terms(expression):
    """The components as {name or (name, name) or (): coefficient}."""
    out = {}
    for marker, bias in expression.items():
        match marker:
            case Linear(v):
                out[v.name] = bias
            case Quadratic(a, b):
                out[(a.name, b.name)] = bias
            case _:
                out[()] = bias
    return out


EXAMPLE = ["Minimize", " obj: 2 x + 3 y", "Subject To", " c1: x + y <= 4", "End"]


class TestExample:
    @pytest.mark.parametrize("line_end", ["\n", "\r\n"])
    def test_example(self, line_end):
        m = LpTranslator.to_ek(line_end.join(EXAMPLE) + line_end)
        assert m.name == "unnamed"
        assert variables(m) == ["x: Real { lower: 0 }", "y: Real { lower: 0 }"]
        assert str(m.objective) == "2 * x + 3 * y"
        assert m.sense == Sense.Min
        assert str(m.constraints["c1"]) == "x + y <= 4"
        assert isinstance(m, Model)

    def test_constraints(self):
        m = read("Minimize", " obj: x + y + z", "Subject To",
                 " c1: x <= 1",
                 " c2: x + 3 <= 5",
                 " c3: x = 3",
                 " c4: y >= 1e3",
                 " c5: y <= inf",
                 " c6 : z >= -2",
                 " c7: x + y",
                 " <= 3",
                 " c8: w + x >= 0")
        assert [str(c) for c in m.constraints] == [
            "x <= 1", "x <= 2", "x == 3", "y >= 1000", "y <= inf", "z >= -2", "x + y <= 3", "x + w >= 0"]
        assert [c.name for c in m.constraints] == ["c1", "c2", "c3", "c4", "c5", "c6 ", "c7", "c8"]
        assert m.constraints["c3"].comparator == Comparator.Eq
        # Only its own variable is active in a constraint; a new name becomes a
        # Real variable after those of the objective.
        assert m.constraints["c1"].lhs.num_variables == 1
        assert [v.name for v in m.variables()] == ["x", "y", "z", "w"]

    def test_sections_in_any_order_and_repeated(self):
        m = read("Subject To", " c1: x <= 3", "Subject To", " c2: y <= 4", "",
                 "Binaries", " a b", "Binaries", " y", "\\ comment", "Maximize", " obj: x",
                 " + y", "End", "Subject To", " c3: x <= 1")
        assert [c.name for c in m.constraints] == ["c1", "c2"]
        assert variables(m) == ["a: Binary", "b: Binary", "y: Binary", "x: Real { lower: 0 }"]
        assert str(m.objective) == "y + x"
        assert m.sense == Sense.Max

    def test_a_line_break_separates_tokens(self):
        m = read("Minimize", " obj: 3 x", " 2 y")
        assert [v.name for v in m.variables()] == ["x", "y"]
        assert str(m.objective) == "6 * x * y"

    @pytest.mark.parametrize("objective, expected", [
        (" obj: 1e-05 x + 2 e5", {"x": 0.00001, "e5": 2.0}),
        (" obj: 1e5 x", {"x": 100000.0}),
        (" obj: 2E-3 x + 1e+05 y", {"x": 0.002, "y": 100000.0}),
    ])
    def test_numbers_with_exponents(self, objective, expected):
        assert terms(read("Minimize", objective).objective) == expected


class TestBounds:
    @pytest.mark.parametrize("lines, expected", [
        ([" x <= 10"], "x: Real { lower: 0, upper: 10 }"),
        ([" -inf <= x <= 10"], "x: Real { upper: 10 }"),
        ([" x free"], "x: Real"),
        ([" free x"], "x: Real"),
        # "free" in any letter case, comparisons with or without blanks, chains either way.
        ([" x Free"], "x: Real"),
        ([" x FREE"], "x: Real"),
        ([" FREE x"], "x: Real"),
        ([" x<=4"], "x: Real { lower: 0, upper: 4 }"),
        ([" -2<=x<=5"], "x: Real { lower: -2, upper: 5 }"),
        ([" -2<= x <=5"], "x: Real { lower: -2, upper: 5 }"),
        ([" x>=-2"], "x: Real { lower: -2 }"),
        ([" x=3"], "x: Real { lower: 3, upper: 3 }"),
        ([" 5 >= x >= -2"], "x: Real { lower: -2, upper: 5 }"),
        ([" 5>=x>=-inf"], "x: Real { upper: 5 }"),
        ([" 5 >= x"], "x: Real { lower: 0, upper: 5 }"),
        ([" -1 >= x", " x >= -7"], "x: Real { lower: -7, upper: -1 }"),
        ([" 4 = x"], "x: Real { lower: 4, upper: 4 }"),
        ([" x <= +inf"], "x: Real { lower: 0, upper: inf }"),
        ([" -inf <= x <= inf"], "x: Real"),
        ([" 0 <= x <= 1e2"], "x: Real { lower: 0, upper: 100 }"),
        ([" x >= -5"], "x: Real { lower: -5 }"),
        ([" x >= 1", " x <= 5"], "x: Real { lower: 1, upper: 5 }"),
        ([" x <= 5", " x free", " x >= 2"], "x: Real { lower: 2 }"),
        # What other writers write: a fixed variable, a lower bound before the name.
        ([" x = 4"], "x: Real { lower: 4, upper: 4 }"),
        ([" x = -1.5e1"], "x: Real { lower: -15, upper: -15 }"),
        ([" x = inf"], "x: Real"),
        ([" 2 <= x"], "x: Real { lower: 2 }"),
        ([" -3.5 <= x", " x <= 8"], "x: Real { lower: -3.5, upper: 8 }"),
        ([" x <= 8", " -3.5 <= x"], "x: Real { lower: -3.5, upper: 8 }"),
        ([" -inf <= x"], "x: Real"),
        ([" +1e3 <= x"], "x: Real { lower: 1000 }"),
        ([" .5 <= x"], "x: Real { lower: 0.5 }"),
        # A sign apart from its value.
        ([" x >= - 5"], "x: Real { lower: -5 }"),
        ([" - 2.5 <= x <= +  4"], "x: Real { lower: -2.5, upper: 4 }"),
        ([" 5 >= x >= - inf"], "x: Real { upper: 5 }"),
    ])
    def test_lines(self, lines, expected):
        m = read("Maximize", " obj: x", "Bounds", *lines, "End")
        assert variables(m) == [expected]
        assert m.sense == Sense.Max

    @pytest.mark.parametrize("line, expected", [
        (" 0 <= n <= 10", "n: Integer { lower: 0, upper: 10 }"),
        (" n <= 10", "n: Integer { lower: 0, upper: 10 }"),
        (" n >= -3", "n: Integer { lower: -3 }"),
        (" n free", "n: Integer"),
    ])
    def test_general(self, line, expected):
        m = read("Minimize", " obj: n", "Generals", " n", "Bounds", line)
        assert variables(m) == [expected]

    @pytest.mark.parametrize("line", [
        " x <= 4 5", " x = 4 5", " x 4", " x", " x free 5", " x >= - - 5", " - x <= 4",  # words beyond a shape
        " x <= abc", " x <= 1,5", " Infinity <= x", " 1 <= x <= y", " x >= 2e",  # a bound that is no number
        " x < 4", " x > 4", " x =< 4", " x => 4", " x == 4", " 0 <= x < 4",  # comparisons the reader does not read
        " x >= 2 <= 5", " 0 <= x >= -1", " 1 = x = 1", " x <= 4 <= 5",  # chains that are no bounds
        " s1: S1:: x:1 y:2",  # an SOS line without its header
    ])
    def test_other_lines_are_refused(self, line):
        # No line of a bounds section is ignored: the refusal quotes it.
        assert refused("\n".join(["Minimize", " obj: x", "Bounds", " y <= 3", line, "End"])) == \
            "malformed bounds line: " + line.strip()

    @pytest.mark.parametrize("line, expected", [
        # A first word that can name a variable names it.
        (" inf <= 5", ["inf: Real { lower: 0, upper: 5 }"]),
        (" Infinity <= 3", ["Infinity: Real { lower: 0, upper: 3 }"]),
        (" nan <= 2", ["nan: Real { lower: 0, upper: 2 }"]),
    ])
    def test_a_first_word_that_is_a_name(self, line, expected):
        assert variables(read("Minimize", " obj: 0", "Bounds", line)) == expected

    @pytest.mark.parametrize("lines", [
        [" 0 <= b <= 1"], [" b <= 1"], [" b >= 0"], [" 0 <= b"], [" -0 <= b <= 1.0"], [" b >= 0", " b <= 1"],
        [" b <= 5", " b <= 1"], [" 1 >= b >= 0"], [" b<=1"],
    ])
    def test_binary_domain_restated(self, lines):
        m = read("Minimize", " obj: b + x", "Bounds", *lines, "Binaries", " b")
        assert variables(m) == ["b: Binary", "x: Real { lower: 0 }"]

    @pytest.mark.parametrize("lines", [
        [" b <= 2"], [" b >= 1"], [" b free"], [" -inf <= b <= 1"], [" 1 <= b <= 1"], [" b = 1"], [" b = 0"],
        [" b <= 1", " b >= -1"], [" 0 <= b <= 1", " b free"], [" b <= nan"],
    ])
    def test_other_binary_bounds_are_refused(self, lines):
        assert refused("\n".join(["Minimize", " obj: b", "Bounds", *lines, "Binaries", " b"])) == \
            "variable creation failed: bounds cannot be set for variable of type Binary."

    @pytest.mark.parametrize("line, expected", [
        (" freedom >= 2", "freedom: Real { lower: 2 }"),
        (" freezer free", "freezer: Real"),
        (" free free", "free: Real"),
    ])
    def test_free_is_a_word(self, line, expected):
        assert variables(read("Minimize", " obj: 0", "Bounds", line)) == [expected]

    def test_values(self):
        m = read("Minimize", " obj: 0", "Bounds", " -INF <= a <= Infinity", " nan <= b <= 1.5e300",
                 " c <= -infinity", " d >= +1.")
        a, b, c, d = m.variables()
        assert (a.bounds.lower, a.bounds.upper) == (float("-inf"), float("inf"))
        assert str(b.bounds.lower) == "nan" and b.bounds.upper == 1.5e300
        assert c.bounds.lower == 0.0 and isinstance(c.bounds.upper, Unbounded)
        assert d.bounds.lower == 1.0 and isinstance(d.bounds.upper, Unbounded)


class TestMends:
    @pytest.mark.parametrize("lines, constraints, binaries", [
        (["Subject To", "st1: x + y <= 3"], ["st1"], []),
        (["Subject To", "Stock: x <= 3"], ["Stock"], []),
        (["Subject To", " c: x <= 1", "endurance: y >= 1", "End"], ["c", "endurance"], []),
        (["Binaries", "ENDING", "End", "Binaries", "z"], [], ["ENDING"]),
        (["Binaries", "binx", "Bounds", "Subject To", "s.t.: x <= 1"], ["s.t."], ["binx"]),
    ])
    def test_keywords_are_whole_words(self, lines, constraints, binaries):
        # A line that only begins with a keyword is content of the section in force.
        m = read("Minimize", " obj: x", *lines)
        assert [c.name for c in m.constraints] == constraints
        assert [v.name for v in m.variables() if v.vtype == Vtype.Binary] == binaries

    @pytest.mark.parametrize("header, sense", [
        ("Minimise", Sense.Min), ("Maximise", Sense.Max), ("MINIMIZE", Sense.Min), ("minimum", Sense.Min),
        ("Min", Sense.Min), ("MAXIMUM", Sense.Max), ("max", Sense.Max), ("Maximize   ", Sense.Max),
    ])
    def test_sense_headers(self, header, sense):
        assert read(header, " obj: x").sense == sense

    def test_rest_of_a_header_line_is_its_first_content_line(self):
        m = read("Minimize obj: x + y", "Subject To c1: x + y <= 1", "Bounds x <= 4",
                 "Binaries y z", "Generals n", "End")
        assert str(m.objective) == "y + x"
        assert [str(c) for c in m.constraints] == ["y + x <= 1"]
        assert variables(m) == ["y: Binary", "z: Binary", "n: Integer { lower: 0 }",
                                "x: Real { lower: 0, upper: 4 }"]

    @pytest.mark.parametrize("comments, name", [
        (["\\ Model MyModel", "\\ Problem name: MyModel"], "MyModel"),
        (["\\Model  spaced name  "], "spaced name"),
        (["\\ Model"], ""),
        (["\\ Problem name: p1"], "p1"),
        (["\\Problem name:p1", "\\ Model later"], "later"),
        (["\\ this Model is ours"], "unnamed"),
        (["\\ Modelling"], "unnamed"),
        (["\\ model lower case"], "unnamed"),
        # Comments, but not in the first column: they name nothing.
        ([" \\ Model x"], "unnamed"),
        (["\\ Model m", "  \\ Problem name: p"], "m"),
    ])
    def test_model_name_comments(self, comments, name):
        assert LpTranslator.to_ek("\n".join([*comments, "Minimize", " obj: x"])).name == name

    def test_variable_creation_order(self):
        m = read("Minimize", " obj: z + b + r1 + g2 + g1", "Subject To", " c: w + r2 <= 1",
                 "Bounds", " r2 <= 3", " r1 <= 4", " g1 <= 5", " r2 >= 1",
                 "Generals", " g1 g2", "Binaries", " b")
        assert [v.name for v in m.variables()] == ["b", "g1", "g2", "r2", "r1", "z", "w"]
        assert variables(m)[:5] == ["b: Binary", "g1: Integer { lower: 0, upper: 5 }", "g2: Integer { lower: 0 }",
                                    "r2: Real { lower: 1, upper: 3 }", "r1: Real { lower: 0, upper: 4 }"]

    def test_content_before_the_first_header(self):
        assert refused("x + y\nMinimize\n obj: x") == "unknown section detected"

    def test_constraint_line_without_a_name(self):
        assert refused("Minimize\n obj: x\nSubject To\n x <= 1") == "constraint without a name: x <= 1"
        assert refused("Minimize\n obj: x\nSubject To\n c: x <= 1\nSubject To\n y <= 1") == \
            "constraint without a name: y <= 1"


def described(m):
    """The objective, variables and constraints of a model, as text."""
    return str(m.objective), variables(m), [f"{c.name}: {c}" for c in m.constraints]


X, Y = "x: Real { lower: 0 }", "y: Real { lower: 0 }"

# LP texts, each with the model it gives (described) or its refusal.
READ_AS_WRITTEN = [
    # A line break separates tokens; our writer parts a number only after its point.
    (READ_ALIKE["objective continued"], ("2 * x + 3 * e1", [X, "e1: Real { lower: 0 }"], [])),
    (READ_ALIKE["constraint continued"], ("x", [X, "e2: Real { lower: 0 }"], ["c1: x + 2 * e2 >= 3"])),
    (["Minimize", " obj: 2 x + 1", " 0 y"], ("2 * x", [X, Y], [])),
    (["Minimize", " obj: 2.", " 5 x"], ("2.5 * x", [X], [])),
    # ... which it never did in a constraint: there two numbers in a row are refused, as SCIP and HiGHS refuse them.
    (["Minimize", " obj: x", "Subject To", " c1: x + 2.", " 5 y >= 1"], "number broken across lines in constraint: c1"),
    (["Minimize", " obj: x", "Subject To", " c 1: x + y >= 2.", "5"], "number broken across lines in constraint: c 1"),
    (["Minimize", " obj: x", "Subject To", " c1: x + 2.", " y >= 1"], ("x", [X, Y], ["c1: x + 2 * y >= 1"])),
    # A header is a header wherever its line starts.
    (["Minimize", " obj: x + y", "  End", "Subject To", " c: x <= 1"], ("x + y", [X, Y], [])),
    (READ_ALIKE["indented Bounds"], ("x + y", ["x: Integer { lower: 0 }", "y: Real"], [])),
    (["Minimize", " obj: x + y", "Binaries", " st", " c: x <= 1"], ("x + y", [X, Y], ["c: x <= 1"])),
    # ... also alone on the last line of a list, and with text after it, which is its first line.
    (["Minimize", " obj: x + y", "Binaries", " st", "End"], ("x + y", [X, Y], [])),
    (["Minimize", " obj: x + y", "Generals", " End", "", "\\ last", "Bounds", " End <= 3"], ("x + y", [X, Y], [])),
    (READ_ALIKE["indented Bounds after a list"], ("x", ["x: Integer { lower: 0 }"], [])),
    (READ_ALIKE["indented header with its first line"],
     ("x + y", ["x: Real { lower: 0, upper: 4 }", Y], ["c1: x + y >= 1"])),
    (READ_ALIKE["indented list header with its names"], ("x + y", ["x: Binary", "y: Integer { lower: 0 }"], [])),
    (["Minimize", " obj: x + st", "Bounds", " st >= 2"], "constraint without a name: >= 2"),
    (["Minimize", " obj: x + b", "Subject To", " c1: x >= 1", " End \\ end: b >= 2", "Subject To", " c2: b >= 3"],
     ("x + b", [X, "b: Real { lower: 0 }"], ["c1: x >= 1"])),
    # "Bound" opens the bounds section.
    (READ_ALIKE["Bound"], ("x + y", ["x: Real", Y], [])),
    (["Minimize", " obj: x + y", "Binaries", " x", "bound", " y free"],
     ("x + y", ["x: Binary", "y: Real"], [])),
    # A repeated header goes on with its section.
    (READ_ALIKE["Subject To twice"], ("x + y", [X, Y], ["c1: x <= 3", "c2: y <= 4"])),
    (READ_ALIKE["Bounds twice"],
     ("z + x + y", ["z: Binary", "x: Real { lower: 0, upper: 3 }", "y: Real { lower: 0, upper: 4 }"], [])),
    (READ_ALIKE["lists twice"],
     ("b + d + a + c", ["b: Binary", "d: Binary", "a: Integer { lower: 0 }", "c: Integer { lower: 0 }"], [])),
    (["Minimize", " obj: x", "Minimize", " obj: y"], "cannot have multiple objectives in model"),
    (["Maximize", " obj: x", "Subject To", " c: x <= 1", "MAXIMIZE", " obj: y"],
     "cannot have multiple objectives in model"),
    (["Minimize", " obj: x", "Subject To", " c: x <= 1", "Subject To", " y <= 1"], "constraint without a name: y <= 1"),
    # Only a number equal to 2 halves a bracket group.
    (["Minimize", " obj: [ 2 x * y ] / 2.0"], ("x * y", [X, Y], [])),
    (["Minimize", " obj: [ 2 x * y ] / 2.000"], ("x * y", [X, Y], [])),
    (["Minimize", " obj: [ 2 x * y ] / 20e-1"], ("x * y", [X, Y], [])),
    (["Minimize", " obj: [ 2 x * y ] / 2e0"], ("x * y", [X, Y], [])),
    (["Minimize", " obj: [ 2 x * y ] / 20"], "bracket group divisor must be 2, received: 20"),
    (["Minimize", " obj: [ 2 x * y ]/2.5 + z"], "bracket group divisor must be 2, received: 2.5"),
    (["Minimize", " obj: [ 2 x * y ] / y"], "bracket group divisor must be 2, received: y"),
    (["Minimize", " obj: [ 2 x * y ] /"], "bracket group divisor must be 2, received: "),
    # ... and ends its factor: nothing is glued to it or follows it as a factor.
    (["Minimize", " obj: [ 2 x * y ] / 2x"], "bracket group divisor must be 2, received: 2x"),
    (["Minimize", " obj: [ 2 x * y ] / 2 x"], "bracket group divisor must be 2, received: 2 x"),
    (["Minimize", " obj: [ 2 x * y ] / 2.0x"], "bracket group divisor must be 2, received: 2.0x"),
    (["Minimize", " obj: [ 2 x * y ] / 2 3"], "bracket group divisor must be 2, received: 2 3"),
    (["Minimize", " obj: [ 2 x * y ] / 2 * x"], "bracket group divisor must be 2, received: 2 *"),
    (["Minimize", " obj: [ 2 x * y ] / 2 (x)"], "bracket group divisor must be 2, received: 2 (x)"),
    (["Minimize", " obj: [ 2 x * y ] / 2 [ x ]"], "bracket group divisor must be 2, received: 2 ["),
    (["Minimize", " obj: [ 2 x * y ]/2+x"], ("x * y + x", [X, Y], [])),
    (["Minimize", " obj: [ 2 x * y ] / 2 - x"], ("x * y - x", [X, Y], [])),
    (["Minimize", " obj: 3 ([ 2 x * y ] / 2) x"], ("3 * x * x * y", [X, Y], [])),
    # A comment runs from its "\\" to the end of the line.
    (READ_ALIKE["comment after a term"], ("x + y", [X, Y], [])),
    (READ_ALIKE["comment line"], ("x + y", [X, Y], [])),
    (["Minimize \\ cost", " obj: x + y \\ cost: z", "Subject To", " c1: x + y >= 1 \\ demand", " \\ c2: x <= 2",
      "Bounds", " x <= 4 \\ cap", "Binaries \\ none", "End \\ done"],
     ("x + y", ["x: Real { lower: 0, upper: 4 }", Y], ["c1: x + y >= 1"])),
    # ... also in what looks like a constraint's name, and after a line that goes on.
    (["Minimize", " obj: x", "Subject To", " a\\b: x <= 1"], "constraint without a name: a"),
    (["Minimize", " obj: x", "Subject To", " c: x >= 0", " c \\ d: x <= 1"],
     "right-hand side cannot be converted to a 64-bit float: 0 c"),
    (READ_ALIKE["comment after a line that goes on"],
     ("a + b", ["a: Real { lower: 0 }", "b: Real { lower: 0 }"], ["c1: 2 * a + 3 * b >= 1"])),
    (["Minimize", " obj: x", "Subject To", " c1:", " x >= 1 \\ note: x <= 2"], ("x", [X], ["c1: x >= 1"])),
    (["Minimize", " obj: x", "Subject To", " c1: x", " \\ note: x <= 2", " >= 1"], ("x", [X], ["c1: x >= 1"])),
    # A name written with coefficient 0 is a variable all the same.
    (["Minimize", " obj: 2 x + 0 c6"], ("2 * x", [X, "c6: Real { lower: 0 }"], [])),
    (["Minimize", " obj: x", "Subject To", " c1: x + 0 d >= 1"],
     ("x", [X, "d: Real { lower: 0 }"], ["c1: x >= 1"])),
    (["Minimize", " obj: [ 0 x * y ] + z ^ 0"], ("1", [X, Y, "z: Real { lower: 0 }"], [])),
    # Signs apart from their numbers, and the spellings 'st.' and 'Subject  To'.
    (["Minimize", " obj: x", "Bounds", " - infinity <= x <= + infinity"],
     ("x", ["x: Real { upper: inf }"], [])),
    (["Minimize", " obj: x", "Bounds", " x >= - inf"], ("x", ["x: Real"], [])),
    (["Minimize", " obj: x + y", "Subject To", " c1: x + y >= - 3"], ("x + y", [X, Y], ["c1: x + y >= -3"])),
    (READ_ALIKE["st."], ("x + y", [X, Y], ["c1: x + y >= 1"])),
    (READ_ALIKE["ST."], ("x + y", [X, Y], ["c1: x + y >= 1"])),
    (READ_ALIKE["Subject  To"], ("x + y", [X, Y], ["c1: x + y >= 1"])),
]

# The reader's keyword table, every spelling, with a text that the header
# opens in its section (the header takes the place of "{}").
KEYWORD_TEXTS = {
    "{}\n obj: x + 2 y\nEnd": ["Minimize", "Minimise", "Minimum", "Min", "Maximize", "Maximise", "Maximum", "Max"],
    "Minimize\n obj: x\n{}\n c1: x + y >= 1\nEnd": ["Subject To", "Such That", "st", "s.t.", "st."],
    "Minimize\n obj: x\n{}\n x <= 4\nEnd": ["Bounds", "Bound"],
    "Minimize\n obj: x + y\n{}\n y\nEnd": ["Binary", "Binaries", "Bin", "General", "Generals", "Gen", "Integer",
                                          "Integers", "Continuous"],
    "Minimize\n obj: x\n{}\n s1: x + y <= 1\nEnd": ["Semi-Continuous", "Semis", "Semi", "SOS", "Lazy Constraints",
                                                    "User Cuts", "General Constraints", "GenCons", "PWL"],
    "Minimize\n obj: x\n{}\n y\nSubject To\n c: x <= 1": ["End"],
}


def outcome(text):
    try:
        return described(LpTranslator.to_ek(text))
    except TranslationError as e:
        return str(e)


class TestReadAsWritten:
    @pytest.mark.parametrize("lines, expected", READ_AS_WRITTEN)
    def test_texts(self, lines, expected):
        if isinstance(expected, str):
            assert refused("\n".join(lines)) == expected
        else:
            assert described(read(*lines)) == expected

    @pytest.mark.parametrize("text, keyword", [(t, k) for t, keywords in KEYWORD_TEXTS.items() for k in keywords])
    def test_every_header_reads_the_same_indented(self, text, keyword):
        expected = outcome(text.format(keyword))
        for spelling in (keyword, keyword.upper(), keyword.lower()):
            for indent in ("  ", "\t", " \u00a0"):
                assert outcome(text.format(indent + spelling)) == expected, repr(indent + spelling)
                assert outcome(text.format(indent + spelling + " \\ a comment ")) == expected


class TestErrors:
    @pytest.mark.parametrize("text, message", [
        ("Subject To\n c1: x <= 1", "must have an objective in model"),
        ("", "must have an objective in model"),
        ("\\ only a comment\n\nEnd", "must have an objective in model"),
        ("Minimize\n obj: x\nMaximize\n obj: y", "cannot have multiple objectives in model"),
        ("Minimize\nMaximize\n obj: y", "cannot have multiple objectives in model"),
        ("Minimize\n obj: x\nSubject To\n c1: x + y", "malformed constraint: c1"),
        ("Minimize\n obj: x\nSubject To\n : x <= 3", "constraint names cannot be empty strings"),
        ("Minimize\n obj: x\nSubject To\n 1c: x <= 3",
         "constraint names must start with an alphabetical character, is 1"),
        ("Minimize\n obj: x\nSubject To\n Infeasible: x <= 3",
         "constraint names cannot start with one of 'inf, nan', is Infeasible"),
        ("Minimize\n obj: x\nSubject To\n c1: x <= 3\n c1: x >= 1", "duplicate constraint name used: c1"),
        ("Minimize\n obj: x\nSubject To\n c1: x => 3", "right-hand side cannot be converted to a 64-bit float: > 3"),
        ("Minimize\n obj: x\nSubject To\n c1: x <= y", "right-hand side cannot be converted to a 64-bit float: y"),
        ("Minimize\n obj: x\nSubject To\n c1: x <=", "right-hand side cannot be converted to a 64-bit float: "),
        ("Minimize\n obj: x\nBinaries\n x\nBounds\n x <= 2",
         "variable creation failed: bounds cannot be set for variable of type Binary."),
        ("Minimize\n obj: x\nBinaries\n x\nGenerals\n x", "variable creation failed: variable 'x' already exists"),
        ("Minimize\n obj: x\nBinaries\n x x", "variable creation failed: variable 'x' already exists"),
        ("Minimize\n obj: x\nBounds\n 0x <= 1",
         "variable creation failed: Variable names must start with an alphabetic character."),
        ("Minimize\n obj: x\nBounds\n 0 <= 1",
         "variable creation failed: Variable names must start with an alphabetic character."),
        ("Minimize\n obj: \u00e9", "variable creation failed: Variable names must start with an alphabetic character."),
        ("Minimize\n obj: x\nBinaries\n x-y",
         "variable creation failed: Variable names must only contain alphanumeric characters or '_' or ','."),
        ("Minimize\n obj: x +", "Unexpected token: None"),
        ("Minimize\n obj: (x + 1) ^ 2", "Pow is only supported for Variable ^ Number"),
        ("Minimize\n obj: x ^ 2.5", "Pow exponent must be a whole number from 0 to 1000, received: 2.5"),
        ("Minimize\n obj: x\t+ y", "Unexpected character: \t"),
        ("Minimize\n obj: x * * y", "Unexpected token: Some(Star)"),
        ("Minimize\n obj: 1.2.3 x", "invalid number: 1.2.3"),
        ("Minimize\n obj: x\nSubject To\n c1: [ x * y ] / 3 <= 1", "bracket group divisor must be 2, received: 3"),
    ])
    def test_refusals(self, text, message):
        assert refused(text) == message

    @pytest.mark.parametrize("source, message", [
        ("Minimize\n obj: x \ud800", "couldn't read the LP text: it holds a lone surrogate (U+D800 at index 17)"),
        ("\\ Model \udc80\nMinimize\n obj: x",
         "couldn't read the LP text: it holds a lone surrogate (U+DC80 at index 8)"),
        ("\udfff", "couldn't read the LP text: it holds a lone surrogate (U+DFFF at index 0)"),
        (pathlib.Path("m\ud800.lp"), "couldn't open m\ufffd.lp: it holds a lone surrogate (U+D800 at index 1)"),
        # A surrogate escape stands for a byte of a file name, which no file here has.
        (pathlib.Path("m\udc80.lp"), "couldn't open m\ufffd.lp: No such file or directory"),
    ])
    def test_text_that_is_no_unicode(self, source, message, tmp_path, monkeypatch):
        monkeypatch.chdir(tmp_path)
        assert refused(source) == message

    def test_first_failure_in_step_order(self):
        # Variables come before the objective, the objective before the constraints.
        assert refused("Minimize\n obj: x +\nSubject To\n c1: x\nBinaries\n 1x").startswith("variable creation")
        assert refused("Minimize\n obj: x +\nSubject To\n c1: x") == "Unexpected token: None"

    @pytest.mark.parametrize("text, message", [
        # A syntax error anywhere is found before any expression is converted.
        ("Minimize\n obj: x ^ 2.5\nSubject To\n c: x ^ ) >= 0", "Unexpected token: Some(RParen)"),
        ("Minimize\n obj: (x + 1) ^ 2\nSubject To\n c1: x <= 1\n c2: x * * y <= 1", "Unexpected token: Some(Star)"),
        ("Minimize\n obj: x\nSubject To\n c1: x <= y\n c2: x\t+ y <= 1", "Unexpected character: \t"),
        ("Minimize\n obj: x\nSubject To\n c1: x + y\n c2: 1.2.3 x <= 1", "invalid number: 1.2.3"),
        # Products that take long to expand are never expanded.
        ("Minimize\n obj: [ 1e400 x ^ 2" + " ([ x ^ 2 ] / 2)" * 400 + "\nSubject To\n c: x ^ ) >= 0",
         "Unexpected token: Some(RParen)"),
        ("Minimize\n obj: " + " * ".join(f"(x{i} + y{i})" for i in range(60)) + "\nSubject To\n c: x ^ >= 0",
         "Unexpected token: None"),
        # Errors that are not about syntax keep their order.
        ("Minimize\n obj: x ^ 2.5\nSubject To\n c1: x + y", "Pow exponent must be a whole number from 0 to 1000, "
                                                             "received: 2.5"),
        ("Minimize\n obj: x\nSubject To\n c1: x + y\n c2: x ^ 2.5 <= 1", "malformed constraint: c1"),
    ])
    def test_syntax_errors_come_first(self, text, message):
        assert refused(text) == message


class TestOtherWriters:
    @pytest.mark.parametrize("lines", [
        ["Minimize"],
        ["Minimize", " obj:"],
        ["Minimize", " obj:    "],
        ["Maximize", " obj:", "Subject To", " c: x <= 1"],
        ["Minimize", " obj: ", "", "\\ a comment", "Bounds", " x <= 1"],
    ])
    def test_empty_objective_is_zero(self, lines):
        m = read(*lines)
        assert list(m.objective.items()) == [] and m.objective.num_variables == 0
        assert m.sense == (Sense.Max if lines[0] == "Maximize" else Sense.Min)

    @pytest.mark.parametrize("header", ["semi-continuous", "Semi-Continuous", "SEMIS", "semis", "semi", "Semi"])
    def test_empty_semi_continuous_section_is_ignored(self, header):
        m = read("min", " obj: +1 x ", "st", " c1: +1 x +2 y <= +5", "bounds", " 2 <= x", " y = 4", "bin", "gen",
                 header, "end")
        assert variables(m) == ["x: Real { lower: 2 }", "y: Real { lower: 4, upper: 4 }"]

    @pytest.mark.parametrize("lines", [
        ["semi-continuous", " x"],
        ["semis", " x y"],
        ["Semi x"],
        ["semi", "", " x", "Binaries", " b"],
    ])
    def test_semi_continuous_variables_are_refused(self, lines):
        assert refused("\n".join(["Minimize", " obj: x", "Bounds", " x <= 4", *lines])) == \
            "semi-continuous variables are not supported"

    def test_semi_is_a_whole_word(self):
        m = read("Minimize", " obj: x", "Binaries", "semicolon", "semi_x")
        assert variables(m) == ["semicolon: Binary", "semi_x: Binary", "x: Real { lower: 0 }"]


class TestSections:
    def test_scip_sos_file_is_refused(self, tmp_path):
        # SCIP finds -5 (one of x, y stays 0); without its SOS section the model would give -10.
        s = pyscipopt.Model()
        x, y = s.addVar("x", lb=0, ub=5), s.addVar("y", lb=0, ub=5)
        s.setObjective(-x - y, "minimize")
        s.addConsSOS1([x, y], [1, 2], name="s1")
        path = tmp_path / "sos.lp"
        s.writeProblem(str(path), verbose=False)
        assert "SOS" in path.read_text().splitlines()
        assert refused(path) == "SOS constraints are not supported"

    @pytest.mark.parametrize("lines, expected", [
        (["Binaries", " b", "Integers", " x"], ["b: Binary", "x: Integer { lower: 0 }"]),
        (["Binaries", " b", "integer", " x"], ["b: Binary", "x: Integer { lower: 0 }"]),
        (["Binary", " b", "Continuous", " x"], ["b: Binary", "x: Real { lower: 0 }"]),
        (["Bin n", "INTEGERS x", "continuous y", "Bounds", " -1 <= y <= 1"],
         ["n: Binary", "x: Integer { lower: 0 }", "y: Real { lower: -1, upper: 1 }"]),
        (["Continuous", " y", "Binaries", " b", "Bounds", " z <= 2", " y free"],
         ["b: Binary", "y: Real", "z: Real { lower: 0, upper: 2 }"]),
        # Sections that are not read, without a line, change nothing.
        (["Binaries", " b", "SOS", "Lazy Constraints", "User Cuts  ", "General Constraints", "GenCons", "PWL", "Semis",
          "", "\\ comment"], ["b: Binary"]),
    ])
    def test_headers_of_kinds(self, lines, expected):
        assert variables(read("Minimize", " obj: 0", *lines)) == expected

    @pytest.mark.parametrize("line", [
        "sos1: x + y <= 1", "SOS2: x <= 1", "pwl_cap: y <= 2", "Integers_cap: x <= 3", "continuous: y >= 0",
        "user: x <= 4", "lazy: y <= 5",
    ])
    def test_a_header_is_a_whole_word(self, line):
        m = read("Minimize", " obj: x + y", "Subject To", " c: x <= 9", line)
        assert [c.name for c in m.constraints] == ["c", line.split(":")[0]]

    @pytest.mark.parametrize("header, message", [
        ("SOS", "SOS constraints are not supported"),
        ("sos", "SOS constraints are not supported"),
        ("Lazy Constraints", "lazy constraints are not supported"),
        ("User Cuts", "user cuts are not supported"),
        ("General Constraints", "general constraints are not supported"),
        ("GenCons", "general constraints are not supported"),
        ("PWL", "piecewise-linear terms are not supported"),
        ("Semi-continuous", "semi-continuous variables are not supported"),
    ])
    @pytest.mark.parametrize("before", [["Bounds", " x <= 5"], ["Binaries", " b"], ["Subject To", " c: x <= 1"]])
    def test_sections_not_read_are_refused_by_name(self, header, message, before):
        # Their lines are never taken for lines of the section before.
        assert refused("\n".join(["Minimize", " obj: x", *before, header, " s1: x + y <= 1", "End"])) == message
        assert refused("\n".join(["Minimize", " obj: x", *before, header + " s1: S1:: x:1 y:2"])) == message


class TestNamesOfOtherTools:
    @pytest.mark.parametrize("text, message", [
        # GLPK's indexed names and other names with points or brackets.
        (" obj: x(1) + x(2)", "variable names cannot contain '(': x(1)"),
        (" obj: x[1] + y", "variable names cannot contain '[': x[1]"),
        (" obj: x.1 + y", "variable names cannot contain '.': x.1"),
        (" obj: x_1.5 + z", "variable names cannot contain '.': x_1.5"),
        (" obj: 2 x(1)+3 x(2)", "variable names cannot contain '(': x(1)+3"),
        (" obj: y\nSubject To\n c: 2 y + x(3) <= 4", "variable names cannot contain '(': x(3)"),
        # Nothing after an unmatched ")" or "]" is dropped.
        (" obj: x]1 + y", "Unexpected token: Some(RParen)"),
        (" obj: x + y ) + z", "Unexpected token: Some(RParen)"),
        (" obj: y\nSubject To\n c: (x + y)) - 1 <= 4", "Unexpected token: Some(RParen)"),
    ])
    def test_refused(self, text, message):
        assert refused("Minimize\n" + text) == message

    @pytest.mark.parametrize("objective, expected", [
        (" obj: 2x", {"x": 2.0}),
        (" obj: 1e5x + y", {"x": 100000.0, "y": 1.0}),
        (" obj: 2 (x + y)", {"x": 2.0, "y": 2.0}),
        (" obj: x y", {("x", "y"): 1.0}),
        (" obj: x (2) + y", {"x": 2.0, "y": 1.0}),
        (" obj: x .5 + y", {"x": 0.5, "y": 1.0}),
        (" obj: 3 (x + y", {"x": 3.0, "y": 3.0}),
        (" obj: [ 4 x * y ]/2 + (x)", {("x", "y"): 2.0, "x": 1.0}),
    ])
    def test_products_stay(self, objective, expected):
        assert terms(read("Minimize", objective).objective) == expected


class TestEmptySides:
    @pytest.mark.parametrize("line, name, comparator, rhs", [
        (" c0:  >= -17", "c0", Comparator.Ge, -17.0),  # ours
        (" c0_lhs: >= -17", "c0_lhs", Comparator.Ge, -17.0),  # SCIP's
        (" c0: >= +14", "c0", Comparator.Ge, 14.0),  # HiGHS's
        (" c:<=1", "c", Comparator.Le, 1.0),
        (" c: = 0", "c", Comparator.Eq, 0.0),
    ])
    def test_an_empty_left_side_is_zero(self, line, name, comparator, rhs):
        # Before and after a general expression, and before a plain sum.
        m = read("Minimize", " obj: [ x * y ]", "Subject To", line, " d: [ x * y ] + x <= 3", " e: x + y >= 1")
        c = m.constraints[name]
        assert list(c.lhs.items()) == [] and c.lhs.num_variables == 0
        assert (c.comparator, c.rhs) == (comparator, rhs)
        assert [k.name for k in m.constraints] == [name, "d", "e"]

    def test_our_cancelled_constraint_reads_back(self):
        m = Model(env=Environment())
        x = m.add_variable("x", vtype=Vtype.Real, lower=-4, upper=4)
        m.set_objective(2 * x)
        m.add_constraint(x - x >= -17)
        m.add_constraint(3 * x * x - 3 * x * x + x <= 2, "q")
        m.add_constraint(0 * x == 0, "z")
        text = LpTranslator.from_ek(m)
        assert " c0:  >= -17" in text.splitlines()
        back = LpTranslator.to_ek(text)
        assert str(back.constraints) == str(m.constraints)
        assert [(c.name, c.comparator, c.rhs) for c in back.constraints] == [
            ("c0", Comparator.Ge, -17.0), ("q", Comparator.Le, 2.0), ("z", Comparator.Eq, 0.0)]
        assert LpTranslator.from_ek(back) == text


class TestNumbersAndProducts:
    @pytest.mark.parametrize("lines, message", [
        # As written, and as sums and products come out, in either kind of text.
        ([" obj: 1e400 x"], "a coefficient of the objective is inf"),
        ([" obj: x", "Subject To", " c1: 2 y - 1e400 x >= 1"], "a coefficient of constraint 'c1' is -inf"),
        ([" obj: x", "Subject To", " c1: 1e200 x 1e200 y <= 1"], "a coefficient of constraint 'c1' is inf"),
        ([" obj: 1e308 x + 1e308 x"], "a coefficient of the objective is inf"),
        ([" obj: x + 1e308 x ^ 2 + 1e308 x ^ 2"], "a coefficient of the objective is inf"),
        ([" obj: x + 1e308 + 1e308"], "the constant of the objective is inf"),
        ([" obj: x + 1" + "0" * 400], "the constant of the objective is inf"),
        ([" obj: 0 1e400 y"], "a coefficient of the objective is NaN"),
        ([" obj: (1e400 y + 1) z"], "a coefficient of the objective is inf"),
        ([" obj: [ 1e400 x * y ] / 2"], "a coefficient of the objective is inf"),
        # A product of many factors over a few variables: node by node, each
        # zero times inf would stay as a NaN term of its own, 300^3 of them.
        ([" obj: x", "Subject To", " c1: 1e400 " + "y General Constraints " * 299 + "<= 1"],
         "a coefficient of constraint 'c1' is inf"),
    ])
    def test_numbers_that_are_not_finite_are_refused(self, lines, message):
        assert refused("\n".join(["Minimize", *lines])) == "LP files cannot contain non-finite numbers: " + message

    @pytest.mark.parametrize("word, value", [("inf", "inf"), ("INF", "inf"), ("Infinity", "inf"), ("nan", "NaN"),
                                             ("NaN", "NaN")])
    @pytest.mark.parametrize("lines, place", [
        ([" obj: {} x + y"], "the objective"),
        ([" obj: x + {} y"], "the objective"),
        ([" obj: x", "Subject To", " c1: x + {} >= 1"], "constraint 'c1'"),
        ([" obj: x", "Subject To", " c1: [ x * {} ] + y >= 1"], "constraint 'c1'"),
        ([" obj: x", "Subject To", " c1: x + 0 {} >= 1", "Bounds", " {} <= 3"], "constraint 'c1'"),
    ])
    def test_number_words_where_a_name_stands(self, word, value, lines, place):
        """SCIP and HiGHS read these words as numbers, which are not finite."""
        text = "\n".join(["Minimize", *lines]).replace("{}", word)
        assert refused(text) == f"LP files cannot contain non-finite numbers: a coefficient of {place} is {value}"

    def test_names_that_begin_with_a_number_word(self):
        m = read("Minimize", " obj: infeasible + 2 nanny", "Subject To", " c1: Infinity2 + nan_x + x_inf >= 1",
                 "Bounds", " inf <= 3", " Nan >= 1")
        assert variables(m) == ["inf: Real { lower: 0, upper: 3 }", "Nan: Real { lower: 1 }",
                                "infeasible: Real { lower: 0 }", "nanny: Real { lower: 0 }",
                                "Infinity2: Real { lower: 0 }", "nan_x: Real { lower: 0 }", "x_inf: Real { lower: 0 }"]
        assert str(m.objective) == "infeasible + 2 * nanny"

    @pytest.mark.parametrize("binaries, side, coefficient, counts", [
        # Products of single terms, built at once whatever their degree.
        ("", "y General Constraints " * 299, 1.0, {"y": 299, "General": 299, "Constraints": 299}),
        ("", "2 " + "x ^ 1000 " * 400, 2.0, {"x": 400_000}),
        ("", "x ^ 1000 (- 1) y ^ 1000 " * 201, -1.0, {"x": 201_000, "y": 201_000}),
        ("b", "3 " + "b x " * 300, 3.0, {"b": 1, "x": 300}),
    ])
    def test_long_products_of_terms(self, binaries, side, coefficient, counts):
        m = LpTranslator.to_ek(f"Minimize\n obj: 0\nSubject To\n c1: {side}<= 1\nBinaries\n {binaries}\nEnd")
        terms = []
        for marker, bias in m.constraints["c1"].lhs.items():
            match marker:
                case HigherOrder(factors):
                    names = [v.name for v in factors]
                    terms.append(({n: names.count(n) for n in set(names)}, bias))
                case Linear(_):
                    assert bias == 0.0  # every variable of the product is active
                case _:
                    raise AssertionError(marker)
        assert terms == [(counts, coefficient)]
