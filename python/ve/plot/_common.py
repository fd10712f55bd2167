"""What both pictures share: the headless back-end, the output formats, and the width measures."""

import os

import matplotlib

matplotlib.use("Agg")  # files only; no display is needed or used

import matplotlib.pyplot as plt  # noqa: E402  (after the back-end is chosen)
import numpy as np  # noqa: E402

FORMATS = {".png": "png", ".svg": "svg"}


class PlotError(Exception):
    """A problem with the command's arguments or files, reported as one line."""


def output_format(path: str) -> str:
    """The matplotlib format for an output file, from its suffix."""
    suffix = os.path.splitext(path)[1].lower()
    if suffix not in FORMATS:
        raise PlotError(f"cannot tell the picture format of '{path}': name it .png or .svg")
    return FORMATS[suffix]


def save(figure, path: str) -> None:
    """Writes the figure to `path` as PNG or SVG according to its suffix, then frees it."""
    fmt = output_format(path)
    try:
        figure.savefig(path, format=fmt, dpi=100)
    except OSError as error:
        raise PlotError(f"cannot write '{path}': {error.strerror or error}") from error
    finally:
        plt.close(figure)


def mid_side(stereo: np.ndarray):
    """Mid (L+R)/2 and side (L-R)/2 of (frames, 2) samples."""
    left = stereo[:, 0].astype(np.float64)
    right = stereo[:, 1].astype(np.float64)
    return (left + right) / 2.0, (left - right) / 2.0


def correlation(left: np.ndarray, right: np.ndarray) -> float:
    """sum(LR) / sqrt(sum(L^2) sum(R^2)): 1 for mono, 0 for unrelated channels; NaN in silence."""
    energy = np.sqrt(np.dot(left, left) * np.dot(right, right))
    return float(np.dot(left, right) / energy) if energy > 0 else float("nan")


def side_mid_db(mid: np.ndarray, side: np.ndarray) -> float:
    """Side energy over mid energy in dB: higher is wider; -inf for mono, NaN in silence."""
    mid_energy = float(np.dot(mid, mid))
    side_energy = float(np.dot(side, side))
    if mid_energy == 0.0:
        return float("nan") if side_energy == 0.0 else float("inf")
    if side_energy == 0.0:
        return float("-inf")
    return 10.0 * np.log10(side_energy / mid_energy)


def db(values: np.ndarray, floor: float = -200.0) -> np.ndarray:
    """20 log10 |values|, never below `floor`."""
    return 20.0 * np.log10(np.maximum(np.abs(values), 10.0 ** (floor / 20.0)))
