"""Solution blobs: encode/serialize, decode/deserialize, the solution
messages of both layouts, the timing inside them, and robustness against
damage.

An independent reader and writer checks the bytes: the message definitions
in src/serialization/proto are compiled with protoc (grpcio-tools) at test
time and used through the protobuf package. Version-0 blobs are only read by
the module, so the tests build them with protobuf; compressed ones get a zstd
frame of raw blocks, which the module's decompressor reads like any other.
"""

import importlib.util
import math
import pathlib
import random
import re
import struct

import pytest

from orvane._core import Environment, Model, Sense, Solution, Timer, Variable, Vtype
from orvane._core.errors import ComputationError, DecodeError, InternalPanicError
from wire_bytes import varint

PROTO_DIR = pathlib.Path(__file__).resolve().parent.parent / "src" / "serialization" / "proto"
ZSTD_MAGIC = bytes.fromhex("28b52ffd")


@pytest.fixture(scope="module")
def pb(tmp_path_factory):
    from grpc_tools import protoc

    out_dir = tmp_path_factory.mktemp("solution_proto")
    files = ["envelope.proto", "messages.proto", "solution_v0.proto", "solution_v1.proto"]
    assert protoc.main(["protoc", f"-I{PROTO_DIR}", f"--python_out={out_dir}", *files]) == 0
    modules = {}
    for name in ("envelope_pb2", "messages_pb2", "solution_v0_pb2", "solution_v1_pb2"):
        found = importlib.util.spec_from_file_location(f"orvane_solution_test_{name}", out_dir / f"{name}.py")
        module = importlib.util.module_from_spec(found)
        found.loader.exec_module(module)
        modules[name] = module
    return modules


# ---------------------------------------------------------------- helpers


def zstd_raw_frame(data):
    """A zstd frame holding `data` in raw (stored) blocks."""
    frame = ZSTD_MAGIC + bytes([0xA0]) + struct.pack("<I", len(data))  # single segment, 4-byte content size
    chunks = [data[i:i + 65536] for i in range(0, len(data), 65536)] or [b""]
    for i, chunk in enumerate(chunks):
        last = i == len(chunks) - 1
        frame += (int(last) | (len(chunk) << 3)).to_bytes(3, "little") + chunk
    return frame


def blob(pb, payload, version, compressed=False):
    """A payload in both layers, as a writer of that version would store it."""
    envelope = pb["envelope_pb2"]
    data = zstd_raw_frame(payload) if compressed else payload
    layer = envelope.SerCompressed(compressed=compressed, data=data).SerializeToString()
    return envelope.SerVersioned(version=version, data=layer).SerializeToString()


def decode(pb, message, version=1, compressed=False):
    return Solution.decode(blob(pb, message.SerializeToString(), version, compressed))


def payload_of(pb, data):
    """The payload of an uncompressed blob of version 1."""
    envelope = pb["envelope_pb2"]
    versioned = envelope.SerVersioned.FromString(data)
    compressed = envelope.SerCompressed.FromString(versioned.data)
    assert versioned.version == 1 and not compressed.compressed
    return compressed.data


def v1_message(pb, solution):
    return pb["solution_v1_pb2"].SerSolution.FromString(payload_of(pb, solution.encode(compress=False)))


def bits(*flags):
    """A bit stream, least significant bit first."""
    out = bytearray((len(flags) + 7) // 8)
    for k, f in enumerate(flags):
        out[k // 8] |= int(bool(f)) << (k % 8)
    return bytes(out)


def debug_text(s):
    """The one-line debug text of a solution with rows, from the multi-line
    debug text of its first row's view."""
    text = repr(s[0])
    text = re.sub(r",\n\s*\}", " }", text)
    text = re.sub(r",\n\s*([\]\)])", r"\1", text)
    text = re.sub(r"\{\n\s*", "{ ", text)
    text = re.sub(r"([\[\(])\n\s*", r"\1", text)
    text = re.sub(r",\n\s*", ", ", text)
    head, tail = "ResultView { sol: ", ", idx: 0 }"
    assert text.startswith(head) and text.endswith(tail)
    return text[len(head):-len(tail)]


def flags_of(s):
    return ([None if r.constraints is None else r.constraints.tolist() for r in s],
            [None if r.variable_bounds is None else r.variable_bounds.tolist() for r in s],
            [r.feasible for r in s])


def solution_a(**more):
    """Solution A of the table examples; its feasibility comes from flag rows
    here, since a blob keeps feasibility only through them."""
    return Solution._build(
        [Vtype.Binary, Vtype.Integer, Vtype.Real], ["x", "y", "z"],
        binary_cols=[[1, 0, 1]], int_cols=[[3, -12, 7]], real_cols=[[0.25, 1.5, 2.0]],
        counts=[1, 3, 2], obj_values=[2.5, -1.0, 0.0], feasible=[True, False, True],
        constraints=[[True], [False], [True]], variable_bounds=[[True] * 3] * 3, **more)


def mixed_solution(timing=None):
    return Solution._build(
        [Vtype.Spin, Vtype.Integer, Vtype.Binary, Vtype.Real, Vtype.Spin], ["s", "n", "b", "r", "t"],
        spin_cols=[[-1, 1, 1, -1], [1, 1, -1, -1]], int_cols=[[-(2**63), -5, 0, 2**63 - 1]],
        binary_cols=[[0, 1, 1, 0]], real_cols=[[-0.0, 1e-300, math.inf, -2.5]],
        counts=[1, 0, 2**64 - 1, 7], raw_energies=[1.5, -2.0, 0.0, 3.0], obj_values=[0.5, 1.0, -1.0, 2.0],
        constraints=[[True, False], [True, True], [False, False], [True, True]],
        variable_bounds=[[True] * 5, [True] * 5, [False] * 5, [True] * 5],
        feasible=[False, True, False, True], timing=timing, sense=Sense.Max)


ENCODE_ARGUMENTS = [{}, {"compress": False}, {"compress": True, "level": 1}, {"level": 19},
                    {"compress": None, "level": None}]


# ---------------------------------------------------------------- members


class TestMembers:
    def test_signatures_and_docs(self):
        assert Solution.encode.__text_signature__ == "($self, compress=True, level=3)"
        assert Solution.serialize.__text_signature__ == "($self, compress=True, level=3)"
        assert Solution.decode.__text_signature__ == "($cls, data)"
        assert Solution.deserialize.__text_signature__ == "($cls, data)"
        assert Solution.encode.__doc__.startswith("Serialize the solution into a compact binary format.\n")
        assert Solution.decode.__doc__.startswith("Reconstruct a solution object from binary data.\n")
        assert Solution.serialize.__doc__.startswith("Alias for `encode()`.")
        assert Solution.deserialize.__doc__.startswith("Alias for `decode()`.")

    def test_golden_bytes(self):
        assert Solution._build([Vtype.Binary], ["x"], binary_cols=[[1, 0]]).encode(compress=False) == bytes.fromhex(
            "08 01 12 1d 12 1b 08 02 12 01 78 1a 08 4d 69 6e 69 6d 69 7a 65 2a 01 00 32 01 01 38 01 62 02 01 01")
        assert Solution._build([]).encode(compress=False) == bytes.fromhex(
            "08 01 12 0c 12 0a 1a 08 4d 69 6e 69 6d 69 7a 65")

    @pytest.mark.parametrize("kwargs", ENCODE_ARGUMENTS)
    @pytest.mark.parametrize("make", [solution_a, mixed_solution, lambda: Solution._build([])])
    def test_round_trips(self, make, kwargs):
        s = make()
        back = Solution.decode(s.encode(**kwargs))
        assert back == s and back is not s
        assert back.sense == s.sense
        assert back.encode(compress=False) == s.encode(compress=False)
        assert flags_of(back) == flags_of(s)

    def test_feasibility_without_flags_is_not_kept(self):
        plain = dict(binary_cols=[[1, 0, 1]], int_cols=[[3, -12, 7]], real_cols=[[0.25, 1.5, 2.0]],
                     counts=[1, 3, 2], obj_values=[2.5, -1.0, 0.0])
        types = [Vtype.Binary, Vtype.Integer, Vtype.Real]
        a = Solution._build(types, ["x", "y", "z"], feasible=[True, False, True], **plain)
        assert Solution.decode(a.encode()) == Solution._build(types, ["x", "y", "z"], **plain)

    def test_compressed_layers(self, pb):
        envelope = pb["envelope_pb2"]
        versioned = envelope.SerVersioned.FromString(mixed_solution().encode())
        layer = envelope.SerCompressed.FromString(versioned.data)
        assert versioned.version == 1 and layer.compressed and layer.data.startswith(ZSTD_MAGIC)

    def test_argument_layer(self):
        s = solution_a()
        assert s.encode(compress=None) == s.encode(compress=False) == s.serialize(False)
        # compressed bytes are only ever read back, never compared
        for data in (s.encode(level=None), s.serialize(), s.encode(True, 3), s.serialize(level=22)):
            assert ZSTD_MAGIC in data and Solution.decode(data) == s
        with pytest.raises(TypeError, match="^argument 'compress': "):
            s.encode(compress=1)
        with pytest.raises(OverflowError):
            s.encode(level=2**40)
        with pytest.raises(TypeError, match="^argument 'data': "):
            Solution.decode(bytearray(s.encode()))
        with pytest.raises(TypeError, match="^argument 'data': "):
            Solution.deserialize(memoryview(s.encode()))
        with pytest.raises(TypeError):
            Solution.decode()

        class Blob(bytes):
            pass

        assert Solution.deserialize(Blob(s.encode())) == s

    def test_encode_holds_the_lock(self, hooks):
        s = solution_a()
        with pytest.raises(InternalPanicError, match="WouldBlock$"):
            hooks.with_solution_locked(s, lambda: s.encode())
        assert Solution.decode(s.encode()) == s

    @pytest.mark.parametrize("data, exc, text", [
        (b"\x08\x02", InternalPanicError, "internal panic: unkown version"),
        (b"\x12\x07\x08\x01\x12\x03abc", OSError, "Unknown frame descriptor"),
        (b"\x12\x02\x08\x01", OSError, "incomplete frame"),
    ])
    def test_layer_failures(self, data, exc, text):
        with pytest.raises(exc) as info:
            Solution.decode(data)
        assert type(info.value) is exc and str(info.value) == text

    def test_the_envelope_version_picks_the_reader(self, pb):
        # Field 2 as a varint is sample_len to the version-0 reader and a
        # broken variable_names record to the version-1 reader; the input is no
        # envelope either, so on its own it is read in the newest layout.
        payload = bytes.fromhex("10 00 92 01 03 4d 61 78")
        v0 = Solution.decode(blob(pb, payload, 0))
        assert len(v0) == 0 and v0.sense == Sense.Max
        broken = ("decoding failed: failed to decode Protobuf message: SerSolution.variable_names: invalid wire type: "
                  "Varint (expected LengthDelimited)")
        for data in (blob(pb, payload, 1), payload):
            with pytest.raises(DecodeError) as info:
                Solution.decode(data)
            assert str(info.value) == broken

    def test_empty_input_is_an_empty_version_zero_payload(self):
        s = Solution.decode(b"")
        assert len(s) == 0 and s.sense == Sense.Min and s.variable_names == [] and s.obj_values.tolist() == []


# ---------------------------------------------------------------- layout 1


RICH_DEBUG = (
    "Solution { samples: [Binary(ColElement { varid: VarId(0), data: [1, 0, 1] }), "
    "Spin(ColElement { varid: VarId(1), data: [-1, 1, 1] }), "
    "Integer(ColElement { varid: VarId(2), data: [-7, 0, 9223372036854775807] }), "
    "Real(ColElement { varid: VarId(3), data: [0.25, -1e300, inf] })], "
    "counts: [2, 1, 300], raw_energies: Some([-1.5, 0.0, 3.0]), obj_values: Some([1.0, 2.0, -0.5]), "
    "constraints: Some([[true, true], [false, true], [true, true]]), "
    "variable_bounds: Some([[true], [true], [false]]), feasible: Some([true, false, false]), "
    "best_sample_idx: Some(0), timing: Some(Timing { start: SystemTime { tv_sec: 1714564800, tv_nsec: 0 }, "
    "end: SystemTime { tv_sec: 1714564801, tv_nsec: 250000000 }, qpu: Some(0.0) }), n_samples: 3, "
    'variable_names: ["b", "s", "i", "r"], sense: Max }'
)


def rich_v1(pb):
    v1, messages = pb["solution_v1_pb2"], pb["messages_pb2"]
    return v1.SerSolution(
        num_samples=3,
        variable_names=["b", "s", "i", "r"],
        sense="Maximize",
        timing=messages.SerTiming(start=1714564800.0, end=1714564801.25, qpu=0.0).SerializeToString(),
        sample_types=bytes([0, 1, 2, 3]),
        bins=bits(1, 0, 1), n_bins=1,
        spins=bits(0, 1, 1), n_spins=1,
        ints=[-7, 0, 2**63 - 1],
        reals=[0.25, -1e300, float("inf")],
        counts=[2, 1, 300],
        obj_values=[1.0, 2.0, -0.5],
        raw_energies=[-1.5, 0.0, 3.0],
        best_sample_idx=0,
        constraints=bits(1, 1, 0, 1, 1, 1), n_constraints=2,
        variable_bounds=bits(1, 1, 0), n_variable_bounds=1,
    )


class TestLayoutOne:
    def test_we_read_protobufs_message(self, pb):
        for compressed in (False, True):
            assert debug_text(decode(pb, rich_v1(pb), compressed=compressed)) == RICH_DEBUG

    def test_our_bytes_are_protobufs_canonical_form(self, pb):
        m = rich_v1(pb)
        ours = payload_of(pb, decode(pb, m).encode(compress=False))
        assert ours == m.SerializeToString()
        back = pb["solution_v1_pb2"].SerSolution.FromString(ours)
        assert back == m and back.HasField("best_sample_idx") and back.HasField("timing")

    @pytest.mark.parametrize("rows", [1, 7, 3000])
    def test_large_messages_are_protobufs_canonical_form(self, pb, rows):
        # Columns of every type with values of every varint length, several
        # of each, flags and a timing: our bytes are protobuf's for the same
        # message, and protobuf's bytes read back to the same solution,
        # stored or compressed.
        v1, messages = pb["solution_v1_pb2"], pb["messages_pb2"]
        rng = random.Random(rows)
        edges = [0, 1, -1, 127, 128, -(2**63), 2**63 - 1, 2**56, -(2**40)]
        ints = [rng.choice(edges) if rng.random() < 0.3 else rng.randrange(-(2**63), 2**63) >> rng.randrange(64)
                for _ in range(3 * rows)]
        reals = [rng.choice([0.5, -0.0, float("inf"), 1e-300]) if rng.random() < 0.3 else rng.uniform(-1e6, 1e6)
                 for _ in range(2 * rows)]
        m = v1.SerSolution(
            num_samples=rows, variable_names=["i1", "r1", "b", "i2", "s", "r2", "i3"], sense="Minimize",
            timing=messages.SerTiming(start=1714564800.0, end=1714564801.5).SerializeToString(),
            sample_types=bytes([2, 3, 0, 2, 1, 3, 2]),
            bins=bits(*(rng.random() < 0.5 for _ in range(rows))), n_bins=1,
            spins=bits(*(rng.random() < 0.5 for _ in range(rows))), n_spins=1,
            ints=ints, reals=reals, counts=[rng.randrange(1, 2**40) for _ in range(rows)],
            obj_values=[rng.uniform(-5, 5) for _ in range(rows)], raw_energies=[float(r) for r in range(rows)],
            best_sample_idx=rows - 1, constraints=bits(*(rng.random() < 0.8 for _ in range(3 * rows))),
            n_constraints=3)
        s = decode(pb, m)
        assert s.encode(compress=False) == blob(pb, m.SerializeToString(), 1)
        assert Solution.decode(s.encode()) == s == decode(pb, m, compressed=True)

    def test_presence_fields_and_empty_lists(self, pb):
        v1 = pb["solution_v1_pb2"]
        empty_timing = v1.SerSolution(sense="Min", timing=b"", best_sample_idx=0, obj_values=[])
        s = decode(pb, empty_timing)
        assert s.best_sample_idx == 0 and s.obj_values is None
        assert repr(s.runtime) == "Timing(start=1970-01-01T00:00:00Z, end=1970-01-01T00:00:00Z, qpu=None)"
        # Both presence fields are written although their values are empty or 0.
        ours = payload_of(pb, s.encode(compress=False))
        assert ours == v1.SerSolution(sense="Minimize", timing=b"", best_sample_idx=0).SerializeToString()
        assert ours == bytes.fromhex("1a 08 4d 69 6e 69 6d 69 7a 65 22 00 80 01 00")

    def test_unknown_fields_and_unpacked_lists(self, pb):
        v1 = pb["solution_v1_pb2"]
        # counts one by one (unpacked), field 15 as an unknown string.
        payload = v1.SerSolution(num_samples=2, sense="Min").SerializeToString()
        payload += bytes.fromhex("60 05 60 06 7a 01 41")
        assert Solution.decode(blob(pb, payload, 1)).counts.tolist() == [5, 6]

    def test_bit_streams(self, pb):
        s = Solution._build([Vtype.Binary] * 3, binary_cols=[[1, 0] * 5, [0, 1, 1] * 3 + [1], [1] * 10])
        m = v1_message(pb, s)
        assert len(m.bins) == 4 and m.n_bins == 3
        assert Solution.decode(s.encode()) == s
        m.bins = m.bins[:3]
        with pytest.raises(InternalPanicError) as info:
            decode(pb, m)
        assert str(info.value) == "internal panic: range end index 30 out of range for slice of length 24"

    def test_flag_rows_are_resplit_and_feasibility_recomputed(self):
        s = Solution._build([Vtype.Binary], binary_cols=[[0, 1]], constraints=[[True, True, False], [True, False]],
                            feasible=[False, False])
        back = Solution.decode(s.encode())
        assert flags_of(back) == ([[True, True], [False, True]], [None, None], [True, False])
        none = Solution.decode(Solution._build([Vtype.Binary], binary_cols=[[0]], feasible=[True]).encode())
        assert flags_of(none) == ([None], [None], [None])

    def test_empty_lists_read_back_absent(self):
        s = Solution._build([Vtype.Binary], binary_cols=[[1]], obj_values=[], raw_energies=[], constraints=[[]],
                            variable_bounds=[])
        back = Solution.decode(s.encode())
        assert back.obj_values is None and back.raw_energies is None
        assert flags_of(back) == ([None], [None], [None])

    def test_values_the_format_cannot_keep_are_refused(self):
        for cols, text in [
            ({"binary_cols": [[7]], "spin_cols": [[1]]}, "Binary variable 'x' holds 7 in row 0; only 0 and 1 can be "
                                                         "encoded"),
            ({"binary_cols": [[1, 1]], "spin_cols": [[1, 0]]},
             "Spin variable 's' holds 0 in row 1; only -1 and 1 can be encoded"),
        ]:
            s = Solution._build([Vtype.Binary, Vtype.Spin], ["x", "s"], **cols)
            with pytest.raises(ValueError) as info:
                s.encode()
            assert str(info.value) == text

    def test_hand_built_readings(self, pb):
        v1 = pb["solution_v1_pb2"]
        # bits beyond 0 and 1 cannot be stored: a byte other than 0 and 1 is just its bits
        odd = v1.SerSolution(num_samples=2, sense="Max", sample_types=bytes([0, 4, 1]), bins=bits(0, 1), n_bins=1,
                             spins=bits(1, 0), n_spins=1, variable_names=["b", "s"], counts=[1, 1])
        s = decode(pb, odd)
        assert s.sense == Sense.Max and s.samples.tolist() == [[0, 1], [1, -1]]
        assert "varid: VarId(2)" in debug_text(s)  # the column after the code 4 keeps its position
        assert re.sub(r"VarId\(2\)", "VarId(1)", debug_text(s)) == debug_text(Solution.decode(s.encode()))
        assert Solution.decode(s.encode()) == Solution._build([Vtype.Binary, Vtype.Spin], ["b", "s"],
                                                              binary_cols=[[0, 1]], spin_cols=[[1, -1]])
        with pytest.raises(InternalPanicError, match="^internal panic: issue$"):
            decode(pb, v1.SerSolution(sense="Max", sample_types=bytes([5])))

    @pytest.mark.parametrize("pieces", [
        # the row count before the values, as written: each column read as it comes
        [{"num_samples": 4}, {"ints": list(range(-6, 6))}],
        # the row count restated after the values, another before them, or none before
        [{"num_samples": 3}, {"ints": list(range(-6, 6))}, {"num_samples": 4}],
        [{"num_samples": 5}, {"ints": list(range(-6, 6))}, {"num_samples": 4}],
        [{"ints": list(range(-6, 6))}, {"num_samples": 4}],
        # the values in several records, split inside a column
        [{"num_samples": 4}, {"ints": list(range(-6, 1))}, {"ints": list(range(1, 6))}],
        [{"num_samples": 4}, {"ints": [-2**63, 2**63 - 1, -1]}, {"ints": list(range(9))}],
    ])
    def test_integer_values_whatever_the_order_of_the_fields(self, pb, pieces):
        v1 = pb["solution_v1_pb2"]
        head = v1.SerSolution(sense="Max", sample_types=bytes([2, 3, 2, 2]), variable_names=["a", "r", "b", "c"],
                              reals=[0.5, 1.5, 2.5, 3.5], counts=[1, 1, 1, 1]).SerializeToString()
        payload = head + b"".join(v1.SerSolution(**piece).SerializeToString() for piece in pieces)
        merged = v1.SerSolution.FromString(payload)
        s = Solution.decode(blob(pb, payload, 1))
        assert s.samples.tolist() == [[merged.ints[r], merged.reals[r], merged.ints[4 + r], merged.ints[8 + r]]
                                      for r in range(4)]
        assert s == decode(pb, merged)

    @pytest.mark.parametrize("ints, text", [
        (list(range(11)), "range end index 12 out of range for slice of length 11"),
        ([-1] * 9, "range end index 12 out of range for slice of length 9"),
    ])
    def test_too_few_integer_values(self, pb, ints, text):
        v1 = pb["solution_v1_pb2"]
        m = v1.SerSolution(num_samples=4, sense="Max", sample_types=bytes([2, 2, 2]), ints=ints, counts=[1] * 4)
        with pytest.raises(InternalPanicError) as info:
            decode(pb, m)
        assert str(info.value) == "internal panic: " + text

    def test_failures(self, pb):
        v1 = pb["solution_v1_pb2"]
        with pytest.raises(DecodeError, match="^decoding failed: Matching variant not found$"):
            decode(pb, v1.SerSolution(num_samples=1))
        huge = v1.SerSolution(num_samples=10**12, sense="Max")
        with pytest.raises(DecodeError, match="^decoding failed: num_samples 1000000000000 exceeds what a message "
                                              "of 12 bytes can hold$"):
            decode(pb, huge)

    def test_a_record_with_fewer_counts_than_rows_is_written_only_when_it_reads_back(self, pb):
        v1 = pb["solution_v1_pb2"]
        # A field no reader knows (15) makes the message long enough for 256
        # rows; the record keeps no trace of it, so its own message is not.
        unknown = varint(15 << 3 | 2) + varint(20) + bytes(20)
        payload = v1.SerSolution(num_samples=256, sense="Max", counts=[1, 1]).SerializeToString() + unknown
        s = Solution.decode(blob(pb, payload, 1))
        assert len(s) == 256
        with pytest.raises(InternalPanicError) as info:
            s.encode(compress=False)
        assert str(info.value) == ("internal panic: the solution has 256 rows but 2 counts, more rows than a message "
                                   "of 17 bytes can carry")
        assert len(s) == 256 and s.counts.tolist() == [1, 1]  # usable afterwards
        few = decode(pb, v1.SerSolution(num_samples=3, sense="Min", counts=[1]))
        back = Solution.decode(few.encode())
        assert len(back) == 3 and back.counts.tolist() == [1]

    def test_best_index_past_the_rows(self, pb):
        s = decode(pb, pb["solution_v1_pb2"].SerSolution(num_samples=2, sense="Min", counts=[1, 1],
                                                           best_sample_idx=5))
        assert len(s) == 2 and s.best_sample_idx == 5
        with pytest.raises(IndexError, match=r"^Index 5 out of bounds$"):
            s.best()


# ---------------------------------------------------------------- timing


class TestTiming:
    @pytest.mark.parametrize("start, end, qpu, text", [
        (1714564800.0, 1714564801.25, 0.5,
         "Timing(start=2024-05-01T12:00:00Z, end=2024-05-01T12:00:01.25Z, qpu=0.5)"),
        (0.9999999996, 1.0, None, "Timing(start=1970-01-01T00:00:01Z, end=1970-01-01T00:00:01Z, qpu=None)"),
        (1e-10, 0.0, None, "Timing(start=1970-01-01T00:00:00Z, end=1970-01-01T00:00:00Z, qpu=None)"),
        (1e-7, -0.0, None, "Timing(start=1970-01-01T00:00:00.0000001Z, end=1970-01-01T00:00:00Z, qpu=None)"),
    ])
    def test_read(self, pb, start, end, qpu, text):
        timing = pb["messages_pb2"].SerTiming(start=start, end=end, qpu=qpu).SerializeToString()
        s = decode(pb, pb["solution_v1_pb2"].SerSolution(sense="Min", timing=timing))
        assert repr(s.runtime) == text

    def test_end_before_start(self, pb):
        timing = pb["messages_pb2"].SerTiming(start=2.0, end=1.0).SerializeToString()
        s = decode(pb, pb["solution_v1_pb2"].SerSolution(sense="Min", timing=timing))
        assert repr(s.runtime) == "Timing(start=1970-01-01T00:00:02Z, end=1970-01-01T00:00:01Z, qpu=None)"
        with pytest.raises(RuntimeError, match="^Solution timing could not be computed correctly$"):
            s.runtime.total

    @pytest.mark.parametrize("timing, exc, text", [
        ("f1", -1.0, "internal panic: cannot convert float seconds to Duration: value is negative"),
        ("f1", 2.0**63, "internal panic: overflow when adding duration to instant"),
        ("f1", math.nan, "internal panic: cannot convert float seconds to Duration: value is either too big or NaN"),
        ("f2", 2.0**64, "internal panic: cannot convert float seconds to Duration: value is either too big or NaN"),
        ("raw", bytes.fromhex("08 01"),
         "decoding failed: failed to decode Protobuf message: SerTiming.start: invalid wire type: Varint "
         "(expected SixtyFourBit)"),
    ])
    def test_refused(self, pb, timing, exc, text):
        messages = pb["messages_pb2"]
        data = {"f1": lambda: messages.SerTiming(start=exc).SerializeToString(),
                "f2": lambda: messages.SerTiming(end=exc).SerializeToString(),
                "raw": lambda: exc}[timing]()
        expected = DecodeError if timing == "raw" else InternalPanicError
        with pytest.raises(expected) as info:
            decode(pb, pb["solution_v1_pb2"].SerSolution(sense="Min", timing=data))
        assert str(info.value) == text

    def test_beyond_the_calendar(self, pb):
        timing = pb["messages_pb2"].SerTiming(start=2.0**31 * 86400, end=2.0**31 * 86400).SerializeToString()
        s = decode(pb, pb["solution_v1_pb2"].SerSolution(sense="Min", timing=timing))
        with pytest.raises(ValueError, match="^out of range integral type conversion attempted$"):
            s.runtime.start

    def test_tables_show_a_decoded_timing(self, pb):
        s = Solution._build(
            [Vtype.Binary, Vtype.Binary, Vtype.Spin, Vtype.Integer, Vtype.Real, Vtype.Binary],
            ["a", "b", "c", "d", "e", "f"],
            binary_cols=[[1, 0, 1, 1], [0, 0, 1, 1], [1, 1, 1, 0]], spin_cols=[[1, -1, 1, -1]],
            int_cols=[[10, 200, 3000, 40000]], real_cols=[[0.5, 1.25, -3.0, 100.0]],
            counts=[5, 1, 2, 2], obj_values=[1.0, 1.0, 3.0, -2.0], raw_energies=[0.1, 0.2, 0.3, 0.4],
            sense=Sense.Max)
        m = v1_message(pb, s)
        m.timing = pb["messages_pb2"].SerTiming(start=1714564800.0, end=1714564801.5, qpu=0.002).SerializeToString()
        timed = decode(pb, m)
        assert timed.print(max_line_length=30, max_lines=3) == (
            "a b     │ feas raw obj count\n"
            "1 1 ... │    ? 0.3 3.0     2\n"
            "0 0 ... │    ? 0.2 1.0     1\n"
            "1 0 ... │    ? 0.1 1.0     5\n"
            "...\n\n"
            "Total samples: 4\n"
            "Total variables: 6\n\n"
            "Timing:\n"
            "Total: 1.5s\n"
            "QPU: 0.002s")
        assert timed.print(layout="row", max_line_length=30, max_lines=3) == (
            "         a     1     0 ...\n"
            "         b     1     0 ...\n"
            "         c     1    -1 ...\n"
            "...\n"
            "──────────────────────────\n"
            "  feasible     ?     ? ...\n"
            "raw energy   0.3   0.2 ...\n"
            " objective   3.0   1.0 ...\n"
            "     count     2     1 ...\n\n"
            "Total samples: 4\n"
            "Total variables: 6\n\n"
            "Timing:\n"
            "Total: 1.5s\n"
            "QPU: 0.002s")

    def test_written_qpu(self, pb):
        timing = Timer.start().stop()
        timing.qpu = 0.0
        m = v1_message(pb, Solution._build([], timing=timing))
        t = pb["messages_pb2"].SerTiming.FromString(m.timing)
        assert t.HasField("qpu") and t.qpu == 0.0 and t.start > 1.7e9
        assert not pb["messages_pb2"].SerTiming.FromString(
            v1_message(pb, Solution._build([], timing=Timer.start().stop())).timing).HasField("qpu")
        # Nanoseconds pass through seconds as a double: a round trip keeps them to within a microsecond.
        back = Solution.decode(mixed_solution(timing).encode()).runtime
        assert abs((back.start - timing.start).total_seconds()) <= 1e-6


# ---------------------------------------------------------------- layout 0


class TestLayoutZero:
    def test_we_read_protobufs_message(self, pb):
        v0, messages = pb["solution_v0_pb2"], pb["messages_pb2"]
        m = v0.SerSolution(
            num_samples=2, sample_len=5, sample_types=bytes([0, 4, 1, 2, 3]),
            bins=bytes([1, 0]), spins=[-1, 1], ints=[-3, 4], reals=[0.5, 1.5],
            counts=[1, 2], obj_values=[5.0, 3.0], has_obj_value=[True, True],
            raw_energies=[1.0, 2.0], has_raw_energy=[True, False],
            best_sample_idx=0,
            timing=messages.SerTiming(start=1.0, end=2.5).SerializeToString(),
            variable_names=["b", "s", "i", "r"],
            constraints=[v0.OptBoolVec(vector=v0.BoolVec(values=[True])),
                         v0.OptBoolVec(vector=v0.BoolVec(values=[True, True]))],
            variable_bounds=[v0.OptBoolVec(vector=v0.BoolVec(values=[])),
                             v0.OptBoolVec(vector=v0.BoolVec(values=[True]))],
        )
        for compressed in (False, True):
            assert debug_text(decode(pb, m, 0, compressed)) == (
                "Solution { samples: [Binary(ColElement { varid: VarId(0), data: [1, 0] }), "
                "Spin(ColElement { varid: VarId(2), data: [-1, 1] }), "
                "Integer(ColElement { varid: VarId(3), data: [-3, 4] }), "
                "Real(ColElement { varid: VarId(4), data: [0.5, 1.5] })], "
                "counts: [1, 2], raw_energies: None, obj_values: Some([5.0, 3.0]), "
                "constraints: Some([[true], [true, true]]), variable_bounds: Some([[], [true]]), "
                "feasible: Some([true, true]), best_sample_idx: Some(0), "
                "timing: Some(Timing { start: SystemTime { tv_sec: 1, tv_nsec: 0 }, "
                "end: SystemTime { tv_sec: 2, tv_nsec: 500000000 }, qpu: None }), n_samples: 2, "
                'variable_names: ["b", "s", "i", "r"], sense: Max }'
            )
        # Written again in layout 1, as protobuf reads it: columns renumbered, feasibility dropped.
        again = decode(pb, m, 0).encode(compress=False)
        back = pb["solution_v1_pb2"].SerSolution.FromString(payload_of(pb, again))
        assert back.sample_types == bytes([0, 1, 2, 3]) and back.sense == "Maximize"
        assert (back.n_bins, back.bins, back.n_spins, back.spins) == (1, bits(1, 0), 1, bits(0, 1))
        assert list(back.ints) == [-3, 4] and list(back.reals) == [0.5, 1.5]
        assert (back.n_constraints, back.constraints) == (2, bits(1, 1, 1))
        assert (back.n_variable_bounds, back.variable_bounds) == (1, bits(1))
        assert not back.raw_energies and back.HasField("best_sample_idx")

    def test_removed_variable_between_two_columns(self, pb):
        v0 = pb["solution_v0_pb2"]
        m = v0.SerSolution(num_samples=2, sample_len=3, sample_types=bytes([0, 4, 2]), bins=bytes([1, 0]),
                           ints=[-5, 6], counts=[1, 1], variable_names=["b", "i"], sense="Max")
        s = decode(pb, m, 0)
        assert s.samples.tolist() == [[1, -5], [0, 6]] and "varid: VarId(2)" in debug_text(s)
        again = Solution.decode(s.encode())
        assert "varid: VarId(2)" not in debug_text(again) and again.sense == Sense.Max
        assert again == Solution._build([Vtype.Binary, Vtype.Integer], ["b", "i"], binary_cols=[[1, 0]],
                                        int_cols=[[-5, 6]])

    def test_a_record_with_short_columns_is_not_written(self, pb):
        v0 = pb["solution_v0_pb2"]
        # sample_len stops before the last type code: the Integer column stays empty.
        m = v0.SerSolution(num_samples=2, sample_len=1, sample_types=bytes([0, 2]), bins=bytes([1, 0]),
                           counts=[1, 1], variable_names=["b", "i"])
        s = decode(pb, m, 0)
        with pytest.raises(InternalPanicError) as info:
            s.encode()
        assert str(info.value) == "internal panic: column 1 holds 0 values but the solution has 2 rows"
        assert len(s) == 2 and s.counts.tolist() == [1, 1]  # usable afterwards

    def test_a_record_with_short_columns_is_not_evaluated(self, pb):
        v0 = pb["solution_v0_pb2"]
        m = v0.SerSolution(num_samples=2, sample_len=1, sample_types=bytes([0, 2]), bins=bytes([1, 0]),
                           counts=[1, 1], variable_names=["b", "i"])
        s = decode(pb, m, 0)
        with Environment() as env:
            b, i = Variable("b"), Variable("i", vtype=Vtype.Integer)
        model = Model(env=env)
        model.set_objective(b + 2 * i)
        model.add_constraint(b + i <= 5)
        unwrap_none = "internal panic: called `Option::unwrap()` on a `None` value"
        for evaluate in (lambda: model.evaluate(s), lambda: model.evaluate_sample(s[0].sample),
                         lambda: model.violated_constraints(s[0].sample)):
            with pytest.raises(InternalPanicError) as info:
                evaluate()
            assert str(info.value) == unwrap_none
        # model and solution stay usable
        assert len(s) == 2 and s.counts.tolist() == [1, 1]
        full = Solution._build([Vtype.Binary, Vtype.Integer], ["b", "i"], binary_cols=[[1, 0]], int_cols=[[3, 4]])
        assert model.evaluate(full).obj_values.tolist() == [7.0, 8.0]

    def test_values_row_by_row(self, pb):
        v0 = pb["solution_v0_pb2"]
        m = v0.SerSolution(num_samples=2, sample_len=2, sample_types=bytes([0, 3]), bins=bytes([1, 0]),
                           reals=[0.5, 1.5], counts=[1, 1], variable_names=["b0", "r0"])
        assert decode(pb, m, 0) == Solution._build(
            [Vtype.Binary, Vtype.Real], binary_cols=[[1, 0]], real_cols=[[0.5, 1.5]], obj_values=[],
            raw_energies=[], constraints=[], variable_bounds=[], feasible=[])
        odd = v0.SerSolution(num_samples=2, sample_len=2, sample_types=bytes([0, 1]), bins=bytes([2, 255]),
                             spins=[0, 5], sense="Min")
        assert decode(pb, odd, 0).samples.tolist() == [[2, 0], [255, 5]]
        dropped = v0.SerSolution(num_samples=2, obj_values=[1.0, 2.0], has_obj_value=[True, False],
                                 raw_energies=[3.0], sense="Min")
        s = decode(pb, dropped, 0)
        assert s.obj_values is None and s.raw_energies.tolist() == [3.0]

    def test_sense_inference(self, pb):
        v0 = pb["solution_v0_pb2"]

        def rows(*flags):
            return [v0.OptBoolVec(vector=v0.BoolVec(values=[f])) for f in flags]

        def sense(obj, constraints, bounds):
            m = v0.SerSolution(num_samples=2, obj_values=obj, best_sample_idx=0, constraints=constraints,
                               variable_bounds=bounds)
            return decode(pb, m, 0).sense

        assert sense([5.0, 3.0], rows(True, True), rows(True, True)) == Sense.Max
        assert sense([5.0, 6.0], rows(True, True), rows(True, True)) == Sense.Min
        assert sense([5.0, 3.0], [], []) == Sense.Min
        with pytest.raises(InternalPanicError, match="the len is 1 but the index is 3$"):
            decode(pb, v0.SerSolution(num_samples=1, obj_values=[1.0], best_sample_idx=3), 0)

    def test_failures(self, pb):
        v0 = pb["solution_v0_pb2"]
        cases = [
            (v0.SerSolution(num_samples=1, sample_len=1, sample_types=bytes([1]), spins=[200]),
             InternalPanicError, "internal panic: called `Result::unwrap()` on an `Err` value: TryFromIntError(())"),
            (v0.SerSolution(num_samples=1, sample_len=3, sample_types=bytes([0, 3]), bins=b"\x01", reals=[1.0]),
             InternalPanicError, "internal panic: index out of bounds: the len is 2 but the index is 2"),
            (v0.SerSolution(sample_types=bytes([5])), InternalPanicError, "internal panic: issue"),
            (v0.SerSolution(sense="sideways"), DecodeError, "decoding failed: Matching variant not found"),
            (v0.SerSolution(num_samples=10**12), DecodeError,
             "decoding failed: num_samples 1000000000000 exceeds what a message of 7 bytes can hold"),
        ]
        for m, exc, text in cases:
            with pytest.raises(exc) as info:
                decode(pb, m, 0)
            assert str(info.value) == text

    @pytest.mark.parametrize("length", [100, 300_000, 3_000_000])
    def test_a_flag_row_that_runs_past_its_record_fails_alike_compressed(self, pb, length):
        # The constraint flags of a row (field 16) hold a vector whose record
        # says `length` bytes, past the end of the row's own record, where a
        # zero byte follows that no message can begin with. The reader of the
        # row reads on past it, so a compressed payload is read as far as the
        # reader needs before the error is given: the same as stored.
        vector = b"\x0a" + varint(length)
        payload = b"\x82\x01" + varint(len(vector)) + vector + b"\x00" + b"\x01" * (length + 10)
        texts = set()
        for compressed in (False, True):
            with pytest.raises(DecodeError) as info:
                Solution.decode(blob(pb, payload, 0, compressed))
            texts.add(str(info.value))
        assert texts == {"decoding failed: failed to decode Protobuf message: OptBoolVec.vector: "
                         "SerSolution.constraints: invalid tag value: 0"}

    def test_values_the_writer_refuses(self, pb):
        # Layout 0 stores Binary and Spin values in full; the bit streams of
        # layout 1 cannot keep those other than 0 and 1 or -1 and 1.
        v0 = pb["solution_v0_pb2"]
        m = v0.SerSolution(num_samples=2, sample_len=2, sample_types=bytes([1, 0]), spins=[1, 0],
                           bins=bytes([1, 7]), variable_names=["s", "x"])
        s = decode(pb, m, 0)
        assert s.samples.tolist() == [[1, 1], [0, 7]]
        with pytest.raises(ValueError) as info:
            s.encode()
        assert str(info.value) == "Spin variable 's' holds 0 in row 1; only -1 and 1 can be encoded"
        # Without a name for the column the record is short: a fatal error, raised as such.
        m.ClearField("variable_names")
        nameless = decode(pb, m, 0)
        with pytest.raises(InternalPanicError) as info:
            nameless.encode()
        assert str(info.value) == "internal panic: index out of bounds: the len is 0 but the index is 0"
        assert len(nameless) == 2


# ---------------------------------------------------------------- damaged blobs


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


def read_everything(s):
    """Every reader of a solution and its views; short lists, unreadable
    times and the like may raise, and the solution stays usable."""
    tolerated = (InternalPanicError, ValueError, RuntimeError, IndexError, ComputationError)
    readers = [
        lambda: (s.counts, s.obj_values, s.raw_energies, s.sense, s.best_sample_idx, s.variable_names),
        lambda: s.runtime and (repr(s.runtime), s.runtime.start, s.runtime.end, s.runtime.total),
        lambda: (str(s), repr(s)),
        lambda: s.samples.tolist(),
        lambda: str(s.samples),
        lambda: [(str(r), repr(r), r.sample.to_dict(), list(r.sample), len(r.sample), r.counts, r.obj_value,
                  r.raw_energy, r.feasible, r.constraints, r.variable_bounds) for r in s],
        lambda: [x for row in s.samples for x in row],
    ]
    for name in ("best", "feasibility_ratio", "expectation_value", "highest_constraint_violations", "print",
                 "filter_feasible"):
        readers.append(lambda name=name: getattr(s, name)())
    readers.append(lambda: s.print(layout="row", max_lines=3))
    readers.append(lambda: len(s.filter(lambda r: r.feasible is not False)))
    for read in readers:
        try:
            read()
        except tolerated:
            pass
        assert len(s) >= 0


class TestDamagedBlobs:
    def test_mutated_blobs_decode_or_raise(self, pb):
        rng = random.Random(20240701)
        v0 = pb["solution_v0_pb2"]
        v0_payload = v0.SerSolution(
            num_samples=2, sample_len=3, sample_types=bytes([0, 4, 1, 3]), bins=bytes([1, 0]), spins=[-1, 1],
            reals=[0.5, 2.0], counts=[1, 2], obj_values=[1.0, 2.0], has_obj_value=[True, True],
            best_sample_idx=1, variable_names=["a", "b", "c"], sense="Max",
            timing=pb["messages_pb2"].SerTiming(start=1.0, end=2.0, qpu=0.5).SerializeToString(),
            constraints=[v0.OptBoolVec(vector=v0.BoolVec(values=[True, False]))] * 2,
            variable_bounds=[v0.OptBoolVec(vector=v0.BoolVec(values=[True]))] * 2).SerializeToString()
        timing = Timer.start().stop()
        sources = [solution_a(), mixed_solution(timing), Solution._build([])]
        seeds = [blob(pb, v0_payload, 0), blob(pb, v0_payload, 0, compressed=True),
                 blob(pb, rich_v1(pb).SerializeToString(), 1, compressed=True)]
        for s in sources:
            seeds += [s.encode(compress=False), s.encode(), s.encode(level=1)]
        payloads = [v0_payload, rich_v1(pb).SerializeToString(),
                    *(payload_of(pb, s.encode(compress=False)) for s in sources)]
        allowed = (DecodeError, OSError, InternalPanicError)
        outcomes = {"decoded": 0, "refused": 0}
        for i in range(3000):
            if i % 2:
                data = mutate(rng, rng.choice(seeds), seeds)
            else:  # the payload inside intact layers, either version, stored or compressed
                data = blob(pb, mutate(rng, rng.choice(payloads), payloads), rng.randrange(2),
                            compressed=rng.randrange(2) == 1)
            try:
                s = Solution.decode(data)
            except allowed:
                outcomes["refused"] += 1
                continue
            outcomes["decoded"] += 1
            assert s == s and (Solution.decode(data) == s) in (True, False) and s != 5
            read_everything(s)
            try:
                again = s.encode(compress=False)
            except (ValueError, InternalPanicError):
                continue
            # What encodes reads back: a record whose columns do not hold one
            # value per row (a version-0 blob whose sample_len stops before its
            # last type codes) is refused by encode above.
            back = Solution.decode(again)
            # Flag rows beyond the rows are dropped when read, so the bytes
            # settle after one more round at the latest.
            settled = back.encode(compress=False)
            assert len(back) == len(s) and Solution.decode(s.encode()).encode(compress=False) == settled
            assert Solution.decode(settled).encode(compress=False) == settled
        assert outcomes["decoded"] > 100 and outcomes["refused"] > 100, outcomes
