import pytest

from orvane._core import Bounds, Unbounded, Vtype
from orvane._core.errors import InternalPanicError

GHOST = getattr(Vtype, "__Ghost")
GHOST_MESSAGE = "internal panic: you should not be able to interact with __Ghost variables in Python."


class TestVtype:
    @pytest.mark.parametrize("member,name,number", [
        (Vtype.Binary, "Binary", 0), (Vtype.Spin, "Spin", 1),
        (Vtype.Integer, "Integer", 2), (Vtype.Real, "Real", 3),
    ])
    def test_texts_and_numbers(self, member, name, number):
        assert member.name == name
        assert member.value == name
        assert str(member) == repr(member) == name
        assert int(member) == number

    def test_singletons(self):
        assert Vtype.Binary is Vtype.Binary

    @pytest.mark.parametrize("other,expected", [
        (Vtype.Binary, True), (Vtype.Spin, False), (0, True), (False, True), (256, False),
        (2**70, False), (0.0, False), ("Binary", False), (None, False),
    ])
    def test_equality(self, other, expected):
        assert (Vtype.Binary == other) is expected
        assert (Vtype.Binary != other) is (not expected)

    def test_spin_equals_true(self):
        assert Vtype.Spin == True  # noqa: E712
        assert Vtype.Spin == 1

    def test_no_ordering_no_hash_no_constructor(self):
        with pytest.raises(TypeError):
            Vtype.Binary < Vtype.Spin
        with pytest.raises(TypeError):
            {Vtype.Binary}
        with pytest.raises(TypeError, match="^No constructor defined for Vtype$"):
            Vtype()

    def test_ghost(self, capfd):
        assert str(GHOST) == repr(GHOST) == "__Ghost"
        assert int(GHOST) == 4
        for attr in ("name", "value"):
            with pytest.raises(InternalPanicError) as info:
                getattr(GHOST, attr)
            assert str(info.value) == GHOST_MESSAGE
        assert capfd.readouterr().err == ""

    def test_docstring(self):
        assert Vtype.__doc__.split("\n")[0] == "Enumeration of variable types supported by the optimization system."


class TestBounds:
    @pytest.mark.parametrize("args,kwargs,text,debug", [
        ((), {}, "{ lower: None, upper: None }", "LazyBounds { lower: None, upper: None }"),
        ((-1.0, 1.0), {}, "{ lower: -1, upper: 1 }", "LazyBounds { lower: Some(Some(-1.0)), upper: Some(Some(1.0)) }"),
        ((0.5, 2), {}, "{ lower: 0.5, upper: 2 }", "LazyBounds { lower: Some(Some(0.5)), upper: Some(Some(2.0)) }"),
        ((), {"lower": Unbounded}, "{ lower: unlimited, upper: None }", "LazyBounds { lower: Some(Unbounded), upper: None }"),
        ((), {"upper": Unbounded}, "{ lower: None, upper: unlimited }", "LazyBounds { lower: None, upper: Some(Unbounded) }"),
        ((1e20,), {}, "{ lower: 100000000000000000000, upper: None }", "LazyBounds { lower: Some(Some(1e20)), upper: None }"),
        ((5, 1), {}, "{ lower: 5, upper: 1 }", "LazyBounds { lower: Some(Some(5.0)), upper: Some(Some(1.0)) }"),
        ((float("nan"),), {}, "{ lower: NaN, upper: None }", "LazyBounds { lower: Some(Some(NaN)), upper: None }"),
        ((True,), {}, "{ lower: 1, upper: None }", "LazyBounds { lower: Some(Some(1.0)), upper: None }"),
        ((None, 10), {}, "{ lower: None, upper: 10 }", "LazyBounds { lower: None, upper: Some(Some(10.0)) }"),
    ])
    def test_texts(self, args, kwargs, text, debug):
        b = Bounds(*args, **kwargs)
        assert str(b) == text
        assert repr(b) == debug

    def test_getters(self):
        b = Bounds(lower=Unbounded, upper=2)
        assert isinstance(b.lower, Unbounded)
        assert b.lower is not b.lower
        assert b.upper == 2.0 and isinstance(b.upper, float)
        assert Bounds().lower is None and Bounds().upper is None
        assert str(b.lower) == repr(b.lower) == "Unbounded"

    def test_instance_of_unbounded_is_accepted(self):
        assert repr(Bounds(lower=Bounds(lower=Unbounded).lower)) == "LazyBounds { lower: Some(Unbounded), upper: None }"

    @pytest.mark.parametrize("kwargs,name", [({"lower": "1"}, "lower"), ({"upper": object()}, "upper"),
                                             ({"lower": [1]}, "lower")])
    def test_bad_side(self, kwargs, name):
        with pytest.raises(TypeError) as info:
            Bounds(**kwargs)
        assert str(info.value) == f"argument '{name}': Expected float, None, or 'Unbounded'"

    def test_identity_equality_and_signature(self):
        assert Bounds(0, 1) != Bounds(0, 1)
        assert Bounds.__text_signature__ == "(lower=..., upper=...)"
        assert Bounds.__doc__.startswith("Represents bounds for a variable (only supported for real and integer variables).")

    def test_argument_faults(self):
        with pytest.raises(TypeError):
            Bounds(1, 2, 3)
        with pytest.raises(TypeError):
            Bounds(lower=1, other=2)
        with pytest.raises(TypeError):
            Bounds(1, lower=2)


class TestUnbounded:
    def test_cannot_be_instantiated(self):
        with pytest.raises(RuntimeError) as info:
            Unbounded()
        assert str(info.value) == "Unbounded cannot be instantiated directly. Use the `Unbounded` type."
        assert type(info.value) is RuntimeError
        with pytest.raises(TypeError):
            Unbounded(1)

    def test_signature_and_doc(self):
        assert Unbounded.__text_signature__ == "()"
        assert not Unbounded.__doc__
