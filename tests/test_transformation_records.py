"""Records of a pass run: analysis records, AnalysisCache, IR, LogElement,
ActionType and TransformationOutcome.

Until passes make them, caches and IRs come from the test hooks.
"""
import datetime
import gc
import threading
import types
import weakref

import pytest

import orvane._core as core
from orvane._core import Environment, Model, Variable, Vtype

t = core.transformations
ActionType = t.ActionType

RECORD_CLASSES = ["AnalysisCache", "ActionType", "MaxBias", "IR", "LogElement", "BinarySpinInfo",
                  "TransformationOutcome"]
ACTION_NAMES = ["DidTransform", "DidAnalysis", "DidAnalysisTransform", "DidIfElse", "DidPipeline", "DidNothing"]


class Sentinel:
    pass


def cycle_is_collected(make_holder):
    """Builds holder -> [holder, sentinel] through `make_holder(list)`, drops
    it and tells whether the garbage collector freed the sentinel."""
    sentinel = Sentinel()
    alive = weakref.ref(sentinel)
    items = [sentinel]
    holder = make_holder(items)
    items.append(holder)
    del holder, items, sentinel
    gc.collect()
    return alive() is None


class TestClasses:
    def test_module_lists_the_classes_in_order(self):
        assert [name for name in t.__all__ if name in RECORD_CLASSES] == RECORD_CLASSES
        assert not hasattr(t, "IfElseInfo")

    @pytest.mark.parametrize("name,module", [
        ("ActionType", "orvane._core"),
        ("IR", "orvane._core.transformations"),
        ("LogElement", "orvane._core.transformations"),
        ("MaxBias", "orvane._core.transformations"),
        ("BinarySpinInfo", "orvane._core.transformations"),
        ("AnalysisCache", "builtins"),
        ("TransformationOutcome", "builtins"),
    ])
    def test_module_names_and_docstrings(self, name, module):
        cls = getattr(t, name)
        assert cls.__module__ == module
        assert cls.__name__ == cls.__qualname__ == name
        assert cls.__doc__ == ""

    @pytest.mark.parametrize("name", ["AnalysisCache", "IR", "LogElement", "ActionType", "MaxBias", "BinarySpinInfo"])
    def test_no_constructor(self, name):
        with pytest.raises(TypeError) as info:
            getattr(t, name)()
        assert str(info.value) == f"No constructor defined for {name}"

    def test_short_names_in_messages(self, hooks):
        with pytest.raises(AttributeError) as info:
            hooks.make_cache([]).missing
        assert str(info.value) == "'AnalysisCache' object has no attribute 'missing'"


class TestActionType:
    def test_members(self):
        for value, name in enumerate(ACTION_NAMES):
            member = getattr(ActionType, name)
            assert repr(member) == f"ActionType.{name}"
            assert int(member) == value
            assert getattr(ActionType, name) is member

    def test_equality_is_identity(self):
        assert ActionType.DidPipeline == ActionType.DidPipeline
        assert ActionType.DidPipeline != ActionType.DidNothing
        assert ActionType.DidNothing != 5
        m = Model()
        o = t.TransformationOutcome.nothing(m)
        assert o.action != o.action
        assert o.action != ActionType.DidNothing
        assert int(o.action) == int(ActionType.DidNothing)
        assert hash(ActionType.DidNothing) == hash(ActionType.DidNothing)


class TestRecords:
    def test_records_from_the_cache(self, hooks):
        cache = hooks.make_cache([
            ("max-bias", "max_bias", 2.5),
            ("binary-spin", "binary_spin", (Vtype.Spin, [("b", "s_b"), ("a", "s_a")])),
            ("ie", "if_else", False),
        ])
        bias = cache.get("max-bias")
        assert type(bias) is t.MaxBias
        assert bias.val == 2.5
        assert repr(bias) == "MaxBias(val=2.5)"

        info = cache["binary-spin"]
        assert type(info) is t.BinarySpinInfo
        assert info.map == {"b": "s_b", "a": "s_a"}
        assert list(info.map) == ["b", "a"]
        assert info.old_vtype == Vtype.Binary and info.new_vtype == Vtype.Spin
        assert repr(info) == 'BinarySpinInfo(map={"b": "s_b", "a": "s_a"}, old_vtype=Binary, new_vtype=Spin)'
        assert info.map is not info.map

        ie = cache.get("ie")
        assert ie.fulfilled_condition is False
        assert repr(ie) == "IfElseInfo(fulfilled_condition=false)"
        ie_class = type(ie)
        assert ie_class.__module__ == "orvane._core.transformations"
        assert ie_class.__name__ == "IfElseInfo"
        assert ie_class.__doc__ == ""
        with pytest.raises(TypeError) as info:
            ie_class()
        assert str(info.value) == "No constructor defined for IfElseInfo"
        assert type(cache.get("ie")) is ie_class

    def test_each_read_is_a_new_copy(self, hooks):
        cache = hooks.make_cache([("max-bias", "max_bias", 1.0)])
        assert cache.get("max-bias") is not cache.get("max-bias")

    def test_record_members_are_read_only(self, hooks):
        bias = hooks.make_cache([("max-bias", "max_bias", 1.0)]).get("max-bias")
        with pytest.raises(AttributeError):
            bias.val = 2.0


class TestAnalysisCache:
    def test_lookups(self, hooks):
        stored = [1, 2]
        cache = hooks.make_cache([("p", "object", stored), ("zero", "object", 0), ("max-bias", "max_bias", 3.0)])
        assert cache.get("p") is stored
        assert cache["p"] is stored
        assert cache.get(key="zero") == 0
        assert cache.get("nope") is None
        assert cache["nope"] is None
        assert not hasattr(cache, "__len__") and not hasattr(cache, "__iter__")

    @pytest.mark.parametrize("call", [lambda c: c.get(5), lambda c: c[5], lambda c: c.get(b"p")])
    def test_key_must_be_str(self, hooks, call):
        with pytest.raises(TypeError) as info:
            call(hooks.make_cache([]))
        assert str(info.value).startswith("argument 'key': ")

    def test_get_arguments(self, hooks):
        cache = hooks.make_cache([])
        assert cache.get.__text_signature__ == "($self, /, key)"
        for call in (lambda: cache.get(), lambda: cache.get("a", "b"), lambda: cache.get(name="a")):
            with pytest.raises(TypeError):
                call()

    def test_record_accessors(self, hooks):
        cache = hooks.make_cache([
            ("max-bias", "max_bias", 7.0),
            ("binary-spin", "binary_spin", (Vtype.Binary, [("z", "q_z")])),
            ("first", "if_else", True),
            ("second", "if_else", False),
            ("other", "object", "x"),
        ])
        assert cache.max_bias().val == 7.0
        assert repr(cache.binary_spin_info()) == 'BinarySpinInfo(map={"z": "q_z"}, old_vtype=Spin, new_vtype=Binary)'
        # the last if/else record in cache order
        assert cache.if_else_info().fulfilled_condition is False

    def test_record_accessors_give_none_for_other_values(self, hooks):
        cache = hooks.make_cache([
            ("max-bias", "object", 7.0),
            ("binary-spin", "max_bias", 1.0),
            ("binary-spin-info", "binary_spin", (Vtype.Spin, [])),
            ("if-else-info", "object", True),
        ])
        assert cache.max_bias() is None
        assert cache.binary_spin_info() is None
        assert cache.if_else_info() is None
        empty = hooks.make_cache([])
        assert (empty.max_bias(), empty.binary_spin_info(), empty.if_else_info()) == (None, None, None)

    def test_text(self, hooks):
        assert repr(hooks.make_cache([])) == ""
        cache = hooks.make_cache([
            ("max-bias", "max_bias", 1e20),
            ("binary-spin", "binary_spin", (Vtype.Spin, [("a", "s_a")])),
            ("p", "object", [1, "x"]),
        ])
        assert repr(cache) == str(cache) == (
            "    max-bias: MaxBias(val=1e20)\n"
            ' binary-spin: BinarySpinInfo(map={"a": "s_a"}, old_vtype=Binary, new_vtype=Spin)\n'
            "           p: [1, 'x']")
        # the width counts UTF-8 bytes, the padding characters
        assert repr(hooks.make_cache([("é", "object", 1), ("ab", "object", 2)])) == "  é: 1\n ab: 2"

    def test_text_of_a_value_whose_repr_fails(self, hooks):
        class Raising:
            def __repr__(self):
                raise ValueError("no repr")

        class NotText:
            def __repr__(self):
                return 5

        with pytest.raises(ValueError, match="^no repr$"):
            repr(hooks.make_cache([("a", "max_bias", 1.0), ("b", "object", Raising())]))
        with pytest.raises(TypeError, match="__repr__ returned non-string"):
            repr(hooks.make_cache([("b", "object", NotText())]))

    def test_cycles_through_stored_values_are_collected(self, hooks):
        assert cycle_is_collected(lambda items: hooks.make_cache([("k", "object", items)]))


class TestIR:
    def test_getters(self, env, hooks):
        a = Variable("a")
        m = Model("m")
        m.objective = 2 * a + 1
        m._metadata["k"] = 1
        stored = object()
        ir = hooks.make_ir(m, [("p", "object", stored), ("max-bias", "max_bias", 2.0)],
                           [("p", 1, (10, 5), (11, 7)), ("q", 4, (12, 0), (12, 1))])

        first, second = ir.model, ir.model
        assert first is not second
        assert first.equal_contents(m) and str(first.objective) == str(m.objective)
        assert first.environment == m.environment
        assert "k" not in first._metadata
        first.objective = 3 * a
        assert str(second.objective) == "2 * a + 1"
        # one environment: a variable added through one copy is seen by all
        first.add_variable("b")
        assert "b" in second.environment

        cache = ir.cache
        assert cache is not ir.cache
        assert cache.get("p") is stored
        assert repr(cache) == "        p: " + repr(stored) + "\n max-bias: MaxBias(val=2.0)"

        log = ir.execution_log
        assert log is not ir.execution_log
        assert [e.pass_name for e in log] == ["p", "q"]
        assert [int(e.kind) for e in log] == [1, 4]
        assert repr(log[1].kind) == "ActionType.DidPipeline"
        timing = log[0].timing
        epoch = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
        assert timing.start == epoch + datetime.timedelta(seconds=10)
        assert timing.end == epoch + datetime.timedelta(seconds=11)
        assert timing.qpu is None
        assert log[0].timing is not log[0].timing

    def test_log_element_has_no_setters(self, env, hooks):
        entry = hooks.make_ir(Model(), [], [("p", 5, (0, 0), (0, 0))]).execution_log[0]
        for name, value in (("pass_name", "x"), ("kind", ActionType.DidNothing)):
            with pytest.raises(AttributeError):
                setattr(entry, name, value)
        assert repr(entry).startswith("<orvane._core.transformations.LogElement object at 0x")

    def test_cycles_through_the_cache_are_collected(self, env, hooks):
        assert cycle_is_collected(lambda items: hooks.make_ir(Model(), [("k", "object", items)], []))


class TestTransformationOutcome:
    def test_signatures(self):
        assert t.TransformationOutcome.__text_signature__ == "(model, action, analysis=None)"
        assert t.TransformationOutcome.nothing.__text_signature__ == "(model)"
        with pytest.raises(TypeError):
            type("Sub", (t.TransformationOutcome,), {})

    def test_nothing(self, env):
        m = Model()
        o = t.TransformationOutcome.nothing(m)
        assert int(o.action) == 5
        assert repr(o.action) == "ActionType.DidNothing"
        assert o.analysis is None
        assert t.TransformationOutcome.nothing(model=m).analysis is None

    def test_model_is_held_not_copied(self, env):
        m = Model()
        o = t.TransformationOutcome(m, ActionType.DidAnalysis)
        first, second = o.model, o.model
        assert first is not second and type(first) is Model
        first.add_variable("x")
        assert "x" in second.environment and "x" in m.environment
        first.objective = first.get_variable("x") * 2.0
        assert str(m.objective) == "2 * x"
        m._metadata["k"] = 1
        assert o.model._metadata["k"] == 1

    def test_arguments(self, env):
        m = Model()
        stored = [1]
        o = t.TransformationOutcome(model=m, action=ActionType.DidTransform, analysis=stored)
        assert o.analysis is stored
        assert int(o.action) == 0
        assert int(t.TransformationOutcome(m, ActionType.DidAnalysis, None).action) == 1

        class SubModel(Model):
            pass

        sub = SubModel()
        sub.add_variable("y")
        assert "y" in t.TransformationOutcome(sub, ActionType.DidNothing).model.environment

    @pytest.mark.parametrize("args,prefix", [
        ((5, ActionType.DidNothing), "argument 'model': "),
        (("m", 5), "argument 'action': "),
        ((5, 5), "argument 'model': "),
    ])
    def test_refusals(self, env, args, prefix):
        args = tuple(Model() if a == "m" else a for a in args)
        with pytest.raises(TypeError) as info:
            t.TransformationOutcome(*args)
        assert str(info.value).startswith(prefix)
        with pytest.raises(TypeError) as info:
            t.TransformationOutcome.nothing(5)
        assert str(info.value) == "argument 'model': 'int' object cannot be converted to 'Model'"
        with pytest.raises(TypeError):
            t.TransformationOutcome(Model())

    def test_setters(self, env):
        m, other = Model("m"), Model("other")
        o = t.TransformationOutcome(m, ActionType.DidTransform, [1])
        with pytest.raises(TypeError) as info:
            o.model = 5
        assert str(info.value) == "argument 'model': 'int' object cannot be converted to 'Model'"
        with pytest.raises(TypeError) as info:
            o.action = 5
        assert str(info.value) == "argument 'action': 'int' object cannot be converted to 'ActionType'"
        assert o.model.name == "m" and int(o.action) == 0 and o.analysis == [1]

        o.model = other
        o.action = ActionType.DidNothing
        x = object()
        o.analysis = x
        assert o.model.name == "other" and int(o.action) == 5 and o.analysis is x
        o.analysis = None
        assert o.analysis is None

    @pytest.mark.parametrize("name", ["model", "action", "analysis"])
    def test_attributes_cannot_be_deleted(self, env, name):
        o = t.TransformationOutcome.nothing(Model())
        with pytest.raises(AttributeError) as info:
            delattr(o, name)
        assert str(info.value) == "can't delete attribute"
        assert getattr(o, name) is not None or name == "analysis"

    def test_usable_from_another_thread(self, env):
        o = t.TransformationOutcome.nothing(Model("m"))
        seen = []

        def work():
            o.action = ActionType.DidTransform
            o.analysis = "x"
            seen.append((o.model.name, int(o.action), o.analysis))

        worker = threading.Thread(target=work)
        worker.start()
        worker.join()
        assert seen == [("m", 0, "x")]

    def test_cycles_through_the_analysis_are_collected(self, env):
        def make(items):
            o = t.TransformationOutcome.nothing(Model())
            o.analysis = items
            return o

        assert cycle_is_collected(make)


def fresh_model(name="fresh"):
    """A model no one else holds."""
    m = Model(name, env=Environment())
    m.add_variable("x")
    return m


STRUCTURED_MISSING = "AttributeError: 'list' object has no attribute 'model'"
NOT_A_TUPLE = "TypeError: 'list' object cannot be converted to 'tuple'"


def union_text(*reasons):
    return ("failed to extract enum PyTransformationOutcome ('Structured | Tuple2 | Tuple3')" +
            "".join(f"\n- variant {form} ({form}): {reason}" for form, reason in
                    zip(("Structured", "Tuple2", "Tuple3"), reasons)))


class TestAnswerForms:
    @pytest.mark.parametrize("make,action,analysis", [
        (lambda: t.TransformationOutcome(fresh_model(), ActionType.DidTransform, 5), 0, 5),
        (lambda: t.TransformationOutcome.nothing(fresh_model()), 5, None),
        (lambda: (fresh_model(), ActionType.DidTransform), 0, None),
        (lambda: (fresh_model(), ActionType.DidAnalysis, None), 1, None),
        (lambda: (fresh_model(), ActionType.DidTransform, "info"), 0, "info"),
        (lambda: types.SimpleNamespace(model=fresh_model(), action=ActionType.DidNothing, analysis=[3]), 5, [3]),
    ])
    def test_forms_that_convert(self, hooks, make, action, analysis):
        result = hooks.convert_outcome(make)
        assert isinstance(result, tuple), result
        model, got_action, got_analysis = result
        assert model.name == "fresh" and "x" in model.environment
        assert got_action == action
        assert got_analysis == analysis

    def test_an_outcome_holding_the_given_model_converts(self, hooks):
        def run():
            m = fresh_model()
            m.add_variable("y")
            return t.TransformationOutcome(m, ActionType.DidTransform)

        model, action, analysis = hooks.convert_outcome(run)
        assert "y" in model.environment and action == 0 and analysis is None

    @pytest.mark.parametrize("make,reasons", [
        (lambda: [fresh_model(), ActionType.DidTransform], (STRUCTURED_MISSING, NOT_A_TUPLE, NOT_A_TUPLE)),
        (lambda: (fresh_model(), 5, None), (
            "AttributeError: 'tuple' object has no attribute 'model'",
            "TypeError: expected tuple of length 2, but got tuple of length 3",
            "TypeError: failed to extract field PyTransformationOutcome::Tuple3.1, caused by TypeError: "
            "'int' object cannot be converted to 'ActionType'")),
        (lambda: (fresh_model(), ActionType.DidTransform, None, None), (
            "AttributeError: 'tuple' object has no attribute 'model'",
            "TypeError: expected tuple of length 2, but got tuple of length 4",
            "TypeError: expected tuple of length 3, but got tuple of length 4")),
        (lambda: (5, ActionType.DidTransform), (
            "AttributeError: 'tuple' object has no attribute 'model'",
            "TypeError: failed to extract field PyTransformationOutcome::Tuple2.0, caused by TypeError: "
            "'int' object cannot be converted to 'Model'",
            "TypeError: expected tuple of length 3, but got tuple of length 2")),
        (lambda: types.SimpleNamespace(model=fresh_model(), action=1, analysis=None), (
            "TypeError: failed to extract field PyTransformationOutcome::Structured.action, caused by TypeError: "
            "'int' object cannot be converted to 'ActionType'",
            "TypeError: 'SimpleNamespace' object cannot be converted to 'tuple'",
            "TypeError: 'SimpleNamespace' object cannot be converted to 'tuple'")),
        (lambda: types.SimpleNamespace(model=fresh_model(), action=ActionType.DidTransform), (
            "AttributeError: 'types.SimpleNamespace' object has no attribute 'analysis'",
            "TypeError: 'SimpleNamespace' object cannot be converted to 'tuple'",
            "TypeError: 'SimpleNamespace' object cannot be converted to 'tuple'")),
    ])
    def test_forms_that_fail(self, hooks, make, reasons):
        assert hooks.convert_outcome(make) == "TypeError: " + union_text(*reasons)

    def test_reason_of_a_raising_attribute(self, hooks):
        class Boom:
            @property
            def model(self):
                raise ValueError("no model")

        assert hooks.convert_outcome(Boom) == "TypeError: " + union_text(
            "ValueError: no model", "TypeError: 'Boom' object cannot be converted to 'tuple'",
            "TypeError: 'Boom' object cannot be converted to 'tuple'")

    def test_a_model_held_elsewhere_leaks(self, hooks, env):
        kept = Model("kept")
        leaked = "Model reference leaked out of transformation scope."
        assert hooks.convert_outcome(lambda: (kept, ActionType.DidTransform)) == leaked
        outcome = t.TransformationOutcome.nothing(fresh_model())
        assert hooks.convert_outcome(lambda: outcome) == leaked
        # the other holders still work
        kept.add_variable("z")
        assert "z" in kept.environment and outcome.model.name == "fresh"

        view = []

        def keeps_a_view():
            m = fresh_model()
            view.append(m.objective)
            return m, ActionType.DidTransform

        assert hooks.convert_outcome(keeps_a_view) == leaked
        assert view[0].degree() == 0  # the view still reads its model


class TestBorrowState:
    """The toolkit's borrow state, held by the hooks around a callback."""

    @pytest.mark.parametrize("outer,inner,error", [
        ("read", "read", None),
        ("read", "write", "Already borrowed"),
        ("write", "write", "Already borrowed"),
        ("write", "read", "Already mutably borrowed"),
    ])
    def test_one_writer_or_many_readers(self, hooks, outer, inner, error):
        def nested():
            return hooks.borrow(inner)

        if error is None:
            assert hooks.borrow(outer, nested) is None
        else:
            with pytest.raises(RuntimeError) as info:
                hooks.borrow(outer, nested)
            assert type(info.value) is RuntimeError and str(info.value) == error
        # released on every exit path
        assert hooks.borrow("write") is None

    def test_released_after_a_failing_callback(self, hooks):
        def fails():
            raise ValueError("inside")

        for kind in ("read", "write"):
            with pytest.raises(ValueError):
                hooks.borrow(kind, fails)
            assert hooks.borrow("write") is None
