"""The tool carries a picture's colour profile, orientation and resolution to every format that
holds them, filters every page of a TIFF, and labels alpha as the input does; the files are
made and read back by Pillow and tifffile."""

import os
import subprocess

import numpy as np
import pytest

from conftest import TOOL

SUFFIXES = [".png", ".jpg", ".tif"]


@pytest.fixture(scope="module")
def icc():
    from PIL import ImageCms
    return ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()


def write_with_metadata(path, picture, icc):
    from PIL import Image
    image = Image.fromarray(picture)
    if path.endswith(".tif"):
        image.save(path, icc_profile=icc, dpi=(300, 150), tiffinfo={274: 6})
    else:
        exif = Image.Exif()
        exif[274] = 6  # the stored pixels are turned: a viewer rotates them by 90 degrees
        image.save(path, icc_profile=icc, dpi=(300, 150), exif=exif.tobytes())


def run_tool(*arguments):
    return subprocess.run([TOOL, *arguments], capture_output=True, text=True)


@pytest.mark.parametrize("source_suffix", SUFFIXES)
@pytest.mark.parametrize("result_suffix", SUFFIXES)
def test_profile_orientation_and_resolution_survive(photo_rgb, icc, tmp_path, source_suffix,
                                                     result_suffix):
    from PIL import Image
    source = str(tmp_path / ("in" + source_suffix))
    result = str(tmp_path / ("out" + result_suffix))
    write_with_metadata(source, photo_rgb, icc)
    run = run_tool("median", "--radius", "1", source, result)
    assert run.returncode == 0, run.stderr
    with Image.open(result) as written:
        assert written.info.get("icc_profile") == icc
        assert written.getexif().get(274) == 6
        # PNG counts whole pixels per metre, one step being 0.0254 dpi; the tool reads such a
        # count back as the whole dpi it was written from.
        step = 0.0254 if result_suffix == ".png" else 1e-6
        assert written.info["dpi"] == pytest.approx((300, 150), abs=step)
    if result_suffix == ".tif" and source_suffix != ".tif":
        assert run.stderr == ("quorvane-run: note: the input's EXIF data is not kept in TIFF "
                              "(its orientation is)\n")
    else:
        assert run.stderr == ""


def test_every_page_of_a_tiff_is_filtered(photo, tmp_path):
    # Two pages of different kinds: each goes through the median of its own depth, and the
    # output keeps both in order. A format of one picture refuses them with a line.
    import scipy.ndimage as ndimage
    import tifffile
    twelve = photo.astype(np.uint16)[::-1] * 16 + 5
    source, result = str(tmp_path / "pages.tif"), str(tmp_path / "out.tif")
    tifffile.imwrite(source, photo)
    tifffile.imwrite(source, twelve, append=True)
    assert len(tifffile.TiffFile(source).pages) == 2
    run = run_tool("median", "--radius", "2", source, result)
    assert run.returncode == 0 and run.stderr == "", run.stderr
    with tifffile.TiffFile(result) as written:
        assert len(written.pages) == 2
        for page, expected in zip(written.pages, (photo, twelve)):
            np.testing.assert_array_equal(
                page.asarray(), ndimage.median_filter(expected, size=5, mode="nearest"))
    run = run_tool("median", source, str(tmp_path / "out.png"))
    assert run.returncode == 1
    assert len(run.stderr.splitlines()) == 1 and "holds 2 pages" in run.stderr, run.stderr
    assert not os.path.exists(str(tmp_path / "out.png"))
    # A second page whose directory lies beyond the end of the file fails the file, naming the
    # page, rather than leaving the page out.
    data = bytearray(open(source, "rb").read())
    first = int.from_bytes(data[4:8], "little")
    entries = int.from_bytes(data[first:first + 2], "little")
    link = first + 2 + 12 * entries
    data[link:link + 4] = (len(data) + 4096).to_bytes(4, "little")
    broken = str(tmp_path / "broken.tif")
    open(broken, "wb").write(bytes(data))
    run = run_tool("median", broken, str(tmp_path / "out2.tif"))
    assert run.returncode == 1 and "page 2: " in run.stderr, run.stderr
    assert not os.path.exists(str(tmp_path / "out2.tif"))


def test_associated_alpha_keeps_its_label(photo_rgb, tmp_path):
    import tifffile
    alpha = np.full(photo_rgb.shape[:2] + (1,), 200, np.uint8)
    premultiplied = (photo_rgb.astype(np.uint16) * 200 // 255).astype(np.uint8)
    source = str(tmp_path / "in.tif")
    tifffile.imwrite(source, np.concatenate([premultiplied, alpha], axis=2), photometric="rgb",
                     extrasamples=["assocalpha"])
    run = run_tool("median", "--radius", "2", source, str(tmp_path / "out.tif"))
    assert run.returncode == 0 and run.stderr == "", run.stderr
    with tifffile.TiffFile(str(tmp_path / "out.tif")) as written:
        assert written.pages[0].tags["ExtraSamples"].value in (1, (1,))
    # PNG knows unassociated alpha only: the file is written, and the user told.
    run = run_tool("median", "--radius", "2", source, str(tmp_path / "out.png"))
    assert run.returncode == 0, run.stderr
    assert "PNG holds unassociated alpha only" in run.stderr and len(run.stderr.splitlines()) == 1
