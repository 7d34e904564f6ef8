import itertools

import numpy as np
import pytest

import orvane._core as core
from orvane._core import Constant, Environment, HigherOrder, Linear, Model, Quadratic, Sense, Variable, Vtype
from orvane._core.errors import (
    ModelNotQuadraticError,
    ModelNotUnconstrainedError,
    ModelSenseNotMinimizeError,
    ModelVtypeError,
    TranslationError,
    VariableExistsError,
    VariableNamesError,
)
from orvane._core.translator import Qubo, QuboTranslator

to_ek = QuboTranslator.to_ek
from_ek = QuboTranslator.from_ek

M2 = np.array([[1.0, -1.0], [-1.0, 2.0]])


def terms(model):
    """The objective's components as (kind, variable names, coefficient)."""
    out = []
    for marker, bias in model.objective.items():
        match marker:
            case Constant():
                out.append(("c", (), bias))
            case Linear(v):
                out.append(("l", (v.name,), bias))
            case Quadratic(a, b):
                out.append(("q", (a.name, b.name), bias))
            case HigherOrder(vs):
                out.append(("h", tuple(v.name for v in vs), bias))
    return out


def evaluate(model, values):
    """The objective at `values` (name -> value), summed term by term."""
    total = 0.0
    for marker, bias in model.objective.items():
        match marker:
            case Constant():
                total += bias
            case Linear(v):
                total += bias * values[v.name]
            case Quadratic(a, b):
                total += bias * values[a.name] * values[b.name]
            case HigherOrder():
                raise AssertionError("no higher-order terms expected")
    return total


def symmetric_part(m):
    return (m + m.T) / 2


class TestToEk:
    def test_two_by_two(self):
        m = to_ek(M2)
        assert str(m.objective) == "-2 * x_0 * x_1 + x_0 + 2 * x_1"
        assert m.name == "unnamed"
        assert m.sense == Sense.Min
        assert m.num_constraints == 0
        assert [v.name for v in m.variables()] == ["x_0", "x_1"]
        assert m.vtypes() == [Vtype.Binary]
        assert m.objective.get_offset() == 0.0

    def test_int64_gives_the_same_model(self):
        assert to_ek(M2.astype(np.int64)).equal_contents(to_ek(M2))

    def test_equivalent_dtypes_are_accepted(self):
        for dtype in ["<f8", "=f8", "longlong", "long", "intp"]:
            assert to_ek(M2.astype(dtype)).equal_contents(to_ek(M2)), dtype

    def test_arguments(self):
        m = to_ek(M2, offset=4.2, variable_names=["a", "b"], name="qubo_model", vtype=Vtype.Integer)
        assert m.name == "qubo_model"
        assert [v.name for v in m.variables()] == ["a", "b"]
        assert m.vtypes() == [Vtype.Integer]
        assert m.objective.get_offset() == 4.2

    @pytest.mark.parametrize("offset", [3, True, np.float32(0.5), np.int64(7)])
    def test_offset_takes_anything_with_a_float_conversion(self, offset):
        assert to_ek(M2, offset=offset).objective.get_offset() == float(offset)

    def test_none_means_not_given(self):
        m = to_ek(qubo=M2, offset=None, variable_names=None, name=None, vtype=None)
        assert m.equal_contents(to_ek(M2))

    def test_sequences_of_names(self):
        assert [v.name for v in to_ek(M2, variable_names=("p", "q")).variables()] == ["p", "q"]

    def test_non_symmetric_matrix_gives_its_symmetric_part(self):
        m = np.array([[1.0, 4.0, 0.0], [2.0, 0.0, 3.0], [0.0, -3.0, 5.0]])
        model = to_ek(m)
        assert terms(model) == [
            ("l", ("x_0",), 1.0), ("l", ("x_2",), 5.0), ("q", ("x_0", "x_1"), 6.0),
        ]  # M[1][2] = -M[2][1]: no pair
        assert np.array_equal(from_ek(model).matrix, symmetric_part(m))

    def test_nan_pairs_are_kept(self):
        m = np.array([[0.0, np.nan], [0.0, 0.0]])
        assert [t[:2] for t in terms(to_ek(m)) if t[0] == "q"] == [("q", ("x_0", "x_1"))]

    def test_spin_diagonal_goes_into_the_constant(self):
        model = to_ek(np.array([[2.0, 0.0], [0.0, 3.0]]), offset=1, vtype=Vtype.Spin)
        assert model.objective.get_offset() == 6.0
        assert [model.objective.get_linear(v) for v in model.variables()] == [0.0, 0.0]
        q = from_ek(model)
        assert np.array_equal(q.matrix, np.zeros((2, 2)))
        assert q.offset == 6.0
        assert q.vtype == Vtype.Spin

    @pytest.mark.parametrize("vtype", [Vtype.Integer, Vtype.Real])
    def test_integer_and_real_keep_self_terms(self, vtype):
        model = to_ek(np.array([[-1.0, 1.0], [1.0, 0.0]]), vtype=vtype)
        assert terms(model) == [("q", ("x_0", "x_0"), -1.0), ("q", ("x_0", "x_1"), 2.0)]
        assert model.objective.degree() == 2
        # The zero self term of x_1 is stored too (C++ tests show its entry).
        zero = to_ek(np.zeros((1, 1)), vtype=vtype)
        assert zero.objective.has_quadratic() and terms(zero) == []

    @pytest.mark.parametrize("shape", [(0, 0), (0, 3)])
    def test_no_rows_gives_a_model_without_variables(self, shape):
        model = to_ek(np.zeros(shape), offset=2.5)
        assert model.variables() == []
        assert model.objective.get_offset() == 2.5
        assert to_ek(np.zeros(shape)).objective.get_offset() == 0.0

    def test_binary_diagonal_keeps_every_variable(self):
        model = to_ek(np.zeros((3, 3)))
        assert model.objective.num_variables == 3
        assert terms(model) == []

    def test_each_call_makes_a_new_environment(self):
        a, b = to_ek(M2), to_ek(M2)
        with pytest.raises(core.errors.VariablesFromDifferentEnvsError):
            a.variables()[0] + b.variables()[0]


class TestLayouts:
    """Every layout reads the elements it stands for and gives the model of its C-order copy."""

    @staticmethod
    def random(n, seed=0, dtype=np.float64):
        rng = np.random.default_rng(seed)
        if dtype == np.int64:
            return rng.integers(-5, 6, size=(n, n))
        return np.round(rng.uniform(-2, 2, size=(n, n)), 2)

    @pytest.mark.parametrize("dtype", [np.float64, np.int64])
    @pytest.mark.parametrize("view", [
        pytest.param(lambda a: np.asfortranarray(a), id="fortran"),
        pytest.param(lambda a: a.T.copy().T, id="transposed copy"),
        pytest.param(lambda a: np.repeat(np.repeat(a, 2, 0), 2, 1)[::2, ::2], id="every second"),
        pytest.param(lambda a: np.ascontiguousarray(a[::-1, ::-1])[::-1, ::-1], id="negative strides"),
        pytest.param(lambda a: np.pad(a, 3)[3:-3, 3:-3], id="window"),
        pytest.param(lambda a: np.frombuffer(b"\0" + a.tobytes(), dtype=a.dtype, offset=1).reshape(a.shape),
                     id="unaligned"),
        pytest.param(lambda a: a.view(np.matrix), id="ndarray subclass"),
    ])
    def test_views(self, view, dtype):
        a = self.random(7, dtype=dtype)
        v = view(a)
        assert np.array_equal(v, a)
        assert to_ek(v).equal_contents(to_ek(np.ascontiguousarray(a)))

    def test_big_every_second(self):
        big = self.random(40, seed=3)
        assert to_ek(big[::2, ::2]).equal_contents(to_ek(big[::2, ::2].copy()))

    def test_broadcast_zero_strides(self):
        a = np.broadcast_to(np.array([1.0, 2.0, 3.0]), (3, 3))
        assert to_ek(a).equal_contents(to_ek(a.copy()))
        s = np.broadcast_to(np.float64(1.5), (4, 4))
        assert to_ek(s).equal_contents(to_ek(np.full((4, 4), 1.5)))

    def test_read_only_array(self):
        a = M2.copy()
        a.flags.writeable = False
        assert to_ek(a).equal_contents(to_ek(M2))

    def test_large_matrix_against_dense_expectation(self):
        a = self.random(300, seed=5)
        q = from_ek(to_ek(np.asfortranarray(a)))
        assert np.array_equal(q.matrix, symmetric_part(a))


class TestToEkRefusals:
    @pytest.mark.parametrize("qubo, reason", [
        (M2.astype(np.float32), "type mismatch: from=float32, to={}"),
        (M2.astype(np.int32), "type mismatch: from=int32, to={}"),
        (M2.astype(">f8"), "type mismatch: from=>f8, to={}"),
        (M2.astype(np.uint64), "type mismatch: from=uint64, to={}"),
        (M2.astype(object), "type mismatch: from=object, to={}"),
        (M2.astype("datetime64[s]"), "type mismatch: from=datetime64[s], to={}"),
        (np.zeros(4), "dimensionality mismatch: from=1, to=2"),
        (np.zeros((2, 2, 2)), "dimensionality mismatch: from=3, to=2"),
        (np.float64(1.0), "'float64' object cannot be converted to 'ndarray'"),
        ([[1.0, 0.0], [0.0, 1.0]], "'list' object cannot be converted to 'ndarray'"),
        (None, "'NoneType' object cannot be converted to 'ndarray'"),
    ])
    def test_qubo_must_be_a_2d_float64_or_int64_array(self, qubo, reason):
        with pytest.raises(TypeError) as info:
            to_ek(qubo)
        lines = [f"argument 'qubo': failed to extract enum QuboType ('F64 | I64')"]
        for variant, dtype in [("F64", "float64"), ("I64", "int64")]:
            lines.append(f"- variant {variant} ({variant}): TypeError: failed to extract field "
                         f"QuboType::{variant}.0, caused by TypeError: " + reason.format(dtype))
        assert str(info.value) == "\n".join(lines)
        assert isinstance(info.value.__cause__, TypeError)

    @pytest.mark.parametrize("shape", [(2, 3), (3, 2), (3, 0), (1, 2)])
    def test_square_only(self, shape):
        with pytest.raises(ValueError) as info:
            to_ek(np.zeros(shape))
        assert str(info.value) == f"the QUBO matrix must be square, received shape ({shape[0]}, {shape[1]})"

    @pytest.mark.parametrize("kwargs, error, message", [
        ({"variable_names": "ab"}, TypeError, "argument 'variable_names': 'str' object cannot be converted to 'Sequence'"),
        ({"variable_names": ["a", 1]}, TypeError, "argument 'variable_names': 'int' object cannot be converted to 'str'"),
        ({"variable_names": 5}, TypeError, "argument 'variable_names': 'int' object cannot be converted to 'Sequence'"),
        ({"offset": "1"}, TypeError, "argument 'offset': must be real number, not str"),
        ({"name": 1}, TypeError, "argument 'name': 'int' object cannot be converted to 'str'"),
        ({"vtype": "Binary"}, TypeError, "argument 'vtype': 'str' object cannot be converted to 'Vtype'"),
        ({"variable_names": ["a"]}, VariableNamesError,
         "variable creation failed: Number of variable names must match the number of variables"),
        ({"variable_names": ["a", "b", "c"]}, VariableNamesError,
         "variable creation failed: Number of variable names must match the number of variables"),
        ({"variable_names": ["a", "a"]}, VariableExistsError, "variable creation failed: variable 'a' already exists"),
        ({"variable_names": ["1a", "b"]}, VariableNamesError,
         "variable creation failed: Variable names must start with an alphabetic character."),
        ({"variable_names": ["a", "b-c"]}, VariableNamesError,
         "variable creation failed: Variable names must only contain alphanumeric characters or '_' or ','."),
    ])
    def test_argument_errors(self, kwargs, error, message):
        with pytest.raises(error) as info:
            to_ek(M2, **kwargs)
        assert type(info.value) is error
        assert str(info.value) == message

    def test_missing_and_surplus_arguments(self):
        with pytest.raises(TypeError):
            to_ek()
        with pytest.raises(TypeError):
            to_ek(M2, 1.0, None, None, None, None)
        with pytest.raises(TypeError):
            to_ek(M2, scale=2)

    def test_names_error_is_a_translation_error(self):
        assert issubclass(VariableNamesError, TranslationError)

    def test_a_refused_call_leaves_the_array_as_it_was(self):
        a = M2.copy()
        with pytest.raises(VariableExistsError):
            to_ek(a, variable_names=["a", "a"])
        assert np.array_equal(a, M2) and a.flags.writeable


def model_over(vtypes, objective=None):
    """A model over new variables x0, x1, ... of the given types; `objective(*vars)` builds its objective."""
    m = Model(env=Environment())
    xs = [m.add_variable(f"x{i}", vtype=t) for i, t in enumerate(vtypes)]
    if objective is not None:
        m.set_objective(0 + objective(*xs))
    return m, xs


class TestFromEk:
    def test_two_by_two(self):
        q = from_ek(to_ek(M2))
        assert isinstance(q, Qubo)
        assert q.matrix.dtype == np.float64 and q.matrix.shape == (2, 2) and q.matrix.flags["C_CONTIGUOUS"]
        assert np.array_equal(q.matrix, M2)
        assert q.variable_names == ["x_0", "x_1"]
        assert q.offset == 0.0 and type(q.offset) is float
        assert q.vtype == Vtype.Binary
        assert q.name == "unnamed"

    def test_class_example(self):
        m = np.array([[0.5, -1.5], [-1.5, 3.0]])
        q = from_ek(to_ek(m, offset=4.2, name="qubo_model", vtype=Vtype.Binary))
        assert np.allclose(q.matrix, m)
        assert q.offset == 4.2
        assert q.name == "qubo_model"

    def test_matrix_is_a_new_copy_on_every_access(self):
        q = from_ek(to_ek(M2))
        a, b = q.matrix, q.matrix
        assert a is not b
        a[0, 0] = 99.0
        assert b[0, 0] == 1.0 and q.matrix[0, 0] == 1.0
        names = q.variable_names
        names.append("z")
        assert q.variable_names == ["x_0", "x_1"]

    def test_model_without_variables(self):
        env = Environment()
        m = Model(env=env)
        with env:
            m.set_objective(core.Expression() + 3.5)
        q = from_ek(m)
        assert q.matrix.shape == (0, 0) and q.matrix.dtype == np.float64
        assert q.variable_names == []
        assert q.vtype == Vtype.Binary
        assert q.offset == 3.5

    def test_empty_objective_over_variables(self):
        m, _ = model_over([Vtype.Spin] * 3)
        q = from_ek(m)
        assert np.array_equal(q.matrix, np.zeros((3, 3)))
        assert q.vtype == Vtype.Spin

    def test_linear_objective(self):
        m, _ = model_over([Vtype.Binary] * 3, lambda a, b, c: 2 * a - c + 1)
        q = from_ek(m)
        assert np.array_equal(q.matrix, np.diag([2.0, 0.0, -1.0]))
        assert q.offset == 1.0

    def test_model_subclass_and_keyword(self):
        class Sub(Model):
            pass

        m = Sub(env=Environment())
        x = m.add_variable("x")
        m.set_objective(3 * x)
        assert np.array_equal(from_ek(model=m).matrix, [[3.0]])

    def test_model_argument_type(self):
        with pytest.raises(TypeError) as info:
            from_ek(M2)
        assert str(info.value) == "argument 'model': 'ndarray' object cannot be converted to 'Model'"

    @pytest.mark.parametrize("make, error, message", [
        (lambda: model_over([Vtype.Binary] * 3, lambda a, b, c: a * b * c)[0], ModelNotQuadraticError,
         "the model is not linear or quadratic"),
        (lambda: constrained(model_over([Vtype.Binary] * 3, lambda a, b, c: a * b * c)), ModelNotQuadraticError,
         "the model is not linear or quadratic"),
        (lambda: constrained(model_over([Vtype.Binary] * 2, lambda a, b: a * b)), ModelNotUnconstrainedError,
         "the model is not unconstrained"),
        (lambda: maximising(model_over([Vtype.Binary] * 2, lambda a, b: a * b)[0]), ModelSenseNotMinimizeError,
         "the model does not have the sense 'minimize'"),
        (lambda: maximising(constrained(model_over([Vtype.Integer] * 2, lambda a, b: a * b))),
         ModelNotUnconstrainedError, "the model is not unconstrained"),
        (lambda: maximising(model_over([Vtype.Integer] * 2, lambda a, b: a * b)[0]), ModelSenseNotMinimizeError,
         "the model does not have the sense 'minimize'"),
        (lambda: model_over([Vtype.Integer, Vtype.Binary], lambda a, b: a * b)[0], ModelVtypeError,
         "vtype is not binary or spin"),
        (lambda: model_over([Vtype.Real], lambda a: a)[0], ModelVtypeError, "vtype is not binary or spin"),
        (lambda: model_over([Vtype.Binary, Vtype.Spin], lambda a, b: a * b)[0], ModelVtypeError,
         "variables have different vtypes"),
        (lambda: model_over([Vtype.Spin, Vtype.Spin, Vtype.Integer], lambda a, b, c: a * b)[0], ModelVtypeError,
         "variables have different vtypes"),
    ])
    def test_refusals_in_order(self, make, error, message):
        m = make()
        before = m.encode(compress=False)
        with pytest.raises(error) as info:
            from_ek(m)
        assert type(info.value) is error
        assert isinstance(info.value, TranslationError)
        assert str(info.value) == message
        assert m.encode(compress=False) == before

    def test_the_model_is_unchanged(self):
        m = to_ek(M2, offset=1.0)
        before = m.encode(compress=False)
        from_ek(m)
        assert m.encode(compress=False) == before


def constrained(model_and_vars):
    m, xs = model_and_vars
    m.add_constraint(xs[0] + xs[1] <= 1)
    return m


def maximising(m):
    m.set_sense(Sense.Max)
    return m


class TestPositions:
    """Rows follow the environment's live variables, whatever the objective uses."""

    def test_objective_skipping_a_lower_variable(self):
        m, _ = model_over([Vtype.Binary] * 2, lambda x0, x1: 3 * x1)
        q = from_ek(m)
        assert np.array_equal(q.matrix, [[0.0, 0.0], [0.0, 3.0]])
        assert q.variable_names == ["x0", "x1"]

    def test_removed_variable(self):
        m, (x0, x1, x2) = model_over([Vtype.Binary] * 3, lambda x0, x1, x2: x0 + 2 * x2 + 5 * x1)
        m.substitute(x1, x0)
        q = from_ek(m)
        assert q.variable_names == ["x0", "x2"]
        assert np.array_equal(q.matrix, [[6.0, 0.0], [0.0, 2.0]])

    def test_removed_variable_with_pairs(self):
        m, (a, b, c, d) = model_over([Vtype.Binary] * 4, lambda a, b, c, d: a * c + 2 * c * d + 3 * a * d + b)
        with m.environment:
            m.substitute(b, core.Expression() + 1.0)
        q = from_ek(m)
        assert q.variable_names == ["x0", "x2", "x3"]
        assert np.array_equal(q.matrix, [[0.0, 0.5, 1.5], [0.5, 0.0, 1.0], [1.5, 1.0, 0.0]])
        assert q.offset == 1.0

    def test_the_issue_example(self):
        m, (x0, x1, x2) = model_over([Vtype.Binary] * 3)
        m.substitute(x1, x0)
        m.set_objective(x0 + 2 * x2)
        q = from_ek(m)
        assert np.array_equal(q.matrix, [[1.0, 0.0], [0.0, 2.0]])
        assert q.variable_names == ["x0", "x2"]

    def test_variable_after_the_last_one_used(self):
        m, _ = model_over([Vtype.Binary] * 3, lambda a, b, c: a * b + a)
        q = from_ek(m)
        assert q.variable_names == ["x0", "x1", "x2"]
        assert np.array_equal(q.matrix, [[1.0, 0.5, 0.0], [0.5, 0.0, 0.0], [0.0, 0.0, 0.0]])

    def test_objective_on_a_variable_another_model_removed(self):
        env = Environment()
        a, b = Model(env=env), Model(env=env)
        x = a.add_variable("x")
        y = a.add_variable("y")
        b.set_objective(x + y)
        a.substitute(x, y)
        with pytest.raises(core.errors.InternalPanicError) as info:
            from_ek(b)
        assert str(info.value) == ("internal panic: the objective uses variable slot 0, which holds no variable "
                                   "of the model's environment")


class TestRandomRoundTrips:
    @pytest.mark.parametrize("seed", range(4))
    @pytest.mark.parametrize("vtype", [Vtype.Binary, Vtype.Spin])
    def test_round_trip_and_value_on_every_assignment(self, seed, vtype):
        rng = np.random.default_rng(seed)
        n = 8
        m = np.round(rng.uniform(-3, 3, size=(n, n)), 1)
        m[rng.random((n, n)) < 0.3] = 0.0
        offset = float(rng.integers(-3, 4))
        model = to_ek(m, offset=offset, vtype=vtype)
        q = from_ek(model)
        if vtype == Vtype.Binary:
            assert np.allclose(q.matrix, symmetric_part(m), rtol=0, atol=1e-12)
            assert q.offset == offset
            values = [0, 1]
        else:
            expected = symmetric_part(m)
            np.fill_diagonal(expected, 0.0)
            assert np.allclose(q.matrix, expected, rtol=0, atol=1e-12)
            assert q.offset == pytest.approx(offset + np.trace(m))
            values = [-1, 1]
        names = [f"x_{i}" for i in range(n)]
        for assignment in itertools.product(values, repeat=n):
            x = np.array(assignment, dtype=float)
            value = evaluate(model, dict(zip(names, assignment)))
            assert value == pytest.approx(x @ m @ x + offset, abs=1e-9)


class TestClasses:
    def test_no_constructor(self):
        for cls in [Qubo, QuboTranslator]:
            with pytest.raises(TypeError) as info:
                cls()
            assert str(info.value) == f"No constructor defined for {cls.__name__}"

    def test_not_subclassable(self):
        for cls in [Qubo, QuboTranslator]:
            with pytest.raises(TypeError):
                type("Sub", (cls,), {})

    def test_module_and_order(self):
        assert Qubo.__module__ == QuboTranslator.__module__ == "orvane._core.translator"
        assert core.translator.__all__[:2] == ["Qubo", "QuboTranslator"]

    def test_surface(self):
        assert Qubo.__doc__ == "A wrapper around qubo matrices that holds all relevant metadata, e.g., the model offset."
        assert QuboTranslator.to_ek.__text_signature__ == "(qubo, offset=None, variable_names=None, name=None, vtype=None)"
        assert QuboTranslator.from_ek.__text_signature__ == "(model)"
        assert "np.allclose" in QuboTranslator.__doc__ and "4.2" in QuboTranslator.__doc__

    def test_getters_are_read_only(self):
        q = from_ek(to_ek(M2))
        for name in ["matrix", "variable_names", "name", "offset", "vtype"]:
            with pytest.raises(AttributeError):
                setattr(q, name, None)
