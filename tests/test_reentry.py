"""Native code that re-enters itself through Python code, or walks a nesting
of any depth: it ends in RecursionError (or in the error that wraps it as the
place it comes from wraps errors), never in a crash, also on small stacks;
nested error texts grow by a fixed amount per level and past 8 KiB are cut
as a whole, level by level; the tree text of nested if/else passes grows by
a fixed width per level; interrupts raised inside callbacks propagate
unchanged and leave the objects usable."""
import ast
import inspect
import os
import re
import resource
import subprocess
import textwrap

import pytest

import orvane._core as core
from orvane._core import Bounds, Environment, Model, Sense, Solution, Variable, Vtype
from orvane._core.errors import CompilationError, ComputationError, InternalPanicError
from orvane._core.translator import LpTranslator
from orvane._core.utils import quicksum

from child_python import child_argv, child_env

t = core.transformations

# What every child process runs first (after child_argv's own lines, which
# make it import the module under test): the module, the test hooks, and
# small helpers.
CHILD_PRELUDE = '''
import os, sys, threading
import orvane._core as core
from orvane._core import Environment, Model, Sense, Solution, Variable
from orvane._core.utils import quicksum
sys.path.insert(0, os.environ["HOOKS_DIR"])
import _orvane_testhooks as hooks
t = core.transformations

def outcome(step):
    """The class name of what `step()` raised ("ok" when nothing), and
    whether a RecursionError is the error, its text or along its causes."""
    try:
        step()
    except BaseException as error:
        chain, seen = [], error
        while seen is not None:
            chain.append(seen)
            seen = seen.__cause__ or seen.__context__
        deep = any(isinstance(e, RecursionError) or
                   "RecursionError: maximum recursion depth exceeded" in str(e) for e in chain)
        return f"{type(error).__name__}:{len(str(error))}:{deep}"
    return "ok"
'''


def small_model():
    """A model of two variables (its source is run in child processes too)."""
    with Environment() as env:
        a, b = Variable("a"), Variable("b")
    model = Model("m", Sense.Max, env)
    model.set_objective(a + 2 * b)
    return model


# Runs case() on the main thread or on a thread of the stack size given.
CHILD_RUNNER = '''
kind, kib = sys.argv[1], int(sys.argv[2])
if kind == "thread":
    threading.stack_size(kib << 10)
    worker = threading.Thread(target=case)
    worker.start()
    worker.join()
else:
    case()
'''


def run_child(hooks, body, kind, kib):
    """Runs `body` (which defines case()) in a new interpreter; `kind` "main"
    runs it on the main thread with a stack limit of `kib` KiB, "thread" on a
    thread of `kib` KiB. The process must end normally: its output lines."""
    def limit_stack():
        _, hard = resource.getrlimit(resource.RLIMIT_STACK)
        soft = kib << 10
        resource.setrlimit(resource.RLIMIT_STACK, (soft if hard == resource.RLIM_INFINITY else min(soft, hard), hard))

    script = CHILD_PRELUDE + inspect.getsource(small_model) + textwrap.dedent(body) + CHILD_RUNNER
    done = subprocess.run(child_argv(script) + [kind, str(kib)], capture_output=True, text=True,
                          env=child_env(HOOKS_DIR=os.path.dirname(hooks.__file__)),
                          preexec_fn=limit_stack if kind == "main" else None)
    assert done.returncode == 0, f"ended by {done.returncode}: {done.stderr[-3000:]}"
    return done.stdout.splitlines()


SMALL_STACKS = [
    pytest.param("main", 4096, id="ulimit-4MiB"),
    pytest.param("thread", 512, id="thread-512KiB"),
    pytest.param("thread", 2048, id="thread-2MiB"),
]

# Each case re-enters native code through Python code without end. The
# error it ends in is the one that place wraps errors in; RecursionError is
# at the bottom of it. Texts of re-entry stay within a fixed bound.
REENTRY = {
    "a pass that runs its own manager": ("CompilationError", '''
        def case():
            class Again(t.AnalysisPass):
                name = "again"
                def run(self, model, cache):
                    manager.run(model)
            manager = t.PassManager([Again()])
            print(outcome(lambda: manager.run(small_model())))
    '''),
    "a condition that runs its own manager": ("CompilationError", '''
        def case():
            def condition(cache):
                manager.run(small_model())
                return True
            manager = t.PassManager([t.IfElsePass([], condition, t.Pipeline([]), t.Pipeline([]))])
            print(outcome(lambda: manager.run(small_model())))
    '''),
    "a backwards that walks its own manager back": ("InternalPanicError", '''
        def case():
            class Back(t.TransformationPass):
                name = "back"
                def run(self, model, cache):
                    return model, t.ActionType.DidTransform
                def backwards(self, solution, cache):
                    return manager.backwards(solution, ir)
            manager = t.PassManager([Back()])
            ir = manager.run(small_model())
            solution = Solution.from_dict({"a": 1, "b": 0}, model=ir.model)
            print(outcome(lambda: manager.backwards(solution, ir)))
    '''),
    "a filter predicate that filters": ("ComputationError", '''
        def case():
            with Environment() as env:
                Variable("x")
            def keep(view):
                Solution.from_dict({"x": 1}, env=env).filter(keep)
                return True
            print(outcome(lambda: Solution.from_dict({"x": 1}, env=env).filter(keep)))
    '''),
    "a __float__ that does arithmetic on variables": ("TypeError", '''
        def case():
            with Environment():
                x = Variable("x")
            class Number:
                def __float__(self):
                    return float(x + self)
            print(outcome(lambda: x + Number()))
    '''),
    "a generator inside quicksum that calls quicksum": ("RecursionError", '''
        def case():
            with Environment():
                def items():
                    yield quicksum(items())
                print(outcome(lambda: quicksum(items())))
    '''),
    "a from_dict value whose __index__ calls from_dict": ("RecursionError", '''
        def case():
            with Environment() as env:
                Variable("x")
            class Value:
                def __index__(self):
                    Solution.from_dict({"x": Value()}, env=env)
                    return 1
            print(outcome(lambda: Solution.from_dict({"x": Value()}, env=env)))
    '''),
}


@pytest.mark.parametrize("kind, kib", SMALL_STACKS)
@pytest.mark.parametrize("case", list(REENTRY))
def test_reentry_ends_in_recursion_error(hooks, case, kind, kib):
    expected, body = REENTRY[case]
    [line] = run_child(hooks, body, kind, kib)
    name, size, deep = line.split(":")
    assert (name, deep) == (expected, "True")
    assert int(size) < 10_000


# Members of a Python pass that re-enter native code with the pass itself:
# the RecursionError that reading the member ends in is raised as it is.
MEMBER_REENTRY = {
    "a name that builds a Pipeline of the pass": '''
        class P(t.AnalysisPass):
            name = property(lambda s: (t.Pipeline([P()]), "p")[1])
            run = lambda s, m, c: None
        step = lambda: t.Pipeline([P()])
    ''',
    "a name that runs a manager of the pass": '''
        class P(t.AnalysisPass):
            name = property(lambda s: (t.PassManager([P()]).run(small_model()), "p")[1])
            run = lambda s, m, c: None
        step = lambda: t.PassManager([P()]).run(small_model())
    ''',
    "a name that prints its manager": '''
        class P(t.AnalysisPass):
            name = property(lambda s: str(manager))
            run = lambda s, m, c: None
        manager = t.PassManager([P()])
        step = lambda: str(manager)
    ''',
    "requires that adds the pass to a pipeline": '''
        class P(t.AnalysisPass):
            name = "p"
            requires = property(lambda s: (t.Pipeline([]).add(P()), [])[1])
            run = lambda s, m, c: None
        step = lambda: t.Pipeline([P()])
    ''',
}


@pytest.mark.parametrize("kind, kib", [pytest.param("main", 8192, id="ulimit-8MiB"), *SMALL_STACKS])
@pytest.mark.parametrize("case", list(MEMBER_REENTRY))
def test_a_member_that_re_enters_raises_its_recursion_error(hooks, case, kind, kib):
    body = "def case():\n" + textwrap.indent(textwrap.dedent(MEMBER_REENTRY[case]), "    ") + \
        "    print(outcome(step))\n"
    [line] = run_child(hooks, body, kind, kib)
    name, _, deep = line.split(":")
    assert (name, deep) == ("RecursionError", "True")


DEEP = 10_000

# Nestings of DEEP levels: pipelines that each hold the next, and pipelines
# that each hold an if/else pass whose `then` branch is the next. Each line
# of output names a step and how it ended.
NESTINGS = '''
def nesting(kind, depth):
    inner = t.Pipeline([t.ChangeSensePass(Sense.Min)], "p")
    for _ in range(depth):
        if kind == "pipelines":
            inner = t.Pipeline([inner], "p")
        else:
            inner = t.Pipeline([t.IfElsePass([], lambda cache: True, inner, t.Pipeline([], "q"), "ie")], "p")
    return inner

def steps(kind):
    outer = nesting(kind, DEEP)
    manager = t.PassManager([outer])
    model = small_model()
    ran = []
    print("run", outcome(lambda: ran.append(manager.run(model))))
    if ran:
        solution = Solution.from_dict({"a": 1, "b": 0}, model=ran[0].model)
        print("backwards", outcome(lambda: manager.backwards(solution, ran[0])))
    print("repr", outcome(lambda: repr(outer)))
    print("str", outcome(lambda: str(manager)))
    print("names", outcome(lambda: (outer.name, outer.requires, outer.satisfies, len(outer))))
    del ran, manager, outer
    print("dropped")
'''


@pytest.mark.parametrize("nesting", ["pipelines", "if-else"])
@pytest.mark.parametrize("kind, kib", [pytest.param("main", 8192, id="main-8MiB"),
                                       pytest.param("thread", 512, id="thread-512KiB")])
def test_deep_nesting_is_refused_where_the_stack_ends(hooks, nesting, kind, kib):
    body = f"DEEP = {DEEP}\n" + NESTINGS + f"def case():\n    steps({nesting!r})\n"
    steps = [line.split(":")[::2] for line in run_child(hooks, body, kind, kib)]
    # Running refuses inside the nesting (the executor's text, raised as the
    # run's CompilationError); the texts refuse a nesting that deep.
    assert steps == [["run CompilationError", "True"], ["repr RecursionError", "True"],
                     ["str RecursionError", "True"], ["names ok"], ["dropped"]]


@pytest.mark.parametrize("nesting", ["pipelines", "if-else"])
def test_deep_nesting_runs_on_a_stack_that_holds_it(hooks, nesting):
    body = f"DEEP = {DEEP}\n" + NESTINGS + f"def case():\n    steps({nesting!r})\n"
    steps = [line.split(":")[::2] for line in run_child(hooks, body, "thread", 1 << 20)]
    assert steps == [["run ok"], ["backwards ok"], ["repr RecursionError", "True"], ["str RecursionError", "True"],
                     ["names ok"], ["dropped"]]


# The CompilationError of DEEP if/else passes, each the only pass of a
# pipeline that is the `then` branch of the next; the innermost pipeline
# holds a pass that fails, or one that succeeds where the stack ends first.
DEEP_IF_ELSE_FAILURE = '''
class Fail(t.AnalysisPass):
    name = "f"
    def run(self, model, cache):
        raise ValueError("bottom")

def case():
    inner = t.Pipeline([Fail() if FAIL else t.ChangeSensePass(Sense.Min)], "p")
    for _ in range(DEEP):
        inner = t.Pipeline([t.IfElsePass([], lambda cache: True, inner, t.Pipeline([], "q"), "ie")], "p")
    try:
        t.PassManager([inner]).run(small_model())
    except core.errors.CompilationError as error:
        print(repr(str(error)))
'''

IF_ELSE_LEVEL = "Error in if-else pass: Compilation Error: "
REFUSED = "RecursionError: maximum recursion depth exceeded while running nested passes"


@pytest.mark.parametrize("fail, kind, kib, innermost", [
    pytest.param(True, "thread", 1 << 20, "Error in analysis pass 'f': ValueError: bottom", id="failing-pass"),
    pytest.param(False, "main", 8192, REFUSED, id="refused-main-8MiB"),
    pytest.param(False, "thread", 512, REFUSED, id="refused-thread-512KiB"),
])
def test_a_deep_if_else_failure_is_cut_as_the_whole_text(hooks, fail, kind, kib, innermost):
    body = f"DEEP = {DEEP}\nFAIL = {fail}\n" + DEEP_IF_ELSE_FAILURE
    [line] = run_child(hooks, body, kind, kib)
    text = ast.literal_eval(line)
    # The levels that ran: all of them, or as many as the stack held, which
    # the length of the whole text tells.
    marker = re.search(r" \[\.\.\. (\d+) bytes cut \.\.\.\] ", text)
    whole = 8192 + int(marker[1]) if marker else len(text)
    levels, rest = divmod(whole - len("Compilation Error: ") - len(innermost), len(IF_ELSE_LEVEL))
    assert rest == 0
    assert levels == DEEP if fail else 0 < levels < DEEP
    assert text == cut("Compilation Error: " + IF_ELSE_LEVEL * levels + innermost)


@pytest.mark.parametrize("kind, kib", [pytest.param("main", 8192, id="main-8MiB"),
                                       pytest.param("thread", 512, id="thread-512KiB")])
def test_walking_back_a_deep_log_is_refused_where_the_stack_ends(hooks, kind, kib):
    body = f"DEEP = {DEEP}\n" + NESTINGS + '''
def case():
    outer = nesting("pipelines", DEEP)
    manager = t.PassManager([outer])
    model = small_model()
    ir = hooks.nested_pipeline_ir(model, DEEP)
    solution = Solution.from_dict({"a": 1, "b": 0}, model=model)
    try:
        manager.backwards(solution, ir)
    except RecursionError as error:
        print(error)
    del ir, manager, outer
    print("dropped")
'''
    assert run_child(hooks, body, kind, kib) == [
        "maximum recursion depth exceeded while walking a solution back through nested passes", "dropped"]


@pytest.mark.parametrize("kind, kib", [pytest.param("main", 8192, id="main-8MiB"),
                                       pytest.param("thread", 512, id="thread-512KiB")])
def test_dropping_a_long_chain_of_pipelines_frees_it_without_recursion(hooks, kind, kib):
    body = f"DEEP = {DEEP}\n" + '''
def case():
    inner = t.Pipeline([], "p")
    for _ in range(5 * DEEP):
        inner = t.Pipeline([inner], "p")
    manager = t.PassManager([inner])
    del inner
    del manager
    print("dropped")
'''
    assert run_child(hooks, body, kind, kib) == ["dropped"]


# Nested error texts: each level holds the one below once.

def failing_backwards(levels):
    """A manager whose pass walks the manager back again `levels` - 1 times,
    then fails with ValueError 'deep "down" \\ here'."""
    depth = []

    class Back(t.TransformationPass):
        name = "back"

        def run(self, model, cache):
            return model, t.ActionType.DidTransform

        def backwards(self, solution, cache):
            depth.append(1)
            if len(depth) == levels:
                raise ValueError('deep "down" \\ here')
            return manager.backwards(solution, ir)

    manager = t.PassManager([Back()])
    ir = manager.run(small_model())
    solution = Solution.from_dict({"a": 1, "b": 0}, model=ir.model)
    with pytest.raises(InternalPanicError) as caught:
        manager.backwards(solution, ir)
    return str(caught.value)


BACK_FAILED = 'internal panic: backwards of a Python transformation pass failed: TransformationPassError("back", '


def test_a_nested_backwards_failure_quotes_the_inner_one_once():
    assert failing_backwards(1) == BACK_FAILED + r'"ValueError: deep \"down\" \\ here")'
    assert failing_backwards(2) == (BACK_FAILED + '"InternalPanicError: ' + BACK_FAILED +
                                    r'"ValueError: deep \"down\" \\ here")")')
    twenty = failing_backwards(20)
    assert twenty == (BACK_FAILED + '"InternalPanicError: ') * 19 + BACK_FAILED + \
        r'"ValueError: deep \"down\" \\ here")' + '")' * 19
    assert len(twenty) < 4096


def cut(whole):
    """The error text that embeds the ASCII text `whole`: past 8 KiB, its
    first and last 4 KiB around the count of the bytes left out."""
    if len(whole) <= 8192:
        return whole
    return whole[:4096] + f" [... {len(whole) - 8192} bytes cut ...] " + whole[-4096:]


def nested_run_failure(levels, message):
    """The text of a run whose pass runs its manager again `levels` - 1
    times, then raises ValueError(message)."""
    depth = []

    class Again(t.AnalysisPass):
        name = "again"

        def run(self, model, cache):
            depth.append(1)
            if len(depth) == levels:
                raise ValueError(message)
            manager.run(model)

    manager = t.PassManager([Again()])
    with pytest.raises(CompilationError) as caught:
        manager.run(small_model())
    return str(caught.value)


def nested_filter_failure(levels, message):
    """The text of a filter whose predicate filters again `levels` - 1
    times, then raises ValueError(message)."""
    with Environment() as env:
        Variable("x")
    depth = []

    def keep(view):
        depth.append(1)
        if len(depth) == levels:
            raise ValueError(message)
        return len(Solution.from_dict({"x": 1}, env=env).filter(keep)) == 1

    with pytest.raises(ComputationError) as caught:
        Solution.from_dict({"x": 1}, env=env).filter(keep)
    return str(caught.value)


# Each nesting's outer prefix, the prefix of each further level, its innermost prefix.
NESTED_FAILURES = {
    "run": (nested_run_failure, "Compilation Error: ",
            "Error in analysis pass 'again': CompilationError: Compilation Error: ",
            "Error in analysis pass 'again': ValueError: "),
    "filter": (nested_filter_failure, "Encountered error in computation: ",
               "ComputationError: Encountered error in computation: ", "ValueError: "),
}


def test_nested_run_and_filter_failures_grow_by_one_prefix_per_level():
    assert nested_run_failure(20, "bottom") == (
        "Compilation Error: " + "Error in analysis pass 'again': CompilationError: Compilation Error: " * 19 +
        "Error in analysis pass 'again': ValueError: bottom")
    assert nested_filter_failure(20, "bottom") == (
        "Encountered error in computation: " + "ComputationError: Encountered error in computation: " * 19 +
        "ValueError: bottom")


@pytest.mark.parametrize("levels, size", [(20, 7800), (200, 10), (200, 9000)])
@pytest.mark.parametrize("nesting", list(NESTED_FAILURES))
def test_nested_failures_past_8_kib_are_cut_as_the_whole_text(nesting, levels, size):
    # Cut level by level, the text is the cut of the whole text: its head
    # holds the outermost levels, its tail the innermost, and the count
    # holds every byte between, however many levels were cut before.
    failure, outer, level, innermost = NESTED_FAILURES[nesting]
    message = "".join(f"{i:05d} " for i in range(size // 6 + 1))
    text = failure(levels, message)
    assert text == cut(outer + level * (levels - 1) + innermost + message)
    assert len(text) < 8192 + 40


def test_an_embedded_text_past_8_kib_keeps_its_head_and_tail():
    message = "".join(f"{i:05d} " for i in range(4000))  # 24,000 characters

    class Loud(t.AnalysisPass):
        name = "loud"

        def run(self, model, cache):
            raise ValueError(message)

    with pytest.raises(CompilationError) as caught:
        t.PassManager([Loud()]).run(small_model())
    # The whole message is cut, the prefixes of the levels around the
    # exception's text included.
    text = "Compilation Error: Error in analysis pass 'loud': ValueError: " + message
    cut = len(text) - 8192
    assert str(caught.value) == text[:4096] + f" [... {cut} bytes cut ...] " + text[-4096:]


# The tree text of nested if/else passes.

def analysis(name):
    return type("A", (t.AnalysisPass,), {"name": name, "run": lambda self, model, cache: None})()


def if_else_chain(levels):
    """`levels` if/else passes, each the only pass of the `then` branch of
    the next; the innermost is the worked example of a single one."""
    inner = t.IfElsePass([], bool, t.Pipeline([analysis("a")], "p1"), t.Pipeline([t.ChangeSensePass(Sense.Min)], "p2"),
                         "ie")
    for _ in range(levels - 1):
        inner = t.IfElsePass([], bool, t.Pipeline([inner], "p1"), t.Pipeline([], "p2"), "ie")
    return str(t.PassManager([inner])).split("\n", 1)[1]


QUESTION, RULE, CORNER, LAST = "\u2754 ", "\u2500", "\u2510", "\u2514"
CHECK, CROSS, LENS, GEAR = "\u2714  ", "\u274c ", "\U0001F50E ", "\u2699\ufe0f "


def test_a_nested_tree_counts_the_inner_tree_in_columns():
    one = (f"{QUESTION}ie {RULE * 10}{CORNER}\n"
           f"   {LAST} {CHECK}p1     {CROSS}p2 \n"
           f"        {LAST} {LENS}a    {LAST} {GEAR}change-sense")
    assert if_else_chain(1) == one
    # The inner tree's lines count 17, 20 (its trailing filler dropped) and
    # 34 columns, where their texts are 40, 26 and 45 bytes long: the `then`
    # column is 34 columns wide, and each row of it is filled to that.
    rows = one.split("\n")
    assert if_else_chain(2) == "\n".join([
        f"{QUESTION}ie {RULE * 38}{CORNER}",
        f"   {LAST} {CHECK}p1" + " " * 28 + f"     {CROSS}p2" + " " * 29,
        f"        \u251c {rows[0]}" + " " * 17 + "   ",
        f"        \u251c {rows[1].rstrip()}" + " " * 14 + "   ",
        f"        {LAST} {rows[2]}" + "   ",
    ])


def test_nested_trees_grow_by_a_fixed_width_per_level():
    widest = [max(len(line) for line in if_else_chain(levels).split("\n")) for levels in range(1, 15)]
    steps = {b - a for a, b in zip(widest[1:], widest[2:])}
    assert len(steps) == 1
    assert len(if_else_chain(14)) < 20_000


# Interrupts: exceptions that are no Exception, raised inside a callback,
# propagate as they are.

class Stop(BaseException):
    """An exception of the caller's own that is no Exception."""


def raiser(error):
    def raise_it(*args):
        raise error
    return raise_it


def pass_class(base, **members):
    return type("P", (base,), {"name": "p", "run": lambda self, model, cache: None,
                               "backwards": lambda self, solution, cache: solution, **members})


def filter_predicate(error):
    with Environment() as env:
        Variable("x")
    solution = Solution.from_dict({"x": 1}, env=env)
    return (lambda: solution.filter(raiser(error)),
            lambda: len(solution.filter(lambda view: True)) == 1)


def run_with(error, base, **members):
    model = small_model()
    manager = t.PassManager([pass_class(base, **members)()])
    return lambda: manager.run(model), lambda: str(t.PassManager().run(model).model.objective) == str(model.objective)


def backwards_with(error):
    model = small_model()
    broken = t.PassManager([pass_class(t.TransformationPass, run=lambda self, m, c: (m, t.ActionType.DidTransform),
                                       backwards=raiser(error))()])
    ir = broken.run(model)
    solution = Solution.from_dict({"a": 1, "b": 0}, model=ir.model)
    return (lambda: broken.backwards(solution, ir),
            lambda: len(t.PassManager().backwards(solution, t.PassManager().run(model))) == 1)


def condition_with(error):
    model = small_model()
    manager = t.PassManager([t.IfElsePass([], raiser(error), t.Pipeline([]), t.Pipeline([]))])
    return lambda: manager.run(model), lambda: t.PassManager().run(model) is not None


def outcome_with(error):
    class Outcome:
        model = property(raiser(error))
    return run_with(error, t.TransformationPass, run=lambda self, model, cache: Outcome())


def message_with(error):
    class Odd(ValueError):
        def __str__(self):
            raise error
    return run_with(error, t.AnalysisPass, run=raiser(Odd()))


def pipeline_with(error):
    broken = pass_class(t.AnalysisPass, name=property(raiser(error)))()
    return lambda: t.Pipeline([broken]), lambda: len(t.Pipeline([analysis("a")])) == 1


class Hook:
    """A number whose conversions raise."""

    def __init__(self, error):
        self.error = error

    def __float__(self):
        raise self.error

    def __index__(self):
        raise self.error


def arithmetic_with(error, operate):
    with Environment():
        x = Variable("x")
    target = x + 1
    return lambda: operate(target, Hook(error)), lambda: str(target) == "x + 1"


def in_place_with(error):
    with Environment():
        x = Variable("x")
    box = [x + 1]

    def add():
        box[0] += Hook(error)
    return add, lambda: str(box[0]) == "x + 1"


def solution_with(error, build):
    with Environment() as env:
        Variable("x")
    return lambda: build(env, Hook(error)), lambda: len(Solution.from_dict({"x": 1}, env=env)) == 1


def model_key_with(error):
    model = small_model()
    model.add_constraint(model.objective <= 3, "c")
    return lambda: model.constraints[Hook(error)], lambda: len(model.constraints) == 1


def metadata_with(error):
    class Shown:
        __str__ = raiser(error)
    model = Model()
    model._metadata["k"] = Shown()
    return lambda: str(model._metadata), lambda: model._metadata.to_dict().keys() == {"k"}


def lp_path_with(error):
    class Path:
        __fspath__ = raiser(error)
    text = "Minimize\n obj: 2 x\nEnd"
    return (lambda: LpTranslator.to_ek(Path()), lambda: LpTranslator.to_ek(text).name == "unnamed")


def generator_with(error):
    with Environment():
        x = Variable("x")

    def items():
        yield x
        raise error
    return lambda: quicksum(items()), lambda: str(quicksum([x, x])) == "2 * x"


CALLBACKS = {
    "filter predicate": filter_predicate,
    "analysis pass run": lambda e: run_with(e, t.AnalysisPass, run=raiser(e)),
    "transformation pass run": lambda e: run_with(e, t.TransformationPass, run=raiser(e)),
    "meta-analysis pass run": lambda e: run_with(e, t.MetaAnalysisPass, run=raiser(e)),
    "pass name": lambda e: run_with(e, t.AnalysisPass, name=property(raiser(e))),
    "pass requires": lambda e: run_with(e, t.AnalysisPass, requires=property(raiser(e))),
    "outcome attribute": outcome_with,
    "str of a pass's exception": message_with,
    "backwards": backwards_with,
    "if/else condition": condition_with,
    "pass name while a Pipeline is built": pipeline_with,
    "__float__ of an addend": lambda e: arithmetic_with(e, lambda a, b: a + b),
    "__float__ of a comparison": lambda e: arithmetic_with(e, lambda a, b: a <= b),
    "__index__ of an exponent": lambda e: arithmetic_with(e, lambda a, b: a ** b),
    "__float__ of an in-place addend": in_place_with,
    "__float__ of a bound": lambda e: (lambda: Bounds(Hook(e), 2.0), lambda: Bounds(0.0, 2.0) is not None),
    "__index__ compared with a Vtype": lambda e: (lambda: Vtype.Binary == Hook(e), lambda: Vtype.Binary == Vtype.Binary),
    "__index__ of a constraint key": model_key_with,
    "__index__ of a solution row": lambda e: solution_with(e, lambda env, hook: Solution.from_dict({"x": 1}, env=env)[hook]),
    "__float__ of a from_dict value": lambda e: solution_with(e, lambda env, hook: Solution.from_dict({"x": hook}, env=env)),
    "__index__ of from_dict counts": lambda e: solution_with(
        e, lambda env, hook: Solution.from_dict({"x": 1}, env=env, counts=hook)),
    "generator inside quicksum": generator_with,
    "__str__ of a metadata value": metadata_with,
    "__fspath__ of an LP file": lp_path_with,
}


@pytest.mark.parametrize("callback", list(CALLBACKS))
def test_an_interrupt_in_a_callback_propagates_unchanged(callback, capfd):
    interrupt = KeyboardInterrupt("stop")
    trigger, usable = CALLBACKS[callback](interrupt)
    with pytest.raises(KeyboardInterrupt) as caught:
        trigger()
    assert caught.value is interrupt
    assert usable()
    assert capfd.readouterr().err == ""


@pytest.mark.parametrize("error", [SystemExit(3), Stop("mine"), GeneratorExit()], ids=type)
@pytest.mark.parametrize("callback", ["filter predicate", "transformation pass run", "if/else condition",
                                      "__float__ of an addend"])
def test_every_exception_that_is_no_exception_propagates(callback, error):
    trigger, usable = CALLBACKS[callback](error)
    with pytest.raises(BaseException) as caught:
        trigger()
    assert caught.value is error
    assert usable()


def test_an_interrupt_inside_a_nested_call_stops_only_that_call():
    # The inner manager's run is interrupted; the pass catches that and
    # fails on its own, so the outer run fails as for any error.
    interrupt = KeyboardInterrupt("inner")
    inner = t.PassManager([pass_class(t.AnalysisPass, run=raiser(interrupt))()])

    def run(self, model, cache):
        try:
            inner.run(model)
        except KeyboardInterrupt as caught:
            raise ValueError(f"caught {caught}")

    with pytest.raises(CompilationError) as caught:
        t.PassManager([pass_class(t.AnalysisPass, run=run)()]).run(small_model())
    assert str(caught.value) == "Compilation Error: Error in analysis pass 'p': ValueError: caught inner"
