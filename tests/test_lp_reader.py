import pytest

from orvane._core import Comparator, Linear, Model, Quadratic, Sense, Unbounded, Vtype
from orvane._core.errors import TranslationError
from orvane._core.translator import LpTranslator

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
        assert [c.name for c in m.constraints] == ["c2"]
        assert variables(m) == ["y: Binary", "x: Real { lower: 0 }"]
        assert str(m.objective) == "y + x"
        assert m.sense == Sense.Max

    def test_objective_lines_are_joined_with_nothing(self):
        m = read("Minimize", " obj: 3 x", " 2 y")
        assert [v.name for v in m.variables()] == ["x2", "y"]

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
        ([" x <= +inf"], "x: Real { lower: 0, upper: inf }"),
        ([" -inf <= x <= inf"], "x: Real"),
        ([" 0 <= x <= 1e2"], "x: Real { lower: 0, upper: 100 }"),
        ([" x >= -5"], "x: Real { lower: -5 }"),
        ([" x >= 1", " x <= 5"], "x: Real { lower: 1, upper: 5 }"),
        ([" x <= 5", " x free", " x >= 2"], "x: Real { lower: 2 }"),
        ([" x <= abc"], "x: Real { lower: 0 }"),
        ([" x = 4", " x<=4", " 5 >= x >= 0", " x <= 4 5"], "x: Real { lower: 0 }"),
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
        ([" \\ Model x"], None),  # not a comment: content before any section
    ])
    def test_model_name_comments(self, comments, name):
        text = "\n".join([*comments, "Minimize", " obj: x"])
        if name is None:
            assert refused(text) == "unknown section detected"
        else:
            assert LpTranslator.to_ek(text).name == name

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
        ("Minimize\n obj: x\nSubject To\n c1: <= 1", "Unexpected token: None"),
        ("Minimize\n obj: x\nBinaries\n x\nBounds\n x <= 1",
         "variable creation failed: bounds cannot be set for variable of type Binary."),
        ("Minimize\n obj: x\nBinaries\n x\nGenerals\n x", "variable creation failed: variable 'x' already exists"),
        ("Minimize\n obj: x\nBinaries\n x x", "variable creation failed: variable 'x' already exists"),
        ("Minimize\n obj: x\nBounds\n 0 <= x",
         "variable creation failed: Variable names must start with an alphabetic character."),
        ("Minimize\n obj: \u00e9", "variable creation failed: Variable names must start with an alphabetic character."),
        ("Minimize\n obj: x\nBinaries\n x-y",
         "variable creation failed: Variable names must only contain alphanumeric characters or '_' or ','."),
        ("Minimize\n obj: x +", "Unexpected token: None"),
        ("Minimize", "Unexpected token: None"),
        ("Minimize\n obj: (x + 1) ^ 2", "Pow is only supported for Variable ^ Number"),
        ("Minimize\n obj: x ^ 2.5", "Pow exponent must be a whole number from 0 to 1000, received: 2.5"),
        ("Minimize\n obj: x\t+ y", "Unexpected character: \t"),
        ("Minimize\n obj: x * * y", "Unexpected token: Some(Star)"),
        ("Minimize\n obj: 1.2.3 x", "invalid number: 1.2.3"),
        ("Minimize\n obj: x\nSubject To\n c1: [ x * y ] / 3 <= 1", "Unexpected character: /"),
    ])
    def test_refusals(self, text, message):
        assert refused(text) == message

    def test_first_failure_in_step_order(self):
        # Variables come before the objective, the objective before the constraints.
        assert refused("Minimize\n obj: x +\nSubject To\n c1: x\nBinaries\n 1x").startswith("variable creation")
        assert refused("Minimize\n obj: x +\nSubject To\n c1: x") == "Unexpected token: None"
