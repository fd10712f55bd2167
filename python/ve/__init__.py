"""ve: real-time stereo enhancement for numpy arrays.

Two engines from libve, each as a class that keeps its state across calls (for streams) and as a
one-shot function:

    import numpy as np, ve
    wide = ve.expand(stereo, 44100, spread=3.0)          # (frames, 2) or (2, frames)
    pair = ve.mono_to_stereo(mono, 44100)                 # (frames,) -> (frames, 2)

    engine = ve.Expander(48000, spread=3.0, delay_right=12)
    for block in blocks:
        out = engine.process(block)
    engine.spread = 6.0                                   # glides there over `smoothing` ms

Samples are numpy arrays of float32, float64 (processed as float32) or int16; the result has the
input's dtype and layout. Rates, parameters and latencies come from the library: ve.rates(),
ve.parameters(), ve.latency().
"""

from typing import Dict, NamedTuple, Tuple

from . import _native
from ._native import Expander, MonoToStereo

__all__ = [
    "Expander",
    "MonoToStereo",
    "Parameter",
    "Preset",
    "RateSupport",
    "expand",
    "latency",
    "mono_to_stereo",
    "parameters",
    "rate_supported",
    "rates",
    "read_preset",
    "write_preset",
]

__version__ = _native.library_version()


class Parameter(NamedTuple):
    """One setting as the library describes it."""

    name: str
    """Identifier, also the property and keyword name: "spread"."""
    label: str
    """For people: "Spread"."""
    unit: str
    """"dB", "frames", ... or ""."""
    help: str
    minimum: float
    maximum: float
    default: float
    """The value an engine of this module starts with (the library's start for products: level
    match on)."""
    engines: Tuple[str, ...]
    """The engines that have it: "expander", "mono_to_stereo"."""
    integer: bool
    """True when only whole values are accepted."""


class Preset(NamedTuple):
    """A preset file: the project's one format, shared with the ve tool and the LV2 plugins."""

    name: str
    description: str
    engine: str
    """"expander" or "mono_to_stereo"."""
    settings: Dict[str, float]
    """The settings the file gives, by ve.parameters() name; the rest start as engines do."""


def read_preset(path) -> "Preset":
    """Reads a preset file; ValueError naming the problem when it is not valid. Use it as
    ve.Expander(rate, **preset.settings) (or MonoToStereo for its engine)."""
    return Preset(*_native.read_preset(str(path)))


def write_preset(path, engine: str, settings: Dict[str, float], *, name: str = "",
                 description: str = "") -> None:
    """Writes a preset file for `engine` ("expander" or "mono_to_stereo") with `settings` by
    name; ValueError (and no file) when a name or value is not the engine's."""
    _native.write_preset(str(path), engine, dict(settings), name, description)


class RateSupport(NamedTuple):
    """The sample rates the engines take."""

    lowest: int
    """Lowest rate in Hz."""
    highest: int
    """Highest rate in Hz."""
    tabulated: Tuple[int, ...]
    """Rates whose filters are tabulated; the packed back-end runs at these only."""
    text: str
    """The same as a phrase: "8000 to 48000 Hz" or a list."""


def rates() -> RateSupport:
    """The sample rates the engines take, from the library."""
    lowest, highest = _native.rate_range()
    return RateSupport(lowest, highest, _native.tabulated_rates(), _native.supported_rates_text())


def rate_supported(rate: int) -> bool:
    """True when the engines run at `rate` Hz."""
    return _native.rate_supported(rate)


def parameters() -> Dict[str, Parameter]:
    """Every setting the library knows, by name, in the library's order."""
    return {info[0]: Parameter(*info) for info in _native.parameter_infos()}


def latency(engine: str, rate: int, *, backend: str = "float", table: str = "poles") -> int:
    """The latency in frames of `engine` ("expander" or "mono_to_stereo") at `rate` Hz.

    For the expander it is the delay of the direct path (0 with table="sections"); for
    mono-to-stereo the delay of the right output.
    """
    return _native.latency(engine, rate, backend, table)


def expand(samples, rate: int, *, backend: str = "float", table: str = "poles", **settings):
    """The stereo expander on a whole signal: Expander(rate, ...).process(samples).

    samples   stereo, shaped (frames, 2) or (2, frames), float32, float64 or int16; the result
              has the same dtype and shape (float64 is processed as float32)
    settings  spread, center, input_scale_left, input_scale_right, delay_left, delay_right,
              width, mix, output_gain, level_match (1 unless told), bass, bass_mono,
              mono_guard and its threshold, attack and release (see ve.parameters()); they
              hold from the first frame
    """
    return Expander(rate, backend=backend, table=table, **settings).process(samples)


def mono_to_stereo(
    samples, rate: int, *, backend: str = "float", channels_first: bool = False, **settings
):
    """Mono to stereo on a whole signal: MonoToStereo(rate, ...).process(samples).

    samples   mono, shaped (frames,), float32, float64 or int16; the result has the same dtype,
              shaped (frames, 2), or (2, frames) with channels_first=True
    settings  width, mix, output_gain, level_match (1: centred, at the input's loudness), bass,
              bass_mono, mono_guard and its threshold, attack and release (see ve.parameters());
              they hold from the first frame
    """
    return MonoToStereo(rate, backend=backend, **settings).process(samples, channels_first)
