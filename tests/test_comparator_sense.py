import pytest

from orvane._core import Comparator, Sense


@pytest.mark.parametrize("member,number,name,symbol", [
    (Comparator.Eq, 0, "Eq", "=="), (Comparator.Le, 1, "Le", "<="), (Comparator.Ge, 2, "Ge", ">="),
])
def test_comparator_texts(member, number, name, symbol):
    assert int(member) == number
    assert member.name == member.value == name
    assert str(member) == symbol
    assert repr(member) == name


@pytest.mark.parametrize("member,number,name,text", [
    (Sense.Min, 0, "Min", "Minimize"), (Sense.Max, 1, "Max", "Maximize"),
])
def test_sense_texts(member, number, name, text):
    assert int(member) == number
    assert member.name == name
    assert member.value == text
    assert str(member) == repr(member) == f"Sense.{name}"


@pytest.mark.parametrize("left,right,equal", [
    (Comparator.Le, 1, True), (Comparator.Le, True, True), (Sense.Max, 1, True),
    (Comparator.Eq, 0, True), (Comparator.Eq, Sense.Min, False), (Comparator.Eq, 0.0, False),
    (Comparator.Eq, -1, False), (Comparator.Eq, 2**64, False), (Comparator.Eq, "Eq", False),
    (Comparator.Ge, Comparator.Ge, True), (Sense.Min, Sense.Max, False),
])
def test_equality(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is (not equal)


@pytest.mark.parametrize("cls", [Comparator, Sense])
def test_class_surface(cls):
    with pytest.raises(TypeError, match=f"^No constructor defined for {cls.__name__}$"):
        cls()
    member = next(iter(vars(cls)[k] for k in vars(cls) if isinstance(vars(cls)[k], cls)))
    with pytest.raises(TypeError):
        {member}
    with pytest.raises(TypeError):
        member < member
    with pytest.raises(TypeError):
        [1, 2, 3][member]
    with pytest.raises(TypeError):
        class Sub(cls):
            pass
    assert cls.__module__ == "orvane._core"


def test_singletons_and_docs():
    assert Comparator.Eq is Comparator.Eq
    assert Comparator.__doc__.startswith("Comparison operators used to define constraints.")
    assert Sense.__doc__.startswith("Enumeration of optimization senses supported by the optimization system.")
