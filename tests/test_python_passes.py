"""Passes written in Python: the base classes AnalysisPass,
TransformationPass, MetaAnalysisPass and BasePass, the override check, and
analysis, transformation and meta-analysis passes run by a PassManager."""
import gc
import weakref

import pytest

import orvane._core as core
from orvane._core import Environment, Model, Sense, Solution, Variable
from orvane._core.errors import CompilationError, InternalPanicError

t = core.transformations
ActionType = t.ActionType


class Boom(Exception):
    def __str__(self):
        raise RuntimeError("no text")


def small_model():
    """Minimise a + 2b over binaries a, b subject to a + b >= 1."""
    with Environment() as env:
        a, b = Variable("a"), Variable("b")
    m = Model("m", Sense.Min, env)
    m.set_objective(a + 2 * b)
    m.add_constraint(a + b >= 1, "c")
    return m


def cache_object():
    return t.PassManager().run(small_model()).cache


def analysis(name="p", run=lambda self, model, cache: None, **members):
    """A new AnalysisPass subclass with `name` as a class attribute."""
    return type("P", (t.AnalysisPass,), {"name": name, "run": run, **members})


def transformation(name="t", run=lambda self, model, cache: (model, ActionType.DidTransform),
                   backwards=lambda self, solution, cache: solution, **members):
    return type("T", (t.TransformationPass,), {"name": name, "run": run, "backwards": backwards, **members})


def meta(name="mp", run=lambda self, pipeline, cache: None, **members):
    return type("M", (t.MetaAnalysisPass,), {"name": name, "run": run, **members})


def compilation_text(passes, model):
    with pytest.raises(CompilationError) as info:
        t.PassManager(passes).run(model)
    return str(info.value)


def panic_text(call):
    with pytest.raises(InternalPanicError) as info:
        call()
    return str(info.value)


def still_usable(m):
    """The model can be read and changed, and a manager runs on it."""
    assert str(m.objective) == "a + 2 * b"
    m.set_objective(m.objective + 0)
    assert t.PassManager([t.MaxBiasAnalysis()]).run(m).cache.max_bias().val == 2.0


class TestBaseClasses:
    @pytest.mark.parametrize("cls", [t.AnalysisPass, t.TransformationPass, t.MetaAnalysisPass])
    def test_surface(self, cls):
        assert cls.__module__ == "builtins"
        assert cls.__text_signature__ == "(*args, **kwargs)"
        assert cls.__doc__ == ""
        assert type(cls(1, 2, k=3)) is cls
        assert cls().requires == []
        with pytest.raises(NotImplementedError) as info:
            cls().name
        assert str(info.value) == "'name' property is not implemented."
        with pytest.raises(AttributeError):
            cls().requires = ["x"]

    def test_base_pass(self):
        assert t.BasePass.__module__ == "builtins"
        assert t.BasePass.__doc__ is None
        with pytest.raises(TypeError) as info:
            t.BasePass()
        assert str(info.value) == "No constructor defined for BasePass"
        sub = type("B", (t.BasePass,), {})
        with pytest.raises(TypeError) as info:
            sub()
        assert str(info.value) == "No constructor defined for B"

    def test_subclasses(self):
        class P(t.AnalysisPass):
            name = "p"

            def __init__(self, level, *, extra=None):
                self.level = level

        p = P(3, extra=1)
        assert p.name == "p" and p.level == 3 and p.__dict__ == {"level": 3}
        assert t.TransformationPass().invalidates == []

    def test_default_members_check_their_arguments_first(self):
        m, cache = small_model(), cache_object()
        sol = Solution.from_dict({"a": 1, "b": 0}, model=m)
        cases = [
            (lambda: t.AnalysisPass().run(m, cache), "'run' method is not implemented."),
            (lambda: t.TransformationPass().run(model=m, cache=cache), "'run' method is not implemented."),
            (lambda: t.TransformationPass().backwards(sol, cache), "'backwards' method is not implemented."),
            (lambda: t.MetaAnalysisPass().run([], cache), "'run' method is not implemented."),
            (lambda: t.MetaAnalysisPass().run([t.MaxBiasAnalysis(), t.AnalysisPass()], cache),
             "'run' method is not implemented."),
        ]
        for call, text in cases:
            with pytest.raises(NotImplementedError) as info:
                call()
            assert str(info.value) == text
        refusals = [
            (lambda: t.AnalysisPass().run(5, cache), "model"),
            (lambda: t.AnalysisPass().run(m, {}), "cache"),
            (lambda: t.TransformationPass().backwards(m, cache), "solution"),
            (lambda: t.MetaAnalysisPass().run("abc", cache), "pipeline"),
            (lambda: t.MetaAnalysisPass().run([5], cache), "pipeline"),
            (lambda: t.MetaAnalysisPass().run([], None), "cache"),
        ]
        for call, argument in refusals:
            with pytest.raises(TypeError) as info:
                call()
            assert str(info.value).startswith(f"argument '{argument}': ")
        with pytest.raises(TypeError):
            t.AnalysisPass().run(m)


class TestOverrideCheck:
    @pytest.mark.parametrize("base, members, text", [
        (t.AnalysisPass, {"run": lambda self, m, c: None},
         "NoName is not a valid AnalysisPass: must override 'name'"),
        (t.AnalysisPass, {}, "NoName is not a valid AnalysisPass: must override 'name'"),
        (t.AnalysisPass, {"name": "n"}, "NoName is not a valid AnalysisPass: must override 'run'"),
        (t.TransformationPass, {"name": "n", "run": lambda self, m, c: m},
         "NoName is not a valid TransformationPass: must override 'backwards'"),
        (t.MetaAnalysisPass, {"name": "n"}, "NoName is not a valid AnalysisPass: must override 'run'"),
    ])
    def test_missing_overrides(self, base, members, text):
        cls = type("NoName", (base,), members)
        for hand_over in [lambda p: t.PassManager([p]), lambda p: t.PassManager().add(p)]:
            with pytest.raises(RuntimeError) as info:
                hand_over(cls())
            assert type(info.value) is RuntimeError
            assert str(info.value) == text

    @pytest.mark.parametrize("cls, text", [
        (t.AnalysisPass, "AnalysisPass is not a valid AnalysisPass: must override 'name'"),
        (t.TransformationPass, "TransformationPass is not a valid TransformationPass: must override 'name'"),
        (t.MetaAnalysisPass, "MetaAnalysisPass is not a valid AnalysisPass: must override 'name'"),
    ])
    def test_instances_of_the_base_classes(self, cls, text):
        with pytest.raises(RuntimeError) as info:
            t.PassManager([cls()])
        assert str(info.value) == text

    def test_what_counts_as_an_override(self):
        class Named(t.AnalysisPass):
            @property
            def name(self):
                return "named"

        class Inherits(Named):
            def run(self, model, cache):
                return None

        class InstanceOnly(t.AnalysisPass):
            def __init__(self):
                self.run = lambda model, cache: None

            name = "i"

        assert str(t.PassManager([Inherits()])) == "PassManager\n\U0001F50E named"
        with pytest.raises(RuntimeError) as info:
            t.PassManager([InstanceOnly()])
        assert str(info.value) == "InstanceOnly is not a valid AnalysisPass: must override 'run'"

    def test_a_refused_pass_adds_nothing(self):
        good, bad = analysis()(), type("NoName", (t.AnalysisPass,), {})()
        pm = t.PassManager([t.MaxBiasAnalysis()])
        before = str(pm)
        with pytest.raises(RuntimeError):
            pm.add(bad)
        with pytest.raises(RuntimeError):
            t.PassManager([good, bad])
        assert str(pm) == before

    def test_a_failing_class_lookup_is_raised_unchanged(self):
        class Odd(t.AnalysisPass):
            name = "odd"

            def run(self, model, cache):
                return None

            @property
            def __class__(self):
                raise KeyError("no class")

        with pytest.raises(KeyError):
            t.PassManager([Odd()])


class TestAnalysisPasses:
    @pytest.mark.parametrize("answer", [0, [], "text", None])
    def test_answers(self, answer):
        kept = answer if answer is not None else object()
        ir = t.PassManager([analysis(run=lambda self, m, c: answer)()]).run(small_model())
        [entry] = ir.execution_log
        assert entry.pass_name == "p"
        if answer is None:
            assert int(entry.kind) == 5 and repr(ir.cache) == "" and ir.cache["p"] is None
        else:
            assert int(entry.kind) == 1 and ir.cache["p"] is answer and ir.cache.get("p") is answer
        del kept

    def test_arguments_are_private_copies(self):
        seen = {}

        def run(self, model, cache):
            seen["model"], seen["cache"] = model, cache
            model.set_objective(model.objective * 5)
            model.add_variable("fresh")
            return model.name

        m = small_model()
        pm = t.PassManager([t.MaxBiasAnalysis(), analysis(run=run)(), t.MaxBiasAnalysis()])
        ir = pm.run(m)
        assert ir.cache["p"] == "m"
        assert ir.cache.max_bias().val == 2.0
        assert str(ir.model.objective) == "a + 2 * b"
        assert "fresh" in ir.model.environment and "fresh" not in m.environment
        assert str(m.objective) == "a + 2 * b"
        assert seen["cache"].max_bias().val == 2.0
        still_usable(m)

    def test_a_raise_is_a_compilation_error(self):
        def fail(self, model, cache):
            raise ValueError("no")

        m = small_model()
        assert compilation_text([analysis(run=fail)()], m) == \
            "Compilation Error: Error in analysis pass 'p': ValueError: no"
        still_usable(m)

    def test_an_exception_without_text(self):
        def fail(self, model, cache):
            raise Boom()

        assert compilation_text([analysis(run=fail)()], small_model()) == \
            "Compilation Error: Error in analysis pass 'p': Boom: <exception str() failed>"

    def test_cache_text_of_stored_objects(self):
        class Loud:
            def __repr__(self):
                raise ArithmeticError("no repr")

        ir = t.PassManager([analysis(run=lambda self, m, c: Loud())()]).run(small_model())
        with pytest.raises(ArithmeticError):
            repr(ir.cache)
        two = t.PassManager([analysis("é", run=lambda self, m, c: 1)(),
                             analysis("ab", run=lambda self, m, c: 2)()]).run(small_model())
        assert repr(two.cache) == "  é: 1\n ab: 2"

    def test_members_read_anew(self):
        class Counting(t.AnalysisPass):
            reads = 0

            @property
            def name(self):
                Counting.reads += 1
                return f"n{Counting.reads}"

            def run(self, model, cache):
                return 1

        p = Counting()
        pm = t.PassManager([p])
        assert str(pm) == "PassManager\n\U0001F50E n1"
        assert str(pm) == "PassManager\n\U0001F50E n2"
        assert ir_keys(pm.run(small_model())) != ["n1"]


def ir_keys(ir):
    return [e.pass_name for e in ir.execution_log]


class Names:
    """A sequence of one name whose length ("len") or item ("item") raises `error`."""

    def __init__(self, error, at):
        self.error, self.at = error, at

    def __len__(self):
        if self.at == "len":
            raise self.error
        return 1

    def __getitem__(self, i):
        if self.at == "item":
            raise self.error
        return "a"


class ItemsOnly:
    """A sequence with no length."""

    def __getitem__(self, i):
        return "a"


def raiser(error):
    def raise_it(*args):
        raise error
    return raise_it


# A member whose reading raises `error` in the pass's own code.
MEMBER_ERRORS = {
    "name property": lambda error: analysis(name=property(raiser(error))),
    "requires property": lambda error: analysis(requires=property(raiser(error))),
    "__len__ of requires": lambda error: analysis(requires=Names(error, "len")),
    "__getitem__ of requires": lambda error: analysis(requires=Names(error, "item")),
    "invalidates property": lambda error: transformation(invalidates=property(raiser(error))),
}


def run_on_a_model(p):
    m = small_model()
    try:
        t.PassManager([p]).run(m)
    finally:
        still_usable(m)


def add_to_a_pipeline(p):
    pipeline = t.Pipeline([analysis("a")()], "p")
    try:
        pipeline.add(p)
    finally:
        assert len(pipeline) == 1 and sorted(pipeline.satisfies) == ["a"]


# Calls that read every member of a pass: guarded and unguarded ones.
MEMBER_READERS = {"PassManager.run": run_on_a_model, "Pipeline()": lambda p: t.Pipeline([p]),
                  "Pipeline.add": add_to_a_pipeline}


class TestMemberShapes:
    @pytest.mark.parametrize("members, start", [
        ({"name": property(lambda self: 5)}, "internal panic: no 'name' method: "),
        ({"name": property(lambda self: self.missing)}, "internal panic: no 'name' method: AttributeError: "),
        ({"requires": "a"}, "internal panic: no 'requires' method: "),
        ({"requires": {"a"}}, "internal panic: no 'requires' method: "),
        ({"requires": ["a", 5]}, "internal panic: no 'requires' method: "),
        ({"requires": (x for x in ["a"])}, "internal panic: no 'requires' method: "),
        ({"requires": ItemsOnly()}, "internal panic: no 'requires' method: TypeError: object of type 'ItemsOnly' "),
    ])
    def test_unreadable_members_are_fatal(self, members, start):
        m = small_model()
        cls = analysis(**members)
        assert panic_text(lambda: t.PassManager([cls()]).run(m)).startswith(start)
        still_usable(m)

    @pytest.mark.parametrize("reader", list(MEMBER_READERS))
    @pytest.mark.parametrize("member", list(MEMBER_ERRORS))
    def test_an_error_raised_reading_a_member_propagates_unchanged(self, member, reader, capfd):
        error = ZeroDivisionError("division by zero in the pass")
        with pytest.raises(ZeroDivisionError) as caught:
            MEMBER_READERS[reader](MEMBER_ERRORS[member](error)())
        assert caught.value is error
        assert capfd.readouterr().err == ""

    def test_the_text_of_a_manager_raises_the_error_of_a_name(self):
        error = LookupError("no name today")
        pm = t.PassManager([MEMBER_ERRORS["name property"](error)()])
        with pytest.raises(LookupError) as caught:
            str(pm)
        assert caught.value is error
        assert repr(pm).startswith("PassManager { passes: [Analysis(Py(0x")

    def test_name_as_a_method(self):
        class Method(t.AnalysisPass):
            def name(self):
                return "p"

            def run(self, model, cache):
                return None

        m = small_model()
        pm = t.PassManager([Method()])
        assert panic_text(lambda: pm.run(m)).startswith("internal panic: no 'name' method")
        assert panic_text(lambda: str(pm)).startswith("internal panic: no 'name' method")
        assert repr(pm).startswith("PassManager { passes: [Analysis(Py(0x")
        still_usable(m)

    @pytest.mark.parametrize("invalidates", ["x", {"x"}, 5])
    def test_unreadable_invalidates(self, invalidates):
        m = small_model()
        cls = transformation(invalidates=invalidates)
        assert panic_text(lambda: t.PassManager([cls()]).run(m)).startswith(
            "internal panic: no 'invalidates' method: ")
        still_usable(m)

    def test_sequences_of_names(self):
        first = analysis("a")()
        second = analysis("b", requires=("a", "a"))()
        third = transformation("c", requires=["b"], invalidates=("a",))()
        ir = t.PassManager([first, second, third]).run(small_model())
        assert ir_keys(ir) == ["a", "b", "c"]
        assert compilation_text([third, second], small_model()) == \
            "Compilation Error: Dependency issue: Pass 'c' requires 'b', which is not satisfied."

    def test_dependencies_are_checked_before_any_pass_runs(self):
        ran = []
        first = analysis("first", run=lambda self, m, c: ran.append(1))()
        needs = analysis("b", requires=["a"], run=lambda self, m, c: ran.append(2))()
        assert compilation_text([first, needs], small_model()) == \
            "Compilation Error: Dependency issue: Pass 'b' requires 'a', which is not satisfied."
        assert ran == []


class TestTransformationPasses:
    def test_changed_in_place(self):
        def run(self, model, cache):
            model.set_objective(model.objective * 3)
            return model, ActionType.DidTransform

        m = small_model()
        ir = t.PassManager([transformation(run=run)()]).run(m)
        assert str(ir.model.objective) == "3 * a + 6 * b"
        assert int(ir.execution_log[0].kind) == 0
        assert str(m.objective) == "a + 2 * b"

    @pytest.mark.parametrize("answer, kind, stored", [
        (lambda m: (m, ActionType.DidTransform), 0, None),
        (lambda m: (m, ActionType.DidTransform, None), 0, None),
        (lambda m: (m, ActionType.DidTransform, "found"), 2, "found"),
        (lambda m: t.TransformationOutcome(m, ActionType.DidTransform, "found"), 2, "found"),
        (lambda m: t.TransformationOutcome.nothing(m), 5, None),
        (lambda m: (m, ActionType.DidNothing, "dropped"), 5, None),
    ])
    def test_answer_forms(self, answer, kind, stored):
        def run(self, model, cache):
            model.set_objective(model.objective + 1)
            return answer(model)

        ir = t.PassManager([transformation(run=run)()]).run(small_model())
        assert int(ir.execution_log[0].kind) == kind
        assert ir.cache["t"] == stored
        assert str(ir.model.objective) == "a + 2 * b + 1"

    def test_a_model_of_its_own(self):
        def run(self, model, cache):
            return Model("fresh", Sense.Max, model.environment), ActionType.DidTransform

        ir = t.PassManager([transformation(run=run)()]).run(small_model())
        assert ir.model.name == "fresh" and ir.model.sense == Sense.Max

    @pytest.mark.parametrize("answer", [lambda m: [m, ActionType.DidTransform], lambda m: m])
    def test_an_answer_of_no_form(self, answer):
        text = compilation_text([transformation(run=lambda self, model, cache: answer(model))()], small_model())
        assert text.startswith(
            "Compilation Error: Error in transformation pass 't': TypeError: failed to extract enum "
            "PyTransformationOutcome ('Structured | Tuple2 | Tuple3')\n- variant Structured (Structured): ")
        assert text.count("\n- variant ") == 3
        assert "\n- variant Tuple2 (Tuple2): " in text and "\n- variant Tuple3 (Tuple3): " in text

    @pytest.mark.parametrize("keep", [
        lambda self, model: setattr(self, "kept", model),
        lambda self, model: setattr(self, "kept", (model, ActionType.DidTransform)),
    ])
    def test_a_kept_model_leaks(self, keep):
        def run(self, model, cache):
            keep(self, model)
            return model, ActionType.DidTransform

        m = small_model()
        text = compilation_text([transformation(run=run)()], m)
        assert text == ("Compilation Error: Error in transformation pass 't': "
                        "Model reference leaked out of transformation scope.")
        still_usable(m)

    def test_unexpected_action(self):
        m = small_model()
        cls = transformation(run=lambda self, model, cache: (model, ActionType.DidAnalysis))
        pm = t.PassManager([cls()])
        assert panic_text(lambda: pm.run(m)) == "internal panic: unexpected action type from TransformationPass!"
        still_usable(m)
        pm.add(t.MaxBiasAnalysis())  # the manager's borrow was released
        assert str(pm) == "PassManager\n\u2699\ufe0f t\n\U0001F50E max-bias"

    def test_a_raise(self):
        def run(self, model, cache):
            raise ValueError("boom")

        m = small_model()
        assert compilation_text([transformation(run=run)()], m) == \
            "Compilation Error: Error in transformation pass 't': ValueError: boom"
        still_usable(m)


class TestBackwards:
    def run_and_back(self, backwards):
        pm = t.PassManager([transformation(backwards=backwards)()])
        ir = pm.run(small_model())
        sol = Solution.from_dict({"a": 1, "b": 0}, model=ir.model)
        return pm, ir, sol

    def test_changed_in_place(self):
        def run(self, model, cache):
            model.add_variable("z")
            return model, ActionType.DidTransform

        def backwards(self, solution, cache):
            assert isinstance(cache, t.AnalysisCache)
            solution.remove_var("z")
            return solution

        pm = t.PassManager([transformation(run=run, backwards=backwards)()])
        ir = pm.run(small_model())
        sol = Solution.from_dict({"a": 1, "b": 0, "z": 1}, model=ir.model)
        back = pm.backwards(sol, ir)
        assert back.variable_names == ["a", "b"]
        assert list(back.obj_values) == [1.0]
        assert sol.variable_names == ["a", "b", "z"]

    @pytest.mark.parametrize("backwards, message", [
        (lambda self, s, c: None, "TypeError: 'NoneType' object cannot be converted to 'Solution'"),
        (lambda self, s, c: setattr(self, "kept", s) or s, "Solution reference leaked out of backwards scope."),
        (lambda self, s, c: 1 / 0, "ZeroDivisionError: division by zero"),
    ])
    def test_failures_are_fatal(self, backwards, message):
        pm, ir, sol = self.run_and_back(backwards)
        text = panic_text(lambda: pm.backwards(sol, ir))
        assert text.startswith("internal panic: ")
        assert text.endswith(f'TransformationPassError("t", "{message}")')
        assert list(sol.obj_values) == [1.0]
        assert sol.variable_names == ["a", "b"]
        assert list(t.PassManager().backwards(sol, ir).obj_values) == [1.0]

    def test_only_transformations_that_did_something_walk_back(self):
        calls = []

        def backwards(self, solution, cache):
            calls.append(self.name)
            return solution

        did = transformation("did", backwards=backwards)()
        idle = transformation("idle", run=lambda self, m, c: t.TransformationOutcome.nothing(m),
                              backwards=backwards)()
        pm = t.PassManager([did, idle, transformation("last", backwards=backwards)()])
        ir = pm.run(small_model())
        pm.backwards(Solution.from_dict({"a": 1, "b": 0}, model=ir.model), ir)
        assert calls == ["last", "did"]


class TestMetaAnalysisPasses:
    def test_receives_the_top_level_list(self):
        seen = []

        def run(self, pipeline, cache):
            seen.append(pipeline)
            return len(pipeline)

        mp = meta(run=run)()
        p = analysis()()
        pm = t.PassManager([p, mp, t.MaxBiasAnalysis(), t.ChangeSensePass(Sense.Max)])
        ir = pm.run(small_model())
        assert ir.cache["mp"] == 4 and int(ir.execution_log[1].kind) == 1
        [passes] = seen
        assert passes[0] is p and passes[1] is mp
        assert type(passes[2]) is t.MaxBiasAnalysis
        assert repr(passes[3]) == 'ChangeSensePass(sense=Max, name="change-sense")'
        pm.run(small_model())
        assert seen[1][2] is not passes[2]

    def test_a_raise(self):
        def run(self, pipeline, cache):
            raise ValueError("meta")

        assert compilation_text([meta(run=run)()], small_model()) == \
            "Compilation Error: Error in meta-analysis pass 'mp': ValueError: meta"

    def test_texts(self):
        pm = t.PassManager([meta()(), t.MaxBiasAnalysis()])
        assert str(pm) == "PassManager\n\U0001F9E0 mp\n  \n\U0001F50E max-bias"
        assert repr(pm).startswith("PassManager { passes: [MetaAnalysis(Py(0x")


class TestSharing:
    def test_one_instance_in_two_managers(self):
        class Counter(t.AnalysisPass):
            name = "count"

            def run(self, model, cache):
                self.runs = getattr(self, "runs", 0) + 1
                return self.runs

        p = Counter()
        first, second = t.PassManager([p]), t.PassManager()
        second.add(p)
        assert first.run(small_model()).cache["count"] == 1
        assert second.run(small_model()).cache["count"] == 2
        assert p.runs == 2
        assert repr(first) == repr(second) == f"PassManager {{ passes: [Analysis(Py({hex(id(p))}))] }}"


class TestLocks:
    def test_touching_the_given_model(self):
        m = small_model()

        def run(self, model, cache):
            return m.name

        text = compilation_text([analysis(run=run)()], m)
        assert text.startswith(
            "Compilation Error: Error in analysis pass 'p': InternalPanicError: internal panic: ")
        still_usable(m)

    def test_touching_the_given_solution(self):
        box = {}

        def backwards(self, solution, cache):
            box["sol"].obj_values
            return solution

        pm = t.PassManager([transformation(backwards=backwards)()])
        ir = pm.run(small_model())
        box["sol"] = sol = Solution.from_dict({"a": 1, "b": 0}, model=ir.model)
        text = panic_text(lambda: pm.backwards(sol, ir))
        assert "InternalPanicError: internal panic: " in text
        assert list(sol.obj_values) == [1.0]

    def test_adding_to_the_running_manager(self):
        box = {}

        def run(self, model, cache):
            box["pm"].add(t.MaxBiasAnalysis())

        box["pm"] = pm = t.PassManager([analysis(run=run)()])
        with pytest.raises(CompilationError) as info:
            pm.run(small_model())
        assert str(info.value) == "Compilation Error: Error in analysis pass 'p': RuntimeError: Already borrowed"
        assert str(pm) == "PassManager\n\U0001F50E p"
        pm.add(t.MaxBiasAnalysis())
        assert str(pm) == "PassManager\n\U0001F50E p\n\U0001F50E max-bias"
        box.clear()

    def test_running_the_same_manager_again_inside_a_pass(self):
        box = {}

        def run(self, model, cache):
            return str(box["pm"].run(model).cache)

        box["pm"] = pm = t.PassManager([t.MaxBiasAnalysis(), analysis("inner", run=lambda s, m, c: 1)()])
        outer = t.PassManager([analysis(run=run)()])
        assert outer.run(small_model()).cache["p"] == " max-bias: MaxBias(val=2.0)\n    inner: 1"
        box.clear()


class TestGarbageCollection:
    @pytest.mark.parametrize("make", [analysis(), transformation(), meta()])
    def test_a_pass_referring_to_its_manager_is_collected(self, make):
        p = make()
        pm = t.PassManager([p])
        p.manager = pm
        ref = weakref.ref(p)
        del p, pm
        gc.collect()
        assert ref() is None

    def test_a_stored_value_referring_to_its_ir_is_collected(self):
        class Value:
            pass

        value = Value()
        ir = t.PassManager([analysis(run=lambda self, m, c: value)()]).run(small_model())
        value.ir = ir
        ref = weakref.ref(value)
        del value, ir
        gc.collect()
        assert ref() is None
