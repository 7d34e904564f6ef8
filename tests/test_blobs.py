"""Blobs of environments, expressions, constraint collections and models:
encode/serialize, decode/deserialize, the layers around the payload, the
payload messages, the model hash and robustness against damage.

An independent reader checks the bytes: the message definitions in
src/serialization/proto are compiled with protoc (grpcio-tools) at test time
and read or written with the protobuf package. CPython itself checks the
model hash: with PYTHONHASHSEED=0 it hashes bytes with SipHash-1-3 under the
all-zero key, the function the model hash applies to its message.
"""

import importlib.util
import json
import os
import pathlib
import random
import struct
import subprocess
import sys

import numpy as np
import pytest

from orvane._core import (
    Bounds,
    Comparator,
    Constraints,
    Environment,
    Expression,
    Model,
    Sense,
    Unbounded,
    Variable,
    Vtype,
)
from orvane._core.errors import (
    DecodeError,
    InternalPanicError,
    VariableNotExistingError,
    VariablesFromDifferentEnvsError,
)
from orvane._core.translator import QuboTranslator
from blob_models import make_rich_model
from child_python import child_argv, child_env
from wire_bytes import varint

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "fuzz"))
import fuzz_wire  # noqa: E402

PROTO_DIR = pathlib.Path(__file__).resolve().parent.parent / "src" / "serialization" / "proto"
ZSTD_MAGIC = bytes.fromhex("28b52ffd")


def env_id(env):
    return int(str(env).split("\n")[0].split()[1])


def layered(payload):
    """payload in an uncompressed compression layer and an envelope of version 0."""
    def record(number, data):
        return bytes([number << 3 | 2]) + varint(len(data)) + data
    return record(2, record(2, payload)) if payload else b""


def names(env):
    """Live names in slot order, read from str(env) (names without commas only)."""
    listed = str(env).split("\n", 1)[1].replace("\n", " ")
    return [n.strip() for n in listed.split(",") if n.strip()]


def describe(env):
    """(name, type, bounds text, id) of every live variable, in slot order."""
    out = []
    for name in names(env):
        v = env.get_variable(name)
        out.append((name, v.vtype, str(v.bounds), v.id))
    return out


def field(number, value):
    """One field: an int as a varint, a float as 8 bytes, bytes and str as a record."""
    if isinstance(value, int):
        return varint(number << 3) + varint(value)
    if isinstance(value, float):
        return varint(number << 3 | 1) + struct.pack("<d", value)
    data = value.encode() if isinstance(value, str) else value
    return varint(number << 3 | 2) + varint(len(data)) + data


def packed_f64(*values):
    return struct.pack(f"<{len(values)}d", *values)


def environment_payload(**fields):
    """A SerEnvironment written by hand: f<N>=int is a varint field, bytes one
    record (a packed list), a list of str one record per text."""
    out = b""
    for key, value in sorted(fields.items(), key=lambda kv: int(kv[0][1:])):
        for item in value if isinstance(value, list) else [value]:
            out += field(int(key[1:]), item)
    return out


def model_payload(**fields):
    """A SerModel with the given nested fields (objective, constraints, environment) and sense Min."""
    numbers = {"objective": 1, "constraints": 2, "environment": 3}
    out = b"".join(field(numbers[k], v) for k, v in sorted(fields.items(), key=lambda kv: numbers[kv[0]]))
    return out + field(5, "Min")


def lhs_x(coef=1.0, offset=None):
    """The SerExpression of coef·x (one Binary variable at index 0), plus an offset."""
    out = field(1, 1) + field(2, b"\x01")
    if offset is not None:
        out += field(3, offset)
    return out + field(4, packed_f64(coef))


def model_of(env_vars=("x",), objective=None, constraints=(), name="m", sense=Sense.Min):
    """A model over Binary variables with the given objective and constraints
    (functions of the variables)."""
    m = Model(name, sense)
    vs = [m.add_variable(v) for v in env_vars]
    if objective is not None:
        m.objective = objective(*vs)
    for c in constraints:
        m.add_constraint(c(*vs))
    return m


def xy_env():
    env = Environment()
    return env, Variable("x", env=env), Variable("y", env=env)


def sample_environment(hooks):
    """Every type, bounds of every kind and a removed slot (id 1)."""
    env = Environment()
    Variable("x", env=env)
    gone = Variable("gone", env=env)
    Variable("n", vtype=Vtype.Integer, bounds=Bounds(2, None), env=env)
    Variable("s", vtype=Vtype.Spin, env=env)
    Variable("r", vtype=Vtype.Real, bounds=Bounds(lower=-1.5, upper=float("inf")), env=env)
    Variable("free", vtype=Vtype.Real, bounds=Bounds(Unbounded, Unbounded), env=env)
    Variable("i", vtype=Vtype.Integer, bounds=Bounds(-3, 7), env=env)
    hooks.remove_variable(gone)
    return env


@pytest.fixture
def sample_env(hooks):
    return sample_environment(hooks)


@pytest.fixture
def rich_model(hooks):
    return make_rich_model(hooks)


def load_proto_modules(out_dir):
    from grpc_tools import protoc

    args = ["protoc", f"-I{PROTO_DIR}", f"--python_out={out_dir}", "envelope.proto", "messages.proto"]
    assert protoc.main(args) == 0
    modules = {}
    for name in ("envelope_pb2", "messages_pb2"):
        found = importlib.util.spec_from_file_location(f"orvane_test_{name}", out_dir / f"{name}.py")
        module = importlib.util.module_from_spec(found)
        found.loader.exec_module(module)
        modules[name] = module
    return modules["envelope_pb2"], modules["messages_pb2"]


@pytest.fixture(scope="module")
def pb(tmp_path_factory):
    return load_proto_modules(tmp_path_factory.mktemp("proto"))


def unwrap_payload(pb, blob):
    envelope, _ = pb
    versioned = envelope.SerVersioned.FromString(blob)
    compressed = envelope.SerCompressed.FromString(versioned.data)
    assert versioned.version == 0 and not compressed.compressed
    return compressed.data


def payload_of(blob):
    """The payload of an uncompressed blob of version 0 (the inverse of layered)."""
    def record(data):
        assert data[0] == 0x12
        n, shift, i = 0, 0, 1
        while True:
            n |= (data[i] & 0x7F) << shift
            shift += 7
            i += 1
            if data[i - 1] < 0x80:
                return data[i:i + n]

    return record(record(blob)) if blob else b""


def mutate(rng, data, donors):
    """data after one to three random flips, cuts, splices, insertions and overwrites."""
    data = bytearray(data)
    for _ in range(rng.randint(1, 3)):
        kind = rng.randrange(5)
        pos = rng.randrange(len(data) + 1)
        if kind == 0 and data:
            data[pos % len(data)] ^= 1 << rng.randrange(8)
        elif kind == 1:
            del data[pos:]
        elif kind == 2:
            other = rng.choice(donors)
            data = data[:pos] + other[rng.randrange(len(other) + 1):]
        elif kind == 3:
            data[pos:pos] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 4)))
        elif data:
            data[pos % len(data)] = rng.choice([0x00, 0x7F, 0x80, 0xFF])
    return bytes(data)


# The encode arguments of every round trip.
ENCODE_ARGUMENTS = [
    {},
    {"compress": False},
    {"compress": True, "level": 1},
    {"compress": True, "level": 19},
    {"level": 1},
    {"level": 19},
    {"level": -5},
    {"compress": None, "level": None},
]


# ================================================================ environments


class TestRoundTrip:
    @pytest.mark.parametrize("kwargs", ENCODE_ARGUMENTS)
    def test_decoded_environment_has_new_id_and_same_contents(self, sample_env, kwargs):
        blob = sample_env.encode(**kwargs)
        back = Environment.decode(blob)
        assert back != sample_env
        assert env_id(back) > env_id(sample_env)
        assert back.equal_contents(sample_env)
        assert describe(back) == describe(sample_env)

    def test_removed_slot_stays_removed_and_is_reused(self, sample_env):
        back = Environment.decode(sample_env.encode())
        assert "gone" not in back
        with pytest.raises(VariableNotExistingError):
            back.get_variable("gone")
        assert "env_id: 0," in repr(back)  # the free slot carries no environment
        assert Variable("new", env=back).id == 1

    def test_decoded_variables_belong_to_the_new_environment(self, sample_env):
        back = Environment.decode(sample_env.encode())
        assert back.get_variable("x")._environment == back
        assert f"env_id: {env_id(back)}," in repr(back)

    def test_aliases_run_the_same_bodies(self, sample_env):
        blob = sample_env.serialize(compress=False)
        assert blob == sample_env.encode(compress=False)
        assert Environment.deserialize(data=blob).equal_contents(sample_env)

    def test_decode_ignores_the_class_it_is_called_on(self, sample_env):
        back = sample_env.decode(sample_env.encode())
        assert type(back) is Environment


class TestBytes:
    def test_empty_environment_is_the_empty_blob(self):
        assert Environment().encode(compress=False) == b""
        back = Environment.decode(b"")
        assert names(back) == []
        assert Environment().equal_contents(back)

    def test_layout_example(self, hooks):
        # slots 0 x Binary, 1 free, 2 n Integer [2, unbounded), 3 s Spin
        env = Environment()
        Variable("x", env=env)
        gone = Variable("gone", env=env)
        Variable("n", vtype=Vtype.Integer, bounds=Bounds(2, None), env=env)
        Variable("s", vtype=Vtype.Spin, env=env)
        hooks.remove_variable(gone)
        payload = bytes.fromhex(
            "1003" "1a0100" "220103" "2a0102" "3a0178" "420173" "4a016e"
            "5a0101" "620100" "6a080000000000000040" "980104" "a2010101")
        assert env.encode(compress=False) == layered(payload)
        assert env.encode(compress=False) == bytes.fromhex("122d122b") + payload

    def test_unbounded_sides_write_false_flags_and_no_value(self):
        env = Environment()
        Variable("r", vtype=Vtype.Real, bounds=Bounds(Unbounded, Unbounded), env=env)
        assert env.encode(compress=False) == layered(bytes.fromhex("1001" "320100" "520172" "7a0100" "82010100" "980101"))

    def test_bare_payload_without_layers_is_read(self):
        # field 2 as a varint: neither an envelope nor a compression layer
        payload = bytes.fromhex("1a0100" "3a0178" "1001")
        back = Environment.decode(payload)
        assert names(back) == ["x"]


class TestEnvironmentMessages:
    def test_live_variable_of_ghost_type_is_stored_as_a_free_slot(self):
        # such a variable is invisible to every query already; its slot is
        # written as free, and the decoded live count follows the slots
        env = Environment()
        Variable("g", vtype=getattr(Vtype, "__Ghost"), env=env)
        Variable("x", env=env)
        back = Environment.decode(env.encode(compress=False))
        assert "g" not in back and "x" in back
        assert "varcount: VarId(\n        1,\n    )," in repr(back)
        assert Variable("y", env=back).id == 0

    def test_live_count_and_missing_slot_count(self):
        # no field 19: varcount stands in for the slot count
        back = Environment.decode(layered(environment_payload(f2=3, f3=bytes([0, 1, 2]), f7=["a", "b", "c"])))
        assert names(back) == ["a", "b", "c"]
        assert Variable("d", env=back).id == 3


# ================================================================ expressions, constraints and models


# The expression of the layout's example: offset 2.0, linear [3.0, 0.0], both
# variables active, row 0 of two quadratic rows holding (5.0, neighbour 1).
EXPRESSION_EXAMPLE = bytes.fromhex(
    "0802" "12020101" "190000000000000040"
    "2210" "0000000000000840" "0000000000000000"
    "2802" "320100" "3a0101" "42080000000000001440" "4a0101")


class TestExpressionBlobs:
    def test_layout_example(self):
        env, x, y = xy_env()
        e = 3 * x + 5 * x * y + 2
        assert e.encode(compress=False) == layered(EXPRESSION_EXAMPLE)
        back = Expression.decode(layered(EXPRESSION_EXAMPLE), env)
        assert back.equal_contents(e) and back.is_equal(e)
        assert back._environment == env

    @pytest.mark.parametrize("kwargs", ENCODE_ARGUMENTS)
    def test_round_trip(self, rich_model, kwargs):
        e = rich_model.objective
        back = Expression.decode(e.encode(**kwargs), rich_model.environment)
        assert back.equal_contents(e)
        assert str(back) == str(e)
        # a decoded expression is owned: changing it leaves the model alone
        back += 1
        assert not back.equal_contents(rich_model.objective)

    def test_view_and_owned_copy_write_the_same_bytes(self, rich_model):
        blob = rich_model.objective.encode(compress=False)
        assert (rich_model.objective + 0).encode(compress=False) == blob
        assert Expression.decode(blob, rich_model.environment).encode(compress=False) == blob

    def test_higher_order_terms_keep_their_order(self):
        env = Environment()
        a, b, c, d = (Variable(n, env=env) for n in "abcd")
        first = a * b * c + 2 * b * c * d
        second = 2 * b * c * d + a * b * c
        assert first.encode(compress=False) != second.encode(compress=False)
        for e in (first, second):
            back = Expression.decode(e.encode(), env)
            assert back.equal_contents(first) and str(back) == str(e)

    def test_empty_and_negative_zero(self):
        env = Environment()
        assert Expression(env).encode(compress=False) == b""
        assert (-Expression(env)).encode(compress=False) == b""  # an offset of -0.0 is not written
        assert Expression.decode(b"", env).equal_contents(Expression(env))
        assert repr(Expression.decode(b"", env)) == repr(Expression(env))

    def test_inactive_slots_keep_their_values(self):
        env = Environment()
        vs = [Variable(f"v{i}", env=env) for i in range(4)]
        e = -(2 * vs[3])  # slots 0 to 2 hold -0.0
        back = Expression.decode(e.encode(), env)
        assert back.encode(compress=False) == e.encode(compress=False)
        assert np.signbit(back.get_linear(vs[1])) and back.get_linear(vs[3]) == -2.0

    def test_bytes_are_read_without_checking_the_environment(self):
        # the indices are taken as they are; the text form needs the names
        small = Environment()
        env, x, y = xy_env()
        back = Expression.decode((x * y).encode(), small)
        assert back.num_variables == 2
        with pytest.raises(InternalPanicError):
            str(back)


class TestConstraintsBlobs:
    def test_layout_of_one_unnamed_constraint(self):
        env, x, _ = xy_env()
        cs = Constraints()
        cs.add_constraint(x <= 1)
        payload = field(1, lhs_x()) + field(2, packed_f64(1.0)) + field(3, b"\x00") + field(4, "<NN>")
        assert cs.encode(compress=False) == layered(payload)
        back = Constraints.decode(layered(payload), env)
        assert back.equal_contents(cs) and back == cs
        assert back[0].name is None and str(back) == "c0: x <= 1"

    def test_comparator_codes_and_names(self):
        env, x, y = xy_env()
        cs = Constraints()
        cs.add_constraint(x <= 1)
        cs.add_constraint(x - y == 0, "eq")
        cs.add_constraint(y >= 0)
        blob = cs.encode(compress=False)
        assert blob.endswith(field(3, b"\x00\x01\x02") + field(4, "<NN>") + field(4, "eq") + field(4, "<NN>"))

    @pytest.mark.parametrize("kwargs", ENCODE_ARGUMENTS)
    def test_round_trip(self, rich_model, kwargs):
        cs = rich_model.constraints
        back = Constraints.decode(cs.encode(**kwargs), rich_model.environment)
        assert back.equal_contents(cs)
        assert back == cs  # same environment, same keys at the same positions
        assert [c.name for c in back] == [None, "cap", None]

    def test_view_and_owned_copy_write_the_same_bytes(self, rich_model):
        blob = rich_model.constraints.encode(compress=False)
        owned = Constraints.decode(blob, rich_model.environment)
        assert owned.encode(compress=False) == blob

    def test_empty(self):
        assert Constraints().encode(compress=False) == b""
        back = Constraints.decode(b"", Environment())
        assert len(back) == 0 and back == Constraints()

    def test_automatic_keys_come_from_the_position_in_the_blob(self):
        env, x, y = xy_env()
        cs = Constraints()
        for c in (x <= 1, y <= 1, x + y <= 1):
            cs.add_constraint(c)
        cs.remove("c0")
        assert str(cs).split("\n")[0].startswith("c1:")
        back = Constraints.decode(cs.encode(), env)
        assert str(back) == "c0: y <= 1\nc1: x + y <= 1"

    def test_repeated_names_get_free_automatic_keys(self):
        env, _, _ = xy_env()
        payload = b"".join([field(1, lhs_x()), field(1, lhs_x()), field(1, lhs_x()),
                            field(2, packed_f64(1.0, 2.0, 3.0)), field(3, b"\x00\x00\x00"),
                            field(4, "a"), field(4, "a"), field(4, "c1")])
        back = Constraints.decode(layered(payload), env)
        assert str(back) == "a: x <= 1\nc1: x <= 2\nc2: x <= 3"
        assert [c.name for c in back] == ["a", "a", "c1"]

    def test_stored_constant_moves_to_the_right_hand_side(self):
        env, _, _ = xy_env()
        payload = field(1, lhs_x(offset=1.0)) + field(2, packed_f64(4.0)) + field(3, b"\x01") + field(4, "fix")
        c = Constraints.decode(layered(payload), env)[0]
        assert (c.rhs, c.comparator, c.name, c.lhs.get_offset()) == (3.0, Comparator.Eq, "fix", 0.0)

    def test_the_shortest_list_counts(self):
        env, _, _ = xy_env()
        payload = field(1, lhs_x()) + field(1, b"") + field(2, packed_f64(1.0, 2.0)) + field(3, b"\x02") + \
            field(4, "<NN>") + field(4, "<NN>")
        back = Constraints.decode(layered(payload), env)
        assert len(back) == 1 and back[0].comparator == Comparator.Ge


class TestModelBlobs:
    def test_layout_of_a_small_model(self):
        m = Model("m", Sense.Max)
        x = m.add_variable("x")
        m.objective = 1 * x
        environment = field(2, 1) + field(3, b"\x00") + field(7, "x") + field(19, 1)
        payload = field(1, lhs_x()) + field(3, environment) + field(4, "m") + field(5, "Maximize")
        assert m.encode(compress=False) == layered(payload)

    @pytest.mark.parametrize("kwargs", ENCODE_ARGUMENTS)
    def test_round_trip(self, rich_model, kwargs):
        rich_model._metadata.set_item("k", 1)
        back = Model.decode(rich_model.encode(**kwargs))
        assert type(back) is Model
        assert back != rich_model and back.environment != rich_model.environment
        assert back.equal_contents(rich_model)
        assert back._metadata.to_dict() == {}
        assert (back.name, back.sense) == ("rich", Sense.Max)
        assert str(back.objective) == str(rich_model.objective)
        assert str(back.constraints) == str(rich_model.constraints)
        assert "gone" not in back.environment
        assert back.encode(compress=False) == rich_model.encode(compress=False)

    def test_decoded_variables_belong_to_the_new_environment(self, rich_model):
        back = Model.decode(rich_model.encode())
        x = back.get_variable("x")
        assert x._environment == back.environment
        assert back.objective._environment == back.environment
        with pytest.raises(VariablesFromDifferentEnvsError):
            back.objective + rich_model.get_variable("x")

    def test_subclass_and_aliases(self, rich_model):
        class Mine(Model):
            pass

        blob = rich_model.serialize(compress=False)
        assert blob == rich_model.encode(compress=False)
        back = Mine.deserialize(data=blob)
        assert type(back) is Model and back.equal_contents(rich_model)

    def test_empty_name_stays_empty(self):
        m = Model("")
        assert m.encode(compress=False) == layered(field(5, "Minimize"))
        assert Model.decode(m.encode()).name == ""

    @pytest.mark.parametrize("sense_text, sense", [("Min", Sense.Min), ("Max", Sense.Max),
                                                   ("Minimize", Sense.Min), ("Maximize", Sense.Max)])
    def test_sense_texts(self, sense_text, sense):
        assert Model.decode(layered(field(5, sense_text))).sense == sense

    OBJECTIVES = {
        "sound": lhs_x(2.0),
        "a wire failure": field(1, b"ab"),
        "a row without entries": lhs_x() + field(5, 1) + field(6, b"\x00") + field(9, b"\x00"),
    }

    @pytest.mark.parametrize("earlier", list(OBJECTIVES))
    @pytest.mark.parametrize("last", list(OBJECTIVES))
    def test_the_last_objective_counts(self, earlier, last):
        environment = field(2, 1) + field(3, b"\x00") + field(7, "x") + field(19, 1)

        def payload(*objectives):
            return b"".join(field(1, self.OBJECTIVES[o]) for o in objectives) + field(3, environment) + field(5, "Min")

        outcomes = outcomes_of_each_form("model", payload(earlier, last))
        assert len(outcomes) == 1, outcomes
        assert outcomes == outcomes_of_each_form("model", payload(last))

    def test_bare_model_message_is_read(self):
        # field 1 as a record is neither an envelope nor a compression layer
        back = Model.decode(field(1, b"") + field(4, "bare") + field(5, "Max"))
        assert (back.name, back.sense, str(back.objective)) == ("bare", Sense.Max, "")


# ================================================================ all four classes


class Subject:
    """An object with blobs and the way its class decodes them: Expression and
    Constraints decode with an environment, Environment and Model without."""

    def __init__(self, obj, env=None):
        self.obj, self.cls, self.env = obj, type(obj), env

    def decode(self, data, *more, via="decode"):
        with_env = () if self.env is None else (self.env,)
        return getattr(self.cls, via)(data, *with_env, *more)


CLASS_NAMES = ["Environment", "Expression", "Constraints", "Model"]


def make_subject(name, hooks, empty=False):
    if name == "Environment":
        return Subject(Environment() if empty else sample_environment(hooks))
    if name == "Expression":
        env, x, y = xy_env()
        return Subject(Expression(env) if empty else x * y + x, env)
    if name == "Constraints":
        env, x, y = xy_env()
        cs = Constraints()
        if not empty:
            cs.add_constraint(x + y <= 1)
        return Subject(cs, env)
    return Subject(Model() if empty else model_of(objective=lambda x: 2 * x))


@pytest.fixture(params=CLASS_NAMES)
def subject(request, hooks):
    """A non-empty object of each class."""
    return make_subject(request.param, hooks)


each_subject = pytest.mark.parametrize("name", CLASS_NAMES)
empty_or_not = pytest.mark.parametrize("empty", [False, True], ids=["filled", "empty"])


# ---------------------------------------------------------------- argument layer


SEE_ALSO = "\n\nSee `{}()` for "  # the alias docs of all but Environment go on like this


class TestArguments:
    @pytest.mark.parametrize("cls, decode_signature, summary, alias_tail, encode_mentions", [
        (Environment, "($cls, data)", "Serialize the environment into a compact binary format.", "", ()),
        (Expression, "($cls, data, env)", "Serialize the expression into a compact binary format.", SEE_ALSO,
         ("Default is 3", "0–9")),
        (Constraints, "($cls, data, env)", "Serialize the constraint collection to a binary blob.", SEE_ALSO,
         ("Default is 3", "0–9")),
        (Model, "($cls, data)", "Serialize the model into a compact binary format.", SEE_ALSO,
         ("Default is 3", "0–9")),
    ])
    def test_signatures_and_docs(self, cls, decode_signature, summary, alias_tail, encode_mentions):
        assert cls.encode.__text_signature__ == "($self, compress=True, level=3)"
        assert cls.serialize.__text_signature__ == "($self, compress=True, level=3)"
        assert cls.decode.__text_signature__ == decode_signature
        assert cls.deserialize.__text_signature__ == decode_signature
        assert cls.encode.__doc__.startswith(summary + "\n")
        assert cls.serialize.__doc__.startswith("Alias for `encode()`." + alias_tail.format("encode"))
        assert cls.deserialize.__doc__.startswith("Alias for `decode()`." + alias_tail.format("decode"))
        for text in encode_mentions:
            assert text in cls.encode.__doc__
        assert "DecodeError" in cls.decode.__doc__

    def test_expression_decode_summary_and_model_docs(self):
        assert Expression.decode.__doc__.startswith("Reconstruct an expression from encoded bytes.")
        assert Model.encode.__doc__.startswith("\n".join([
            "Serialize the model into a compact binary format.", "", "Parameters", "----------",
            "compress : bool, optional", "    Whether to compress the binary output. Default is True.",
            "level : int, optional", "    Compression level (0–9). Default is 3.", "", "Returns", "-------",
            "bytes", "    Encoded model representation."]))
        assert "\n".join(["Parameters", "----------", "data : bytes", "    Binary blob returned by `encode()`."]) \
            in Model.decode.__doc__
        assert Model.decode.__doc__.endswith("\n".join([
            "Raises", "------", "DecodeError", "    If decoding fails due to corruption or incompatibility."]))

    @pytest.mark.parametrize("given, same_as", [
        ({"compress": None}, {"compress": False}),
        ({"compress": None, "level": 22}, {"compress": False, "level": 1}),
        ({"compress": np.bool_(False)}, {"compress": False}),
        ({"level": None}, {}),
        ({"compress": True, "level": 3}, {}),
        ({"compress": np.bool_(True)}, {}),
        ((True, 3), {}),
    ])
    def test_equivalent_arguments_give_the_same_bytes(self, subject, given, same_as):
        args, kwargs = (given, {}) if isinstance(given, tuple) else ((), given)
        obj = subject.obj
        assert obj.encode(*args, **kwargs) == obj.encode(**same_as)
        assert obj.serialize(*args, **kwargs) == obj.encode(*args, **kwargs)

    @each_subject
    @empty_or_not
    def test_compressed_blob_layers(self, hooks, name, empty):
        s = make_subject(name, hooks, empty)
        blob = s.obj.encode()
        # envelope (version 0 not written), then the compression layer with
        # compressed = true and a zstd frame
        assert blob[0] == 0x12 and blob[1] == len(blob) - 2
        assert blob[2:5] == bytes([0x08, 0x01, 0x12])
        assert blob[6:10] == ZSTD_MAGIC
        assert s.decode(blob).encode(compress=False) == s.obj.encode(compress=False)

    @each_subject
    @empty_or_not
    @pytest.mark.parametrize("call, exc, message", [
        pytest.param(lambda s: s.obj.encode(compress=1), TypeError, "argument 'compress': ", id="compress=1"),
        pytest.param(lambda s: s.obj.encode(compress=0), TypeError, "argument 'compress': ", id="compress=0"),
        pytest.param(lambda s: s.obj.encode(compress="yes"), TypeError, "argument 'compress': ", id="compress=str"),
        pytest.param(lambda s: s.obj.serialize(level="3"), TypeError, "argument 'level': ", id="level=str"),
        pytest.param(lambda s: s.obj.encode(level=1.0), TypeError, "argument 'level': ", id="level=float"),
        pytest.param(lambda s: s.obj.encode(level=2**40), OverflowError, None, id="level=2**40"),
        pytest.param(lambda s: s.obj.encode(level=-(2**31) - 1), OverflowError, None, id="level=-2**31-1"),
        pytest.param(lambda s: s.obj.encode(True, 3, 4), TypeError, None, id="three-positional"),
        pytest.param(lambda s: s.obj.encode(True, compress=True), TypeError, None, id="compress-twice"),
        pytest.param(lambda s: s.obj.encode(zip=True), TypeError, None, id="unknown-keyword"),
        pytest.param(lambda s: s.decode(bytearray(b"")), TypeError, "argument 'data': ", id="decode-bytearray"),
        pytest.param(lambda s: s.decode(memoryview(b"")), TypeError, "argument 'data': ", id="decode-memoryview"),
        pytest.param(lambda s: s.decode(memoryview(b""), via="deserialize"), TypeError, "argument 'data': ",
                     id="deserialize-memoryview"),
        pytest.param(lambda s: s.decode("text"), TypeError, "argument 'data': ", id="decode-str"),
        pytest.param(lambda s: s.cls.decode(), TypeError, None, id="decode-no-arguments"),
        pytest.param(lambda s: s.cls.deserialize(), TypeError, None, id="deserialize-no-arguments"),
        pytest.param(lambda s: s.decode(b"", b""), TypeError, None, id="decode-one-argument-too-many"),
    ])
    def test_refused_arguments(self, hooks, name, empty, call, exc, message):
        s = make_subject(name, hooks, empty)
        before = s.obj.encode(compress=False)
        with pytest.raises(exc) as info:
            call(s)
        assert type(info.value) is exc
        if message is not None:
            assert str(info.value).startswith(message)
        assert s.obj.encode(compress=False) == before

    @pytest.mark.parametrize("cls", [Expression, Constraints])
    @pytest.mark.parametrize("env", [None, 3, Model()])
    def test_env_must_be_an_environment(self, cls, env):
        with pytest.raises(TypeError) as info:
            cls.decode(b"", env)
        assert str(info.value).startswith("argument 'env': ")
        with pytest.raises(TypeError):
            cls.decode(b"")

    def test_bytes_subclass_is_accepted(self, subject):
        class Blob(bytes):
            pass

        back = subject.decode(Blob(subject.obj.encode()))
        assert back.equal_contents(subject.obj)
        assert back.encode(compress=False) == subject.obj.encode(compress=False)

    @pytest.mark.parametrize("level", [2**31 - 1, -(2**31)])
    def test_level_bounds_are_accepted(self, subject, level):
        assert subject.decode(subject.obj.encode(level=level)).equal_contents(subject.obj)


# ---------------------------------------------------------------- decode failures


def decode_as(reader, blob):
    if reader == "environment":
        return Environment.decode(blob)
    if reader == "expression":
        return Expression.decode(blob, Environment())
    if reader == "constraints":
        return Constraints.decode(blob, Environment())
    return Model.decode(blob)


PROTO = "decoding failed: failed to decode Protobuf message: "
EXPR_ONE_ROW = field(1, 2) + field(2, b"\x01\x01") + field(4, packed_f64(0.0, 0.0)) + field(5, 2)
ONE_BINARY = field(2, 1) + field(3, b"\x00") + field(7, "x") + field(19, 1)  # the environment of x alone
X1 = field(1, 1) + field(2, b"\x00\x01") + field(4, packed_f64(0.0, 1.0))  # the expression 1·x1
DECODE_FAILURES = [
    # (payload reader, payload, exception, message)
    ("environment", bytes.fromhex("3a0578"), DecodeError, PROTO + "SerEnvironment.binary_names: buffer underflow"),
    ("environment", bytes.fromhex("1a02"), DecodeError, PROTO + "SerEnvironment.binary: buffer underflow"),
    ("environment", bytes.fromhex("1101"), DecodeError,
     PROTO + "SerEnvironment.varcount: invalid wire type: SixtyFourBit (expected Varint)"),
    ("environment", bytes.fromhex("3a01ff"), DecodeError,
     PROTO + "SerEnvironment.binary_names: invalid string value: data is not UTF-8 encoded"),
    # field 7 shorter than field 3: the first Binary variable without a name
    ("environment", environment_payload(f2=2, f3=bytes([0, 1]), f7=["a"]), InternalPanicError,
     "internal panic: index out of bounds: the len is 1 but the index is 1"),
    ("environment", environment_payload(f2=1, f20=bytes([4])), InternalPanicError,
     "internal panic: index out of bounds: the len is 1 but the index is 4"),
    ("environment", environment_payload(f2=1, f5=bytes([0]), f9=["n"], f11=bytes([1])), InternalPanicError,
     "internal panic: index out of bounds: the len is 0 but the index is 0"),
    ("environment", environment_payload(f2=2, f3=bytes([0, 0]), f7=["a", "b"]), DecodeError,
     "decoding failed: environment message describes slot 0 twice"),
    ("environment", environment_payload(f2=2, f3=bytes([0, 1]), f7=["a", "a"]), DecodeError,
     "decoding failed: environment message gives the name 'a' to two variables"),
    ("environment", environment_payload(f2=1, f19=2**40, f3=bytes([0]), f7=["a"]), DecodeError,
     "decoding failed: environment slot count 1099511627776 differs from the number of slots described (1)"),
    ("environment", environment_payload(f2=5, f3=bytes([0]), f7=["a"]), DecodeError,
     "decoding failed: environment slot count 5 differs from the number of slots described (1)"),
    ("expression", bytes.fromhex("2208000000"), DecodeError, PROTO + "SerExpression.linear: buffer underflow"),
    ("expression", bytes.fromhex("1801"), DecodeError,
     PROTO + "SerExpression.offset: invalid wire type: Varint (expected SixtyFourBit)"),
    ("expression", EXPR_ONE_ROW + field(6, b"\x02") + field(7, b"\x01") + field(8, packed_f64(1.0)) + field(9, b"\x01"),
     InternalPanicError, "internal panic: index out of bounds: the len is 2 but the index is 2"),
    ("expression", EXPR_ONE_ROW + field(6, b"\x00") + field(7, b"\x01") + field(9, b"\x01"),
     InternalPanicError, "internal panic: index out of bounds: the len is 0 but the index is 0"),
    ("expression", EXPR_ONE_ROW + field(10, 1) + field(11, packed_f64(1.0)) + field(12, b"\x00\x01") + field(13, b"\x03"),
     InternalPanicError, "internal panic: range end index 3 out of range for slice of length 2"),
    ("expression", EXPR_ONE_ROW + field(10, 1) + field(11, packed_f64(1.0)) + field(12, b"\x00\x01\x05") +
     field(13, b"\x03"), DecodeError,
     "decoding failed: expression message holds a higher-order term on the inactive variable 5"),
    ("expression", field(1, 3) + field(2, b"\x01"), DecodeError,
     "decoding failed: expression message holds 0 linear coefficients but 1 active flags"),
    # the higher-order coefficients, degrees, term count and indices agree
    ("expression", EXPR_ONE_ROW + field(10, 1) + field(12, b"\x00\x01") + field(13, b"\x02"), DecodeError,
     "decoding failed: expression message holds 0 higher-order coefficients but 1 term degrees"),
    ("expression", EXPR_ONE_ROW + field(10, 1) + field(11, packed_f64(1.0)) + field(12, b"\x00\x01"), DecodeError,
     "decoding failed: expression message holds 1 higher-order coefficients but 0 term degrees"),
    ("expression", EXPR_ONE_ROW + field(10, 2) + field(11, packed_f64(1.0)) + field(12, b"\x00\x01") +
     field(13, b"\x02"), DecodeError, "decoding failed: expression message counts 2 higher-order terms but holds 1"),
    ("expression", EXPR_ONE_ROW + field(10, 1), DecodeError,
     "decoding failed: expression message counts 1 higher-order terms but holds 0"),
    ("expression", EXPR_ONE_ROW + field(10, 1) + field(11, packed_f64(1.0)) + field(12, b"\x00\x01\x01") +
     field(13, b"\x02"), DecodeError,
     "decoding failed: expression message holds 3 higher-order indices but its term degrees sum to 2"),
    ("constraints", bytes.fromhex("0a05"), DecodeError, PROTO + "SerConstraints.lhsides: buffer underflow"),
    ("constraints", field(1, b"") + field(2, packed_f64(0.0)) + field(3, b"\x07") + field(4, "<NN>"),
     InternalPanicError, "internal panic: undefined comparator '7'"),
    ("constraints", field(1, b"") + field(2, packed_f64(0.0)) + field(3, b"\x01") + field(4, ""),
     DecodeError, "decoding failed: constraint names cannot be empty strings"),
    ("constraints", field(1, bytes.fromhex("1801")) + field(2, packed_f64(0.0)) + field(3, b"\x01") + field(4, "a"),
     DecodeError, PROTO + "SerExpression.offset: invalid wire type: Varint (expected SixtyFourBit)"),
    ("constraints", field(1, EXPR_ONE_ROW + field(10, 1) + field(13, b"\x02")) + field(2, packed_f64(0.0)) +
     field(3, b"\x01") + field(4, "a"), DecodeError,
     "decoding failed: expression message holds 0 higher-order coefficients but 1 term degrees"),
    ("model", b"", DecodeError, "decoding failed: Matching variant not found"),
    ("model", field(5, "Sideways"), DecodeError, "decoding failed: Matching variant not found"),
    ("model", bytes.fromhex("1a02"), DecodeError, PROTO + "SerModel.environment: buffer underflow"),
    ("model", model_payload(environment=bytes.fromhex("1a02")), DecodeError,
     PROTO + "SerEnvironment.binary: buffer underflow"),
    ("model", model_payload(objective=bytes.fromhex("1801"), environment=bytes.fromhex("1a02")), DecodeError,
     PROTO + "SerEnvironment.binary: buffer underflow"),
    ("model", model_payload(objective=bytes.fromhex("1801"), constraints=bytes.fromhex("0a05")), DecodeError,
     PROTO + "SerExpression.offset: invalid wire type: Varint (expected SixtyFourBit)"),
    ("model", model_payload(constraints=bytes.fromhex("0a05")), DecodeError,
     PROTO + "SerConstraints.lhsides: buffer underflow"),
    ("model", model_payload(environment=field(2, 1) + field(3, b"\x00") + field(7, "x") + field(20, b"\x04")),
     InternalPanicError, "internal panic: index out of bounds: the len is 1 but the index is 4"),
    ("model", field(2, 1) + field(5, "Min"), DecodeError,
     PROTO + "SerModel.constraints: invalid wire type: Varint (expected LengthDelimited)"),
    # a model's expressions refer to no slot its own environment lacks
    ("model", model_payload(objective=lhs_x()), DecodeError,
     "decoding failed: model message refers to variable slot 0 but its environment has 0 slots"),
    ("model", model_payload(objective=lhs_x(), environment=ONE_BINARY,
                            constraints=field(1, lhs_x()) + field(1, X1) + field(2, packed_f64(1.0, 1.0)) +
                            field(3, b"\x00\x00") + field(4, "<NN>") + field(4, "<NN>")), DecodeError,
     "decoding failed: model message refers to variable slot 1 but its environment has 1 slots"),
    ("model", model_payload(objective=EXPR_ONE_ROW + field(10, 1), environment=ONE_BINARY), DecodeError,
     "decoding failed: expression message counts 1 higher-order terms but holds 0"),
]


class TestDecodeFailures:
    @pytest.mark.parametrize("reader, payload, exc, message", DECODE_FAILURES)
    def test_failures(self, reader, payload, exc, message):
        with pytest.raises(exc) as info:
            decode_as(reader, layered(payload))
        assert type(info.value) is exc
        assert str(info.value) == message

    @pytest.mark.parametrize("reader", ["environment", "expression", "constraints", "model"])
    @pytest.mark.parametrize("blob, exc, message", [
        (b"\x08\x02", InternalPanicError, "internal panic: unkown version"),
        (b"\x08\x05\x12\x00", InternalPanicError, "internal panic: unkown version"),
        (b"\x08\x07\x12\x00", InternalPanicError, "internal panic: unkown version"),
        (b"\x12\x07\x08\x01\x12\x03abc", OSError, "Unknown frame descriptor"),
        (b"\x12\x02\x08\x01", OSError, "incomplete frame"),
    ])
    def test_layers(self, reader, blob, exc, message):
        with pytest.raises(exc) as info:
            decode_as(reader, blob)
        assert type(info.value) is exc and str(info.value) == message

    @pytest.mark.parametrize("reader, payload, name", [
        ("expression", field(4, packed_f64(1.0, 2.0)), "SerExpression.linear"),
        ("constraints", field(4, "ab"), "SerConstraints.names"),
        ("model", field(5, "Max"), "SerModel.sense"),
    ])
    def test_every_strict_prefix_of_a_one_field_payload_fails(self, reader, payload, name):
        for n in range(1, len(payload)):
            with pytest.raises(DecodeError) as info:
                decode_as(reader, layered(payload[:n]))
            text = str(info.value)
            assert text.startswith(f"{PROTO}{name}: ")
            assert text.endswith(("buffer underflow", "invalid varint"))


class TestContradictionsRefused:
    # the blob of a model m with objective 2·x, its environment field removed
    MODEL_WITHOUT_ENVIRONMENT = bytes.fromhex("1220121e0a0f08011201012208000000000000004022016d2a084d696e696d697a65")
    # the blob of 2·x·y·z with the tag of its coefficients renumbered to an unknown field
    TERM_WITHOUT_COEFFICIENT = bytes.fromhex(
        "1237123508031203010101221800000000000000000000000000000000000000000000000050017a08000000000000004062"
        "030001026a0103")

    def test_model_expression_on_a_slot_its_environment_lacks(self):
        before = Environment()
        with pytest.raises(DecodeError) as info:
            Model.decode(self.MODEL_WITHOUT_ENVIRONMENT)
        assert str(info.value) == "decoding failed: model message refers to variable slot 0 but its environment has 0 slots"
        # nothing is left behind: the next model decodes and works in full
        m = Model("m")
        x = m.add_variable("x")
        m.objective = 2 * x
        back = Model.decode(m.encode())
        assert str(back.objective) == "2 * x"
        assert back.add_variable("y").name == "y"
        assert env_id(Environment()) > env_id(before)

    def test_higher_order_term_without_coefficient(self):
        env = Environment()
        for n in "xyz":
            Variable(n, env=env)
        with pytest.raises(DecodeError) as info:
            Expression.decode(self.TERM_WITHOUT_COEFFICIENT, env)
        assert str(info.value) == "decoding failed: expression message holds 0 higher-order coefficients but 1 term degrees"

    def test_expression_and_constraints_may_refer_past_the_callers_environment(self):
        env, x, y = xy_env()
        small = Environment()
        assert Expression.decode((x * y * x + y).encode(), small).num_variables == 2
        cs = Constraints()
        cs.add_constraint(x + y <= 1)
        assert len(Constraints.decode(cs.encode(), small)) == 1

    def test_random_models_round_trip(self, hooks):
        # removed slots, expressions that still name them, substitutions and
        # higher-order terms: what the encoder writes always reads back
        rng = random.Random(38)
        types = [Vtype.Binary, Vtype.Spin, Vtype.Integer, Vtype.Real]
        for round_ in range(60):
            m = Model(f"m{round_}", rng.choice([Sense.Min, Sense.Max]))
            vs = [m.add_variable(f"v{i}", rng.choice(types)) for i in range(rng.randint(1, 8))]

            def term():
                picked = [rng.choice(vs) for _ in range(rng.randint(0, 4))]
                out = rng.uniform(-5, 5)
                for v in picked:
                    out = out * v
                return out

            def expression():
                out = rng.choice(vs) * 1.0
                for _ in range(rng.randint(0, 5)):
                    out = out + term()
                return out

            kept = expression()
            m.objective = expression()
            for _ in range(rng.randint(0, 3)):
                m.add_constraint(expression() <= rng.uniform(-3, 3), rng.choice([None, f"k{rng.randrange(9)}"])
                                 if rng.random() < 0.5 else None)
            for _ in range(rng.randint(0, 2)):
                if len(vs) < 2:
                    break
                target = vs.pop(rng.randrange(len(vs)))
                if rng.random() < 0.5:
                    m.substitute(target, expression())
                else:
                    hooks.remove_variable(target)
            if rng.random() < 0.5:
                m.objective = kept  # may name removed slots
            for kwargs in ({}, {"compress": False}):
                # decoding moves a constant that substitution left on a
                # left-hand side to the right; after that the bytes hold
                back = Model.decode(m.encode(**kwargs))
                assert back.objective.equal_contents(m.objective)
                blob = back.encode(**kwargs)
                again = Model.decode(blob)
                assert again.encode(**kwargs) == blob
                assert again.equal_contents(back) and str(again) == str(back)


# ---------------------------------------------------------------- independent reader


class TestIndependentReader:
    def test_protobuf_reads_our_environment(self, pb, sample_env):
        _, messages = pb
        m = messages.SerEnvironment.FromString(unwrap_payload(pb, sample_env.encode(compress=False)))
        assert m.varcount == 6
        assert m.variables_len == 7
        assert list(m.binary) == [0] and list(m.binary_names) == ["x"]
        assert list(m.spin) == [3] and list(m.spin_names) == ["s"]
        assert list(m.integer) == [2, 6] and list(m.integer_names) == ["n", "i"]
        assert list(m.integer_bounds_bounded_lower) == [True, True]
        assert list(m.integer_bounds_bounded_upper) == [False, True]
        assert list(m.integer_bounds_lower) == [2.0, -3.0]
        assert list(m.integer_bounds_upper) == [7.0]
        assert list(m.real) == [4, 5] and list(m.real_names) == ["r", "free"]
        assert list(m.real_bounds_bounded_lower) == [True, False]
        assert list(m.real_bounds_bounded_upper) == [True, False]
        assert list(m.real_bounds_lower) == [-1.5]
        assert list(m.real_bounds_upper) == [float("inf")]
        assert list(m.ghosts) == [1]

    def test_protobuf_reads_our_expression(self, pb, rich_model):
        _, messages = pb
        m = messages.SerExpression.FromString(unwrap_payload(pb, rich_model.objective.encode(compress=False)))
        # slots 0 x, 1 y, 2 (removed), 3 n, 4 r, 5 s
        assert m.num_variables == 5 and list(m.active) == [True, True, False, True, True, True]
        assert m.offset == 4.0 and list(m.linear) == [0.0, 0.0, 0.0, 0.0, -1.0, 0.0]
        assert m.quad_size == 6
        assert list(m.quad_neighborhood_indices) == [0, 3] and list(m.quad_neighborhoods_len) == [1, 1]
        assert list(m.quad_neighborhoods) == [1, 3] and list(m.quad_neighborhoods_values) == [3.0, 1.0]
        # higher-order terms in the order they were added
        assert m.ho_size == 3 and list(m.ho_lens) == [3, 3, 3]
        assert list(m.ho_indices) == [0, 3, 4, 0, 1, 5, 1, 3, 4]
        assert list(m.ho_values) == [2.0, 1.0, -0.5]

    def test_protobuf_reads_our_constraints_and_model(self, pb, rich_model):
        _, messages = pb
        m = messages.SerModel.FromString(unwrap_payload(pb, rich_model.encode(compress=False)))
        assert (m.name, m.sense) == ("rich", "Maximize")
        c = messages.SerConstraints.FromString(m.constraints)
        assert list(c.names) == ["<NN>", "cap", "<NN>"]
        assert list(c.comparators) == [0, 2, 1] and list(c.rhsides) == [1.0, -2.5, 2.0]
        assert c.lhsides[0] == unwrap_payload(pb, rich_model.constraints[0].lhs.encode(compress=False))
        assert m.objective == unwrap_payload(pb, rich_model.objective.encode(compress=False))
        env = messages.SerEnvironment.FromString(m.environment)
        assert env.varcount == 5 and list(env.ghosts) == [2] and env.variables_len == 6

    @pytest.mark.parametrize("blob_of, message", [
        pytest.param(lambda env, model: env.encode(compress=False), "SerEnvironment", id="Environment"),
        pytest.param(lambda env, model: model.objective.encode(compress=False), "SerExpression", id="Expression"),
        pytest.param(lambda env, model: model.constraints.encode(compress=False), "SerConstraints",
                     id="Constraints"),
        pytest.param(lambda env, model: model.encode(compress=False), "SerModel", id="Model"),
    ])
    def test_our_bytes_are_protobufs_canonical_form(self, pb, sample_env, rich_model, blob_of, message):
        envelope, messages = pb
        blob = blob_of(sample_env, rich_model)
        m = getattr(messages, message).FromString(unwrap_payload(pb, blob))
        layer = envelope.SerCompressed(data=m.SerializeToString()).SerializeToString()
        assert envelope.SerVersioned(data=layer).SerializeToString() == blob

    def test_we_read_protobufs_environment(self, pb):
        envelope, messages = pb
        m = messages.SerEnvironment(
            varcount=4,
            binary=[3], binary_names=["b"],
            spin=[0], spin_names=["s"],
            integer=[1], integer_names=["k"],
            integer_bounds_bounded_lower=[False], integer_bounds_bounded_upper=[True],
            integer_bounds_upper=[9.0],
            real=[4], real_names=["y"],
            real_bounds_bounded_lower=[True], real_bounds_bounded_upper=[True],
            real_bounds_lower=[0.25], real_bounds_upper=[1e300],
            variables_len=5, ghosts=[2],
        )
        layer = envelope.SerCompressed(data=m.SerializeToString())
        back = Environment.decode(envelope.SerVersioned(data=layer.SerializeToString()).SerializeToString())
        assert describe(back) == [
            ("s", Vtype.Spin, "{ lower: -1, upper: 1 }", 0),
            ("k", Vtype.Integer, "{ lower: unlimited, upper: 9 }", 1),
            ("b", Vtype.Binary, "{ lower: 0, upper: 1 }", 3),
            ("y", Vtype.Real, "{ lower: 0.25, upper: " + "1" + "0" * 300 + " }", 4),
        ]
        assert Variable("z", env=back).id == 2

    def test_we_read_unpacked_lists_and_unknown_fields(self, pb):
        _, messages = pb
        # protobuf writes packed lists; spell the unpacked form by hand and
        # check that protobuf agrees with our reading
        payload = bytes.fromhex("0805" "1001" "1800" "3a0161" "e00701")
        assert list(messages.SerEnvironment.FromString(payload).binary) == [0]
        assert names(Environment.decode(layered(payload))) == ["a"]

    def test_we_read_protobufs_model(self, pb):
        envelope, messages = pb
        env = messages.SerEnvironment(varcount=2, binary=[0, 1], binary_names=["a", "b"], variables_len=2)
        objective = messages.SerExpression(
            num_variables=2, active=[True, True], offset=-1.25, linear=[1.0, 2.0], quad_size=2,
            quad_neighborhood_indices=[0], quad_neighborhoods=[1], quad_neighborhoods_values=[4.0],
            quad_neighborhoods_len=[1])
        cons = messages.SerConstraints(
            lhsides=[messages.SerExpression(num_variables=1, active=[True], linear=[1.0]).SerializeToString()],
            rhsides=[1.0], comparators=[2], names=["low"])
        m = messages.SerModel(objective=objective.SerializeToString(), constraints=cons.SerializeToString(),
                              environment=env.SerializeToString(), name="pb", sense="Max")
        layer = envelope.SerCompressed(data=m.SerializeToString())
        back = Model.decode(envelope.SerVersioned(data=layer.SerializeToString()).SerializeToString())
        assert (back.name, back.sense) == ("pb", Sense.Max)
        assert str(back.objective) == "4 * a * b + a + 2 * b - 1.25"
        assert str(back.constraints) == "low: a >= 1"

    def test_version_one_envelope_is_read_too(self, pb, subject):
        envelope, _ = pb
        versioned = envelope.SerVersioned.FromString(subject.obj.encode())
        versioned.version = 1
        assert subject.decode(versioned.SerializeToString()).equal_contents(subject.obj)


# ---------------------------------------------------------------- model hash


def canonical_expression(messages, data):
    """The expression inside the hash message: higher-order terms ordered by their index lists."""
    e = messages.SerExpression.FromString(data)
    terms, pos = [], 0
    for value, n in zip(e.ho_values, e.ho_lens):
        terms.append((list(e.ho_indices[pos:pos + n]), value))
        pos += n
    terms.sort(key=lambda t: t[0])
    del e.ho_values[:], e.ho_indices[:], e.ho_lens[:]
    for indices, value in terms:
        e.ho_values.append(value)
        e.ho_lens.append(len(indices))
        e.ho_indices.extend(indices)
    return e.SerializeToString()


def hash_message(pb, model):
    """The model hash message, built by protobuf from the model's blob."""
    _, messages = pb
    m = messages.SerModel.FromString(unwrap_payload(pb, model.encode(compress=False)))
    cons = messages.SerConstraints.FromString(m.constraints)
    lhs = [canonical_expression(messages, b) for b in cons.lhsides]
    del cons.lhsides[:]
    cons.lhsides.extend(lhs)
    env = messages.SerEnvironment.FromString(m.environment)
    env.variables_len = 0
    del env.ghosts[:]
    return messages.ModelHashMessage(
        objective=canonical_expression(messages, m.objective), constraints=cons.SerializeToString(),
        environment=env.SerializeToString(), name=m.name, sense=m.sense).SerializeToString()


def cpython_hashes(messages):
    """CPython's hash of each length-prefixed message, computed under PYTHONHASHSEED=0."""
    framed = [(struct.pack("<Q", len(b)) + b).hex() for b in messages]
    code = "import json, sys; print(json.dumps([hash(bytes.fromhex(h)) for h in json.load(sys.stdin)]))"
    out = subprocess.run([sys.executable, "-c", code], input=json.dumps(framed), capture_output=True, text=True,
                         check=True, env={"PYTHONHASHSEED": "0"})
    return json.loads(out.stdout)


class TestModelHash:
    def test_cpython_hashes_the_same_message_alike(self, pb, rich_model):
        models = [
            rich_model,
            Model(),
            Model("", Sense.Max),
            model_of(("a", "b", "c"), objective=lambda a, b, c: a * b * c - b * c + 0.5,
                     constraints=[lambda a, b, c: a + b >= 1]),
        ]
        assert [hash(m) for m in models] == cpython_hashes([hash_message(pb, m) for m in models])

    def test_message_of_a_small_model_spelled_out(self):
        m = model_of(objective=lambda x: 1 * x)
        environment = field(2, 1) + field(3, b"\x00") + field(7, "x")
        message = field(1, lhs_x()) + field(3, environment) + field(4, "m") + field(5, "Minimize")
        assert [hash(m)] == cpython_hashes([message])

    def test_hash_follows_the_contents(self, rich_model):
        h = hash(rich_model)
        assert hash(rich_model) == h and h != -1
        rich_model._metadata.set_item("k", "v")
        assert hash(rich_model) == h
        assert hash(Model.decode(rich_model.encode())) == h
        assert hash(rich_model.deep_clone()) == h
        x = rich_model.get_variable("x")
        rich_model.add_constraint(x >= 0)
        assert hash(rich_model) != h

    def test_same_contents_in_two_environments_and_any_term_order(self):
        def build(order):
            m = Model("ho")
            a, b, c, d = (m.add_variable(n) for n in "abcd")
            terms = {"abc": a * b * c, "bcd": 2 * b * c * d, "abd": -a * b * d}
            m.objective = sum((terms[k] for k in order), Expression(m.environment))
            return m

        first, second = build(["abc", "bcd", "abd"]), build(["abd", "abc", "bcd"])
        assert first.encode(compress=False) != second.encode(compress=False)
        assert hash(first) == hash(second)

    @pytest.mark.parametrize("change", [
        lambda m: m.set_sense(Sense.Min),
        lambda m: m.add_variable("fresh"),
        lambda m: m.add_objective(1 * m.get_variable("x")),
        lambda m: m.constraints.remove("cap"),
    ])
    def test_changes_change_the_hash(self, rich_model, change):
        h = hash(rich_model)
        change(rich_model)
        assert hash(rich_model) != h

    @pytest.mark.parametrize("first, second", [
        (dict(name="a"), dict(name="b")),
        (dict(name="a"), dict(name="")),
        (dict(sense=Sense.Min), dict(sense=Sense.Max)),
        (dict(upper=10), dict(upper=11)),
        (dict(order=(0, 1)), dict(order=(1, 0))),
        (dict(cname="c"), dict(cname=None)),
    ])
    def test_models_that_differ_in_one_point_hash_apart(self, first, second):
        def build(name="m", sense=Sense.Min, upper=10, order=(0, 1), cname=None):
            m = Model(name, sense)
            x = m.add_variable("x")
            n = m.add_variable("n", Vtype.Integer, 0, upper)
            cs = [x + n <= 3, x - n >= -1]
            for i in order:
                m.add_constraint(cs[i], cname if i == 0 else None)
            return m

        assert hash(build(**first)) != hash(build(**second))
        assert hash(build(**first)) == hash(build(**first))

    def test_removed_variables_add_nothing(self, hooks):
        with_gone = Model("m")
        x = with_gone.add_variable("x")
        hooks.remove_variable(with_gone.add_variable("gone"))
        plain = Model("m")
        plain.add_variable("x")
        with_gone.objective = 1 * x
        plain.objective = 1 * plain.get_variable("x")
        assert hash(with_gone) == hash(plain)
        assert with_gone.encode(compress=False) != plain.encode(compress=False)


# ---------------------------------------------------------------- damaged blobs


class TestDamagedBlobs:
    def test_mutated_environment_blobs_decode_or_raise(self, pb, sample_env):
        envelope, messages = pb
        rng = random.Random(20240611)
        big = Environment()
        for i in range(40):
            Variable(f"v{i}", vtype=[Vtype.Binary, Vtype.Spin, Vtype.Integer, Vtype.Real][i % 4], env=big)
        seeds = [
            sample_env.encode(compress=False),
            sample_env.encode(),
            big.encode(compress=False),
            big.encode(level=1),
        ]
        allowed = (DecodeError, OSError, InternalPanicError)
        outcomes = {"decoded": 0, "refused": 0}
        for _ in range(4000):
            blob = mutate(rng, rng.choice(seeds), seeds)
            try:
                env = Environment.decode(blob)
            except allowed:
                outcomes["refused"] += 1
                continue
            outcomes["decoded"] += 1
            # whatever decodes is a sound environment: every live name is
            # found at its slot, and its own blob reads back to the same blob
            # (bounds may be NaN, which equal_contents never matches)
            again = env.encode(compress=False)
            m = messages.SerEnvironment.FromString(
                envelope.SerCompressed.FromString(envelope.SerVersioned.FromString(again).data).data)
            ids = [*m.binary, *m.spin, *m.integer, *m.real]
            listed = [*m.binary_names, *m.spin_names, *m.integer_names, *m.real_names]
            assert m.varcount == len(ids)
            assert sorted([*ids, *m.ghosts]) == list(range(m.variables_len))
            for name, slot in zip(listed, ids):
                assert name in env
                assert env.get_variable(name).id == slot
            assert Environment.decode(again).encode(compress=False) == again
            repr(env)
        assert outcomes["decoded"] > 0 and outcomes["refused"] > 0

    def test_mutated_expression_constraints_and_model_blobs_decode_or_raise(self, rich_model):
        rng = random.Random(20240612)
        env = rich_model.environment
        blobs = [
            rich_model.encode(compress=False),
            rich_model.encode(),
            rich_model.objective.encode(compress=False),
            rich_model.objective.encode(level=1),
            rich_model.constraints.encode(compress=False),
            rich_model.constraints.encode(),
            layered(EXPRESSION_EXAMPLE),
        ]
        payloads = [payload_of(b) for b in blobs if ZSTD_MAGIC not in b]
        # the nested messages of a model, damaged one at a time and put back
        nested = {
            "objective": payload_of(rich_model.objective.encode(compress=False)),
            "constraints": payload_of(rich_model.constraints.encode(compress=False)),
            "environment": payload_of(env.encode(compress=False)),
        }
        decoders = [
            lambda b: Expression.decode(b, env),
            lambda b: Constraints.decode(b, env),
            Model.decode,
        ]
        allowed = (DecodeError, OSError, InternalPanicError)
        outcomes = {"decoded": 0, "refused": 0, "converter": 0}
        for _ in range(4000):
            level = rng.randrange(3)
            if level == 0:  # the whole blob
                blob = mutate(rng, rng.choice(blobs), blobs)
            elif level == 1:  # the payload inside intact layers
                blob = layered(mutate(rng, rng.choice(payloads), payloads))
            else:  # one nested message of a model
                parts = dict(nested)
                name = rng.choice(sorted(parts))
                parts[name] = mutate(rng, parts[name], list(nested.values()))
                blob = layered(model_payload(**parts))
            for decode in decoders:
                try:
                    obj = decode(blob)
                except allowed as err:
                    outcomes["refused"] += 1
                    text = str(err)
                    outcomes["converter"] += not text.startswith(("decoding failed: failed to decode", "decoding"
                                                                  " failed: Matching")) and not isinstance(err, OSError)
                    continue
                outcomes["decoded"] += 1
                # whatever decodes writes itself back to the same bytes
                again = obj.encode(compress=False)
                back = Model.decode(again) if isinstance(obj, Model) else type(obj).decode(again, env)
                assert back.encode(compress=False) == again
                if isinstance(obj, Model):
                    assert hash(obj) == hash(back) != -1
                try:
                    str(obj)
                except InternalPanicError:
                    pass  # an index the environment lacks
        assert outcomes["decoded"] > 0 and outcomes["refused"] > 0 and outcomes["converter"] > 0


def integer_model(constraints, seed):
    """A model of `constraints` random constraints of two terms over 200 Integer variables."""
    rng = random.Random(seed)
    m = Model("flips")
    xs = [m.add_variable(f"x{i}", Vtype.Integer, 0, 9) for i in range(200)]
    for c in range(constraints):
        a, b = rng.sample(xs, 2)
        m.add_constraint(rng.randint(1, 5) * a + rng.randint(1, 5) * b <= rng.randint(1, 40), f"c{c}")
    return m


class TestDamagedFrames:
    """encode() ends its zstd frame with the checksum of its content, so a frame
    damaged anywhere is refused (by the decompressor, as an OSError, or by the
    reader) and never read as other values; frames without one still read."""

    def test_one_bit_flips_are_refused(self):
        m = integer_model(2000, 2000)
        blob, plain = m.encode(), m.encode(compress=False)
        start = blob.index(ZSTD_MAGIC)
        rng = random.Random(65)
        refused = []
        for _ in range(60):
            damaged = bytearray(blob)
            damaged[rng.randrange(start, len(blob))] ^= 1 << rng.randrange(8)
            try:
                back = Model.decode(bytes(damaged))
            except (DecodeError, OSError, InternalPanicError) as err:
                refused.append(type(err).__name__)
                continue
            assert back.encode(compress=False) == plain
        assert "OSError" in refused

    def test_a_checksum_that_does_not_match(self):
        m = integer_model(3, 1)
        damaged = bytearray(m.encode(level=19))
        damaged[-1] ^= 0x10
        with pytest.raises(OSError) as info:
            Model.decode(bytes(damaged))
        assert type(info.value) is OSError and str(info.value) == "Restored data doesn't match checksum"

    def test_a_frame_without_checksum_reads(self):
        m = integer_model(50, 3)
        plain = m.encode(compress=False)
        frame = fuzz_wire.compress(payload_of(plain), 3)
        assert frame[4] & 0x04 == 0  # no checksum flag in its frame header descriptor
        assert Model.decode(compressed_blob(frame)).encode(compress=False) == plain


# ---------------------------------------------------------------- compressed payloads that cannot be messages


ZSTD_BLOCK = 1 << 17  # the largest block of a frame whose window is 128 KiB


def zstd_frame(data=b"", zeros=0, stated=False):
    """A zstd frame made by hand: `data` in raw blocks, then `zeros` zero
    bytes in blocks of one repeated byte (4 bytes of frame for 128 KiB of
    content); the content size is in its header only when `stated`."""
    blocks = [(0, data[i:i + ZSTD_BLOCK]) for i in range(0, len(data), ZSTD_BLOCK)]
    blocks += [(1, min(ZSTD_BLOCK, zeros - i)) for i in range(0, zeros, ZSTD_BLOCK)] or ([] if data else [(0, b"")])
    out = bytearray(ZSTD_MAGIC)
    window = (17 - 10) << 3
    out += bytes([0xC0, window]) + struct.pack("<Q", len(data) + zeros) if stated else bytes([0x00, window])
    for k, (kind, content) in enumerate(blocks):
        size = len(content) if kind == 0 else content
        out += ((size << 3) | (kind << 1) | (k == len(blocks) - 1)).to_bytes(3, "little")
        out += content if kind == 0 else b"\0"
    return bytes(out)


def compressed_blob(frames, version=0):
    """The blob whose compression layer holds `frames` as compressed data."""
    layer = field(1, 1) + field(2, frames)
    return (field(1, version) if version else b"") + field(2, layer)


DECODERS = ["Environment", "Expression", "Constraints", "Model", "Solution"]

# A child Python on the package under test (child_python.py) reads a blob,
# caps its address space at 1 GiB (under the address sanitizer, whose shadow
# memory is address space of its own, 1 GiB above what it holds at its start,
# and whose quarantine of freed memory is kept small), decodes the blob with
# every decoder named and prints what each raised (or the digest of what it
# decoded, written plain) and how far its peak resident memory rose meanwhile.
CHILD_DECODE = """
import hashlib, json, os, resource, sys
from orvane._core import Constraints, Environment, Expression, Model, Solution
blob = sys.stdin.buffer.read()
decoders = {"Environment": Environment.decode, "Expression": lambda b: Expression.decode(b, Environment()),
            "Constraints": lambda b: Constraints.decode(b, Environment()), "Model": Model.decode,
            "Solution": Solution.decode}
def status(key):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(key + ":")) * 1024
if sys.argv[1] == "capped":
    limit = 1 << 30
    if "asan" in os.environ.get("LD_PRELOAD", ""):
        limit += status("VmSize")
    resource.setrlimit(resource.RLIMIT_AS, (limit, resource.getrlimit(resource.RLIMIT_AS)[1]))
before = status("VmHWM")
raised, read = {}, {}
for name in sys.argv[2:]:
    try:
        read[name] = hashlib.sha256(decoders[name](blob).encode(compress=False)).hexdigest()
        raised[name] = None
    except Exception as e:
        raised[name] = [type(e).__name__, str(e)]
print(json.dumps({"raised": raised, "read": read, "rise_kib": (status("VmHWM") - before) // 1024}))
"""


def decode_in_child(blob, names, capped=True):
    options = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=16"]))
    out = subprocess.run(child_argv(CHILD_DECODE) + ["capped" if capped else "free", *names],
                         env=child_env(ASAN_OPTIONS=options), input=blob, capture_output=True, check=True)
    return json.loads(out.stdout)


TAG_ZERO = [DecodeError.__name__, PROTO + "invalid tag value: 0"]
FOUR_GIB = 1 << 32


class TestDecompressionBombs:
    """A compressed payload is followed field by field as it is decompressed:
    bytes that cannot be the message are refused where they begin, with the
    error the reader of the whole payload gives, and without the memory of
    what the frames would decompress to."""

    @pytest.mark.parametrize("frames", [
        pytest.param(zstd_frame(zeros=FOUR_GIB), id="zeros"),
        pytest.param(zstd_frame(zeros=FOUR_GIB, stated=True), id="zeros, size stated"),
        pytest.param(zstd_frame(zeros=FOUR_GIB) + b"junk after the frame", id="zeros, then junk"),
    ])
    def test_four_gib_of_zeros_are_refused_at_once(self, frames):
        blob = compressed_blob(frames)
        assert len(blob) < 140_000
        out = decode_in_child(blob, DECODERS)
        assert out["raised"] == dict.fromkeys(DECODERS, TAG_ZERO)
        assert out["rise_kib"] < 64 * 1024

    def test_the_refusal_is_the_same_with_and_without_a_memory_cap(self):
        # Decompressed whole, these bytes were refused by what the stream
        # held after 1 GiB of zeros (junk, "Unknown frame descriptor"), or by
        # the memory that ran out before it (MemoryError).
        blob = compressed_blob(zstd_frame(zeros=1 << 30) + b"junk")
        for capped in (True, False):
            assert decode_in_child(blob, ["Model"], capped)["raised"] == {"Model": TAG_ZERO}

    def test_a_sound_start_then_zeros(self):
        m = model_of(("x", "y"), objective=lambda x, y: 2 * x * y + 3)
        head = payload_of(m.encode(compress=False))
        out = decode_in_child(compressed_blob(zstd_frame(head, zeros=FOUR_GIB)), ["Model"])
        assert out["raised"] == {"Model": TAG_ZERO}
        assert out["rise_kib"] < 64 * 1024

    def test_a_record_longer_than_the_frames_state(self):
        # the environment field of a model says 2^40 bytes; the frame, 4 GiB in all
        head = field(5, "Minimize") + varint(3 << 3 | 2) + varint(1 << 40)
        out = decode_in_child(compressed_blob(zstd_frame(head, zeros=FOUR_GIB, stated=True)), ["Model"])
        assert out["raised"] == {"Model": [DecodeError.__name__, PROTO + "SerModel.environment: buffer underflow"]}
        assert out["rise_kib"] < 64 * 1024


def record_head(number, length):
    """The key and length of a record field whose content follows."""
    return varint(number << 3 | 2) + varint(length)


def frames_of(pattern, total):
    """zstd frames (written by libzstd, a MiB of content each) whose content
    is `pattern` over and over, `total` bytes in all."""
    piece = pattern * ((1 << 20) // len(pattern))
    return fuzz_wire.compress(piece, 19) * (total // len(piece))


GIB = 1 << 30
MIB = 1 << 20
MANY = 128 << 20  # bytes of content of the blobs of repeated records
NOT_FOUND = [DecodeError.__name__, "decoding failed: Matching variant not found"]
TWICE = [DecodeError.__name__, "decoding failed: environment message describes slot 0 twice"]


def nested_head(number, inner_number, before=b""):
    """The head of record `number` whose content is `before`, then record
    `inner_number` of a GiB (of zeros)."""
    inner = before + record_head(inner_number, GIB)
    return record_head(number, len(inner) + GIB) + inner


# An environment's fields for one Real variable x with both bounds open, but its lower-bound flags.
REAL_X = field(2, 1) + field(6, b"\x00") + field(10, "x") + field(16, b"\x00")


def wrong_wire(message, field, actual, expected):
    return [DecodeError.__name__, f"{PROTO}{message}.{field}: invalid wire type: {actual} (expected {expected})"]


def unused(field, holds, uses):
    return [DecodeError.__name__, f"decoding failed: solution message holds {holds} elements of {field} but uses {uses}"]


def expression_refused(detail):
    return [DecodeError.__name__, f"decoding failed: expression message {detail}"]


# What a decode of a blob of at most 70 KB may hold of lists it cannot use:
# its margin (16 MiB, and 64 bytes per input byte) in lists that grow by
# doubling, and the sanitizer's quarantine of what they grew out of.
HELD_KIB = 64 * 1024

# (blob, what each decoder raises: None when it decodes); every blob is at
# most 70 KB and decompresses to a GiB or to MANY bytes.
HELD_CASES = {
    "a packed id list of zero varints": (
        lambda: compressed_blob(zstd_frame(record_head(3, GIB), zeros=GIB)), {"Environment": TWICE}),
    "the same ids in a model's environment": (
        lambda: compressed_blob(zstd_frame(field(5, "Min") + nested_head(3, 3), zeros=GIB)), {"Model": TWICE}),
    "an unknown field": (
        lambda: compressed_blob(zstd_frame(record_head(99, GIB), zeros=GIB)),
        {"Environment": None, "Expression": None, "Constraints": None, "Model": NOT_FOUND, "Solution": None}),
    "an unknown field in a model's environment": (
        lambda: compressed_blob(zstd_frame(field(5, "Min") + nested_head(3, 99), zeros=GIB)), {"Model": None}),
    "an unknown field in a solution's timing": (
        lambda: compressed_blob(zstd_frame(field(3, "Min") + nested_head(4, 99), zeros=GIB), version=1),
        {"Solution": None}),
    "a sense of a GiB": (
        lambda: compressed_blob(zstd_frame(record_head(5, GIB), zeros=GIB)), {"Model": NOT_FOUND}),
    "a solution's sense of a GiB": (
        lambda: compressed_blob(zstd_frame(record_head(3, GIB), zeros=GIB), version=1), {"Solution": NOT_FOUND}),
    "empty names of Binary variables": (
        lambda: compressed_blob(frames_of(field(7, ""), MANY)),
        {"Environment": None, "Expression": None, "Constraints": None, "Model": NOT_FOUND, "Solution": None}),
    "empty constraint names": (
        lambda: compressed_blob(frames_of(field(4, ""), MANY)),
        {"Environment": None, "Expression": None, "Constraints": None, "Model": NOT_FOUND, "Solution": None}),
    "a field that reads its last value": (
        lambda: compressed_blob(frames_of(field(1, 0), MANY)),
        {"Environment": None, "Expression": None,
         "Constraints": wrong_wire("SerConstraints", "lhsides", "Varint", "LengthDelimited"),
         "Model": wrong_wire("SerModel", "objective", "Varint", "LengthDelimited"), "Solution": None}),
    "flag rows without flags": (
        lambda: compressed_blob(frames_of(field(16, b""), MANY)),
        {"Solution": unused("constraints", 44739200, 0)}),
    "empty left-hand sides": (
        lambda: compressed_blob(frames_of(field(1, b""), MANY)), {"Constraints": None, "Model": NOT_FOUND}),
    "empty left-hand sides in a model": (
        lambda: compressed_blob(zstd_frame(field(5, "Min") + record_head(2, MANY)) + frames_of(field(1, b""), MANY)),
        {"Model": None}),
    "an unknown field in a left-hand side": (
        lambda: compressed_blob(zstd_frame(nested_head(1, 99), zeros=GIB)), {"Constraints": None}),
    "bound flags without their ids": (
        lambda: compressed_blob(zstd_frame(record_head(11, GIB), zeros=GIB)), {"Environment": None}),
    "bound values without their ids": (
        lambda: compressed_blob(zstd_frame(record_head(17, GIB), zeros=GIB)), {"Environment": None}),
    "bound flags past their ids in a model's environment": (
        lambda: compressed_blob(zstd_frame(field(5, "Min") + nested_head(3, 15, REAL_X), zeros=GIB)),
        {"Model": None}),
    "comparators past the constraints": (
        lambda: compressed_blob(zstd_frame(field(2, packed_f64(1.0)) + record_head(3, GIB), zeros=GIB)),
        {"Constraints": None}),
    "right-hand sides past the constraints": (
        lambda: compressed_blob(zstd_frame(field(4, "<NN>") + record_head(2, GIB), zeros=GIB)),
        {"Constraints": None}),
    "comparators past a model's constraints": (
        lambda: compressed_blob(zstd_frame(field(5, "Min") + nested_head(2, 3), zeros=GIB)), {"Model": None}),
    # Lists that the rest of their message cannot use: refused, never held.
    "a solution's binary values without a Binary column": (
        lambda: compressed_blob(zstd_frame(field(3, "Min") + record_head(6, GIB), zeros=GIB), version=1),
        {"Solution": unused("bins", GIB, 0)}),
    "a solution's real values without a Real column": (
        lambda: compressed_blob(zstd_frame(field(3, "Min") + record_head(11, GIB), zeros=GIB), version=1),
        {"Solution": unused("reals", GIB // 8, 0)}),
    "a solution's counts without rows": (
        lambda: compressed_blob(zstd_frame(field(3, "Min") + record_head(12, GIB), zeros=GIB), version=1),
        {"Solution": unused("counts", GIB, 0)}),
    "a solution's empty names without columns": (
        lambda: compressed_blob(zstd_frame(field(3, "Min")) + frames_of(field(2, ""), MANY), version=1),
        {"Solution": unused("variable_names", MANY // 2, 0)}),
    "higher-order indices beside a term count of 0": (
        lambda: compressed_blob(zstd_frame(record_head(12, GIB), zeros=GIB)),
        {"Expression": expression_refused(f"holds {GIB} values of higher-order lists but no higher-order terms")}),
    "coefficients over no variables": (
        lambda: compressed_blob(zstd_frame(record_head(4, GIB), zeros=GIB)),
        {"Expression": expression_refused(f"holds {GIB // 8} linear coefficients but 0 active flags")}),
    "active flags over no coefficients": (
        lambda: compressed_blob(zstd_frame(record_head(2, GIB), zeros=GIB)),
        {"Expression": expression_refused(f"holds 0 linear coefficients but {GIB} active flags")}),
    "coefficients over no variables in a model's objective": (
        lambda: compressed_blob(zstd_frame(field(5, "Min") + nested_head(1, 4), zeros=GIB)),
        {"Model": expression_refused(f"holds {GIB // 8} linear coefficients but 0 active flags")}),
    "an unknown field in a model's left-hand side": (
        lambda: compressed_blob(zstd_frame(field(5, "Min") + record_head(2, len(nested_head(1, 99)) + GIB) +
                                           nested_head(1, 99), zeros=GIB)), {"Model": None}),
}


def both_forms(payload, zeros=0):
    """`payload` followed by `zeros` zero bytes, stored and compressed (a frame of raw blocks)."""
    return layered(payload + bytes(zeros)), compressed_blob(zstd_frame(payload, zeros=zeros))


def zero_length_rows(n):
    """n inactive slots, n quadratic rows listed (all row 0) whose lengths are 0."""
    return both_forms(field(1, 0) + record_head(2, n) + bytes(n) + record_head(4, 8 * n) + bytes(8 * n) + field(5, n) +
                      record_head(6, n) + bytes(n) + record_head(9, n), zeros=n)


def indices_past_the_degrees(n):
    """One active slot and one term of degree 1, then 1 + n indices."""
    return both_forms(field(1, 1) + field(2, b"\x01") + field(4, packed_f64(0.0)) + field(10, 1) +
                      field(11, packed_f64(1.0)) + field(13, b"\x01") + record_head(12, n + 1), zeros=n + 1)


def unused_flag_row(n):
    """A layout-0 solution of no rows whose one constraint flag row holds n flags."""
    return both_forms(field(18, "Min") + record_head(16, n + 10) + record_head(1, n + 5) + record_head(1, n),
                      zeros=n)


def disagreeing_quadratic_lists(model):
    """Coefficients before their flags (past the margin of the compressed form), then one quadratic
    row, two row lengths and five entries: an expression, or a model's objective."""
    n = 300_000
    e = (field(5, n) + field(6, b"\x00") + field(9, b"\x01\x01") + record_head(4, 8 * n) + bytes(8 * n) +
         record_head(2, n) + bytes(n) + field(1, 0) + field(7, bytes(5)) + field(8, bytes(40)))
    return both_forms(field(1, e) + field(5, "Min") if model else e)


def record_past_its_message(where):
    """A model whose first objective, or first collection's left-hand side, holds a packed record
    that claims more than its message has, past the first window of the compressed form; then the
    constraints, and a second, empty objective or a second collection, which count."""
    x = field(1, 1) + field(2, b"\x01") + field(4, packed_f64(1.0))
    two = field(1, x) * 2 + field(2, packed_f64(1.0, 2.0)) + field(3, b"\x00\x00") + field(4, "<NN>") * 2
    env = field(2, 1) + field(3, b"\x00") + field(7, "x") + field(19, 1)
    overrun = record_head(4, 8 * 80_000 + 800) + bytes(8 * 80_000)
    if where == "objective":
        payload = field(1, field(1, 0) + overrun) + field(2, two) + field(3, env) + field(1, b"") + field(5, "Min")
    else:
        lhs = field(1, 1) + field(2, b"\x01") + overrun
        payload = (field(2, field(1, lhs) + field(2, packed_f64(1.0)) + field(3, b"\x00") + field(4, "<NN>")) +
                   field(2, two) + field(3, env) + field(5, "Min"))
    return both_forms(payload)


def copies_of_a_wide_side(copies, terms=20_000):
    """A collection of `copies` copies of one left-hand side of `terms` unit terms and no other list, stored and
    compressed by libzstd (to some 17 bytes a copy): every side is read, none is used."""
    side = field(1, terms) + field(2, b"\x01" * terms) + field(4, packed_f64(*[1.0] * terms))
    payload = field(1, side) * copies
    return layered(payload), compressed_blob(fuzz_wire.compress(payload, 3))


def name_underflow(message, name):
    return [DecodeError.__name__, f"{PROTO}{message}.{name}: buffer underflow"]


# (both forms of a blob, what each decoder raises: None when both forms
# decode to the same bytes); built in the test, read in a child under 1 GiB.
ALIKE_CASES = {
    "a model's name that declares a GiB": (
        lambda: both_forms(field(5, "Min") + record_head(4, GIB), zeros=8 * MIB),
        {"Model": name_underflow("SerModel", "name")}),
    "a model's name that declares 2^63 bytes": (
        lambda: both_forms(field(5, "Min") + record_head(4, 1 << 63), zeros=8 * MIB),
        {"Model": name_underflow("SerModel", "name")}),
    "an environment's name that declares a GiB": (
        lambda: both_forms(field(3, b"\x00") + record_head(7, GIB), zeros=8 * MIB),
        {"Environment": name_underflow("SerEnvironment", "binary_names")}),
    "a collection's name that declares a GiB": (
        lambda: both_forms(field(1, b"") + field(2, packed_f64(1.0)) + field(3, b"\x00") + record_head(4, GIB),
                           zeros=8 * MIB),
        {"Constraints": name_underflow("SerConstraints", "names")}),
    "quadratic rows listed with length 0": (
        lambda: zero_length_rows(1 << 20),
        {"Expression": expression_refused("lists a quadratic row without entries (row length 0 is 0)")}),
    "higher-order indices past the terms' degrees": (
        lambda: indices_past_the_degrees(1 << 24),
        {"Expression": expression_refused(f"holds {(1 << 24) + 1} higher-order indices but its term degrees "
                                          "sum to 1")}),
    "a layout-0 flag row that no row uses": (
        lambda: unused_flag_row(1 << 27), {"Solution": unused("constraints", 1, 0)}),
    "quadratic lists that disagree, coefficients before their flags": (
        lambda: disagreeing_quadratic_lists(model=False),
        {"Expression": expression_refused("lists 1 quadratic rows but 2 row lengths")}),
    "the same in a model's objective": (
        lambda: disagreeing_quadratic_lists(model=True),
        {"Model": expression_refused("lists 1 quadratic rows but 2 row lengths")}),
    "an objective's record past its message": (lambda: record_past_its_message("objective"), {"Model": None}),
    "a left-hand side's record past its message": (lambda: record_past_its_message("lhs"), {"Model": None}),
    "3,000 copies of a left-hand side of 20,000 terms": (lambda: copies_of_a_wide_side(3_000), {"Constraints": None}),
}


# (reader, payload): what is dropped changes nothing a reader sees, so the
# stored forms of small payloads like the ones above read the same.
DROPPED_ALIKE = {
    "an unknown field in a model's environment": (
        "model", field(5, "Min") + field(3, field(99, b"x" * 300) + field(2, 1) + field(3, b"\x00") + field(7, "x") +
                                     field(19, 1))),
    "empty names": (
        "environment",
        field(2, 2) + field(3, b"\x00\x01") + field(7, "a") + field(7, "") + field(7, "") + field(19, 2)),
    "empty constraint names": (
        "constraints", field(1, b"") + field(1, b"") + field(2, packed_f64(1.0, 2.0)) + field(3, b"\x00\x01") +
        field(4, "a") + field(4, "") + field(4, "")),
}


class TestDecodingHoldsWhatTheMessageCanUse:
    """A compressed payload holds, while it is decompressed and read, no
    more than what its message can use: fields its reader would skip or
    replace are dropped as they stream past, at every depth, and values that
    contradict each other are refused as soon as they arrive."""

    @pytest.mark.parametrize("case", list(HELD_CASES))
    def test_what_is_held(self, case):
        make, expected = HELD_CASES[case]
        blob = make()
        assert len(blob) < 70_000
        out = decode_in_child(blob, list(expected))
        assert out["raised"] == expected
        assert out["rise_kib"] < HELD_KIB

    @pytest.mark.parametrize("case", list(ALIKE_CASES))
    def test_stored_and_compressed_alike(self, case):
        make, expected = ALIKE_CASES[case]
        stored, compressed = make()
        outs = [decode_in_child(blob, list(expected)) for blob in (stored, compressed)]
        for out in outs:
            assert out["raised"] == expected
        assert outs[0]["read"] == outs[1]["read"]
        assert outs[0]["rise_kib"] < 100 * 1024
        assert outs[1]["rise_kib"] < HELD_KIB

    @pytest.mark.parametrize("case", list(DROPPED_ALIKE))
    def test_the_same_payloads_stored_read_alike(self, case):
        reader, payload = DROPPED_ALIKE[case]
        outcomes = outcomes_of_each_form(reader, payload)
        assert len(outcomes) == 1, outcomes


def each_form(payload):
    """`payload` stored, compressed, and compressed in frames that state its size."""
    return layered(payload), compressed_blob(zstd_frame(payload)), compressed_blob(zstd_frame(payload, stated=True))


def outcomes_of_each_form(reader, payload):
    """What `reader` makes of each form of `payload`: the stored bytes of what it reads, or the error it raises."""
    outcomes = set()
    for blob in each_form(payload):
        try:
            outcomes.add(("read", decode_as(reader, blob).encode(compress=False)))
        except (DecodeError, InternalPanicError) as err:
            outcomes.add((type(err).__name__, str(err)))
    return outcomes


def sizeable_model_payload():
    """The payload of a model whose fields run to about 1.5 MB."""
    m = Model("sizeable")
    xs = [m.add_variable(f"x{k}", Vtype.Integer if k % 2 else Vtype.Binary) for k in range(20_000)]
    e = 1.5 * xs[0]
    for k in range(1, len(xs)):
        e += 1.5 * xs[k] + 0.5 * xs[k - 1] * xs[k]
    m.objective = e
    for k in range(300):
        m.add_constraint(xs[k] + xs[k + 1] <= 1, f"c{k}")
    return payload_of(m.encode(compress=False))


@pytest.fixture(scope="module")
def sizeable():
    return sizeable_model_payload()


def spoiled(payload, how):
    """`payload` damaged past its first megabyte, or in its end."""
    at = 1_000_000
    if how == "zeros after it":
        return payload + bytes(300_000)
    if how == "a zero byte inside":
        return payload[:at] + b"\0" + payload[at:]
    if how == "wire type 7":
        return payload + b"\x0f"
    if how == "cut":
        return payload[:at]
    if how == "a record past the end":
        return payload + varint(2 << 3 | 2) + varint(1 << 30)
    if how == "an eleven-byte varint":
        return payload + varint(4 << 3) + b"\xff" * 10 + b"\x01"
    return payload + bytes([0x0c])  # an end-group key that closes nothing


SPOILS = ["zeros after it", "a zero byte inside", "wire type 7", "cut", "a record past the end",
          "an eleven-byte varint", "an end group"]


class TestCompressedAndStoredPayloadsFailAlike:
    """Whether a payload is stored or compressed, and whether the frames
    state its size or not, it fails with the same error: the one the reader
    of the whole payload gives."""

    @pytest.mark.parametrize("how", SPOILS)
    @pytest.mark.parametrize("reader", ["model", "environment", "constraints", "expression"])
    def test_same_error(self, sizeable, reader, how):
        payload = spoiled(sizeable, how)
        texts = set()
        for blob in each_form(payload):
            with pytest.raises(Exception) as info:
                decode_as(reader, blob)
            texts.add((type(info.value), str(info.value)))
        assert len(texts) == 1
        assert next(iter(texts))[0] in (DecodeError, InternalPanicError)

    def test_a_compressed_sound_payload_reads_back(self, sizeable):
        back = Model.decode(compressed_blob(zstd_frame(sizeable)))
        assert payload_of(back.encode(compress=False)) == sizeable


def records(payload):
    """The fields of a message whose fields are all records, each whole: [(number, bytes)]."""
    out, at = [], 0
    while at < len(payload):
        start = at
        key, at = read_varint(payload, at)
        length, at = read_varint(payload, at)
        at += length
        out.append((key >> 3, payload[start:at]))
    return out


def read_varint(data, at):
    value = shift = 0
    while True:
        byte = data[at]
        value |= (byte & 0x7F) << shift
        shift, at = shift + 7, at + 1
        if byte < 0x80:
            return value, at


def relaid_constraints(payload):
    """A collection payload with its other lists before its left-hand sides."""
    fields = records(payload)
    return b"".join([f for n, f in fields if n != 1] + [f for n, f in fields if n == 1])


def relaid(payload, how):
    """A model payload whose fields lie otherwise than the writer lays them."""
    fields = records(payload)
    if how == "fields reversed":
        return b"".join(f for _, f in reversed(fields))
    if how == "lists before the left-hand sides":
        out = b""
        for number, f in fields:
            if number == 2:
                _, at = read_varint(f, 0)
                _, at = read_varint(f, at)
                f = field(2, relaid_constraints(f[at:]))
            out += f
        return out
    if how == "an unknown field":
        return payload + field(9, 7)
    # a field given twice: the later one, empty, counts
    return payload + (field(1, b"") if how == "objective twice" else field(2, b""))


class TestPayloadsLaidOutOtherwise:
    """A compressed model is read as its pieces arrive whatever its layout,
    and reads as the stored one does."""

    @pytest.mark.parametrize("how", ["fields reversed", "lists before the left-hand sides", "an unknown field",
                                     "objective twice", "constraints twice"])
    def test_same_model(self, rich_model, how):
        payload = relaid(payload_of(rich_model.encode(compress=False)), how)
        stored, compressed = Model.decode(layered(payload)), Model.decode(compressed_blob(zstd_frame(payload)))
        assert stored.encode(compress=False) == compressed.encode(compress=False)
        assert stored.equal_contents(compressed)
        assert stored.equal_contents(rich_model) == (how in ("fields reversed", "lists before the left-hand sides",
                                                             "an unknown field"))


# (base margin, margin per input byte, largest record with a margin of its
# own, window piece, output per call): sizes far below the decoders' own, at
# which small payloads take the paths of large ones.
SMALL_SIZES = [(0, 0, 0, 1, 1), (64, 1, 16, 7, 3), (4096, 8, 64, 64, 64)]


class TestSmallWindowsAndMargins:
    """Whatever a decoder's window and margins, a payload reads as its stored
    form does: windows that end inside records, margins that run out,
    second passes (through the test hooks' decode_tuned)."""

    @pytest.mark.parametrize("sizes", SMALL_SIZES, ids=lambda s: "-".join(map(str, s)))
    @pytest.mark.parametrize("how", ["as written", "fields reversed", "lists before the left-hand sides",
                                     "objective twice"])
    def test_model(self, hooks, rich_model, how, sizes):
        payload = payload_of(rich_model.encode(compress=False))
        if how != "as written":
            payload = relaid(payload, how)
        stored = Model.decode(layered(payload)).encode(compress=False)
        for blob in (layered(payload), compressed_blob(zstd_frame(payload)), compressed_blob(
                fuzz_wire.compress(payload, 3))):
            assert hooks.decode_tuned("model", blob, None, *sizes).encode(compress=False) == stored

    @pytest.mark.parametrize("sizes", SMALL_SIZES, ids=lambda s: "-".join(map(str, s)))
    @pytest.mark.parametrize("distinct", [False, True], ids=["repeated", "distinct"])
    def test_collection(self, hooks, sizes, distinct):
        env = Environment()
        Variable("x", env=env)
        payload = relaid_constraints(tiny_constraints_payload(300, 200, distinct))
        stored = Constraints.decode(layered(payload), env).encode(compress=False)
        blob = compressed_blob(fuzz_wire.compress(payload, 3))
        assert hooks.decode_tuned("constraints", blob, env, *sizes).encode(compress=False) == stored

    @pytest.mark.parametrize("base_margin", [300, 1024])
    def test_sides_read_again_after_many_repeats(self, hooks, base_margin):
        # More than 65,536 repeats of a side, each a record of its own that
        # draws on the payload's margin, then a side that outgrows it: the
        # second pass reads every side again and holds what each uses.
        m = repeats_then_a_wide_side(70_000)
        for blob in (m.encode(compress=False), m.encode()):
            tuned = hooks.decode_tuned("model", blob, None, base_margin, 0, 0, 1 << 18, 1 << 20)
            assert tuned.equal_contents(m)

    @pytest.mark.parametrize("sizes", SMALL_SIZES, ids=lambda s: "-".join(map(str, s)))
    @pytest.mark.parametrize("case", ["an objective's record past its message",
                                      "quadratic lists that disagree, coefficients before their flags"])
    def test_refusals(self, hooks, case, sizes):
        (stored, compressed), expected = ALIKE_CASES[case][0](), ALIKE_CASES[case][1]
        kind = next(iter(expected)).lower()
        try:
            want = ("read", decode_as(kind, stored).encode(compress=False))
        except DecodeError as err:
            want = ("refused", str(err))
        try:
            got = ("read", hooks.decode_tuned(kind, compressed, Environment(), *sizes).encode(compress=False))
        except DecodeError as err:
            got = ("refused", str(err))
        assert got == want


def repeats_then_a_wide_side(repeats):
    """A model of `repeats` constraints on one side with a product of three variables, then one whose 200
    products of four hold more indices than a margin of some hundred bytes."""
    m = Model("repeats")
    xs = [m.add_variable(f"x{k}", Vtype.Integer, 0, 9) for k in range(40)]
    for k in range(repeats):
        m.add_constraint(xs[0] * xs[1] * xs[2] + xs[3] <= k % 5)
    wide = 0
    for k in range(200):
        wide += xs[k % 36] * xs[k % 36 + 1] * xs[(k // 36) % 36 + 2] * xs[39]
    m.add_constraint(wide <= 1)
    return m


def tiny_constraints_payload(count, listed, distinct=False):
    """A collection of `count` left-hand sides x (slot 0), or k·x for the k-th when `distinct`, whose
    other lists hold `listed` constraints (... <= i)."""
    def lhs(k):
        return field(1, 1) + field(2, b"\x01") + field(4, packed_f64(float(k + 1) if distinct else 1.0))
    sides = b"".join(field(1, lhs(k)) for k in range(count)) if distinct else field(1, lhs(0)) * count
    return (sides + field(2, packed_f64(*map(float, range(listed)))) + field(3, b"\x00" * listed) +
            field(4, "<NN>") * listed)


class TestManyTinyLeftHandSides:
    """Left-hand sides that would rebuild into far more than their bytes are
    only counted past a margin while a compressed collection streams in; a
    collection that uses them rebuilds them in a second pass."""

    @pytest.mark.parametrize("distinct", [False, True], ids=["repeated", "distinct"])
    @pytest.mark.parametrize("count, listed", [(150_000, 150_000), (150_000, 100), (100, 150_000)])
    def test_read_as_stored(self, count, listed, distinct):
        env = Environment()
        Variable("x", env=env)
        payload = tiny_constraints_payload(count, listed, distinct)
        stored = Constraints.decode(layered(payload), env)
        compressed = Constraints.decode(compressed_blob(zstd_frame(payload)), env)
        assert len(compressed) == min(count, listed)
        assert compressed.encode(compress=False) == stored.encode(compress=False)


def model_with_sides(count, side_of, rhs_of):
    """A model of 300 variables and `count` constraints side_of(xs, k) <= rhs_of(k)."""
    m = Model("sides")
    xs = [m.add_variable(f"x{k}", Vtype.Integer, 0, 9) for k in range(300)]
    for k in range(count):
        m.add_constraint(side_of(xs, k) <= rhs_of(k))
    return m


# Left-hand sides as models hold them: all distinct, one side over and over,
# a cycle of a few hundred sides (the same resources in every period), and
# the same constraints over and over: (side, right-hand side, count).
SIDE_SHAPES = {
    "distinct": (lambda xs, k: xs[k % 300] + (k // 300 + 1) * xs[(k * 7 + 1) % 300], lambda k: k, 20_000),
    "one side": (lambda xs, k: xs[0], lambda k: k, 20_000),
    "a cycle of 100": (lambda xs, k: xs[k % 100] + 2 * xs[(k * 7) % 100], lambda k: k, 20_000),
    "a cycle of 300 with products": (lambda xs, k: xs[k % 300] * xs[(k * 3 + 1) % 300] + xs[k % 50], lambda k: k % 7,
                                     20_000),
    "the same 100 constraints": (lambda xs, k: xs[k % 100] + 2 * xs[(k * 7) % 100], lambda k: 1, 200_000),
}


def shuffled_sides(seed):
    """2,000 constraints whose sides come from a pool of a few, in runs, cycles broken here and there, and at random."""
    rng = random.Random(seed)
    pool = rng.choice([3, 40, 500])
    picks = []
    while len(picks) < 2_000:
        how = rng.randrange(3)
        if how == 0:
            picks += [rng.randrange(pool)] * rng.randint(1, 20)
        elif how == 1:
            period = rng.randint(2, 60)
            start = rng.randrange(pool)
            picks += [(start + k % period) % pool for k in range(rng.randint(1, 300))]
        else:
            picks += [rng.randrange(pool) for _ in range(rng.randint(1, 50))]
    return picks


def stepping_terms_model(seed):
    """An objective of quadratic rows and higher-order terms whose neighbours,
    coefficients and indices step evenly for a while, then break, or are random."""
    rng = random.Random(seed)
    m = Model("stepping")
    xs = [m.add_variable(f"x{k}") for k in range(120)]
    e = 0.5 * xs[0]
    for row in range(rng.randint(1, 60)):
        weight = rng.choice([1.0, -2.5, 0.125]) if rng.random() < 0.7 else None
        for col in range(row + 1, 120, rng.choice([1, 1, 2, 3])):
            if rng.random() < 0.03:
                continue
            e += (weight if weight is not None else rng.uniform(-1, 1)) * xs[row] * xs[col]
    for _ in range(rng.randint(0, 40)):
        degree = rng.randint(3, 30)
        start = rng.randrange(120 - degree)
        term = [xs[start + k] for k in range(degree)] if rng.random() < 0.6 else rng.sample(xs, degree)
        product = term[0] * term[1]
        for x in term[2:]:
            product = product * x
        e += product
    m.objective = e
    return m


class TestWhenASecondPassComes:
    """A blob that encode() writes decodes to its model. Its stored form is
    read once: past a bound, a collection keeps its left-hand sides where
    their records lie and rebuilds those it uses. A compressed one is
    decompressed a second time when the lists that come before the lists
    that bound them outgrow the margin."""

    @pytest.mark.parametrize("shape", list(SIDE_SHAPES))
    def test_side_shapes(self, hooks, shape):
        side_of, rhs_of, count = SIDE_SHAPES[shape]
        m = model_with_sides(count, side_of, rhs_of)
        stored, compressed = m.encode(compress=False), m.encode()
        assert hooks.model_decode_passes(stored) == 1
        # 200,000 sides of two terms hold more than 16 MiB and 64 bytes per compressed byte
        assert hooks.model_decode_passes(compressed) == (2 if count > 100_000 else 1)
        for blob in (stored, compressed):
            assert Model.decode(blob).equal_contents(m)

    def test_a_dense_qubo_of_unit_weights(self, hooks):
        m = QuboTranslator.to_ek(np.triu(np.ones((1000, 1000)), 1))
        blob = m.encode()
        assert len(blob) < 12_000
        assert hooks.model_decode_passes(blob) == 1
        assert Model.decode(blob).equal_contents(m)

    @pytest.mark.parametrize("seed", range(8))
    def test_entries_and_indices_past_a_small_margin_come_back(self, hooks, seed):
        # Under a margin of 4 KiB for the whole payload, entries and indices
        # outgrow it before the row lengths and degrees that bound them.
        m = stepping_terms_model(seed)
        blob = m.encode()
        tuned = hooks.decode_tuned("model", blob, None, 4096, 0, 0, 1 << 18, 1 << 20)
        assert tuned.equal_contents(m)
        assert Model.decode(blob).equal_contents(m)

    @pytest.mark.parametrize("seed", range(6))
    def test_repeated_sides_come_back_in_their_places(self, seed):
        picks = shuffled_sides(seed)
        m = model_with_sides(len(picks), lambda xs, k: xs[picks[k] % 300] + (picks[k] // 300 + 1) * xs[7], lambda k: k)
        for blob in (m.encode(compress=False), m.encode()):
            assert Model.decode(blob).equal_contents(m)


def zstd_compressed(payload):
    """The blob that encode() writes for `payload`, compressed by libzstd."""
    return compressed_blob(fuzz_wire.compress(payload, 3))


class TestDamagedCompressedBlobsFailAsStored:
    """Past the left-hand sides that a first pass holds, a damaged blob is
    refused with the error its stored form gives, once its lists are read."""

    def test_a_model_whose_sense_is_damaged(self):
        m = Model("big")
        x = m.add_variable("x")
        for i in range(150_000):
            m.add_constraint((i + 1) * x <= i)
        payload = payload_of(m.encode(compress=False))
        assert payload.count(b"Minimize") == 1
        damaged = payload.replace(b"Minimize", b"Minimizx")
        for blob in (layered(damaged), zstd_compressed(damaged)):
            with pytest.raises(DecodeError, match="^decoding failed: Matching variant not found$"):
                Model.decode(blob)
        assert Model.decode(zstd_compressed(payload)).equal_contents(m)

    def test_a_collection_whose_last_name_is_empty(self):
        env = Environment()
        Variable("x", env=env)
        payload = tiny_constraints_payload(150_000, 150_000, distinct=True)
        assert payload.endswith(field(4, "<NN>"))
        damaged = payload[:-len(field(4, "<NN>"))] + field(4, "")
        for blob in (layered(damaged), zstd_compressed(damaged)):
            with pytest.raises(DecodeError, match="^decoding failed: constraint names cannot be empty strings$"):
                Constraints.decode(blob, env)


class TestPayloadsEndingInALeftHandSide:
    """A left-hand side whose record ends the payload is taken like the
    others: the collection reads as the stored one does."""

    def test_same_collection(self, rich_model):
        relaid = relaid_constraints(payload_of(rich_model.constraints.encode(compress=False)))
        env = rich_model.environment
        stored = Constraints.decode(layered(relaid), env)
        compressed = Constraints.decode(compressed_blob(zstd_frame(relaid)), env)
        assert compressed.equal_contents(stored) and compressed.equal_contents(rich_model.constraints)


def integer_environment(n, values_first):
    """An environment payload of n Integer variables v0, v1, ... with lower
    bounds 0, 1, ...; the flags and bounds before the ids when `values_first`."""
    ids = field(5, b"".join(varint(i) for i in range(n)))
    names = b"".join(field(9, f"v{i}") for i in range(n))
    bounds = field(11, b"\x01" * n) + field(12, b"\x00" * n) + field(13, packed_f64(*map(float, range(n))))
    return field(2, n) + (bounds + ids + names if values_first else ids + names + bounds)


# (reader, payload): lists whose elements past what the others justify run
# past a MiB as they arrive; some are used after all, some hold what their
# reader refuses further on.
UNUSED_ELEMENTS = {
    "bounds before their ids": ("environment", lambda: integer_environment(140_000, True)),
    "lists before the left-hand sides": (
        "constraints", lambda: relaid_constraints(tiny_constraints_payload(150_000, 150_000))),
    "comparators past three constraints": (
        "constraints", lambda: tiny_constraints_payload(3, 3)[:-18] + field(3, bytes(2 * MIB)) + field(4, "<NN>") * 3),
    "a varint of eleven bytes far past the constraints": (
        "constraints", lambda: tiny_constraints_payload(3, 3) + field(3, bytes(2 * MIB) + b"\x80" * 10 + b"\x01")),
    "a varint cut by the end of comparators far past the constraints": (
        "constraints", lambda: tiny_constraints_payload(3, 3) + field(3, bytes(2 * MIB) + b"\x80\x80")),
    "a double cut by the end of right-hand sides far past the constraints": (
        "constraints", lambda: tiny_constraints_payload(3, 3) + field(2, bytes(2 * MIB + 3))),
    "a name that is no UTF-8 far past its ids": (
        "environment", lambda: field(3, b"\x00") + field(7, "a") + field(7, "b") * 600_000 + field(7, b"\xff")),
    "names far past their ids": (
        "environment", lambda: field(3, b"\x00") + field(7, "a") + field(7, "b") * 600_000),
    "bound flags cut by the end far past their ids": (
        "environment", lambda: integer_environment(2, False) + field(11, bytes(2 * MIB) + b"\x80")),
    "left-hand sides past the constraints in a model read whole": (
        "model", lambda: field(2, tiny_constraints_payload(200_000, 2)) + field(1, b"") + field(5, "Min") +
        field(2, tiny_constraints_payload(200_000, 2))),
}


class TestUnusedListElements:
    """Elements of a list past what the lists that bound it justify are
    counted, not held, while a compressed payload streams in; a message that
    uses them after all is followed again, holding them. Either way it reads
    as the stored payload does, damaged elements included."""

    @pytest.mark.parametrize("case", list(UNUSED_ELEMENTS))
    def test_read_as_stored(self, case):
        reader, make = UNUSED_ELEMENTS[case]
        outcomes = outcomes_of_each_form(reader, make())
        assert len(outcomes) == 1, {kind: text for kind, text in outcomes if kind != "read"}


class TestDecodedIntoAnEnvironmentLackingItsVariables:
    """An expression decoded into an environment without its variables is
    kept (the caller may add them afterwards). Its text meets the missing
    slot as a fatal error that is raised once every lock is released, so the
    environment and a model holding the expression stay usable."""

    @staticmethod
    def decoded():
        source = Environment()
        z = [Variable(f"z{i}", env=source) for i in range(5)]
        env = Environment()
        a, b = Variable("a", env=env), Variable("b", env=env)
        return Expression.decode((3 * z[4] + z[1] * z[3]).encode(), env), env, a, b

    @staticmethod
    def missing(index):
        return f"internal panic: variable slot: index out of bounds: the len is 2 but the index is {index}"

    def test_text_raises_and_the_environment_stays_usable(self):
        e, env, a, b = self.decoded()
        for text, index in ((str, 3), (repr, 4)):
            with pytest.raises(InternalPanicError) as info:
                text(e)
            assert str(info.value) == self.missing(index)
        assert a.name == "a" and str(a + b) == "a + b"
        for name in "cde":
            Variable(name, env=env)
        assert str(e) == "b * d + 3 * e"

    def test_a_model_holding_it_stays_usable(self):
        e, env, a, b = self.decoded()
        model = Model(env=env)
        model.objective = e
        for text, index in ((lambda: str(model.objective), 3), (lambda: repr(model.objective), 4),
                            (lambda: str(model), 3), (lambda: repr(model), 4)):
            with pytest.raises(InternalPanicError) as info:
                text()
            assert str(info.value) == self.missing(index)
        assert model.name == "unnamed" and a.name == "a"
        model.add_constraint(a + b <= 1, "cap")
        for name in "cde":
            Variable(name, env=env)
        assert str(model) == "Model: unnamed\nMinimize\n  b * d + 3 * e\nSubject To\n  cap: a + b <= 1\nBinary\n  a b c d e"

    @pytest.mark.parametrize("product", [
        lambda e, m, a: m.objective * m.objective,
        lambda e, m, a: m.objective * a,
        lambda e, m, a: a * m.objective,
        lambda e, m, a: m.objective ** 3,
        lambda e, m, a: e * m.objective,
        lambda e, m, a: e * e,
        lambda e, m, a: m.objective.__imul__(a),
        lambda e, m, a: e.__imul__(e),
        lambda e, m, a: m.substitute(m.get_variable("b"), m.objective * 1),
    ], ids=["view*view", "view*var", "var*view", "view**3", "owned*view", "owned*owned", "view*=var",
            "owned*=owned", "substitute"])
    def test_a_product_raises_and_the_model_stays_usable(self, product):
        # the reductions of a product read types; the missing slot 3 (z3)
        # is met first (substituting b multiplies the replacement by z3)
        e, env, a, b = self.decoded()
        model = Model(env=env)
        model.objective = e
        with pytest.raises(InternalPanicError) as info:
            product(e, model, a)
        assert str(info.value) == self.missing(3)
        assert model.name == "unnamed" and a.name == "a" and str(a + b) == "a + b"
        assert model.objective.num_variables == 3
        for name in "cde":
            Variable(name, env=env)
        assert str(model.objective * a) == "a * b * d + 3 * a * e"
