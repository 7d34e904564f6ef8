import pytest

from orvane._core import Bounds, Environment, Unbounded, Variable, Vtype
from orvane._core.errors import (
    NoActiveEnvironmentFoundError,
    VariableCreationError,
    VariableExistsError,
    VariableNamesError,
    VariableNotExistingError,
)

START = "variable creation failed: Variable names must start with an alphabetic character."
ONLY = "variable creation failed: Variable names must only contain alphanumeric characters or '_' or ','."


class TestCreation:
    def test_binary_default(self, env):
        x = Variable("x")
        assert str(x) == "x: Binary"
        assert x.bounds.lower == 0.0 and x.bounds.upper == 1.0
        assert x.vtype == Vtype.Binary and x.vtype is not Vtype.Binary
        assert x.id == 0 and x.name == "x"

    @pytest.mark.parametrize("name,vtype,bounds,text", [
        ("s", Vtype.Spin, None, "s: Spin"),
        ("n", Vtype.Integer, None, "n: Integer { lower: 0 }"),
        ("r", Vtype.Real, Bounds(-1, 1), "r: Real { lower: -1, upper: 1 }"),
        ("u", Vtype.Real, Bounds(lower=Unbounded, upper=5), "u: Real { upper: 5 }"),
        ("w", Vtype.Real, Bounds(lower=Unbounded, upper=Unbounded), "w: Real"),
        ("m", Vtype.Integer, Bounds(upper=10), "m: Integer { lower: 0, upper: 10 }"),
        ("f", Vtype.Integer, Bounds(0.5, 2.5), "f: Integer { lower: 0.5, upper: 2.5 }"),
    ])
    def test_types_and_bounds(self, env, name, vtype, bounds, text):
        assert str(Variable(name, vtype, bounds)) == text

    def test_integer_upper_is_unbounded(self, env):
        assert isinstance(Variable("n", vtype=Vtype.Integer).bounds.upper, Unbounded)

    @pytest.mark.parametrize("name", ["x1", "a_b", "a,b", "Z"])
    def test_valid_names(self, env, name):
        assert Variable(name).name == name

    @pytest.mark.parametrize("name,message", [
        ("1x", START), ("_x", START), ("", START), ("é", START), (" x", START),
        ("x-y", ONLY), ("xé", ONLY), ("a b", ONLY),
    ])
    def test_invalid_names(self, env, name, message):
        with pytest.raises(VariableNamesError) as info:
            Variable(name)
        assert str(info.value) == message

    def test_existing_name_is_reported_before_the_name_rules(self, env):
        Variable("x")
        with pytest.raises(VariableExistsError, match="^variable creation failed: variable 'x' already exists$"):
            Variable("x")

    @pytest.mark.parametrize("vtype,type_name", [(None, "Binary"), (Vtype.Spin, "Spin")])
    def test_bounds_refused_for_binary_and_spin(self, env, vtype, type_name):
        with pytest.raises(VariableCreationError) as info:
            Variable("b", vtype=vtype, bounds=Bounds())
        assert str(info.value) == f"variable creation failed: bounds cannot be set for variable of type {type_name}."

    def test_environment_resolved_before_name(self):
        with pytest.raises(NoActiveEnvironmentFoundError):
            Variable("1bad")

    def test_explicit_env(self):
        e = Environment()
        x = Variable("x", env=e)
        assert x._environment == e

    @pytest.mark.parametrize("kwargs,arg", [
        ({"name": 1}, "name"), ({"name": "x", "vtype": 1}, "vtype"),
        ({"name": "x", "bounds": (0, 1)}, "bounds"), ({"name": "x", "env": 3}, "env"),
    ])
    def test_argument_types(self, env, kwargs, arg):
        with pytest.raises(TypeError, match=f"^argument '{arg}': "):
            Variable(**kwargs)

    def test_ghost_typed_variable_is_invalid_from_the_start(self, env):
        g = Variable("g", vtype=getattr(Vtype, "__Ghost"))
        assert "g" in env
        with pytest.raises(VariableNotExistingError):
            g.name
        assert g.id == 0


class TestSurface:
    def test_hash_depends_on_name_only(self, env):
        x = Variable("x")
        assert hash(x) == 8312289520117458465
        assert hash(Variable("x", env=Environment())) == hash(x)
        assert {x: 1}[x] == 1

    def test_repr(self, env):
        x = Variable("x")
        eid = repr(env).split("\n")[1].split()[1].rstrip(",")
        assert repr(x) == (
            "Share(\n"
            f'    Variable {{ name: "x", vtype: Binary, bounds: Bounds {{ lower: 0, upper: 1 }}, env_id: {eid} }},\n'
            ")"
        )

    def test_equality(self, env):
        x, y = Variable("x"), Variable("y")
        assert (x == x) is True and (x == y) is False and (x != y) is True
        assert env.get_variable("x") == x
        other = Variable("x", env=Environment())
        assert (x == other) is False

    def test_nan_bound_variable_is_not_equal_to_itself(self, env):
        r = Variable("r", Vtype.Real, Bounds(float("nan")))
        assert (r == r) is False

    def test_environment_getter_is_new_object(self, env):
        x = Variable("x")
        assert x._environment is not x._environment
        assert x._environment == env

    def test_subclassing(self, env):
        class Named(Variable):
            pass
        v = Named("v")
        assert isinstance(v, Variable) and str(v) == "v: Binary"
        assert env.get_variable("v") == v

    def test_class_surface(self):
        assert Variable.__text_signature__ == "(name, vtype=None, bounds=None, env=None)"
        assert Variable.__doc__.startswith("Represents a symbolic variable within an optimization environment.")
        assert Variable.name.__doc__ == "Get the name of the variable."
        assert Variable.bounds.__doc__ == "Get the bounds of the variable."
        assert Variable._environment.__doc__ == "Get this variables's environment."


class TestRemoved:
    def test_members_of_a_removed_variable(self, env, hooks):
        x = Variable("x")
        Variable("y")
        hooks.remove_variable(x)
        assert x.id == 0
        for member in (lambda: x.name, lambda: x.bounds, lambda: x.vtype, lambda: x._environment,
                       lambda: hash(x), lambda: str(x), lambda: repr(x)):
            with pytest.raises(VariableNotExistingError, match="^variable does not exists in environment$"):
                member()

    def test_reused_slot_revives_the_old_object(self, env, hooks):
        x = Variable("x")
        hooks.remove_variable(x)
        Variable("n", vtype=Vtype.Integer)
        assert str(x) == "n: Integer { lower: 0 }"
