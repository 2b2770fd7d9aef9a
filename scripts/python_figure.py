#!/usr/bin/python3
"""Makes docs/python_figure.png, the before/after figure of docs/python.md: a photograph from
skimage's sample data with impulse and sensor noise, its 8-bit median and its edge-preserving
float smoothing, through the quorvane package (from build/native/python unless installed).

    /usr/bin/python3 scripts/python_figure.py
"""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.environ.get("QUORVANE_PYTHON_PATH",
                                   os.path.join(ROOT, "build", "native", "python")))

import matplotlib  # noqa: E402
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from skimage import data  # noqa: E402

import quorvane  # noqa: E402


def main():
    rng = np.random.default_rng(2027)
    photo = data.coffee()[40:340, 120:520]
    noisy = np.clip(photo + rng.normal(0, 12, photo.shape), 0, 255).astype(np.uint8)
    impulses = rng.random(photo.shape[:2]) < 0.04
    noisy[impulses] = rng.choice([0, 255], size=(int(impulses.sum()), 1))
    median = quorvane.median(noisy, 2)
    smoothed = quorvane.smooth_float((median / 255.0).astype(np.float32), 4, 30)
    panels = [("before: impulse and sensor noise", noisy),
              ("after: quorvane.median(image, 2)", median),
              ("then quorvane.smooth_float(..., 4, 30)", np.clip(smoothed, 0, 1))]
    figure, axes = plt.subplots(1, 3, figsize=(12, 3.4))
    for axis, (title, image) in zip(axes, panels):
        axis.imshow(image)
        axis.set_title(title, fontsize=10)
        axis.axis("off")
    figure.tight_layout()
    target = os.path.join(ROOT, "docs", "python_figure.png")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    figure.savefig(target, dpi=90)
    print(target)


if __name__ == "__main__":
    main()
