import tracemalloc

import pytest

import orvane._core as core
from orvane._core import Environment, Expression, Model, Variable, Vtype
from orvane._core.errors import StartCannotBeInferredError, VariablesFromDifferentEnvsError
from orvane._core.utils import quicksum

DIFFERENT_ENVS = "operation on two variables from different environments is not supported"
NO_START = "start cannot be inferred and no active environment found."


def snapshot(e):
    """An independent copy of e's value."""
    return Expression(e._environment) + e


class Recorder:
    """An iterable that records every time it is iterated."""

    def __init__(self, items):
        self.items = items
        self.touched = False

    def __iter__(self):
        self.touched = True
        return iter(self.items)


class TestSurface:
    def test_function_object(self):
        assert quicksum.__name__ == "quicksum"
        assert quicksum.__module__ == "utils"
        assert quicksum.__self__ is core.utils
        assert quicksum.__text_signature__ == "(iterable, start=None)"
        assert quicksum.__doc__ is None

    def test_keywords(self, env):
        x = Variable("x")
        assert quicksum(iterable=[x], start=None).is_equal(1 * x)

    def test_iterable_is_required(self):
        with pytest.raises(TypeError):
            quicksum()

    def test_not_iterable(self, env):
        with pytest.raises(TypeError, match="^'int' object is not iterable$"):
            quicksum(5)


class TestActiveEnvironment:
    @pytest.mark.parametrize("items,offset", [([], 0.0), ([1, 2, 3], 6.0), ((0.5, True, 2), 3.5)])
    def test_numbers(self, env, items, offset):
        s = quicksum(items)
        assert s.is_constant()
        assert s.get_offset() == offset
        assert s._environment == env

    def test_mixed_items(self, env):
        x, y = Variable("x"), Variable("y")
        s = quicksum([x, 2 * y, 3, x * y, x])
        assert s.is_equal(2 * x + 2 * y + 3 + x * y)

    def test_items_are_unchanged(self, env):
        x, y = Variable("x"), Variable("y")
        e = 2 * x * y + 1
        before = snapshot(e)
        s = quicksum([e, e, y])
        assert s.is_equal(4 * x * y + y + 2)
        assert e.equal_contents(before)

    def test_unsupported_item(self, env):
        x = Variable("x")
        with pytest.raises(TypeError) as info:
            quicksum([x, "a", 1])
        assert str(info.value) == "unsupported type for operation"

    def test_item_from_another_environment(self, env):
        other = Variable("a", env=Environment())
        with pytest.raises(VariablesFromDifferentEnvsError) as info:
            quicksum([1, other])
        assert str(info.value) == DIFFERENT_ENVS

    def test_floats_are_summed_left_to_right(self, env):
        assert quicksum([1e16, 1.0, 1.0, -1e16]).get_offset() == ((1e16 + 1.0) + 1.0) - 1e16


class TestInference:
    @pytest.mark.parametrize("items", [[], [1, 2], ["a"], iter(())])
    def test_nothing_to_infer_from(self, items):
        with pytest.raises(StartCannotBeInferredError) as info:
            quicksum(items)
        assert str(info.value) == NO_START
        assert isinstance(info.value, TypeError)

    def test_numbers_and_a_variable(self):
        e = Environment()
        x = Variable("x", env=e)
        s = quicksum([1, x, 2])
        assert s.is_equal(x + 3)
        assert s._environment == e

    def test_variables(self):
        e = Environment()
        x, y = Variable("x", env=e), Variable("y", env=e)
        s = quicksum([x, y, x])
        assert s.is_equal(2 * x + y)
        assert s.get_linear(x) == 2.0 and s.get_linear(y) == 1.0

    def test_expression_items(self):
        e = Environment()
        x = Variable("x", vtype=Vtype.Integer, env=e)
        s = quicksum([x * x, 2.5, x])
        assert s.is_equal(x * x + x + 2.5)
        assert s._environment == e

    def test_items_from_two_environments(self):
        x = Variable("x", env=Environment())
        y = Variable("y", env=Environment())
        for items in ([x, y], [x + 1, y]):
            with pytest.raises(VariablesFromDifferentEnvsError) as info:
                quicksum(items)
            assert str(info.value) == DIFFERENT_ENVS


class TestIteration:
    def test_generator(self):
        e = Environment()
        xs = [Variable(f"x{i}", env=e) for i in range(5)]
        s = quicksum(2 * v for v in xs)
        assert s.num_variables == 5
        assert all(s.get_linear(v) == 2.0 for v in xs)

    def test_generator_is_consumed_before_the_first_addition(self, env):
        done = []

        def items():
            yield Variable("x")
            yield "a"
            yield 1
            done.append(True)

        with pytest.raises(TypeError, match="^unsupported type for operation$"):
            quicksum(items())
        assert done == [True]

    @pytest.mark.parametrize("active", [False, True])
    def test_exception_of_the_iterator(self, active):
        def items(v):
            yield v
            raise ValueError("stop here")

        e = Environment()
        x = Variable("x", env=e)
        if active:
            with e:
                with pytest.raises(ValueError, match="^stop here$"):
                    quicksum(items(x))
        else:
            with pytest.raises(ValueError, match="^stop here$"):
                quicksum(items(x))

    def test_earlier_item_fails_before_the_iterator_exception(self, env):
        def items():
            yield "a"
            raise ValueError("later")

        with pytest.raises(TypeError, match="^unsupported type for operation$"):
            quicksum(items())


class TestStart:
    def test_start_is_checked_before_the_iterable_is_touched(self, env):
        items = Recorder([Variable("x")])
        with pytest.raises(TypeError) as info:
            quicksum(items, start=3)
        assert str(info.value) == "argument 'start': 'int' object cannot be converted to 'Expression'"
        assert items.touched is False

    @pytest.mark.parametrize("start", [Variable, lambda name: "s"])
    def test_other_start_objects_refused(self, env, start):
        with pytest.raises(TypeError, match="^argument 'start': "):
            quicksum([], start=start("s"))

    def test_owned_start_is_copied(self, env):
        x, y = Variable("x"), Variable("y")
        start = 2 * y + 1
        before = snapshot(start)
        s = quicksum([x], start=start)
        assert s is not start
        assert s.is_equal(2 * y + 1 + x)
        assert start.equal_contents(before)

    def test_start_is_copied_before_the_iterable_runs(self, env):
        x = Variable("x")
        start = Expression() + 1

        def items(s):
            s += 5
            yield x

        s = quicksum(items(start), start=start)
        assert s.is_equal(x + 1)
        assert start.get_offset() == 6.0

    def test_pending_sum_as_start(self, env):
        x, y = Variable("x"), Variable("y")
        start = x + 1
        s = quicksum([y, start], start=start)
        assert s.is_equal(2 * x + y + 2)
        assert start.is_equal(x + 1)

    def test_start_overrides_the_active_environment(self):
        b = Environment()
        y = Variable("y", env=b)
        start = Expression(b) + 1
        with Environment() as a:
            s = quicksum([y, 2], start=start)
            assert s._environment == b
            assert s._environment != a
        assert s.is_equal(y + 3)

    def test_start_and_items_of_different_environments(self, env):
        x = Variable("x")
        start = Expression(Environment())
        with pytest.raises(VariablesFromDifferentEnvsError, match=f"^{DIFFERENT_ENVS}$"):
            quicksum([x], start=start)


class TestViews:
    @pytest.fixture
    def model(self, env):
        m = Model(env=env)
        x, y = Variable("x"), Variable("y")
        o = m.objective
        o += 3 * y + 1
        return m, x, y

    def test_view_start_is_the_accumulator(self, model):
        m, x, y = model
        s = quicksum([x, 2], start=m.objective)
        assert m.objective.is_equal(x + 3 * y + 3)
        # the result is a view on the same objective
        s += 10
        assert m.objective.get_offset() == 13.0

    def test_view_start_keeps_items_added_before_a_failure(self, model):
        m, x, y = model
        with pytest.raises(TypeError, match="^unsupported type for operation$"):
            quicksum([x, "a", 5], start=m.objective)
        assert m.objective.is_equal(x + 3 * y + 1)

    def test_view_start_and_iterator_exception(self, model):
        m, x, y = model

        def items():
            yield x
            raise ValueError("stop")

        with pytest.raises(ValueError, match="^stop$"):
            quicksum(items(), start=m.objective)
        assert m.objective.is_equal(x + 3 * y + 1)

    def test_view_item_is_read(self, model):
        m, x, y = model
        before = snapshot(m.objective)
        s = quicksum([m.objective, x])
        assert s.is_equal(3 * y + 1 + x)
        assert m.objective.equal_contents(before)

    def test_view_of_the_start_model_as_item(self, model):
        m, x, y = model
        quicksum([m.objective], start=m.objective)
        assert m.objective.is_equal(6 * y + 2)

    def test_environment_inferred_from_a_view(self):
        e = Environment()
        m = Model(env=e)
        s = quicksum([1, m.objective])
        assert s._environment == e
        assert s.is_equal(Expression(e) + 1)


class TestItemsAddedWhileReading:
    """Items that nothing else can see are added while the iterable runs;
    what quicksum returns or raises stays that of reading every item first."""

    def test_temporaries_are_not_all_held(self):
        env = Environment()
        xs = [Variable(f"x{i}", env=env) for i in range(40)]
        pairs = [(i, j) for i in range(40) for j in range(i + 1, 40)] * 40  # 31,200 items
        tracemalloc.start()
        s = quicksum(0.5 * xs[i] * xs[j] for i, j in pairs)
        peak = tracemalloc.get_traced_memory()[1]
        tracemalloc.stop()
        assert s.get_quadratic(xs[0], xs[1]) == 20.0
        assert peak < 1_000_000  # one temporary at a time, not 31,200 of them

    def test_the_result_is_that_of_adding_afterwards(self):
        env = Environment()
        x, y = Variable("x", env=env), Variable("y", Vtype.Integer, env=env)
        items = [1, 2.5, True, x, 2 * x * y, -0.0, y, x * y + 1, 10**400 == 0]
        s = quicksum(iter(items))
        eager = Expression(env)
        for item in items:
            eager += item
        assert s.equal_contents(eager) and str(s) == str(eager) and repr(s) == repr(eager)

    @pytest.mark.parametrize("start", [None, "plain", "negative zero", "negated"])
    def test_many_terms_give_the_sum_of_adding_them_one_by_one(self, start):
        # Terms over a few variables in an order whose rounding shows, -0.0,
        # NaN and infinity among the coefficients, past many batches of terms.
        env = Environment()
        xs = [Variable(f"x{i}", env=env) for i in range(7)]
        coefs = [0.1, 0.2, 0.3, 1e16, 1.0, -1e16, -0.0, 2.5, float("nan"), float("inf"), -0.5]
        terms = [(coefs[(k * 5) % len(coefs)], xs[(k * 3 + k // 4) % 7]) for k in range(200)]
        first = {None: None, "plain": 2.0 * xs[1] + 1.0, "negative zero": -0.0 * xs[2],
                 "negated": -(2.0 * xs[5])}[start]
        eager = Expression(env) if first is None else Expression(env) + first
        for c, x in terms:
            eager += c * x
        summed = quicksum((c * x for c, x in terms), start=first)

        def exact(e):
            return (repr(e.get_offset()), [repr(e.get_linear(x)) for x in xs], str(e))

        assert exact(summed) == exact(eager)

    def test_inferred_environment_is_the_last_items(self):
        a, b = Environment(), Environment()
        x, y = Variable("x", env=a), Variable("y", env=b)
        done = []

        def items():
            yield 2 * x  # added at once, in x's environment
            yield y
            done.append(True)

        with pytest.raises(VariablesFromDifferentEnvsError, match=f"^{DIFFERENT_ENVS}$"):
            quicksum(items())
        assert done == [True]

    def test_inferred_environment_and_the_iterators_exception(self):
        a, b = Environment(), Environment()
        x, y = Variable("x", env=a), Variable("y", env=b)

        def items():
            yield 2 * x
            yield y
            raise ValueError("stop here")

        with pytest.raises(ValueError, match="^stop here$"):
            quicksum(items())

    def test_an_item_of_another_environment_fails_before_the_iterators_exception(self, env):
        x = Variable("x")
        other = Variable("a", env=Environment())

        def items():
            yield 2 * x
            yield other
            raise ValueError("later")

        with pytest.raises(VariablesFromDifferentEnvsError):
            quicksum(items())

    def test_an_item_changed_after_it_was_yielded(self, env):
        x, y = Variable("x"), Variable("y")

        def items():
            e = 1 * x
            yield e
            e += y
            yield e

        assert quicksum(items()).is_equal(2 * x + 2 * y)

    def test_a_square_reads_the_type_of_its_slot_after_reading(self):
        env = Environment()
        n = Variable("n", Vtype.Integer, env=env)
        model = Model(env=env)

        def items():
            yield n * n
            model.substitute(n, Expression(env))
            yield Variable("b", env=env)  # reuses n's slot as a binary variable

        assert str(quicksum(items())) == "2 * b"

    def test_a_view_start_changes_only_after_reading(self):
        env = Environment()
        x, y = Variable("x", env=env), Variable("y", env=env)
        model = Model(env=env)
        seen = []

        def items():
            yield 2 * x
            seen.append(str(model.objective))
            yield y

        s = quicksum(items(), start=model.objective)
        assert seen == [""] and str(s) == str(model.objective) == "2 * x + y"

    def test_the_active_environment_is_read_after_reading(self):
        env = Environment()

        def items():
            yield 1
            env.__exit__(None, None, None)
            yield 2

        env.__enter__()
        with pytest.raises(StartCannotBeInferredError, match=f"^{NO_START}$"):
            quicksum(items())
