import datetime
import math

import pytest

from orvane._core import Timer, Timing


@pytest.fixture
def timing():
    return Timer.start().stop()


class TestClasses:
    @pytest.mark.parametrize("cls", [Timing, Timer])
    def test_no_constructor_and_no_subclass(self, cls):
        with pytest.raises(TypeError) as info:
            cls()
        assert str(info.value) == f"No constructor defined for {cls.__name__}"
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})

    def test_signatures_and_docstrings(self):
        assert Timer.start.__text_signature__ == "()"
        assert Timer.stop.__text_signature__ == "($self)"
        assert Timing.add_qpu.__text_signature__ == "($self, value)"
        assert Timing.__doc__.startswith("The object that holds information about an algorithm's runtime.")
        assert Timer.__doc__.startswith("Used to measure the computation time of an algorithm.")
        assert Timing.total.__doc__.startswith("The difference of the end and start time.")
        assert Timing.qpu.__doc__.startswith(
            "The qpu usage time of the algorithm this timing object was created for.")

    @pytest.mark.parametrize("call", [lambda: Timer.start(1), lambda: Timer.start().stop(1)])
    def test_surplus_arguments_are_refused(self, call):
        with pytest.raises(TypeError):
            call()


class TestTimer:
    def test_two_stops_share_the_start(self):
        t = Timer.start()
        a = t.stop()
        b = t.stop()
        assert a is not b
        assert a.start == b.start
        assert a.qpu is None
        assert a.start.tzinfo is datetime.timezone.utc
        assert a.total_seconds >= 0
        assert a.total >= datetime.timedelta(0)
        assert a == a and a != b  # identity

    def test_repr_is_str_and_reads_the_times(self, timing):
        assert repr(timing) == str(timing)
        assert repr(timing).startswith("Timing(start=" + timing.start.strftime("%Y-%m-%dT%H:%M:%S"))
        assert repr(timing).endswith(", qpu=None)")


class TestQpu:
    def test_add_accumulates_and_refuses_negative(self, timing):
        timing.add_qpu(0.5)
        timing.add_qpu(0.25)
        assert timing.qpu == 0.75
        with pytest.raises(ValueError) as info:
            timing.add_qpu(-0.1)
        assert str(info.value) == "QPU time must not be negative."
        assert timing.qpu == 0.75
        assert repr(timing).endswith(", qpu=0.75)")

    def test_setter(self, timing):
        with pytest.raises(ValueError) as info:
            timing.qpu = -1e-300
        assert str(info.value) == "QPU time must not be negative."
        assert timing.qpu is None
        timing.qpu = -0.0
        assert math.copysign(1.0, timing.qpu) == -1.0
        timing.qpu = float("nan")
        assert math.isnan(timing.qpu)
        timing.qpu = True
        assert timing.qpu == 1.0 and type(timing.qpu) is float
        timing.qpu = None
        assert timing.qpu is None

    def test_add_to_absent_is_a_plain_set(self, timing):
        timing.add_qpu(-0.0)
        assert timing.qpu == 0.0 and math.copysign(1.0, timing.qpu) == 1.0

    @pytest.mark.parametrize("change", [
        lambda t: setattr(t, "qpu", "x"),
        lambda t: t.add_qpu(None),
        lambda t: t.add_qpu(value="x"),
    ])
    def test_values_without_float_conversion(self, timing, change):
        with pytest.raises(TypeError) as info:
            change(timing)
        assert str(info.value).startswith("argument 'value': ")
        assert timing.qpu is None

    def test_delete_is_refused(self, timing):
        timing.qpu = 1.0
        with pytest.raises(AttributeError) as info:
            del timing.qpu
        assert str(info.value) == "can't delete attribute"
        assert timing.qpu == 1.0
