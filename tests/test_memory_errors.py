"""Running out of memory: the MemoryError says what could not be had, and the
objects the call was given stay as they were and usable: a change that
finds no memory is not made, and a lock held meanwhile is not poisoned.
Sizes that run out for real are tried in child processes under a memory
limit (a blob too large to be had: test_blob_sizes.py); the texts and the
locks through the test hooks. Every allocation of the changes of the core
failing in turn: tests/cpp/allocation_failure_test.cpp."""

import json
import os

import pytest

from child_python import run_child
from orvane._core import Environment, Model, Variable

# A collection of 2**18 constraints holds its keys in an index of 2**19
# cells; the next key needs 2**20 (8 MiB), which is not there: the constraint
# is not added, and is added once the memory is.
NO_ROOM_FOR_A_KEY = """
import json, resource
from orvane._core import Constraints, Environment, Variable

with Environment():
    x = Variable("x")
cs = Constraints()
for k in range(1 << 18):
    cs += x <= k
before = cs.encode()

# What the child holds now and 2 MiB more; the hard limit stays, to lift it again.
with open("/proc/self/status") as f:
    held = next(int(line.split()[1]) for line in f if line.startswith("VmSize:")) * 1024
resource.setrlimit(resource.RLIMIT_AS, (held + (2 << 20), resource.RLIM_INFINITY))
out = {}
try:
    cs.add_constraint(x >= 1, "last")
except MemoryError as e:
    out["error"] = str(e)
resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
out["unchanged"] = [len(cs), cs.encode() == before]
cs.add_constraint(x >= 1, "last")
out["added"] = [len(cs), str(cs["last"])]
print(json.dumps(out))
"""


def test_a_constraint_that_finds_no_memory_is_not_added():
    # a sanitized allocator that cannot have the memory returns nothing, as malloc does
    options = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "allocator_may_return_null=1"]))
    assert json.loads(run_child(NO_ROOM_FOR_A_KEY, env={"ASAN_OPTIONS": options}).stdout) == {
        "error": "cannot allocate 8388608 bytes for a name index",
        "unchanged": [1 << 18, True],
        "added": [(1 << 18) + 1, "x >= 1"],
    }


@pytest.mark.parametrize("args, text", [
    ((), "not enough memory to complete the operation"),
    ((1234,), "cannot allocate 1234 bytes"),
    ((5 << 30, "the blob"), "cannot allocate 5368709120 bytes for the blob"),
], ids=["unnamed", "size", "size and purpose"])
def test_the_memory_error_names_what_could_not_be_had(hooks, args, text):
    with pytest.raises(MemoryError) as caught:
        hooks.guarded_allocation_failure(*args)
    assert str(caught.value) == text


def test_a_failed_allocation_under_a_lock_poisons_nothing(hooks):
    with Environment() as env:
        x = Variable("x")
    model = Model(env=env)
    model.set_objective(2 * x + 1)
    for held in (model, env):
        with pytest.raises(MemoryError):
            hooks.guarded_allocation_failure(1 << 40, "a test", held)
    model.add_constraint(x <= 1)
    assert str(model.objective) == "2 * x + 1" and model.num_constraints == 1 and "x" in env
