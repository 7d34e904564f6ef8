import os
import sys
import textwrap

import pytest

import orvane._core as core
from orvane._core.errors import InternalPanicError

from child_python import PACKAGE_PRELUDE, run_child

CORE_ALL = [
    "__version__", "__ek_model_version__", "__orvane_version__",
    "Vtype", "Comparator", "Sense", "Environment", "Expression", "ExpressionIterator", "Constant",
    "Linear", "Quadratic", "HigherOrder", "Model", "ModelMetadata", "Variable", "Bounds", "Constraint",
    "Constraints", "ResultView", "Result", "ResultIterator", "SamplesIterator", "SampleIterator",
    "Samples", "Sample", "Solution", "Timing", "Timer", "Unbounded",
    "translator", "transformations", "errors", "utils",
]

TRANSLATOR_ALL = [
    "Qubo", "QuboTranslator", "BqmTranslator", "CqmTranslator", "DwaveTranslator", "QctrlTranslator",
    "LpTranslator", "IbmTranslator", "ZibTranslator", "AwsTranslator", "NumpyTranslator",
]

TRANSFORMATIONS_ALL = [
    "AnalysisPass", "TransformationPass", "Pipeline", "MetaAnalysisPass", "AnalysisCache", "PassManager",
    "ActionType", "MaxBias", "IR", "LogElement", "BinarySpinInfo", "TransformationOutcome", "BasePass",
    "ChangeSensePass", "MaxBiasAnalysis", "BinarySpinPass", "IfElsePass",
]

ERRORS = [
    # name, base, first docstring line (None: no docstring)
    ("DecodeError", Exception, "Raised when decoding or deserialization of binary data fails."),
    ("DifferentEnvsError", Exception, "Raised when two incompatible environments are passed to a model or operation."),
    ("ModelNotQuadraticError", "TranslationError", "Raised when a model is expected to be quadratic but contains higher-order terms."),
    ("ModelNotUnconstrainedError", "TranslationError", "Raised when an operation requires an unconstrained model, but constraints are present."),
    ("ModelSenseNotMinimizeError", "TranslationError", "Raised when an operation requires a model with minimization sense, but has maximization sense."),
    ("ModelVtypeError", "TranslationError", "Raised when an operation has certain constraints on a model's variable types that are violated."),
    ("VariableNamesError", "TranslationError", "Raised when the QuboTranslator tries to create a model from a QUBO matrix, but the provided variable names are invalid."),
    ("MultipleActiveEnvironmentsError", Exception, "Raised when multiple environments are active simultaneously."),
    ("NoActiveEnvironmentFoundError", Exception, "Raised when a variable or expression is created without an active environment context."),
    ("VariableExistsError", Exception, "Raised when trying to create a variable with a name that already exists."),
    ("VariableNotExistingError", Exception, "Raised when trying to get a variable with a name that does not exist."),
    ("VariableOutOfRangeError", Exception, "Raised when a variable referenced in an expression is out of bounds for the environment."),
    ("VariableCreationError", Exception, "Raised when an error occurs during the creation of a variable."),
    ("VariablesFromDifferentEnvsError", Exception, "Raised when multiple variables from different environments are used together."),
    ("SolutionTranslationError", Exception, None),
    ("SampleIncorrectLengthError", "SolutionTranslationError", "Raised when a sample length is different from the number of model variables."),
    ("SampleUnexpectedVariableError", "SolutionTranslationError", "Raised when a sample contains a variable with a name that is not present in the environment."),
    ("SampleIncompatibleVtypeError", "SolutionTranslationError", "Raised when a sample's assignments have variable types incompatible with the model's variable types."),
    ("IllegalConstraintNameError", Exception, "Raised when a constraint is tried to be created with an illegal name."),
    ("TranslationError", Exception, "Raised when an error occurred during translation."),
    ("ComputationError", Exception, "Raised when an error occurred in an internal computation."),
    ("EvaluationError", Exception, "Raised when an error occured during evaluation of a model."),
    ("DuplicateConstraintNameError", Exception, "Raised when a duplicate constraint name is used."),
    ("CompilationError", RuntimeError, "Raised when an error occured during compilation of a model in the PassManager."),
    ("StartCannotBeInferredError", TypeError, "To be raised when the start value in the quicksum cannot be inferred."),
    ("NoConstraintForKeyError", IndexError, "Raised getting a constraint from the constraints that does not exist."),
    ("SampleColCreationError", RuntimeError, "Raised when an error occured during creation of a sample column."),
    ("InternalPanicError", RuntimeError, "Raised when an internal and unrecoverable error occurred."),
]


def test_versions():
    assert core.__version__ == "1.0.4-rc.2"
    assert core.__ek_model_version__ == "0.2.0-rc2"
    assert core.__orvane_version__ == "1.0.4-rc.2"


@pytest.mark.parametrize("module,names", [
    (core, CORE_ALL),
    (core.translator, TRANSLATOR_ALL),
    (core.transformations, TRANSFORMATIONS_ALL),
    (core.errors, [name for name, _, _ in ERRORS]),
    (core.utils, ["quicksum"]),
], ids=["core", "translator", "transformations", "errors", "utils"])
def test_all_lists_every_name_in_order(module, names):
    assert module.__all__ == names
    assert all(hasattr(module, name) for name in names)


@pytest.mark.parametrize("name,key", [
    ("translator", "orvane._core.translator"),
    ("transformations", "orvane.transformations"),
    ("errors", "orvane._core.errors"),
    ("utils", "orvane._core.utils"),
])
def test_submodules(name, key):
    sub = getattr(core, name)
    assert sys.modules[key] is sub
    assert sub.__name__ == name
    assert sub.__doc__ is None


def test_no_transformations_key_under_core():
    assert "orvane._core.transformations" not in sys.modules


def test_compression_error_is_not_in_the_errors_module():
    assert not hasattr(core.errors, "CompressionError")


def test_every_exception_class_exists_once_imported():
    # Raising an exception never makes its class first: at the recursion
    # limit or out of memory, making it would fail. A fresh process has
    # raised none of them.
    code = textwrap.dedent("""
        import orvane._core
        def names(base):
            return sorted(c.__qualname__ for c in base.__subclasses__() if c.__module__.startswith("orvane._core"))
        print(names(BaseException), "CompressionError" in names(Exception))
    """)
    assert run_child(code).stdout == "['FatalError'] True\n"


@pytest.mark.parametrize("name,base,doc", ERRORS)
def test_exception_classes(name, base, doc):
    cls = getattr(core.errors, name)
    base_cls = getattr(core.errors, base) if isinstance(base, str) else base
    assert cls.__bases__ == (base_cls,)
    assert cls.__module__ == "orvane._core.errors"
    assert cls.__name__ == cls.__qualname__ == name
    if doc is None:
        assert cls.__doc__ is None
    else:
        assert cls.__doc__.split("\n")[0] == doc


def test_exception_catch_by_builtin_base():
    with pytest.raises(IndexError):
        raise core.errors.NoConstraintForKeyError("x")
    with pytest.raises(TypeError):
        raise core.errors.StartCannotBeInferredError("x")
    assert issubclass(core.errors.InternalPanicError, RuntimeError)


def test_class_module_names():
    assert core.Vtype.__module__ == "orvane._core"
    assert core.Bounds.__module__ == "orvane._core"


def test_reimport_returns_cached_module():
    del sys.modules["orvane._core"]
    try:
        import orvane._core as again
        assert again is core
    finally:
        sys.modules["orvane._core"] = core


def test_second_interpreter_cannot_import():
    # The second interpreter looks for the package where this child does.
    code = textwrap.dedent("""
        import orvane._core
        import _xxsubinterpreters as interpreters
        interp = interpreters.create()
        try:
            interpreters.run_string(interp, PRELUDE + "import orvane._core")
        except Exception as exc:
            print("refused", type(exc).__name__, exc)
        else:
            print("imported")
    """).replace("PRELUDE", repr(PACKAGE_PRELUDE))
    out = run_child(code).stdout
    assert out == ("refused RunFailedError <class 'ImportError'>: "
                   "module orvane._core does not support loading in subinterpreters\n")


def internal_panic(match):
    """The hooks share the module's exception classes: the class itself is raised."""
    return pytest.raises(InternalPanicError, match=match)


class TestGuard:
    def test_guarded_panic_is_internal_panic_and_quiet(self, hooks, capfd):
        with internal_panic("^internal panic: boom$") as info:
            hooks.guarded_panic("boom")
        assert str(info.value) == "internal panic: boom"
        assert info.value.args == ("internal panic: boom",)
        assert capfd.readouterr().err == ""

    def test_nested_guards_add_the_prefix_once(self, hooks, capfd):
        with pytest.raises(RuntimeError, match=r"^internal panic: inner$"):
            hooks.nested_guarded_panic("inner")
        assert capfd.readouterr().err == ""

    def test_unguarded_panic_escapes_except_exception_and_reports(self, hooks, capfd):
        caught = None
        try:
            try:
                hooks.unguarded_panic("outside any guard")
            except Exception:  # must not catch it
                pytest.fail("a fatal error must not be an Exception")
        except BaseException as exc:  # noqa: B036
            caught = exc
        assert caught is not None and type(caught).__bases__ == (BaseException,)
        assert str(caught) == "outside any guard"
        err = capfd.readouterr().err
        assert "outside any guard" in err

    def test_a_foreign_cpp_exception_is_a_fatal_error_too(self, hooks):
        # In a child process: the process must not end on it.
        code = textwrap.dedent(f"""
            import sys
            import orvane._core
            sys.path.insert(0, {os.path.dirname(hooks.__file__)!r})
            import _orvane_testhooks as hooks
            try:
                hooks.unguarded_foreign_exception("library failure")
            except BaseException as error:
                print(type(error).__name__, type(error).__bases__ == (BaseException,), error)
        """)
        assert run_child(code).stdout == (
            "FatalError True a C++ exception reached the Python boundary: library failure\n")

    def test_guard_restores_reporting(self, hooks, capfd):
        with pytest.raises(RuntimeError):
            hooks.guarded_panic("quiet")
        with pytest.raises(BaseException):
            hooks.unguarded_panic("loud")
        assert "loud" in capfd.readouterr().err


class TestHandlePoisoning:
    def test_relock_is_fatal_and_poisons_for_good(self, hooks):
        hooks.reset_handle()
        with internal_panic(r"^internal panic: called `Result::unwrap\(\)` on an `Err` value: WouldBlock$"):
            hooks.lock_twice()
        for _ in range(2):
            with internal_panic(r"Poisoned\(\.\.\)$"):
                hooks.read_handle()

    def test_ordinary_error_does_not_poison(self, hooks):
        hooks.reset_handle()
        with pytest.raises(ValueError, match="ordinary failure"):
            hooks.error_while_locked()
        assert hooks.read_handle() == 1


def _runtime_name(*parts):
    """A keyword name built at run time, so that it is not the interned literal."""
    return "".join(parts)


class TestArgumentParsing:
    """The one argument parser, for methods and for constructors (keywords in a dict)."""

    @pytest.mark.parametrize("call,message", [
        (lambda env: core.Variable("x", name="y", env=env),
         "argument for Variable() given by name ('name') and position (1)"),
        (lambda env: core.Variable(nam="y", env=env), "Variable() got an unexpected keyword argument 'nam'"),
        (lambda env: core.Variable("a", None, None, env, 5),
         "Variable() takes at most 4 positional arguments (5 given)"),
        (lambda env: core.Variable(env=env), "Variable() missing required argument 'name' (pos 1)"),
        (lambda env: core.Bounds(1, lower=3), "argument for Bounds() given by name ('lower') and position (1)"),
        (lambda env: core.Environment(x=1), "Environment() got an unexpected keyword argument 'x'"),
        (lambda env: core.Environment(1), "Environment() takes no positional arguments (1 given)"),
        (lambda env: env.get_variable(nam="x"), "get_variable() got an unexpected keyword argument 'nam'"),
        (lambda env: env.get_variable("x", name="x"),
         "argument for get_variable() given by name ('name') and position (1)"),
        (lambda env: env.get_variable(), "get_variable() missing required argument 'name' (pos 1)"),
        (lambda env: env.get_variable("x", "y"), "get_variable() takes at most 1 positional argument (2 given)"),
    ])
    def test_refusals(self, call, message):
        with pytest.raises(TypeError) as info:
            call(core.Environment())
        assert str(info.value) == message

    def test_keywords_match_by_value_too(self):
        env = core.Environment()
        x = core.Variable(**{_runtime_name("na", "me"): "x", _runtime_name("e", "nv"): env})
        assert env.get_variable(**{_runtime_name("na", "me"): "x"}) == x
