"""zstd alone, for the benches that set a compressed blob beside its plain
bytes: libzstd's one-shot calls through ctypes (the system's library, the
one the package links), writing into numpy buffers that are not zeroed
first, so that each call costs the library's work (and a compressed frame
one copy into bytes).
"""

import ctypes
import ctypes.util

import numpy as np

_lib = ctypes.CDLL(ctypes.util.find_library("zstd") or "libzstd.so.1")
_lib.ZSTD_compressBound.restype = ctypes.c_size_t
_lib.ZSTD_compressBound.argtypes = [ctypes.c_size_t]
_lib.ZSTD_compress.restype = ctypes.c_size_t
_lib.ZSTD_compress.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int]
_lib.ZSTD_decompress.restype = ctypes.c_size_t
_lib.ZSTD_decompress.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t]
_lib.ZSTD_isError.restype = ctypes.c_uint
_lib.ZSTD_isError.argtypes = [ctypes.c_size_t]


def _checked(n):
    if _lib.ZSTD_isError(n):
        raise RuntimeError("zstd failed")
    return n


def compress(data, level=3):
    """One zstd frame of `data` (bytes) at `level`, in one call."""
    bound = _lib.ZSTD_compressBound(len(data))
    out = np.empty(bound, np.uint8)
    n = _checked(_lib.ZSTD_compress(out.ctypes.data, bound, data, len(data), level))
    return out[:n].tobytes()


def decompress(frame, size):
    """The `size` bytes that the zstd frame `frame` holds, in one call, as a
    numpy array."""
    out = np.empty(size, np.uint8)
    n = _checked(_lib.ZSTD_decompress(out.ctypes.data, size, frame, len(frame)))
    return out[:n]
