"""Errors: TypeError or ValueError with one sentence, and `out` untouched."""

import numpy as np
import pytest

import quorvane

U8 = np.zeros((20, 30), np.uint8)
U16 = np.zeros((20, 30), np.uint16)
F32 = np.zeros((20, 30), np.float32)

CASES = [
    # (call, exception, words the message holds)
    (lambda: quorvane.median([[1, 2]], 1), TypeError, "numpy array"),
    (lambda: quorvane.median(F32, 1), TypeError, "uint8 or uint16"),
    (lambda: quorvane.median(U8.astype(np.int16), 1), TypeError, "not int16"),
    (lambda: quorvane.smooth(U8, 1), TypeError, "uint16"),
    (lambda: quorvane.median(U16.astype(">u2"), 1), TypeError, "byte order"),
    (lambda: quorvane.smooth_float(F32.astype(np.float64), 1), TypeError, "float32"),
    (lambda: quorvane.convolve(U8, "box:3"), TypeError, "uint16"),
    (lambda: quorvane.diffuse(U16, 1), TypeError, "float32"),
    (lambda: quorvane.median(np.zeros(5, np.uint8), 1), ValueError, "1-D"),
    (lambda: quorvane.median(np.zeros((2, 3, 4, 1), np.uint8), 1), ValueError, "4-D"),
    (lambda: quorvane.median(np.zeros((0, 3), np.uint8), 1), ValueError, "non-empty"),
    (lambda: quorvane.median(np.zeros((3, 3, 0), np.uint8), 1), ValueError, "non-empty"),
    (lambda: quorvane.median(U8, -1), ValueError, "radius must lie in 0..32767"),
    (lambda: quorvane.median(U8, 32768), ValueError, "radius"),
    (lambda: quorvane.median(U8, 2.5), TypeError, "whole number"),
    (lambda: quorvane.median(U8, True), TypeError, "bool"),
    (lambda: quorvane.smooth_float(F32, 2048), ValueError, "0..2047"),
    (lambda: quorvane.smooth_float(F32, 3, 0), ValueError, "threshold"),
    (lambda: quorvane.smooth(U16, 2, "cosine:3"), ValueError, "weights"),
    (lambda: quorvane.smooth(U16, 2, "gaussian:x"), ValueError, "number"),
    (lambda: quorvane.smooth(U16, 2, "gaussian:0"), ValueError, "(0, 1000000]"),
    (lambda: quorvane.median(U8, 1, border="wrap"), ValueError, "border"),
    (lambda: quorvane.median(U8, 1, threads=0), ValueError, "threads must lie in 1..1024"),
    (lambda: quorvane.median(U8, 1, threads=1025), ValueError, "threads"),
    (lambda: quorvane.median(U8, 1, threads="4"), TypeError, "threads"),
    (lambda: quorvane.median(U16, 1, scale="auto"), ValueError, "scale"),
    (lambda: quorvane.median(np.full((4, 4), 40000, np.uint16), 1), ValueError, "40000"),
    (lambda: quorvane.convolve(U16, "ring:3"), ValueError, "kernel"),
    (lambda: quorvane.convolve(U16, "disc:0"), ValueError, "1..1023"),
    (lambda: quorvane.convolve(U16, "box:3x1024"), ValueError, "1..1023"),
    (lambda: quorvane.convolve(U16, np.ones((3, 3), np.float32)), TypeError, "integers"),
    (lambda: quorvane.convolve(U16, np.ones(3, np.uint8)), ValueError, "2-D"),
    (lambda: quorvane.convolve(U16, np.full((2, 2), 256)), ValueError, "0..255"),
    (lambda: quorvane.convolve(U16, np.zeros((3, 3), np.uint8)), ValueError, "divisor"),
    (lambda: quorvane.convolve(U16, "box:3", 0), ValueError, "divisor"),
    (lambda: quorvane.convolve(U16, "box:3", 4), ValueError, "at least 5"),
    # an even sum: 2 would round 4 x 32768 / 2 up past 65535, so 3 is the smallest
    (lambda: quorvane.convolve(U16, np.ones((2, 2), np.uint8), 2), ValueError, "at least 3"),
    (lambda: quorvane.diffuse(F32, 0), ValueError, "steps"),
    (lambda: quorvane.diffuse(F32, 1, "anisotropic"), ValueError, "coefficients"),
    (lambda: quorvane.diffuse(F32, 1, (F32, F32)), TypeError, "three arrays"),
    (lambda: quorvane.diffuse(F32, 1, (F32, F32, F32[:5])), ValueError, "shape"),
    (lambda: quorvane.diffuse(F32, 1, (F32, F32, U16)), TypeError, "float32"),
    (lambda: quorvane.diffuse(F32, 1, time_step=0.3), ValueError, "time_step"),
    (lambda: quorvane.diffuse(F32, 1, time_step=float("nan")), ValueError, "time_step"),
    (lambda: quorvane.diffuse(F32, 1, fidelity=-1), ValueError, "fidelity"),
    (lambda: quorvane.diffuse(F32, 1, time_step=0.25, fidelity=5), ValueError, "overshoot"),
    (lambda: quorvane.median(U8, 1, out=np.zeros((20, 31), np.uint8)), ValueError, "shape"),
    (lambda: quorvane.median(U8, 1, out=np.zeros((20, 30), np.uint16)), ValueError, "dtype"),
    (lambda: quorvane.median(U8, 1, out=[0]), TypeError, "out"),
    (lambda: quorvane.median(U8, 30000), ValueError, "2048 MiB"),
]


@pytest.mark.parametrize("call, exception, words", CASES, ids=[c[2] for c in CASES])
def test_errors_raise_one_clear_sentence(call, exception, words):
    with pytest.raises(exception) as raised:
        call()
    message = str(raised.value)
    assert words in message
    assert message.endswith(".") and "\n" not in message


def test_a_failed_call_writes_nothing_to_out():
    image = np.full((16, 16), 40000, np.uint16)
    out = np.full_like(image, 7)
    frozen = np.zeros_like(image)
    frozen.flags.writeable = False
    for call in (lambda: quorvane.median(image, 2, out=out),
                 lambda: quorvane.convolve(image, "box:3", 4, out=out, scale="fit"),
                 lambda: quorvane.smooth(image, 1, "box:0", out=out, scale="fit")):
        with pytest.raises(ValueError):
            call()
        assert (out == 7).all()
    with pytest.raises(ValueError, match="read-only"):
        quorvane.median(image, 1, out=frozen, scale="fit")


def test_help_describes_rounding_and_speed():
    for function in (quorvane.median, quorvane.smooth, quorvane.smooth_float, quorvane.convolve,
                     quorvane.diffuse):
        text = function.__doc__
        assert "Speed:" in text and ("Rounding" in text or "Exact" in text or "rounded" in text)
