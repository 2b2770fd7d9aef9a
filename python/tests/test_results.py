"""Results: the medians against scipy at every sample, every function against the command-line
tool on the same picture, and the 16-bit scales of both."""

import os
import subprocess

import numpy as np
import pytest
import scipy.ndimage as ndimage

import quorvane
from conftest import TOOL

SCIPY_MODES = {"replicate": "nearest", "mirror": "mirror", "zero": "constant"}


@pytest.mark.parametrize("radius", [0, 1, 2, 3, 5, 6, 9, 17, 40])
def test_median8_equals_scipy_on_a_photograph(photo, radius):
    expected = ndimage.median_filter(photo, size=2 * radius + 1, mode="nearest")
    np.testing.assert_array_equal(quorvane.median(photo, radius), expected)


@pytest.mark.parametrize("border", ["mirror", "zero"])
def test_median8_borders_equal_scipy_modes(photo, border):
    expected = ndimage.median_filter(photo, size=7, mode=SCIPY_MODES[border])
    np.testing.assert_array_equal(quorvane.median(photo, 3, border=border), expected)


@pytest.mark.parametrize("radius", [1, 2, 3, 8, 9, 10, 25])
def test_median16_equals_scipy_when_samples_fit(photo16, radius):
    expected = ndimage.median_filter(photo16, size=2 * radius + 1, mode="nearest")
    np.testing.assert_array_equal(quorvane.median(photo16, radius), expected)


def test_median16_full_scale_samples_fit(photo16):
    # 32768 is the top of the module's scale and passes unchanged.
    image = photo16.copy()
    image[:40, :50] = 32768
    expected = ndimage.median_filter(image, size=5, mode="nearest")
    np.testing.assert_array_equal(quorvane.median(image, 2), expected)


def test_median_of_a_colour_photograph_is_per_channel(photo_rgb):
    expected = ndimage.median_filter(photo_rgb, size=(5, 5, 1), mode="nearest")
    np.testing.assert_array_equal(quorvane.median(photo_rgb, 2), expected)


# Each function beside the tool: (fixture, file suffix, binding call, tool arguments).
TOOL_CASES = {
    "median8": ("photo", ".png", lambda a: quorvane.median(a, 4, border="mirror"),
                ["median", "--radius", "4", "--border", "mirror"]),
    "median8-rgb": ("photo_rgb", ".png", lambda a: quorvane.median(a, 12),
                    ["median", "--radius", "12"]),
    "median16-fit": ("photo16_full", ".png", lambda a: quorvane.median(a, 3, scale="fit"),
                     ["median", "--radius", "3", "--scale", "fit"]),
    "smooth": ("photo16_full", ".png",
               lambda a: quorvane.smooth(a, 3, "gaussian:15", scale="fit", border="zero"),
               ["smooth", "--radius", "3", "--weights", "gaussian:15", "--border", "zero",
                "--scale", "fit"]),
    "smooth-triangle": ("photo16_full", ".png",
                        lambda a: quorvane.smooth(a, 2, "triangle:30", scale="fit"),
                        ["smooth", "--radius", "2", "--weights", "triangle:30", "--scale", "fit"]),
    "smooth_float": ("photo_float", ".tif", lambda a: quorvane.smooth_float(a, 3, 25),
                     ["smooth", "--float", "--radius", "3", "--threshold", "25"]),
    "smooth_float-histogram": ("photo_float", ".tif",
                               lambda a: quorvane.smooth_float(a, 16, border="mirror"),
                               ["smooth", "--float", "--radius", "16", "--border", "mirror"]),
    "convolve-disc": ("photo16_full", ".png",
                      lambda a: quorvane.convolve(a, "disc:9", scale="fit"),
                      ["convolve", "--kernel", "disc:9", "--scale", "fit"]),
    "convolve-box": ("photo16_full", ".png",
                     lambda a: quorvane.convolve(a, "box:6x3", 12, scale="fit", border="mirror"),
                     ["convolve", "--kernel", "box:6x3", "--divisor", "12", "--border", "mirror",
                      "--scale", "fit"]),
    "diffuse-edge": ("photo_float", ".tif",
                     lambda a: quorvane.diffuse(a, 12, "edge", time_step=0.15, fidelity=0.5),
                     ["diffuse", "--iterations", "12", "--coefficients", "edge", "--time-step",
                      "0.15", "--fidelity", "0.5"]),
    "diffuse-isotropic": ("photo_float", ".tif", lambda a: quorvane.diffuse(a, 5, border="zero"),
                          ["diffuse", "--iterations", "5", "--border", "zero"]),
}


@pytest.mark.parametrize("case", sorted(TOOL_CASES))
def test_each_function_equals_the_tool(case, tool, request):
    fixture, suffix, call, arguments = TOOL_CASES[case]
    picture = request.getfixturevalue(fixture)
    expected = tool.run(picture, suffix, *arguments)
    np.testing.assert_array_equal(call(picture), expected)


def test_fit_scale_maps_the_full_range_and_back(photo16_full):
    # Radius 0 copies: what comes back is each value through round(v * 32768 / 65535) and
    # its inverse, which is within 1 of the value and exact at 0 and 65535.
    image = photo16_full[..., 0].copy()
    image[0, :3] = [0, 65535, 2]
    there = (image.astype(np.int64) * 32768 + 65535 // 2) // 65535
    back = (there * 65535 + 16384) // 32768
    result = quorvane.median(image, 0, scale="fit")
    np.testing.assert_array_equal(result, back)
    assert np.abs(result.astype(np.int64) - image).max() <= 1
    assert list(result[0, :3]) == [0, 65535, 2]


def test_smooth_with_a_single_weight_returns_the_image(photo16):
    # Box weights narrower than one level weigh the centre's value only.
    np.testing.assert_array_equal(quorvane.smooth(photo16, 2, "box:0.001"), photo16)


def test_convolve_is_an_exact_rounded_correlation(photo16):
    kernel = np.array([[1, 0, 2], [0, 3, 0], [4, 0, 0], [0, 0, 5]], np.uint8)  # anchor (2, 1)
    padded = np.pad(photo16.astype(np.int64), ((2, 1), (1, 1)), mode="edge")
    rows, columns = photo16.shape
    total = sum(int(kernel[k, m]) * padded[k:k + rows, m:m + columns]
                for k in range(4) for m in range(3))
    expected = (total + 7) // 15
    np.testing.assert_array_equal(quorvane.convolve(photo16, kernel), expected)


def test_diffuse_with_given_coefficient_planes_equals_the_named_ones(photo_float):
    shape = photo_float.shape[:2]
    planes = (np.ones(shape, np.float32), np.ones(shape, np.float32), np.zeros(shape, np.float32))
    np.testing.assert_array_equal(quorvane.diffuse(photo_float, 4, planes),
                                  quorvane.diffuse(photo_float, 4, "isotropic"))


@pytest.fixture(scope="module")
def picture12(photo, tmp_path_factory):
    """A 12-bit microscope-like picture stored as 16-bit gray TIFF by tifffile: the photograph
    on 0..4095 with low bits of noise, so most windows hold distinct values."""
    import tifffile
    noise = np.random.default_rng(12).integers(0, 16, photo.shape, dtype=np.uint16)
    samples = photo.astype(np.uint16) * 16 + noise
    path = str(tmp_path_factory.mktemp("twelve") / "in.tif")
    tifffile.imwrite(path, samples, photometric="minisblack")
    return path, samples


def run_tool(*arguments):
    return subprocess.run([TOOL, *arguments], capture_output=True, text=True)


@pytest.mark.parametrize("radius", [0, 1, 3, 9])
def test_tool_median16_keeps_12_bit_values_exact(picture12, tmp_path, radius):
    # With the default --scale none, the tool's 16-bit median is scipy's, sample for sample;
    # radius 0 gives every sample back (with fit, half of them would move by 1).
    import tifffile
    source, samples = picture12
    result = str(tmp_path / "out.tif")
    run = run_tool("median", "--radius", str(radius), "--threads", "3", source, result)
    assert run.returncode == 0, run.stderr
    expected = ndimage.median_filter(samples, size=2 * radius + 1, mode="nearest")
    np.testing.assert_array_equal(tifffile.imread(result), expected)
    if radius == 0:
        np.testing.assert_array_equal(tifffile.imread(result), samples)


def test_tool_scale_none_refuses_a_sample_above_32768(picture12, tmp_path):
    import tifffile
    _, samples = picture12
    loud = samples.copy()
    loud[7, 9] = 40000
    source, result = str(tmp_path / "loud.tif"), str(tmp_path / "out.tif")
    tifffile.imwrite(source, loud, photometric="minisblack")
    run = run_tool("median", source, result)
    assert run.returncode == 1
    lines = run.stderr.splitlines()
    assert len(lines) == 1 and "40000" in lines[0] and "--scale fit" in lines[0], run.stderr
    assert not os.path.exists(result)
    # fit takes it, as the binding's 'fit' does.
    run = run_tool("median", "--scale", "fit", "--radius", "2", source, result)
    assert run.returncode == 0, run.stderr
    np.testing.assert_array_equal(tifffile.imread(result), quorvane.median(loud, 2, scale="fit"))
