"""Quorvane Routines on numpy arrays: exact medians, edge-preserving smoothing, sparse kernel
convolution and diffusion, threaded over bands of rows.

Every function takes a 2-D array or a 3-D array whose last axis holds channels (each channel
is filtered on its own), and the keyword arguments

    border   'replicate' (nearest edge sample), 'mirror' (reflected about the edge sample,
             repeatedly) or 'zero': what the windows see beyond the edges;
    threads  None for every CPU this process may run on, or a count from 1 to 1024; the bands
             of rows run with the GIL released, and every count gives the same result;
    out      None for a new array, or an array of the input's shape and dtype (any strides)
             that receives the result; nothing is written to it when a call fails.

The 16-bit routines work on the scale 0..32768 (32768 is full scale). `scale=` says how uint16
samples get there:

    'none'   (the default) samples pass unchanged; every sample must be at most 32768, or the
             call raises ValueError naming the largest one. Results are exact in the array's
             own values (the 16-bit median equals scipy.ndimage.median_filter).
    'fit'    full-range data: v goes to round(v * 32768 / 65535) and back by the inverse,
             rounded, as the command-line tool's --scale fit does; a value comes back
             within 1 of where an exact computation would put it.

'none' is the default because a numpy user expects a filter to compute on the values in the
array, not on a rescaled copy: it is exact, and data that does not fit is refused with a clear
error instead of being changed without a word.

The module file is loaded and started through its entry point once per process, on first use.
"""

import operator
import os

import numpy as np

from . import _core

__all__ = ["median", "smooth", "smooth_float", "convolve", "diffuse", "cpu_count"]

_here = os.path.dirname(os.path.abspath(__file__))
_core.configure(os.environ.get("QUORVANE_MODULE", os.path.join(_here, "libquorvane_routines.so")))

_BORDERS = {"replicate": 0, "mirror": 1, "zero": 2}
_WEIGHT_SHAPES = {"gaussian": 0, "triangle": 1, "box": 2}
_FULL_SCALE = 32768
_MAX_MEDIAN_RADIUS = 32767
_MAX_FLOAT_RADIUS = 2047  # the float smoothing's histogram counts stay exact up to here
_MAX_KERNEL_SIDE = 1023
_MAX_THREADS = 1024
_MAX_SIDE = 2**31 - 1


def cpu_count():
    """The number of CPUs this process may run on (its affinity mask), the default thread count."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


# ---- argument checks ------------------------------------------------------------------------

def _whole(name, value, lowest, highest):
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be a whole number, not a bool.")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be a whole number, not {type(value).__name__}.") from None
    if not lowest <= number <= highest:
        raise ValueError(f"{name} must lie in {lowest}..{highest}, not {number}.")
    return number


def _real(name, value, lowest, highest, lowest_open=False, highest_open=False):
    numbers = (int, float, np.integer, np.floating)
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}.")
    number = float(value)
    above_lowest = number > lowest if lowest_open else number >= lowest
    below_highest = number < highest if highest_open else number <= highest
    if not (above_lowest and below_highest):  # NaN fails both
        left, right = "(" if lowest_open else "[", ")" if highest_open else "]"
        raise ValueError(f"{name} must lie in {left}{lowest}, {highest}{right}, not {number}.")
    return number


def _image(image, dtypes, function):
    if not isinstance(image, np.ndarray):
        raise TypeError(f"{function} takes a numpy array, not {type(image).__name__}.")
    if not image.dtype.isnative:
        raise TypeError(f"{function} takes samples in the machine's byte order; convert them "
                        f"with image.astype(image.dtype.newbyteorder('=')).")
    if image.dtype not in dtypes:
        names = " or ".join(np.dtype(d).name for d in dtypes)
        raise TypeError(f"{function} takes {names} samples, not {image.dtype.name}.")
    if image.ndim not in (2, 3):
        raise ValueError(f"{function} takes a 2-D array or a 3-D array with channels last, "
                         f"not a {image.ndim}-D array.")
    if image.shape[0] < 1 or image.shape[1] < 1 or image.ndim == 3 and image.shape[2] < 1:
        raise ValueError(f"{function} takes a non-empty array, not one of shape {image.shape}.")
    if image.shape[0] > _MAX_SIDE or image.shape[1] > _MAX_SIDE:
        raise ValueError(f"{function} takes at most {_MAX_SIDE} rows and columns.")
    return image


def _border(border):
    if not isinstance(border, str) or border not in _BORDERS:
        raise ValueError(f"border must be 'replicate', 'mirror' or 'zero', not {border!r}.")
    return _BORDERS[border]


def _threads(threads):
    if threads is None:
        return min(cpu_count(), _MAX_THREADS)
    return _whole("threads", threads, 1, _MAX_THREADS)


def _fit(image, scale):
    """True for the 'fit' mapping; checks that 'none' data fits the module's scale."""
    if scale not in ("none", "fit"):
        raise ValueError(f"scale must be 'none' or 'fit', not {scale!r}.")
    if image.dtype != np.uint16:
        return False
    if scale == "none":
        largest = int(image.max())
        if largest > _FULL_SCALE:
            raise ValueError(f"scale='none' takes samples up to {_FULL_SCALE}, and the image holds "
                             f"{largest}; pass scale='fit' for data on the full 16-bit range.")
    return scale == "fit"


def _output(out, image, function):
    """The array the routine writes: `out` itself, or a new one (also when `out` shares memory
    with the input, since a routine's destination must not overlap what it reads)."""
    if out is None:
        return np.empty(image.shape, image.dtype), None
    if not isinstance(out, np.ndarray):
        raise TypeError(f"{function}: out must be a numpy array, not {type(out).__name__}.")
    if out.dtype != image.dtype or out.shape != image.shape:
        raise ValueError(f"{function}: out must have the input's shape {image.shape} and dtype "
                         f"{image.dtype.name}, not {out.shape} and {out.dtype.name}.")
    if not out.flags.writeable:
        raise ValueError(f"{function}: out is read-only.")
    if np.may_share_memory(out, image):
        return np.empty(image.shape, image.dtype), out
    return out, None


def _finish(result, late):
    if late is None:
        return result
    np.copyto(late, result)
    return late


def _window_fits(image, rows, columns, function):
    """Refuses a source plane with its margin (rows and columns added) above 2 GiB, the tool's
    limit, whose rows must also fit the routines' signed 32-bit byte stride."""
    size = (image.shape[0] + rows) * (image.shape[1] + columns) * image.itemsize
    if size > 2**31 - 1:
        raise ValueError(f"{function}: the window's margin makes a plane of {size >> 20} MiB, "
                         f"more than the limit of 2048 MiB; choose a smaller radius or kernel.")


# ---- the functions --------------------------------------------------------------------------

def median(image, radius, *, border="replicate", threads=None, out=None, scale="none"):
    """median(image, radius, *, border='replicate', threads=None, out=None, scale='none')

    The median of the square window of 2*radius+1 samples on a side around every sample, for
    uint8 and uint16 arrays; radius 0..32767 (0 copies).

    Exact: every output is the middle value of its (2r+1)^2 window samples, with no rounding,
    so it equals scipy.ndimage.median_filter(image, size=2*radius+1, mode='nearest') for
    border='replicate' ('mirror' is scipy's mode='mirror', 'zero' is mode='constant').
    uint16 samples follow `scale` (see the package's help): with 'none', the default, samples
    up to 32768 pass unchanged.

    Speed: radius 1 and 2 by comparator networks, 3 to 5 (16-bit: to 8 or 9) by sorting
    networks over tiles of rows, larger radii by histograms whose cost per sample does not grow
    with the radius (8-bit); SSE2 or AVX2 lanes. On one thread, hundreds of times faster than
    scipy.ndimage.median_filter, 1.7 to 18 times cv2.medianBlur on 8-bit samples and 1.1 to
    1.7 times on 16-bit ones (which it takes at 3 x 3 and 5 x 5 only).
    """
    image = _image(image, (np.uint8, np.uint16), "median")
    radius = _whole("radius", radius, 0, _MAX_MEDIAN_RADIUS)
    _window_fits(image, 2 * radius, 2 * radius, "median")
    border_code, count = _border(border), _threads(threads)
    fit = _fit(image, scale)
    target, late = _output(out, image, "median")
    _core.median(image, target, radius, border_code, count, fit)
    return _finish(target, late)


def _weights(weights):
    if not isinstance(weights, str) or ":" not in weights:
        raise ValueError(f"weights must be 'gaussian:S', 'triangle:W' or 'box:W', not {weights!r}.")
    shape, _, width = weights.partition(":")
    if shape not in _WEIGHT_SHAPES:
        raise ValueError(f"weights must be 'gaussian:S', 'triangle:W' or 'box:W', not {weights!r}.")
    try:
        number = float(width)
    except ValueError:
        raise ValueError(f"the width in weights={weights!r} must be a number.") from None
    if not 0 < number <= 1e6:
        raise ValueError(f"the width in weights={weights!r} must lie in (0, 1000000].")
    return _WEIGHT_SHAPES[shape], number


def smooth(image, radius, weights="gaussian:12", *, border="replicate", threads=None, out=None,
           scale="none"):
    """smooth(image, radius, weights='gaussian:12', *, border='replicate', threads=None,
    out=None, scale='none')

    Edge-preserving smoothing of uint16 samples: every output is the weighted mean of the
    square window of 2*radius+1 samples on a side (radius 0..32767), each window sample
    weighted by the difference d between the centre sample and it, d counted in 8-bit levels
    (255 = full scale), as the command-line tool builds the table:

        'gaussian:S'  exp(-d^2 / (2 S^2))
        'triangle:W'  1 - |d| / W where |d| < W, else 0
        'box:W'       1 where |d| <= W, else 0

    Rounding: weights are 32-bit floats, the sums 64-bit floats; the mean is rounded to the
    nearest integer, halves up, and clamped to 0..32768. Samples follow `scale`.

    Speed: direct sums over the window in SSE2 or AVX2 lanes (cost grows with the window's
    area); beside cv2.bilateralFilter on 8-bit samples 0.7 times at radius 1, level at 3,
    faster from 5; 70 to 500 times skimage's rank.mean_bilateral.
    """
    image = _image(image, (np.uint16,), "smooth")
    radius = _whole("radius", radius, 0, _MAX_MEDIAN_RADIUS)
    _window_fits(image, 2 * radius, 2 * radius, "smooth")
    shape, width = _weights(weights)
    border_code, count = _border(border), _threads(threads)
    fit = _fit(image, scale)
    target, late = _output(out, image, "smooth")
    _core.smooth(image, target, radius, shape, width, border_code, count, fit)
    return _finish(target, late)


def smooth_float(image, radius, threshold=20, *, border="replicate", threads=None, out=None):
    """smooth_float(image, radius, threshold=20, *, border='replicate', threads=None, out=None)

    Edge-preserving smoothing of float32 samples (as they are: no scale, no clamp): every
    output is the mean of the square window of 2*radius+1 samples on a side (radius
    0..2047), each sample weighted 1 - |c - v| / t by its distance to the centre value c, and
    not at all where that is 0 or less; t = threshold * 2.5 / 255 (threshold 1..1000000).

    Rounding: radius 1 to 14 sums the window directly in 64-bit floats, in a fixed order;
    radius 15 and more uses a sliding histogram of 2048 bins over 8t, each sample standing for
    its bin's centre (t/256 wide). The result is rounded once to float32. Where no weight
    counts (or the centre is NaN) the output is NaN.

    Speed: direct window up to radius 14 (SSE2/AVX2 lanes), then a histogram whose cost does
    not grow with the window's area: 2 to 9 times cv2.bilateralFilter on float32 (radius 1 to
    30), more as the radius grows.
    """
    image = _image(image, (np.float32,), "smooth_float")
    radius = _whole("radius", radius, 0, _MAX_FLOAT_RADIUS)
    _window_fits(image, 2 * radius, 2 * radius, "smooth_float")
    threshold = _whole("threshold", threshold, 1, 1000000)
    border_code, count = _border(border), _threads(threads)
    target, late = _output(out, image, "smooth_float")
    _core.smooth_float(image, target, radius, threshold, border_code, count)
    return _finish(target, late)


def _side(text, kernel):
    try:
        side = int(text)
    except ValueError:
        raise ValueError(f"kernel {kernel!r}: {text!r} is no whole number.") from None
    if not 1 <= side <= _MAX_KERNEL_SIDE:
        raise ValueError(f"kernel {kernel!r}: sides must lie in 1..{_MAX_KERNEL_SIDE}.")
    return side


def kernel_weights(kernel):
    """The uint8 weight array of a named kernel: 'box:W', 'box:WxH' (W columns, H rows) or
    'disc:D' (weight 1 where a cell's centre lies within the circle of diameter D)."""
    if not isinstance(kernel, str) or ":" not in kernel:
        raise ValueError(f"kernel must be a 2-D array of 8-bit weights, 'box:W', 'box:WxH' or "
                         f"'disc:D', not {kernel!r}.")
    shape, _, size = kernel.partition(":")
    if shape == "disc":
        diameter = _side(size, kernel)
        centre, radius = 0.5 * (diameter - 1), 0.5 * diameter
        k, m = np.mgrid[0:diameter, 0:diameter]
        return (((k - centre) ** 2 + (m - centre) ** 2) <= radius * radius).astype(np.uint8)
    if shape == "box":
        columns, _, rows = size.partition("x")
        columns = _side(columns, kernel)
        rows = _side(rows, kernel) if rows else columns
        return np.ones((rows, columns), np.uint8)
    raise ValueError(f"kernel must be a 2-D array of 8-bit weights, 'box:W', 'box:WxH' or "
                     f"'disc:D', not {kernel!r}.")


def _kernel_array(kernel):
    if isinstance(kernel, str):
        return kernel_weights(kernel)
    if not isinstance(kernel, np.ndarray):
        raise TypeError(f"kernel must be a 2-D array of 8-bit weights or a name such as 'disc:9', "
                        f"not {type(kernel).__name__}.")
    if not np.issubdtype(kernel.dtype, np.integer) and kernel.dtype != np.bool_:
        raise TypeError(f"kernel weights must be integers 0..255, not {kernel.dtype.name}.")
    if kernel.ndim != 2 or kernel.size == 0:
        raise ValueError(f"kernel must be a non-empty 2-D array, not of shape {kernel.shape}.")
    if max(kernel.shape) > _MAX_KERNEL_SIDE:
        raise ValueError(f"kernel sides must lie in 1..{_MAX_KERNEL_SIDE}, not {kernel.shape}.")
    if kernel.min() < 0 or kernel.max() > 255:
        raise ValueError(f"kernel weights must lie in 0..255, and these reach "
                         f"{int(kernel.min())}..{int(kernel.max())}.")
    return np.ascontiguousarray(kernel, dtype=np.uint8)


def _largest_result(total, divisor):
    """The largest output the routine can give for weights summing to `total`: every sample at
    full scale, rounded half up."""
    return (total * _FULL_SCALE + divisor // 2) // divisor


def _smallest_divisor(total):
    """The first divisor whose largest result stays within 65535. The largest result falls as
    the divisor grows, so the range is halved."""
    low, high = 1, 2**32 - 1
    while low < high:
        middle = (low + high) // 2
        if _largest_result(total, middle) <= 65535:
            high = middle
        else:
            low = middle + 1
    return low


def convolve(image, kernel, divisor=None, *, border="replicate", threads=None, out=None,
             scale="none"):
    """convolve(image, kernel, divisor=None, *, border='replicate', threads=None, out=None,
    scale='none')

    The weighted sum of uint16 samples under a kernel of 8-bit weights, divided by `divisor`
    (None: the sum of the weights) and rounded to nearest, halves up:
    out[y, x] = floor((sum w[k, m] * image[y + k - kh//2, x + m - kw//2] + divisor//2) / divisor).
    The kernel is laid on the image as it stands (a correlation: the kernel is not flipped),
    its anchor at row kh//2, column kw//2. `kernel` is a 2-D array of integer weights 0..255
    (sides 1..1023) or a name: 'box:W', 'box:WxH' (W columns, H rows), 'disc:D'.

    The sums are exact in 64 bits. A divisor smaller than the weights' sum brightens; one so
    small that a result could pass 65535 is refused. Samples follow `scale` (with 'fit', results
    above full scale come back as 65535).

    Speed: kernels whose rows are all alike (boxes) by running column and row sums, whose
    cost does not depend on the kernel's size; others by the kernel rows' change lists (cost
    follows the number of weight changes, not the area). SSE2/AVX2 lanes. Boxes at about
    cv2.boxFilter's speed and 20 to 30 times cv2.filter2D's; discs 2 to 9 times cv2.filter2D.
    """
    image = _image(image, (np.uint16,), "convolve")
    weights = _kernel_array(kernel)
    total = int(weights.sum(dtype=np.uint64))
    if divisor is None:
        if total == 0:
            raise ValueError("the kernel has no non-zero weight, so divisor must be given.")
        divisor = total
    divisor = _whole("divisor", divisor, 1, 2**32 - 1)
    if _largest_result(total, divisor) > 65535:
        raise ValueError(f"divisor {divisor} is too small for weights summing to {total}: results "
                         f"could pass 65535; it must be at least {_smallest_divisor(total)}.")
    _window_fits(image, weights.shape[0] - 1, weights.shape[1] - 1, "convolve")
    border_code, count = _border(border), _threads(threads)
    fit = _fit(image, scale)
    target, late = _output(out, image, "convolve")
    _core.convolve(image, target, weights, divisor, border_code, count, fit)
    return _finish(target, late)


def _coefficient_planes(coefficients, image):
    if isinstance(coefficients, str):
        if coefficients == "isotropic":
            return 0, None
        if coefficients == "edge":
            return 1, None
        raise ValueError(f"coefficients must be 'isotropic', 'edge' or three arrays (xx, yy, xy), "
                         f"not {coefficients!r}.")
    if not isinstance(coefficients, (tuple, list)) or len(coefficients) != 3:
        raise TypeError("coefficients must be 'isotropic', 'edge' or three arrays (xx, yy, xy).")
    planes = []
    for name, plane in zip(("xx", "yy", "xy"), coefficients):
        if not isinstance(plane, np.ndarray) or plane.dtype != np.float32:
            raise TypeError(f"the coefficient plane {name} must be a float32 array.")
        if plane.shape != image.shape[:2]:
            raise ValueError(f"the coefficient plane {name} must have shape {image.shape[:2]}, "
                             f"not {plane.shape}.")
        planes.append(np.ascontiguousarray(plane))
    return 2, tuple(planes)


def diffuse(image, steps, coefficients="isotropic", *, time_step=0.2, fidelity=0.0,
            edge_contrast=0.05, tensor_scale=2.0, border="replicate", threads=None, out=None):
    """diffuse(image, steps, coefficients='isotropic', *, time_step=0.2, fidelity=0.0,
    edge_contrast=0.05, tensor_scale=2.0, border='replicate', threads=None, out=None)

    `steps` explicit time steps (1..1000000) of a diffusion equation on float32 samples:
    each step adds time_step * (cxx u_xx + cyy u_yy - 2 cxy u_xy + fidelity (f - u)), u_xx,
    u_yy, u_xy central differences at unit spacing, f the input. The one-sample margin beyond
    the edges (from `border`) is a fixed boundary. `coefficients`:

        'isotropic'        cxx = cyy = 1, cxy = 0: the heat equation;
        'edge'             smoothing along edges and not across them, from the image's
                           structure tensor (averaged by a Gaussian of `tensor_scale`
                           samples, 0..50, summed over the channels; of 2 or 4 channels the
                           last counts as alpha and is left out, as in the tool): across an
                           edge the diffusivity is
                           1 / (1 + mu / edge_contrast^2), mu the tensor's larger eigenvalue;
        (xx, yy, xy)       three float32 arrays of the image's height and width.

    Rounding: time_step and fidelity are rounded to float32, and every step is computed in
    float32 operation by operation, in a fixed order without fused multiply-adds, so results
    are identical on every processor and for every thread count. time_step lies in (0, 0.25]
    (above, the explicit step is unstable), and time_step * fidelity must not exceed 1.

    Speed: SSE2 blocks of four columns, AVX2 blocks of eight; bound by memory bandwidth (some
    900 million sample-steps per second on one core). Each call first lays out the six planes
    the step reads (about 0.1 s for 2048 x 2048, some 15 steps' worth): give many steps per
    call.
    """
    image = _image(image, (np.float32,), "diffuse")
    steps = _whole("steps", steps, 1, 1000000)
    mode, planes = _coefficient_planes(coefficients, image)
    time_step = _real("time_step", time_step, 0.0, 0.25, lowest_open=True)
    fidelity = _real("fidelity", fidelity, 0.0, float("inf"), highest_open=True)
    if time_step * fidelity > 1.0:
        raise ValueError("time_step times fidelity must not exceed 1 (the step would overshoot "
                         "the data).")
    edge_contrast = _real("edge_contrast", edge_contrast, 0.0, float("inf"), lowest_open=True,
                          highest_open=True)
    tensor_scale = _real("tensor_scale", tensor_scale, 0.0, 50.0)
    border_code, count = _border(border), _threads(threads)
    target, late = _output(out, image, "diffuse")
    _core.diffuse(image, target, steps, mode, edge_contrast, tensor_scale, planes, time_step,
                  fidelity, border_code, count)
    return _finish(target, late)
