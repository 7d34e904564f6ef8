"""Blobs and hashes of models whose dense layout is far larger than the
model: the bytes stay those the format defines (pinned below as digests of
the bytes this system wrote before it streamed them), they pass through
memory in pieces, and past the size the README names they are refused.

The layout writes each expression's linear coefficients and active flags
over every variable slot below its highest variable, so the payload of a
sparse model grows with constraints x variables while the model grows with
its terms.
"""

import hashlib
import json
import os
import random

import pytest

from blob_models import make_rich_model
from child_python import run_child
from orvane._core import Constraints, Expression, Model, Sense, Vtype
from orvane._core.utils import quicksum
from wire_bytes import varint


def digest(data):
    return hashlib.sha256(data).hexdigest()[:24]


def rich(hooks):
    """The rich model of the blob tests, with one more product of four variables."""
    m = make_rich_model(hooks)
    x, y, n, r, s = (m.get_variable(name) for name in "xynrs")
    m.add_constraint(r * s * n * x - y * y >= 0)
    return m


def inactive(hooks):
    """Negation and scaling leave -0.0 and NaN on the inactive slots."""
    m = Model("inact")
    xs = [m.add_variable(f"x{k}", Vtype.Real) for k in range(8)]
    m.objective = -(xs[0] + 3 * xs[5]) * 2.5
    m.add_constraint(-(xs[1] - xs[6]) <= 3, "neg")
    m.add_constraint((xs[2] + xs[7]) * float("nan") >= 0, "withnan")
    m.add_constraint((xs[3] * xs[4] - xs[7]) * -1.0 == 0)
    return m


def substituted(hooks):
    m = Model("sub", Sense.Max)
    xs = [m.add_variable(f"v{k}", Vtype.Integer, 0, 10) for k in range(6)]
    m.objective = xs[0] * xs[1] + xs[2] + xs[5]
    m.add_constraint(xs[0] + xs[1] + xs[2] <= 5, "a")
    m.substitute(xs[2], xs[3] + 2)
    return m


def sparse_quadratic(hooks):
    rng = random.Random(2)
    m = Model("sparse2")
    types = [Vtype.Binary, Vtype.Spin, Vtype.Integer, Vtype.Real]
    xs = [m.add_variable(f"x{i}", types[i % 4]) for i in range(400)]
    m.objective = quicksum(rng.uniform(-2, 2) * xs[rng.randrange(400)] for _ in range(12)) + 1.5
    for c in range(90):
        vs = rng.sample(range(400), 4)
        e = quicksum(rng.uniform(-5, 5) * xs[i] for i in vs)
        if c % 3 == 0:
            e = e + 0.5 * xs[vs[0]] * xs[vs[1]]
        if c % 5 == 0:
            e = e + 2.0 * xs[vs[2]] * xs[vs[0]] * xs[vs[1]]
        m.add_constraint(e <= rng.uniform(0, 10), f"c{c}" if c % 2 else None)
    return m


def higher_order(hooks):
    m = Model("ho")
    a, b, c, d = (m.add_variable(n) for n in "abcd")
    m.objective = 2 * c * d * a + a * b * c - b * c * d + a * b * c * d
    m.add_constraint(b * c * d + a * b * c <= 1)
    return m


def empty(hooks):
    return Model("")


# model: digests of the stored blobs of (the model, its constraints, its
# objective, its environment), and its hash
PINNED = {
    rich: ("a8cf7b40430ec2fc9bc9bae5", "9e62c3ea658f4f0514946414", "c435afdaa6c7e0f13eaa248a",
           "e940d3498b1ba2a1baad0cae", 589652146773166687),
    inactive: ("34a6d98bac793ae9c00b5030", "de3b3694f0d4578df3614b1f", "455504887f75e773bcc0b888",
               "16192e8e5983696e8ed58436", 1042849422939394906),
    substituted: ("4b23ec2414e698debba5c451", "d4e34e9584055279861aa17a", "4a00cac8c3bd299ba4ca4689",
                  "26b192495f291d2e907df54d", -6164536007538136050),
    sparse_quadratic: ("6e89e0b30e5ff7c8ac1cb917", "4bd3bdbc24c6ec2e0eaa7c92", "e60e3d07753111291e48da2b",
                       "9c3f8fce9766df4479b9f96b", -8314115172345608455),
    higher_order: ("4de22c9d7376b225c1ee744f", "8e96a97dbd557a34c3097c74", "a1b404705b1e1b1d0ce308e8",
                   "ac0cd09e9add362994a5db62", 2803575206550335221),
    empty: ("63a8654da9c08dd9875704ba", "e3b0c44298fc1c149afbf4c8", "e3b0c44298fc1c149afbf4c8",
            "e3b0c44298fc1c149afbf4c8", -8289942124562967671),
}


def as_stored(hooks, blob):
    """The blob of version 0 that stores the payload of `blob` uncompressed
    (the payload taken out piece by piece, decompressed when compressed)."""
    pieces = []
    hooks.payload_pieces(blob, pieces.append)
    payload = b"".join(pieces)

    def record(data):
        return b"\x12" + varint(len(data)) + data
    return record(record(payload)) if payload else b""


class TestBytesStayAsTheyWere:
    @pytest.mark.parametrize("make", PINNED, ids=lambda f: f.__name__)
    def test_payloads_and_hash(self, hooks, make):
        m = make(hooks)
        model, constraints, objective, environment, value = PINNED[make]
        blobs = {
            model: [m.encode(False), m.encode(None), m.encode(), m.encode(level=9)],
            constraints: [m.constraints.encode(False), m.constraints.encode()],
            objective: [m.objective.encode(False), m.objective.encode()],
            environment: [m.environment.encode(False)],
        }
        for pinned, written in blobs.items():
            assert [digest(as_stored(hooks, b)) for b in written] == [pinned] * len(written)
        assert hash(m) == value
        # read in pieces (compressed) and read whole (stored), a decoded value is the same
        for decode, value_of in [(Model.decode, lambda: m),
                                 (lambda b: Constraints.decode(b, m.environment), lambda: m.constraints),
                                 (lambda b: Expression.decode(b, m.environment), lambda: m.objective)]:
            streamed, whole = decode(value_of().encode()), decode(value_of().encode(False))
            assert streamed.encode(False) == whole.encode(False)
        assert hash(Model.decode(m.encode())) == hash(Model.decode(m.encode(False)))


# A child under a memory limit of 1 GiB builds a model of 20,000 constraints of
# four terms over 20,000 variables, whose payload takes 2.9 GB: it encodes,
# hashes and decodes it, and digests the payload of its compressed blob piece
# by piece. The stored blob cannot be had; the model answers and encodes after
# that as before. (Under the address sanitizer, whose shadow memory is address space
# of its own, the GiB is counted from what the child holds at its start.)
TWENTY_THOUSAND = """
import hashlib, json, os, random, resource, sys
limit = 1 << 30
if "asan" in os.environ.get("LD_PRELOAD", ""):
    with open("/proc/self/status") as f:
        limit += next(int(line.split()[1]) for line in f if line.startswith("VmSize:")) * 1024
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
sys.path.insert(0, {hooks_dir!r})
import _orvane_testhooks as hooks
from orvane._core import Model, Vtype
from orvane._core.utils import quicksum

rng = random.Random(20_000)
m = Model("twenty")
xs = [m.add_variable(f"x{{i}}", Vtype.Real) for i in range(20_000)]
m.objective = quicksum(xs[i] for i in range(0, 20_000, 97))
for c in range(20_000):
    terms = quicksum(rng.randint(1, 9) * xs[i] for i in rng.sample(range(20_000), 4))
    m.add_constraint(terms <= rng.randint(1, 20), f"c{{c}}" if c % 3 else None)

out = {{}}
blob = m.encode()
out["hash"] = hash(m)
objective = str(m.objective)
sha, size = hashlib.sha256(), [0]
def take(piece):
    sha.update(piece)
    size[0] += len(piece)
hooks.payload_pieces(blob, take)
out["payload"] = [size[0], sha.hexdigest()]
try:
    m.encode(False)
except MemoryError as e:
    out["plain"] = str(e)
out["after"] = [m.num_constraints, hash(m) == out["hash"], str(m.objective) == objective, m.encode() == blob]
del m
back = Model.decode(blob)
out["decoded"] = [hash(back), back.num_constraints, back.encode() == blob]
print(json.dumps(out))
"""


def test_a_model_of_twenty_thousand_constraints_within_a_gib(hooks):
    code = TWENTY_THOUSAND.format(hooks_dir=str(__import__("pathlib").Path(hooks.__file__).parent))
    # a sanitized allocator that cannot have the memory returns nothing, as malloc does
    options = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "allocator_may_return_null=1"]))
    out = json.loads(run_child(code, env={"ASAN_OPTIONS": options}).stdout)
    pinned_hash = -8544095989351119086
    assert out == {
        "hash": pinned_hash,
        "payload": [2884054689, "f337511e431bcee0f1c7a75b2207f498386613bbce0493d574095888e785e058"],
        "plain": "cannot allocate 2884054701 bytes for the blob",  # the payload in two records
        "after": [20_000, True, True, True],
        "decoded": [pinned_hash, 20_000, True],
    }


class TestPayloadsPastTheLimit:
    """Past 256 GiB of payload, encoding and hashing refuse at once, naming the size and the limit."""

    LIMIT = 256 << 30

    @pytest.fixture(scope="class")
    @classmethod
    def huge(cls):
        # 100,000 constraints on the last of 400,000 slots: 360 GB of dense layout
        m = Model("huge")
        last = [m.add_variable(f"x{i}", Vtype.Real) for i in range(400_000)][-1]
        for _ in range(100_000):
            m.add_constraint(last <= 1)
        return m

    @pytest.mark.parametrize("act", [
        lambda m: m.encode(),
        lambda m: m.encode(False),
        lambda m: hash(m),
        lambda m: m.constraints.encode(),
        lambda m: m.constraints.encode(False),
    ], ids=["encode", "encode plain", "hash", "constraints", "constraints plain"])
    def test_refused(self, huge, act):
        with pytest.raises(MemoryError) as info:
            act(huge)
        size = int(str(info.value).split()[4])
        assert size > self.LIMIT
        assert str(info.value) == (f"the payload would take {size} bytes, more than the {self.LIMIT} bytes "
                                   "that encoding and hashing take on")
