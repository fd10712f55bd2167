"""Reading and writing WAV files with numpy, for the pictures and the tests.

Python's own `wave` module reads integer PCM only; the tool writes float files too, so this reads
the RIFF chunks itself: PCM of 8, 16, 24 and 32 bits and IEEE float of 32 and 64 bits, also in the
extensible format. RF64 and compressed encodings are refused with a message.
"""

import struct
from typing import NamedTuple

import numpy as np

_PCM = 1
_IEEE_FLOAT = 3
_EXTENSIBLE = 0xFFFE


class WavError(ValueError):
    """A file that is not a WAV file this module can read."""


class Wav(NamedTuple):
    samples: np.ndarray
    """(frames, channels): uint8, int16, int32 (24-bit samples in the top bytes), float32 or
    float64, as stored."""
    rate: int
    """Sample rate in Hz."""


def _chunks(data: bytes, path: str):
    if len(data) < 12 or data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise WavError(f"{path}: not a RIFF WAVE file")
    offset = 12
    while offset + 8 <= len(data):
        name = data[offset : offset + 4]
        size = struct.unpack_from("<I", data, offset + 4)[0]
        body = data[offset + 8 : offset + 8 + size]
        if len(body) < size and name != b"data":
            raise WavError(f"{path}: the {name.decode('latin-1')!r} chunk is cut short")
        yield name, body
        offset += 8 + size + (size & 1)


def read_wav(path: str) -> Wav:
    """The samples and rate of a WAV file."""
    with open(path, "rb") as file:
        data = file.read()
    fmt = None
    payload = None
    for name, body in _chunks(data, path):
        if name == b"fmt ":
            fmt = body
        elif name == b"data":
            payload = body
    if fmt is None or len(fmt) < 16:
        raise WavError(f"{path}: no format chunk")
    if payload is None:
        raise WavError(f"{path}: no data chunk")
    tag, channels, rate, _, block_align, bits = struct.unpack_from("<HHIIHH", fmt)
    if tag == _EXTENSIBLE and len(fmt) >= 26:
        tag = struct.unpack_from("<H", fmt, 24)[0]  # the first two bytes of the sub-format GUID
    if channels == 0 or block_align != channels * ((bits + 7) // 8):
        raise WavError(f"{path}: inconsistent format chunk")
    frames = len(payload) // block_align
    raw = payload[: frames * block_align]
    if tag == _PCM and bits == 8:
        samples = np.frombuffer(raw, dtype=np.uint8)
    elif tag == _PCM and bits == 16:
        samples = np.frombuffer(raw, dtype="<i2")
    elif tag == _PCM and bits == 24:
        triples = np.frombuffer(raw, dtype=np.uint8).reshape(-1, 3).astype(np.uint32)
        samples = ((triples[:, 0] << 8) | (triples[:, 1] << 16) | (triples[:, 2] << 24)).view(np.int32)
    elif tag == _PCM and bits == 32:
        samples = np.frombuffer(raw, dtype="<i4")
    elif tag == _IEEE_FLOAT and bits == 32:
        samples = np.frombuffer(raw, dtype="<f4")
    elif tag == _IEEE_FLOAT and bits == 64:
        samples = np.frombuffer(raw, dtype="<f8")
    else:
        raise WavError(f"{path}: unsupported encoding (format {tag}, {bits} bits); "
                       "expected PCM of 8 to 32 bits or 32/64-bit float")
    samples = samples.astype(samples.dtype.newbyteorder("="), copy=False)
    return Wav(samples.reshape(frames, channels), rate)


def to_float(samples: np.ndarray) -> np.ndarray:
    """Samples as float64 with full scale at +-1.0."""
    if samples.dtype == np.uint8:
        return (samples.astype(np.float64) - 128.0) / 128.0
    if samples.dtype == np.int16:
        return samples / 32768.0
    if samples.dtype == np.int32:
        return samples / 2147483648.0
    return samples.astype(np.float64)


def write_wav(path: str, samples: np.ndarray, rate: int) -> None:
    """Writes (frames, channels) or (frames,) int16 as 16-bit PCM, float32 as 32-bit float."""
    if samples.ndim == 1:
        samples = samples[:, np.newaxis]
    if samples.dtype == np.int16:
        tag, bits, stored = _PCM, 16, samples.astype("<i2")
    elif samples.dtype == np.float32:
        tag, bits, stored = _IEEE_FLOAT, 32, samples.astype("<f4")
    else:
        raise TypeError(f"write_wav takes int16 or float32 samples, not {samples.dtype}")
    channels = samples.shape[1]
    block_align = channels * bits // 8
    payload = np.ascontiguousarray(stored).tobytes()
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * block_align, block_align, bits)
    chunks = b"fmt " + struct.pack("<I", len(fmt)) + fmt
    if tag == _IEEE_FLOAT:
        chunks += b"fact" + struct.pack("<II", 4, samples.shape[0])
    chunks += b"data" + struct.pack("<I", len(payload)) + payload
    if len(payload) & 1:
        chunks += b"\0"
    with open(path, "wb") as file:
        file.write(b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks)
