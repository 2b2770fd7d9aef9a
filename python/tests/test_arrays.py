"""Arrays: thread counts, strided, negative-stride and non-contiguous views, `out`, and pictures
smaller than the window."""

import numpy as np
import pytest

import quorvane

# Every function on the array type it takes: (name, fixture, call with keyword arguments).
FUNCTIONS = {
    "median8": ("photo", lambda a, **k: quorvane.median(a, 3, **k)),
    "median8-large": ("photo", lambda a, **k: quorvane.median(a, 30, **k)),
    "median16": ("photo16", lambda a, **k: quorvane.median(a, 11, **k)),
    "median16-fit": ("photo16_full", lambda a, **k: quorvane.median(a, 2, scale="fit", **k)),
    "smooth": ("photo16", lambda a, **k: quorvane.smooth(a, 2, **k)),
    "smooth_float": ("photo_float", lambda a, **k: quorvane.smooth_float(a, 2, **k)),
    "smooth_float-histogram": ("photo_float", lambda a, **k: quorvane.smooth_float(a, 15, **k)),
    "convolve": ("photo16", lambda a, **k: quorvane.convolve(a, "disc:7", **k)),
    "convolve-even": ("photo16", lambda a, **k: quorvane.convolve(a, "box:4x2", **k)),
    "diffuse": ("photo_float", lambda a, **k: quorvane.diffuse(a, 6, "edge", **k)),
}


def _case(name, request):
    fixture, call = FUNCTIONS[name]
    return request.getfixturevalue(fixture), call


@pytest.mark.parametrize("name", sorted(FUNCTIONS))
def test_threads_one_and_eight_give_identical_results(name, request):
    image, call = _case(name, request)
    single = call(image, threads=1)
    for threads in (8, None):
        np.testing.assert_array_equal(call(image, threads=threads), single)


# Views and the contiguous copies they are compared with.
VIEWS = {
    "rows reversed": lambda a: a[::-1],
    "columns reversed": lambda a: a[:, ::-1],
    "both reversed": lambda a: a[::-1, ::-1],
    "every other row and third column": lambda a: a[::2, ::3],
    "inner window": lambda a: a[9:-13, 5:-7],
    "inner window, rows reversed": lambda a: a[-10:3:-1, 4:-9],
    "transposed": lambda a: a.swapaxes(0, 1),
}


@pytest.mark.parametrize("view", sorted(VIEWS))
@pytest.mark.parametrize("name", sorted(FUNCTIONS))
def test_views_equal_their_contiguous_copies(name, view, request):
    image, call = _case(name, request)
    viewed = VIEWS[view](image)
    assert not viewed.flags.c_contiguous
    np.testing.assert_array_equal(call(viewed), call(np.ascontiguousarray(viewed)))


@pytest.mark.parametrize("name", ["median8", "median16", "smooth_float", "convolve", "diffuse"])
def test_out_views_receive_the_result(name, request):
    image, call = _case(name, request)
    expected = call(image)
    doubled = (image.shape[0] * 2,) + image.shape[1:]
    for make in (lambda: np.zeros_like(image), lambda: np.zeros(doubled, image.dtype)[::-2],
                 lambda: np.zeros_like(image.swapaxes(0, 1)).swapaxes(0, 1)):
        out = make()
        assert call(image, out=out) is out
        np.testing.assert_array_equal(out, expected)


@pytest.mark.parametrize("name", ["median8", "smooth", "convolve", "smooth_float", "diffuse"])
def test_out_overlapping_the_input_gives_the_fresh_result(name, request):
    image, call = _case(name, request)
    expected = call(image)
    work = image.copy()
    assert call(work, out=work) is work
    np.testing.assert_array_equal(work, expected)
    work = np.concatenate([image, image])
    shifted = work[3:3 + image.shape[0]]
    call(work[:image.shape[0]], out=shifted)
    np.testing.assert_array_equal(shifted, expected)


def test_channels_last_equals_each_channel_alone(photo_rgb):
    for call in (lambda a: quorvane.median(a, 4), lambda a: quorvane.median(a, 4, border="zero")):
        whole = call(photo_rgb)
        for channel in range(3):
            np.testing.assert_array_equal(whole[..., channel],
                                          call(np.ascontiguousarray(photo_rgb[..., channel])))


@pytest.mark.parametrize("shape", [(1, 1), (1, 17), (23, 1), (5, 6), (12, 40), (40, 12)])
@pytest.mark.parametrize("border", ["replicate", "mirror", "zero"])
def test_pictures_at_and_below_the_window_size(photo, shape, border):
    # Below the window the whole picture goes through one plane; just above it the inside read
    # in place is a single row or column inside a frame of planes.
    import scipy.ndimage as ndimage
    image = np.ascontiguousarray(photo[:shape[0], :shape[1]])
    for radius in (1, 5, 6):
        expected = ndimage.median_filter(image, size=2 * radius + 1,
                                         mode={"replicate": "nearest", "mirror": "mirror",
                                               "zero": "constant"}[border])
        np.testing.assert_array_equal(quorvane.median(image, radius, border=border), expected)


def test_default_threads_is_the_affinity_mask():
    import os
    assert quorvane.cpu_count() == len(os.sched_getaffinity(0))


def test_calls_from_several_python_threads_at_once(photo, photo16):
    from concurrent.futures import ThreadPoolExecutor
    calls = [lambda: quorvane.median(photo, 7, threads=2), lambda: quorvane.smooth(photo16, 0),
             lambda: quorvane.convolve(photo16, "disc:5", threads=3)] * 4
    expected = [call() for call in calls]
    with ThreadPoolExecutor(6) as pool:
        results = list(pool.map(lambda call: call(), calls))
    for result, wanted in zip(results, expected):
        np.testing.assert_array_equal(result, wanted)
