"""Ctrl-C during long native work: the work stops soon after the signal and
the call raises what the signal handler raised (KeyboardInterrupt for the
default handler), leaving every object it was given as it was and usable.

Real signals are sent to child processes: each child calls the operation in
a loop until the signal's exception ends it, and a profile function tells
whether that exception came out of the native call itself (a "c_exception"
event for it) rather than after it had returned. In this process the test
hooks make a chosen check for interrupts meet an exception, so that every
loop that checks, and every check of a call in turn, is tried
deterministically."""
import itertools
import os
import re
import signal
import subprocess
import textwrap

import dimod
import numpy as np
import pytest

import orvane._core as core
from orvane._core import Environment, Model, Solution, Variable, Vtype
from orvane._core.translator import BqmTranslator, LpTranslator, QuboTranslator
from orvane._core.utils import quicksum

from child_python import child_argv, child_env

t = core.transformations

# -- Real signals, in child processes -----------------------------------------

# What the child runs after a case's lines, which define `call` and `args`
# (the operation), `state()` (a digest of what it is given) and `usable()`.
# It keeps every result, so that no result is freed (uninterruptible native
# work) between two calls, and prints the last profile event of `call`,
# whether the state is unchanged and whether the objects are still usable.
CHILD_LOOP = '''
import sys
before = state()
results, events = [], []

def watch(frame, event, arg):
    if event in ("c_return", "c_exception") and arg is call:
        events.append(event)

print("ready", flush=True)
sys.setprofile(watch)
try:
    while True:
        results.append(call(*args))
except BaseException as caught:
    sys.setprofile(None)
    outcome = type(caught).__name__
del results
print(outcome, events[-1] if events else "no-call", state() == before, usable(), flush=True)
'''

CHILD_CASES = {
    "x ** n": '''
        from orvane._core import Environment, Variable
        with Environment():
            x = Variable("x")
        call, args = pow, (x, 10**12)
        state = lambda: str(x)
        usable = lambda: str(x ** 3) == "x"
    ''',
    "Model.evaluate": '''
        import numpy as np
        from orvane._core import Environment, Model, Solution, Variable, Vtype
        rows = 300_000
        with Environment() as env:
            xs = [Variable(f"x{i}") for i in range(4)]
        model = Model(env=env)
        model.set_objective(xs[0] + 2 * xs[1] * xs[2] - xs[3])
        model.add_constraint(xs[0] + xs[1] <= 1, "c")
        columns = np.random.default_rng(1).integers(0, 2, (4, rows), dtype=np.uint8)
        solution = Solution._build([Vtype.Binary] * 4, [f"x{i}" for i in range(4)], binary_cols=columns)
        call, args = model.evaluate, (solution,)
        state = lambda: (str(model), len(solution), solution.obj_values, solution.best_sample_idx)
        usable = lambda: len(model.evaluate(Solution.from_dict({f"x{i}": 1 for i in range(4)}, env=env))) == 1
    ''',
    "Solution.filter_feasible": '''
        import numpy as np
        from orvane._core import Solution, Vtype
        rows = 3_000_000
        rng = np.random.default_rng(2)
        solution = Solution._build([Vtype.Binary] * 4, binary_cols=rng.integers(0, 2, (4, rows), dtype=np.uint8),
                                   obj_values=rng.normal(size=rows), feasible=rng.random(rows) < 0.01)
        call, args = solution.filter_feasible, ()
        state = lambda: (len(solution), solution.feasibility_ratio(), solution.best_sample_idx)
        usable = lambda: len(solution.filter_feasible()) > 0
    ''',
    "repr(model)": '''
        import numpy as np
        from orvane._core.translator import BqmTranslator
        n = 1800
        rows, cols = (np.array(k, dtype=np.uint64) for k in np.triu_indices(n, 1))
        quads = np.random.default_rng(3).uniform(-1, 1, rows.size).round(3)
        model = BqmTranslator.translate([f"x{i}" for i in range(n)], 0.5, np.ones(n), np.arange(n, dtype=np.uint64),
                                        quads, rows, cols, "BINARY")
        call, args = repr, (model,)
        state = lambda: (model.name, model.num_variables, model.objective.get_offset())
        usable = lambda: str(model).startswith("Model: unnamed")
    ''',
    "Model.equal_contents": '''
        from orvane._core import Model, Vtype
        from orvane._core.utils import quicksum
        model = Model("m")
        xs = [model.add_variable(f"x{i}", Vtype.Integer) for i in range(1000)]
        for k in range(3000):
            model.add_constraint(quicksum((i % 7 + 1) * xs[(k * 31 + i) % 1000] for i in range(100)) <= k)
        twin = model.deep_clone()
        call, args = model.equal_contents, (twin,)
        state = lambda: (model.num_constraints, hash(model))
        usable = lambda: model.equal_contents(twin)
    ''',
    "LpTranslator.to_ek": '''
        from orvane._core.translator import LpTranslator
        lines = ["Minimize", " obj: " + " + ".join(f"{i % 7 + 1} x{i}" for i in range(1000)), "Subject To"]
        lines += [f" c{i}: 3 x{i % 5000} + 2 y{i % 7000} - z{i % 3000} <= {i % 13}" for i in range(60_000)]
        text = "\\n".join(lines + ["End"])
        call, args = LpTranslator.to_ek, (text,)
        state = lambda: len(text)
        usable = lambda: LpTranslator.to_ek("Minimize\\n obj: 2 x\\nEnd").name == "unnamed"
    ''',
}

def interrupt_child(program):
    """Runs `program` in a child, sends SIGINT once it is ready and returns
    the words of its last line. A child that has not ended 30 s after the
    signal fails the test."""
    child = subprocess.Popen(child_argv(program), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env=child_env())
    try:
        assert child.stdout.readline() == "ready\n", child.stderr.read()
        signal_after(child, 0.3)  # well inside the first call
        out, err = child.communicate(timeout=30)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 0, err[-3000:]
    assert err == ""
    return out.split()


def signal_after(child, seconds):
    """Sends SIGINT to `child` after `seconds`, unless it has ended by then."""
    try:
        child.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        os.kill(child.pid, signal.SIGINT)


@pytest.mark.parametrize("case", list(CHILD_CASES))
def test_sigint_stops_the_native_call_and_changes_nothing(case):
    program = textwrap.dedent(CHILD_CASES[case]) + CHILD_LOOP
    assert interrupt_child(program) == ["KeyboardInterrupt", "c_exception", "True", "True"]


def test_the_call_raises_what_the_handler_raised():
    handler = '''
        import signal
        class Stop(Exception):
            pass
        def handler(signum, frame):
            raise Stop()
        signal.signal(signal.SIGINT, handler)
    '''
    program = textwrap.dedent(handler) + textwrap.dedent(CHILD_CASES["x ** n"]) + CHILD_LOOP
    assert interrupt_child(program) == ["Stop", "c_exception", "True", "True"]


def test_a_handler_that_returns_lets_the_work_go_on():
    # The handler runs inside a native call: the frame it interrupts is the
    # caller's, not that of the profile function which a call's return runs
    # first. That call then ends normally with the whole result.
    program = textwrap.dedent('''
        import signal, sys
        from orvane._core import Environment, Variable, Vtype
        with Environment():
            n = Variable("n", Vtype.Integer)
        handled, events = [], []
        signal.signal(signal.SIGINT, lambda signum, frame: handled.append(frame.f_code.co_name))
        def watch(frame, event, arg):
            if event in ("c_return", "c_exception") and arg is pow:
                events.append(event)
        print("ready", flush=True)
        sys.setprofile(watch)
        while not handled:
            power = pow(n, 3000)
        sys.setprofile(None)
        print(handled[0], events[-1], power.degree())
    ''')
    assert interrupt_child(program) == ["<module>", "c_return", "3000"]


# -- Every loop that checks, through the test hooks ---------------------------

@pytest.fixture
def interrupt_next_check(hooks):
    """Arms the hooks: the next check for interrupts raises the exception
    given. Disarmed after the test, whether or not a check came."""
    yield hooks.interrupt_next_check
    hooks.interrupt_next_check(None)


def variables(env, names, vtype=Vtype.Binary):
    return [Variable(name, vtype, env=env) for name in names]


def model_of(env, objective, *constraints):
    model = Model(env=env)
    model.set_objective(objective)
    for k, c in enumerate(constraints):
        model.add_constraint(c, f"c{k}")
    return model


def power_of_variable():
    with Environment():
        x = Variable("x")
    return lambda: x ** 1000, lambda: str(x)


def power_of_expression():
    with Environment() as env:
        x, y, n = *variables(env, "xy"), Variable("n", Vtype.Integer)
    e = x + y + n
    return lambda: e ** 8, lambda: str(e)


def product(in_place):
    with Environment() as env:
        xs, ys = variables(env, [f"x{i}" for i in range(30)]), variables(env, [f"y{i}" for i in range(30)])
    a, b = quicksum(xs), quicksum(ys) + 1

    def multiply():
        target = a
        if in_place:
            target *= b
            return target
        return a * b
    return multiply, lambda: (str(a), str(b))


def objective_product(in_place):
    with Environment() as env:
        x, y, z = variables(env, "xyz")
    model = model_of(env, 2 * x * y + z, x + y <= 1)

    def multiply():
        view = model.objective
        if in_place:
            view *= x + z
            return view
        return view * (x + z)
    return multiply, lambda: str(model)


def expression_substitution():
    with Environment() as env:
        x, y, z = variables(env, "xyz")
    e = 3 * x * y + 2 * x * y * z + x
    return lambda: e.substitute(x, 1 - z), lambda: str(e)


def model_substitution():
    with Environment() as env:
        x, y, z = variables(env, "xyz")
    model = model_of(env, 3 * x * y + z, x * z + y <= 1)
    return lambda: model.substitute(x, 1 - y), lambda: (str(model), sorted(v.name for v in model.variables()))


def evaluation(build_with_model):
    with Environment() as env:
        x, y, z = variables(env, "xyz")
    model = model_of(env, 3 * x * y + z, x + y <= 1)
    rows = [{"x": a, "y": b, "z": 1} for a in (0, 1) for b in (0, 1)]
    solution = Solution.from_dicts(rows, env=env)
    if build_with_model:
        return lambda: Solution.from_dicts(rows, model=model), lambda: str(model)
    return lambda: model.evaluate(solution), lambda: (str(model), str(solution), solution.obj_values)


def feasible_rows():
    with Environment() as env:
        x, y = variables(env, "xy")
    model = model_of(env, x + y, x + y <= 1)
    solution = model.evaluate(Solution.from_dicts([{"x": a, "y": b} for a in (0, 1) for b in (0, 1)], env=env))
    return solution.filter_feasible, lambda: (str(solution), solution.feasibility_ratio())


def walk_back():
    with Environment() as env:
        x, y = variables(env, "xy")
    model = model_of(env, x + 2 * y, x + y <= 1)
    manager = t.PassManager()
    ir = manager.run(model)
    solution = Solution.from_dict({"x": 1, "y": 0}, model=ir.model)
    return lambda: manager.backwards(solution, ir), lambda: (str(solution), str(model))


LP_TEXT = "\n".join(["Maximize", " obj: 2 x + 3 y", "Subject To"] +
                    [f" c{i}: x + {i} y <= {i + 4}" for i in range(20)] + ["End"])
LP_PRODUCTS = "Minimize\n obj: (x + y + z) (x - y) + [ 2 x ^ 2 ] / 2\nSubject To\n c1: 3 (x + y) z <= 4\nEnd"


def lp_writing(to_file, tmp_path):
    with Environment() as env:
        x, y = variables(env, "xy")
    model = model_of(env, x + 2 * x * y, x + y <= 1)
    path = tmp_path / "out.lp"
    path.write_text("earlier")
    if to_file:
        def write():
            LpTranslator.from_ek(model, path)
            return path.read_text()
        return write, lambda: (str(model), path.read_text())
    return lambda: LpTranslator.from_ek(model), lambda: str(model)


def qubo_conversion(direction):
    matrix = np.array([[1.0, -1.0, 0.5], [-1.0, 2.0, 0.0], [0.5, 0.0, -3.0]])
    if direction == "to_ek":
        return lambda: QuboTranslator.to_ek(matrix, offset=1.5, variable_names=["a", "b", "c"]), matrix.tobytes
    model = QuboTranslator.to_ek(matrix)
    if direction == "from_ek":
        return lambda: QuboTranslator.from_ek(model), lambda: str(model)
    qubo = QuboTranslator.from_ek(model)
    return lambda: qubo.matrix, lambda: (qubo.matrix.tobytes(), qubo.variable_names, qubo.offset)


def bqm_conversion(direction):
    ids = lambda *xs: np.array(xs, dtype=np.uint64)
    # Two pairs come out of order, and one joins a variable with itself.
    arrays = (["a", "b", "c"], 0.5, np.array([1.0, -2.0]), ids(0, 2), np.array([3.0, 0.5, -1.0]), ids(2, 0, 1),
              ids(0, 1, 1), "SPIN")
    if direction == "translate":
        return lambda: BqmTranslator.translate(*arrays), lambda: repr(arrays)
    model = BqmTranslator.translate(*arrays)
    if direction == "from_ek":
        return lambda: BqmTranslator.from_ek(model), lambda: str(model)
    bqm = BqmTranslator.from_ek(model)
    return lambda: BqmTranslator.to_ek(bqm), lambda: (dict(bqm.linear), dict(bqm.quadratic), bqm.offset)


def text_form(render, subject):
    with Environment() as env:
        x, y = variables(env, "xy")
        z = Variable("z", Vtype.Integer, env=env)
    model = model_of(env, 2 * x * y * z + x * y - 3 * y + 0.5 * z + 4, x + y <= 1, z - 2 * x >= -2.5)
    subjects = {"model": model, "objective": model.objective, "expression": 2 * x * y * z + x * y - 3 * y + 4,
                "constraint": x + y * z <= 1, "constraints": model.constraints}
    target = subjects[subject]
    return lambda: render(target), lambda: (repr(model), str(target))


def evaluated(operation):
    with Environment() as env:
        x, y, z = variables(env, "xyz")
    model = model_of(env, 3 * x * y + z, x + y <= 1)
    rows = [{"x": a, "y": b, "z": a} for a in (0, 1) for b in (0, 1)]
    solution = model.evaluate(Solution.from_dicts(rows, env=env))
    return lambda: operation(model, solution), lambda: (str(model), repr(solution))


def solution_build(form):
    values = np.array([[0, 1, 1], [1, 1, 0]], dtype=np.uint8)
    columns = {"arrays": values, "a transposed array": np.ascontiguousarray(values.T).T, "lists": values.tolist()}[form]
    objective = [0.5, -1.0, 2.0]
    return (lambda: Solution._build([Vtype.Binary] * 2, ["x", "y"], binary_cols=columns, obj_values=objective),
            lambda: (repr(columns), objective))


def solution_from_dicts():
    with Environment() as env:
        variables(env, "xy")
    rows = [{"x": 1, "y": 0}, {"y": 1, "x": 1}, {"x": 1, "y": 0}]
    return lambda: Solution.from_dicts(rows, env=env), lambda: repr(rows)


def sum_of(start):
    with Environment() as env:
        x, y, z = variables(env, "xyz")
    model = model_of(env, x + 2 * y, x + y <= 1)
    items = [2 * x, x * y, 3 * z + 1, y, 0.5, x * y * z]
    if start == "objective":
        return lambda: quicksum(items, start=model.objective), lambda: ([str(i) for i in items], str(model))
    return lambda: quicksum(items), lambda: [str(i) for i in items]


def listing(name):
    with Environment() as env:
        x, y, z = variables(env, "xyz")
    e = 2 * x * y + 3 * y * z - x * y * z - x + 1
    return getattr(e, name), lambda: repr(e)


def stored_model(rows):
    with Environment() as env:
        xs = variables(env, [f"x{i}" for i in range(40)], Vtype.Integer)
    model = model_of(env, quicksum(xs[i] * xs[i + 1] for i in range(39)),
                     *(quicksum((k + i) * xs[(k + i) % 40] for i in range(12)) <= k for k in range(rows)))
    return model


def wide_model():
    # Left-hand sides over 1,500 slots each: a payload of 13.5 MB, past what
    # is compressed whole, so that it streams into the compressor.
    with Environment() as env:
        xs = variables(env, [f"x{i}" for i in range(1500)], Vtype.Integer)
    return model_of(env, xs[0] + xs[1], *(xs[k] + xs[1499] <= k for k in range(1000)))


def blob_writing(write, model=None):
    # Big enough that the writer asks more than once on its way.
    if model is None:
        model = stored_model(2500)
    return lambda: write(model), lambda: str(model)


def blob_reading(compress):
    blob = stored_model(20).encode(compress=compress)
    return lambda: Model.decode(blob), lambda: blob


def stored_solution():
    with Environment() as env:
        variables(env, [f"x{i}" for i in range(30)])
    rows = [{f"x{i}": (i * k) % 2 for i in range(30)} for k in range(40)]
    return Solution.from_dicts(rows, env=env)


def solution_blob_writing():
    solution = stored_solution()
    return solution.encode, lambda: repr(solution)


def solution_blob_reading():
    blob = stored_solution().encode()
    return lambda: Solution.decode(blob), lambda: blob


def comparison(compare):
    model = stored_model(20)
    return lambda: compare(model, model.deep_clone()), lambda: str(model)


def model_equality():
    model = stored_model(20)
    twin = Model(env=model.environment)
    twin.objective, twin.constraints = model.objective, model.constraints
    return lambda: model == twin, lambda: (str(model), str(twin))


INTERRUPTED = {
    "x ** n": lambda tmp: power_of_variable(),
    "expression ** n": lambda tmp: power_of_expression(),
    "a * b": lambda tmp: product(in_place=False),
    "a *= b": lambda tmp: product(in_place=True),
    "objective * e": lambda tmp: objective_product(in_place=False),
    "objective *= e": lambda tmp: objective_product(in_place=True),
    "Expression.substitute": lambda tmp: expression_substitution(),
    "Model.substitute": lambda tmp: model_substitution(),
    "Model.evaluate": lambda tmp: evaluation(build_with_model=False),
    "Solution.from_dicts with a model": lambda tmp: evaluation(build_with_model=True),
    "Solution.filter_feasible": lambda tmp: feasible_rows(),
    "PassManager.backwards": lambda tmp: walk_back(),
    "LpTranslator.to_ek of sums": lambda tmp: (lambda: LpTranslator.to_ek(LP_TEXT), lambda: None),
    "LpTranslator.to_ek of products": lambda tmp: (lambda: LpTranslator.to_ek(LP_PRODUCTS), lambda: None),
    "LpTranslator.from_ek": lambda tmp: lp_writing(False, tmp),
    "LpTranslator.from_ek to a file": lambda tmp: lp_writing(True, tmp),
    "QuboTranslator.to_ek": lambda tmp: qubo_conversion("to_ek"),
    "QuboTranslator.from_ek": lambda tmp: qubo_conversion("from_ek"),
    "Qubo.matrix": lambda tmp: qubo_conversion("matrix"),
    "BqmTranslator.translate": lambda tmp: bqm_conversion("translate"),
    "BqmTranslator.from_ek": lambda tmp: bqm_conversion("from_ek"),
    "BqmTranslator.to_ek": lambda tmp: bqm_conversion("to_ek"),
    "str(model)": lambda tmp: text_form(str, "model"),
    "repr(model)": lambda tmp: text_form(repr, "model"),
    "str(objective)": lambda tmp: text_form(str, "objective"),
    "repr(objective)": lambda tmp: text_form(repr, "objective"),
    "str(expression)": lambda tmp: text_form(str, "expression"),
    "repr(expression)": lambda tmp: text_form(repr, "expression"),
    "str(constraint)": lambda tmp: text_form(str, "constraint"),
    "repr(constraint)": lambda tmp: text_form(repr, "constraint"),
    "str(constraints)": lambda tmp: text_form(str, "constraints"),
    "repr(solution)": lambda tmp: evaluated(lambda model, solution: repr(solution)),
    "str(samples)": lambda tmp: evaluated(lambda model, solution: str(solution.samples)),
    "Samples.tolist": lambda tmp: evaluated(lambda model, solution: solution.samples.tolist()),
    "Solution.obj_values": lambda tmp: evaluated(lambda model, solution: solution.obj_values),
    "Solution.best": lambda tmp: evaluated(lambda model, solution: solution.best()),
    "Solution.filter": lambda tmp: evaluated(lambda model, solution: solution.filter(bool)),
    "Model.evaluate of an evaluated solution": lambda tmp: evaluated(lambda model, solution: model.evaluate(solution)),
    "Model.evaluate_sample": lambda tmp: evaluated(lambda model, solution: model.evaluate_sample(solution[0].sample)),
    "Model.violated_constraints":
        lambda tmp: evaluated(lambda model, solution: model.violated_constraints(solution[3].sample)),
    "Solution._build from arrays": lambda tmp: solution_build("arrays"),
    "Solution._build from a transposed array": lambda tmp: solution_build("a transposed array"),
    "Solution._build from lists": lambda tmp: solution_build("lists"),
    "Solution.from_dicts": lambda tmp: solution_from_dicts(),
    "quicksum": lambda tmp: sum_of(None),
    "quicksum onto an objective": lambda tmp: sum_of("objective"),
    "Expression.linear_items": lambda tmp: listing("linear_items"),
    "Expression.quadratic_items": lambda tmp: listing("quadratic_items"),
    "Expression.higher_order_items": lambda tmp: listing("higher_order_items"),
    "Model.encode": lambda tmp: blob_writing(lambda model: model.encode(compress=False)),
    "Model.encode compressed": lambda tmp: blob_writing(lambda model: model.encode(compress=True)),
    "Model.encode compressed in pieces": lambda tmp: blob_writing(lambda model: model.encode(), wide_model()),
    "Constraints.encode": lambda tmp: blob_writing(lambda model: model.constraints.encode(compress=False)),
    "hash(model)": lambda tmp: blob_writing(hash),
    "Model.decode": lambda tmp: blob_reading(compress=False),
    "Model.decode of a compressed blob": lambda tmp: blob_reading(compress=True),
    "Solution.encode": lambda tmp: solution_blob_writing(),
    "Solution.decode": lambda tmp: solution_blob_reading(),
    "Model.equal_contents": lambda tmp: comparison(Model.equal_contents),
    "Constraints.equal_contents": lambda tmp: comparison(lambda a, b: a.constraints.equal_contents(b.constraints)),
    "Expression.equal_contents": lambda tmp: comparison(lambda a, b: a.objective.equal_contents(b.objective)),
    "Environment.equal_contents": lambda tmp: comparison(lambda a, b: a.environment.equal_contents(b.environment)),
    "Model == Model": lambda tmp: model_equality(),
}


@pytest.mark.parametrize("case", list(INTERRUPTED))
def test_a_stop_at_any_check_leaves_everything_as_it_was(case, interrupt_next_check, tmp_path, capfd):
    # The call is stopped at its first check, then at its second, and so on,
    # each time raising what the handler raised and leaving nothing locked
    # or poisoned, until it ends without meeting the interrupt: then it
    # gives what a call that was never stopped gives.
    operation, state = INTERRUPTED[case](tmp_path)
    before = state()
    for passed in itertools.count():
        interrupt = KeyboardInterrupt(passed)
        interrupt_next_check(interrupt, passed)
        try:
            result = operation()
        except KeyboardInterrupt as caught:
            assert caught is interrupt
            assert state() == before, f"stopped at check {passed}"
            continue
        interrupt_next_check(None)
        break
    assert passed > 0
    assert text_of(result) == text_of(INTERRUPTED[case](tmp_path)[0]())
    assert capfd.readouterr().err == ""


def text_of(result):
    """What a result shows of itself, the same for equal results of another
    call on objects made the same way (in another environment)."""
    if isinstance(result, np.ndarray):
        return result.dtype, repr(result.tolist())
    if isinstance(result, dimod.BinaryQuadraticModel):
        return (dict(result.linear), dict(result.quadratic), result.offset)
    if isinstance(result, core.translator.Qubo):
        return (result.matrix.tobytes(), result.variable_names, result.offset, result.name)
    return re.sub(r"(environment_id|env_id): \d+", "", repr(result))
