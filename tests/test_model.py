import numpy as np
import pytest
from sqids import Sqids

from orvane._core import (
    Comparator,
    Constraint,
    Constraints,
    Environment,
    Expression,
    Model,
    ModelMetadata,
    Sense,
    Unbounded,
    Variable,
    Vtype,
)
from orvane._core.errors import (
    DifferentEnvsError,
    DuplicateConstraintNameError,
    IllegalConstraintNameError,
    VariableCreationError,
    VariableExistsError,
    VariableNamesError,
    VariableNotExistingError,
    VariablesFromDifferentEnvsError,
)

DIFFERENT_ENVS = "operation on two variables from different environments is not supported"


@pytest.fixture
def m():
    return Model("m")


@pytest.fixture
def xy(m):
    return m.add_variable("x"), m.add_variable("y")


def example_model():
    """x, y Binary; z Integer [0, 10]; w Real [-5, ∞); r Real unbounded; s Spin."""
    m = Model("example")
    x, y = m.add_variable("x"), m.add_variable("y")
    z = m.add_variable("z", Vtype.Integer, 0, 10)
    w = m.add_variable("w", Vtype.Real, lower=-5)
    m.add_variable("r", Vtype.Real, Unbounded, Unbounded)
    m.add_variable("s", Vtype.Spin)
    m.objective = 2 * x * y + x - 3 * y + 0.5 * z + 0 * w + 4
    m.add_constraint(x + y <= 1)
    m.add_constraint(z - w >= -2.5, "cap")
    return m


EXAMPLE_TEXT = "\n".join([
    "Model: example",
    "Minimize",
    "  2 * x * y + x - 3 * y + 0.5 * z + 4",
    "Subject To",
    "  c0: x + y <= 1",
    "  cap: z - w >= -2.5",
    "Bounds",
    "  0 <= z <= 10",
    "  -5 <= w",
    "  r unbounded",
    "Binary",
    "  x y",
    "Spin",
    "  s",
    "Integer",
    "  z",
    "Real",
    "  w r",
])


class TestConstruction:
    def test_defaults(self):
        m = Model()
        assert m.name == "unnamed"
        assert m.sense == Sense.Min
        assert (m.num_variables, m.num_constraints, m.vtypes(), m.variables()) == (0, 0, [], [])
        assert str(m.objective) == ""

    @pytest.mark.parametrize("kwargs, name, sense", [
        ({"name": ""}, "", Sense.Min),
        ({"name": "a b/ü"}, "a b/ü", Sense.Min),
        ({"sense": Sense.Max}, "unnamed", Sense.Max),
        ({"name": None, "sense": None, "env": None}, "unnamed", Sense.Min),
    ])
    def test_name_and_sense(self, kwargs, name, sense):
        m = Model(**kwargs)
        assert (m.name, m.sense) == (name, sense)

    def test_positional_arguments(self):
        env = Environment()
        m = Model("p", Sense.Max, env)
        assert (m.name, m.sense, m.environment) == ("p", Sense.Max, env)

    @pytest.mark.parametrize("kwargs, argument, given, expected", [
        ({"sense": "x"}, "sense", "str", "Sense"),
        ({"sense": 1}, "sense", "int", "Sense"),
        ({"env": 3}, "env", "int", "Environment"),
        ({"name": 5}, "name", "int", "str"),
    ])
    def test_argument_errors(self, kwargs, argument, given, expected):
        with pytest.raises(TypeError) as err:
            Model(**kwargs)
        assert str(err.value) == f"argument '{argument}': '{given}' object cannot be converted to '{expected}'"

    def test_unknown_and_surplus_arguments(self):
        with pytest.raises(TypeError):
            Model(nme="a")
        with pytest.raises(TypeError):
            Model("a", None, None, None)

    def test_outside_a_with_block_each_model_has_its_own_environment(self):
        a, b = Model(), Model()
        assert a.environment != b.environment
        a.add_variable("x")
        with pytest.raises(VariableNotExistingError):
            b.get_variable("x")

    def test_inside_a_with_block_the_model_uses_it(self):
        with Environment() as env:
            m = Model()
            x = Variable("x")
        assert m.environment == env
        assert m.variables() == [x]

    def test_given_environment_wins_over_the_active_one(self):
        given = Environment()
        with Environment() as active:
            m = Model(env=given)
        assert m.environment == given and m.environment != active

    def test_environment_reads_are_new_objects_on_one_environment(self, m):
        a, b = m.environment, m.environment
        assert a is not b and a == b
        with a:
            x = Variable("x")
        assert m.get_variable("x") == x

    def test_subclass(self):
        class Sub(Model):
            pass

        s = Sub("s", Sense.Max)
        assert type(s) is Sub and isinstance(s, Model)
        assert (s.name, s.sense) == ("s", Sense.Max)
        clone = s.deep_clone()
        assert type(clone) is Model
        assert clone.equal_contents(s)

    def test_class_surface(self):
        assert Model.__module__ == "orvane._core"
        assert Model.__text_signature__ == "(name=None, sense=None, env=None)"
        doc = Model.__doc__
        assert doc.startswith("A symbolic optimization model consisting of an objective and constraints.\n\n")
        assert doc.endswith("- Use `encode()` and `decode()` to serialize and recover models.")
        assert "    An optional name assigned to the model.\n" in doc

    @pytest.mark.parametrize("member, signature, first_line", [
        ("add_variable", "($self, name, vtype=None, lower=..., upper=...)", "Add a new variable to the model."),
        ("add_variable_with_fallback", "($self, name, vtype=None, lower=..., upper=...)",
         "Add a new variable to the model with fallback renaming."),
        ("get_variable", "($self, name)", "Get a variable by its label (name)."),
        ("variables", "($self, active=None)", "Get all variables that are part of this model."),
        ("vtypes", "($self)", "Get a list of all unique variable types of all variables in this model."),
        ("set_sense", "($self, sense)", "Set the optimization sense of a model."),
        ("set_objective", "($self, expression, sense=None)", "Set the model's objective to this expression."),
        ("add_constraint", "($self, constraint, name=None)",
         "Add a constraint to the model's constraint collection."),
        ("substitute", "($self, target, replacement)",
         "Substitute every occurrence of a variable in the model\u2019s objective and constraint expressions "
         "with another expression."),
    ])
    def test_method_docs(self, member, signature, first_line):
        method = getattr(Model, member)
        assert method.__text_signature__ == signature
        assert method.__doc__.split("\n")[0] == first_line

    @pytest.mark.parametrize("member", ["add_objective", "equal_contents", "deep_clone"])
    def test_methods_without_text(self, member):
        method = getattr(Model, member)
        assert method.__doc__ is None
        assert method.__text_signature__.startswith("($self")

    def test_docstring_sections(self):
        assert Model.add_variable.__doc__ == (
            "Add a new variable to the model.\n\n"
            "Parameters\n----------\n"
            "name : str\n    The name of the variable.\n"
            "vtype : Vtype, optional\n"
            "    The variable type (e.g., `Vtype.Real`, `Vtype.Integer`, etc.).\n"
            "    Defaults to `Vtype.Binary`.\n"
            "lower: float, optional\n"
            "    The lower bound restricts the range of the variable. Only applicable for\n"
            "    `Real` and `Integer` variables.\n"
            "upper: float, optional\n"
            "    The upper bound restricts the range of the variable. Only applicable for\n"
            "    `Real` and `Integer` variables.\n\n"
            "Returns\n-------\nVariable\n    The variable added to the model.")
        assert Model.variables.__doc__.endswith("Returns\n-------\nThe model's variables as a list.")

    @pytest.mark.parametrize("prop, doc", [
        ("num_variables", "Return the number of variables defined in the model.\n\n"
                          "Returns\n-------\nint\n    Total number of variables."),
        ("name", "Return the name of the model."),
        ("environment", "Get the environment in which this model is defined."),
        ("sense", "Get the sense of the model\n\nReturns\n-------\nSense\n    The sense of the model (Min or Max)."),
        ("objective", "Get the objective expression of the model."),
        ("constraints", "Access the set of constraints associated with the model."),
        ("num_constraints", "Return the number of constraints defined in the model.\n\n"
                            "Returns\n-------\nint\n    Total number of constraints."),
    ])
    def test_property_docs(self, prop, doc):
        assert getattr(Model, prop).__doc__ == doc


class TestVariables:
    def test_same_name_twice(self, m):
        m.add_variable("x")
        with pytest.raises(VariableExistsError) as err:
            m.add_variable("x")
        assert str(err.value) == "variable creation failed: variable 'x' already exists"
        assert len(m.variables()) == 1

    def test_fallback_appends_the_sqids_suffix_of_the_holder(self, m):
        m.add_variable("a")
        x = m.add_variable_with_fallback("x")
        assert x.name == "x"
        second = m.add_variable_with_fallback("x")
        assert second.name == "x_" + Sqids().encode([x.id])
        fresh = Model()
        first = fresh.add_variable("x")
        assert first.id == 0 and fresh.add_variable_with_fallback("x").name == "x_bM"

    def test_fallback_suffix_matches_the_sqids_package_for_many_ids(self):
        encoder = Sqids()
        m = Model()
        holders = [m.add_variable(f"v{i}") for i in range(300)]
        for holder in holders[::7] + holders[-3:]:
            name = holder.name
            fallback = m.add_variable_with_fallback(name)
            assert fallback.name == f"{name}_{encoder.encode([holder.id])}"

    def test_fallback_fails_when_the_derived_name_is_taken_as_well(self, m):
        m.add_variable("x")
        m.add_variable("x_bM")
        with pytest.raises(VariableExistsError, match="^variable creation failed: variable 'x_bM' already exists$"):
            m.add_variable_with_fallback("x")

    @pytest.mark.parametrize("method", ["add_variable", "add_variable_with_fallback"])
    @pytest.mark.parametrize("vtype, kwargs, lower, upper", [
        (None, {}, 0.0, 1.0),
        (Vtype.Spin, {}, -1.0, 1.0),
        (Vtype.Integer, {"upper": 10.0}, 0.0, 10.0),
        (Vtype.Integer, {"lower": -3, "upper": None}, -3.0, None),
        (Vtype.Integer, {"lower": Unbounded}, Unbounded, None),
        (Vtype.Real, {"lower": Unbounded, "upper": 2.5}, Unbounded, 2.5),
    ])
    def test_bounds(self, m, method, vtype, kwargs, lower, upper):
        v = getattr(m, method)("v", vtype, **kwargs)
        assert v.vtype == (vtype or Vtype.Binary)
        for got, want in ((v.bounds.lower, lower), (v.bounds.upper, upper)):
            if want is Unbounded:
                assert isinstance(got, Unbounded)
            elif want is not None:
                assert got == want

    @pytest.mark.parametrize("args, kwargs, error, message", [
        (("b",), {"lower": 0.0}, VariableCreationError,
         "variable creation failed: bounds cannot be set for variable of type Binary."),
        (("b",), {"upper": Unbounded}, VariableCreationError,
         "variable creation failed: bounds cannot be set for variable of type Binary."),
        (("s", Vtype.Spin, -1.0), {}, VariableCreationError,
         "variable creation failed: bounds cannot be set for variable of type Spin."),
        (("1x",), {}, VariableNamesError,
         "variable creation failed: Variable names must start with an alphabetic character."),
        (("i", Vtype.Integer), {"lower": "a"}, TypeError, "argument 'lower': Expected float, None, or 'Unbounded'"),
        (("i", Vtype.Integer), {"upper": []}, TypeError, "argument 'upper': Expected float, None, or 'Unbounded'"),
        (("i", "Integer"), {}, TypeError, "argument 'vtype': 'str' object cannot be converted to 'Vtype'"),
        ((5,), {}, TypeError, "argument 'name': 'int' object cannot be converted to 'str'"),
    ])
    def test_refused(self, m, args, kwargs, error, message):
        with pytest.raises(error) as err:
            m.add_variable(*args, **kwargs)
        assert str(err.value) == message
        assert m.variables() == []

    def test_get_variable(self, m, xy):
        x, _ = xy
        assert m.get_variable("x") == x and m.get_variable(name="x") == x
        with pytest.raises(VariableNotExistingError) as err:
            m.get_variable("nope")
        assert str(err.value) == "variable does not exists in environment"

    def test_unused_variables_are_listed_but_not_counted(self, m):
        vs = [m.add_variable(n) for n in "abc"]
        assert (m.num_variables, m.vtypes(), m.variables()) == (0, [], vs)

    @pytest.mark.parametrize("active, names", [
        (None, ["x", "y", "z"]),
        (False, ["x", "y", "z"]),
        (np.bool_(False), ["x", "y", "z"]),
        (True, ["y"]),
        (np.bool_(True), ["y"]),
    ])
    def test_variables_active(self, m, active, names):
        m.add_variable("x")
        y = m.add_variable("y")
        z = m.add_variable("z")
        m.objective = 2 * y
        m.add_constraint(z <= 1)
        assert [v.name for v in m.variables(active)] == names
        assert [v.name for v in m.variables(active=active)] == names

    def test_variables_refuses_a_non_bool(self, m):
        with pytest.raises(TypeError, match="^argument 'active': "):
            m.variables(1)

    def test_counts_and_types_in_order_of_first_appearance(self, m):
        i = m.add_variable("i", Vtype.Integer)
        b = m.add_variable("b")
        r = m.add_variable("r", Vtype.Real)
        m.add_variable("unused", Vtype.Spin)
        m.objective = i + 2 * b + 0 * i * b
        m.add_constraint(r + b >= 1)
        assert m.vtypes() == [Vtype.Integer, Vtype.Binary, Vtype.Real]
        assert m.num_variables == 3

    def test_read_only_properties(self, m):
        for prop, value in (("name", "n"), ("environment", Environment()), ("num_variables", 1),
                            ("sense", Sense.Max), ("num_constraints", 1)):
            with pytest.raises(AttributeError):
                setattr(m, prop, value)


class TestObjective:
    def test_view_in_place_changes_the_model(self, m, xy):
        x, y = xy
        o = m.objective
        o += x
        assert str(m.objective) == "x"
        o *= 3
        o -= y
        assert str(m.objective) == "3 * x - y"
        plain = m.objective + y
        assert str(plain) == "3 * x" and str(m.objective) == "3 * x - y"
        m.objective += 2 * y
        assert str(m.objective) == "3 * x + y"

    def test_views_are_new_objects_that_follow_the_model(self, m, xy):
        x, _ = xy
        a, b = m.objective, m.objective
        assert a is not b
        m.set_objective(x + 1)
        assert str(a) == str(b) == "x + 1"

    def test_add_objective_of_its_own_view_doubles_everything(self, m, xy):
        x, y = xy
        m.objective = 2 * x - y + 3 * x * y + 1.5
        m.add_objective(m.objective)
        assert str(m.objective) == "6 * x * y + 4 * x - 2 * y + 3"

    def test_own_view_set_back_changes_nothing(self, m, xy):
        x, y = xy
        m.objective = x - 2 * y + 1
        m.set_objective(m.objective)
        m.objective = m.objective
        assert str(m.objective) == "x - 2 * y + 1"

    def test_setters_store_copies(self, m, xy):
        x, _ = xy
        e = x + 1
        m.objective = e
        e += x
        assert str(m.objective) == "x + 1"
        other = Model()
        other.objective = m.objective
        m.add_objective(1 * x)
        assert str(other.objective) == "x + 1"

    @pytest.mark.parametrize("start, sense, expected", [
        (Sense.Max, None, Sense.Max),
        (Sense.Min, None, Sense.Min),
        (Sense.Min, Sense.Max, Sense.Max),
        (Sense.Max, Sense.Min, Sense.Min),
    ])
    def test_set_objective_sense(self, start, sense, expected):
        m = Model(sense=start)
        x = m.add_variable("x")
        m.set_objective(1 * x, sense)
        assert m.sense == expected and str(m.objective) == "x"

    def test_set_sense(self, m):
        m.set_sense(Sense.Max)
        assert m.sense == Sense.Max
        m.set_sense(sense=Sense.Min)
        assert m.sense == Sense.Min
        assert m.sense is not m.sense

    def test_other_environment(self, m, xy):
        x, _ = xy
        m.objective = 1 * x
        w = Model().add_variable("w")
        with pytest.raises(VariablesFromDifferentEnvsError) as err:
            m.add_objective(w + 1)
        assert str(err.value) == DIFFERENT_ENVS
        assert str(m.objective) == "x"
        m.objective = 2 * w
        assert str(m.objective) == "2 * w"
        m.set_objective(w + 1)
        assert str(m.objective) == "w + 1"

    @pytest.mark.parametrize("call, message", [
        (lambda m: setattr(m, "objective", 5), "argument 'value': 'int' object cannot be converted to 'Expression'"),
        (lambda m: m.set_objective(5), "argument 'expression': 'int' object cannot be converted to 'Expression'"),
        (lambda m: m.add_objective("x"), "argument 'expression': 'str' object cannot be converted to 'Expression'"),
        (lambda m: m.set_objective(Expression(m.environment), "Max"),
         "argument 'sense': 'str' object cannot be converted to 'Sense'"),
        (lambda m: m.set_sense(None), "argument 'sense': 'NoneType' object cannot be converted to 'Sense'"),
    ])
    def test_argument_errors(self, m, call, message):
        with pytest.raises(TypeError) as err:
            call(m)
        assert str(err.value) == message

    def test_a_variable_is_no_objective(self, m, xy):
        x, _ = xy
        with pytest.raises(TypeError, match="^argument 'value': 'Variable' object"):
            m.objective = x


class TestConstraints:
    def test_view_sees_later_additions(self, m, xy):
        x, y = xy
        view = m.constraints
        assert len(view) == 0
        m.add_constraint(x + y <= 1)
        m.add_constraint(x >= 0, "lo")
        assert len(view) == 2 and str(view) == "c0: x + y <= 1\nlo: x >= 0"
        assert m.num_constraints == 2

    def test_name_argument_overrides_the_constraints_own_name(self, m, xy):
        x, y = xy
        c = Constraint(x + y, 1.0, Comparator.Le, "cap")
        m.add_constraint(c)
        assert c.name is None
        assert str(m.constraints) == "c0: x + y <= 1"
        m.add_constraint(c, name="top")
        assert c.name == "top"
        assert str(m.constraints) == "c0: x + y <= 1\ntop: x + y <= 1"

    @pytest.mark.parametrize("old_name", [None, "old"])
    def test_duplicate_name_leaves_model_and_constraint_as_they_were(self, m, xy, old_name):
        x, _ = xy
        m.add_constraint(x <= 1, "cap")
        c = Constraint(x, 0.0, Comparator.Ge, old_name)
        with pytest.raises(DuplicateConstraintNameError) as err:
            m.add_constraint(c, "cap")
        assert str(err.value) == "duplicate constraint name used: cap"
        assert c.name == old_name
        assert str(m.constraints) == "cap: x <= 1"

    def test_illegal_name(self, m, xy):
        x, _ = xy
        c = Constraint(x, 1.0, Comparator.Le, "keep")
        with pytest.raises(IllegalConstraintNameError) as err:
            m.add_constraint(c, "")
        assert str(err.value) == "Illegal constraint name: constraint names cannot be empty strings"
        assert m.num_constraints == 0 and c.name == "keep"

    def test_stored_constraint_is_a_copy(self, m, xy):
        x, _ = xy
        c = x <= 1
        m.add_constraint(c)
        c.lhs  # noqa: B018 - reading must not tie the objects together
        m.add_constraint(c, "again")
        assert str(m.constraints) == "c0: x <= 1\nagain: x <= 1"
        assert c.name == "again"

    def test_setter_copies(self, m, xy):
        x, y = xy
        coll = Constraints()
        coll += x + y <= 1
        m.constraints = coll
        coll += x >= 0
        assert m.num_constraints == 1

    def test_another_models_view_is_copied_with_its_keys(self, m, xy):
        x, y = xy
        other = Model(env=m.environment)
        other.add_constraint(x <= 1, "a")
        other.add_constraint(y >= 0)
        m.constraints = other.constraints
        other.add_constraint(x + y == 1)
        assert str(m.constraints) == "a: x <= 1\nc1: y >= 0"
        m.constraints = m.constraints
        assert str(m.constraints) == "a: x <= 1\nc1: y >= 0"

    @pytest.mark.parametrize("prop", ["constraints", "objective", "_metadata"])
    def test_delete_is_refused(self, m, prop):
        with pytest.raises(AttributeError) as err:
            delattr(m, prop)
        assert str(err.value) == "can't delete attribute"

    @pytest.mark.parametrize("call, message", [
        (lambda m: setattr(m, "constraints", [1]), "argument 'value': 'list' object cannot be converted to 'Constraints'"),
        (lambda m: m.add_constraint(1), "argument 'constraint': 'int' object cannot be converted to 'Constraint'"),
        (lambda m: m.add_constraint(m.get_variable("x") <= 1, 3),
         "argument 'name': 'int' object cannot be converted to 'str'"),
    ])
    def test_argument_errors(self, m, xy, call, message):
        with pytest.raises(TypeError) as err:
            call(m)
        assert str(err.value) == message
        assert m.num_constraints == 0

    def test_constraints_over_another_environment_are_stored(self, m):
        w = Model().add_variable("w")
        m.add_constraint(w <= 1)
        assert str(m.constraints) == "c0: w <= 1"


class TestEqualityAndCloning:
    def test_identity_and_other_types(self, m):
        assert m == m and not (m != m)
        assert (m == 5) is False and (m != 5) is True
        with pytest.raises(TypeError):
            m < m  # noqa: B015

    def test_two_models_on_one_environment(self, m, xy):
        x, y = xy
        other = Model("m", env=m.environment)
        for model in (m, other):
            model.objective = x + y + 1
            model.add_constraint(x <= 1)
        assert m == other and m.equal_contents(other)
        other.objective = x + y + 5
        assert not m.equal_contents(other)
        other.objective = x + y + 1
        other.set_sense(Sense.Max)
        assert m != other and not m.equal_contents(other)

    @pytest.mark.parametrize("change", [
        lambda o, x: o.set_objective(2 * x),
        lambda o, x: o.add_constraint(x >= 0),
        lambda o, x: o.set_sense(Sense.Max),
    ])
    def test_differences(self, m, xy, change):
        x, _ = xy
        other = Model("m", env=m.environment)
        change(other, x)
        assert m != other and not m.equal_contents(other)

    def test_names_differ(self, m):
        assert m != Model("n", env=m.environment)

    def test_deep_clone(self):
        m = example_model()
        clone = m.deep_clone()
        assert clone != m and not (clone == m)
        assert clone.equal_contents(m) and m.equal_contents(clone)
        assert str(clone) == EXAMPLE_TEXT
        assert clone.environment != m.environment
        clone.add_variable("fresh")
        with pytest.raises(VariableNotExistingError):
            m.get_variable("fresh")
        assert not clone.equal_contents(m)

    def test_clone_starts_with_empty_metadata(self, m):
        m._metadata["k"] = 1
        assert len(m.deep_clone()._metadata) == 0

    def test_subclass_eq_takes_part_in_ne(self, m):
        class Always(Model):
            def __eq__(self, other):
                return True

        assert (m != Always()) is False

    def test_equal_contents_argument(self, m):
        with pytest.raises(TypeError) as err:
            m.equal_contents(5)
        assert str(err.value) == "argument 'other': 'int' object cannot be converted to 'Model'"


class TestSubstitute:
    def test_by_a_variable_removes_the_target(self, m, xy):
        x, y = xy
        m.objective = 2 * x + y
        m.add_constraint(x + y <= 1)
        m.add_constraint(x >= 0, "lo")
        m.substitute(x, y)
        assert str(m.objective) == "3 * y"
        assert str(m.constraints) == "c0: 2 * y <= 1\nlo: y >= 0"
        with pytest.raises(VariableNotExistingError):
            m.get_variable("x")
        assert [v.name for v in m.variables()] == ["y"]
        again = m.add_variable("x2")
        assert again.id == x.id

    def test_keyword_arguments_and_none_result(self, m, xy):
        x, y = xy
        m.objective = 1 * x
        assert m.substitute(target=x, replacement=2 * y + 1) is None
        assert str(m.objective) == "2 * y + 1"

    @pytest.mark.parametrize("replacement", [lambda x, y: x + 1, lambda x, y: x * y + y])
    def test_replacement_holding_the_target_keeps_it(self, m, xy, replacement):
        x, y = xy
        m.objective = 1 * x
        m.substitute(x, replacement(x, y))
        assert m.get_variable("x") == x

    def test_own_objective_view_is_copied_first(self, m, xy):
        x, y = xy
        m.objective = x + y
        m.substitute(y, m.objective)
        assert str(m.objective) == "2 * x + y"
        assert m.get_variable("y") == y

    def test_other_environment_leaves_the_model_as_it_was(self, m, xy):
        x, y = xy
        m.objective = 2 * x + y
        m.add_constraint(x + y <= 1)
        before = str(m)
        w = Model().add_variable("w")
        for target, replacement in ((x, w), (x, w + 1), (w, x)):
            with pytest.raises(DifferentEnvsError) as err:
                m.substitute(target, replacement)
            assert str(err.value) == DIFFERENT_ENVS
            assert str(m) == before
        assert m.get_variable("x") == x

    def test_mismatch_in_a_later_constraint_changes_nothing(self, m, xy):
        x, y = xy
        other = Model()
        w = other.add_variable("w")
        m.objective = x + y
        m.add_constraint(x <= 1)
        m.add_constraint(w <= 1)
        before = str(m)
        with pytest.raises(DifferentEnvsError):
            m.substitute(x, y)
        assert str(m) == before
        assert m.get_variable("x") == x

    def test_removed_target_is_not_removed_twice(self, m, xy):
        x, y = xy
        m.objective = 1 * x
        m.substitute(x, y)
        m.substitute(x, y)
        assert [v.name for v in m.variables()] == ["y"]
        z = m.add_variable("z")
        assert z.id == x.id
        assert [v.name for v in m.variables()] == ["z", "y"]

    @pytest.mark.parametrize("args, message", [
        ((1, 2), "argument 'target': 'int' object cannot be converted to 'Variable'"),
        (("X", "x"), "argument 'replacement': failed to extract union 'Replacement' from 'str' object\n"
                       "- variant Expr: 'str' object cannot be converted to 'Expression'\n"
                       "- variant Var: 'str' object cannot be converted to 'Variable'"),
        (("X", 1.0), "argument 'replacement': failed to extract union 'Replacement' from 'float' object\n"
                       "- variant Expr: 'float' object cannot be converted to 'Expression'\n"
                       "- variant Var: 'float' object cannot be converted to 'Variable'"),
    ])
    def test_argument_errors(self, m, xy, args, message):
        x, _ = xy
        args = tuple(x if a == "X" else a for a in args)
        with pytest.raises(TypeError) as err:
            m.substitute(*args)
        assert str(err.value) == message


class TestText:
    def test_worked_example(self):
        text = str(example_model())
        assert text == EXAMPLE_TEXT
        assert len(text.split("\n")) == 18

    def test_without_constraints_and_variables(self):
        assert str(Model()) == "Model: unnamed\nMinimize\n  "

    def test_without_constraints(self, m, xy):
        x, y = xy
        m.objective = x - y
        m.set_sense(Sense.Max)
        assert str(m) == "Model: m\nMaximize\n  x - y\nBinary\n  x y"

    def test_wrapped_objective(self, m):
        xs = [m.add_variable(f"x{i}") for i in range(12)]
        m.objective = sum((1.25 * x for x in xs), Expression(m.environment))
        lines = str(m).split("\n")
        assert lines[2] == "  " + " + ".join(f"1.25 * x{i}" for i in range(6)) + " "
        assert len(lines[2]) == 72
        assert lines[3] == "  + " + " + ".join(f"1.25 * x{i}" for i in range(6, 12))

    def test_removed_variable_is_not_listed(self, m, xy):
        x, y = xy
        z = m.add_variable("z", Vtype.Integer)
        m.substitute(z, y)
        assert str(m) == "Model: m\nMinimize\n  \nBinary\n  x y"

    def test_long_name_starts_with_a_line_break(self):
        assert str(Model("n" * 74)).startswith("\nModel: " + "n" * 74 + "\nMinimize")
        assert str(Model("n" * 73)).startswith("Model: " + "n" * 73 + "\n")


class TestMetadataAttribute:
    def test_reads_share_the_model_map(self, m):
        a, b = m._metadata, m._metadata
        assert a is not b and type(a) is ModelMetadata
        a.set_item("k", [1])
        assert b.get_item("k") is a["k"]

    def test_setter_rebinds_the_map(self, m):
        old = m._metadata
        old["old"] = 1
        meta = ModelMetadata()
        m._metadata = meta
        meta.set_item("new", 2)
        assert m._metadata.to_dict() == {"new": 2}
        assert old.to_dict() == {"old": 1}

    def test_setter_refuses_other_objects(self, m):
        m._metadata["k"] = 1
        with pytest.raises(TypeError) as err:
            m._metadata = {"k": 2}
        assert str(err.value) == "argument '_metadata': 'dict' object cannot be converted to 'ModelMetadata'"
        assert m._metadata["k"] == 1

    def test_new_models_start_empty(self):
        a, b = Model(), Model()
        a._metadata["k"] = 1
        assert len(b._metadata) == 0
