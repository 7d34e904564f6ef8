"""Bytes of the wire format written by hand, for the blob tests."""


def varint(n):
    """n as a base-128 varint, least significant group first."""
    out = bytearray()
    while n >= 0x80:
        out.append(n & 0x7F | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)
