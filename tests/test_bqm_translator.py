"""BqmTranslator: dimod binary quadratic models (the real package) into models and back."""
import random

import dimod
import numpy as np
import pytest

import orvane._core as core
from orvane._core import Constant, Environment, Linear, Model, Quadratic, Sense, Vtype
from orvane._core.errors import (
    ModelNotQuadraticError,
    ModelNotUnconstrainedError,
    ModelSenseNotMinimizeError,
    ModelVtypeError,
    VariableExistsError,
    VariableNamesError,
)
from orvane._core.translator import BqmTranslator

translate = BqmTranslator.translate
to_ek = BqmTranslator.to_ek
from_ek = BqmTranslator.from_ek


def f64(*values):
    return np.array(values, dtype=np.float64)


def u64(*values):
    return np.array(values, dtype=np.uint64)


def build(names, linears=(), linear_indices=(), quads=(), rows=(), cols=(), vartype="BINARY", offset=0.0, **kw):
    return translate(names, offset, f64(*linears), u64(*linear_indices), f64(*quads), u64(*rows), u64(*cols),
                     vartype, **kw)


def terms(model):
    """{name: bias, (a, b): bias, (): constant} of the objective's components."""
    out = {}
    for marker, bias in model.objective.items():
        match marker:
            case Constant():
                out[()] = bias
            case Linear(v):
                out[v.name] = bias
            case Quadratic(a, b):
                out[(a.name, b.name)] = bias
    return out


def used(model):
    """Names of the variables that are part of the objective."""
    return [v.name for v in model.objective.variables()]


class TestTranslate:
    def test_the_two_spin_variables(self):
        m = translate(["a", "b"], 0.0, f64(1.0, 2.0), u64(0, 1), f64(3.0), u64(0), u64(1), "spin")
        assert [(v.name, v.vtype) for v in m.variables()] == [("a", Vtype.Spin), ("b", Vtype.Spin)]
        assert str(m.objective) == "3 * a * b + a + 2 * b"
        assert m.name == "unnamed" and m.sense == Sense.Min and len(m.constraints) == 0

    @pytest.mark.parametrize("vartype, vtype", [
        ("spin", Vtype.Spin), ("Spin", Vtype.Spin), ("SPIN", Vtype.Spin),
        ("binary", Vtype.Binary), ("BINARY", Vtype.Binary), ("Binary", Vtype.Binary),
        # Full Unicode upper-casing: the long s and the dotless i become S and I.
        ("\u017fpin", Vtype.Spin), ("b\u0131nary", Vtype.Binary),
    ])
    def test_vartypes(self, vartype, vtype):
        m = build(["a"], vartype=vartype)
        assert [v.vtype for v in m.variables()] == [vtype]

    @pytest.mark.parametrize("vartype", ["integer", "", "SPIN ", "b\u00efnary", "REAL"])
    def test_unknown_vartype_quotes_the_callers_text(self, vartype):
        with pytest.raises(TypeError) as info:
            build(["a"], vartype=vartype)
        assert str(info.value) == f"unknown vartype '{vartype}'"

    @pytest.mark.parametrize("arrays, vartype, expected, in_objective", [
        # Three linears, two indices: two linear terms.
        (dict(linears=(1.0, 2.0, 4.0), linear_indices=(0, 1)), "BINARY", {"a": 1.0, "b": 2.0}, "ab"),
        # Four quads, four rows, three cols: three pairs.
        (dict(quads=(1.0, 2.0, 3.0, 4.0), rows=(0, 0, 1, 1), cols=(1, 2, 2)), "BINARY",
         {("a", "b"): 1.0, ("a", "c"): 2.0, ("b", "c"): 3.0}, "abc"),
        # An equal-index pair: into the linear coefficient (binary) or the constant (spin).
        (dict(linears=(1.0,), linear_indices=(1,), quads=(5.0,), rows=(1,), cols=(1,)), "BINARY", {"b": 6.0}, "b"),
        (dict(linears=(1.0,), linear_indices=(1,), quads=(5.0,), rows=(1,), cols=(1,)), "SPIN",
         {(): 5.0, "b": 1.0}, "b"),
        # A zero pair stores nothing, but both variables are part of the objective.
        (dict(quads=(0.0,), rows=(2,), cols=(0,)), "BINARY", {}, "ac"),
        # Repeated linear indices and pairs add up, in either orientation.
        (dict(linears=(1.0, 2.5), linear_indices=(2, 2), quads=(1.0, -3.0, 0.5), rows=(0, 2, 1), cols=(2, 0, 2)),
         "BINARY", {"c": 3.5, ("a", "c"): -2.0, ("b", "c"): 0.5}, "abc"),
        # (a, c) three times around an earlier neighbour: 0.1 + 0.2 + 0.3 in array order.
        (dict(quads=(0.1, 1.0, 0.2, 0.3), rows=(0, 0, 2, 0), cols=(2, 1, 0, 2)), "SPIN",
         {("a", "b"): 1.0, ("a", "c"): (0.1 + 0.2) + 0.3}, "abc"),
    ])
    def test_terms(self, arrays, vartype, expected, in_objective):
        m = build(["a", "b", "c"], vartype=vartype, **arrays)
        assert terms(m) == expected
        assert used(m) == list(in_objective)
        assert (0.1 + 0.2) + 0.3 != 0.1 + (0.2 + 0.3)

    def test_empty_bqm(self):
        m = build([], offset=2.5)
        assert m.variables() == [] and terms(m) == {(): 2.5}

    def test_offset_name_and_new_environment(self):
        a = build(["a"], linears=(1.0,), linear_indices=(0,), offset=-1.5, name="bqm")
        b = build(["a"], linears=(1.0,), linear_indices=(0,), offset=-1.5, name="bqm")
        assert a.name == "bqm" and terms(a) == {(): -1.5, "a": 1.0}
        assert a.environment != b.environment

    def test_names_from_other_sequences(self):
        for names in (("a", "b"), np.array(["a", "b"]), ["a", "b"]):
            assert [v.name for v in build(names).variables()] == ["a", "b"]

    def test_strided_arrays_give_the_model_of_their_contiguous_copies(self):
        rng = np.random.default_rng(5)
        q = rng.normal(size=40)
        r = rng.integers(0, 6, size=40).astype(np.uint64)
        c = rng.integers(0, 6, size=40).astype(np.uint64)
        lin = rng.normal(size=12)
        li = rng.integers(0, 6, size=12).astype(np.uint64)
        names = list("abcdef")
        views = [q[::2], r[::-2], c[1::2], lin[::3], li[::-3]]
        assert not any(v.flags.c_contiguous for v in views)
        strided = translate(names, 0.0, views[3], views[4], views[0], views[1], views[2], "SPIN")
        copies = translate(names, 0.0, *(np.ascontiguousarray(v) for v in (views[3], views[4], views[0],
                                                                            views[1], views[2])), "SPIN")
        assert terms(strided) == terms(copies) and used(strided) == used(copies)
        assert terms(strided)

    @pytest.mark.parametrize("names, error, message", [
        (["a", "b", "a"], VariableExistsError, "variable creation failed: variable 'a' already exists"),
        (["a", "1b"], VariableNamesError,
         "variable creation failed: Variable names must start with an alphabetic character."),
    ])
    def test_names_the_environment_refuses(self, names, error, message):
        with pytest.raises(error) as info:
            build(names)
        assert str(info.value) == message

    @pytest.mark.parametrize("arrays, message", [
        (dict(linears=(1.0,), linear_indices=(5,)), "index 5 in linear_indices is out of range for 2 variables"),
        (dict(quads=(1.0, 1.0), rows=(0, 2), cols=(1, 1)), "index 2 in quads_rows is out of range for 2 variables"),
        (dict(quads=(1.0,), rows=(0,), cols=(2**64 - 1,)),
         "index 18446744073709551615 in quads_cols is out of range for 2 variables"),
    ])
    def test_index_out_of_range(self, arrays, message):
        with pytest.raises(ValueError) as info:
            build(["a", "b"], **arrays)
        assert str(info.value) == message

    def test_indices_beyond_the_shorter_array_are_not_read(self):
        m = build(["a", "b"], linears=(1.0,), linear_indices=(0, 9), quads=(1.0,), rows=(0, 9), cols=(1, 9))
        assert terms(m) == {"a": 1.0, ("a", "b"): 1.0} and used(m) == ["a", "b"]

    def test_the_issue_example_of_a_bad_index(self):
        with pytest.raises(ValueError) as info:
            translate(["a", "b"], 0.0, f64(1.0), u64(5), f64(), u64(), u64(), "BINARY")
        assert str(info.value) == "index 5 in linear_indices is out of range for 2 variables"

    @pytest.mark.parametrize("position, value, message", [
        (0, "ab", "argument 'vars': 'str' object cannot be converted to 'Sequence'"),
        (0, 5, "argument 'vars': 'int' object cannot be converted to 'Sequence'"),
        (1, "x", None),
        (2, [1.0], "argument 'linears': 'list' object cannot be converted to 'ndarray'"),
        (3, np.array([0], dtype=np.uint32), "argument 'linear_indices': type mismatch: from=uint32, to=uint64"),
        (4, np.zeros((1, 1)), "argument 'quads': dimensionality mismatch: from=2, to=1"),
        (5, np.array([0], dtype=np.int64), "argument 'quads_rows': type mismatch: from=int64, to=uint64"),
        (6, np.array([0.0]), "argument 'quads_cols': type mismatch: from=float64, to=uint64"),
        (7, None, None),
        (8, 3, None),
    ])
    def test_argument_types(self, position, value, message):
        args = [["a"], 0.0, f64(), u64(), f64(), u64(), u64(), "BINARY", None]
        args[position] = value
        with pytest.raises(TypeError) as info:
            translate(*args)
        if message is not None:
            assert str(info.value) == message

    def test_vars_item_that_is_no_str(self):
        with pytest.raises(TypeError, match="^argument 'vars': "):
            build(["a", 1])

    def test_matches_adding_the_terms_one_by_one(self):
        """Random unsorted arrays with repeats against the objective built term by term."""
        rng = random.Random(11)
        names = [f"v{i}" for i in range(30)]
        for vartype in ("BINARY", "SPIN"):
            k = 400
            quads = [rng.choice([0.0, rng.uniform(-1, 1)]) for _ in range(k)]
            rows = [rng.randrange(30) for _ in range(k)]
            cols = [rng.randrange(30) for _ in range(k)]
            lin = [rng.uniform(-1, 1) for _ in range(50)]
            li = [rng.randrange(30) for _ in range(50)]
            m = build(names, lin, li, quads, rows, cols, vartype=vartype, offset=0.25)

            env = Environment()
            with env:
                xs = [core.Variable(n, vtype=Vtype.Spin if vartype == "SPIN" else Vtype.Binary) for n in names]
            expected_linear = {}
            expected_pairs = {}
            constant = 0.0 + 0.25
            for c, i in zip(lin, li):
                expected_linear[names[i]] = expected_linear.get(names[i], 0.0) + c
            for c, i, j in zip(quads, rows, cols):
                expected_linear.setdefault(names[i], 0.0)
                expected_linear.setdefault(names[j], 0.0)
                if i == j:
                    if vartype == "SPIN":
                        constant += c
                    else:
                        expected_linear[names[i]] += c
                elif c != 0.0:
                    key = (names[min(i, j)], names[max(i, j)])
                    expected_pairs[key] = expected_pairs.get(key, 0.0) + c
            expected = {k: c for k, c in expected_linear.items() if c}
            expected.update((k, c) for k, c in expected_pairs.items() if c)
            if constant:
                expected[()] = constant
            assert terms(m) == expected
            assert sorted(used(m)) == sorted(expected_linear)
            del xs


def bqm_of(linear, quadratic, offset, vartype):
    return dimod.BinaryQuadraticModel(linear, quadratic, offset, vartype)


def random_bqm(seed, n=100, interactions=1000, vartype="BINARY"):
    rng = random.Random(seed)
    names = [f"x{i}" for i in range(n)]
    rng.shuffle(names)
    linear = {v: rng.uniform(-5, 5) for v in names}
    quadratic = {}
    while len(quadratic) < interactions:
        u, v = rng.sample(names, 2)
        if (v, u) not in quadratic:
            quadratic[(u, v)] = rng.uniform(-5, 5)
    return dimod.BinaryQuadraticModel(linear, quadratic, rng.uniform(-3, 3), vartype)


class TestDimod:
    def test_spin_round_trip(self):
        bqm = bqm_of({"a": 1.0, "b": -2.0}, {("a", "b"): 3.0}, 0.5, "SPIN")
        m = to_ek(bqm, name="bqm_model")
        assert m.name == "bqm_model"
        assert [(v.name, v.vtype) for v in m.variables()] == [("a", Vtype.Spin), ("b", Vtype.Spin)]
        assert terms(m) == {(): 0.5, "a": 1.0, "b": -2.0, ("a", "b"): 3.0}
        back = from_ek(m)
        assert isinstance(back, dimod.BinaryQuadraticModel)
        assert back == bqm and back.vartype is dimod.SPIN
        assert list(back.variables) == ["a", "b"]

    @pytest.mark.parametrize("seed", range(3))
    def test_random_binary_round_trips(self, seed):
        bqm = random_bqm(seed)
        m = to_ek(bqm)
        assert m.name == "unnamed"
        assert [v.name for v in m.variables()] == list(bqm.variables)
        back = from_ek(m)
        assert back == bqm and back.vartype is dimod.BINARY
        assert list(back.variables) == list(bqm.variables)
        # The biases themselves, not only within dimod's tolerance.
        assert dict(back.linear) == dict(bqm.linear)
        assert {frozenset(k): b for k, b in back.quadratic.items()} == {
            frozenset(k): b for k, b in bqm.quadratic.items()}
        assert back.offset == bqm.offset

    def test_float32_bqm(self):
        bqm = dimod.BinaryQuadraticModel({"a": 0.1, "b": 0.2}, {("a", "b"): 0.3}, 0.7, "BINARY", dtype=np.float32)
        assert terms(to_ek(bqm)) == {(): float(np.float32(0.7)), "a": float(np.float32(0.1)),
                                     "b": float(np.float32(0.2)), ("a", "b"): float(np.float32(0.3))}

    def test_empty_bqm(self):
        m = to_ek(dimod.BinaryQuadraticModel({}, {}, 1.5, "SPIN"))
        assert m.variables() == [] and terms(m) == {(): 1.5}
        back = from_ek(m)
        assert back.num_variables == 0 and back.offset == 1.5 and back.vartype is dimod.BINARY

    @pytest.mark.parametrize("given, message", [
        ({}, "Expected bqm to be of type BQM, received: <class 'dict'>"),
        (dimod.ConstrainedQuadraticModel(), "Expected bqm to be of type BQM, received: "
                                            "<class 'dimod.constrained.constrained.ConstrainedQuadraticModel'>"),
        (bqm_of({0: 1.0, "b": 2.0}, {}, 0.0, "BINARY"), "All BQM variables have to be of type str, received: "
                                                        "<class 'int'>"),
        (bqm_of({"a": 1.0, ("b", 1): 2.0}, {}, 0.0, "BINARY"), "All BQM variables have to be of type str, "
                                                               "received: <class 'tuple'>"),
    ])
    def test_refused_objects(self, given, message):
        with pytest.raises(TypeError) as info:
            to_ek(given)
        assert str(info.value) == message

    def test_labels_that_are_no_variable_names(self):
        with pytest.raises(VariableNamesError):
            to_ek(bqm_of({"a b": 1.0}, {}, 0.0, "BINARY"))

    def test_name_must_be_a_str(self):
        with pytest.raises(TypeError, match="^argument 'name': "):
            to_ek(bqm_of({"a": 1.0}, {}, 0.0, "BINARY"), name=3)


def model_over(vtypes, objective=None):
    m = Model(env=Environment())
    xs = [m.add_variable(f"x{i}", vtype=t) for i, t in enumerate(vtypes)]
    if objective is not None:
        m.set_objective(0 + objective(*xs))
    return m, xs


class TestFromEk:
    def test_unused_variable_has_bias_zero(self):
        m, _ = model_over([Vtype.Binary] * 3, lambda a, b, c: 2 * a * c - a + 4)
        bqm = from_ek(m)
        assert bqm == bqm_of({"x0": -1.0, "x1": 0.0, "x2": 0.0}, {("x0", "x2"): 2.0}, 4.0, "BINARY")
        assert list(bqm.variables) == ["x0", "x1", "x2"] and bqm.get_linear("x1") == 0.0

    def test_removed_variable(self):
        with Environment() as env:
            a, b, c = (core.Variable(n) for n in "abc")
        m = Model(env=env)
        m.substitute(b, a)
        m.set_objective(a + 2 * c)
        bqm = from_ek(m)
        assert bqm == bqm_of({"a": 1.0, "c": 2.0}, {}, 0.0, "BINARY")
        assert list(bqm.variables) == ["a", "c"]

    def test_removed_variable_with_pairs(self):
        m, (a, b, c, d) = model_over([Vtype.Spin] * 4, lambda a, b, c, d: a * c + 2 * c * d + 3 * a * d + b)
        with m.environment:
            m.substitute(b, core.Expression() + 1.0)
        bqm = from_ek(m)
        assert list(bqm.variables) == ["x0", "x2", "x3"]
        assert bqm == bqm_of({}, {("x0", "x2"): 1.0, ("x2", "x3"): 2.0, ("x0", "x3"): 3.0}, 1.0, "SPIN")

    @pytest.mark.parametrize("make, error, message", [
        (lambda: model_over([Vtype.Integer] * 2, lambda a, b: a * b)[0], ModelVtypeError,
         "vtype is not binary or spin"),
        (lambda: model_over([Vtype.Binary, Vtype.Spin], lambda a, b: a * b)[0], ModelVtypeError,
         "variables have different vtypes"),
        (lambda: model_over([Vtype.Binary] * 3, lambda a, b, c: a * b * c)[0], ModelNotQuadraticError,
         "the model is not linear or quadratic"),
    ])
    def test_refusals(self, make, error, message):
        m = make()
        before = str(m)
        with pytest.raises(error) as info:
            from_ek(m)
        assert str(info.value) == message
        assert str(m) == before

    def test_constraints_and_sense(self):
        m, (a, b) = model_over([Vtype.Binary] * 2, lambda a, b: a * b)
        m.add_constraint(a + b <= 1)
        with pytest.raises(ModelNotUnconstrainedError) as info:
            from_ek(m)
        assert str(info.value) == "the model is not unconstrained"
        m, _ = model_over([Vtype.Binary] * 2, lambda a, b: a * b)
        m.set_sense(Sense.Max)
        with pytest.raises(ModelSenseNotMinimizeError) as info:
            from_ek(m)
        assert str(info.value) == "the model does not have the sense 'minimize'"

    def test_model_argument_type(self):
        with pytest.raises(TypeError) as info:
            from_ek("m")
        assert str(info.value) == "argument 'model': 'str' object cannot be converted to 'Model'"

    def test_dimod_errors_pass_through(self, monkeypatch):
        m, _ = model_over([Vtype.Binary], lambda a: a)

        def refuse(*args, **kwargs):
            raise RuntimeError("no BQM today")

        monkeypatch.setattr(dimod.BinaryQuadraticModel, "from_numpy_vectors", refuse)
        with pytest.raises(RuntimeError, match="^no BQM today$"):
            from_ek(m)
        monkeypatch.undo()
        assert from_ek(m) == bqm_of({"x0": 1.0}, {}, 0.0, "BINARY")


def test_class():
    with pytest.raises(TypeError) as info:
        BqmTranslator()
    assert str(info.value) == "No constructor defined for BqmTranslator"
    with pytest.raises(TypeError):
        type("Sub", (BqmTranslator,), {})
    assert BqmTranslator.__module__ == "orvane._core.translator"
    assert translate.__text_signature__ == (
        "(vars, offset, linears, linear_indices, quads, quads_rows, quads_cols, vartype, name=None)")
    assert from_ek.__text_signature__ == "(model)"
    assert to_ek.__text_signature__ == "(bqm, name=None)"
    names = core.translator.__all__
    assert names.index("QuboTranslator") + 1 == names.index("BqmTranslator")
