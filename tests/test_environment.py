import threading

import pytest

from orvane._core import Environment, Variable, Vtype
from orvane._core.errors import (
    MultipleActiveEnvironmentsError,
    NoActiveEnvironmentFoundError,
    VariableNotExistingError,
)


def env_id(env):
    return int(str(env).split("\n")[0].split()[1])


class TestActiveEnvironment:
    def test_with_block_binds_a_new_object_on_the_same_environment(self):
        outer = Environment()
        with outer as env:
            assert env is not outer
            assert env == outer
            x = Variable("x")
        assert outer.get_variable("x") == x
        with pytest.raises(NoActiveEnvironmentFoundError, match=r"^no active environment found\.$"):
            Variable("y")

    def test_nested_with_is_refused_and_outer_exit_clears(self):
        e = Environment()
        with pytest.raises(MultipleActiveEnvironmentsError, match="^multiple active environments are not allowed$"):
            with e:
                with e:
                    pass
        with pytest.raises(NoActiveEnvironmentFoundError):
            Variable("z")

    def test_exception_in_block_clears_the_slot(self):
        with pytest.raises(KeyError):
            with Environment():
                raise KeyError("x")
        with pytest.raises(NoActiveEnvironmentFoundError):
            Variable("z")

    def test_exit_of_another_environment_clears_the_slot(self):
        with Environment():
            Environment().__exit__(None, None, None)
            with pytest.raises(NoActiveEnvironmentFoundError):
                Variable("z")

    def test_active_environment_is_per_thread(self):
        seen = []
        with Environment():
            def probe():
                try:
                    Variable("t")
                    seen.append("created")
                except NoActiveEnvironmentFoundError:
                    seen.append("none")
            t = threading.Thread(target=probe)
            t.start()
            t.join()
        assert seen == ["none"]

    def test_active_environment_keeps_environment_alive(self):
        e = Environment()
        e.__enter__()
        try:
            del e
            x = Variable("kept")
            assert x.name == "kept"
        finally:
            Environment().__exit__(None, None, None)


class TestEnvironment:
    def test_equality_and_contents(self):
        a, b = Environment(), Environment()
        assert a == a and not (a != a)
        assert a != b and not (a == b)
        assert a.equal_contents(b)
        assert (a == object()) is False
        with pytest.raises(TypeError):
            a < a
        with pytest.raises(TypeError):
            {a}
        with pytest.raises(TypeError):
            a.equal_contents(1)

    @pytest.mark.parametrize("names_a,names_b,expected", [
        (["x", "y"], ["x", "y"], True),
        (["x", "y"], ["y", "x"], False),
        (["x"], ["x", "y"], False),
    ])
    def test_equal_contents_by_additions(self, names_a, names_b, expected):
        a, b = Environment(), Environment()
        for n in names_a:
            Variable(n, env=a)
        for n in names_b:
            Variable(n, env=b)
        assert a.equal_contents(b) is expected

    def test_nan_bound_breaks_equal_contents(self):
        from orvane._core import Bounds
        a, b = Environment(), Environment()
        for e in (a, b):
            Variable("r", Vtype.Real, Bounds(float("nan")), env=e)
        assert not a.equal_contents(b)
        assert a.equal_contents(a)

    def test_contains_and_get_variable(self):
        env = Environment()
        x = Variable("x", env=env)
        assert "x" in env and "y" not in env
        with pytest.raises(TypeError):
            x in env
        with pytest.raises(VariableNotExistingError, match="^variable does not exists in environment$"):
            env.get_variable("y")
        with pytest.raises(TypeError):
            env.get_variable(1)

    def test_str_and_wrapping(self):
        env = Environment()
        i = env_id(env)
        assert str(env) == f"Environment {i}\n  "
        Variable("x", env=env)
        Variable("y", env=env)
        assert str(env) == f"Environment {i}\n  x, y"

    def test_wrapping_at_80_columns(self):
        env = Environment()
        names = [f"v{k:02d}abcdefgh" for k in range(12)]
        for n in names:
            Variable(n, env=env)
        text = str(env)
        lines = text.split("\n")
        assert lines[0] == f"Environment {env_id(env)}"
        assert all(len(line) <= 80 for line in lines)
        assert ", ".join(names) == " ".join(line.strip() for line in lines[1:]).replace(" ,", ",")
        # six 11-character names end at column 78; the comma and space reach 80
        assert lines[1] == "  " + ", ".join(names[:6]) + ", "
        assert lines[2] == "  " + ", ".join(names[6:])

    def test_comma_reaching_column_80_breaks_without_space(self):
        env = Environment()
        long_name = "a" * 77
        Variable(long_name, env=env)
        Variable("b", env=env)
        assert str(env).split("\n")[1:] == ["  " + long_name + ",", "  b"]

    def test_repr_of_new_environment(self):
        env = Environment()
        assert repr(env) == "\n".join([
            "Environment {",
            f"    id: {env_id(env)},",
            "    variables: [],",
            "    variables_lookup: {},",
            "    varcount: VarId(",
            "        0,",
            "    ),",
            "    ghost_vars: [],",
            "}",
        ])

    def test_repr_lists_variables(self):
        env = Environment()
        Variable("x", env=env)
        i = env_id(env)
        assert repr(env) == "\n".join([
            "Environment {",
            f"    id: {i},",
            "    variables: [",
            "        Variable {",
            '            name: "x",',
            "            vtype: Binary,",
            "            bounds: Bounds {",
            "                lower: 0,",
            "                upper: 1,",
            "            },",
            f"            env_id: {i},",
            "        },",
            "    ],",
            "    variables_lookup: {",
            '        "x": VarId(',
            "            0,",
            "        ),",
            "    },",
            "    varcount: VarId(",
            "        1,",
            "    ),",
            "    ghost_vars: [],",
            "}",
        ])

    def test_class_surface(self):
        assert Environment.__text_signature__ == "()"
        assert Environment.__doc__.startswith("Execution context for variable creation and expression scoping.")
        assert Environment.__enter__.__doc__.startswith("Activate this environment for variable creation.")
        assert Environment.__exit__.__doc__.startswith("Deactivate this environment.")
        assert Environment.get_variable.__doc__.startswith("Get a variable by its label (name).")
        assert Environment.get_variable.__text_signature__ == "($self, name)"
        with pytest.raises(TypeError):
            Environment(1)
        with pytest.raises(TypeError):
            class Sub(Environment):
                pass

    def test_ids_are_increasing(self):
        a, b = Environment(), Environment()
        assert env_id(b) > env_id(a)


class TestSlots:
    def test_removed_slots_are_reused_last_in_first_out(self, hooks):
        env = Environment()
        vs = [Variable(f"v{i}", env=env) for i in range(5)]
        hooks.remove_variable(vs[1])
        hooks.remove_variable(vs[3])
        assert Variable("a", env=env).id == 3
        assert Variable("b", env=env).id == 1
        assert Variable("c", env=env).id == 5

    def test_removed_name_is_free_again(self, hooks):
        env = Environment()
        x = Variable("x", env=env)
        hooks.remove_variable(x)
        assert "x" not in env
        with pytest.raises(VariableNotExistingError):
            env.get_variable("x")
        assert str(env).endswith("\n  ")
        y = Variable("x", env=env)
        assert y.id == x.id

    def test_removing_twice_keeps_the_environment_consistent(self, hooks):
        env = Environment()
        x = Variable("x", env=env)
        Variable("y", env=env)
        hooks.remove_variable(x)
        hooks.remove_variable(x)
        text = repr(env)
        assert "varcount: VarId(\n        1,\n    )," in text
        assert "ghost_vars: [\n        0,\n    ]," in text
        assert Variable("z", env=env).id == 0
        assert Variable("w", env=env).id == 2
