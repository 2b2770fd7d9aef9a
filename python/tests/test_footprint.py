"""Footprint: arrays that start right after and end right before a page without access rights.
A sample read or written outside the array (or outside `out`) faults and ends the run."""

import ctypes
import mmap

import numpy as np
import pytest

import quorvane

_libc = ctypes.CDLL(None, use_errno=True)
_libc.mprotect.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
_kept = []  # the mappings stay alive as long as the arrays made on them


def guarded(source, at_end):
    """A copy of `source` placed so that its first byte follows a guard page (at_end False) or
    its last byte precedes one (at_end True)."""
    page = mmap.PAGESIZE
    size = source.nbytes
    span = -(-size // page) * page
    mapping = mmap.mmap(-1, span + 2 * page)
    base = ctypes.addressof(ctypes.c_char.from_buffer(mapping))
    for guard in (base, base + span + page):
        assert _libc.mprotect(guard, page, 0) == 0, "mprotect failed"
    _kept.append(mapping)
    offset = page + (span - size if at_end else 0)
    array = np.frombuffer(mapping, source.dtype, source.size, offset).reshape(source.shape)
    array[...] = source
    return array


CALLS = [
    ("median8", "photo", lambda a, **k: quorvane.median(a, 6, **k)),
    ("median8-large", "photo", lambda a, **k: quorvane.median(a, 40, border="zero", **k)),
    ("median16", "photo16", lambda a, **k: quorvane.median(a, 9, border="mirror", **k)),
    ("smooth", "photo16", lambda a, **k: quorvane.smooth(a, 3, **k)),
    ("smooth_float", "photo_float", lambda a, **k: quorvane.smooth_float(a, 16, **k)),
    ("convolve", "photo16", lambda a, **k: quorvane.convolve(a, "box:6x3", **k)),
    ("diffuse", "photo_float", lambda a, **k: quorvane.diffuse(a, 3, "edge", **k)),
]


@pytest.mark.parametrize("at_end", [False, True], ids=["after a guard", "before a guard"])
@pytest.mark.parametrize("name, fixture, call", CALLS, ids=[c[0] for c in CALLS])
def test_nothing_outside_the_arrays_is_touched(name, fixture, call, at_end, request):
    image = np.ascontiguousarray(request.getfixturevalue(fixture)[:61, :97])
    expected = call(image)
    source = guarded(image, at_end)
    out = guarded(np.zeros_like(image), not at_end)
    np.testing.assert_array_equal(call(source, out=out, threads=3), expected)
    reversed_rows = guarded(image[::-1], at_end)[::-1]  # rows stored bottom-up
    np.testing.assert_array_equal(call(reversed_rows, threads=2), expected)
