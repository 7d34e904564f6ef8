"""The toolkit's numpy layer where no member reaches it yet: new vectors and
matrices, and the exact check of array arguments against every element type."""

import numpy as np
import pytest


def test_new_arrays(hooks):
    f, i, m, f0, i0, m0 = hooks.numpy_arrays()
    assert f.dtype == np.float64 and f.tolist() == [0.5, -1.0, 1e300]
    assert i.dtype == np.int32 and i.tolist() == [1, -2, 2147483647]
    assert m.dtype == np.float64 and m.shape == (2, 3) and m.flags["C_CONTIGUOUS"] and m.flags["OWNDATA"]
    assert m.tolist() == [[1, 2, 3], [4, 5, 6]]
    assert (f0.shape, f0.dtype, i0.shape, i0.dtype, m0.shape) == ((0,), np.float64, (0,), np.int32, (0, 4))
    assert all(a.flags["WRITEABLE"] for a in (f, i, m))


@pytest.mark.parametrize("dtype", ["bool", "uint8", "int8", "int32", "int64", "uint64", "float64"])
@pytest.mark.parametrize("ndim", [1, 2])
def test_each_element_type_fits_only_itself(hooks, dtype, ndim):
    array = np.zeros((3,) * ndim, dtype=dtype)
    assert hooks.array_check(array, dtype, ndim) is None
    assert hooks.array_check(array[::-1], dtype, ndim) is None
    assert hooks.array_check(array, dtype, 3 - ndim) == f"dimensionality mismatch: from={ndim}, to={3 - ndim}"
    for other in ["bool", "int32", "int64", "float64"]:
        if other != dtype:
            assert hooks.array_check(array, other, ndim) == f"type mismatch: from={dtype}, to={other}"


@pytest.mark.parametrize("array, reason", [
    (np.zeros(3, dtype=np.float32), "type mismatch: from=float32, to=float64"),
    (np.zeros(3, dtype=np.complex128), "type mismatch: from=complex128, to=float64"),
    (np.zeros(3, dtype=[("a", "f8")]), "type mismatch: from=[('a', '<f8')], to=float64"),
    (np.zeros((), dtype=np.float64), "dimensionality mismatch: from=0, to=1"),
    (memoryview(b"abc"), "'memoryview' object cannot be converted to 'ndarray'"),
    (3.0, "'float' object cannot be converted to 'ndarray'"),
])
def test_refusals(hooks, array, reason):
    assert hooks.array_check(array, "float64", 1) == reason


def test_a_class_named_like_ndarray_is_no_ndarray(hooks):
    fake = type("numpy.ndarray", (bytearray,), {})(b"\0" * 8)
    assert hooks.array_check(fake, "uint8", 1) == "'ndarray' object cannot be converted to 'ndarray'"


@pytest.mark.parametrize("make, layout", [
    (lambda a: a, (True, False, (32, 8))),
    (np.asfortranarray, (False, True, (8, 24))),
    (lambda a: a[:, ::2], (False, False, (32, 16))),
    (lambda a: a[::-1], (False, False, (-32, 8))),
    (lambda a: np.broadcast_to(a[0], (3, 4)), (False, False, (0, 8))),
])
def test_layouts(hooks, make, layout):
    assert hooks.array_layout(make(np.zeros((3, 4)))) == layout
