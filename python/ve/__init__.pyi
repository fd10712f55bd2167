"""Type information for ve; the settings' names, units and ranges are libve's (ve.parameters())."""

import os
from typing import Dict, Literal, NamedTuple, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

Samples = Union[npt.NDArray[np.float32], npt.NDArray[np.float64], npt.NDArray[np.int16]]
Backend = Literal["float", "packed", "auto"]
Table = Literal["poles", "sections"]
Engine = Literal["expander", "mono_to_stereo"]

class Parameter(NamedTuple):
    name: str
    label: str
    unit: str
    help: str
    minimum: float
    maximum: float
    default: float
    engines: Tuple[str, ...]
    integer: bool

class Preset(NamedTuple):
    name: str
    description: str
    engine: str
    settings: Dict[str, float]

class RateSupport(NamedTuple):
    lowest: int
    highest: int
    tabulated: Tuple[int, ...]
    text: str

class Expander:
    """The stereo expander: widens a two-channel signal."""

    def __init__(
        self,
        rate: int,
        *,
        backend: Backend = "float",
        table: Table = "poles",
        max_delay: Optional[int] = None,
        smoothing: Optional[float] = None,
        spread: float = ...,
        center: float = ...,
        input_scale_left: float = ...,
        input_scale_right: float = ...,
        delay_left: int = ...,
        delay_right: int = ...,
        width: float = ...,
        mix: float = ...,
        output_gain: float = ...,
        level_match: int = ...,
        bass: float = ...,
        bass_mono: int = ...,
        mono_guard: int = ...,
        mono_guard_threshold: float = ...,
        mono_guard_attack: float = ...,
        mono_guard_release: float = ...,
    ) -> None: ...
    def process(self, samples: Samples) -> Samples:
        """Stereo (frames, 2) or (2, frames) in; the same dtype and shape out."""
    def reset(self) -> None: ...
    enabled: bool
    spread: float
    """Level of the difference signal, dB."""
    center: float
    """Level of each channel's own signal taken out of its difference signal, dB."""
    input_scale_left: float
    """Gain of the left input, dB."""
    input_scale_right: float
    """Gain of the right input, dB."""
    delay_left: int
    """Delay of the left input, frames."""
    delay_right: int
    """Delay of the right input, frames."""
    width: float
    """How much of the widening, %: 0 dry, 100 the engine's own effect, 200 twice what it adds."""
    mix: float
    """Share of the processed signal against the dry input, %."""
    output_gain: float
    """Gain of the output, dB."""
    level_match: int
    """1 (the default here) keeps the output at the input's loudness; 0 the engine's own levels."""
    bass: float
    """Bass corner, Hz: where the difference signal starts and below which bass mono acts."""
    bass_mono: int
    """1 removes the side signal below the bass corner."""
    mono_guard: int
    """1 narrows the output while its correlation is below the threshold."""
    mono_guard_threshold: float
    """Correlation below which the mono guard narrows the output."""
    mono_guard_attack: float
    """How fast the mono guard narrows, ms."""
    mono_guard_release: float
    """How fast the mono guard lets go, ms."""
    @property
    def rate(self) -> int: ...
    @property
    def backend(self) -> str: ...
    @property
    def table(self) -> str: ...
    @property
    def max_delay(self) -> int: ...
    @property
    def smoothing(self) -> float: ...
    @property
    def latency(self) -> int: ...

class MonoToStereo:
    """Mono to stereo: turns one channel into two."""

    def __init__(
        self,
        rate: int,
        *,
        backend: Backend = "float",
        smoothing: Optional[float] = None,
        width: float = ...,
        mix: float = ...,
        output_gain: float = ...,
        level_match: int = ...,
        bass: float = ...,
        bass_mono: int = ...,
        mono_guard: int = ...,
        mono_guard_threshold: float = ...,
        mono_guard_attack: float = ...,
        mono_guard_release: float = ...,
    ) -> None: ...
    def process(self, samples: Samples, channels_first: bool = False) -> Samples:
        """Mono (frames,) in; (frames, 2), or (2, frames) with channels_first, out."""
    def reset(self) -> None: ...
    enabled: bool
    width: float
    """How much of the widening, %: 0 dry, 100 the engine's own effect, 200 twice what it adds."""
    mix: float
    """Share of the processed signal against the dry input, %."""
    output_gain: float
    """Gain of the output, dB."""
    level_match: int
    """1 (the default here) keeps the output at the input's loudness; 0 the engine's own levels."""
    bass: float
    """Bass corner, Hz: where the difference signal starts and below which bass mono acts."""
    bass_mono: int
    """1 removes the side signal below the bass corner."""
    mono_guard: int
    """1 narrows the output while its correlation is below the threshold."""
    mono_guard_threshold: float
    """Correlation below which the mono guard narrows the output."""
    mono_guard_attack: float
    """How fast the mono guard narrows, ms."""
    mono_guard_release: float
    """How fast the mono guard lets go, ms."""
    @property
    def rate(self) -> int: ...
    @property
    def backend(self) -> str: ...
    @property
    def smoothing(self) -> float: ...
    @property
    def latency(self) -> int: ...

def rates() -> RateSupport: ...
def read_preset(path: Union[str, "os.PathLike[str]"]) -> Preset: ...
def write_preset(
    path: Union[str, "os.PathLike[str]"],
    engine: Engine,
    settings: Dict[str, float],
    *,
    name: str = "",
    description: str = "",
) -> None: ...
def rate_supported(rate: int) -> bool: ...
def parameters() -> Dict[str, Parameter]: ...
def latency(engine: Engine, rate: int, *, backend: Backend = "float", table: Table = "poles") -> int: ...
def expand(
    samples: Samples,
    rate: int,
    *,
    backend: Backend = "float",
    table: Table = "poles",
    spread: float = ...,
    center: float = ...,
    input_scale_left: float = ...,
    input_scale_right: float = ...,
    delay_left: int = ...,
    delay_right: int = ...,
    width: float = ...,
    mix: float = ...,
    output_gain: float = ...,
    level_match: int = ...,
    bass: float = ...,
    bass_mono: int = ...,
    mono_guard: int = ...,
    mono_guard_threshold: float = ...,
    mono_guard_attack: float = ...,
    mono_guard_release: float = ...,
) -> Samples: ...
def mono_to_stereo(
    samples: Samples,
    rate: int,
    *,
    backend: Backend = "float",
    channels_first: bool = False,
    width: float = ...,
    mix: float = ...,
    output_gain: float = ...,
    level_match: int = ...,
    bass: float = ...,
    bass_mono: int = ...,
    mono_guard: int = ...,
    mono_guard_threshold: float = ...,
    mono_guard_attack: float = ...,
    mono_guard_release: float = ...,
) -> Samples: ...
