"""If/else passes: a Python condition on a copy of the analysis cache chooses
one of two pipelines; the choice is recorded, solutions walk back through
the branch that ran, and the pass draws itself as a small tree."""
import gc
import sys
import threading
import weakref

import numpy as np
import pytest

import orvane._core as core
from orvane._core import Environment, Model, Sense, Solution, Variable
from orvane._core.errors import CompilationError

from child_python import run_child
from threads import in_thread

t = core.transformations
ActionType = t.ActionType

QUESTION, DASH, CORNER, LAST, MID, CHECK, CROSS = "\u2754", "\u2500", "\u2510", "\u2514", "\u251c", "\u2714", "\u274c"
GEAR, LENS, DRUM = "\u2699\ufe0f ", "\U0001F50E ", "\U0001F6E2\ufe0f "
PART_EXAMPLE = (f"{QUESTION} if-else-0 {DASH * 3}{CORNER}\n"
                f"   {LAST} {CHECK}  p1     {CROSS} p2 \n"
                f"        {LAST} {LENS}a    {LAST} {GEAR}b")


class A(t.AnalysisPass):
    name = "a"
    requires = []

    def run(self, model, cache):
        return None


class B(t.TransformationPass):
    name = "b"
    requires = []
    invalidates = []

    def run(self, model, cache):
        return model, ActionType.DidTransform

    def backwards(self, solution, cache):
        return solution


def analysis(name, requires=(), value=None):
    return type("An", (t.AnalysisPass,), {"name": name, "requires": list(requires),
                                          "run": lambda self, model, cache: value})()


def failing(name):
    def run(self, model, cache):
        raise ValueError("boom")
    return type("F", (t.TransformationPass,), {"name": name, "requires": [], "invalidates": [], "run": run,
                                               "backwards": lambda self, solution, cache: solution})()


def recording(name, calls):
    def backwards(self, solution, cache):
        calls.append(name)
        return solution
    return type("R", (t.TransformationPass,), {
        "name": name, "requires": [], "invalidates": [],
        "run": lambda self, model, cache: (model, ActionType.DidTransform), "backwards": backwards})()


def raise_no(cache):
    raise ValueError("no")


def no_argument():
    return True


def small_model():
    """Maximise a + 2b over binaries a, b."""
    with Environment() as env:
        a, b = Variable("a"), Variable("b")
    m = Model("m", Sense.Max, env)
    m.set_objective(a + 2 * b)
    return m


def unchanged_and_usable(m):
    assert str(m.objective) == "a + 2 * b" and m.sense == Sense.Max and m.name == "m"
    assert t.PassManager([t.MaxBiasAnalysis()]).run(m).cache.max_bias().val == 2.0


def if_else(condition, then=(), otherwise=(), name="ie", requires=()):
    return t.IfElsePass(list(requires), condition, t.Pipeline(list(then), "t"), t.Pipeline(list(otherwise), "o"),
                        name=name)


def compilation_text(passes, m):
    with pytest.raises(CompilationError) as info:
        t.PassManager(passes).run(m)
    return str(info.value)


class TestClass:
    def test_surface(self):
        assert t.IfElsePass.__module__ == "builtins"
        assert t.IfElsePass.__doc__ == ""
        assert t.IfElsePass.__text_signature__ == "(requires, condition, then, otherwise, name=None)"
        assert t.__all__[-1] == "IfElsePass"
        assert {n for n in vars(t.IfElsePass) if not n.startswith("__")} == set()
        ie = if_else(lambda c: True)
        assert repr(ie).startswith("<IfElsePass object at 0x")
        with pytest.raises(TypeError):
            type("Sub", (t.IfElsePass,), {})

    def test_default_names_and_the_part_example_in_a_fresh_process(self):
        script = (
            "import threading\n"
            "import orvane._core as core\n"
            "t = core.transformations\n"
            "class A(t.AnalysisPass):\n"
            "    name = 'a'\n"
            "    def run(self, m, c): return None\n"
            "class B(t.TransformationPass):\n"
            "    name = 'b'\n"
            "    def run(self, m, c): return m, t.ActionType.DidTransform\n"
            "    def backwards(self, s, c): return s\n"
            "p = t.Pipeline([])\n"
            "for bad in (('x', len, p, p), ([], 5, p, p), ([], len, 5, p), ([], len, p, 5), ([], len, p, p, 3)):\n"
            "    try:\n"
            "        t.IfElsePass(*bad)\n"
            "    except TypeError:\n"
            "        pass\n"
            "foreign = []\n"
            "th = threading.Thread(target=lambda: foreign.append(t.Pipeline([])))\n"
            "th.start(); th.join()\n"
            "try:\n"
            "    t.IfElsePass([], len, foreign[0], p)\n"
            "except BaseException as e:\n"
            "    print(type(e).__name__, e)\n"
            "print(t.IfElsePass([], len, p, p, name='x') is not None)\n"
            "ie = t.IfElsePass([], lambda c: True, t.Pipeline([A()], 'p1'), t.Pipeline([B()], 'p2'))\n"
            "print(repr(str(t.PassManager([ie]))))\n"
            "print(repr(str(t.PassManager([t.IfElsePass([], len, p, p)]))))\n"
        )
        out = run_child(script)
        assert out.stdout.splitlines() == [
            "FatalError Pipeline is unsendable, but sent to another thread",
            "True",
            repr("PassManager\n" + PART_EXAMPLE),
            repr(f"PassManager\n{QUESTION} if-else-1 (empty)"),
        ]

    @pytest.mark.parametrize("args, kwargs, text", [
        (("x", len, "p", "p"), {}, "argument 'requires': 'str' object cannot be converted to 'Sequence'"),
        ((5, len, "p", "p"), {}, "argument 'requires': 'int' object cannot be converted to 'Sequence'"),
        ((["a", 5], len, "p", "p"), {}, "argument 'requires': 'int' object cannot be converted to 'str'"),
        (("x", 5, 5, 5), {"name": 3}, "argument 'requires': 'str' object cannot be converted to 'Sequence'"),
        (([], 5, "p", "p"), {}, "argument 'condition': Condition must be callable"),
        (([], 5, 5, 5), {"name": 3}, "argument 'condition': Condition must be callable"),
        (([], len, None, "p"), {}, "argument 'then': 'NoneType' object cannot be converted to 'Pipeline'"),
        (([], len, 5, 5), {"name": 3}, "argument 'then': 'int' object cannot be converted to 'Pipeline'"),
        (([], len, "p", A()), {}, "argument 'otherwise': 'A' object cannot be converted to 'Pipeline'"),
        (([], len, "p", "p"), {"name": 3}, "argument 'name': 'int' object cannot be converted to 'str'"),
    ])
    def test_constructor_refusals_in_argument_order(self, args, kwargs, text):
        p = t.Pipeline([], "p")
        with pytest.raises(TypeError) as info:
            t.IfElsePass(*(p if a == "p" else a for a in args), **kwargs)
        assert str(info.value) == text

    def test_pipeline_passes_give_a_new_object_with_the_same_pass(self):
        then = t.Pipeline([t.MaxBiasAnalysis()], "t")
        ie = t.IfElsePass(["x"], len, then, t.Pipeline([], "o"), name="ie")
        p = t.Pipeline([ie], "p")
        first, second = p.passes[0], p.passes[0]
        assert type(first) is t.IfElsePass and first is not ie and first is not second
        assert repr(t.PassManager([first])) == repr(t.PassManager([ie]))
        assert str(t.PassManager([first])) == str(t.PassManager([ie]))


class TestTreeText:
    def test_both_branches_empty(self):
        assert str(t.PassManager([if_else(len)])) == f"PassManager\n{QUESTION} ie (empty)"

    def test_then_empty_clamps_its_widths(self):
        text = str(t.PassManager([if_else(len, otherwise=[B()])]))
        assert text.split("\n")[1:] == [f"{QUESTION} ie {DASH * 4}{CORNER}",
                                        f"   {LAST} {CHECK}  t     {CROSS} o",
                                        f"           {LAST} {GEAR}b"]

    def test_a_long_name_clamps_the_dashes(self):
        name = "n" * 24
        ie = if_else(len, then=[analysis("abcd")], name=name)  # W = len("🔎 abcd") = 9
        first = str(t.PassManager([ie])).split("\n")[1]
        assert first == f"{QUESTION} {name} {CORNER}"
        ie = if_else(len, then=[analysis("ab")], name=name)  # W = 6
        assert str(t.PassManager([ie])).split("\n")[1] == f"{QUESTION} {name} {CORNER}"

    def test_rows_marks_and_filling(self):
        inner = t.Pipeline([analysis("c")], "inner")
        ie = if_else(len, then=[analysis("a"), inner, analysis("\u4e2d")], otherwise=[B(), analysis("z")])
        # The lines of then: "🔎 a", "🛢️ inner", "  🔎 c", "🔎 中"; the widest has 13 bytes. The
        # magnifier and the CJK character take two columns, the drum one and U+FE0F none.
        assert str(t.PassManager([ie])).split("\n")[1:] == [
            f"{QUESTION} ie {DASH * 17}{CORNER}",
            f"   {LAST} {CHECK}  t{' ' * 8}     {CROSS} o{' ' * 9}",
            f"        {MID} {LENS}a{' ' * 9}  {MID} {GEAR}b",
            f"        {MID} {DRUM}inner{' ' * 6}  {LAST} {LENS}z",
            f"        {MID}   {LENS}c{' ' * 7}   ",
            f"        {LAST} {LENS}\u4e2d{' ' * 8}   ",
        ]

    def test_inside_a_pipeline_every_line_is_indented(self):
        ie = if_else(len, then=[A()], otherwise=[B()], name="if-else-0")
        ie_text = PART_EXAMPLE.replace("p1", "t ").replace("p2", "o ")
        outer = t.Pipeline([ie], "outer")
        assert repr(outer) == DRUM + "outer\n  " + ie_text.replace("\n", "\n  ")

    def test_later_changes_of_the_branches_are_seen(self):
        then = t.Pipeline([], "t")
        pm = t.PassManager([t.IfElsePass([], len, then, t.Pipeline([], "o"), name="ie")])
        assert str(pm) == f"PassManager\n{QUESTION} ie (empty)"
        then.add(A())
        assert str(pm).split("\n")[2] == f"   {LAST} {CHECK}  t {' ' * 5}{CROSS} o  "


class TestRuns:
    @pytest.mark.parametrize("condition, text", [
        (lambda c: 1, "Compilation Error: Error in if-else pass: Compilation Error: TypeError: "
                      "'int' object cannot be converted to 'bool'"),
        (lambda c: None, "Compilation Error: Error in if-else pass: Compilation Error: TypeError: "
                         "'NoneType' object cannot be converted to 'bool'"),
        (lambda c: np.int64(1), "Compilation Error: Error in if-else pass: Compilation Error: TypeError: "
                                "'int64' object cannot be converted to 'bool'"),
        (raise_no, "Compilation Error: Error in if-else pass: Compilation Error: ValueError: no"),
        (no_argument, "Compilation Error: Error in if-else pass: Compilation Error: TypeError: "
                      "no_argument() takes 0 positional arguments but 1 was given"),
    ])
    def test_condition_failures(self, condition, text):
        m = small_model()
        assert compilation_text([if_else(condition, then=[B()])], m) == text
        unchanged_and_usable(m)

    def test_a_failing_branch(self):
        m = small_model()
        ie = if_else(lambda c: False, otherwise=[t.Pipeline([failing("p")])])
        assert compilation_text([analysis("x"), ie], m) == (
            "Compilation Error: Error in if-else pass: Compilation Error: "
            "Error in transformation pass 'p': ValueError: boom")
        unchanged_and_usable(m)

    def test_a_condition_touching_the_given_model(self):
        m = small_model()
        text = compilation_text([if_else(lambda c: m.name == "m")], m)
        assert text.startswith("Compilation Error: Error in if-else pass: Compilation Error: "
                               "InternalPanicError: internal panic: ")
        unchanged_and_usable(m)

    @pytest.mark.parametrize("answer, ran", [(True, "t"), (False, "o"), (np.bool_(True), "t"),
                                             (np.bool_(False), "o")])
    def test_the_answer_picks_the_branch(self, answer, ran):
        ie = if_else(lambda c: answer, then=[analysis("t", value=1)], otherwise=[analysis("o", value=2)])
        ir = t.PassManager([ie]).run(small_model())
        assert ir.cache.get("ie").fulfilled_condition == (ran == "t")
        assert (ir.cache["t"], ir.cache["o"]) == ((1, None) if ran == "t" else (None, 2))

    @pytest.mark.parametrize("factor, branch", [(1, "small"), (10, "large")])
    def test_choosing_by_the_objective(self, factor, branch):
        with Environment() as env:
            a = Variable("a")
        m = Model("m", Sense.Min, env)
        m.set_objective(factor * a)
        ie = t.IfElsePass(["max-bias"], lambda c: c.max_bias().val > 5, t.Pipeline([analysis("large", value=1)]),
                          t.Pipeline([analysis("small", value=1)]))
        ir = t.PassManager([t.MaxBiasAnalysis(), ie]).run(m)
        assert ir.cache[branch] == 1 and ir.cache["large" if branch == "small" else "small"] is None

    def test_the_condition_gets_a_copy_of_the_cache(self):
        seen = []

        def condition(cache):
            seen.append(cache)
            return True

        ie = if_else(condition, then=[analysis("later", value=3)])
        ir = t.PassManager([analysis("x", value="found"), ie]).run(small_model())
        [cache] = seen
        assert type(cache) is t.AnalysisCache
        assert cache["x"] == "found" and cache["later"] is None and cache["ie"] is None
        assert ir.cache["later"] == 3

    def test_meta_analysis_passes_see_if_else_passes_as_new_objects(self):
        seen = []
        meta = type("M", (t.MetaAnalysisPass,), {"name": "mp", "requires": [],
                                                 "run": lambda self, passes, cache: seen.append(passes)})()
        ie = if_else(lambda c: True, then=[meta])
        t.PassManager([ie]).run(small_model())
        [[given]] = seen
        assert type(given) is t.IfElsePass and given is not ie
        assert str(t.PassManager([given])) == str(t.PassManager([ie]))

    def test_the_record_of_a_run_that_took_otherwise(self):
        ie = if_else(lambda c: False, then=[analysis("t1", value=1)],
                     otherwise=[analysis("o1", value=1), analysis("o2", value=2)])
        ir = t.PassManager([analysis("before", value=0), ie, analysis("after", value=3)]).run(small_model())
        record = ir.cache.get("ie")
        assert repr(record) == "IfElseInfo(fulfilled_condition=false)"
        assert record.fulfilled_condition is False
        assert type(record).__module__ == "orvane._core.transformations"
        assert repr(ir.cache.if_else_info()) == repr(record)
        assert type(ir.cache.if_else_info()) is type(record)
        assert [(e.pass_name, int(e.kind)) for e in ir.execution_log] == [("before", 1), ("ie", 3), ("after", 1)]
        keys = [line.split(": ")[0].strip() for line in repr(ir.cache).split("\n")]
        assert keys == ["before", "ie", "o1", "o2", "after"]

    def test_if_else_info_finds_the_last_record(self):
        first = if_else(lambda c: True, name="first")
        second = if_else(lambda c: False, name="second")
        ir = t.PassManager([first, second]).run(small_model())
        assert ir.cache.if_else_info().fulfilled_condition is False

    def test_dependencies(self):
        then_a = t.Pipeline([analysis("x2", requires=["a"])], "t")
        ie = t.IfElsePass(["x"], len, then_a, t.Pipeline([], "o"), name="ie")
        m = small_model()
        assert compilation_text([ie], m) == \
            "Compilation Error: Dependency issue: Pass 'ie' requires 'x', which is not satisfied."
        assert compilation_text([analysis("x"), ie], m) == \
            "Compilation Error: Dependency issue: Pass 'ie' requires 'a', which is not satisfied."
        ok = if_else(lambda c: True, then=[analysis("inner")])
        assert t.PassManager([ok, analysis("next", requires=["ie"])]).run(m) is not None
        assert compilation_text([ok, analysis("next", requires=["inner"])], m) == \
            "Compilation Error: Dependency issue: Pass 'next' requires 'inner', which is not satisfied."
        unchanged_and_usable(m)


class TestBackwards:
    def test_through_then(self):
        m = small_model()
        ie = t.IfElsePass([], lambda c: True, t.Pipeline([t.ChangeSensePass(Sense.Min)]), t.Pipeline([]), name="ie")
        pm = t.PassManager([ie])
        ir = pm.run(m)
        assert ir.model.sense == Sense.Min
        sol = Solution.from_dict({"a": 1, "b": 1}, model=ir.model)
        assert list(sol.obj_values) == [-3.0]
        back = pm.backwards(sol, ir)
        assert list(back.raw_energies) == [3.0]
        assert list(back.obj_values) == [3.0]

    def test_a_name_already_in_the_cache_keeps_its_value_and_nothing_walks_back(self):
        m = small_model()
        ie = t.IfElsePass([], lambda c: True, t.Pipeline([t.ChangeSensePass(Sense.Min)]), t.Pipeline([]), name="ie")
        pm = t.PassManager([analysis("ie", value="old"), ie])
        ir = pm.run(m)
        assert ir.cache.get("ie") == "old"
        sol = Solution.from_dict({"a": 1, "b": 1}, model=ir.model)
        back = pm.backwards(sol, ir)
        assert list(back.raw_energies) == [-3.0]
        assert list(back.obj_values) == [3.0]

    def test_only_the_branch_that_ran_walks_back(self):
        calls = []
        ie = if_else(lambda c: False, then=[recording("t1", calls)],
                     otherwise=[recording("o1", calls), recording("o2", calls)])
        pm = t.PassManager([recording("first", calls), ie])
        ir = pm.run(small_model())
        pm.backwards(Solution.from_dict({"a": 1, "b": 0}, model=ir.model), ir)
        assert calls == ["o2", "o1", "first"]


class TestNesting:
    def test_runs_logs_and_walks_back_through_both(self):
        calls = []
        inner = t.IfElsePass([], lambda c: c["x"] == 1, t.Pipeline([recording("deep", calls)]),
                             t.Pipeline([]), name="inner")
        outer = t.IfElsePass([], lambda c: True, t.Pipeline([analysis("x", value=1), inner], "branch"),
                             t.Pipeline([]), name="outer")
        pm = t.PassManager([outer])
        ir = pm.run(small_model())
        assert [(e.pass_name, int(e.kind)) for e in ir.execution_log] == [("outer", 3)]
        assert ir.cache.get("outer").fulfilled_condition and ir.cache.get("inner").fulfilled_condition
        keys = [line.split(": ")[0].strip() for line in repr(ir.cache).split("\n")]
        assert keys == ["outer", "x", "inner"]
        pm.backwards(Solution.from_dict({"a": 1, "b": 0}, model=ir.model), ir)
        assert calls == ["deep"]

    def test_a_failure_inside_the_inner_one(self):
        m = small_model()
        inner = t.IfElsePass([], lambda c: True, t.Pipeline([t.Pipeline([failing("p")])]), t.Pipeline([]))
        outer = t.IfElsePass([], lambda c: False, t.Pipeline([]), t.Pipeline([inner]))
        assert compilation_text([outer], m) == (
            "Compilation Error: Error in if-else pass: Compilation Error: Error in if-else pass: "
            "Compilation Error: Error in transformation pass 'p': ValueError: boom")
        unchanged_and_usable(m)


class TestDebugForm:
    @pytest.mark.parametrize("then_requires, shown", [([], '["x"]'), (["a"], '["x", "a"]')])
    def test_requires_and_the_full_form(self, then_requires, shown):
        condition = lambda c: True  # noqa: E731
        then = t.Pipeline([analysis("y", requires=then_requires)], "t")
        otherwise = t.Pipeline([], "o")
        ie = t.IfElsePass(["x"], condition, then, otherwise, name="ie")
        assert repr(t.PassManager([ie])) == (
            f"PassManager {{ passes: [IfElse(IfElsePass {{ requires: {shown}, "
            f"condition: PyCallback(Py({hex(id(condition))})), then: Py({hex(id(then))}), "
            f"otherwise: Py({hex(id(otherwise))}), name: \"ie\" }})] }}")

    def test_duplicates_stay(self):
        both = [analysis("y", requires=["a"])]
        ie = t.IfElsePass(["x"], len, t.Pipeline(both), t.Pipeline(list(both)), name="ie")
        assert 'requires: ["x", "a", "a"]' in repr(t.PassManager([ie]))

    def test_requires_are_read_once(self):
        then = t.Pipeline([], "t")
        ie = t.IfElsePass([], len, then, t.Pipeline([], "o"), name="ie")
        then.add(analysis("y", requires=["late"]))
        assert "requires: []" in repr(t.PassManager([ie]))


class TestCycles:
    def test_through_an_if_else_branch(self):
        p = t.Pipeline([analysis("a")], "p")
        before = repr(p), len(p), p.requires, p.satisfies
        for branches in ((p, t.Pipeline([])), (t.Pipeline([]), t.Pipeline([t.Pipeline([p])]))):
            with pytest.raises(ValueError) as info:
                p.add(t.IfElsePass([], len, *branches))
            assert str(info.value) == "pipeline 'p' cannot contain itself"
        assert (repr(p), len(p), p.requires, p.satisfies) == before

    def test_through_an_if_else_pass_nested_in_a_pipeline(self):
        p = t.Pipeline([], "p")
        q = t.Pipeline([t.IfElsePass([], len, t.Pipeline([]), p)], "q")
        with pytest.raises(ValueError) as info:
            p.add(q)
        assert str(info.value) == "pipeline 'p' cannot contain itself"
        p.add(t.IfElsePass([], len, t.Pipeline([]), t.Pipeline([])))
        assert len(p) == 1


class TestThreadsAndLifetimes:
    def test_use_from_another_thread_is_a_fatal_error(self):
        ie = if_else(len, then=[A()])
        for use in (lambda: t.PassManager([ie]), lambda: t.Pipeline([ie]), lambda: t.PassManager().add(ie)):
            error = in_thread(use)["error"]
            assert not isinstance(error, Exception)
            assert type(error).__name__ == "FatalError"
            assert str(error) == "IfElsePass is unsendable, but sent to another thread"
        assert len(t.Pipeline([ie]).passes) == 1

    def test_dropped_on_another_thread_is_reported(self, monkeypatch):
        seen = []
        monkeypatch.setattr(sys, "unraisablehook", seen.append)
        box = [if_else(len)]
        in_thread(box.clear)
        assert len(seen) == 1 and "dropped on another thread" in str(seen[0].exc_value)

    def test_the_pass_list_keeps_condition_and_branches_alive(self):
        marker = analysis("t", value=1)
        condition = lambda c: True  # noqa: E731
        refs = weakref.ref(marker), weakref.ref(condition)
        pm = t.PassManager([t.IfElsePass([], condition, t.Pipeline([marker]), t.Pipeline([]), name="ie")])
        del marker, condition
        gc.collect()
        assert all(r() is not None for r in refs)
        assert pm.run(small_model()).cache["t"] == 1
        del pm
        gc.collect()
        assert all(r() is None for r in refs)

    def test_a_condition_referring_to_its_pass_is_collected(self):
        box = {}
        condition = lambda c: box is not None  # noqa: E731
        box["ie"] = t.IfElsePass([], condition, t.Pipeline([]), t.Pipeline([]))
        box["pm"] = t.PassManager([box["ie"]])
        ref = weakref.ref(condition)
        del box, condition
        gc.collect()
        assert ref() is None
