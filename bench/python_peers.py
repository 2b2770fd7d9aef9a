#!/usr/bin/python3
"""The binding beside the Python libraries a user would pick instead: scipy.ndimage,
skimage.filters.rank (and skimage.restoration) and cv2, on the benchmarks' 2048 x 2048 scene
(bench/bench_scene.cpp, through build/native/python/quorvane_bench_scene), in one run.

Every function runs with threads=1 and with the default threads=None (every CPU of the
process's affinity mask; run under `taskset -c 14` that is one CPU, so both columns measure
one thread). The peers run as a user calls them: cv2 with its default thread pool (under the
same mask), scipy and skimage single-threaded as they are. Mpix/s are million output samples
per second of wall time, the best of a few runs; a slow peer runs on the scene's first rows
only (its rate does not depend on the row count), marked *. Ratios are ours over the peer's
(above 1: ours is faster).

Writes bench/results/python_latest.md (the table), .json and .png (the ratios, plotted).

    taskset -c 14 /usr/bin/python3 bench/python_peers.py
"""

import json
import os
import sys
import time
import warnings

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.environ.get("QUORVANE_PYTHON_PATH",
                                   os.path.join(ROOT, "build", "native", "python")))

import cv2  # noqa: E402
import scipy.ndimage as ndimage  # noqa: E402
import skimage.filters.rank as rank  # noqa: E402
import skimage.restoration as restoration  # noqa: E402

import quorvane  # noqa: E402
import quorvane_bench_scene as scene  # noqa: E402

TARGET_SECONDS = float(os.environ.get("BENCH_SECONDS", "0.4"))  # per measurement, roughly


def rate(call, image, rows=None):
    """Mpix/s of call(image[:rows]): the best of up to three runs, after one to warm up."""
    part = image if rows is None else image[:rows]
    call(part)
    best = float("inf")
    spent = 0.0
    for _ in range(3):
        start = time.perf_counter()
        call(part)
        elapsed = time.perf_counter() - start
        best = min(best, elapsed)
        spent += elapsed
        if spent > TARGET_SECONDS:
            break
    return part.shape[0] * part.shape[1] / best / 1e6


def peer_rate(call, image):
    """A peer's rate; a slow one measured on the first rows only. Returns (Mpix/s, cut)."""
    probe_rows = 64
    probe = image[:probe_rows]
    start = time.perf_counter()
    call(probe)
    seconds = time.perf_counter() - start
    per_row = seconds / probe_rows
    if per_row * image.shape[0] <= TARGET_SECONDS:
        return rate(call, image), False
    rows = max(probe_rows, min(image.shape[0], int(TARGET_SECONDS / per_row)))
    return rate(call, image, rows), rows < image.shape[0]


def scipy_median(image, size):
    return ndimage.median_filter(image, size, mode="nearest")


def square(radius):
    return np.ones((2 * radius + 1, 2 * radius + 1), np.uint8)


def main():
    # skimage warns that 12-bit samples make its rank filters slow; that is what is measured.
    warnings.filterwarnings("ignore", message="Bad rank filter performance")
    image8 = scene.scene8()
    image16 = scene.scene16()
    imagef = scene.scene_float()
    rows = []

    def compare(routine, parameters, ours, image, peers):
        one = rate(lambda a: ours(a, 1), image)
        default = rate(lambda a: ours(a, None), image)
        for name, call in peers:
            peer, cut = peer_rate(call, image)
            rows.append({"routine": routine, "parameters": parameters, "one": one,
                         "default": default, "peer": name, "peer_rate": peer, "cut": cut})
            print(f"{routine:18} {parameters:10} {one:9.3g} {default:9.3g}  {name:38} "
                  f"{peer:9.3g}{'*' if cut else ' '} {one / peer:7.2f} {default / peer:7.2f}",
                  flush=True)

    for radius in (1, 2, 3, 5, 10, 30):
        size = 2 * radius + 1
        peers = [("scipy.ndimage.median_filter", lambda a, s=size: scipy_median(a, s)),
                 ("skimage.filters.rank.median", lambda a, r=radius: rank.median(a, square(r)))]
        peers.append(("cv2.medianBlur", lambda a, s=size: cv2.medianBlur(a, s)))
        compare("8-bit median", f"radius {radius}",
                lambda a, t, r=radius: quorvane.median(a, r, threads=t), image8, peers)

    for radius in (1, 2, 5, 10):
        size = 2 * radius + 1
        peers = [("scipy.ndimage.median_filter", lambda a, s=size: scipy_median(a, s))]
        if size <= 5:
            peers.append(("cv2.medianBlur 16U", lambda a, s=size: cv2.medianBlur(a, s)))
        else:
            # skimage's rank filters take 16-bit samples up to 12 bits: the scene's top bits.
            peers.append(("skimage rank.median, 12-bit samples",
                          lambda a, r=radius: rank.median(a >> 3, square(r))))
        compare("16-bit median", f"radius {radius}",
                lambda a, t, r=radius: quorvane.median(a, r, threads=t), image16, peers)

    # The range smoothing: a Gaussian weight of a tenth of full scale, a flat window.
    for radius in (1, 3, 5):
        size = 2 * radius + 1
        sigma8 = 25.5
        peers = [("cv2.bilateralFilter 8U, 8-bit scene",
                  lambda a, s=size: cv2.bilateralFilter(image8[:a.shape[0]], s, sigma8, 1e6)),
                 ("skimage rank.mean_bilateral, 12-bit",
                  lambda a, r=radius: rank.mean_bilateral(a >> 3, square(r), s0=409, s1=409))]
        compare("16-bit smoothing", f"radius {radius}",
                lambda a, t, r=radius: quorvane.smooth(a, r, "gaussian:25.5", threads=t), image16,
                peers)

    for radius in (1, 3, 7, 15, 30):
        size = 2 * radius + 1
        peers = [("cv2.bilateralFilter 32F",
                  lambda a, s=size: cv2.bilateralFilter(a, s, 0.098, 1e6))]
        if radius <= 3:
            peers.append(("skimage denoise_bilateral",
                          lambda a, s=size: restoration.denoise_bilateral(
                              a, win_size=s, sigma_color=0.098, sigma_spatial=1e6, mode="edge")))
        compare("float smoothing", f"radius {radius}",
                lambda a, t, r=radius: quorvane.smooth_float(a, r, 10, threads=t), imagef, peers)

    for name in ("disc:9", "disc:31", "box:9", "box:63"):
        weights = quorvane.kernel_weights(name)
        total = int(weights.sum())
        side = weights.shape[0]
        peers = [("scipy.ndimage.correlate",
                  lambda a, w=weights: ndimage.correlate(a, w.astype(np.uint16), mode="nearest")),
                 ("cv2.filter2D 16U",
                  lambda a, w=weights, n=total: cv2.filter2D(a, -1, w.astype(np.float32) / n,
                                                             borderType=cv2.BORDER_REPLICATE))]
        if name.startswith("box"):
            peers.append(("scipy.ndimage.uniform_filter",
                          lambda a, s=side: ndimage.uniform_filter(a, s, mode="nearest")))
            peers.append(("cv2.boxFilter 16U",
                          lambda a, s=side: cv2.boxFilter(a, -1, (s, s),
                                                          borderType=cv2.BORDER_REPLICATE)))
        compare("convolution", name.replace(":", " "),
                lambda a, t, k=name: quorvane.convolve(a, k, threads=t), image16, peers)

    # Explicit steps of the heat equation, written as a user would with each library: 10 steps
    # per call as in the C++ benchmarks, and 100, over which laying out the six planes the
    # routine takes (a fixed cost per call) is spread.
    def scipy_heat(a, steps):
        u = a.copy()
        for _ in range(steps):
            u += np.float32(0.2) * ndimage.laplace(u, mode="nearest")
        return u

    def cv2_heat(a, steps):
        u = a.copy()
        for _ in range(steps):
            laplacian = cv2.Laplacian(u, cv2.CV_32F, borderType=cv2.BORDER_REPLICATE)
            u = cv2.addWeighted(u, 1.0, laplacian, 0.2, 0.0)
        return u

    for steps in (10, 100):
        compare(f"diffusion ({steps} steps)", "isotropic",
                lambda a, t, n=steps: quorvane.diffuse(a, n, threads=t), imagef,
                [(f"scipy: {steps} x ndimage.laplace", lambda a, n=steps: scipy_heat(a, n)),
                 (f"cv2: {steps} x Laplacian + addWeighted", lambda a, n=steps: cv2_heat(a, n))])

    write_results(rows)


def write_results(rows):
    directory = os.path.join(ROOT, "bench", "results")
    os.makedirs(directory, exist_ok=True)
    when = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    cpus = quorvane.cpu_count()
    lines = [f"Run {when}, {cpus} CPU{'s' if cpus != 1 else ''} in the affinity mask "
             f"(threads=None uses {cpus}); 2048 x 2048 scene.", "",
             "| routine | parameters | ours, 1 thread, Mpix/s | ours, default threads, Mpix/s "
             "| peer | peer Mpix/s | ours / peer, 1 thread | ours / peer, default threads |",
             "|---|---|---:|---:|---|---:|---:|---:|"]
    for row in rows:
        lines.append(f"| {row['routine']} | {row['parameters']} | {row['one']:.3g} | "
                     f"{row['default']:.3g} | {row['peer']} | "
                     f"{row['peer_rate']:.3g}{'*' if row['cut'] else ''} | "
                     f"{row['one'] / row['peer_rate']:.2f} | "
                     f"{row['default'] / row['peer_rate']:.2f} |")
    lines += ["", "\\* peer timed on the first rows of the scene only."]
    with open(os.path.join(directory, "python_latest.md"), "w") as file:
        file.write("\n".join(lines) + "\n")
    with open(os.path.join(directory, "python_latest.json"), "w") as file:
        json.dump({"when": when, "cpus": cpus, "rows": rows}, file, indent=1)
    plot(rows, os.path.join(directory, "python_latest.png"), when)
    print("\n".join(lines))


def plot(rows, path, when):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    labels = [f"{r['routine']}, {r['parameters']} / {r['peer']}" for r in rows]
    ratios = [r["one"] / r["peer_rate"] for r in rows]
    figure, axes = plt.subplots(figsize=(10, 0.26 * len(rows) + 1.2))
    colours = ["#2a7ab9" if q >= 1 else "#c8553d" for q in ratios]
    axes.barh(range(len(rows)), ratios, color=colours)
    axes.set_xscale("log")
    axes.axvline(1.0, color="black", linewidth=0.8)
    axes.set_yticks(range(len(rows)))
    axes.set_yticklabels(labels, fontsize=7)
    axes.invert_yaxis()
    axes.set_xlabel("ours / peer, one thread (above 1: ours is faster)")
    axes.set_title(f"quorvane beside scipy, skimage and cv2 ({when})", fontsize=9)
    figure.tight_layout()
    figure.savefig(path, dpi=110)


if __name__ == "__main__":
    main()
