"""Pipelines: named pass lists that run as one pass, their name
bookkeeping, the adapter that reads a Pipeline object afresh on every use,
and the refusal of pipelines that would contain themselves."""
import gc
import weakref

import pytest

import orvane._core as core
from orvane._core import Environment, Model, Sense, Solution, Variable
from orvane._core.errors import CompilationError

from child_python import run_child
from threads import in_thread

t = core.transformations
ActionType = t.ActionType
DRUM = "\U0001F6E2\ufe0f "


def small_model():
    with Environment() as env:
        a, b = Variable("a"), Variable("b")
    m = Model("m", Sense.Max, env)
    m.set_objective(a + 2 * b)
    return m


def analysis(name, requires=(), value=None):
    return type("A", (t.AnalysisPass,), {"name": name, "requires": list(requires),
                                         "run": lambda self, model, cache: value})()


def transformation(name, invalidates=(), requires=(), run=None, backwards=None):
    return type("T", (t.TransformationPass,), {
        "name": name, "invalidates": list(invalidates), "requires": list(requires),
        "run": run or (lambda self, model, cache: (model, ActionType.DidTransform)),
        "backwards": backwards or (lambda self, solution, cache: solution)})()


class NoName(t.AnalysisPass):
    def run(self, model, cache):
        return None


def state(p):
    return repr(p), len(p), sorted(p.requires), p.satisfies, p.name


class TestClass:
    def test_surface(self):
        assert t.Pipeline.__module__ == "builtins"
        assert t.Pipeline.__doc__ == ""
        assert t.Pipeline.__text_signature__ == "(passes, name=None)"
        assert t.Pipeline.clear.__text_signature__ == "($self)"
        assert t.Pipeline.add.__text_signature__ == "($self, pass)"
        with pytest.raises(TypeError):
            type("Sub", (t.Pipeline,), {})

    def test_default_names_in_a_fresh_process(self):
        script = (
            "import orvane._core as core\n"
            "t = core.transformations\n"
            "class NoName(t.AnalysisPass):\n"
            "    def run(self, m, c): return None\n"
            "for bad in ([5], ), ([], 3), ([NoName()], ):\n"
            "    try:\n"
            "        t.Pipeline(*bad)\n"
            "    except (TypeError, RuntimeError):\n"
            "        pass\n"
            "print(t.Pipeline([]).name, t.Pipeline([], 'p').name, t.Pipeline([]).name)\n"
        )
        out = run_child(script)
        assert out.stdout == "pipeline-0 p pipeline-2\n"

    def test_texts(self):
        empty = t.Pipeline([], "p")
        assert repr(empty) == str(empty) == DRUM + "p\n  "
        assert len(empty) == 0
        q = t.Pipeline([t.ChangeSensePass(Sense.Min), t.MaxBiasAnalysis()], "prep")
        assert str(q) == repr(q) == DRUM + "prep\n  \u2699\ufe0f change-sense\n  \U0001F50E max-bias"
        outer = t.Pipeline([t.Pipeline([t.ChangeSensePass(Sense.Min)], "inner")], "outer")
        assert repr(outer) == DRUM + "outer\n  " + DRUM + "inner\n    \u2699\ufe0f change-sense"
        assert "\n" not in repr(t.Pipeline([t.MaxBiasAnalysis()], "one")).split("\n  ", 1)[1]
        mp = type("M", (t.MetaAnalysisPass,), {"name": "mp", "run": lambda s, p, c: None})()
        assert str(t.PassManager([mp, t.MaxBiasAnalysis()])) == \
            "PassManager\n\U0001F9E0 mp\n  \n\U0001F50E max-bias"
        p = t.Pipeline([], "p")
        assert repr(t.PassManager([p])) == f"PassManager {{ passes: [Pipeline(Py({hex(id(p))}))] }}"

    def test_passes(self):
        a = analysis("a")
        change = t.ChangeSensePass(Sense.Min)
        inner = t.Pipeline([], "inner")
        p = t.Pipeline([a, change, inner])
        first, second = p.passes, p.passes
        assert first[0] is a and first[2] is inner
        assert type(first[1]) is t.ChangeSensePass and first[1] is not change and first[1] is not second[1]
        assert repr(first[1]) == repr(change)

    @pytest.mark.parametrize("make, start", [
        (lambda: t.Pipeline("abc"), "argument 'passes': "),
        (lambda: t.Pipeline(5), "argument 'passes': "),
        (lambda: t.Pipeline([5]), "argument 'passes': failed to extract enum AnyPass ("),
        (lambda: t.Pipeline([], 3), "argument 'name': "),
        (lambda: t.Pipeline([], name=b"p"), "argument 'name': "),
    ])
    def test_constructor_refusals(self, make, start):
        with pytest.raises(TypeError) as info:
            make()
        assert str(info.value).startswith(start)

    def test_add_refusals_leave_the_pipeline_unchanged(self):
        p = t.Pipeline([analysis("a")], "p")
        before = state(p)
        with pytest.raises(TypeError) as info:
            p.add(5)
        assert str(info.value).startswith("argument 'pass': failed to extract enum AnyPass (")
        with pytest.raises(RuntimeError) as info:
            p.add(NoName())
        assert str(info.value) == "NoName is not a valid AnalysisPass: must override 'name'"
        with pytest.raises(RuntimeError) as info:
            t.Pipeline([NoName()])
        assert str(info.value) == "NoName is not a valid AnalysisPass: must override 'name'"
        assert state(p) == before


class TestBookkeeping:
    def test_order_of_requirements(self):
        a, b = analysis("a"), analysis("b", requires=["a"])
        ab = t.Pipeline([a, b])
        assert ab.requires == [] and ab.satisfies == {"a", "b"}
        ba = t.Pipeline([b, a], "ba")
        assert ba.requires == ["a"] and ba.satisfies == {"a", "b"}
        with pytest.raises(CompilationError) as info:
            t.PassManager([ba]).run(small_model())
        assert str(info.value) == "Compilation Error: Dependency issue: Pass 'ba' requires 'a', which is not satisfied."
        assert t.PassManager([a, ba]).run(small_model()) is not None

    def test_invalidation(self):
        p = t.Pipeline([analysis("x"), transformation("t", invalidates=["x"])])
        assert p.satisfies == {"t"} and p.requires == []
        p.add(analysis("y", requires=["x", "t"]))
        assert p.requires == ["x"] and p.satisfies == {"t", "y"}

    def test_requires_keep_the_order_of_first_requirement(self):
        p = t.Pipeline([analysis("p1", requires=["c", "a"]), analysis("p2", requires=["b", "a", "d"])])
        assert p.requires == ["c", "a", "b", "d"]

    def test_clear_and_add(self):
        p = t.Pipeline([analysis("a", requires=["z"]), analysis("b")], "p")
        p.clear()
        assert len(p) == 0 and repr(p) == DRUM + "p\n  "
        assert p.requires == ["z"] and p.satisfies == {"a", "b"}
        p.add(analysis("c"))
        assert len(p) == 1 and p.satisfies == {"a", "b", "c"}
        assert p.clear() is None

    def test_nested_pipelines_count_as_added(self):
        inner = t.Pipeline([analysis("a")], "inner")
        outer = t.Pipeline([inner], "outer")
        assert outer.satisfies == {"a", "inner"}
        inner.add(analysis("b", requires=["q"]))
        assert outer.satisfies == {"a", "inner"} and outer.requires == []
        assert repr(outer) == DRUM + "outer\n  " + DRUM + "inner\n    \U0001F50E a\n    \U0001F50E b"
        assert t.PassManager([outer]).run(small_model()).cache["b"] is None


class TestRuns:
    def test_one_log_entry_with_the_nested_log(self):
        p = t.Pipeline([analysis("a", value=1), analysis("b", value=2)], "p")
        ir = t.PassManager([p]).run(small_model())
        [entry] = ir.execution_log
        assert entry.pass_name == "p" and int(entry.kind) == 4
        assert ir.cache["a"] == 1 and ir.cache["b"] == 2 and ir.cache["p"] is None

    def test_later_changes_are_seen(self):
        p = t.Pipeline([], "p")
        pm = t.PassManager([p])
        assert pm.run(small_model()).cache["a"] is None
        p.add(analysis("a", value="seen"))
        assert pm.run(small_model()).cache["a"] == "seen"
        assert str(pm) == "PassManager\n" + DRUM + "p\n  \U0001F50E a"

    def test_transformations_inside(self):
        p = t.Pipeline([t.ChangeSensePass(Sense.Min), t.MaxBiasAnalysis()], "prep")
        ir = t.PassManager([p]).run(small_model())
        assert ir.model.sense == Sense.Min and str(ir.model.objective) == "-a - 2 * b"
        assert ir.cache.max_bias().val == 2.0

    def test_backwards_in_reverse(self):
        calls = []

        def back(name):
            def backwards(self, solution, cache):
                calls.append(name)
                return solution
            return backwards

        inner = t.Pipeline([transformation("b", backwards=back("b"))], "P")
        pm = t.PassManager([transformation("a", backwards=back("a")), inner])
        ir = pm.run(small_model())
        sol = Solution.from_dict({"a": 1, "b": 0}, model=ir.model)
        assert list(pm.backwards(sol, ir).obj_values) == [1.0]
        assert calls == ["b", "a"]

    def test_a_failing_pass_inside(self):
        def run(self, model, cache):
            raise ValueError("boom")

        m = small_model()
        p = t.Pipeline([t.Pipeline([transformation("p", run=run)])])
        with pytest.raises(CompilationError) as info:
            t.PassManager([p]).run(m)
        assert str(info.value) == "Compilation Error: Error in transformation pass 'p': ValueError: boom"
        assert str(m.objective) == "a + 2 * b" and m.sense == Sense.Max

    def test_a_pass_adding_to_its_pipeline_during_a_run(self):
        box = {}

        def run(self, model, cache):
            box["p"].add(analysis("late", value=1))
            return model, ActionType.DidTransform

        box["p"] = p = t.Pipeline([transformation("t", run=run)], "p")
        pm = t.PassManager([p])
        assert pm.run(small_model()).cache["late"] is None
        assert len(p) == 2
        assert pm.run(small_model()).cache["late"] == 1
        box.clear()

    def test_meta_analysis_passes_inside_see_the_top_level_list(self):
        seen = []
        mp = type("M", (t.MetaAnalysisPass,), {"name": "mp",
                                               "run": lambda self, passes, cache: seen.append(passes)})()
        first = analysis("first")
        inner = t.Pipeline([mp], "inner")
        t.PassManager([first, inner]).run(small_model())
        [passes] = seen
        assert passes[0] is first and passes[1] is inner

    def test_a_reader_blocks_add_and_clear(self):
        box = {}

        class Sneaky(t.AnalysisPass):
            @property
            def name(self):
                for change in (lambda: box["p"].add(t.MaxBiasAnalysis()), box["p"].clear):
                    try:
                        change()
                    except RuntimeError as e:
                        box.setdefault("errors", []).append(str(e))
                return "s"

            def run(self, model, cache):
                return None

        box["p"] = p = t.Pipeline([], "p")
        p.add(Sneaky())
        box["errors"] = []
        assert repr(p) == DRUM + "p\n  \U0001F50E s"
        assert box["errors"] == ["Already borrowed", "Already borrowed"]
        assert len(p) == 1
        box.clear()


class TestFatalErrors:
    def test_unreadable_name_in_a_member(self):
        class BadName(t.AnalysisPass):
            name = property(lambda self: 5)

            def run(self, model, cache):
                return None

        p = t.Pipeline([analysis("a")], "p")
        before = state(p)
        for call in (lambda: p.add(BadName()), lambda: t.Pipeline([BadName()])):
            try:
                call()
            except Exception:  # noqa: BLE001
                pytest.fail("a fatal error is no Exception")
            except BaseException as e:  # noqa: B036
                assert type(e).__name__ == "FatalError"
                assert str(e).startswith("no 'name' method: ")
        assert state(p) == before
        p.add(analysis("b"))
        assert len(p) == 2

    def test_a_fatal_error_inside_a_pass_stays_fatal(self):
        class BadName(t.AnalysisPass):
            name = property(lambda self: 5)

            def run(self, model, cache):
                return None

        def run(self, model, cache):
            t.Pipeline([BadName()])

        m = small_model()
        with pytest.raises(core.errors.InternalPanicError) as info:
            t.PassManager([analysis("p"), type("R", (t.AnalysisPass,), {"name": "r", "run": run})()]).run(m)
        assert str(info.value).startswith("internal panic: no 'name' method: ")
        assert str(m.objective) == "a + 2 * b"

    def test_thread_binding(self):
        p = t.Pipeline([analysis("a")], "p")
        for use in (lambda: p.requires, lambda: repr(p), lambda: p.add(t.MaxBiasAnalysis())):
            error = in_thread(use)["error"]
            assert not isinstance(error, Exception)
            assert str(error) == "Pipeline is unsendable, but sent to another thread"
        assert len(p) == 1


class TestCycles:
    def test_direct(self):
        p = t.Pipeline([analysis("a")], "p")
        before = state(p)
        with pytest.raises(ValueError) as info:
            p.add(p)
        assert str(info.value) == "pipeline 'p' cannot contain itself"
        assert state(p) == before

    def test_through_other_pipelines(self):
        a, b, c = t.Pipeline([], "a"), t.Pipeline([], "b"), t.Pipeline([], "c")
        a.add(b)
        with pytest.raises(ValueError) as info:
            b.add(a)
        assert str(info.value) == "pipeline 'b' cannot contain itself"
        b.add(c)
        with pytest.raises(ValueError) as info:
            c.add(a)
        assert str(info.value) == "pipeline 'c' cannot contain itself"
        with pytest.raises(ValueError):
            c.add(t.Pipeline([t.Pipeline([b])]))
        assert repr(a) == DRUM + "a\n  " + DRUM + "b\n    " + DRUM + "c\n      "
        assert len(c) == 0
        assert t.PassManager([a]).run(small_model()).execution_log[0].pass_name == "a"
        a.add(c)  # the same pipeline twice is no cycle
        assert len(a) == 2


class TestGarbageCollection:
    def test_a_pass_referring_to_its_pipeline_is_collected(self):
        p = analysis("a")
        pipeline = t.Pipeline([p])
        p.pipeline = pipeline
        manager = t.PassManager([pipeline])
        p.manager = manager
        ref = weakref.ref(p)
        del p, pipeline, manager
        gc.collect()
        assert ref() is None
