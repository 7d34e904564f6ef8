"""The pass framework from Python: PassManager, ChangeSensePass and
MaxBiasAnalysis, the pass union, runs, walking solutions back and the
binding of managers to their thread."""
import math
import sys

import pytest

import orvane._core as core
from orvane._core import Environment, Model, Sense, Solution, Variable, Vtype
from orvane._core.errors import CompilationError, EvaluationError

from threads import in_thread

t = core.transformations

UNION_VARIANTS = [
    ("PyAnalysisPass", "AnalysisPass"),
    ("PyTransformationPass", "TransformationPass"),
    ("PyPipeline", "Pipeline"),
    ("PyMetaAnalysisPass", "MetaAnalysisPass"),
    ("ChangeSense", "ChangeSensePass"),
    ("MaxBias", "MaxBiasAnalysis"),
    ("BinarySpin", "BinarySpinPass"),
    ("IfElse", "IfElsePass"),
]


def union_text(type_name):
    text = ("failed to extract enum AnyPass ('PyAnalysisPass | PyTransformationPass | PyPipeline | "
            "PyMetaAnalysisPass | ChangeSense | MaxBias | BinarySpin | IfElse')")
    for variant, cls in UNION_VARIANTS:
        text += (f"\n- variant {variant} ({variant}): TypeError: failed to extract field AnyPass::{variant}.0, "
                 f"caused by TypeError: '{type_name}' object cannot be converted to '{cls}'")
    return text


def maximising_model(sense=Sense.Max):
    """Maximise 2a - 3b + 1 over binaries a, b subject to a - b >= -1."""
    with Environment() as env:
        a, b = Variable("a"), Variable("b")
    m = Model("m", sense, env)
    m.set_objective(2 * a - 3 * b + 1)
    m.add_constraint(a - b >= -1, "c")
    return m


def model_with(objective_of, constraint_of=None):
    with Environment() as env:
        a, b, c = Variable("a"), Variable("b"), Variable("c")
    m = Model(env=env)
    m.set_objective(objective_of(a, b, c))
    if constraint_of is not None:
        m.add_constraint(constraint_of(a, b, c))
    return m


class TestClasses:
    @pytest.mark.parametrize("cls, module, signature", [
        (t.PassManager, "orvane._core.transformations", "(passes=None)"),
        (t.ChangeSensePass, "builtins", "(sense)"),
        (t.MaxBiasAnalysis, "builtins", "()"),
    ])
    def test_surface(self, cls, module, signature):
        assert cls.__module__ == module
        assert cls.__doc__ == ""
        assert cls.__text_signature__ == signature
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})

    def test_texts_of_the_built_in_passes(self):
        change = t.ChangeSensePass(Sense.Min)
        assert repr(change) == str(change) == 'ChangeSensePass(sense=Min, name="change-sense")'
        assert repr(t.ChangeSensePass(sense=Sense.Max)) == 'ChangeSensePass(sense=Max, name="change-sense")'
        assert change.sense == Sense.Min and change.name == "change-sense"
        assert change.requires == [] and change.invalidates == []
        assert change.requires is not change.requires
        bias = t.MaxBiasAnalysis()
        assert repr(bias) == 'MaxBiasAnalysis(name="max-bias")'
        assert bias.name == "max-bias" and bias.requires == []
        assert not hasattr(bias, "invalidates")

    @pytest.mark.parametrize("make, argument", [
        (lambda: t.ChangeSensePass(3), "sense"),
        (lambda: t.ChangeSensePass("Min"), "sense"),
    ])
    def test_argument_refusals(self, make, argument):
        with pytest.raises(TypeError) as info:
            make()
        assert str(info.value).startswith(f"argument '{argument}': ")

    @pytest.mark.parametrize("make", [
        lambda: t.ChangeSensePass(), lambda: t.ChangeSensePass(Sense.Min, 1), lambda: t.MaxBiasAnalysis(1),
        lambda: t.MaxBiasAnalysis(x=1),
    ])
    def test_wrong_argument_counts(self, make):
        with pytest.raises(TypeError):
            make()


class TestPassLists:
    def test_texts(self):
        assert str(t.PassManager()) == "PassManager\n"
        assert repr(t.PassManager()) == "PassManager { passes: [] }"
        assert str(t.PassManager(None)) == "PassManager\n"
        pm = t.PassManager([t.ChangeSensePass(Sense.Min), t.MaxBiasAnalysis()])
        assert str(pm) == "PassManager\n\u2699\ufe0f change-sense\n\U0001F50E max-bias"
        assert repr(pm) == ("PassManager { passes: [Transformation(ChangeSensePass { sense: Min }), "
                            "Analysis(MaxBiasAnalysis)] }")

    def test_add_appends_a_copy(self):
        pm = t.PassManager((t.MaxBiasAnalysis(),))
        assert pm.add(t.ChangeSensePass(Sense.Max)) is None
        pm.add(**{"pass": t.MaxBiasAnalysis()})
        assert repr(pm) == ("PassManager { passes: [Analysis(MaxBiasAnalysis), "
                            "Transformation(ChangeSensePass { sense: Max }), Analysis(MaxBiasAnalysis)] }")

    def test_union_failure_text(self):
        pm = t.PassManager([t.MaxBiasAnalysis()])
        before = repr(pm)
        with pytest.raises(TypeError) as info:
            pm.add(5)
        assert str(info.value) == "argument 'pass': " + union_text("int")
        assert isinstance(info.value.__cause__, TypeError)
        assert repr(pm) == before
        with pytest.raises(TypeError) as info:
            pm.add(t.MaxBias)
        assert str(info.value) == "argument 'pass': " + union_text("type")

    @pytest.mark.parametrize("passes, rest", [
        ("abc", "'str' object cannot be converted to 'Sequence'"),
        (5, "'int' object cannot be converted to 'Sequence'"),
        ([t.MaxBiasAnalysis(), 5], union_text("int")),
        ([t.ChangeSensePass(Sense.Min), Sense.Min], union_text("Sense")),
    ])
    def test_constructor_refusals(self, passes, rest):
        with pytest.raises(TypeError) as info:
            t.PassManager(passes)
        assert str(info.value) == "argument 'passes': " + rest

    def test_argument_refusals(self):
        pm = t.PassManager()
        for call, argument in [(lambda: pm.run(5), "model"),
                               (lambda: pm.backwards(5, None), "solution")]:
            with pytest.raises(TypeError) as info:
                call()
            assert str(info.value).startswith(f"argument '{argument}': ")
        with pytest.raises(TypeError) as info:
            pm.backwards(Solution.from_dict({}, env=Environment()), 5)
        assert str(info.value) == "argument 'ir': 'int' object cannot be converted to 'IR'"
        with pytest.raises(TypeError):
            pm.run()
        with pytest.raises(TypeError):
            pm.add()

    def test_passes_are_copied_into_the_list(self):
        change = t.ChangeSensePass(Sense.Min)
        first, second = t.PassManager([change]), t.PassManager([change])
        assert repr(first) == repr(second)
        first.add(change)
        assert repr(second) == "PassManager { passes: [Transformation(ChangeSensePass { sense: Min })] }"


class TestRun:
    def test_change_sense_of_a_maximising_model(self):
        m = maximising_model()
        ir = t.PassManager([t.ChangeSensePass(Sense.Min)]).run(m)
        out = ir.model
        assert str(out.objective) == "-2 * a + 3 * b - 1"
        assert out.sense == Sense.Min
        assert str(out.constraints) == str(m.constraints)
        assert str(m.objective) == "2 * a - 3 * b + 1" and m.sense == Sense.Max
        log = ir.execution_log
        assert [e.pass_name for e in log] == ["change-sense"]
        assert int(log[0].kind) == 0
        assert log[0].timing.start <= log[0].timing.end
        assert log[0].timing.qpu is None
        assert repr(ir.cache) == ""

    def test_change_sense_of_a_minimising_model_does_nothing(self):
        m = maximising_model(Sense.Min)
        ir = t.PassManager([t.ChangeSensePass(Sense.Min)]).run(m)
        assert int(ir.execution_log[0].kind) == 5
        assert str(ir.model.objective) == "2 * a - 3 * b + 1"

    @pytest.mark.parametrize("objective, constraint, text", [
        (lambda a, b, c: 3 * a - 7 * b + 2 * a * b - 0.5 * a * b * c + 100, None, "7.0"),
        (lambda a, b, c: 0 * a + 100, None, "0.0"),
        (lambda a, b, c: 0 * a, None, "0.0"),
        (lambda a, b, c: 5 * a - 4 * b - 12 * a * b, None, "12.0"),
        (lambda a, b, c: math.nan * a - 2 * b + math.nan * a * b + math.nan * a * b * c, None, "2.0"),
        (lambda a, b, c: -math.inf * a + b, None, "inf"),
        (lambda a, b, c: a + b, lambda a, b, c: 50 * a + 60 * b <= 70, "1.0"),
        (lambda a, b, c: 2 * a * b * c - 3 * a * b * c + 1.5 * c, None, "1.5"),
    ])
    def test_max_bias(self, objective, constraint, text):
        ir = t.PassManager([t.MaxBiasAnalysis()]).run(model_with(objective, constraint))
        bias = ir.cache.max_bias()
        assert repr(bias) == f"MaxBias(val={text})"
        assert repr(ir.cache) == f" max-bias: MaxBias(val={text})"
        assert int(ir.execution_log[0].kind) == 1

    def test_max_bias_of_an_empty_objective(self):
        assert t.PassManager([t.MaxBiasAnalysis()]).run(Model()).cache.max_bias().val == 0.0

    def test_max_bias_counts_inactive_slots(self):
        # Scaling b by infinity leaves NaN in a's inactive slot: it never wins.
        ir = t.PassManager([t.MaxBiasAnalysis()]).run(model_with(lambda a, b, c: (2 * b) * 0.25 + 0 * c))
        assert ir.cache.max_bias().val == 0.5

    def test_cache_lookups(self):
        ir = t.PassManager([t.MaxBiasAnalysis()]).run(maximising_model())
        assert ir.cache.get("max-bias").val == 3.0
        assert ir.cache["nope"] is None
        with pytest.raises(TypeError):
            ir.cache.get(5)

    def test_empty_manager(self):
        m = maximising_model()
        ir = t.PassManager().run(m)
        out = ir.model
        assert out.equal_contents(m)
        assert out.environment != m.environment
        assert repr(ir.cache) == "" and ir.execution_log == []
        again = ir.model
        assert again is not out and again.environment == out.environment

    def test_runs_are_independent_of_each_other_and_of_the_model(self):
        m = maximising_model()
        pm = t.PassManager([t.ChangeSensePass(Sense.Min)])
        first, second = pm.run(m), pm.run(m)
        assert first.model.environment != second.model.environment
        m.add_variable("late")
        m.set_objective(m.objective + 7)
        assert "late" not in first.model.environment
        assert str(first.model.objective) == "-2 * a + 3 * b - 1"
        assert str(m.objective) == "2 * a - 3 * b + 8"

    def test_removed_slots_stay_removed_in_the_copies(self):
        m = maximising_model()
        x = m.add_variable("x")
        m.substitute(x, m.objective * 0 + 1)
        ir = t.PassManager().run(m)
        assert [v.name for v in ir.model.variables()] == ["a", "b"]
        assert ir.model.add_variable("y").id == 2

    def test_dependency_check_and_the_manager_text_survive(self):
        pm = t.PassManager([t.MaxBiasAnalysis(), t.ChangeSensePass(Sense.Min)])
        before = repr(pm)
        m = maximising_model()
        ir = pm.run(m)
        assert repr(pm) == before
        assert [e.pass_name for e in ir.execution_log] == ["max-bias", "change-sense"]
        assert ir.cache.max_bias().val == 3.0


class TestBackwards:
    def test_change_sense_walks_back_to_the_input_model(self):
        m = maximising_model()
        pm = t.PassManager([t.ChangeSensePass(Sense.Min)])
        ir = pm.run(m)
        sol = Solution.from_dict({"a": 1, "b": 0}, model=ir.model)
        assert list(sol.obj_values) == [-3.0]
        back = pm.backwards(sol, ir)
        assert list(back.raw_energies) == [3.0]
        assert list(back.obj_values) == [3.0]
        assert back is not sol
        assert list(sol.obj_values) == [-3.0] and sol.raw_energies is None

        given = Solution.from_dict({"a": 1, "b": 0}, model=ir.model, energy=7.5)
        assert list(pm.backwards(given, ir).raw_energies) == [7.5]

    def test_pairing_is_by_position(self):
        m = maximising_model()
        ir = t.PassManager([t.ChangeSensePass(Sense.Min)]).run(m)
        sol = Solution.from_dict({"a": 1, "b": 0}, model=ir.model)
        back = t.PassManager([t.MaxBiasAnalysis()]).backwards(sol, ir)
        assert list(back.raw_energies) == [-3.0]
        assert list(back.obj_values) == [3.0]
        assert list(t.PassManager().backwards(sol, ir).raw_energies) == [-3.0]

    def test_evaluation_failure(self):
        m = maximising_model()
        pm = t.PassManager([t.ChangeSensePass(Sense.Min)])
        ir = pm.run(m)
        with Environment() as other:
            Variable("z")
        sol = Solution.from_dict({"z": 1}, env=other)
        with pytest.raises(EvaluationError) as info:
            pm.backwards(sol, ir)
        assert str(info.value).startswith("error occurred during solution evaluation: ")
        assert sol.variable_names == ["z"]
        assert pm.backwards(Solution.from_dict({"a": 0, "b": 1}, model=ir.model), ir).obj_values.tolist() == [-2.0]


def counting_model(sense):
    """Optimise n + k over Integers n and k."""
    with Environment() as env:
        n, k = Variable("n", Vtype.Integer), Variable("k", Vtype.Integer)
    m = Model("count", sense, env)
    m.set_objective(n + k)
    return m


def watching_pass(seen):
    """A transformation pass that does nothing on the way in and, on the way
    back, records the sense and best row of the solution it is handed."""
    def backwards(self, solution, cache):
        seen.append((solution.sense, solution.best_sample_idx))
        return solution
    return type("Watch", (t.TransformationPass,), {
        "name": "watch", "run": lambda self, model, cache: (model, t.ActionType.DidTransform),
        "backwards": backwards})()


class TestBackwardsAfterAChangeOfSense:
    """The objective values [0, 7, 2] of the model walked back to: its best row
    is 1 when it maximises, 0 when it minimises."""

    @pytest.mark.parametrize("model_sense, pass_sense, best", [(Sense.Max, Sense.Min, 1), (Sense.Min, Sense.Max, 0)])
    @pytest.mark.parametrize("wrap", [
        lambda p: p,
        lambda p: t.Pipeline([p], "outer"),
        lambda p: t.IfElsePass([], lambda cache: True, t.Pipeline([p], "then"), t.Pipeline([], "else")),
    ], ids=["bare", "pipeline", "if-else"])
    def test_best_row_is_the_best_for_the_model_walked_back_to(self, model_sense, pass_sense, best, wrap):
        seen = []
        pm = t.PassManager([watching_pass(seen), wrap(t.ChangeSensePass(pass_sense))])
        ir = pm.run(counting_model(model_sense))
        assert ir.model.sense == pass_sense
        sol = Solution.from_dicts([{"n": 0, "k": 0}, {"n": 7, "k": 0}, {"n": 2, "k": 0}], model=ir.model)
        assert list(sol.obj_values) == [-0.0, -7.0, -2.0]
        back = pm.backwards(sol, ir)
        assert list(back.obj_values) == [0.0, 7.0, 2.0]
        assert (back.sense, back.best_sample_idx) == (model_sense, best)
        # The pass walked back before the change of sense already sees the model's sense and best row.
        assert seen == [(model_sense, best)]
        assert (sol.sense, sol.best_sample_idx) == (pass_sense, best)

    def test_ties_take_the_rule_of_the_sense_walked_back_to(self):
        # Maximising takes the last of the greatest values, minimising the first of the smallest.
        seen = []
        pm = t.PassManager([watching_pass(seen), t.ChangeSensePass(Sense.Min)])
        ir = pm.run(counting_model(Sense.Max))
        sol = Solution.from_dicts([{"n": 7, "k": 0}, {"n": 2, "k": 0}, {"n": 0, "k": 7}], model=ir.model)
        assert sol.best_sample_idx == 0
        assert pm.backwards(sol, ir).best_sample_idx == 2
        assert seen == [(Sense.Max, 2)]

    def test_a_python_pass_that_changes_the_sense(self):
        # Its backwards leaves the sense alone: the solution still takes the input model's sense.
        def run(self, model, cache):
            flipped = Model("count", Sense.Min, model.environment)
            flipped.set_objective(-model.objective)
            return flipped, t.ActionType.DidTransform

        flip = type("Flip", (t.TransformationPass,), {
            "name": "flip", "run": run, "backwards": lambda self, solution, cache: solution})()
        pm = t.PassManager([flip])
        ir = pm.run(counting_model(Sense.Max))
        sol = Solution.from_dicts([{"n": 0, "k": 0}, {"n": 7, "k": 0}, {"n": 2, "k": 0}], model=ir.model)
        back = pm.backwards(sol, ir)
        assert list(back.obj_values) == [0.0, 7.0, 2.0]
        assert (back.sense, back.best_sample_idx) == (Sense.Max, 1)

    def test_a_change_of_sense_that_did_nothing(self):
        pm = t.PassManager([t.ChangeSensePass(Sense.Max)])
        ir = pm.run(counting_model(Sense.Max))
        back = pm.backwards(Solution.from_dicts([{"n": 0, "k": 0}, {"n": 7, "k": 0}, {"n": 2, "k": 0}], model=ir.model), ir)
        assert list(back.obj_values) == [0.0, 7.0, 2.0]
        assert (back.sense, back.best_sample_idx) == (Sense.Max, 1)


class TestThreads:
    @pytest.mark.parametrize("use", [str, repr, lambda pm: pm.add(t.MaxBiasAnalysis()),
                                     lambda pm: pm.run(Model())])
    def test_use_from_another_thread_is_a_fatal_error(self, use):
        pm = t.PassManager([t.MaxBiasAnalysis()])
        out = in_thread(lambda: use(pm))
        error = out["error"]
        assert not isinstance(error, Exception)
        assert type(error).__name__ == "FatalError" and type(error).__bases__ == (BaseException,)
        assert str(error) == "orvane._core.transformations.PassManager is unsendable, but sent to another thread"
        assert repr(pm) == "PassManager { passes: [Analysis(MaxBiasAnalysis)] }"

    def test_built_in_passes_are_not_bound(self, monkeypatch):
        change = t.ChangeSensePass(Sense.Max)
        assert in_thread(lambda: repr(change))["result"] == 'ChangeSensePass(sense=Max, name="change-sense")'
        made = in_thread(lambda: t.PassManager([change]))["result"]
        try:
            str(made)
        except BaseException as e:  # noqa: B036
            assert type(e).__name__ == "FatalError"
        else:
            pytest.fail("a manager made on another thread was used here")
        seen = []
        monkeypatch.setattr(sys, "unraisablehook", seen.append)
        del made
        assert len(seen) == 1

    def test_dropped_on_another_thread_is_reported(self, monkeypatch):
        seen = []
        monkeypatch.setattr(sys, "unraisablehook", seen.append)
        box = [t.PassManager([t.MaxBiasAnalysis()])]
        in_thread(box.clear)
        assert len(seen) == 1
        assert isinstance(seen[0].exc_value, RuntimeError)
        assert "PassManager" in str(seen[0].exc_value) and "dropped on another thread" in str(seen[0].exc_value)

    def test_dropped_on_its_own_thread_is_quiet(self, monkeypatch):
        seen = []
        monkeypatch.setattr(sys, "unraisablehook", seen.append)
        box = [t.PassManager([t.MaxBiasAnalysis()])]
        box.clear()
        assert seen == []


class TestErrors:
    def test_compilation_error_class(self):
        assert issubclass(CompilationError, RuntimeError)
