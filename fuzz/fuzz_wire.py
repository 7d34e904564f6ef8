"""The little of the wire format the fuzzer needs: fields in and out, the
layout of our messages, the envelope, and zstd through the system library.

A message is a list of fields (number, wire type, value): an int for a
varint, 8 or 4 raw bytes for the fixed types, bytes for a length-delimited
field. Parsing is strict (it raises ValueError on anything malformed) so the
mutators know when they may work on fields and when only on bytes.
"""

import ctypes
import ctypes.util
import math
import struct

VARINT, I64, LEN, I32 = 0, 1, 2, 5

# Field number -> kind, per message. A kind is a scalar ("varint", "double",
# "string", "bool"), a packed list ("packed_varint", "packed_double"), bytes
# that hold one type code each ("type_codes") or a bit stream ("bits"), or
# the name of a nested message.
SCHEMA = {
    "versioned": {1: "varint", 2: "compressed"},
    "compressed": {1: "bool", 2: "payload"},
    "expression": {1: "varint", 2: "packed_varint", 3: "double", 4: "packed_double", 5: "varint",
                   6: "packed_varint", 7: "packed_varint", 8: "packed_double", 9: "packed_varint",
                   10: "varint", 11: "packed_double", 12: "packed_varint", 13: "packed_varint"},
    "constraints": {1: "expression", 2: "packed_double", 3: "packed_varint", 4: "string"},
    "environment": {2: "varint", 3: "packed_varint", 4: "packed_varint", 5: "packed_varint", 6: "packed_varint",
                    7: "string", 8: "string", 9: "string", 10: "string", 11: "packed_varint",
                    12: "packed_varint", 13: "packed_double", 14: "packed_double", 15: "packed_varint",
                    16: "packed_varint", 17: "packed_double", 18: "packed_double", 19: "varint",
                    20: "packed_varint"},
    "model": {1: "expression", 2: "constraints", 3: "environment", 4: "string", 5: "string"},
    # Solution payloads: layout 1 (envelope version 1, or no envelope) and
    # layout 0 (envelope version 0), with their nested messages.
    "solution_v1": {1: "varint", 2: "string", 3: "string", 4: "timing", 5: "type_codes", 6: "bits", 7: "varint",
                    8: "bits", 9: "varint", 10: "packed_varint", 11: "packed_double", 12: "packed_varint",
                    13: "packed_double", 14: "packed_double", 16: "varint", 17: "bits", 18: "varint", 19: "bits",
                    20: "varint"},
    "solution_v0": {1: "varint", 2: "varint", 3: "type_codes", 4: "bits", 5: "packed_varint", 6: "packed_varint",
                    7: "packed_double", 8: "packed_varint", 9: "packed_double", 10: "packed_varint",
                    11: "packed_double", 12: "packed_varint", 13: "varint", 14: "timing", 15: "string",
                    16: "opt_bool_vec", 17: "opt_bool_vec", 18: "string"},
    "timing": {1: "double", 2: "double", 3: "double"},
    "opt_bool_vec": {1: "bool_vec"},
    "bool_vec": {1: "packed_varint"},
}


def read_varint(data, pos):
    """(value, next position); ValueError past the end or beyond ten bytes."""
    value = shift = 0
    for i in range(10):
        if pos + i >= len(data):
            raise ValueError("varint runs past the end")
        byte = data[pos + i]
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value & (2**64 - 1), pos + i + 1
    raise ValueError("varint longer than ten bytes")


def varint(n):
    n &= 2**64 - 1
    out = bytearray()
    while n >= 0x80:
        out.append(n & 0x7F | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)


def parse(data):
    """The fields of `data`, in order; ValueError when it is no message."""
    fields, pos = [], 0
    while pos < len(data):
        key, pos = read_varint(data, pos)
        number, wire = key >> 3, key & 7
        if number == 0:
            raise ValueError("field number 0")
        if wire == VARINT:
            value, pos = read_varint(data, pos)
        elif wire == I64:
            value, pos = bytes(data[pos:pos + 8]), pos + 8
        elif wire == I32:
            value, pos = bytes(data[pos:pos + 4]), pos + 4
        elif wire == LEN:
            size, pos = read_varint(data, pos)
            value, pos = bytes(data[pos:pos + size]), pos + size
        else:
            raise ValueError(f"wire type {wire}")
        if pos > len(data):
            raise ValueError("field runs past the end")
        fields.append((number, wire, value))
    return fields


def serialize(fields):
    out = bytearray()
    for number, wire, value in fields:
        out += varint(number << 3 | wire)
        if wire == VARINT:
            out += varint(value)
        elif wire == LEN:
            out += varint(len(value)) + value
        else:
            out += value
    return bytes(out)


def unpack_varints(data):
    out, pos = [], 0
    while pos < len(data):
        value, pos = read_varint(data, pos)
        out.append(value)
    return out


def pack_varints(values):
    return b"".join(varint(v) for v in values)


def unpack_doubles(data):
    return list(struct.unpack(f"<{len(data) // 8}d", data[:len(data) // 8 * 8]))


def pack_doubles(values):
    return struct.pack(f"<{len(values)}d", *values)


def has_nan(data, kind):
    """Whether a well-formed message of `kind` holds a NaN anywhere, nested
    messages included."""
    for number, wire, value in parse(data):
        field_kind = SCHEMA[kind].get(number)
        if field_kind == "double" and wire == I64 and math.isnan(struct.unpack("<d", value)[0]):
            return True
        if field_kind == "packed_double" and wire == LEN and any(math.isnan(v) for v in unpack_doubles(value)):
            return True
        if field_kind in SCHEMA and wire == LEN and field_kind not in ("compressed", "payload") \
                and has_nan(value, field_kind):
            return True
    return False


def active_slots(data):
    """The largest slot an encoded expression flags active, or -1."""
    last = -1
    for number, wire, value in parse(data):
        if number == 2 and wire == LEN:
            for i, flag in enumerate(unpack_varints(value)):
                if flag:
                    last = i
    return last


# ---------------------------------------------------------------- envelope

def wrap(payload, compressed=False, version=0, level=3):
    """payload in the compression layer and the version envelope, written as
    our encoder writes them (defaults left out)."""
    data = compress(payload, level) if compressed else payload
    inner = ([(1, VARINT, 1)] if compressed else []) + ([(2, LEN, data)] if data else [])
    layer = serialize(inner)
    outer = ([(1, VARINT, version)] if version else []) + ([(2, LEN, layer)] if layer else [])
    return serialize(outer)


def unwrap(blob):
    """The payload of a well-formed blob (decompressed), or None."""
    try:
        versioned = dict((n, v) for n, _, v in parse(blob))
        layer = dict((n, v) for n, _, v in parse(versioned.get(2, b"")))
    except (ValueError, TypeError):
        return None
    data = layer.get(2, b"")
    if not isinstance(data, bytes):
        return None
    return decompress(data) if layer.get(1) else data


def other_form(blob):
    """`blob` with its payload compressed when it is stored and stored when
    it is compressed (same envelope version), or None unless both layers are
    plainly well formed (each field once, in its own wire type, written as
    our encoder writes it) and a compressed frame decompresses here."""
    outer = _plain_layer(blob)
    layer = _plain_layer(outer.get(2, b"")) if outer is not None else None
    if layer is None or outer.get(1, 0) > 1:
        return None
    version, data = outer.get(1, 0), layer.get(2, b"")
    if layer.get(1):
        payload = decompress(data)
        return None if payload is None else wrap(payload, compressed=False, version=version)
    return wrap(data, compressed=True, version=version)


def is_compressed(blob):
    """Whether `blob` has plainly well-formed layers (see other_form) whose payload is compressed."""
    outer = _plain_layer(blob)
    layer = _plain_layer(outer.get(2, b"")) if outer is not None else None
    return layer is not None and bool(layer.get(1))


def _plain_layer(data):
    """{1: a varint, 2: bytes} of a layer whose fields are those once each,
    as serialize() writes them; None for anything else."""
    try:
        fields = parse(data)
    except ValueError:
        return None
    numbers = [n for n, _, _ in fields]
    if serialize(fields) != data or len(set(numbers)) != len(numbers):
        return None
    if any((n, w) not in ((1, VARINT), (2, LEN)) for n, w, _ in fields):
        return None
    return {n: v for n, _, v in fields}


# ---------------------------------------------------------------- zstd

_zstd = ctypes.CDLL(ctypes.util.find_library("zstd") or "libzstd.so.1")
_zstd.ZSTD_compressBound.restype = ctypes.c_size_t
_zstd.ZSTD_compressBound.argtypes = [ctypes.c_size_t]
_zstd.ZSTD_compress.restype = ctypes.c_size_t
_zstd.ZSTD_compress.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int]
_zstd.ZSTD_isError.restype = ctypes.c_uint
_zstd.ZSTD_isError.argtypes = [ctypes.c_size_t]
_zstd.ZSTD_getFrameContentSize.restype = ctypes.c_ulonglong
_zstd.ZSTD_getFrameContentSize.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
_zstd.ZSTD_decompress.restype = ctypes.c_size_t
_zstd.ZSTD_decompress.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t]


def compress(data, level=3):
    cap = _zstd.ZSTD_compressBound(len(data))
    out = ctypes.create_string_buffer(cap)
    n = _zstd.ZSTD_compress(out, cap, data, len(data), level)
    if _zstd.ZSTD_isError(n):
        raise ValueError("zstd refused to compress")
    return out.raw[:n]


def decompress(data, limit=1 << 24):
    """The content of one zstd frame that states its size (at most `limit`), or None."""
    size = _zstd.ZSTD_getFrameContentSize(data, len(data))
    if size >= 2**64 - 2 or size > limit:
        return None
    out = ctypes.create_string_buffer(max(size, 1))
    n = _zstd.ZSTD_decompress(out, size, data, len(data))
    if _zstd.ZSTD_isError(n):
        return None
    return out.raw[:n]
