"""Mutations of blobs.

One input is a seed blob after 1 to 8 stacked mutations. Each mutation
either works on the bytes of the whole blob (so envelopes, compressed frames
and lengths break too) or descends through the well-formed layers of the
blob (envelope, compression layer, payload, nested messages) and changes one
message there, after which every enclosing layer is written back with
correct lengths (and compressed again where it was). All randomness comes
from the `rng` passed in, so an input is a function of its seed.
"""

import math
import struct

import fuzz_wire as pw

EDGE_VARINTS = [0, 1, 2, 3, 4, 7, 8, 127, 128, 255, 256, 16383, 16384, 2**31 - 1, 2**31, 2**32 - 1, 2**32,
                2**32 + 1, 2**53, 2**63 - 1, 2**63, 2**64 - 1]
EDGE_DOUBLES = [0.0, -0.0, 1.0, -1.0, math.nan, -math.nan, math.inf, -math.inf, 5e-324, 1.7976931348623157e308,
                2.0**53, 0.5, 1e-300]
EDGE_BYTES = [0x00, 0x01, 0x7F, 0x80, 0xFF, 0x08, 0x0A, 0x12]
TYPE_CODES = [0, 1, 2, 3, 4, 5, 0x80, 0xFF]  # the column types, a removed variable, and codes no layout has
EDGE_STRINGS = [b"", b"<NN>", b"c0", b"c1", b"x", b"GHOST_VAR", b"\xff", b"\xc3", b"\xed\xa0\x80", b"a" * 300,
                b"Minimize", b"Maximize", b"Min", b"Max", "\u00e9\u0301".encode(), b"\x00"]


def edge_varint(rng):
    return rng.choice(EDGE_VARINTS) if rng.random() < 0.8 else rng.getrandbits(rng.choice([7, 14, 32, 64]))


# ---------------------------------------------------------------- bytes

def flip_bit(rng, data, donors):
    if not data:
        return data
    i = rng.randrange(len(data))
    return data[:i] + bytes([data[i] ^ 1 << rng.randrange(8)]) + data[i + 1:]


def set_byte(rng, data, donors):
    if not data:
        return data
    i = rng.randrange(len(data))
    b = rng.choice(EDGE_BYTES) if rng.random() < 0.5 else rng.randrange(256)
    return data[:i] + bytes([b]) + data[i + 1:]


def truncate(rng, data, donors):
    return data[:rng.randrange(len(data) + 1)]


def insert(rng, data, donors):
    i = rng.randrange(len(data) + 1)
    return data[:i] + bytes(rng.randrange(256) for _ in range(rng.randint(1, 8))) + data[i:]


def erase(rng, data, donors):
    if not data:
        return data
    i = rng.randrange(len(data))
    return data[:i] + data[i + rng.randint(1, 8):]


def rewrite_varint(rng, data, donors):
    """A varint read at a random position replaced by an edge value (or by an
    overlong spelling of its own value)."""
    if not data:
        return data
    i = rng.randrange(len(data))
    try:
        value, end = pw.read_varint(data, i)
    except ValueError:
        return data
    if rng.random() < 0.15:
        encoded = bytearray(pw.varint(value))
        encoded[-1] |= 0x80
        new = bytes(encoded) + b"\x80" * rng.randint(0, max(0, 9 - len(encoded))) + b"\x00"
    else:
        new = pw.varint(edge_varint(rng))
    return data[:i] + new + data[end:]


def splice(rng, data, donors):
    """A piece of another blob, of any class, at a random position."""
    donor = rng.choice(donors)
    i = rng.randrange(len(data) + 1)
    j = rng.randrange(len(donor) + 1)
    piece = donor[j:j + rng.randint(1, 64)] if rng.random() < 0.5 else donor[j:]
    return data[:i] + piece + (data[i:] if rng.random() < 0.5 else b"")


BYTE_MUTATIONS = [flip_bit, set_byte, truncate, insert, erase, rewrite_varint, splice]


def mutate_bytes(rng, data, donors):
    return rng.choice(BYTE_MUTATIONS)(rng, data, donors)


# ---------------------------------------------------------------- fields

def mutate_value(rng, kind, wire, value, donors):
    """A new value for one field of the given kind."""
    if wire == pw.VARINT:
        return edge_varint(rng) if kind != "bool" or rng.random() < 0.3 else rng.choice([0, 1, 2])
    if wire == pw.I64:
        if rng.random() < 0.8:
            return struct.pack("<d", rng.choice(EDGE_DOUBLES))
        return rng.randbytes(8)
    if wire == pw.I32:
        return rng.randbytes(4)
    if kind == "packed_varint":
        try:
            values = pw.unpack_varints(value)
        except ValueError:
            return mutate_bytes(rng, value, donors)
        return pw.pack_varints(edit_list(rng, values, lambda: edge_varint(rng)))
    if kind == "packed_double":
        values = pw.unpack_doubles(value)
        return pw.pack_doubles(edit_list(rng, values, lambda: rng.choice(EDGE_DOUBLES)))
    if kind == "string" and rng.random() < 0.7:
        return rng.choice(EDGE_STRINGS)
    if kind == "type_codes" and rng.random() < 0.7:
        return bytes(edit_list(rng, value, lambda: rng.choice(TYPE_CODES)))
    if kind == "bits" and rng.random() < 0.5:
        return bytes(edit_list(rng, value, lambda: rng.choice(EDGE_BYTES)))
    return mutate_bytes(rng, value, donors)


def edit_list(rng, values, new):
    """One element changed, added, removed or repeated."""
    values = list(values)
    op = rng.randrange(5)
    if op == 0 and values:
        values[rng.randrange(len(values))] = new()
    elif op == 1:
        values.insert(rng.randrange(len(values) + 1), new())
    elif op == 2 and values:
        del values[rng.randrange(len(values))]
    elif op == 3 and values:
        values.append(values[rng.randrange(len(values))])
    else:
        values = values[:rng.randrange(len(values) + 1)]
    return values


def renumber(rng, field):
    number, wire, value = field
    choice = rng.random()
    if choice < 0.6:
        number = rng.randint(1, 21)
    elif choice < 0.8:
        wire = rng.choice([pw.VARINT, pw.I64, pw.LEN, pw.I32])
        value = {pw.VARINT: 1, pw.I64: bytes(8), pw.I32: bytes(4), pw.LEN: b""}[wire] if wire != field[1] else value
    else:
        number = rng.choice([2**29 - 1, 2**28, 1000, 22, 100])
    return number, wire, value


INFLATED = "inflated"  # the wire type of a length-delimited field written with a prefix that lies


def inflate_length(rng, field):
    """A length-delimited field with a stated length that no longer fits."""
    number, wire, value = field
    if wire != pw.LEN:
        return field
    stated = rng.choice([len(value) + 1, len(value) + 8, max(len(value) - 1, 0), 0, 2**31 - 1, 2**32 + len(value),
                         2**63, 2**64 - 1])
    return number, INFLATED, pw.varint(stated) + value


def serialize_fields(fields):
    out = bytearray()
    for number, wire, value in fields:
        if wire == INFLATED:
            out += pw.varint(number << 3 | pw.LEN) + value
        else:
            out += pw.serialize([(number, wire, value)])
    return bytes(out)


class Mutator:
    """The structure-aware mutations of the blobs of one class: `payload_kind`
    names the message inside the compression layer, `donors` are blobs of
    every class to splice from."""

    def __init__(self, rng, payload_kind, donors, bytes_share=0.3):
        self.rng = rng
        self.payload_kind = payload_kind
        self.donors = donors
        self.bytes_share = bytes_share  # the share of mutations on the whole bytes

    def blob(self, seed):
        """A seed blob after 1 to 8 stacked mutations, each on the whole bytes
        or inside the layers."""
        rng = self.rng
        data = seed
        for _ in range(rng.randint(1, 8)):
            if rng.random() < self.bytes_share:
                data = mutate_bytes(rng, data, self.donors)
            else:
                data = self.message(data, "versioned")
        if rng.random() < 0.05:  # the bare payload, without any layer
            data = pw.unwrap(data) or data
        return data

    def message(self, data, kind, depth=0):
        """`data` (a message of `kind`) after one mutation at this level or below."""
        rng = self.rng
        if kind == "payload":
            kind = self.payload_kind
        if depth > 6 or rng.random() < 0.25:
            return mutate_bytes(rng, data, self.donors)
        if kind == "compressed":
            return self.compressed(data, depth)
        try:
            fields = pw.parse(data)
        except ValueError:
            return mutate_bytes(rng, data, self.donors)
        return serialize_fields(self.fields(fields, kind, depth))

    def fields(self, fields, kind, depth):
        """One change to a parsed message: a field's value, number or wire
        type, its stated length, or the fields themselves (dropped, repeated,
        swapped, taken from a donor); a nested message changes one level down."""
        rng = self.rng
        fields = list(fields)
        schema = pw.SCHEMA.get(kind, {})
        op = rng.random()
        if not fields or op < 0.05:
            donor = self.donor_fields()
            if donor:
                fields.insert(rng.randrange(len(fields) + 1), rng.choice(donor))
            return fields
        i = rng.randrange(len(fields))
        number, wire, value = fields[i]
        field_kind = schema.get(number, "unknown")
        if field_kind == "payload":
            field_kind = self.payload_kind
        if op < 0.55:
            if wire == pw.LEN and field_kind in pw.SCHEMA:
                fields[i] = (number, wire, self.message(value, field_kind, depth + 1))
            else:
                fields[i] = (number, wire, mutate_value(rng, field_kind, wire, value, self.donors))
        elif op < 0.65:
            fields[i] = renumber(rng, fields[i])
        elif op < 0.75:
            del fields[i]
        elif op < 0.85:
            fields.insert(rng.randrange(len(fields) + 1), fields[i])
        elif op < 0.92:
            j = rng.randrange(len(fields))
            fields[i], fields[j] = fields[j], fields[i]
        else:
            fields[i] = inflate_length(rng, fields[i])
        return fields

    def donor_fields(self):
        donor = pw.unwrap(self.rng.choice(self.donors)) or b""
        try:
            return pw.parse(donor)
        except ValueError:
            return []

    def compressed(self, data, depth):
        """The compression layer: its payload mutated inside (decompressed and
        compressed again when it was compressed), or compressed where it was
        not and the other way round."""
        rng = self.rng
        try:
            fields = dict((n, v) for n, _, v in pw.parse(data))
        except ValueError:
            return mutate_bytes(rng, data, self.donors)
        compressed = bool(fields.get(1))
        payload = fields.get(2, b"")
        if not isinstance(payload, bytes):
            return mutate_bytes(rng, data, self.donors)
        if compressed:
            payload = pw.decompress(payload)
            if payload is None:
                return mutate_bytes(rng, data, self.donors)
        if rng.random() < 0.85:
            payload = self.message(payload, self.payload_kind, depth + 1)
        if rng.random() < 0.2:
            compressed = not compressed
        out = []
        if compressed:
            out.append((1, pw.VARINT, 1))
            payload = pw.compress(payload, rng.choice([1, 3, 19, -5]))
        if payload:
            out.append((2, pw.LEN, payload))
        return pw.serialize(out)
