"""Blobs of environments: encode/serialize, decode/deserialize, the layers
around the payload, the environment message and robustness against damage.

An independent reader checks the bytes: the message definitions in
src/serialization/proto are compiled with protoc (grpcio-tools) at test time
and read or written with the protobuf package.
"""

import importlib.util
import pathlib
import random
import struct

import numpy as np
import pytest

from orvane._core import Bounds, Environment, Unbounded, Variable, Vtype
from orvane._core.errors import DecodeError, InternalPanicError, VariableNotExistingError

PROTO_DIR = pathlib.Path(__file__).resolve().parent.parent / "src" / "serialization" / "proto"
ZSTD_MAGIC = bytes.fromhex("28b52ffd")


def env_id(env):
    return int(str(env).split("\n")[0].split()[1])


def layered(payload):
    """payload in an uncompressed compression layer and an envelope of version 0."""
    def record(number, data):
        return bytes([number << 3 | 2]) + varint(len(data)) + data
    return record(2, record(2, payload)) if payload else b""


def varint(n):
    out = bytearray()
    while n >= 0x80:
        out.append(n & 0x7F | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)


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


@pytest.fixture
def sample_env(hooks):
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


# ---------------------------------------------------------------- round trips


class TestRoundTrip:
    @pytest.mark.parametrize("kwargs", [{}, {"compress": False}, {"compress": True, "level": 19}, {"level": -5}])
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


# ---------------------------------------------------------------- exact bytes


class TestBytes:
    def test_empty_environment_is_the_empty_blob(self):
        assert Environment().encode(compress=False) == b""
        back = Environment.decode(b"")
        assert names(back) == []
        assert Environment().equal_contents(back)

    def test_compressed_blob_layers(self):
        blob = Environment().encode()
        # envelope (version 0 not written), then the compression layer with
        # compressed = true and a zstd frame
        assert blob[0] == 0x12 and blob[1] == len(blob) - 2
        assert blob[2:5] == bytes([0x08, 0x01, 0x12])
        assert blob[6:10] == ZSTD_MAGIC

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

    @pytest.mark.parametrize(
        "kwargs, same_as",
        [
            ({"compress": None}, {"compress": False}),
            ({"compress": None, "level": 22}, {"compress": False, "level": 1}),
            ({"compress": np.bool_(False)}, {"compress": False}),
            ({"level": None}, {}),
            ({"compress": True, "level": 3}, {}),
            ({"compress": np.bool_(True)}, {}),
            ((True, 3), {}),
        ],
    )
    def test_equivalent_arguments_give_the_same_bytes(self, sample_env, kwargs, same_as):
        given = sample_env.encode(*kwargs) if isinstance(kwargs, tuple) else sample_env.encode(**kwargs)
        assert given == sample_env.encode(**same_as)

    def test_bare_payload_without_layers_is_read(self):
        # field 2 as a varint: neither an envelope nor a compression layer
        payload = bytes.fromhex("1a0100" "3a0178" "1001")
        back = Environment.decode(payload)
        assert names(back) == ["x"]


# ---------------------------------------------------------------- argument layer


class TestArguments:
    def test_signatures_and_docs(self):
        assert Environment.encode.__text_signature__ == "($self, compress=True, level=3)"
        assert Environment.serialize.__text_signature__ == "($self, compress=True, level=3)"
        assert Environment.decode.__text_signature__ == "($cls, data)"
        assert Environment.deserialize.__text_signature__ == "($cls, data)"
        assert Environment.encode.__doc__.startswith("Serialize the environment into a compact binary format.")
        assert Environment.serialize.__doc__.startswith("Alias for `encode()`.")
        assert Environment.deserialize.__doc__.startswith("Alias for `decode()`.")

    @pytest.mark.parametrize(
        "call, exc, message",
        [
            (lambda e: e.encode(compress=1), TypeError, "argument 'compress': "),
            (lambda e: e.encode(compress="yes"), TypeError, "argument 'compress': "),
            (lambda e: e.serialize(level="3"), TypeError, "argument 'level': "),
            (lambda e: e.encode(level=1.0), TypeError, "argument 'level': "),
            (lambda e: e.encode(level=2**40), OverflowError, None),
            (lambda e: e.encode(level=-(2**31) - 1), OverflowError, None),
            (lambda e: e.encode(True, 3, 4), TypeError, None),
            (lambda e: e.encode(True, compress=True), TypeError, None),
            (lambda e: e.encode(zip=True), TypeError, None),
            (lambda e: Environment.decode(bytearray(b"")), TypeError, "argument 'data': "),
            (lambda e: Environment.deserialize(memoryview(b"")), TypeError, "argument 'data': "),
            (lambda e: Environment.decode("text"), TypeError, "argument 'data': "),
            (lambda e: Environment.decode(), TypeError, None),
            (lambda e: Environment.decode(b"", b""), TypeError, None),
        ],
    )
    def test_refused_arguments(self, call, exc, message):
        with pytest.raises(exc) as info:
            call(Environment())
        assert type(info.value) is exc
        if message is not None:
            assert str(info.value).startswith(message)

    def test_bytes_subclass_is_accepted(self, sample_env):
        class Blob(bytes):
            pass

        assert Environment.decode(Blob(sample_env.encode())).equal_contents(sample_env)

    def test_level_bounds_are_accepted(self, sample_env):
        for level in (2**31 - 1, -(2**31)):
            assert Environment.decode(sample_env.encode(level=level)).equal_contents(sample_env)


# ---------------------------------------------------------------- decode failures


def crafted(**fields):
    """An uncompressed blob around a SerEnvironment written by hand: f<N>=int
    is a varint field, bytes one record (a packed list), a list of str one
    record per text."""
    out = b""
    for key, value in sorted(fields.items(), key=lambda kv: int(kv[0][1:])):
        n = int(key[1:])
        if isinstance(value, int):
            out += varint(n << 3) + varint(value)
            continue
        for data in [value] if isinstance(value, bytes) else [t.encode() for t in value]:
            out += varint(n << 3 | 2) + varint(len(data)) + data
    return layered(out)


class TestDecodeFailures:
    @pytest.mark.parametrize(
        "blob, exc, message",
        [
            (b"\x08\x02", InternalPanicError, "internal panic: unkown version"),
            (b"\x08\x07\x12\x00", InternalPanicError, "internal panic: unkown version"),
            (b"\x12\x07\x08\x01\x12\x03abc", OSError, "Unknown frame descriptor"),
            (b"\x12\x02\x08\x01", OSError, "incomplete frame"),
            (layered(bytes.fromhex("3a0578")), DecodeError,
             "decoding failed: failed to decode Protobuf message: SerEnvironment.binary_names: buffer underflow"),
            (layered(bytes.fromhex("1a02")), DecodeError,
             "decoding failed: failed to decode Protobuf message: SerEnvironment.binary: buffer underflow"),
            (layered(bytes.fromhex("1101")), DecodeError,
             "decoding failed: failed to decode Protobuf message: "
             "SerEnvironment.varcount: invalid wire type: SixtyFourBit (expected Varint)"),
            (layered(bytes.fromhex("3a01ff")), DecodeError,
             "decoding failed: failed to decode Protobuf message: "
             "SerEnvironment.binary_names: invalid string value: data is not UTF-8 encoded"),
            # field 7 shorter than field 3: the first Binary variable without a name
            (crafted(f2=2, f3=bytes([0, 1]), f7=["a"]), InternalPanicError,
             "internal panic: index out of bounds: the len is 1 but the index is 1"),
            (crafted(f2=1, f20=bytes([4])), InternalPanicError,
             "internal panic: index out of bounds: the len is 1 but the index is 4"),
            (crafted(f2=1, f5=bytes([0]), f9=["n"], f11=bytes([1])), InternalPanicError,
             "internal panic: index out of bounds: the len is 0 but the index is 0"),
            (crafted(f2=2, f3=bytes([0, 0]), f7=["a", "b"]), DecodeError,
             "decoding failed: environment message describes slot 0 twice"),
            (crafted(f2=2, f3=bytes([0, 1]), f7=["a", "a"]), DecodeError,
             "decoding failed: environment message gives the name 'a' to two variables"),
            (crafted(f2=1, f19=2**40, f3=bytes([0]), f7=["a"]), DecodeError,
             "decoding failed: environment slot count 1099511627776 differs from the number of slots described (1)"),
            (crafted(f2=5, f3=bytes([0]), f7=["a"]), DecodeError,
             "decoding failed: environment slot count 5 differs from the number of slots described (1)"),
        ],
    )
    def test_failures(self, blob, exc, message):
        with pytest.raises(exc) as info:
            Environment.decode(blob)
        assert type(info.value) is exc
        assert str(info.value) == message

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
        back = Environment.decode(crafted(f2=3, f3=bytes([0, 1, 2]), f7=["a", "b", "c"]))
        assert names(back) == ["a", "b", "c"]
        assert Variable("d", env=back).id == 3


# ---------------------------------------------------------------- independent reader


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


class TestIndependentReader:
    def unwrap(self, pb, blob):
        envelope, messages = pb
        versioned = envelope.SerVersioned.FromString(blob)
        assert versioned.version == 0
        compressed = envelope.SerCompressed.FromString(versioned.data)
        assert not compressed.compressed
        return messages.SerEnvironment.FromString(compressed.data)

    def test_protobuf_reads_our_bytes(self, pb, sample_env):
        m = self.unwrap(pb, sample_env.encode(compress=False))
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

    def test_our_bytes_are_protobufs_canonical_form(self, pb, sample_env):
        envelope, _ = pb
        blob = sample_env.encode(compress=False)
        m = self.unwrap(pb, blob)
        layer = envelope.SerCompressed(data=m.SerializeToString()).SerializeToString()
        assert envelope.SerVersioned(data=layer).SerializeToString() == blob

    def test_we_read_protobufs_bytes(self, pb):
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

    def test_version_one_envelope_is_read_too(self, pb, sample_env):
        envelope, _ = pb
        versioned = envelope.SerVersioned.FromString(sample_env.encode())
        versioned.version = 1
        assert Environment.decode(versioned.SerializeToString()).equal_contents(sample_env)


# ---------------------------------------------------------------- damaged blobs


class TestDamagedBlobs:
    def test_mutated_blobs_decode_or_raise(self, pb, sample_env):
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
            blob = bytearray(rng.choice(seeds))
            for _ in range(rng.randint(1, 3)):
                kind = rng.randrange(5)
                pos = rng.randrange(len(blob) + 1)
                if kind == 0 and blob:
                    blob[pos % len(blob)] ^= 1 << rng.randrange(8)
                elif kind == 1:
                    del blob[pos:]
                elif kind == 2:
                    other = rng.choice(seeds)
                    blob = blob[:pos] + other[rng.randrange(len(other) + 1):]
                elif kind == 3:
                    blob[pos:pos] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 4)))
                elif blob:
                    blob[pos % len(blob)] = rng.choice([0x00, 0x7F, 0x80, 0xFF])
            try:
                env = Environment.decode(bytes(blob))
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
