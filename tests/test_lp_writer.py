"""LpTranslator.from_ek: the LP text of models, its lines and their breaking,
refusals, files and their atomic replacement, and round trips through to_ek."""

import itertools
import os
import pathlib
import random
import re
import resource
import signal
import stat
import string

import pytest

from orvane._core import Bounds, Environment, Model, Sense, Unbounded, Variable, Vtype
from orvane._core.errors import InternalPanicError, TranslationError
from orvane._core.translator import CqmTranslator, LpTranslator

PREFIX = "error encountered during translation: "
WOULD_BLOCK = "internal panic: called `Result::unwrap()` on an `Err` value: WouldBlock"


def lines(model):
    return LpTranslator.from_ek(model).split("\n")


def section(model, header):
    """The lines under `header` up to the next line that does not begin with a space."""
    out, inside = [], False
    for line in lines(model):
        if inside and not line.startswith(" "):
            break
        if inside:
            out.append(line)
        inside = inside or line == header
    return out


@pytest.fixture
def m():
    return Model()


class TestClass:
    def test_surface(self):
        assert LpTranslator.from_ek.__text_signature__ == "(model, filepath=None)"
        doc = LpTranslator.from_ek.__doc__
        assert doc.splitlines()[0] == "Convert a symbolic model to an LP file representation."
        assert "file : " in doc and "TranslationError" in doc

    def test_keywords(self, m, tmp_path):
        assert LpTranslator.from_ek(model=m) == LpTranslator.from_ek(m)
        assert LpTranslator.from_ek(m, filepath=None) == LpTranslator.from_ek(m)
        assert LpTranslator.from_ek(model=m, filepath=tmp_path / "k.lp") is None

    def test_subclass_of_model(self):
        class Mine(Model):
            pass

        assert LpTranslator.from_ek(Mine("mine")).startswith("\\ Model mine\n")

    def test_argument_errors(self, m):
        with pytest.raises(TypeError) as caught:
            LpTranslator.from_ek(5)
        assert str(caught.value) == "argument 'model': 'int' object cannot be converted to 'Model'"
        with pytest.raises(TypeError) as caught:
            LpTranslator.from_ek(m, 5)
        assert str(caught.value) == "argument 'filepath': expected str, bytes or os.PathLike object, not int"
        assert isinstance(caught.value.__cause__, TypeError)

        class BytesPath:
            def __fspath__(self):
                return b"out.lp"

        for given in (b"out.lp", BytesPath()):
            with pytest.raises(TypeError) as caught:
                LpTranslator.from_ek(m, given)
            assert str(caught.value) == "argument 'filepath': 'bytes' object cannot be converted to 'str'"
        with pytest.raises(TypeError):
            LpTranslator.from_ek()
        with pytest.raises(TypeError):
            LpTranslator.from_ek(m, None, None)


class TestText:
    def test_example(self, m):
        x = m.add_variable("x")
        y = m.add_variable("y", Vtype.Real)
        m.objective = 2 * x + y
        m.add_constraint(x + y <= 1)
        assert LpTranslator.from_ek(m) == (
            "\\ Model unnamed\n\\ Problem name: unnamed\n\nMinimize\n obj: 2 x + y\nSubject To\n c0: x + y <= 1\n"
            "Bounds\n y >= 0\nBinaries\n x\nEnd")

    def test_empty_model(self, m):
        assert LpTranslator.from_ek(m) == "\\ Model unnamed\n\\ Problem name: unnamed\n\nMinimize\n obj:\nBounds\nEnd"

    def test_name_and_sense(self):
        assert lines(Model("my model", Sense.Max))[:5] == [
            "\\ Model my model", "\\ Problem name: my model", "", "Maximize", " obj:"]

    def test_objective_and_constraint_sides(self, m):
        x, y = m.add_variable("x"), m.add_variable("y")
        r = m.add_variable("r", Vtype.Real)
        m.objective = 3 * x * y - 2
        m.add_constraint(3 * x * y <= 1)
        m.add_constraint(x - y >= -2)
        m.add_constraint(2 * r * r - r == 0.5, "named")
        assert section(m, "Minimize") == [" obj: [ 6 x * y ] / 2 - 2"]
        assert section(m, "Subject To") == [" c0: [ 3 x * y ] <= 1", " c1: x - 1 y >= -2",
                                            " named: [ 2 r ^ 2 ] -1 r = 0.5"]

    def test_bounds_lines(self, m):
        m.add_variable("a", Vtype.Real, lower=-5, upper=5)
        m.add_variable("b", Vtype.Real, lower=Unbounded, upper=Unbounded)
        m.add_variable("c", Vtype.Real, lower=Unbounded, upper=3)
        m.add_variable("d", Vtype.Real, lower=-5)
        m.add_variable("e", Vtype.Real, lower=0.25, upper=1e21)
        m.add_variable("n", Vtype.Integer, lower=-3, upper=7)
        assert section(m, "Bounds") == [" -5 <= a <= 5", " b free", " -inf <= c <= 3", " d >= -5",
                                        " 0.25 <= e <= 1000000000000000000000", " -3 <= n <= 7"]
        assert section(m, "Generals") == [" n"]
        assert "Binaries" not in lines(m)

    def test_type_sections_in_environment_order_binaries_first(self, m):
        for name, vtype in [("n1", Vtype.Integer), ("b1", None), ("r", Vtype.Real), ("n2", Vtype.Integer),
                            ("b2", None)]:
            m.add_variable(name, vtype)
        text = lines(m)
        assert text[text.index("Bounds"):] == ["Bounds", " n1 >= 0", " r >= 0", " n2 >= 0", "Binaries", " b1 b2",
                                               "Generals", " n1 n2", "End"]

    def test_removed_variables_are_not_written(self, m):
        x, y, z = (m.add_variable(n, Vtype.Integer) for n in "xyz")
        m.objective = x + y + z
        m.substitute(y, 2 * x)
        assert section(m, "Generals") == [" x z"]
        assert section(m, "Minimize") == [" obj: 3 x + z"]

    def test_no_bracket_for_a_quadratic_part_without_a_non_zero_entry(self, m):
        x, y = m.add_variable("x"), m.add_variable("y")
        m.objective = x * y - x * y + x
        m.add_constraint(x * y - x * y + 2 * y <= 1, "cap")
        m.add_constraint(x * y - x * y - y >= -1, "floor")
        assert section(m, "Minimize") == [" obj: x"]
        assert section(m, "Subject To") == [" cap: 2 y <= 1", " floor: -1 y >= -1"]
        cqm = CqmTranslator.from_ek(m)  # dimod's reader refused '[ 0 ] / 2 + x'
        assert dict(cqm.objective.linear) == {"x": 1.0} and cqm.objective.num_interactions == 0
        m.objective = x * y - x * y
        assert section(m, "Minimize") == [" obj:"]
        assert LpTranslator.to_ek(LpTranslator.from_ek(m)).objective.num_variables == 0

    def test_no_final_line_break(self, m):
        assert LpTranslator.from_ek(m).endswith("\nEnd")


class TestLineBreaking:
    def test_long_objective_continues_on_lines_that_begin_with_a_space(self, m):
        xs = [m.add_variable(f"var_{i}", Vtype.Integer) for i in range(60)]
        m.objective = sum((i + 0.125) * x for i, x in enumerate(xs)) + xs[0] * xs[1]
        objective = section(m, "Minimize")
        assert len(objective) > 5
        assert objective[0].startswith(" obj: [ 2 var_0 * var_1 ] / 2 + 0.125 var_0 + 1.125 var_1")
        assert all(line.startswith(" ") and len(line) <= 1 + 88 for line in objective[1:])
        # Broken only between tokens: joined again the pieces are the text.
        assert "".join(line[1:] for line in objective) == (
            "obj: [ 2 var_0 * var_1 ] / 2 + " + " + ".join(f"{i + 0.125:g} var_{i}" for i in range(60)))
        assert str(LpTranslator.to_ek(LpTranslator.from_ek(m)).objective) == str(m.objective)

    def test_names_follow_their_coefficients(self, m):
        """Names that read as exponents: '2' and 'e5' on two lines would be 2e5."""
        es = [m.add_variable(f"e{i}", Vtype.Real) for i in range(100)]
        m.objective = sum((i % 7 + 2) * e for i, e in enumerate(es))
        objective = section(m, "Minimize")
        assert len(objective) > 5
        for line in objective:
            assert re.search(r"[+-] \d+ $|^ \d+ $", line) is None, line
            assert re.match(r"^ e\d", line) is None, line
        assert str(LpTranslator.to_ek(LpTranslator.from_ek(m)).objective) == str(m.objective)

    def test_leading_coefficient_keeps_its_long_name(self, m):
        long = m.add_variable("e5" + "a" * 86, Vtype.Real)
        y = m.add_variable("y", Vtype.Real)
        m.objective = 3 * long + y
        assert section(m, "Minimize") == [" obj: 3 " + long.name, "  + y"]
        assert str(LpTranslator.to_ek(LpTranslator.from_ek(m)).objective) == str(m.objective)

    def test_constraint_and_bounds_lines_stay_whole(self, m):
        xs = [m.add_variable(f"x{i}", Vtype.Integer, upper=9) for i in range(80)]
        name = "n" * 120
        m.add_variable(name, Vtype.Real, lower=-1.5, upper=2.5)
        m.objective = 1 * xs[0]
        m.add_constraint(sum(xs) <= 100, "wide")
        assert section(m, "Subject To") == [" wide: " + " + ".join(f"x{i}" for i in range(80)) + " <= 100"]
        assert section(m, "Bounds")[-1] == f" -1.5 <= {name} <= 2.5"
        back = LpTranslator.to_ek(LpTranslator.from_ek(m))
        assert back.get_variable(name).bounds.lower == -1.5
        assert str(back.constraints["wide"]) == str(m.constraints["wide"])

    def test_no_number_or_name_is_parted(self, m):
        """A line breaks only at a blank between whole tokens: '2.5' before a
        name of 85 characters, 'p,q' after one in a list."""
        long = m.add_variable("v" * 85, Vtype.Real)
        y = m.add_variable("y", Vtype.Real)
        for name in ("a" * 85, "p,q", "b"):
            m.add_variable(name)
        m.objective = 2.5 * long + y
        assert section(m, "Minimize") == [" obj: 2.5 " + long.name, "  + y"]
        assert section(m, "Binaries") == [" " + "a" * 85 + " ", " p,q b"]
        back = LpTranslator.to_ek(LpTranslator.from_ek(m))
        assert [v.name for v in back.variables()] == ["a" * 85, "p,q", "b", long.name, "y"]
        assert str(back.objective) == str(m.objective)

    def test_type_lists(self, m):
        long = "b" * 100
        names = [f"bin_{i}" for i in range(30)]
        for name in names[:10] + [long] + names[10:]:
            m.add_variable(name)
        binaries = section(m, "Binaries")
        assert f" {long}" in binaries
        assert all(len(line) <= 1 + 88 for line in binaries if long not in line)
        assert " ".join(binaries).split() == names[:10] + [long] + names[10:]


class TestRefusals:
    def test_spin(self, m):
        m.add_variable("x")
        m.add_variable("s", Vtype.Spin)
        m.add_variable("t", Vtype.Spin)
        with pytest.raises(TranslationError) as caught:
            LpTranslator.from_ek(m)
        assert str(caught.value) == PREFIX + "LP files cannot contain variables of type SPIN"

    @pytest.mark.parametrize("where", ["objective", "constraint"])
    def test_higher_order(self, m, where):
        x, y, z = (m.add_variable(n) for n in "xyz")
        if where == "objective":
            m.objective = x * y * z
        else:
            m.objective = 1 * x
            m.add_constraint(x <= 1)
            m.add_constraint(x * y * z + y <= 1)
        with pytest.raises(TranslationError) as caught:
            LpTranslator.from_ek(m)
        assert str(caught.value) == PREFIX + "cannot create an LP file from a model with higher order terms"

    @staticmethod
    def refusal(m, tmp_path):
        """The writer's message; neither the text nor a file is written, an old file keeps its content."""
        path = tmp_path / "kept.lp"
        path.write_text("old")
        for given in (None, path):
            with pytest.raises(TranslationError) as caught:
                LpTranslator.from_ek(m, given)
            assert str(caught.value).startswith(PREFIX)
        assert path.read_text() == "old" and os.listdir(tmp_path) == ["kept.lp"]
        return str(caught.value)[len(PREFIX):]

    @pytest.mark.parametrize("build, where", [
        (lambda x, y, r: float("inf") * x, "the coefficient of x in the objective is inf"),
        (lambda x, y, r: x - float("inf") * y, "the coefficient of y in the objective is -inf"),
        (lambda x, y, r: x + float("nan"), "the constant of the objective is NaN"),
        (lambda x, y, r: x - float("inf"), "the constant of the objective is -inf"),
        (lambda x, y, r: float("nan") * x * y + x, "the coefficient of x * y in the objective is NaN"),
        (lambda x, y, r: 3 * x - float("inf") * r * r, "the coefficient of r ^ 2 in the objective is -inf"),
        # Quadratic coefficients of an objective are written doubled.
        (lambda x, y, r: 1e308 * x * y, "the coefficient of x * y in the objective is inf"),
    ])
    def test_non_finite_objective(self, m, tmp_path, build, where):
        x, y = m.add_variable("x"), m.add_variable("y")
        r = m.add_variable("r", Vtype.Real)
        m.objective = build(x, y, r)
        assert self.refusal(m, tmp_path) == "LP files cannot contain non-finite numbers: " + where

    @pytest.mark.parametrize("build, where", [
        (lambda x, y: x + float("inf") * y <= 1, "the coefficient of y in constraint 'k' is inf"),
        (lambda x, y: x * y * float("nan") + x >= 0, "the coefficient of x * y in constraint 'k' is NaN"),
        (lambda x, y: 1e308 * x * y <= 1, None),  # kept as it is in a constraint: written, not refused
        (lambda x, y: x <= float("inf"), "the right-hand side of constraint 'k' is inf"),
        (lambda x, y: x + y >= float("-inf"), "the right-hand side of constraint 'k' is -inf"),
        (lambda x, y: x == float("nan"), "the right-hand side of constraint 'k' is NaN"),
    ])
    def test_non_finite_constraint(self, m, tmp_path, build, where):
        x, y = m.add_variable("x"), m.add_variable("y")
        m.objective = x + y
        m.add_constraint(x <= 1, "first")
        m.add_constraint(build(x, y), "k")
        if where is None:
            assert " k: [ 100000000" in LpTranslator.from_ek(m)
        else:
            assert self.refusal(m, tmp_path) == "LP files cannot contain non-finite numbers: " + where

    def test_non_finite_unnamed_constraint(self, m, tmp_path):
        x = m.add_variable("x")
        m.objective = 1 * x
        m.add_constraint(x <= 1)
        m.add_constraint(x >= float("-inf"))
        assert self.refusal(m, tmp_path) == \
            "LP files cannot contain non-finite numbers: the right-hand side of constraint 'c1' is -inf"

    @pytest.mark.parametrize("model_name, constraint_name, message", [
        ("a\nb", "k", "the model name 'a\\nb'"),
        ("m\r\n", "k", "the model name 'm\\r\\n'"),
        ("m", "evil: x >= 2\n real", "the constraint name 'evil: x >= 2\\n real'"),
        ("m", "c\rd", "the constraint name 'c\\rd'"),
    ])
    def test_names_with_line_breaks(self, tmp_path, model_name, constraint_name, message):
        m = Model(model_name)
        x = m.add_variable("x")
        m.objective = 1 * x
        m.add_constraint(x <= 1, constraint_name)
        assert self.refusal(m, tmp_path) == "LP files cannot contain names with line breaks: " + message

    def test_a_refusal_writes_no_file_and_changes_nothing(self, m, tmp_path):
        s = m.add_variable("s", Vtype.Spin)
        m.objective = 2 * s
        before = m.encode()
        path = tmp_path / "kept.lp"
        path.write_text("old")
        with pytest.raises(TranslationError):
            LpTranslator.from_ek(m, path)
        assert path.read_text() == "old" and os.listdir(tmp_path) == ["kept.lp"]
        assert m.encode() == before

    def test_model_lock_held(self, m, hooks):
        with pytest.raises(InternalPanicError) as caught:
            hooks.with_locked(m, lambda: LpTranslator.from_ek(m))
        assert str(caught.value) == WOULD_BLOCK
        assert LpTranslator.from_ek(m).startswith("\\ Model")

    def test_environment_lock_held_leaves_the_model_usable(self, m, hooks):
        x = m.add_variable("x")
        m.objective = 1 * x
        with pytest.raises(InternalPanicError) as caught:
            hooks.with_locked(m.environment, lambda: LpTranslator.from_ek(m))
        assert str(caught.value) == WOULD_BLOCK
        assert section(m, "Minimize") == [" obj: x"]

    def test_expression_of_another_environment_locked(self, m, hooks):
        other = Environment()
        v = Variable("v", env=other)
        m.add_variable("x")
        m.objective = 2 * v
        with pytest.raises(InternalPanicError) as caught:
            hooks.with_locked(other, lambda: LpTranslator.from_ek(m))
        assert str(caught.value) == WOULD_BLOCK
        # Names come from the expression's own environment.
        assert section(m, "Minimize") == [" obj: 2 v"]


class TestFiles:
    @pytest.fixture
    def xy(self, m):
        x, y = m.add_variable("x"), m.add_variable("y", Vtype.Real, lower=-1, upper=4)
        m.objective = x - 3 * y
        m.add_constraint(x + y >= 1, "cover")
        return m

    def test_str_and_path_replace_earlier_content(self, xy, tmp_path, monkeypatch):
        monkeypatch.chdir(tmp_path)
        text = LpTranslator.from_ek(xy)
        for given in ("out.lp", pathlib.Path("out.lp"), str(tmp_path / "out.lp")):
            pathlib.Path("out.lp").write_text("x" * 10 * len(text))
            assert LpTranslator.from_ek(xy, given) is None
            assert pathlib.Path("out.lp").read_bytes() == text.encode()
        assert os.listdir(tmp_path) == ["out.lp"]
        assert str(LpTranslator.to_ek(pathlib.Path("out.lp")).objective) == str(xy.objective)

    def test_missing_folder(self, xy, tmp_path):
        with pytest.raises(TranslationError) as caught:
            LpTranslator.from_ek(xy, tmp_path / "missing" / "out.lp")
        assert str(caught.value) == PREFIX + "No such file or directory"

    @pytest.mark.parametrize("given, reason", [
        (".", "Is a directory"),
        ("folder/", "Is a directory"),
        ("kept.lp/x.lp", "Not a directory"),
        ("", "No such file or directory"),
        ("a\0b.lp", "Invalid argument"),
    ])
    def test_other_failures(self, xy, tmp_path, monkeypatch, given, reason):
        monkeypatch.chdir(tmp_path)
        pathlib.Path("kept.lp").write_text("old")
        pathlib.Path("folder").mkdir()
        with pytest.raises(TranslationError) as caught:
            LpTranslator.from_ek(xy, given)
        assert str(caught.value) == PREFIX + reason
        assert sorted(os.listdir(tmp_path)) == ["folder", "kept.lp"] and os.listdir("folder") == []
        assert pathlib.Path("kept.lp").read_text() == "old"

    def test_a_failed_write_keeps_the_old_file(self, xy, tmp_path):
        """In a child process whose file-size limit is below the text's size."""
        path = tmp_path / "kept.lp"
        path.write_text("old content")
        size = len(LpTranslator.from_ek(xy))
        read, write = os.pipe()
        pid = os.fork()
        if pid == 0:  # the child reports the error text through the pipe
            try:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (size // 2, resource.RLIM_INFINITY))
                try:
                    LpTranslator.from_ek(xy, path)
                    message = "written"
                except TranslationError as e:
                    message = str(e)
                os.write(write, message.encode())
            finally:
                os._exit(0)
        os.close(write)
        with os.fdopen(read) as pipe:
            message = pipe.read()
        os.waitpid(pid, 0)
        assert message == PREFIX + "File too large"
        assert path.read_text() == "old content"
        assert os.listdir(tmp_path) == ["kept.lp"]

    def test_modes(self, xy, tmp_path):
        kept = tmp_path / "kept.lp"
        kept.write_text("old")
        kept.chmod(0o640)
        LpTranslator.from_ek(xy, kept)
        assert stat.S_IMODE(kept.stat().st_mode) == 0o640
        new = tmp_path / "new.lp"
        mask = os.umask(0o027)
        try:
            LpTranslator.from_ek(xy, new)
        finally:
            os.umask(mask)
        assert stat.S_IMODE(new.stat().st_mode) == 0o640

    def test_symbolic_links_stay_links(self, xy, tmp_path):
        text = LpTranslator.from_ek(xy).encode()
        (tmp_path / "real").mkdir()
        target = tmp_path / "real" / "model.lp"
        target.write_text("old")
        link = tmp_path / "link.lp"
        link.symlink_to(pathlib.Path("real") / "model.lp")  # relative to the link's folder
        chain = tmp_path / "chain.lp"
        chain.symlink_to(link)
        for given in (link, chain):
            assert LpTranslator.from_ek(xy, given) is None
            assert link.is_symlink() and chain.is_symlink() and target.read_bytes() == text
        dangling = tmp_path / "dangling.lp"
        dangling.symlink_to(tmp_path / "real" / "created.lp")
        LpTranslator.from_ek(xy, dangling)
        assert dangling.is_symlink() and (tmp_path / "real" / "created.lp").read_bytes() == text
        assert sorted(os.listdir(tmp_path / "real")) == ["created.lp", "model.lp"]
        loop = tmp_path / "loop.lp"
        loop.symlink_to(loop)
        with pytest.raises(TranslationError) as caught:
            LpTranslator.from_ek(xy, loop)
        assert str(caught.value) == PREFIX + "Too many levels of symbolic links"

    def test_devices_and_fifos_are_written_in_place(self, xy, tmp_path):
        assert LpTranslator.from_ek(xy, os.devnull) is None
        fifo = tmp_path / "pipe"
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        try:
            assert LpTranslator.from_ek(xy, fifo) is None
            assert os.read(reader, 1 << 16) == LpTranslator.from_ek(xy).encode()
        finally:
            os.close(reader)
        assert stat.S_ISFIFO(os.lstat(fifo).st_mode) and os.listdir(tmp_path) == ["pipe"]

    def test_unwritable_folder(self, xy, tmp_path):
        if os.geteuid() == 0:
            pytest.skip("root writes every folder")
        path = tmp_path / "kept.lp"
        path.write_text("old")
        tmp_path.chmod(0o500)
        try:
            with pytest.raises(TranslationError) as caught:
                LpTranslator.from_ek(xy, path)
        finally:
            tmp_path.chmod(0o700)
        assert str(caught.value) == PREFIX + "Permission denied"
        assert path.read_text() == "old"


# -- Names ---------------------------------------------------------------------
#
# Every name the writer writes comes back from our reader, SCIP's and HiGHS's
# as written (test_lp_writer_readers.py shows them); what would not, it refuses.

CANNOT = "LP files cannot contain "


def readme_variable_names_refused():
    """The keywords and the numbers that the README says no variable may be named as."""
    readme = " ".join((pathlib.Path(__file__).parents[1] / "README.md").read_text().split())
    listed = re.search(r"variables named, in any letter case, as a keyword \((.*?)\) or a number \((.*?)\)", readme)
    return re.findall(r"`(\w+)`", listed[1]), re.findall(r"`(\w+)`", listed[2])


VARIABLE_KEYWORDS, NUMBER_WORDS = readme_variable_names_refused()


def in_every_case(word):
    return list(dict.fromkeys([word, word.upper(), word.capitalize(),
                               "".join(c.upper() if i % 2 else c for i, c in enumerate(word))]))


def model_with(variables=(), constraints=(), name="m"):
    """A model of the given (name, vtype) variables, each in the objective
    unless its vtype is given as (vtype, False), and (name, comparator) constraints on x."""
    m = Model(name)
    x = m.add_variable("x", Vtype.Real)
    objective = 1 * x
    for v, vtype in variables:
        used = not isinstance(vtype, tuple)
        variable = m.add_variable(v, vtype if used else vtype[0])
        if used:
            objective += 2 * variable
    m.objective = objective
    for constraint in constraints:
        m.add_constraint(x <= 1, constraint)
    return m


class TestNames:
    refusal = staticmethod(TestRefusals.refusal)

    @pytest.mark.parametrize("name", [n for w in VARIABLE_KEYWORDS for n in in_every_case(w)])
    def test_variables_named_as_keywords(self, tmp_path, name):
        for vtype in (Vtype.Binary, Vtype.Integer, Vtype.Real):
            assert self.refusal(model_with([(name, vtype)]), tmp_path) == (
                CANNOT + f"the variable name '{name}': LP readers take it for a keyword")

    @pytest.mark.parametrize("name", [n for w in NUMBER_WORDS for n in in_every_case(w)])
    def test_variables_named_as_numbers(self, tmp_path, name):
        assert self.refusal(model_with([(name, Vtype.Real)]), tmp_path) == (
            CANNOT + f"the variable name '{name}': LP readers take it for a number")

    def test_no_other_word_is_refused(self):
        """The README lists every word the writer refuses as a variable name:
        of the words of up to three letters and those one letter off a listed
        keyword, it writes every other."""
        letters = string.ascii_lowercase
        words = {"".join(w) for n in (1, 2, 3) for w in itertools.product(letters, repeat=n)}
        for keyword in VARIABLE_KEYWORDS:
            words |= {keyword[:-1], keyword[1:], *(keyword + c for c in letters), *(c + keyword for c in letters)}
        m = Model("m")
        for word in sorted(words - set(VARIABLE_KEYWORDS) - set(NUMBER_WORDS)):
            m.add_variable(word.upper() if len(word) % 2 else word, Vtype.Real)
        assert len(LpTranslator.from_ek(m)) > 0

    @pytest.mark.parametrize("first, second, vtype, listed", [
        ("subject", "to", Vtype.Binary, "Binaries"),
        ("Such", "THAT", Vtype.Integer, "Generals"),
        ("lazy", "Constraints", Vtype.Binary, "Binaries"),
        ("USER", "cuts", Vtype.Integer, "Generals"),
    ])
    def test_two_words_of_a_keyword_side_by_side_in_a_list(self, tmp_path, first, second, vtype, listed):
        m = model_with([("a", Vtype.Binary), (first, vtype), ("x2", Vtype.Real), (second, vtype)])
        assert self.refusal(m, tmp_path) == (
            CANNOT + f"the variable name '{second}': LP readers take it for a keyword after '{first}' in the "
            f"{listed} list")
        # Apart, or in two lists, they are names.
        for variables in ([(first, vtype), ("b", vtype), (second, vtype)], [(first, Vtype.Binary), (second, Vtype.Integer)],
                          [(second, vtype), (first, vtype)]):
            back = LpTranslator.to_ek(LpTranslator.from_ek(model_with(variables)))
            assert {v.name: v.vtype for v in back.variables()} == {"x": Vtype.Real, **dict(variables)}

    @pytest.mark.parametrize("where", ["objective", "constraint"])
    def test_comma_in_an_objective_or_a_constraint(self, tmp_path, where):
        m = Model("m")
        x, pq = m.add_variable("x", Vtype.Real), m.add_variable("p,q", Vtype.Real)
        m.objective = 1 * x + (pq if where == "objective" else 0)
        if where == "constraint":
            m.add_constraint(x + 3 * pq <= 1, "k")
        assert self.refusal(m, tmp_path) == (
            CANNOT + "the variable name 'p,q': LpTranslator.to_ek reads no ',' in a name in an objective or a "
            "constraint")

    def test_comma_in_bounds_and_lists(self):
        m = model_with([("p,q", (Vtype.Binary,)), ("a,", (Vtype.Integer,)), ("b,,c", (Vtype.Real,))])
        text = LpTranslator.from_ek(m)
        assert section(m, "Binaries") == [" p,q"] and " a, >= 0" in text and " b,,c >= 0" in text
        back = LpTranslator.to_ek(text)
        assert sorted((v.name, v.vtype.name, repr(v.bounds)) for v in back.variables()) == sorted(
            (v.name, v.vtype.name, repr(v.bounds)) for v in m.variables())

    @pytest.mark.parametrize("name, reason", [
        ("a:b", "LP readers end a constraint name at ':'"),
        ("a:", "LP readers end a constraint name at ':'"),
        ("a\\b", "LP readers take a comment from '\\'"),
        ("c \\ d", "LP readers take a comment from '\\'"),
        ("a<b", "LP readers take '<' for a comparison"),
        ("a>=1", "LP readers take '>' for a comparison"),
        ("a=b", "LP readers take '=' for a comparison"),
        ("a+b", "LP readers take '+' for a sign"),
        ("flow-1", "LP readers take '-' for a sign"),
        ("Obj+", "LP readers take '+' for a sign"),
        ("a[1]", "LP readers take '[' for the start of a quadratic part"),
        ("a ", "LP readers drop white space at the end of a name"),
        ("a\t", "LP readers drop white space at the end of a name"),
        ("a\u00a0", "LP readers drop white space at the end of a name"),
        ("st x", "LP readers take 'st' at the start of a line for a keyword"),
        ("ST. 1", "LP readers take 'ST.' at the start of a line for a keyword"),
        ("s.t.\tx", "LP readers take 's.t.' at the start of a line for a keyword"),
        ("End here", "LP readers take 'End' at the start of a line for a keyword"),
        ("end^2", "LP readers take 'end' at the start of a line for a keyword"),
        ("Minimize cost", "LP readers take 'Minimize' at the start of a line for a keyword"),
        ("bounds*", "LP readers take 'bounds' at the start of a line for a keyword"),
        ("Subject  To", "LP readers take 'Subject  To' at the start of a line for a keyword"),
        ("such that x", "LP readers take 'such that' at the start of a line for a keyword"),
        ("lazy constraints", "LP readers take 'lazy constraints' at the start of a line for a keyword"),
        ("User Cuts 2", "LP readers take 'User Cuts' at the start of a line for a keyword"),
        ("gencons x", "LP readers take 'gencons' at the start of a line for a keyword"),
        ("continuous]", "LP readers take 'continuous' at the start of a line for a keyword"),
        ("sos\u00a0x", "LP readers take 'sos' at the start of a line for a keyword"),
    ])
    def test_constraint_names(self, tmp_path, name, reason):
        m = model_with(constraints=["first", name])
        assert self.refusal(m, tmp_path) == CANNOT + f"the constraint name '{name}': {reason}"

    @pytest.mark.parametrize("name", [
        "st", "End", "Bounds", "min", "subject", "subject tox", "st1 x", "stx", "s.t.x", "End.", "free x", "x st", "a b",
        "c  1", "a\tb", "q#2", "k;1", "a,b", "a/b", "a.b", "a(1)", "a]", "a^2", "a*b", "\u00e9t\u00e9", "\u65e5\u672c",
        "a\u00a0b", "a\x01b", "Obj", "e5", "E1x"])
    def test_constraint_names_written(self, name):
        m = model_with(constraints=["first", name])
        back = LpTranslator.to_ek(LpTranslator.from_ek(m))
        assert [c.name for c in back.constraints] == ["first", name]

    @pytest.mark.parametrize("name", [" m", "m ", "\tm", "m\u00a0", "\u3000"])
    def test_model_names_with_white_space_at_an_end(self, tmp_path, name):
        assert self.refusal(Model(name), tmp_path) == (
            CANNOT + f"the model name '{name}': it is read from a comment without the white space at its ends")

    @pytest.mark.parametrize("name", ["", "my model", "Model", "st free", "a \\ b", "x: y", "\u00e9", "End"])
    def test_model_names_written(self, name):
        assert LpTranslator.to_ek(LpTranslator.from_ek(Model(name))).name == name

    def test_names_longer_than_scip_reads(self, tmp_path):
        longest = "v" * 65535
        back = LpTranslator.to_ek(LpTranslator.from_ek(model_with([(longest, Vtype.Integer)], ["c" * 65535])))
        assert back.get_variable(longest).vtype == Vtype.Integer and back.constraints["c" * 65535].name == "c" * 65535
        assert self.refusal(model_with([("v" * 65536, Vtype.Real)]), tmp_path) == (
            CANNOT + "the variable name '" + "v" * 32 + "...': it is 65536 bytes long, and SCIP reads names of "
            "at most 65535 bytes")
        assert self.refusal(model_with(constraints=["\u00e9" * 32768]), tmp_path) == (
            CANNOT + "the constraint name '" + "\u00e9" * 32 + "...': it is 65536 bytes long, and SCIP reads names "
            "of at most 65535 bytes")

    def test_order_of_refusals(self, tmp_path):
        """Spin variables first, then the model name, the variables in id order, the constraints in order."""
        m = model_with([("End", Vtype.Binary), ("Inf", Vtype.Real)], ["a:b"], name=" m")
        assert self.refusal(m, tmp_path).startswith(CANNOT + "the model name ' m'")
        m.add_variable("s", Vtype.Spin)
        assert self.refusal(m, tmp_path) == "LP files cannot contain variables of type SPIN"
        m = model_with([("End", Vtype.Binary), ("Inf", Vtype.Real)], ["a:b"])
        assert self.refusal(m, tmp_path).startswith(CANNOT + "the variable name 'End'")
        m = model_with([("p,q", Vtype.Real)], ["a:b"])
        assert self.refusal(m, tmp_path).startswith(CANNOT + "the variable name 'p,q'")  # the objective comes first
        m = model_with([("y", Vtype.Real)], ["ok", "a:b", "c\\d"])
        assert self.refusal(m, tmp_path).startswith(CANNOT + "the constraint name 'a:b'")

    @pytest.mark.parametrize("name, reason", [
        ("End", "LP readers take it for a keyword"),
        ("nan", "LP readers take it for a number"),
        ("p,q", "LpTranslator.to_ek reads no ',' in a name in an objective or a constraint"),
    ])
    def test_names_of_another_environment(self, tmp_path, name, reason):
        """An objective over another environment's variable writes that environment's name."""
        m = Model("m")
        m.add_variable("x")
        m.objective = 2 * Variable(name, Vtype.Real, env=Environment())
        assert self.refusal(m, tmp_path) == CANNOT + f"the variable name '{name}': {reason}"


# -- Round trips ---------------------------------------------------------------

# Names that keywords begin with, words that LP readers treat apart in some
# places ("free" in bounds) and words that the comments look for: all names.
AWKWARD = ["free", "freeze", "Model", "e5", "inf_x", "nan_y", "obj", "st1", "ends", "Bounds2", "minimal", "e1", "E2",
           "Binaries_", "Generals1", "integral", "Infinite", "subject", "such"]
# Headers that only our reader knew, or that are keywords only as two words, and "free" in other letter cases.
HEADERS = ["sos1", "Lazy", "User", "Free", "FREE", "x_Free", "semicontinuous", "To",
           "That", "Cuts", "Constraints"]


def _name(rng, taken, first="abcdxyzABXYZ", names=AWKWARD):
    # Constraint names may not begin with "inf" or "nan".
    awkward = names if first != "cdkw" else [n for n in names if n[:3].lower() not in ("inf", "nan")]
    while True:
        pool = [n for n in awkward if n not in taken]
        if pool and rng.random() < 0.3:
            name = rng.choice(pool)
        else:
            name = rng.choice(first) + "".join(rng.choice("abcxyz019_") for _ in range(rng.randint(0, 6)))
        if name not in taken:
            taken.add(name)
            return name


def _coefficient(rng):
    value = rng.choice([rng.randint(1, 9), round(rng.uniform(0.001, 100), rng.randint(0, 5)),
                        10.0 ** -rng.randint(1, 7), rng.uniform(1e5, 1e9)])
    return value if rng.random() < 0.5 else -value


def _bounds(rng):
    lower = rng.choice([Unbounded, rng.randint(-20, 5), round(rng.uniform(-50, 5), 3)])
    upper = rng.choice([Unbounded, rng.randint(6, 40), round(rng.uniform(6, 1e3), 2)])
    return lower, upper


def random_model(seed, names=AWKWARD):
    """Within the conditions a round trip needs: no Spin, no higher-order term,
    non-empty sides, finite values, LP-safe names."""
    rng = random.Random(seed)
    taken = set()
    model_name = rng.choice(["unnamed", "my model", "Model", "x", "", "st free"])
    m = Model(model_name, rng.choice([Sense.Min, Sense.Max]))
    # The reader creates Binary, then Integer, then Real variables.
    kinds = [rng.choice([Vtype.Binary, Vtype.Integer, Vtype.Real]) for _ in range(rng.randint(2, 12))]
    kinds.sort(key=lambda k: [Vtype.Binary, Vtype.Integer, Vtype.Real].index(k))
    variables = []
    for kind in kinds:
        name = _name(rng, taken, names=names)
        if kind == Vtype.Binary:
            variables.append(m.add_variable(name))
        else:
            lower, upper = _bounds(rng)
            variables.append(m.add_variable(name, kind, lower=lower, upper=upper))

    def expression(terms, quadratic):
        e = _coefficient(rng) * rng.choice(variables)
        for _ in range(terms):
            e += _coefficient(rng) * rng.choice(variables)
        for _ in range(quadratic):
            e += _coefficient(rng) * rng.choice(variables) * rng.choice(variables)
        return e

    m.objective = expression(rng.randint(0, 8), rng.randint(0, 5)) + rng.choice([0, _coefficient(rng)])
    for _ in range(rng.randint(0, 6)):
        constraint = rng.choice([
            lambda e, r: e <= r, lambda e, r: e >= r, lambda e, r: e == r])(
            expression(rng.randint(0, 4), rng.choice([0, 0, rng.randint(1, 3)])), _coefficient(rng))
        m.add_constraint(constraint, _name(rng, taken, "cdkw", names) if rng.random() < 0.6 else None)
    return m


def _usable(m):
    """Products may cancel or reduce to nothing; the reader needs non-empty sides (every seed below gives them)."""
    sides = [m.objective] + [c.lhs for c in m.constraints]
    return all(str(e) not in ("", "0") and e.degree() > 0 for e in sides)


@pytest.mark.parametrize("seed", range(60))
def test_round_trip(seed):
    m = random_model(seed)
    assert _usable(m)
    text = LpTranslator.from_ek(m)
    back = LpTranslator.to_ek(text)
    assert back.name == m.name and back.sense == m.sense
    assert [str(v) for v in back.variables()] == [str(v) for v in m.variables()]
    assert [(v.name, v.vtype, repr(v.bounds)) for v in back.variables()] == [
        (v.name, v.vtype, repr(v.bounds)) for v in m.variables()]
    assert str(back.objective) == str(m.objective)
    assert str(back.constraints) == str(m.constraints)
    assert LpTranslator.from_ek(back) == text


@pytest.mark.parametrize("seed", range(40))
def test_round_trip_of_header_names_and_cancelled_sides(seed):
    """Names that are headers of the reader, objectives and constraint sides whose terms cancelled."""
    m = random_model(seed, HEADERS)
    rng = random.Random(seed)
    variables = list(m.variables())
    for k in range(rng.randint(1, 3)):
        x = rng.choice(variables)
        m.add_constraint(2 * x - 2 * x >= -rng.randint(0, 20), rng.choice([None, f"gone{k}"]))
    if rng.random() < 0.3:
        x = rng.choice(variables)
        m.objective = x - x
    text = LpTranslator.from_ek(m)
    back = LpTranslator.to_ek(text)
    assert back.name == m.name and back.sense == m.sense
    assert [(v.name, v.vtype, repr(v.bounds)) for v in back.variables()] == [
        (v.name, v.vtype, repr(v.bounds)) for v in m.variables()]
    assert str(back.objective) == str(m.objective)
    assert str(back.constraints) == str(m.constraints)
    assert LpTranslator.from_ek(back) == text
