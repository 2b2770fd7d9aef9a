"""Pictures and the command-line tool for the binding's tests.

The package is imported from the build tree (build/native/python, or QUORVANE_PYTHON_PATH),
the tool from build/native/quorvane-run (or QUORVANE_RUN)."""

import os
import subprocess
import sys

import numpy as np
import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.environ.get("QUORVANE_PYTHON_PATH",
                                   os.path.join(ROOT, "build", "native", "python")))

TOOL = os.environ.get("QUORVANE_RUN", os.path.join(ROOT, "build", "native", "quorvane-run"))


@pytest.fixture(scope="session")
def photo():
    """skimage's camera man (Debian ships its sample photographs), cut to a size that is no
    multiple of any band or vector width."""
    from skimage import data
    return np.ascontiguousarray(data.camera()[37:290, 11:310])


@pytest.fixture(scope="session")
def photo_rgb():
    from skimage import data
    return np.ascontiguousarray(data.astronaut()[100:301, 150:383])


@pytest.fixture(scope="session")
def photo16(photo):
    """The photograph on 0..32767 with low bits of noise, so 16-bit windows hold few ties."""
    noise = np.random.default_rng(32).integers(0, 128, photo.shape, dtype=np.uint16)
    return photo.astype(np.uint16) * 128 + noise


@pytest.fixture(scope="session")
def photo16_full(photo_rgb):
    """The colour photograph on the full 16-bit range (0..65535)."""
    noise = np.random.default_rng(7).integers(0, 256, photo_rgb.shape, dtype=np.uint16)
    return photo_rgb.astype(np.uint16) * 257 - np.minimum(noise, photo_rgb.astype(np.uint16) * 257)


@pytest.fixture(scope="session")
def photo_float(photo_rgb):
    return (photo_rgb.astype(np.float64) / 255.0).astype(np.float32)


class Tool:
    """Runs build/native/quorvane-run on a picture written to a temporary file."""

    def __init__(self, directory):
        self.directory = directory
        if not os.access(TOOL, os.X_OK):
            pytest.fail(f"the command-line tool {TOOL} is not built")

    def run(self, picture, suffix, *arguments):
        import cv2
        source = os.path.join(self.directory, "in" + suffix)
        result = os.path.join(self.directory, "out" + suffix)
        # OpenCV's files hold colour as B, G, R: reversed both ways, the tool sees the array's
        # channel order (the edge coefficients sum over channels in that order).
        colour = picture.ndim == 3 and picture.shape[2] in (3, 4)
        if suffix == ".tif":  # float samples: OpenCV would write them as LogLuv
            import tifffile
            tifffile.imwrite(source, picture, photometric="rgb" if colour else "minisblack")
        else:
            assert cv2.imwrite(source, picture[..., ::-1] if colour else picture)
        subprocess.run([TOOL, *arguments, "--threads", "3", source, result], check=True,
                       capture_output=True)
        if suffix == ".tif":
            import tifffile
            return tifffile.imread(result)
        read = cv2.imread(result, cv2.IMREAD_UNCHANGED)
        assert read is not None and read.dtype == picture.dtype and read.shape == picture.shape
        return read[..., ::-1] if colour else read


@pytest.fixture
def tool(tmp_path):
    return Tool(str(tmp_path))
