"""The response picture: magnitude and group delay of the expander's difference path (both tables)
and of mono-to-stereo's two outputs, measured from the engines with an impulse.

The engines' own filters are measured (level match off, which is a gain that follows the signal,
not a filter). The expander's difference path is read as the right output for an impulse into the
left input
with the right input silent: the right output's own direct path then carries nothing, so what
comes out is the cross path alone (high-pass, shaping filter, spread).
"""

from typing import Dict, List, NamedTuple, Optional

import numpy as np

import ve

from ._common import db, plt, save

# An impulse at half of full scale: far from saturating the packed back-end's 16-bit edge, and
# 84 dB above its rounding step.
_IMPULSE = 0.5
# Where packed and float count as different in the picture.
_MAGNITUDE_TOLERANCE_DB = 0.1
_DELAY_TOLERANCE_MS = 0.02
# Group delay is shown where the magnitude is within this of the curve's peak; below it the phase
# is mostly rounding noise.
_DELAY_RANGE_DB = 50.0
_PLOT_POINTS = 1500


class Curve(NamedTuple):
    label: str
    frequencies: np.ndarray  # Hz, log-spaced
    magnitude_db: np.ndarray
    group_delay_ms: np.ndarray  # NaN where the magnitude is too low to tell


def _fft_size(rate: int) -> int:
    """About 1 Hz between bins, for the high-pass corner and the low end of the log axis."""
    return 1 << int(np.ceil(np.log2(rate)))


def _gate_length(response: np.ndarray) -> int:
    """Frames until the float response has given all but 1e-12 of its energy, doubled: long
    enough for the filters' tails, short enough to leave out a fixed-point limit cycle."""
    remaining = np.cumsum((response.astype(np.float64) ** 2)[::-1])[::-1]
    total = remaining[0]
    if total == 0.0:
        return len(response)
    settled = int(np.argmax(remaining < total * 1e-12)) or len(response)
    return min(len(response), max(1024, 2 * settled))


def measure(response: np.ndarray, rate: int, gate: int, label: str) -> Curve:
    """Magnitude and group delay of an impulse response, on a log frequency grid from 10 Hz."""
    size = _fft_size(rate)
    h = np.zeros(size)
    h[:gate] = response[:gate]
    spectrum = np.fft.rfft(h)
    ramp = np.fft.rfft(h * np.arange(size))
    bins = np.fft.rfftfreq(size, 1.0 / rate)
    magnitude = np.abs(spectrum)
    with np.errstate(divide="ignore", invalid="ignore"):
        # d(phase)/d(omega) of H is -Re(FFT(n h) / FFT(h)), in frames.
        delay = np.real(ramp / spectrum) * 1000.0 / rate
    peak = magnitude.max()
    delay[magnitude < peak * 10.0 ** (-_DELAY_RANGE_DB / 20.0)] = np.nan
    grid = np.geomspace(10.0, rate / 2.0, _PLOT_POINTS)
    magnitude_db = np.interp(grid, bins, db(magnitude))
    # Interpolating across a gap would draw a line where nothing was measured.
    delay_grid = np.interp(grid, bins, delay)
    nearest = np.clip(np.searchsorted(bins, grid), 0, len(bins) - 1)
    delay_grid[np.isnan(delay[nearest])] = np.nan
    return Curve(label, grid, magnitude_db, delay_grid)


def _impulse_stereo(frames: int) -> np.ndarray:
    samples = np.zeros((frames, 2), dtype=np.float32)
    samples[0, 0] = _IMPULSE
    return samples


def _impulse_mono(frames: int) -> np.ndarray:
    samples = np.zeros(frames, dtype=np.float32)
    samples[0] = _IMPULSE
    return samples


def backends_at(rate: int) -> List[str]:
    """The back-ends that run at `rate`: the packed one only at the tabulated rates."""
    return ["float", "packed"] if rate in ve.rates().tabulated else ["float"]


def expander_curves(rate: int) -> Dict[str, Dict[str, Curve]]:
    """{table: {backend: curve}} of the difference path."""
    frames = _fft_size(rate)
    curves: Dict[str, Dict[str, Curve]] = {}
    for table in ("poles", "sections"):
        responses = {
            backend: ve.expand(_impulse_stereo(frames), rate, backend=backend, table=table,
                               level_match=0)[:, 1]
            / _IMPULSE
            for backend in backends_at(rate)
        }
        gate = _gate_length(responses["float"])
        curves[table] = {
            backend: measure(response, rate, gate, f"{table} table, {backend}")
            for backend, response in responses.items()
        }
    return curves


def mono_to_stereo_curves(rate: int) -> Dict[str, Dict[str, Curve]]:
    """{output: {backend: curve}} of the left and right outputs."""
    frames = _fft_size(rate)
    outputs = {
        backend: ve.mono_to_stereo(_impulse_mono(frames), rate, backend=backend, level_match=0)
        / _IMPULSE
        for backend in backends_at(rate)
    }
    curves: Dict[str, Dict[str, Curve]] = {}
    for channel, name in enumerate(("left", "right")):
        gate = _gate_length(outputs["float"][:, channel])
        curves[name] = {
            backend: measure(out[:, channel], rate, gate, f"{name} output, {backend}")
            for backend, out in outputs.items()
        }
    return curves


def differs(reference: Curve, other: Curve) -> bool:
    """True when two curves differ visibly where the reference is within the shown range."""
    shown = reference.magnitude_db > reference.magnitude_db.max() - _DELAY_RANGE_DB
    if np.max(np.abs(reference.magnitude_db[shown] - other.magnitude_db[shown])) > (
        _MAGNITUDE_TOLERANCE_DB
    ):
        return True
    both = ~np.isnan(reference.group_delay_ms) & ~np.isnan(other.group_delay_ms)
    return bool(
        np.any(np.abs(reference.group_delay_ms[both] - other.group_delay_ms[both]) > _DELAY_TOLERANCE_MS)
    )


def _draw(axes_magnitude, axes_delay, groups: Dict[str, Dict[str, Curve]], title: str) -> None:
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    notes = []
    for index, (name, by_backend) in enumerate(groups.items()):
        colour = colours[index % len(colours)]
        reference = by_backend["float"]
        # Float on top and solid; the packed curves, noisier by their 16-bit rounding, beneath.
        axes_magnitude.semilogx(reference.frequencies, reference.magnitude_db, color=colour,
                                label=reference.label, linewidth=1.8, zorder=3)
        axes_delay.semilogx(reference.frequencies, reference.group_delay_ms, color=colour,
                            label=reference.label, linewidth=1.8, zorder=3)
        packed: Optional[Curve] = by_backend.get("packed")
        if packed is None:
            continue
        if differs(reference, packed):
            axes_magnitude.semilogx(packed.frequencies, packed.magnitude_db, color=colour,
                                    linestyle="--", linewidth=0.9, alpha=0.7, label=packed.label,
                                    zorder=2)
            axes_delay.semilogx(packed.frequencies, packed.group_delay_ms, color=colour,
                                linestyle="--", linewidth=0.9, alpha=0.7, label=packed.label,
                                zorder=2)
        else:
            notes.append(f"{name}: packed = float within {_MAGNITUDE_TOLERANCE_DB} dB, "
                         f"{_DELAY_TOLERANCE_MS} ms")
    if not any("packed" in by_backend for by_backend in groups.values()):
        notes.append("packed back-end: not available at this rate")
    # The axes follow the float curves over the audible band; a packed curve that strays far
    # (its fixed-point noise at low levels) is cut at the edge rather than squashing the rest.
    floats = [by_backend["float"] for by_backend in groups.values()]
    band = (floats[0].frequencies >= 20.0) & (floats[0].frequencies <= 0.9 * floats[0].frequencies[-1])
    peak = max(curve.magnitude_db[band].max() for curve in floats)
    lowest = min(curve.magnitude_db[band].min() for curve in floats)
    axes_magnitude.set_ylim(max(peak - 70.0, lowest - 10.0), peak + 6.0)
    delays = np.concatenate([curve.group_delay_ms[band] for curve in floats])
    delays = delays[np.isfinite(delays)]
    low, high = float(delays.min()), float(delays.max())
    margin = max(0.25, 0.15 * (high - low))
    axes_delay.set_ylim(low - margin, high + margin)
    axes_magnitude.set_title(title)
    axes_magnitude.set_ylabel("magnitude (dB re input)")
    axes_delay.set_ylabel("group delay (ms)")
    axes_delay.set_xlabel("frequency (Hz)")
    for axes in (axes_magnitude, axes_delay):
        axes.set_xlim(10.0, groups[next(iter(groups))]["float"].frequencies[-1])
        axes.grid(True, which="both", alpha=0.3)
        axes.legend(loc="lower right", fontsize=9)
    if notes:
        axes_magnitude.text(0.01, 0.02, "\n".join(notes), transform=axes_magnitude.transAxes,
                            fontsize=9, va="bottom", ha="left")


def draw_response(rate: int, output: str) -> None:
    """Measures both engines at `rate` and writes the picture to `output` (.png or .svg)."""
    expander = expander_curves(rate)
    mono = mono_to_stereo_curves(rate)
    defaults = ve.parameters()
    spread = defaults["spread"]
    center = defaults["center"]
    figure, axes = plt.subplots(2, 2, figsize=(14, 9), sharex="col", constrained_layout=True)
    _draw(axes[0, 0], axes[1, 0], expander,
          "Stereo expander: difference path (impulse into left, right output)")
    _draw(axes[0, 1], axes[1, 1], mono, "Mono to stereo: both outputs")
    figure.suptitle(
        f"ve response at {rate} Hz: expander with {spread.label.lower()} {spread.default:g} "
        f"{spread.unit} and {center.label.lower()} {center.default:g} {center.unit} (the "
        f"defaults); float back-end solid, packed dashed where it differs",
        fontsize=12)
    save(figure, output)
