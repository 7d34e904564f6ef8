"""The solution messages of both layouts against an independent reader and
writer: src/serialization/proto/solution_v0.proto and solution_v1.proto are
compiled with protoc (grpcio-tools) at test time and used through the
protobuf package. Until the Solution class carries its blob members, the
test hooks read payloads with the module's readers and write the result
again with its writer.
"""

import importlib.util
import pathlib

import pytest

from orvane._core.errors import DecodeError, InternalPanicError

PROTO_DIR = pathlib.Path(__file__).resolve().parent.parent / "src" / "serialization" / "proto"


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


def payload_of(pb, blob):
    """The payload of an uncompressed blob of version 1."""
    envelope = pb["envelope_pb2"]
    versioned = envelope.SerVersioned.FromString(blob)
    compressed = envelope.SerCompressed.FromString(versioned.data)
    assert versioned.version == 1 and not compressed.compressed
    return compressed.data


def bits(*flags):
    """A bit stream, least significant bit first."""
    out = bytearray((len(flags) + 7) // 8)
    for k, f in enumerate(flags):
        out[k // 8] |= int(bool(f)) << (k % 8)
    return bytes(out)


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


class TestLayoutOne:
    def test_we_read_protobufs_message(self, pb, hooks):
        assert hooks.solution_payload_debug(rich_v1(pb).SerializeToString(), 1) == RICH_DEBUG

    def test_our_bytes_are_protobufs_canonical_form(self, pb, hooks):
        m = rich_v1(pb)
        ours = payload_of(pb, hooks.solution_payload_reencoded(m.SerializeToString(), 1))
        assert ours == m.SerializeToString()
        back = pb["solution_v1_pb2"].SerSolution.FromString(ours)
        assert back == m
        assert back.HasField("best_sample_idx") and back.HasField("timing")

    def test_presence_fields_and_empty_lists(self, pb, hooks):
        v1 = pb["solution_v1_pb2"]
        empty_timing = v1.SerSolution(sense="Min", timing=b"", best_sample_idx=0, obj_values=[])
        ours = payload_of(pb, hooks.solution_payload_reencoded(empty_timing.SerializeToString(), 1))
        # Both presence fields are written although their values are empty or 0.
        assert ours == v1.SerSolution(sense="Minimize", timing=b"", best_sample_idx=0).SerializeToString()
        assert ours == bytes.fromhex("1a 08 4d 69 6e 69 6d 69 7a 65 22 00 80 01 00")

    def test_unknown_fields_and_unpacked_lists(self, pb, hooks):
        v1 = pb["solution_v1_pb2"]
        # counts one by one (unpacked), field 15 as an unknown string.
        payload = v1.SerSolution(num_samples=2, sense="Min").SerializeToString()
        payload += bytes.fromhex("60 05 60 06 7a 01 41")
        assert "counts: [5, 6]" in hooks.solution_payload_debug(payload, 1)

    def test_failures(self, pb, hooks):
        v1 = pb["solution_v1_pb2"]
        with pytest.raises(DecodeError, match="^decoding failed: Matching variant not found$"):
            hooks.solution_payload_debug(v1.SerSolution(num_samples=1).SerializeToString(), 1)
        short = v1.SerSolution(num_samples=10, sense="Max", sample_types=bytes(3), n_bins=3, bins=b"\xff" * 3)
        with pytest.raises(InternalPanicError,
                           match="^internal panic: range end index 30 out of range for slice of length 24$"):
            hooks.solution_payload_debug(short.SerializeToString(), 1)
        huge = v1.SerSolution(num_samples=10**12, sense="Max")
        with pytest.raises(DecodeError, match="^decoding failed: num_samples 1000000000000 exceeds what a message "
                                              "of 12 bytes can hold$"):
            hooks.solution_payload_debug(huge.SerializeToString(), 1)


class TestLayoutZero:
    def test_we_read_protobufs_message(self, pb, hooks):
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
        assert hooks.solution_payload_debug(m.SerializeToString(), 0) == (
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
        back = pb["solution_v1_pb2"].SerSolution.FromString(
            payload_of(pb, hooks.solution_payload_reencoded(m.SerializeToString(), 0)))
        assert back.sample_types == bytes([0, 1, 2, 3]) and back.sense == "Maximize"
        assert (back.n_bins, back.bins, back.n_spins, back.spins) == (1, bits(1, 0), 1, bits(0, 1))
        assert list(back.ints) == [-3, 4] and list(back.reals) == [0.5, 1.5]
        assert (back.n_constraints, back.constraints) == (2, bits(1, 1, 1))
        assert (back.n_variable_bounds, back.variable_bounds) == (1, bits(1))
        assert not back.raw_energies and back.HasField("best_sample_idx")

    def test_failures(self, pb, hooks):
        v0 = pb["solution_v0_pb2"]
        cases = [
            (v0.SerSolution(num_samples=1, sample_len=1, sample_types=bytes([1]), spins=[200]),
             InternalPanicError, "internal panic: called `Result::unwrap()` on an `Err` value: TryFromIntError(())"),
            (v0.SerSolution(num_samples=1, sample_len=3, sample_types=bytes([0, 3]), bins=b"\x01", reals=[1.0]),
             InternalPanicError, "internal panic: index out of bounds: the len is 2 but the index is 2"),
            (v0.SerSolution(sample_types=bytes([5])), InternalPanicError, "internal panic: issue"),
            (v0.SerSolution(sense="sideways"), DecodeError, "decoding failed: Matching variant not found"),
        ]
        for m, exc, text in cases:
            with pytest.raises(exc) as info:
                hooks.solution_payload_debug(m.SerializeToString(), 0)
            assert str(info.value) == text

    def test_values_the_writer_refuses(self, pb, hooks):
        # Layout 0 stores Binary and Spin values in full; the bit streams of
        # layout 1 cannot keep those other than 0 and 1 or -1 and 1.
        v0 = pb["solution_v0_pb2"]
        m = v0.SerSolution(num_samples=2, sample_len=2, sample_types=bytes([1, 0]), spins=[1, 0],
                           bins=bytes([1, 7]), variable_names=["s", "x"])
        assert "data: [1, 7]" in hooks.solution_payload_debug(m.SerializeToString(), 0)
        with pytest.raises(ValueError) as info:
            hooks.solution_payload_reencoded(m.SerializeToString(), 0)
        assert str(info.value) == "Spin variable 's' holds 0 in row 1; only -1 and 1 can be encoded"
        # Without a name for the column the record is short: a fatal error, raised as such.
        m.ClearField("variable_names")
        with pytest.raises(InternalPanicError) as info:
            hooks.solution_payload_reencoded(m.SerializeToString(), 0)
        assert str(info.value) == "internal panic: index out of bounds: the len is 0 but the index is 0"
