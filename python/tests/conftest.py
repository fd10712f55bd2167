"""Shared material for the tests of the Python module: music-like signals and the ve tool."""

import os
import subprocess

import numpy as np
import pytest


def music(rate: int, seconds: float, channels: int = 2, peak: float = 0.99, seed: int = 1):
    """Mastered-sounding float64 material: a chord with harmonics voiced apart in the two channels,
    a bass in the middle, decaying noise bursts as percussion, normalised to `peak` (full scale
    1.0; above 1.0 for float files that go past it)."""
    rng = np.random.default_rng(seed)
    frames = int(rate * seconds)
    t = np.arange(frames) / rate
    left = np.zeros(frames)
    right = np.zeros(frames)
    for index, frequency in enumerate((220.0, 277.2, 329.6, 440.0)):
        tone = sum(np.sin(2 * np.pi * frequency * k * t + index) / k for k in range(1, 5))
        pan = 0.25 + 0.5 * index / 3.0
        left += (1.0 - pan) * tone
        right += pan * tone
    bass = np.sin(2 * np.pi * 55.0 * t) * 1.5
    beat = np.zeros(frames)
    for start in range(0, frames, max(1, rate // 4)):
        length = min(frames - start, rate // 8)
        beat[start : start + length] += rng.standard_normal(length) * np.exp(-np.arange(length) / (rate / 60.0))
    left += bass + beat + 0.05 * rng.standard_normal(frames)
    right += bass + 0.7 * beat + 0.05 * rng.standard_normal(frames)
    stereo = np.stack([left, right], axis=1)
    stereo *= peak / np.max(np.abs(stereo))
    return stereo if channels == 2 else stereo.mean(axis=1) * (peak / np.max(np.abs(stereo.mean(axis=1))))


def to_int16(samples: np.ndarray) -> np.ndarray:
    return np.clip(np.rint(samples * 32768.0), -32768, 32767).astype(np.int16)


@pytest.fixture(scope="session")
def tool():
    """The path of the built ve tool, or a skip when this build has none."""
    path = os.environ.get("VE_TOOL")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("the ve tool is not built here (VE_TOOL is not set)")
    return path


def run_tool(tool: str, *arguments: str) -> subprocess.CompletedProcess:
    result = subprocess.run([tool, *arguments, "--quiet"], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, f"ve {' '.join(arguments)} failed: {result.stderr}"
    return result
