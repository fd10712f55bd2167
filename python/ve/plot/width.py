"""The width picture: what an engine does to the stereo image of a file.

Three rows, input and output side by side or overlaid:
  - goniometers: every frame as a point, side (L-R)/2 across, mid (L+R)/2 up, so mono is a
    vertical line and a wide image a round cloud;
  - correlation and side/mid energy over time, in short windows;
  - spectra of mid and side, before and after.
"""

import os
from typing import Dict, Optional, Tuple

import numpy as np

import ve

from .._wav import read_wav, to_float
from ._common import PlotError, correlation, db, mid_side, plt, save, side_mid_db

_WINDOW_SECONDS = 0.1  # the measures over time: 100 ms windows...
_HOP_SECONDS = 0.05  # ...every 50 ms
_GONIOMETER_POINTS = 30000  # frames drawn per goniometer, evenly spread over the file
_SPECTRUM_FLOOR_DB = -140.0


def _read(path: str) -> Tuple[np.ndarray, int]:
    """(frames, channels) float64 samples and the rate of a mono or stereo WAV file."""
    wav = read_wav(path)
    channels = wav.samples.shape[1]
    if channels > 2:
        raise PlotError(f"'{path}' has {channels} channels; width takes mono or stereo files")
    return to_float(wav.samples), wav.rate


def _as_stereo(samples: np.ndarray) -> np.ndarray:
    return np.repeat(samples, 2, axis=1) if samples.shape[1] == 1 else samples


def _settings_text(settings: Dict[str, float], engine: str) -> str:
    """The settings that differ from the library's defaults, as people write them."""
    parts = []
    for parameter in ve.parameters().values():
        if engine not in parameter.engines:
            continue
        value = settings.get(parameter.name, parameter.default)
        if value != parameter.default:
            parts.append(f"{parameter.label.lower()} {value:g} {parameter.unit}".rstrip())
    return ", ".join(parts) if parts else "default settings"


def process(path: str, backend: str, table: str, settings: Dict[str, float]):
    """Runs IN through the engine its channel count calls for; returns (input, output, rate,
    description of what was done)."""
    samples, rate = _read(path)
    name = os.path.basename(path)
    if samples.shape[1] == 1:
        if settings:
            raise PlotError(f"'{path}' is mono: mono-to-stereo takes no expander settings")
        output = ve.mono_to_stereo(samples[:, 0].astype(np.float32), rate, backend=backend)
        what = f"{name} through mono-to-stereo ({backend} back-end)"
    else:
        output = ve.expand(samples.astype(np.float32), rate, backend=backend, table=table,
                           **settings)
        what = (f"{name} through the expander: {_settings_text(settings, 'expander')} "
                f"({table} table, {backend} back-end)")
    return samples, output.astype(np.float64), rate, what


def windowed_measures(stereo: np.ndarray, rate: int):
    """Times (s, window centres), correlation and side/mid dB per window."""
    window = max(1, int(round(_WINDOW_SECONDS * rate)))
    hop = max(1, int(round(_HOP_SECONDS * rate)))
    starts = np.arange(0, max(1, len(stereo) - window + 1), hop)
    times, correlations, ratios = [], [], []
    for start in starts:
        piece = stereo[start : start + window]
        mid, side = mid_side(piece)
        times.append((start + len(piece) / 2.0) / rate)
        correlations.append(correlation(piece[:, 0], piece[:, 1]))
        ratios.append(side_mid_db(mid, side))
    return np.array(times), np.array(correlations), np.array(ratios)


def spectrum(signal: np.ndarray, rate: int) -> Tuple[np.ndarray, np.ndarray]:
    """Frequencies (Hz) and the averaged level (dB FS: a full-scale sine reads 0 dB) of a signal,
    from Hann-windowed segments of about 0.1 s overlapping by half."""
    size = 1 << int(np.round(np.log2(rate / 10.0)))
    if len(signal) < size:
        size = max(16, 1 << int(np.floor(np.log2(max(len(signal), 16)))))
        signal = np.pad(signal, (0, max(0, size - len(signal))))
    window = np.hanning(size)
    hop = size // 2
    powers = [np.abs(np.fft.rfft(signal[start : start + size] * window)) ** 2
              for start in range(0, len(signal) - size + 1, hop)]
    level = np.sqrt(np.mean(powers, axis=0)) * 2.0 / window.sum()
    return np.fft.rfftfreq(size, 1.0 / rate), db(level, _SPECTRUM_FLOOR_DB)


def _summary(stereo: np.ndarray) -> str:
    mid, side = mid_side(stereo)
    ratio = side_mid_db(mid, side)
    ratio_text = "-inf (mono)" if ratio == float("-inf") else f"{ratio:.1f} dB"
    return f"correlation {correlation(stereo[:, 0], stereo[:, 1]):.2f}, side/mid {ratio_text}"


def _goniometer(axes, stereo: np.ndarray, title: str, limit: float, colour: str) -> None:
    step = max(1, len(stereo) // _GONIOMETER_POINTS)
    mid, side = mid_side(stereo[::step])
    # A signal in one channel only lies on a diagonal: side = mid for left, -mid for right.
    for sign, name in ((1.0, "left only"), (-1.0, "right only")):
        axes.plot([-limit, limit], [sign * -limit, sign * limit], color="0.75", linewidth=0.6,
                  linestyle="--")
        axes.text(sign * 0.97 * limit, 0.97 * limit, name, color="0.45", fontsize=9,
                  ha="right" if sign > 0 else "left", va="top")
    axes.scatter(side, mid, s=1.0, alpha=0.25, linewidths=0, rasterized=True, color=colour)
    axes.set_xlim(-limit, limit)
    axes.set_ylim(-limit, limit)
    axes.set_aspect("equal")
    axes.axhline(0.0, color="0.6", linewidth=0.6)
    axes.axvline(0.0, color="0.6", linewidth=0.6)
    axes.set_xlabel("side (L−R)/2 (full scale = 1)")
    axes.set_ylabel("mid (L+R)/2 (full scale = 1)")
    axes.set_title(f"{title}\n{_summary(stereo)}", fontsize=10)


def _over_time(axes_correlation, axes_ratio, stereo: np.ndarray, rate: int, label: str,
               style: str) -> None:
    times, correlations, ratios = windowed_measures(stereo, rate)
    axes_correlation.plot(times, correlations, style, label=label)
    finite = np.where(np.isfinite(ratios), ratios, np.nan)
    if np.all(ratios == float("-inf")):
        label += ": no side signal (mono), -inf dB"
    axes_ratio.plot(times, finite, style, label=label)


def draw_width(input_path: str, output_path: Optional[str], picture: str, *, backend: str = "float",
               table: str = "poles", settings: Optional[Dict[str, float]] = None) -> None:
    """Writes the width picture of IN and its processed version (OUT, or IN processed here)."""
    settings = settings or {}
    if output_path is None:
        before, after, rate, what = process(input_path, backend, table, settings)
        after_label = "output (processed here)"
    else:
        if settings:
            raise PlotError("settings apply only when OUT is not given (IN is then processed here)")
        before, rate = _read(input_path)
        after, after_rate = _read(output_path)
        if after_rate != rate:
            raise PlotError(f"'{input_path}' is at {rate} Hz but '{output_path}' at {after_rate} Hz")
        what = f"{os.path.basename(input_path)} → {os.path.basename(output_path)}"
        after_label = f"output: {os.path.basename(output_path)}"
    if len(before) == 0 or len(after) == 0:
        raise PlotError("nothing to draw: a file holds no frames")
    before = _as_stereo(before)
    after = _as_stereo(after)

    figure = plt.figure(figsize=(14, 15), constrained_layout=True)
    grid = figure.add_gridspec(3, 2, height_ratios=[1.25, 0.8, 0.8])
    limit = max(np.max(np.abs(mid_side(s)[i])) for s in (before, after) for i in (0, 1))
    limit = 1.05 * max(limit, 1e-3)
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    _goniometer(figure.add_subplot(grid[0, 0]), before,
                f"input: {os.path.basename(input_path)}", limit, colours[0])
    _goniometer(figure.add_subplot(grid[0, 1]), after, after_label, limit, colours[1])

    axes_correlation = figure.add_subplot(grid[1, 0])
    axes_ratio = figure.add_subplot(grid[1, 1], sharex=axes_correlation)
    _over_time(axes_correlation, axes_ratio, before, rate, "input", "-")
    _over_time(axes_correlation, axes_ratio, after, rate, "output", "-")
    axes_correlation.set_ylim(-1.05, 1.05)
    axes_correlation.set_ylabel("correlation (1 = mono, 0 = unrelated)")
    axes_ratio.set_ylabel("side/mid energy (dB; higher is wider)")
    for axes, name in ((axes_correlation, "Correlation"), (axes_ratio, "Side/mid energy")):
        axes.set_xlabel("time (s)")
        axes.set_title(f"{name} in {_WINDOW_SECONDS * 1000:.0f} ms windows", fontsize=10)
        axes.grid(True, alpha=0.3)
        axes.legend(loc="lower right", fontsize=9)

    axes_mid = figure.add_subplot(grid[2, 0])
    axes_side = figure.add_subplot(grid[2, 1], sharey=axes_mid)
    for stereo, label in ((before, "input"), (after, "output")):
        mid, side = mid_side(stereo)
        for axes, signal in ((axes_mid, mid), (axes_side, side)):
            frequencies, level = spectrum(signal, rate)
            silent = not np.any(signal)
            axes.semilogx(frequencies[1:], np.full(len(level) - 1, np.nan) if silent else level[1:],
                          label=f"{label}: silent" if silent else label)
    top = max(np.nanmax(line.get_ydata(), initial=_SPECTRUM_FLOOR_DB)
              for axes in (axes_mid, axes_side) for line in axes.lines)
    for axes, name in ((axes_mid, "Mid (L+R)/2"), (axes_side, "Side (L−R)/2")):
        axes.set_xlim(20.0, rate / 2.0)
        axes.set_ylim(top - 100.0, top + 6.0)
        axes.set_xlabel("frequency (Hz)")
        axes.set_ylabel("level (dB FS, Hann window)")
        axes.set_title(f"Spectrum of the {name.split(' ')[0].lower()} signal {name.split(' ')[1]}",
                       fontsize=10)
        axes.grid(True, which="both", alpha=0.3)
        axes.legend(loc="lower left", fontsize=9)

    figure.suptitle(f"ve width at {rate} Hz — {what}", fontsize=12)
    save(figure, picture)
